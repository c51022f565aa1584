// When the events of slices and macroblocks come, and what the host can see of the picture by then.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>

#include "support/clip_builder.h"
#include "support/macroblock_listener.h"
#include "support/output_host.h"
#include "support/test_stream.h"

namespace kvd::test {
namespace {

// Plays clips at full, half, quarter and eighth size while a listener receives the slice and
// macroblock events. Some tests check the order of the events against a small model of what must
// come next. Others look into the frame and the host's buffer during an event, to see which of
// them has the macroblock's samples by then. The rest compare checksums or errors to show that
// listening, or changing the size between pulls, leaves the pictures as they should be.
constexpr std::array kSizes = {1, 2, 4, 8};

/// Between them, every macroblock driver and every motion type.
constexpr std::array kClips = {"mpeg1.m1v",         "420-mixed.m2v",      "422-mixed.m2v",
                               "444-mixed.m2v",     "420-dual-frame.m2v", "422-dual-field.m2v",
                               "444-dual-frame.m2v"};

// A skipped macroblock is reported as done in every P picture. In B pictures that happens only at
// half and quarter size, and only with six blocks, as in 4:2:0, outside field pictures. Otherwise
// it has an event of its own.
uint32_t skipEvent(const MacroblockEvent& event, int reduce) {
    const bool countsAsDone = (reduce == 2 || reduce == 4) && event.blockCount == 6 && !event.isField();
    return event.pictureType == KVD_PICTURE_P || countsAsDone ? EVENT_MACROBLOCK_DONE
                                                              : EVENT_SKIPPED_MACROBLOCK;
}

/// The event that must follow `last` in an undamaged slice that isn't over.
uint32_t nextEvent(const MacroblockEvent& last, int reduce) {
    if (last.code == EVENT_SLICE || (last.reportsSamples() && !last.isSkipped()))
        return EVENT_MACROBLOCK_HEADER;
    // At the smallest size no coefficients are reported, so the samples follow the header
    // directly.
    if (last.code == EVENT_MACROBLOCK_HEADER && reduce != 8) return EVENT_MACROBLOCK_COEFFICIENTS;
    // A header carries the address to be reported next, while mbAddress is that of the coded
    // macroblock it announces. With 3 and 5, addresses 3 and 4 are reported as skipped, and 5 is
    // then done. A skipped macroblock moves the address on by one, and a header or coefficients
    // event leaves it.
    const int address = last.address + (last.reportsSamples() ? 1 : 0);
    return address == last.macroblock.mbAddress ? EVENT_MACROBLOCK_DONE : skipEvent(last, reduce);
}

/// Checks the order of a stream's events, and gives a checksum of what each macroblock's last one shows.
std::vector<uint32_t> followEvents(const char* clip, int reduce) {
    TestStream stream(clip);
    stream.setMode(reduce);
    std::vector<uint32_t> records;
    // Starting as if a macroblock had just been done allows the first event to be a slice.
    MacroblockEvent last{.code = EVENT_MACROBLOCK_DONE};
    int nextAddress = 0;
    const MacroblockListener listener(stream, [&](const MacroblockEvent& event) {
        // An ASSERT leaves only this lambda, not the test, so after a failure all later events
        // would be checked against a broken state and add their own messages.
        if (testing::Test::HasFailure()) return;
        if (event.picture != last.picture) nextAddress = 0;
        // A slice may also end here, which the model can't foresee. Only at this point is a slice
        // event accepted without asking nextEvent.
        const bool sliceMayStart = last.reportsSamples() && !last.isSkipped();
        if (event.code != EVENT_SLICE || !sliceMayStart) {
            ASSERT_EQ(event.code, nextEvent(last, reduce))
                << "picture " << event.picture << " at " << nextAddress;
        }
        // This must come before the return below, because events without samples also decide what
        // may follow them.
        last = event;
        if (!event.reportsSamples()) return;
        ASSERT_EQ(event.address, nextAddress++);

        // The blocks and their mask are the size's own, and so are the backward slots outside B pictures.
        MacroblockRecord record = event.macroblock;
        record.lowFreqMask = 0;
        const auto* const bytes = reinterpret_cast<const uint8_t*>(&record);
        records.push_back(crc32({bytes + offsetof(MacroblockRecord, motionCodes), bytes + sizeof record}));
        // Of each four slots the last two are the backward ones, so outside B pictures slots 2 and
        // 3 are left out, and likewise 6 and 7 where there are so many.
        for (size_t i = 0; i < event.vectors.size(); ++i)
            if (event.pictureType == KVD_PICTURE_B || i % 4 < 2) records.push_back(event.vectors[i]);
    });
    stream.playAll();
    return records;
}

TEST(MacroblockEvents, ReportEveryMacroblockOnceAndAlikeAtEverySize) {
    for (const char* clip : kClips) {
        SCOPED_TRACE(clip);
        const std::vector<uint32_t> atFullSize = followEvents(clip, 1);
        // Two lists that are both empty would be equal, so the clip must first be shown to produce
        // events.
        ASSERT_GT(atFullSize.size(), 1000U);
        for (const int reduce : {2, 4, 8}) EXPECT_TRUE(followEvents(clip, reduce) == atFullSize) << reduce;
    }
}

/// The events of a predicted, a skipped and an intra macroblock. "F" says that its samples are in the frame
/// by then, and "H" that they are in the host's buffer.
std::string traceOfStores(Coding coding, int type, int reduce, bool direct) {
    constexpr int kLevel = 120;
    ClipBuilder clip(coding, 48, 32);
    clip.flatFrame(kLevel);
    // A B picture needs a reference on either side, a P picture only one.
    if (type == KVD_PICTURE_B) clip.flatFrame(kLevel);
    // The increment of 2 passes over address 1, which makes it the skipped macroblock between the
    // predicted one at 0 and the intra one at 2. The picture is 48 samples wide, so all three lie
    // in the top row.
    clip.picture(type).slice(0).macroblock({.forward = {{}}}).macroblock({.increment = 2, .intra = kLevel});
    TestStream stream(clip.endFrame(kLevel).bytes());
    stream.setMode(reduce);

    OutputHost host(stream);
    host.givesBuffers = direct;
    // The first sample of the macroblock stands for all of it. Address 2 at quarter size begins at
    // 2 * 16 / 4 = 8. The picture has level 120, so a value over 100 means that the samples have
    // arrived.
    const auto inFrame = [&](int address) { return lumaAt(*host.decoding, address * 16 / reduce, 0) > 100; };
    const auto inBuffer = [&](int address) {
        return direct && outputLumaAt(*host.decoding, address * 16 / reduce, 0) > 100;
    };
    std::string trace;
    const MacroblockListener listener(stream, [&](const MacroblockEvent& event) {
        if (event.pictureType != type || event.parity() != 0 || !event.reportsSamples()) return;
        if (event.address > 0) {
            trace += ' ';
            // Whatever the driver's order, the writer may lag by no more than one macroblock.
            EXPECT_EQ(inBuffer(event.address - 1), direct) << "the macroblock before is still to be written";
        }
        trace += std::to_string(event.code) + (inFrame(event.address) ? "F" : "") +
                 (inBuffer(event.address) ? "H" : "");
    });
    stream.playAll();
    return trace;
}

TEST(MacroblockEvents, ComeBetweenStoreAndWriterInEachDriversOwnOrder) {
    const struct {
        Coding coding;
        // Event 14 is a macroblock done and 15 a skipped one. So "14H 15 14H" says that the
        // predicted and the intra macroblock are already in the host's buffer at their events,
        // while the skipped one is in neither place.
        const char *fullSize, *fullSizeDirect, *halfAndQuarter;  // of B pictures
    } rows[] = {
        {kMpeg1, "14F 15F 14F", "14H 15 14H", "14F 14F 14F"},
        {k420Frames, "14F 15F 14", "14H 15 14", "14F 14F 14F"},
        {k420Fields, "14F 15F 14", "14 15 14", "14F 15F 14F"},
        {k422Frames, "14F 15F 14", "14H 15 14", "14F 15F 14F"},
        {k422Fields, "14F 15F 14", "14H 15 14", "14F 15F 14F"},
        {k444Frames, "14F 15F 14F", "14F 15F 14F", "14F 15F 14F"},
        {k444Fields, "14F 15F 14F", "14F 15F 14F", "14F 15F 14F"},
    };
    for (const auto& row : rows) {
        for (const int reduce : kSizes) {
            for (const bool direct : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << row.coding.name << " / " << reduce << ", direct " << direct);
                const char* const fullSize = direct ? row.fullSizeDirect : row.fullSize;
                // P pictures serve as references, so their samples go into the frame first at
                // every size, even when the host gives buffers.
                EXPECT_EQ(traceOfStores(row.coding, KVD_PICTURE_P, reduce, direct), "14F 14F 14F");
                EXPECT_EQ(traceOfStores(row.coding, KVD_PICTURE_B, reduce, direct), reduce == 1 ? fullSize
                                                                                    : reduce == 8
                                                                                        ? "14F 15F 14F"
                                                                                        : row.halfAndQuarter);
            }
        }
    }
}

TEST(MacroblockEvents, FindAnIPicturesMacroblockStoredButNotYetWritten) {
    for (const int reduce : kSizes) {
        TestStream stream(ClipBuilder(k420Frames, 32, 32).flatFrame(120).bytes());
        stream.setMode(reduce);
        const OutputHost host(stream);
        int reported = 0;
        const MacroblockListener listener(stream, [&](const MacroblockEvent& event) {
            if (!event.reportsSamples()) return;
            // The picture has two rows of two macroblocks. The last one, number 3, starts at 16,
            // 16 at full size and at 4, 4 at quarter size.
            const int x = reported % 2 * 16 / reduce, y = reported / 2 * 16 / reduce;
            EXPECT_EQ(lumaAt(*host.decoding, x, y), 120);
            EXPECT_EQ(outputLumaAt(*host.decoding, x, y), OutputHost::kUnwritten);
            // At the first event nothing has been written. From the second on, the first
            // macroblock must have reached the buffer. The count goes up here, after its last use
            // for the position.
            EXPECT_EQ(outputLumaAt(*host.decoding, 0, 0), reported++ == 0 ? OutputHost::kUnwritten : 120);
        });
        stream.playAll();
        EXPECT_EQ(reported, 4);
    }
}

TEST(UserCallback, ChangesNoSampleAtTheReducedSizes) {
    for (const char* clip : kClips) {
        for (const int reduce : {2, 4, 8}) {
            TestStream stream(clip);
            stream.setMode(reduce);
            // The listener does nothing, but its presence alone makes the decoder report events,
            // and that is what is tested.
            const MacroblockListener listener(stream, [](const MacroblockEvent&) {});
            EXPECT_EQ(stream.checksums(), expectedChecksums(clip, reduce)) << clip << " / " << reduce;
        }
    }
}

double meanSquareError(const Bytes& a, const Bytes& b) {
    double sum = 0;
    // The difference is taken as an int, so it can be negative. The use of at() makes a second
    // picture that is too short throw and not be read past its end. The first mustn't be empty, as
    // the sum is divided by its size.
    for (size_t i = 0; i < a.size(); ++i) sum += std::pow(a[i] - b.at(i), 2);
    return sum / static_cast<double>(a.size());
}

// The picture is then made of the coefficients that the host is shown, which are rounded in another way.
TEST(UserCallback, ChangesFullSizeSamplesOnlyByRounding) {
    for (const char* clip :
         {"mpeg1.m1v", "420-contrast.m2v", "420-mixed.m2v", "422-mixed.m2v", "444-mixed.m2v"}) {
        for (const int precision : {KVD_PRECISION_FLOAT, KVD_PRECISION_INTEGER}) {
            TestStream plain(clip), observed(clip);
            plain.setMode(1, precision);
            observed.setMode(1, precision);
            const MacroblockListener listener(observed, [](const MacroblockEvent&) {});
            while (const VideoFrame* frame = plain.next()) {
                const VideoFrame* other = observed.next();
                ASSERT_NE(other, nullptr);
                // If every sample were off by one, the mean would be exactly 1.0 and the test
                // would fail, so even errors that small may not cover the whole picture.
                ASSERT_LT(meanSquareError(planarBytes(*frame), planarBytes(*other)), 1.0)
                    << clip << ", precision " << precision << ", frame " << frame->displayNumber;
            }
        }
    }
}

TEST(ReducedSizes, CanChangeBetweenTwoPulls) {
    for (const char* clip : {"mpeg1.m1v", "420-mixed.m2v", "444-mixed.m2v"}) {
        // The size changes in the first copy of the clip, where pictures may still depend on
        // references of the old size. The second copy is then decoded wholly at the new size.
        const Bytes twice = joined(loadFixture(clip), loadFixture(clip));
        for (const auto& [from, to] : {std::pair{1, 2}, {2, 8}, {8, 4}, {4, 1}}) {
            TestStream stream(twice);
            stream.setMode(from);
            for (int number = 0; number < 3; ++number)
                ASSERT_EQ(summarise(*stream.next()).checksum, expectedChecksums(clip, from)[number]);

            ASSERT_EQ(kvdSetVideoSP_ReduceCoefficient(stream, to), KVD_OK);
            const std::vector<uint32_t> rest = stream.checksums();
            const std::vector<uint32_t>& whole = expectedChecksums(clip, to);
            // The comparison below is given only the start of the shorter range's counterpart, so
            // this check keeps it from running past the end.
            ASSERT_GE(rest.size(), whole.size());
            // Comparing from the back picks out the second copy, however many frames of the first
            // were still to come after the change.
            EXPECT_TRUE(std::equal(whole.rbegin(), whole.rend(), rest.rbegin()))
                << clip << ": " << from << " to " << to;
        }
    }
}

}  // namespace
}  // namespace kvd::test
