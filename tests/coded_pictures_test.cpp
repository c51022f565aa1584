// Bin pulls and seeks, and the copy of a sequence header.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <utility>

#include "support/stream_helpers.h"

namespace kvd::test {
namespace {

/// The I pictures have the stream numbers 1, 4, 6 and 7; the third has no GOP header.
constexpr std::string_view kScript = "S G I0 P2 B1 G I1 B0 I2 S G I1 B0 E";

Bytes codedBytes(const VideoFrame& frame) { return {frame.lumaPlane, frame.lumaPlane + frame.lumaSize}; }

Bytes part(const Bytes& clip, size_t from, size_t to) { return {clip.data() + from, clip.data() + to}; }

TEST(BinPulls, JoinedTogetherAreTheStreamLessItsEndCode) {
    for (const char* name : {"420-mixed.m2v", "422-prog.m2v", "mpeg1.m1v"}) {
        SCOPED_TRACE(name);
        Bytes clip = loadFixture(name);
        TestStream stream(joined(scriptedClip("P1"), clip), {.stallEvery = 2});
        kvdSetVideoFrameBufferSize(stream, 2, 2);
        Bytes copy;
        size_t pulls = 0;
        for (; const VideoFrame* frame = stream.next(kvdGetNextVideoFrameBin); ++pulls)
            copy = joined(copy, codedBytes(*frame));
        if (!findStartCodes(clip, 0xB7).empty()) clip.resize(clip.size() - 4);
        EXPECT_EQ(copy, clip);
        EXPECT_EQ(pulls, findStartCodes(clip, 0).size());
    }
}

TEST(BinPulls, TakeTurnsWithDecodingAndSpoilNoReference) {
    // The third picture is a B picture, frame 2.
    const Bytes clip = loadFixture("420-frame.m2v");
    const auto pictures = findStartCodes(clip, 0);
    TestStream stream(clip);
    stream.next();
    EXPECT_EQ(codedBytes(*stream.next(kvdGetNextVideoFrameBin)), part(clip, pictures[2], pictures[3]));
    const std::vector<uint32_t>& expected = expectedChecksums("420-frame.m2v");
    EXPECT_EQ(checksum(*stream.next()), expected[2]);
    EXPECT_EQ(kvdSwapBuffer(stream), KVD_OK);
    EXPECT_EQ(stream.checksums(), std::vector(expected.begin() + 3, expected.end()));
}

TEST(BinPulls, OfASecondFieldLeaveItsFrameOut) {
    // 420-field.m2v codes every frame as two field pictures; its ninth and tenth are the P fields of frame 7.
    // A pull that waits for data after the first, a copy of the second, and then pulls: frame 7 is never
    // handed out, nor any picture predicted from it, and all that comes is as playback has it.
    const Bytes clip = loadFixture("420-field.m2v");
    const auto pictures = findStartCodes(clip, 0);
    const std::vector<uint32_t>& expected = expectedChecksums("420-field.m2v");
    TestStream stream(clip);
    for (int pull = 0; pull < 3; ++pull) stream.next();
    stream.source.options.bytesArrived = pictures[9] + 4;
    VideoFrame* frame = nullptr;
    ASSERT_EQ(kvdGetNextVideoFrame(stream, &frame), ERR_NO_DATA);
    stream.source.options.bytesArrived = SIZE_MAX;
    EXPECT_EQ(codedBytes(*stream.next(kvdGetNextVideoFrameBin)), part(clip, pictures[9], pictures[10]));
    int later = 0;
    while (kvdGetNextVideoFrame(stream, &frame) == KVD_OK) {
        ++later;
        EXPECT_NE(std::ranges::count(expected, checksum(*frame)), 0) << "frame " << frame->displayNumber;
    }
    EXPECT_GT(later, 0);
}

// After Bin pulls the host's numbers are not the index's, which can't find the frame before one of them: a
// step back changes nothing, with a queue or without, and later pulls go on as if it had not been made.
TEST(BinPulls, LeaveAStepBackRefusedWithOrWithoutAQueue) {
    for (const auto& [ahead, refusal] : {std::pair{0, ERR_NOT_INDEXED}, {2, ERR_NOT_INDEXED}}) {
        SCOPED_TRACE(testing::Message() << "ahead " << ahead);
        std::vector<uint32_t> served[2];
        for (const bool stepsBack : {false, true}) {
            TestStream stream("420-mixed.m2v");
            kvdCreateVideoIndexTable(stream);
            if (ahead != 0) kvdSetVideoFrameBufferSize(stream, ahead, 0);
            stream.next();
            VideoFrame* frame = nullptr;
            ASSERT_EQ(kvdGetNextVideoFrameBin(stream, &frame), KVD_OK);
            for (int pull = 0; pull < 2; ++pull) stream.next();
            if (stepsBack) {
                EXPECT_EQ(kvdPrevVideoFrame(stream), refusal);
            }
            for (int pull = 0; pull < 4; ++pull) served[stepsBack].push_back(checksum(*stream.next()));
        }
        EXPECT_EQ(served[1], served[0]);
    }
}

TEST(BinPulls, GoOnAfterTheHostsFrameInPlaceOfAStepBackThatWaits) {
    // Under I pictures only, a copy from where the step back has gone would be followed by the host's own
    // frame again.
    TestStream stream("420-field.m2v");
    kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I);
    kvdCreateVideoIndexTable(stream);
    ASSERT_EQ(kvdSetTimeVideoPosition(stream, 0.3), KVD_OK);
    VideoFrame* frame = nullptr;
    ASSERT_EQ(kvdGetVideoFrame(stream, &frame), KVD_OK);
    const uint32_t shown = checksum(*frame);
    stream.source.options.stallsAhead = 2;
    EXPECT_EQ(kvdPrevVideoFrame(stream), ERR_NO_DATA);
    EXPECT_EQ(kvdPrevVideoFrame(stream), ERR_NO_DATA);
    ASSERT_EQ(kvdGetNextVideoFrameBin(stream, &frame), KVD_OK);
    for (const uint32_t sum : stream.checksums()) EXPECT_NE(sum, shown);
}

TEST(BinPulls, OneThatWaitsForDataLetsTheSeekOrStepBackBeforeItGoOn) {
    const std::vector<uint32_t>& expected = expectedChecksums("420-mixed.m2v");
    const struct {
        const char* waiting;
        std::function<int32_t(VideoStream*)> call;
        Pull then;
        int reached;
    } cases[] = {
        {"step back, then a pull", kvdPrevVideoFrame, kvdGetNextVideoFrame, 12},
        {"step back, then again", kvdPrevVideoFrame, kvdGetPrevVideoFrame, 10},
        {"seek, then a pull", [](VideoStream* s) { return kvdSetVideoFrameNumber(s, 5); },
         kvdGetNextVideoFrame, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waiting);
        TestStream stream("420-mixed.m2v");
        kvdCreateVideoIndexTable(stream);
        kvdSetVideoFrameNumber(stream, 11);
        stream.source.options.stallEvery = 1;
        EXPECT_EQ(c.call(stream), ERR_NO_DATA);
        VideoFrame* frame = nullptr;
        EXPECT_EQ(kvdGetNextVideoFrameBin(stream, &frame), ERR_NO_DATA);
        stream.source.options.stallEvery = 0;
        const VideoFrame& reached = *stream.next(c.then);
        EXPECT_EQ(reached.displayNumber, c.reached);
        EXPECT_EQ(checksum(reached), expected[c.reached - 1]);
    }
}

/// What playback shows of the picture at each place in the source: its place in display order, its samples
/// and its time.
struct Shown {
    int displayNumber;
    uint32_t checksum;
    double time;
};

std::map<double, Shown> playedByPlace(const Bytes& clip) {
    std::map<double, Shown> played;
    TestStream stream(clip);
    while (const VideoFrame* frame = stream.next())
        played[frame->chunkRate] = {frame->displayNumber, checksum(*frame), frame->time};
    return played;
}

/// Pulls on from `frame` to the end: each frame has playback's samples and time at its place, and its place
/// comes after `shownLast`, which ends as the last one's.
void expectPlaybackByPlace(TestStream& stream, const std::map<double, Shown>& played, const VideoFrame* frame,
                           int& shownLast) {
    for (; frame != nullptr; frame = stream.next()) {
        const auto shown = played.find(frame->chunkRate);
        ASSERT_NE(shown, played.end());
        const int number = shown->second.displayNumber;
        EXPECT_EQ(checksum(*frame), shown->second.checksum) << "frame " << number;
        EXPECT_NEAR(frame->time, shown->second.time, 1e-9) << "frame " << number;
        EXPECT_GT(number, std::exchange(shownLast, number));
    }
}

TEST(BinPulls, LeaveOutWhatIsPredictedFromTheCopiedPicturesAndKeepPlaybacksTimes) {
    const auto waitingCopy = [](TestStream& s, const std::function<int32_t(VideoStream*)>& waits) {
        kvdCreateVideoIndexTable(s);
        kvdSetVideoFrameNumber(s, 11);
        s.source.options.stallEvery = 1;
        EXPECT_EQ(waits(s), ERR_NO_DATA);
        VideoFrame* frame = nullptr;
        EXPECT_EQ(kvdGetNextVideoFrameBin(s, &frame), ERR_NO_DATA);
        s.source.options.stallEvery = 0;
        s.next(kvdGetNextVideoFrameBin);
    };
    const struct {
        const char* route;
        const char* clip;
        std::function<void(TestStream&)> copy;
    } cases[] = {
        {"the first picture", "420-frame.m2v", [](TestStream& s) { s.next(kvdGetNextVideoFrameBin); }},
        {"an anchor after pulls", "420-frame.m2v",
         [](TestStream& s) {
             for (int pull = 0; pull < 3; ++pull) s.next();
             s.next(kvdGetNextVideoFrameBin);
         }},
        {"pictures before a sequence header", "420-prog.m2v",
         [](TestStream& s) { s.next(), s.next(kvdGetSequenceHeader); }},
        {"after a step back that waits", "420-mixed.m2v",
         [&](TestStream& s) { waitingCopy(s, kvdPrevVideoFrame); }},
        {"after a seek that waits", "420-mixed.m2v",
         [&](TestStream& s) { waitingCopy(s, [](VideoStream* v) { return kvdSetVideoFrameNumber(v, 5); }); }},
        // The copy reads the GOP header of the I picture that comes next, and waits.
        {"a copy that waits", "mpeg1-fullpel.m1v",
         [](TestStream& s) {
             kvdCreateVideoIndexTable(s);
             kvdSetVideoFrameNumber(s, 5);
             s.next();
             kvdSetVideoSP_FrameTypesToProcess(s, KVD_PROCESS_I);
             s.source.options.stallEvery = 1;
             VideoFrame* frame = nullptr;
             EXPECT_EQ(kvdGetNextVideoFrameBin(s, &frame), ERR_NO_DATA);
             s.source.options.stallEvery = 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        const auto played = playedByPlace(loadFixture(c.clip));
        TestStream stream(c.clip);
        c.copy(stream);
        // Frames are numbered as if the copies were not there, so they are found by their place.
        int shownLast = 0;
        expectPlaybackByPlace(stream, played, stream.next(), shownLast);
        EXPECT_NE(shownLast, 0);
    }
}

// To hand out a frame in display order, decoding reads the anchor shown after it first. A copy of the picture
// after that anchor leaves it to come next, with playback's samples and time, whatever route reached the
// frame before it.
TEST(BinPulls, LeaveTheAnchorThatDecodingReadAheadToComeNext) {
    const struct {
        const char* route;
        std::function<void(TestStream&, int)> reach;
    } routes[] = {
        {"pulls",
         [](TestStream& s, int number) {
             for (int pull = 0; pull < number; ++pull) s.next();
         }},
        {"Edit pulls",
         [](TestStream& s, int number) {
             for (int pull = 0; pull < number; ++pull) s.next(kvdGetNextVideoFrameEdit);
         }},
        {"a seek",
         [](TestStream& s, int number) {
             kvdCreateVideoIndexTable(s);
             EXPECT_EQ(kvdSetVideoFrameNumber(s, number), KVD_OK);
         }},
        {"a step back",
         [](TestStream& s, int number) {
             kvdCreateVideoIndexTable(s);
             EXPECT_EQ(kvdSetVideoFrameNumber(s, number + 1), KVD_OK);
             EXPECT_EQ(kvdPrevVideoFrame(s), KVD_OK);
         }},
        {"the frame list",
         [](TestStream& s, int number) {
             const int32_t listed[] = {number};
             kvdSetVideoSP_FrameList(s, listed, 1);
             kvdSetVideoWorkMode(s, KVD_WORK_MODE_FRAME_LIST);
             s.next();
         }},
    };
    for (const char* clip : {"420-frame.m2v", "420-dual-frame.m2v", "420-field.m2v"}) {
        const auto played = playedByPlace(loadFixture(clip));
        const auto frames = TestStream(clip).playAll();
        for (int number = 1; number < std::ssize(frames); ++number) {
            if (frames[number].pictureType == KVD_PICTURE_B) continue;
            for (const auto& r : routes) {
                SCOPED_TRACE(testing::Message() << clip << ", frame " << number << " by " << r.route);
                TestStream stream(clip);
                r.reach(stream, number);
                ASSERT_EQ(played.at(stream.current().chunkRate).displayNumber, number);
                stream.next(kvdGetNextVideoFrameBin);
                const VideoFrame* frame = stream.next(kvdGetNextVideoFrameEdit);
                ASSERT_NE(frame, nullptr);
                const Shown& shown = played.at(frame->chunkRate);
                EXPECT_EQ(shown.displayNumber, number + 1);
                EXPECT_EQ(checksum(*frame), shown.checksum);
                EXPECT_NEAR(frame->time, shown.time, 1e-9);
            }
        }
    }
}

// A copy that walks over a sequence_end_code ends display order there, as decoding does: the anchor held
// comes next, though the next sequence has another size, which drops the frames held. So it does where the
// copy waits for data right after the end code.
TEST(BinPulls, LeaveTheAnchorHeldAtTheEndOfASequenceToComeNext) {
    Bytes first = loadFixture("420-frame.m2v");
    if (first.size() < 4 || first[first.size() - 1] != 0xB7) first.insert(first.end(), {0, 0, 1, 0xB7});
    Bytes clip = first;
    const Bytes second = loadFixture("422-field.m2v");
    clip.insert(clip.end(), second.begin(), second.end());
    const auto played = playedByPlace(clip);
    const int firstFrames = static_cast<int>(TestStream(first).playAll().size());
    for (const bool waits : {false, true}) {
        SCOPED_TRACE(waits ? "a copy that waits" : "a copy");
        TestStream stream(clip);
        for (int pull = 1; pull < firstFrames; ++pull) stream.next();
        if (waits) {
            stream.source.options.bytesArrived = first.size();
            VideoFrame* frame = nullptr;
            EXPECT_EQ(kvdGetNextVideoFrameBin(stream, &frame), ERR_NO_DATA);
            stream.source.options.bytesArrived = SIZE_MAX;
        } else {
            stream.next(kvdGetNextVideoFrameBin);
        }
        const VideoFrame* frame = stream.next();
        ASSERT_NE(frame, nullptr);
        const Shown& shown = played.at(frame->chunkRate);
        EXPECT_EQ(shown.displayNumber, firstFrames);
        EXPECT_EQ(checksum(*frame), shown.checksum);
    }
}

// After Bin pulls the host's numbers are not the index's. A seek that leaves the host's place without
// landing for the host still finds it by its place: pulls go on with the frame after the host's.
TEST(BinPulls, GoOnAfterTheHostsFrameWhereASeekLeftTheirPlace) {
    static constexpr int32_t kListed[] = {2};
    const struct {
        const char* seek;
        std::function<void(TestStream&)> leave;
    } cases[] = {
        {"a frame-list pull that waits, then a pull in display order",
         [](TestStream& s) {
             kvdSetVideoSP_FrameList(s, kListed, 1);
             kvdSetVideoWorkMode(s, KVD_WORK_MODE_FRAME_LIST);
             s.source.options.stallsAhead = 1;
             VideoFrame* frame = nullptr;
             EXPECT_EQ(kvdGetNextVideoFrame(s, &frame), ERR_NO_DATA);
             kvdSetVideoWorkMode(s, KVD_WORK_MODE_NORMAL);
         }},
        {"a seek that finds no I picture",
         [](TestStream& s) {
             kvdSetVideoSP_FrameTypesToProcess(s, KVD_PROCESS_I);
             EXPECT_EQ(kvdSetVideoFrameNumber(s, 14), ERR_FRAME_OUT_OF_RANGE);
             kvdSetVideoSP_FrameTypesToProcess(s, KVD_PROCESS_ALL);
         }},
    };
    const auto played = playedByPlace(loadFixture("420-mixed.m2v"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seek);
        TestStream stream("420-mixed.m2v");
        kvdCreateVideoIndexTable(stream);
        stream.next();
        stream.next(kvdGetNextVideoFrameBin);
        int shownLast = played.at(stream.next()->chunkRate).displayNumber;
        c.leave(stream);
        const VideoFrame* frame = stream.next();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(played.at(frame->chunkRate).displayNumber, shownLast + 1);
        expectPlaybackByPlace(stream, played, frame, shownLast);
    }
}

// Where the index can't find the host's place again, the walk goes back there as it stood, and the pictures
// copied before still count in time: frames keep playback's times.
TEST(BinPulls, KeepPlaybacksTimesWhereAFailedSeekLeavesTheWalkToGoBackWithoutAnIndex) {
    for (const char* clip : {"420-frame.m2v", "420-mixed.m2v"}) {
        SCOPED_TRACE(clip);
        const auto played = playedByPlace(loadFixture(clip));
        TestStream stream(clip);
        kvdCreateVideoIndexTable(stream);
        stream.next(kvdGetNextVideoFrameBin);
        int shownLast = played.at(stream.next()->chunkRate).displayNumber;
        stream.source.options.bytesEnd = stream.source.bytes().size() / 2;
        EXPECT_NE(kvdSetVideoFrameNumber(stream, static_cast<int>(played.size())), KVD_OK);
        stream.source.options.bytesEnd = SIZE_MAX;
        const TemporaryDirectory folder;
        const std::string path = folder / "damaged.idx";
        writeFile(path, Bytes(64, 0x5A));
        ASSERT_EQ(kvdReadVideoIndexTable(stream, path.c_str()), ERR_INDEX_INVALID);
        expectPlaybackByPlace(stream, played, stream.next(), shownLast);
        EXPECT_GT(shownLast, 1);
    }
}

TEST(BinPulls, OneThatWaitsForDataLetsASeekWithoutAnIndexReadAheadAgain) {
    // Frame 10's sequence header lies before the landing place; the one of frame 19 comes after frame 10's
    // I picture, and has not arrived when the seek and the Bin pull wait.
    const Bytes clip = loadFixture("420-prog.m2v");
    const auto headers = findStartCodes(clip, 0xB3);
    TestStream stream(clip, {.bytesArrived = headers[2]});
    const double rate = static_cast<double>(headers[1] + 1) / static_cast<double>(clip.size());
    EXPECT_EQ(kvdSetRateVideoPosition(stream, rate), ERR_NO_DATA);
    VideoFrame* frame = nullptr;
    EXPECT_EQ(kvdGetNextVideoFrameBin(stream, &frame), ERR_NO_DATA);
    stream.source.options.bytesArrived = SIZE_MAX;
    EXPECT_EQ(checksum(*stream.next()), expectedChecksums("420-prog.m2v")[18]);
}

TEST(BinPulls, OneAfterASeekThatWaitsGoesOnUnderTheHeadersInForceWhereTheSeekLands) {
    // Under I pictures only, the window reads ahead to the sequence header of a second clip, of another size.
    // The seek lands in the first clip, and waits; the copy goes on from there. What comes before the next
    // I picture can't be decoded, and that I picture has the first clip's size. In the scripted clip, the
    // headers in force lie before the place, and the next sequence header lies in the second clip.
    const Bytes second = loadFixture("422-field.m2v");
    const Bytes scripted = scriptedClip("S G I0 P1 P2 G I0 P1 P2 G I0 P1 P2");
    const struct {
        const char* first;
        Bytes clip;
        size_t landing;
    } cases[] = {
        {"420-frame.m2v", loadFixture("420-frame.m2v"), 4100},
        {"one sequence header", scripted, findStartCodes(scripted, 0xB8)[1]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Bytes clip = c.clip;
        clip.insert(clip.end(), second.begin(), second.end());
        std::vector<uint32_t> played;
        for (const FrameSummary& frame : TestStream(clip).playAll()) played.push_back(frame.checksum);
        TestStream stream(clip);
        kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I);
        kvdSetVideoFrameBufferSize(stream, 6, 1);
        const uint32_t width = stream.next()->lumaWidth;
        kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_ALL);
        stream.source.options.stallsAhead = 1;
        const double rate = static_cast<double>(c.landing) / static_cast<double>(clip.size());
        ASSERT_EQ(kvdSetRateVideoPosition(stream, rate), ERR_NO_DATA);
        VideoFrame* frame = nullptr;
        ASSERT_EQ(kvdGetNextVideoFrameBin(stream, &frame), KVD_OK);
        const VideoFrame& next = *stream.next();
        EXPECT_EQ(next.pictureType, KVD_PICTURE_I);
        EXPECT_EQ(next.lumaWidth, width);
        EXPECT_TRUE(std::ranges::count(played, checksum(next)));
    }
}

TEST(BinPulls, TheirFrameIsSafeToDuplicateAndConvert) {
    // A second copy, of a P picture, is shorter than the first: what the frame's picture shows beyond it is
    // what a duplicate shows.
    for (const auto& [clip, pulls] : {std::pair{scriptedClip("S I0"), 1},
                                      {scriptedClip("S I0 P1"), 2},
                                      {loadFixture("444-frame.m2v"), 2}}) {
        TestStream stream(clip);
        for (int pull = 1; pull < pulls; ++pull) stream.next(kvdGetNextVideoFrameBin);
        const VideoFrame& frame = *stream.next(kvdGetNextVideoFrameBin);
        VideoFrame* copy = nullptr;
        ASSERT_EQ(kvdDuplicateVideoFrame(&frame, &copy), KVD_OK);
        const HostFrame owner(copy);
        EXPECT_EQ(codedBytes(*copy), codedBytes(frame));
        EXPECT_EQ(planarBytes(*copy), planarBytes(frame));
        EXPECT_EQ(kvdCopyVideoFrame(&frame, copy), KVD_OK);
        const auto pitch = static_cast<int32_t>(4 * copy->lumaStride),
                   height = static_cast<int32_t>(copy->lumaHeight);
        Bytes pixels(static_cast<size_t>(pitch) * height);
        EXPECT_EQ(kvdConvertVideoFrame(copy, KVD_FORMAT_RGB32, pixels.data(), pitch, height,
                                       KVD_CONVERT_ALL_COMPONENTS),
                  KVD_OK);
    }
}

TEST(BinSeeks, DeliverTheNextIPictureFromItsOwnHeaders) {
    const Bytes clip = scriptedClip(kScript);
    const auto pictures = findStartCodes(clip, 0), gops = findStartCodes(clip, 0xB8);
    TestStream stream(clip, {.stallEvery = 2});
    kvdCreateVideoIndexTable(stream);
    EXPECT_EQ(kvdSetVideoFrameNumberBin(stream, 1), ERR_NOT_INDEXED);
    kvdCreateVideoIndexTableEdit(stream, INT_MAX);

    const std::pair<int, Bytes> cases[] = {{6, part(clip, pictures[5], findStartCodes(clip, 0xB3)[1])},
                                           {1, part(clip, 0, pictures[1])},
                                           {7, part(clip, gops[2], pictures[7])},
                                           {2, part(clip, gops[1], pictures[4])}};
    for (const auto& c : cases) {
        VideoFrame* frame = nullptr;
        ASSERT_EQ(insist([&] { return kvdSetVideoFrameNumberBin(stream, c.first); }), KVD_OK);
        ASSERT_EQ(kvdGetVideoFrameBin(stream, &frame), KVD_OK);
        EXPECT_EQ(codedBytes(*frame), c.second) << c.first;
    }
    EXPECT_EQ(codedBytes(*stream.next(kvdGetNextVideoFrameBin)), part(clip, pictures[4], pictures[5]));
    EXPECT_EQ(kvdSetVideoFrameNumberBin(stream, 0), ERR_FRAME_OUT_OF_RANGE);
    EXPECT_EQ(kvdSetVideoFrameNumberBin(stream, 8), ERR_FRAME_OUT_OF_RANGE);
    EXPECT_EQ(kvdSetVideoFrameNumberBin(stream, 9), ERR_NOT_INDEXED);
}

TEST(BinRanges, MoveOntoIPictures) {
    TestStream stream(scriptedClip(kScript));
    const auto moved = [&](int32_t start, int32_t end) {
        EXPECT_EQ(kvdGetBinaryStartEnd(stream, &start, &end), KVD_OK);
        return std::pair(start, end);
    };
    EXPECT_EQ(moved(1, 5), std::pair(0, 0));
    kvdCreateVideoIndexTable(stream);
    EXPECT_EQ(moved(1, 6), std::pair(4, 6));
    EXPECT_EQ(moved(5, 5), std::pair(6, 4));
    EXPECT_EQ(moved(0, 0), std::pair(4, 1));
    EXPECT_EQ(moved(7, 99), std::pair(0, 7));
}

TEST(SequenceHeaderCopy, HoldsTheHeaderAndItsExtensionsAndLosesNoPicture) {
    StreamBuilder builder;
    const Bytes header = builder.sequenceHeader().sequenceExtension().extension(2).put(0xFFFFFF, 24).bytes();
    const Bytes sequence = builder.pictureHeader().pictureCodingExtension().flatSlices(77).bytes();
    TestStream stream(joined(joined(sequence, sequence), sequence), {.stallEvery = 2});
    EXPECT_EQ(codedBytes(*stream.next(kvdGetSequenceHeader)), header);
    EXPECT_EQ(lumaAt(*stream.next(kvdGetNextVideoFrameStreamOrder), 0, 0), 77);
    EXPECT_EQ(codedBytes(*stream.next(kvdGetSequenceHeader)), header);
    EXPECT_EQ(codedBytes(*stream.next(kvdGetSequenceHeader)), header);
    EXPECT_EQ(stream.next(kvdGetSequenceHeader)->lumaSize, 0U);
}

}  // namespace
}  // namespace kvd::test
