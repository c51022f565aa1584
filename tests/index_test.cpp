// Building the index in each way, its file, and the counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>

#include "support/stream_helpers.h"

namespace kvd::test {
namespace {

// Builds the picture index of short clips by full scans, by stepwise Edit scans and by prescans
// during playback, and holds each result against a plain scan. The comparison is of index files
// byte for byte, so scannedIndex supplies the reference and indexFileOf what a stream under test
// has built. One test first spells out the layout by hand, which anchors the others. The rest cut
// off or disturb the data on the way, read damaged files back, and check the two counting calls,
// which need no index.
constexpr std::string_view kScript = "S G I0 P2 B1 G I1 B0 I2 S G I2 B0 B1 E";

// Adds the raw bytes of each value in turn, with no padding between them. The type of an argument
// therefore decides its width in the file: a plain 9 takes four bytes, a double eight, and a
// changed literal type would shift all that follows.
template <class... Values>
void append(Bytes& bytes, Values... values) {
    (bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&values), reinterpret_cast<uint8_t*>(&values + 1)),
     ...);
}

Bytes scannedIndex(const Bytes& clip) {
    TestStream stream(clip);
    kvdCreateVideoIndexTable(stream);
    return indexFileOf(stream);
}

TEST(IndexFile, HasItsLayoutByteForByte) {
    const Bytes clip = scriptedClip(kScript);
    const auto pictures = findStartCodes(clip, 0), sequences = findStartCodes(clip, 0xB3),
               gops = findStartCodes(clip, 0xB8);
    Bytes expected(16);
    std::memcpy(expected.data(), "VIDX ver.0.1.03", 16);
    // The example source's position: the offset in the stream, and the negative of that in the chunk.
    const auto appendPositions = [&](std::initializer_list<size_t> offsets) {
        for (const size_t offset : offsets) {
            // The chunk that holds an offset starts just past the last picture start code before
            // it, or at 0 if there is none. For pictures[3] that is pictures[2] + 4, as a start
            // code has four bytes. The difference is negative or zero and wraps to 32 bits in the
            // cast. The search relies on the offsets being in ascending order.
            const auto next = std::ranges::lower_bound(pictures, offset);
            const size_t chunk = next == pictures.begin() ? 0 : next[-1] + 4;
            append(expected,
                   SourcePosition{0, static_cast<uint32_t>(offset), static_cast<uint32_t>(chunk - offset)});
        }
    };
    std::array<double, 10> clock{};
    // The times are summed step by step, not multiplied out, because the doubles are compared bit
    // for bit and the two ways can round differently.
    for (size_t count = 1; count < clock.size(); ++count) clock[count] = clock[count - 1] + kScriptedPeriod;
    // A second source over the same bytes supplies the identity, so the expected value doesn't
    // come from the stream under test.
    MemorySource source(clip);
    uint64_t identity = 0;
    source.get()->getInfo(source.get(), MemorySource::kDecoderId, SRC_INFO_IDENTITY, &identity);

    append(expected, identity, 0, static_cast<uint32_t>(clip.size()));
    append(expected, 9, 4, KVD_MPEG_1, 32, 32, KVD_CHROMA_420, 25.0F, static_cast<float>(clock[9]), 1000000,
           4);
    appendPositions({0, 0, 0, sequences[1]});
    appendPositions({0, 0, 0, 0});
    appendPositions({pictures[0], pictures[3], pictures[5], pictures[6]});
    appendPositions({gops[0], gops[1], gops[1], gops[2]});
    append(expected, 1, 5, 6, 9);
    // The same pictures by their place in the stream: first, fourth, sixth and seventh. The times
    // below follow this order and not the display order, each being the clock at the place less
    // one.
    append(expected, 1, 4, 6, 7);
    append(expected, clock[0], clock[3], clock[5], clock[6]);
    EXPECT_EQ(scannedIndex(clip), expected);
}

TEST(Index, IsTheSameHoweverItIsBuilt) {
    const std::pair<const char*, std::function<void(TestStream&)>> builders[] = {
        {"scan after pulls", [](TestStream& s) { s.next(), s.next(), kvdCreateVideoIndexTable(s); }},
        {"prescan", [](TestStream& s) { kvdSetVideoSP_Prescan(s, 1), s.playAll(); }},
        {"prescan in stream order",
         [](TestStream& s) { kvdSetVideoSP_Prescan(s, 1), s.playAll(kvdGetNextVideoFrameStreamOrder); }},
        {"Edit scan", [](TestStream& s) { kvdCreateVideoIndexTableEdit(s, INT_MAX); }},
        {"Edit scan in steps between seeks",
         [](TestStream& s) {
             // Each round raises the limit passed to the scan and then seeks to a frame about
             // halfway, so that scanning and seeking take turns on one source. The limit of 99
             // rounds only ends a scan that never completes, and the comparison of the files then
             // fails.
             for (int count = 0; count < 99 && kvdIsVideoStreamIndexed(s) != KVD_OK; ++count) {
                 kvdCreateVideoIndexTableEdit(s, count);
                 kvdSetVideoFrameNumberEdit(s, count / 2);
             }
         }},
        {"Edit prescan with a seek back",
         [](TestStream& s) {
             kvdSetVideoSP_PrescanEdit(s, 1);
             for (int count = 0; count < 11; ++count) s.next(kvdGetNextVideoFrameEdit);
             // The seek may run into a stall of the source, hence the retries. Playback afterwards
             // passes pictures that the prescan has already met, and these mustn't be entered
             // twice.
             EXPECT_EQ(insist([&] { return kvdSetVideoFrameNumberEdit(s, 2); }), KVD_OK);
             s.playAll(kvdGetNextVideoFrameEdit);
         }},
    };
    for (const char* name : {"420-mixed.m2v", "422-prog.m2v", "mpeg1.m1v"}) {
        const Bytes scanned = scannedIndex(loadFixture(name));
        // If the reference were empty, a way of building that yields nothing would match it.
        ASSERT_FALSE(scanned.empty());
        for (const auto& [way, build] : builders) {
            TestStream stream(name, {.stallEvery = 3});
            build(stream);
            EXPECT_EQ(indexFileOf(stream), scanned) << name << ", " << way;
        }
    }
}

TEST(Index, AScanDecodesNothingAndLeavesPlaybackWhereItWas) {
    const auto played = TestStream("420-field.m2v").playAll();
    TestStream stream("420-field.m2v", {.stallEvery = 4});
    std::vector<FrameSummary> frames;
    VideoFrame* frame = nullptr;
    // A scan comes before every pull, including the last one that meets the end. Pulls that give
    // another status, as a stall does, add no frame and are simply repeated. The limit of 999
    // keeps a stream that never ends from hanging the test.
    for (int32_t status = KVD_OK, pulls = 0; status != ERR_END_OF_STREAM && pulls < 999; ++pulls) {
        const auto onlyHeaders = [](const CallbackRecord* record) {
            EXPECT_LT(record->code, EVENT_PICTURE_DISPLAY_EXTENSION);
            return 0;
        };
        // The callback is in place for the scan alone, since the pull that follows does decode and
        // would send the later event codes that are forbidden here.
        kvdSetVideoUserCallback(stream, onlyHeaders, nullptr);
        ASSERT_EQ(kvdCreateVideoIndexTable(stream), KVD_OK);
        kvdSetVideoUserCallback(stream, nullptr, nullptr);
        stream.source.reads = pulls;  // so that the stalls fall in ever other places
        status = kvdGetNextVideoFrame(stream, &frame);
        if (status == KVD_OK) frames.push_back(summarise(*frame));
    }
    EXPECT_EQ(frames, played);
}

TEST(Index, APartialResultIsNeverComplete) {
    const Bytes clip = scriptedClip(kScript);
    TestStream stream(clip, {.bytesArrived = clip.size() / 2});
    int32_t number = 0;
    EXPECT_EQ(kvdGetLastFrameNumber(stream, &number), ERR_NO_DATA);
    EXPECT_EQ(kvdCountVideoFrames(stream, &number), ERR_NO_DATA);
    EXPECT_EQ(kvdCreateVideoIndexTable(stream), ERR_NO_DATA);
    EXPECT_EQ(kvdCreateVideoIndexTableEdit(stream, INT_MAX), ERR_NO_DATA);
    EXPECT_EQ(kvdIsVideoStreamIndexed(stream), ERR_NOT_INDEXED);
    // Clearing the options lets the second half of the clip arrive. The Edit scan must now
    // complete on the same stream, and its file must equal that of a scan that never lacked data.
    stream.source.options = {};
    EXPECT_EQ(kvdCreateVideoIndexTableEdit(stream, INT_MAX), KVD_OK);
    EXPECT_EQ(indexFileOf(stream), scannedIndex(clip));

    const std::function<void(TestStream&)> disturbances[] = {
        [](TestStream& s) { kvdSetVideoSP_Prescan(s, 0); },
        [](TestStream& s) { kvdSetRateVideoPosition(s, 0.3); },
        [](TestStream& s) { kvdSetRateVideoPositionEdit(s, 0.3); },
        [](TestStream& s) { s.next(kvdGetNextVideoFrameBin); },
        // Switched on again after the first pull, which the new table lacks.
        [](TestStream& s) {
            kvdSetVideoSP_Prescan(s, 0);
            kvdSetVideoSP_Prescan(s, 1);
        }};
    for (const auto& disturb : disturbances) {
        TestStream prescanned(clip);
        kvdSetVideoSP_Prescan(prescanned, 1);
        // One pull with the prescan on starts a table, which the disturbance then interrupts.
        // Playing to the end mustn't make that table pass for a complete one, whereas a full scan
        // afterwards must replace it.
        prescanned.next();
        disturb(prescanned);
        prescanned.playAll();
        EXPECT_EQ(kvdIsVideoStreamIndexed(prescanned), ERR_NOT_INDEXED) << &disturb - disturbances;
        kvdCreateVideoIndexTable(prescanned);
        EXPECT_EQ(indexFileOf(prescanned), scannedIndex(clip)) << &disturb - disturbances;
    }
}

TEST(Index, OneThatMetDataCutShortInAPictureIsNotCompleteAndAScanAfterTheDataComesBackIs) {
    // The data ends after the start code of B picture 5, the sixth picture: playback of what came then
    // shows I picture 7 as frame 5.
    const Bytes clip = scriptedClip("S G I0 P3 B1 B2 I6 B4 B5 P9 B7 B8 E");
    const auto played = TestStream(clip).playAll();
    const std::pair<const char*, std::function<void(TestStream&)>> builders[] = {
        {"scan", [](TestStream& s) { EXPECT_EQ(kvdCreateVideoIndexTable(s), KVD_OK); }},
        {"Edit scan", [](TestStream& s) { EXPECT_EQ(kvdCreateVideoIndexTableEdit(s, INT_MAX), KVD_OK); }},
        {"prescan", [](TestStream& s) { kvdSetVideoSP_Prescan(s, 1), s.playAll(); }},
        {"Edit prescan",
         [](TestStream& s) { kvdSetVideoSP_PrescanEdit(s, 1), s.playAll(kvdGetNextVideoFrameEdit); }},
    };
    for (const auto& [way, build] : builders) {
        bool cut = true;
        int reads = 0;
        const auto endsEarly = [&](const SourceCall& call) {
            // Only reads made while the cut is on are counted, thanks to the order of the
            // conditions. The first six go through, one chunk each, and the sixth ends with the
            // start code of the sixth picture. Later ones return KVD_OK without data, which the
            // stream takes for the end.
            const bool refused = call.slot == Slot::kRead && cut && ++reads > 6;
            return refused ? std::optional(KVD_OK) : std::nullopt;
        };
        TestStream stream(clip, {.refuse = endsEarly});
        build(stream);
        cut = false;
        EXPECT_EQ(kvdIsVideoStreamIndexed(stream), ERR_NOT_INDEXED) << way;
        EXPECT_EQ(kvdSetVideoFrameNumber(stream, 5), ERR_NOT_INDEXED) << way;
        EXPECT_EQ(kvdSetVideoFrameNumberEdit(stream, 5), ERR_NOT_INDEXED) << way;
        // Some ways of building leave an index that can't serve frame 4 either, so a refusal is
        // accepted. If the seek does succeed, it must reach the true frame 4, which comes before
        // the cut.
        if (kvdSetVideoFrameNumberEdit(stream, 4) == KVD_OK) {
            EXPECT_EQ(summarise(stream.current()), played[3]) << way;
        }

        // The next Edit scan starts anew and reads what has come since.
        ASSERT_EQ(kvdCreateVideoIndexTableEdit(stream, INT_MAX), KVD_OK) << way;
        EXPECT_EQ(indexFileOf(stream), scannedIndex(clip)) << way;
        ASSERT_EQ(kvdSetVideoFrameNumber(stream, 5), KVD_OK) << way;
        EXPECT_EQ(summarise(stream.current()), played[4]) << way;
    }
}

TEST(Index, AnEditIndexBegunAfterTheFirstPullServesEveryFrameAtPlaybacksTime) {
    // It lacks the first I picture, which in the first clip leads no B picture and in the second leads two,
    // unlike the I pictures that it has.
    for (const Bytes& clip :
         {loadFixture("420-frame.m2v"), scriptedClip("S G I2 B0 B1 P5 B3 B4 G I0 P2 B1 G I0 P1")}) {
        const auto played = TestStream(clip).playAll();
        TestStream stream(clip);
        stream.next(kvdGetNextVideoFrameEdit);
        kvdSetVideoSP_PrescanEdit(stream, 1);
        stream.playAll(kvdGetNextVideoFrameEdit);
        // Taken by value, because the time is overwritten below. Times may differ by rounding and
        // are compared with a tolerance first, after which the copy lets a single comparison
        // demand equality in all the rest.
        for (FrameSummary wanted : played) {
            ASSERT_EQ(kvdSetVideoFrameNumberEdit(stream, wanted.displayNumber), KVD_OK)
                << wanted.displayNumber;
            const FrameSummary reached = summarise(stream.current());
            EXPECT_NEAR(reached.time, wanted.time, 1e-9) << "frame " << wanted.displayNumber;
            wanted.time = reached.time;
            EXPECT_EQ(reached, wanted);
        }
    }
}

TEST(IndexFile, GivesAFreshStreamItsSizeAndReadsBackUnchanged) {
    const TemporaryDirectory directory;
    const Bytes file = scannedIndex(loadFixture("422-field.m2v"));
    writeFile(directory / "index", file);
    TestStream stream("422-field.m2v");
    ASSERT_EQ(kvdReadVideoIndexTable(stream, (directory / "index").c_str()), KVD_OK);
    EXPECT_EQ(indexFileOf(stream), file);

    VideoFrame* made = nullptr;
    // Nothing has been decoded yet, so the size and chroma format can only come from the index
    // file. The copy of the first decoded frame below succeeds only if they fit.
    ASSERT_EQ(kvdCreateVideoFrame(stream, &made), KVD_OK);
    const HostFrame owner(made);
    EXPECT_EQ(kvdCopyVideoFrame(stream.next(), made), KVD_OK);
    const StreamInfo info = infoOf(stream);
    EXPECT_EQ(std::vector(info.indexDisplayNumbers, info.indexDisplayNumbers + info.indexEntries),
              (std::vector{1, 10, 19}));
}

TEST(IndexFile, ADamagedOneIsRefusedAndLeavesNoIndex) {
    const Bytes clip = scriptedClip(kScript), good = scannedIndex(clip);
    // The header takes 72 bytes. Four position tables follow, each with four entries of 12 bytes,
    // then four display numbers of four bytes each and the stream numbers.
    constexpr size_t kDisplayNumbers = 72 + 4 * 48, kStreamNumbers = kDisplayNumbers + 16;
    // Each pair overwrites one word of a good file. Offset 32 holds the picture count 9, and 3
    // would be fewer than the four entries. A 7 as second display number gives 1, 7, 6, 9, which
    // no longer ascends, and 10 lies beyond the last picture. The -1 at offset 56 has all bits set
    // and reads as a float that is not a number.
    const std::pair<size_t, int32_t> wrongWords[] = {{0, 0},
                                                     {16, 0},
                                                     {28, 0},
                                                     {32, -1},
                                                     {32, 3},
                                                     {32, INT_MAX},
                                                     {36, 3},
                                                     {36, 5},
                                                     {36, -1},
                                                     {36, INT_MAX},
                                                     {40, 3},
                                                     {44, 0},
                                                     {48, 1 << 20},
                                                     {52, 0},
                                                     {52, 4},
                                                     {56, -1},
                                                     {kDisplayNumbers, 0},
                                                     {kDisplayNumbers + 4, 7},
                                                     {kDisplayNumbers + 12, 10},
                                                     {kStreamNumbers, INT_MIN},
                                                     {kStreamNumbers, 2},
                                                     {kStreamNumbers + 12, 10}};
    std::vector<Bytes> files = {
        {}, Bytes(good.begin(), good.begin() + 71), Bytes(good.begin(), good.end() - 1)};
    for (const auto& [offset, value] : wrongWords)
        std::memcpy(&files.emplace_back(good)[offset], &value, sizeof value);
    // The header alone, with no entries, but pictures all the same.
    std::memset(&files.emplace_back(good.begin(), good.begin() + 72)[36], 0, 4);

    const TemporaryDirectory directory;
    for (const Bytes& file : files) {
        SCOPED_TRACE(&file - files.data());
        TestStream stream(clip);
        // The stream gets a good index first, so that the refused seeks below prove that a damaged
        // file also discards what was there before.
        kvdCreateVideoIndexTableEdit(stream, INT_MAX);
        writeFile(directory / "index", file);
        EXPECT_EQ(kvdReadVideoIndexTable(stream, (directory / "index").c_str()), ERR_INDEX_INVALID);
        EXPECT_EQ(kvdSetVideoFrameNumber(stream, 1), ERR_NOT_INDEXED);
        EXPECT_EQ(kvdSetVideoFrameNumberEdit(stream, 1), ERR_NOT_INDEXED);
    }
}

TEST(IndexFile, ReportsWhatKeepsItFromBeingUsed) {
    const TemporaryDirectory directory;
    const std::string nowhere = directory / "missing/index";
    TestStream stream(scriptedClip(kScript));
    EXPECT_EQ(kvdWriteVideoIndexTable(stream, ""), ERR_BAD_ARGUMENT);
    // Both obstacles are present here, no index and no such directory, and the missing index must
    // be the one reported.
    EXPECT_EQ(kvdWriteVideoIndexTable(stream, nowhere.c_str()), ERR_NOT_INDEXED);
    kvdCreateVideoIndexTable(stream);
    EXPECT_EQ(kvdWriteVideoIndexTable(stream, nowhere.c_str()), ERR_INDEX_WRITE);
    EXPECT_EQ(kvdReadVideoIndexTable(stream, nowhere.c_str()), ERR_INDEX_OPEN);
    // On Linux this device can be opened but refuses every write for lack of space, so the error
    // has to be noticed when the data goes out. Other systems may not have it.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(kvdWriteVideoIndexTable(stream, "/dev/full"), ERR_INDEX_WRITE);
    }

    // Every call to the source now fails. Its own status must come back even for a path that can't
    // be opened, so the source is asked before the file.
    stream.source.options.refuse = [](const SourceCall&) { return -55; };
    EXPECT_EQ(kvdWriteVideoIndexTable(stream, nowhere.c_str()), -55);
    EXPECT_EQ(kvdReadVideoIndexTable(stream, nowhere.c_str()), -55);
    EXPECT_EQ(kvdCreateVideoIndexTable(stream), -55);
    // Neither the failed scan nor the failed reads and writes have cost the stream the index it
    // had.
    EXPECT_EQ(kvdIsVideoStreamIndexed(stream), KVD_OK);
}

TEST(Counts, CountCodedPicturesUpToTheFirstSequenceEnd) {
    const std::pair<Bytes, int> cases[] = {{loadFixture("420-dual-field.m2v"), 32},
                                           {scriptedClip("P1 S I0 P1 E S I0"), 3}};
    for (const auto& [clip, pictures] : cases) {
        TestStream stream(clip, {.stallEvery = 2});
        stream.next();
        int32_t count = 0;
        EXPECT_EQ(kvdCountVideoFrames(stream, &count), KVD_OK);
        EXPECT_EQ(count, pictures);
    }
}

TEST(Counts, TheLastFrameNumberComesFromTheLastTimeCodeAtTheStreamsOwnRate) {
    StreamBuilder clip;
    // The reference 99 stands before any group, so it must not enter the result even after a group
    // is added below.
    clip.sequenceHeader().pictureHeader({.temporalReference = 99}).flatSlices(1);
    int32_t number = 0;
    EXPECT_EQ(kvdGetLastFrameNumber(TestStream(clip.bytes()), &number), ERR_NO_GOP);
    EXPECT_EQ(number, -1);

    clip.gop({.seconds = 10, .pictures = 5});
    // The largest reference comes neither first nor last, so only a true maximum gives 11. With
    // the time code of 10 seconds and 5 pictures the answer is 250 + 5 + 11 + 1 = 267. At the 30
    // frames a second that a fresh stream reports it would be 317.
    for (const int reference : {2, 11, 10})
        clip.pictureHeader({.temporalReference = reference}).flatSlices(1);
    EXPECT_EQ(kvdGetLastFrameNumber(TestStream(clip.bytes()), &number), KVD_OK);
    EXPECT_EQ(number, 10 * 25 + 5 + 11 + 1);

    // The answer is the same wherever the stream stands, even past the GOP header.
    TestStream stream(clip.bytes());
    stream.next();
    for (int asked = 0; asked < 2; ++asked) {
        number = 0;
        EXPECT_EQ(kvdGetLastFrameNumber(stream, &number), KVD_OK);
        EXPECT_EQ(number, 10 * 25 + 5 + 11 + 1);
    }
}

}  // namespace
}  // namespace kvd::test
