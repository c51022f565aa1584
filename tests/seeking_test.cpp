#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <tuple>

#include "support/macroblock_listener.h"
#include "support/output_host.h"
#include "support/stream_helpers.h"

namespace kvd::test {
namespace {

using Numbers = std::vector<int>;

Numbers shuffledNumbers(size_t count) {
    Numbers numbers(count);
    std::iota(numbers.begin(), numbers.end(), 1);
    std::ranges::shuffle(numbers, std::mt19937(1));
    return numbers;
}

/// The same samples and numbers, and unless `timed` is false the same time, which may be off by rounding.
void expectFrame(const VideoFrame& frame, FrameSummary played, bool timed = true) {
    if (timed) {
        EXPECT_NEAR(frame.time, played.time, 1e-9) << "frame " << played.displayNumber;
    }
    played.time = frame.time;
    EXPECT_EQ(summarise(frame), played) << "frame " << played.displayNumber;
}

/// Pictures whose samples depend on a matrix that the first one loaded, up to the next sequence header.
Bytes clipWithLastingMatrix() {
    StreamBuilder clip;
    for (int picture = 0; picture < 6; ++picture) {
        if (picture % 4 == 0) clip.sequenceHeader().sequenceExtension();
        clip.pictureHeader({.temporalReference = picture}).pictureCodingExtension();
        if (picture == 0) clip.quantMatrixExtension({.intra = flatMatrix(99)});
        clip.flatSlices(picture).slice(0).macroblock({.intra = 128, .blocks = {{0, {{0, 3}}}}});
    }
    return clip.bytes();
}

/// I pictures only, and a sequence header before every sixth with a matrix of its own. The tenth loads
/// another, which lasts to the next sequence header.
Bytes clipWithSparseSequenceHeaders() {
    StreamBuilder clip;
    for (int picture = 0; picture < 18; ++picture) {
        if (picture % 6 == 0) {
            const auto matrix = static_cast<uint8_t>(20 + 10 * picture);
            clip.sequenceHeader({.intraMatrix = flatMatrix(matrix)}).sequenceExtension().gop();
        }
        clip.pictureHeader({.temporalReference = picture % 6}).pictureCodingExtension();
        if (picture == 9) clip.quantMatrixExtension({.intra = flatMatrix(99)});
        clip.flatSlices(picture).slice(0).macroblock({.intra = 128, .blocks = {{0, {{0, 3}}}}});
    }
    return clip.bytes();
}

TEST(Seeking, LandsOnTheFrameThatPlaybackShowsAndGoesOnFromThere) {
    const struct {
        Bytes clip;
        /// Whether temporal_reference is right, so that a seek knows the time that playback gives a frame.
        bool timed = true;
    } clips[] = {{loadFixture("420-mixed.m2v")},
                 {loadFixture("420-field.m2v")},
                 {loadFixture("422-prog.m2v")},
                 {loadFixture("mpeg1.m1v")},
                 {clipWithLastingMatrix()},
                 {withEndBetweenLastFields("420-field.m2v")},
                 {scriptedClip("S B0 P1 B0 I3 B2 P4"), false},
                 {scriptedClip("S G I2 B0 B1 G I1 B0")}};
    for (const auto& c : clips) {
        const auto& [clip, timed] = c;
        const auto played = TestStream(clip).playAll();
        for (const auto seek : {kvdSetVideoFrameNumber, kvdSetVideoFrameNumberEdit}) {
            SCOPED_TRACE(&c - clips);
            // Every other read stalls, so a seek gets through only if repeating it doesn't start it afresh.
            TestStream stream(clip, {.stallEvery = seek == kvdSetVideoFrameNumber ? 0 : 2});
            kvdCreateVideoIndexTableEdit(stream, INT_MAX);
            for (const int number : shuffledNumbers(played.size())) {
                ASSERT_EQ(insist([&] { return seek(stream, number); }), KVD_OK);
                expectFrame(stream.current(), played[number - 1], timed);
                const double time = stream.current().time;
                const VideoFrame* next = stream.next();
                ASSERT_EQ(next != nullptr, number < std::ssize(played));
                if (next == nullptr) continue;
                expectFrame(*next, played[number], timed);
                EXPECT_GT(next->time, time);
            }
        }
    }
}

TEST(Seeking, EveryRouteThroughTheIndexGivesAFrameItsPlaybackTime) {
    // Playback gives the first picture time 0, and the two B pictures that lead the stream earlier times.
    const Bytes clip = scriptedClip("S G I2 B0 B1 P5 B3 B4 G I2 B0 B1 P5 B3 B4");
    const FrameSummary played = TestStream(clip).playAll()[8];
    const int32_t listed[] = {9};
    const auto stepBack = [](VideoStream* stream) {
        const int32_t status = kvdSetVideoFrameNumber(stream, 10);
        return status != KVD_OK ? status : kvdPrevVideoFrame(stream);
    };
    const std::function<int32_t(VideoStream*)> routes[] = {
        [](VideoStream* stream) { return kvdSetTimeVideoPosition(stream, 8.5 * kScriptedPeriod); },
        stepBack,
        [&](VideoStream* stream) {
            kvdSetVideoFrameBufferSize(stream, 1, 1);
            return stepBack(stream);
        },
        [&](VideoStream* stream) {
            kvdSetVideoSP_FrameList(stream, listed, std::size(listed));
            kvdSetVideoWorkMode(stream, KVD_WORK_MODE_FRAME_LIST);
            return kvdNextVideoFrame(stream);
        },
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(&route - routes);
        TestStream stream(clip);
        kvdCreateVideoIndexTable(stream);
        ASSERT_EQ(route(stream), KVD_OK);
        expectFrame(stream.current(), played);
    }
}

TEST(Seeking, TimesFramesAsPlaybackDoesAfterDataThatEndedBeforeTheLeadingBPictures) {
    // The data first ends after the first I picture, which playback then numbers 1; a scan of all of it
    // tells that two B pictures are shown before it.
    const Bytes clip = scriptedClip("S G I2 B0 B1 P5 B3 B4 G I2 B0 B1 P5 B3 B4");
    const auto played = TestStream(clip).playAll();
    TestStream stream(clip);
    stream.source.options.bytesEnd = findStartCodes(clip, 0)[1] + 4;
    ASSERT_EQ(stream.playAll().size(), 1U);
    stream.source.options.bytesEnd = SIZE_MAX;
    kvdCreateVideoIndexTable(stream);
    for (const int number : {6, 1, 9}) {
        ASSERT_EQ(kvdSetVideoFrameNumber(stream, number), KVD_OK);
        expectFrame(stream.current(), played[number - 1]);
    }
}

TEST(Seeking, DecodesOnlyTheAnchorsFromTheLastIPictureAndTheWantedFrame) {
    TestStream stream(scriptedClip("S G I0 P3 B1 B2 G I2 B0 B1 P5 B3 B4 G I2 B0 B1 E"));
    kvdCreateVideoIndexTable(stream);
    Numbers decoded;
    // The DC of a decoded picture's first block is 8 times its luma level, which tells its place.
    const MacroblockListener listener(stream, [&](const MacroblockEvent& event) {
        if (event.code == EVENT_MACROBLOCK_COEFFICIENTS && event.address == 0)
            decoded.push_back(event.coefficients[0][0] / 8 - 20);
    });
    const std::pair<int, Numbers> cases[] = {{9, {5, 8, 10}}, {7, {5, 8}}, {13, {11}}, {6, {1, 2, 5, 7}}};
    for (const auto& [number, pictures] : cases) {
        EXPECT_EQ(kvdSetVideoFrameNumber(stream, number), KVD_OK);
        EXPECT_EQ(std::exchange(decoded, {}), pictures);
        EXPECT_NEAR(stream.current().time, (number - 1) * kScriptedPeriod, 1e-9);
    }
}

// Seeks decode anchors on the way to their frame, which a later pull may hand out, or none.
TEST(Seeking, AnnouncesToTheHostOnlyTheFramesThatItHandsOut) {
    for (const auto& [clip, pictures] :
         {std::pair{"420-frame.m2v", 1}, {"420-field.m2v", 2}, {"mpeg1.m1v", 1}}) {
        SCOPED_TRACE(clip);
        const int picturesPerFrame = pictures;
        std::vector<Bytes> played;
        for (TestStream plain(clip); const VideoFrame* frame = plain.next();)
            played.push_back(planarLuma(*frame));
        TestStream stream(clip);
        kvdCreateVideoIndexTable(stream);
        OutputHost host(stream, KVD_FORMAT_YV12, KVD_MIN_OUTPUT_BUFFERS);
        const auto expectInBuffer = [&](const VideoFrame& frame) {
            EXPECT_EQ(outputLuma(frame), played[frame.displayNumber - 1]) << "frame " << frame.displayNumber;
            kvdSetMemoryAvailable(stream, frame.outputSlot);
        };
        const auto expectAlone = [&](const VideoFrame& frame) {
            EXPECT_EQ(std::exchange(host.pictureStarts, 0), picturesPerFrame)
                << "frame " << frame.displayNumber;
            expectInBuffer(frame);
        };

        for (const int number : shuffledNumbers(played.size())) {
            host.pictureStarts = 0;
            ASSERT_EQ(kvdSetVideoFrameNumber(stream, number), KVD_OK);
            expectAlone(stream.current());
            if (const VideoFrame* next = stream.next()) expectInBuffer(*next);
        }
        host.pictureStarts = 0;
        ASSERT_EQ(kvdSetVideoFrameNumber(stream, static_cast<int>(played.size())), KVD_OK);
        expectAlone(stream.current());
        for (int number = std::ssize(played) - 1; number >= 1; --number) {
            ASSERT_EQ(kvdPrevVideoFrame(stream), KVD_OK);
            expectAlone(stream.current());
        }
        TestStream unindexed(clip);
        const OutputHost unindexedHost(unindexed, KVD_FORMAT_YV12, KVD_MIN_OUTPUT_BUFFERS);
        ASSERT_EQ(kvdSetRateVideoPosition(unindexed, 0.5), KVD_OK);
        EXPECT_EQ(outputLuma(unindexed.current()), planarLuma(unindexed.current()));
    }
}

TEST(Seeking, UnderAFilterGoesToTheNextFrameAdmittedAndTheEditSeekToTheFrameItself) {
    for (const char* clip : {"420-frame.m2v", "420-mixed.m2v"}) {
        const auto played = TestStream(clip).playAll();
        for (const int frameTypes : {KVD_PROCESS_I, KVD_PROCESS_I_P}) {
            SCOPED_TRACE(testing::Message() << clip << " under " << frameTypes);
            TestStream stream(clip);
            kvdCreateVideoIndexTableEdit(stream, INT_MAX);
            kvdSetVideoSP_FrameTypesToProcess(stream, frameTypes);
            for (auto wanted = played.begin(); wanted != played.end(); ++wanted) {
                ASSERT_EQ(kvdSetVideoFrameNumberEdit(stream, wanted->displayNumber), KVD_OK);
                expectFrame(stream.current(), *wanted);

                const auto admitted = std::find_if(wanted, played.end(), [&](const FrameSummary& frame) {
                    return frame.pictureType <= frameTypes;
                });
                const int32_t status = kvdSetVideoFrameNumber(stream, wanted->displayNumber);
                if (admitted == played.end()) {
                    EXPECT_EQ(status, ERR_FRAME_OUT_OF_RANGE) << "frame " << wanted->displayNumber;
                } else if (status == KVD_OK) {
                    expectFrame(stream.current(), *admitted);
                } else {
                    ADD_FAILURE() << "frame " << wanted->displayNumber << " answered " << status;
                }
            }
        }
    }
}

TEST(Seeking, RatesAndTimesBecomeFrameNumbersWithAnIndex) {
    TestStream stream(scriptedClip("S G I0 P3 B1 B2 G I2 B0 B1 P5 B3 B4"));
    EXPECT_EQ(kvdSetVideoFrameNumber(stream, 1), ERR_NOT_INDEXED);
    kvdCreateVideoIndexTable(stream);
    const struct {
        int32_t (*seek)(VideoStream*, double);
        double value;
        int frameOrStatus;
    } cases[] = {{kvdSetRateVideoPosition, 0.55, 6},
                 {kvdSetRateVideoPosition, 0.0, 1},
                 {kvdSetRateVideoPositionEdit, 0.99, 10},
                 {kvdSetTimeVideoPosition, 0.13, 4},
                 {kvdSetRateVideoPosition, 1.0, ERR_FRAME_OUT_OF_RANGE},
                 {kvdSetTimeVideoPosition, INFINITY, ERR_FRAME_OUT_OF_RANGE},
                 {kvdSetRateVideoPosition, 1.0000001, ERR_OUT_OF_RANGE},
                 {kvdSetRateVideoPositionEdit, NAN, ERR_OUT_OF_RANGE},
                 {kvdSetTimeVideoPosition, -0.0000001, ERR_OUT_OF_RANGE}};
    for (const auto& c : cases) {
        const int32_t status = c.seek(stream, c.value);
        EXPECT_EQ(status == KVD_OK ? stream.current().displayNumber : status, c.frameOrStatus) << c.value;
    }
    EXPECT_EQ(kvdSetVideoFrameNumber(stream, 0), ERR_FRAME_OUT_OF_RANGE);
    EXPECT_EQ(kvdSetVideoFrameNumber(stream, 11), ERR_FRAME_OUT_OF_RANGE);
    EXPECT_EQ(kvdSetVideoFrameNumberEdit(stream, 1), ERR_NOT_INDEXED);

    stream.source.options.refuse = [](const SourceCall& call) {
        return call.slot == Slot::kSeekAbsolute ? std::optional(-55) : std::nullopt;
    };
    EXPECT_EQ(kvdSetVideoFrameNumber(stream, 8), -55);
}

TEST(Seeking, ATimeThroughTheIndexCountsTheStreamsOwnRate) {
    // 420-frame.m2v has 25 frames a second. The count leaves the walk without the sequence header, and the
    // time seek that waits for it is taken up after the scan, where it fails.
    TestStream stream("420-frame.m2v");
    int32_t count = 0;
    kvdCountVideoFrames(stream, &count);
    stream.source.options.stallsAhead = 1;
    EXPECT_EQ(kvdSetTimeVideoPosition(stream, 0.14), ERR_NO_DATA);
    kvdCreateVideoIndexTable(stream);
    kvdNextVideoFrame(stream);
    ASSERT_EQ(kvdSetTimeVideoPosition(stream, 0.3), KVD_OK);
    EXPECT_EQ(stream.current().displayNumber, 8);
    StreamInfo info{};
    ASSERT_EQ(kvdGetVideoStreamInfo(stream, &info), KVD_OK);
    EXPECT_EQ(info.framesPerSecond, 25.0F);
}

TEST(Seeking, OneThroughTheIndexThatFindsNoFrameLeavesTheEndOfTheDataFinal) {
    // The data ends after the fourth frame, and comes back once pulls have met the end. Under the filter no
    // frame follows frame 8.
    bool cut = false;
    int readsLeft = 5;
    TestStream stream(scriptedClip("S G I0 P3 B1 B2 G I2 B0 B1 P5 B3 B4 E"),
                      {.refuse = [&](const SourceCall& call) {
                          const bool refused = call.slot == Slot::kRead && cut && readsLeft-- <= 0;
                          return refused ? std::optional(KVD_OK) : std::nullopt;
                      }});
    ASSERT_EQ(kvdCreateVideoIndexTable(stream), KVD_OK);
    cut = true;
    EXPECT_EQ(displayNumbers(stream), (std::vector<int>{1, 2, 3, 4}));
    cut = false;
    kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I);
    EXPECT_EQ(kvdSetVideoFrameNumber(stream, 8), ERR_FRAME_OUT_OF_RANGE);
    EXPECT_EQ(stream.next(), nullptr);
    ASSERT_EQ(kvdSetVideoFrameNumber(stream, 2), KVD_OK);
    EXPECT_EQ(stream.current().displayNumber, 7);
}

TEST(Seeking, APartialEditIndexServesTheFramesThatItHas) {
    TestStream stream("mpeg1.m1v");
    ASSERT_EQ(kvdCreateVideoIndexTableEdit(stream, 12), KVD_OK);
    EXPECT_EQ(kvdIsVideoStreamIndexed(stream), ERR_NOT_INDEXED);
    EXPECT_EQ(kvdSetVideoFrameNumberEdit(stream, 13), ERR_NOT_INDEXED);
    EXPECT_EQ(kvdSetVideoFrameNumberEdit(stream, 0), ERR_FRAME_OUT_OF_RANGE);
    ASSERT_EQ(kvdSetVideoFrameNumberEdit(stream, 12), KVD_OK);
    EXPECT_EQ(checksum(stream.current()), expectedChecksums("mpeg1.m1v")[11]);
}

TEST(Seeking, WithoutAnIndexLandsOnTheNextWholeIPicture) {
    // Frames 10 and 19 are the I frames after the first. Each is a pair of I fields, the 15th and 33rd on.
    // A sequence header comes just before each: a place between it and the 15th goes on to the next one.
    const Bytes clip = loadFixture("420-field.m2v");
    const std::vector<uint32_t>& expected = expectedChecksums("420-field.m2v");
    const auto fields = findStartCodes(clip, 0);
    for (size_t field = 1; field <= 32; ++field) {
        SCOPED_TRACE(field);
        TestStream stream(clip, {.stallEvery = 3});
        int32_t count = 0;
        if (field % 4 == 0) kvdCountVideoFrames(stream, &count);  // leaves the source at its end
        const SourcePosition position{0, static_cast<uint32_t>(fields[field] - 9), 0};
        const double rate = position.second / static_cast<double>(clip.size());
        const std::function<int32_t()> seeks[] = {[&] { return kvdSetAbsVideoPosition(stream, position); },
                                                  [&] { return kvdSetRateVideoPosition(stream, rate); },
                                                  [&] { return kvdSetRateVideoPositionEdit(stream, rate); }};
        ASSERT_EQ(insist(seeks[field % 3]), KVD_OK);

        std::vector<uint32_t> shown = {checksum(stream.current())};
        std::ranges::copy(stream.checksums(), std::back_inserter(shown));
        EXPECT_EQ(shown, std::vector(expected.begin() + (field < 14 ? 9 : 18), expected.end()));
    }
}

TEST(Seeking, WithoutAnIndexDecodesUnderTheSequenceHeaderInForce) {
    // Its three sequence headers load other matrices; they come before frames 1, 10 and 19.
    const Bytes clip = loadFixture("420-prog.m2v");
    const std::vector<uint32_t>& expected = expectedChecksums("420-prog.m2v");
    const auto headers = findStartCodes(clip, 0xB3);
    const auto pictures = findStartCodes(clip, 0);
    const size_t intra = *std::ranges::upper_bound(pictures, headers[1]);
    // The headers of frame 10 lie before the place just after its sequence header, so the seek goes on to
    // the next one.
    const std::pair<size_t, int> cases[] = {
        {pictures[1], 10}, {headers[1] - 1, 10}, {headers[1] + 1, 19}, {intra - 1, 19}, {intra + 1, 19}};
    for (const auto& [offset, first] : cases) {
        SCOPED_TRACE(offset);
        TestStream stream(clip, {.stallEvery = 3});
        const double rate = static_cast<double>(offset) / static_cast<double>(clip.size());
        ASSERT_EQ(insist([&] { return kvdSetRateVideoPosition(stream, rate); }), KVD_OK);
        std::vector<uint32_t> shown = {checksum(stream.current())};
        std::ranges::copy(stream.checksums(), std::back_inserter(shown));
        EXPECT_EQ(shown, std::vector(expected.begin() + first - 1, expected.end()));
    }
}

TEST(Seeking, WithoutAnIndexReadsTheHeadersInForceFromBeforeThePlace) {
    // Each place lies between the start of the last sequence header and its I picture. Its matrices differ
    // from those of the earlier ones.
    enum class Route { kRate, kEditRate, kPosition };
    const struct {
        const char* clip;
        Route route;
        double place;  ///< a rate, or a byte offset
        int first;     ///< the frame reached, as playback numbers it
    } cases[] = {{"422-prog.m2v", Route::kEditRate, 0.7770, 19},
                 {"mpeg1-fullpel.m1v", Route::kRate, 0.7556, 19},
                 {"420-prog.m2v", Route::kPosition, 28809, 19},
                 {"mpeg1-fullpel.m1v", Route::kPosition, 37268, 19}};
    for (const auto& c : cases) {
        const std::vector<uint32_t>& expected = expectedChecksums(c.clip);
        // From the start, the headers known are those of the first sequence; after a pull to the end, those
        // in force.
        for (const int pulls : {0, 2, INT_MAX}) {
            SCOPED_TRACE(testing::Message() << c.clip << " at " << c.place << " after " << pulls << " pulls");
            TestStream stream(c.clip, {.stallEvery = 3});
            for (int pulled = 0; pulled < pulls && stream.next() != nullptr;) ++pulled;
            const SourcePosition position{0, static_cast<uint32_t>(c.place), 0};
            const std::function<int32_t()> seeks[] = {
                [&] { return kvdSetRateVideoPosition(stream, c.place); },
                [&] { return kvdSetRateVideoPositionEdit(stream, c.place); },
                [&] { return kvdSetAbsVideoPosition(stream, position); }};
            ASSERT_EQ(insist(seeks[static_cast<int>(c.route)]), KVD_OK);
            std::vector<uint32_t> shown = {checksum(stream.current())};
            std::ranges::copy(stream.checksums(), std::back_inserter(shown));
            EXPECT_EQ(shown, std::vector(expected.begin() + c.first - 1, expected.end()));
        }
    }
}

TEST(Seeking, WithoutAnIndexDecodesUnderTheHeadersInForceAfterTheSourceHasGrown) {
    // 176x144 4:2:0, then 176x128 4:2:2. The data first ends right after a picture start code, with the
    // source as long as that; played to there, the stream knows the headers of the sequence that it was
    // in up to its end. Once the source has grown, the same rates lie much further on.
    const Bytes clip = joined(loadFixture("420-frame.m2v"), loadFixture("422-field.m2v"));
    const auto pictures = findStartCodes(clip, 0);
    std::set<uint32_t> played;
    for (const FrameSummary& frame : TestStream(clip).playAll()) played.insert(frame.checksum);

    enum class Route { kRate, kTime, kEditRate };
    constexpr double kBytesPerSecond = 15'000'000 / 8.0;  // both sequences' bit rate
    const auto seekTo = [&](VideoStream* stream, Route route, size_t byte) {
        const double rate = static_cast<double>(byte) / static_cast<double>(clip.size());
        switch (route) {
            case Route::kRate: return kvdSetRateVideoPosition(stream, rate);
            case Route::kTime:
                return kvdSetTimeVideoPosition(stream, (static_cast<double>(byte) + 0.5) / kBytesPerSecond);
            default: return kvdSetRateVideoPositionEdit(stream, rate);
        }
    };
    for (const size_t header : findStartCodes(clip, 0xB3)) {
        for (const size_t after : {1, 29}) {
            for (const Route route : {Route::kRate, Route::kTime, Route::kEditRate}) {
                TestStream fresh(clip);
                ASSERT_EQ(seekTo(fresh, route, header + after), KVD_OK);
                const FrameSummary wanted = summarise(fresh.current());
                const auto size = std::pair(fresh.current().lumaWidth, fresh.current().lumaHeight);
                ASSERT_TRUE(played.contains(wanted.checksum));
                // In the second sequence of the first part, near its end, and in the second part.
                for (const size_t picture : {8, 18, 30}) {
                    SCOPED_TRACE(testing::Message()
                                 << "route " << static_cast<int>(route) << " to " << after << " bytes after "
                                 << header << ", written to picture " << picture);
                    TestStream stream(clip, {.stallEvery = 3, .bytesWritten = pictures[picture] + 4});
                    stream.playAll();
                    stream.source.options.bytesWritten = SIZE_MAX;
                    ASSERT_EQ(insist([&] { return seekTo(stream, route, header + after); }), KVD_OK);
                    const VideoFrame& reached = stream.current();
                    EXPECT_EQ(std::pair(reached.lumaWidth, reached.lumaHeight), size);
                    EXPECT_EQ(summarise(reached), wanted);
                }
            }
        }
    }
}

TEST(Seeking, WithoutAnIndexReadsBackOnlyWhereTheHeadersAreNotKnown) {
    const Bytes clip = clipWithSparseSequenceHeaders();
    const std::vector<uint32_t> expected = TestStream(clip).checksums();
    const auto pictures = findStartCodes(clip, 0);
    // Played in part, the stream knows the headers in force up to the eighth picture, and reads back only
    // to there.
    enum class Case { kFresh, kWithoutRateSeeks, kPlayedInPart, kPlayedToTheEnd };
    for (size_t picture = 1; picture < pictures.size(); ++picture) {
        for (const Case c :
             {Case::kFresh, Case::kWithoutRateSeeks, Case::kPlayedInPart, Case::kPlayedToTheEnd}) {
            SCOPED_TRACE(testing::Message()
                         << "before picture " << picture << ", case " << static_cast<int>(c));
            TestStream stream(clip, {.stallEvery = 3});
            if (c == Case::kPlayedToTheEnd) stream.playAll();
            for (int pull = 0; pull < 7 && c == Case::kPlayedInPart; ++pull) stream.next();
            int rateSeeks = 0;
            stream.source.options.refuse = [&](const SourceCall& call) -> std::optional<int32_t> {
                if (call.slot != Slot::kSeekRate) return std::nullopt;
                ++rateSeeks;
                return c == Case::kWithoutRateSeeks ? std::optional(-55) : std::nullopt;
            };
            // The first I picture after the place, unless a sequence header comes before the second. Without
            // rate seeks, the first after the next sequence header, if there is one.
            const bool headerFollows = picture % 6 == 5 && picture + 1 < pictures.size();
            const size_t reached = c == Case::kWithoutRateSeeks ? picture / 6 * 6 + 6
                                   : headerFollows              ? picture + 1
                                                                : picture;
            const SourcePosition position{0, static_cast<uint32_t>(pictures[picture] - 1), 0};
            const int32_t status = insist([&] { return kvdSetAbsVideoPosition(stream, position); });
            if (reached >= pictures.size()) {
                EXPECT_EQ(status, ERR_END_OF_STREAM);
                continue;
            }
            ASSERT_EQ(status, KVD_OK);
            std::vector<uint32_t> shown = {checksum(stream.current())};
            std::ranges::copy(stream.checksums(), std::back_inserter(shown));
            EXPECT_EQ(shown, std::vector(expected.begin() + static_cast<ptrdiff_t>(reached), expected.end()));
            // Played to the end, the stream knows the headers of the last sequence.
            if (c == Case::kPlayedToTheEnd && picture >= 12) {
                EXPECT_EQ(rateSeeks, 0);
            }
        }
    }
}

TEST(Seeking, WithoutAnIndexEstimatesNumbersAndTimesFromTheBitRate) {
    // At 400 bits and 25 frames a second, the estimate is a frame for every two bytes.
    StreamBuilder builder;
    builder.sequenceHeader({.bitRate = 1});
    for (int picture = 0; picture < 9; ++picture)
        builder.pictureHeader({.temporalReference = picture}).flatSlices(picture);
    const size_t offset = findStartCodes(builder.bytes(), 0)[4] - 1;
    TestStream stream(builder.bytes());
    ASSERT_EQ(kvdSetTimeVideoPosition(stream, static_cast<double>(offset) / 50), KVD_OK);
    const VideoFrame& frame = stream.current();
    EXPECT_EQ(lumaAt(frame, 0, 0), 4);
    EXPECT_NEAR(frame.displayNumber, static_cast<double>(offset) / 2 + 1, 1.5);
    EXPECT_DOUBLE_EQ(frame.time, (frame.displayNumber - 1) * kScriptedPeriod);
    EXPECT_EQ(kvdSetRateVideoPosition(stream, 1.0), ERR_FAILED);
}

TEST(Seeking, ToAPositionEstimatesNumbersFromTheBytesThatTheIndexCovers) {
    // Sixteen I pictures of a size. The index is made while the source holds the first eight; once it has
    // grown, a place among those still lies at the number that the index gives it.
    const Bytes clip =
        scriptedClip("S G I0 G I0 G I0 G I0 G I0 G I0 G I0 G I0 G I0 G I0 G I0 G I0 G I0 G I0 G I0 G I0");
    const auto pictures = findStartCodes(clip, 0);
    for (const size_t indexed : {clip.size(), pictures[8]}) {
        SCOPED_TRACE(testing::Message() << "indexed up to " << indexed);
        TestStream stream(clip, {.bytesWritten = indexed});
        ASSERT_EQ(kvdCreateVideoIndexTable(stream), KVD_OK);
        stream.source.options.bytesWritten = SIZE_MAX;
        for (const int picture : {2, 5, 7}) {
            const SourcePosition position{0, static_cast<uint32_t>(pictures[picture] - 1), 0};
            ASSERT_EQ(kvdSetAbsVideoPosition(stream, position), KVD_OK);
            EXPECT_EQ(lumaAt(stream.current(), 0, 0), 20 + picture + 1);
            EXPECT_NEAR(stream.current().displayNumber, picture + 1, 1) << "picture " << picture;
        }
    }
}

TEST(Seeking, APullFinishesASeekThatMetNoData) {
    TestStream stream("mpeg1.m1v");
    kvdCreateVideoIndexTable(stream);
    stream.source.options.stallEvery = 1;
    EXPECT_EQ(kvdSetVideoFrameNumber(stream, 17), ERR_NO_DATA);
    stream.source.options.stallEvery = 0;
    EXPECT_EQ(checksum(*stream.next()), expectedChecksums("mpeg1.m1v")[16]);
}

TEST(Seeking, PullsGoOnAfterTheFrameReachedWhateverFilterComesNext) {
    // Display order: I1 B2 B3 P4 I5. Under KVD_PROCESS_I the seek decodes P4 on its way to I5, but leaves
    // it out.
    for (const int later : {KVD_PROCESS_I_P, KVD_PROCESS_ALL}) {
        TestStream stream(scriptedClip("S G I0 P3 B1 B2 G I0"));
        kvdCreateVideoIndexTable(stream);
        kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I);
        ASSERT_EQ(kvdSetVideoFrameNumber(stream, 2), KVD_OK);
        EXPECT_EQ(stream.current().displayNumber, 5);
        kvdSetVideoSP_FrameTypesToProcess(stream, later);
        EXPECT_EQ(kvdNextVideoFrame(stream), ERR_END_OF_STREAM) << "under " << later;
    }
}

TEST(Seeking, OneThatTheSourceRefusesChangesNothing) {
    // Without an index a time seek goes through the source, which here can't seek by time. A seek that
    // waits for data reads the first headers first, and fails in the pull that resumes it.
    const auto played = TestStream("420-frame.m2v").playAll();
    const struct {
        int pulledBefore;
        int stallEvery;
        int32_t status;
        int ahead = 0;  ///< of a frame queue, whose window keeps the frames after the current one
    } cases[] = {{0, 0, -1}, {0, 1, ERR_NO_DATA}, {3, 0, -1}, {3, 1, -1}, {3, 0, -1, 1}, {3, 0, -1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.pulledBefore << " pulled, stalls " << c.stallEvery << ", ahead " << c.ahead);
        TestStream stream("420-frame.m2v");
        kvdSetVideoFrameBufferSize(stream, c.ahead, 0);
        stream.source.options.refuse = [](const SourceCall& call) {
            return call.slot == Slot::kSeekTime ? std::optional(-1) : std::nullopt;
        };
        std::vector<FrameSummary> shown;
        for (int pull = 0; pull < c.pulledBefore; ++pull) shown.push_back(summarise(*stream.next()));
        stream.source.options.stallEvery = c.stallEvery;
        EXPECT_EQ(kvdSetTimeVideoPosition(stream, 0.34), c.status);
        stream.source.options.stallEvery = 0;
        std::ranges::copy(stream.playAll(), std::back_inserter(shown));
        EXPECT_EQ(shown, played);
    }
}

TEST(Seeking, WithoutAnIndexOneThatFindsNoIPictureAfterItsPlaceChangesNothing) {
    // Near the end of 422-prog.m2v only P and B pictures follow; at 0.85 of 420-field.m2v only the second
    // field of an I frame, which can't be handed out. The seek fails before the frames held are dropped, and
    // the frame queue's window stays as it was, so pulls go on after the current frame, or from the start.
    const struct {
        const char* clip;
        double rate;
    } places[] = {{"422-prog.m2v", 0.9981}, {"420-field.m2v", 0.85}};
    for (const auto& place : places) {
        const auto played = TestStream(place.clip).playAll();
        for (const auto seek : {kvdSetRateVideoPosition, kvdSetRateVideoPositionEdit}) {
            for (const auto& [pulledBefore, ahead, behind] :
                 {std::tuple{0, 0, 0}, {2, 0, 0}, {3, 2, 0}, {3, 3, 1}}) {
                SCOPED_TRACE(testing::Message() << place.clip << ", " << pulledBefore << " pulled, queue "
                                                << ahead << " " << behind);
                TestStream stream(place.clip);
                kvdSetVideoFrameBufferSize(stream, ahead, behind);
                std::vector<FrameSummary> shown;
                for (int pull = 0; pull < pulledBefore; ++pull) shown.push_back(summarise(*stream.next()));
                EXPECT_NE(seek(stream, place.rate), KVD_OK);
                std::ranges::copy(stream.playAll(), std::back_inserter(shown));
                EXPECT_EQ(shown, played);
            }
        }
    }
}

TEST(Seeking, OneTakenUpAgainAfterAnotherFailedGoesBackWhereItBeganIfItFailsToo) {
    // Only the first picture is an I picture. The rate seek waits before it has read the first headers; the
    // seek through the index finds no frame under KVD_PROCESS_I, and the rate seek, taken up again by the
    // Bin pull, no I picture after its place: the pull copies the first picture.
    const Bytes clip = scriptedClip("S G I0 P3 B1 B2 P6 B4 B5");
    TestStream stream(clip);
    kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I);
    stream.source.options.stallsAhead = 1;
    EXPECT_EQ(kvdSetRateVideoPosition(stream, 0.6), ERR_NO_DATA);
    ASSERT_EQ(kvdCreateVideoIndexTableEdit(stream, 7), KVD_OK);
    ASSERT_EQ(kvdSetRateVideoPositionEdit(stream, 0.5), ERR_FRAME_OUT_OF_RANGE);
    VideoFrame* frame = nullptr;
    ASSERT_EQ(kvdGetNextVideoFrameBin(stream, &frame), KVD_OK);
    const Bytes copied(frame->lumaPlane, frame->lumaPlane + frame->lumaSize);
    EXPECT_EQ(copied, Bytes(clip.begin(), clip.begin() + findStartCodes(clip, 0)[1]));
}

TEST(Seeking, OneLeftBeforeItsIPictureLetsNoPictureBeDecodedWithoutItsReferences) {
    // The seek waits after its jump; a scan, or a seek that the source refuses, leaves it there.
    const std::function<void(VideoStream*)> leavings[] = {
        [](VideoStream* s) { kvdCreateVideoIndexTable(s); },
        [](VideoStream* s) { EXPECT_EQ(kvdSetTimeVideoPosition(s, 0.2), -1); },
    };
    for (const char* clip : {"420-mixed.m2v", "mpeg1.m1v"}) {
        std::set<uint32_t> played;
        for (const uint32_t sum : TestStream(clip).checksums()) played.insert(sum);
        for (const auto& leave : leavings) {
            SCOPED_TRACE(testing::Message() << clip << ", " << &leave - leavings);
            TestStream stream(clip);
            stream.source.options.refuse = [](const SourceCall& call) {
                return call.slot == Slot::kSeekTime ? std::optional(-1) : std::nullopt;
            };
            stream.next();
            stream.source.options.stallEvery = 1;
            EXPECT_EQ(kvdSetRateVideoPosition(stream, 0.3), ERR_NO_DATA);
            stream.source.options.stallEvery = 0;
            leave(stream);
            const auto sums = stream.checksums();
            EXPECT_FALSE(sums.empty());
            for (const uint32_t sum : sums) EXPECT_TRUE(played.contains(sum));
        }
    }
}

TEST(Seeking, OneThatTheSourceRefusesLeavesTheHostsSeekThatWaitsPending) {
    // The pull after the refused seek resumes the rate seek, as it would have without it.
    for (const double rate : {0.2, 0.3, 0.45}) {
        SCOPED_TRACE(rate);
        std::vector<uint32_t> sums[2];
        for (const bool refused : {false, true}) {
            TestStream stream("420-mixed.m2v");
            stream.source.options.refuse = [](const SourceCall& call) {
                return call.slot == Slot::kSeekTime ? std::optional(-1) : std::nullopt;
            };
            stream.next();
            stream.source.options.stallsAhead = 1;
            ASSERT_EQ(kvdSetRateVideoPosition(stream, rate), ERR_NO_DATA);
            if (refused) {
                EXPECT_EQ(kvdSetTimeVideoPosition(stream, 0.1), -1);
            }
            sums[refused] = stream.checksums(kvdGetNextVideoFrameStreamOrder);
        }
        EXPECT_FALSE(sums[0].empty());
        EXPECT_EQ(sums[1], sums[0]);
    }
}

TEST(Seeking, AnIPictureWhereTheDataEndsHasTheNumberOfTheIndex) {
    // Display order I1 B2 B3 P4 B5 B6 I7, stream order I1 P4 B2 B3 I7 B5 B6. The data ends after I7, so B5
    // and B6 are lost, but the index tells that the I picture is frame 7.
    const Bytes clip = scriptedClip("S G I0 P3 B1 B2 G I2 B0 B1");
    const std::vector<FrameSummary> played = TestStream(clip).playAll();
    TestStream stream(clip);
    ASSERT_EQ(kvdCreateVideoIndexTable(stream), KVD_OK);
    ASSERT_EQ(kvdSetVideoFrameNumber(stream, 4), KVD_OK);
    stream.source.options.bytesEnd = findStartCodes(clip, 0)[5] + 4;
    const VideoFrame* frame = stream.next();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(summarise(*frame), played[6]);
    EXPECT_EQ(stream.next(), nullptr);
}

TEST(Seeking, OneThatWaitsOutlastsAFrameListPullThatWaitsToo) {
    // The list's seek is not the host's: a pull of another kind goes where the host's seek goes.
    static constexpr int32_t kListed[] = {2, 3};
    const std::vector<uint32_t>& expected = expectedChecksums("420-frame.m2v");
    for (const int ahead : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "ahead " << ahead);
        TestStream stream("420-frame.m2v");
        ASSERT_EQ(kvdCreateVideoIndexTable(stream), KVD_OK);
        kvdSetVideoFrameBufferSize(stream, ahead, 0);
        kvdSetVideoSP_FrameList(stream, kListed, 2);
        kvdSetVideoWorkMode(stream, KVD_WORK_MODE_FRAME_LIST);
        stream.source.options.stallEvery = 1;
        EXPECT_EQ(kvdSetVideoFrameNumber(stream, 8), ERR_NO_DATA);
        EXPECT_NE(kvdNextVideoFrame(stream), KVD_OK);
        stream.source.options.stallEvery = 0;
        const VideoFrame* frame = stream.next(kvdGetNextVideoFrameEdit);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->displayNumber, 8);
        EXPECT_EQ(checksum(*frame), expected[7]);
    }
}

TEST(Seeking, APullThatResumesASeekAnswersAsAPull) {
    // 420-mixed.m2v has I pictures at frames 1, 7 and 13.
    TestStream stream("420-mixed.m2v");
    kvdCreateVideoIndexTable(stream);
    stream.source.options.stallEvery = 1;
    EXPECT_EQ(kvdSetVideoFrameNumber(stream, 14), ERR_NO_DATA);
    stream.source.options.stallEvery = 0;
    kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I);
    EXPECT_EQ(kvdNextVideoFrame(stream), ERR_END_OF_STREAM);
    EXPECT_EQ(kvdSetVideoFrameNumber(stream, 8), KVD_OK);
    EXPECT_EQ(stream.current().displayNumber, 13);
}

TEST(SteppingBack, PassesOverTheTypesThatAreLeftOut) {
    TestStream stream(scriptedClip("S G I0 P3 B1 B2 G I2 B0 B1 P5 B3 B4"));
    kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I_P);
    EXPECT_EQ(kvdPrevVideoFrame(stream), ERR_NO_PREVIOUS_FRAME);
    stream.playAll();
    EXPECT_EQ(kvdPrevVideoFrame(stream), ERR_NOT_INDEXED);
    kvdCreateVideoIndexTable(stream);
    for (const int number : {7, 4, 1}) EXPECT_EQ(stream.next(kvdGetPrevVideoFrame)->displayNumber, number);
    EXPECT_EQ(kvdPrevVideoFrame(stream), ERR_NO_PREVIOUS_FRAME);
    EXPECT_EQ(kvdSetVideoFrameNumber(stream, 5), KVD_OK);
    EXPECT_EQ(stream.current().displayNumber, 7);
    kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I);
    EXPECT_EQ(stream.next(kvdGetPrevVideoFrame)->displayNumber, 1);
}

TEST(SteppingBack, OneThatFindsNoFrameLeavesTheEndOfTheDataFinal) {
    // Under KVD_PROCESS_I_P nothing comes before I picture 3, where the data ends.
    for (const int behind : {0, 2}) {
        SCOPED_TRACE(testing::Message() << behind << " behind");
        TestStream stream(scriptedClip("S G I2 B0 B1"));
        kvdSetVideoFrameBufferSize(stream, 0, behind);
        kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I_P);
        kvdCreateVideoIndexTable(stream);
        ASSERT_EQ(kvdSetVideoFrameNumber(stream, 1), KVD_OK);
        EXPECT_EQ(stream.current().displayNumber, 3);
        EXPECT_EQ(kvdNextVideoFrame(stream), ERR_END_OF_STREAM);
        EXPECT_NE(kvdPrevVideoFrame(stream), KVD_OK);
        const int reads = stream.source.reads;
        EXPECT_EQ(kvdNextVideoFrame(stream), ERR_END_OF_STREAM);
        EXPECT_EQ(stream.source.reads, reads);
    }
}

}  // namespace
}  // namespace kvd::test
