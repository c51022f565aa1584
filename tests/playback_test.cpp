// The order, numbers and times of pulled frames, in every work mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

#include "support/stream_helpers.h"

namespace kvd::test {
namespace {

using Numbers = std::vector<int>;

constexpr std::string_view kTwoGops = "S G I0 P3 B1 B2 G I2 B0 B1 P5 B3 B4 E";

/// The times up to the end, in half frame periods.
Numbers halfPeriods(TestStream& stream, Pull pull = kvdGetNextVideoFrame) {
    Numbers times;
    for (const FrameSummary& frame : stream.playAll(pull)) {
        const double halves = 2 * frame.time / kScriptedPeriod;
        times.push_back(static_cast<int>(std::lround(halves)));
        EXPECT_NEAR(halves, times.back(), 1e-6);
    }
    return times;
}

TEST(Playback, ReordersAndNumbersFrames) {
    const struct {
        std::string_view script;
        int frameTypes;
        Numbers numbers, levels;
    } cases[] = {
        {kTwoGops, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {21, 23, 24, 22, 26, 27, 25, 29, 30, 28}},
        {kTwoGops, 2, {1, 4, 7, 10}, {21, 22, 25, 28}},
        {kTwoGops, 1, {1, 7}, {21, 25}},
        {"I0 P1 S I0 P1", 3, {1, 2}, {23, 24}},
        {"S B0 B1 I2", 3, {1, 2, 3}, {16, 16, 23}},
        {"S I0 P2 B1 E S I1 B0 E", 3, {1, 2, 3, 4, 5}, {21, 23, 22, 25, 24}},
        {"S I0 P1 E S I0 P1 E", 1, {1, 3}, {21, 23}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        TestStream forNumbers(scriptedClip(c.script)), forLevels(scriptedClip(c.script));
        kvdSetVideoSP_FrameTypesToProcess(forNumbers, c.frameTypes);
        kvdSetVideoSP_FrameTypesToProcess(forLevels, c.frameTypes);
        EXPECT_EQ(displayNumbers(forNumbers), c.numbers);
        EXPECT_EQ(lumaLevels(forLevels), c.levels);
        EXPECT_EQ(kvdNextVideoFrame(forLevels), ERR_END_OF_STREAM);
    }
}

TEST(Playback, TellsWhyThereIsNoFrame) {
    TestStream stream(scriptedClip("S I0 P1"), {.stallEvery = 1});
    VideoFrame* frame = nullptr;
    EXPECT_EQ(kvdGetNextVideoFrame(stream, nullptr), ERR_BAD_ARGUMENT);
    EXPECT_EQ(kvdGetNextVideoFrame(stream, &frame), ERR_NO_DATA);
    EXPECT_EQ(stream.source.reads, 1);
    EXPECT_EQ(kvdGetVideoFrame(stream, &frame), ERR_NO_FRAME_YET);
    stream.source.options = {.bytesArrived = stream.source.bytes().size() - 1};
    EXPECT_EQ(kvdNextVideoFrame(stream), ERR_NO_DATA);
    EXPECT_EQ(kvdGetVideoFrame(stream, &frame), ERR_END_OF_STREAM);
    EXPECT_EQ(frame, nullptr);

    // Going back to the start takes nothing away from what has been decoded.
    stream.source.options = {};
    kvdCreateVideoIndexTable(stream);
    stream.source.options.stallEvery = 1;
    EXPECT_EQ(kvdSetVideoFrameNumber(stream, 1), ERR_NO_DATA);
    EXPECT_EQ(kvdGetVideoFrame(stream, &frame), ERR_END_OF_STREAM);
}

TEST(Playback, StallsAndSourceOwnedBuffersChangeNothing) {
    for (const Pull pull :
         {kvdGetNextVideoFrame, kvdGetNextVideoFrameStreamOrder, kvdGetNextVideoFrameEdit}) {
        const auto plain = TestStream("420-mixed.m2v").playAll(pull);
        EXPECT_EQ(TestStream("420-mixed.m2v", {.stallEvery = 2}).playAll(pull), plain);
        EXPECT_EQ(TestStream("420-mixed.m2v", {.ownsBuffer = true, .stallEvery = 3}).playAll(pull), plain);
    }
}

// A pull that waits for data may stop between the two fields of a frame; a filter raised then holds for
// the frame that the second field completes, and for the anchor due before it.
TEST(Playback, AFilterRaisedBetweenStallsHoldsForTheNextFrame) {
    for (const Pull pull : {kvdGetNextVideoFrame, kvdGetNextVideoFrameStreamOrder}) {
        for (int waits = 1; waits <= 6; ++waits) {
            SCOPED_TRACE(testing::Message() << "after " << waits << " pulls that wait");
            TestStream stream("422-dual-field.m2v", {.stallEvery = 2});
            stream.next(pull);
            VideoFrame* frame = nullptr;
            for (int pulls = 0; pulls < waits; ++pulls) {
                if (pull(stream, &frame) != ERR_NO_DATA) break;
            }
            kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I);
            while (const VideoFrame* next = stream.next(pull)) EXPECT_EQ(next->pictureType, KVD_PICTURE_I);
        }
    }
}

TEST(Playback, ANewSizeDropsTheFramesHeldAndIsExactFromTheNextIPicture) {
    TestStream stream("420-dual-frame.m2v");
    stream.next();
    kvdSetVideoSP_ReduceCoefficient(stream, 2);
    const auto frames = stream.playAll();
    EXPECT_EQ(frames.front().displayNumber, 3);
    for (const FrameSummary& frame : std::span(frames).last(8))
        EXPECT_EQ(frame.checksum, expectedChecksums("420-dual-frame.m2v", 2)[frame.displayNumber - 1]);
}

TEST(Playback, ANewReduceCoefficientHoldsForTheNextFrameAtTheEndOfTheDataToo) {
    const auto count = std::ssize(expectedChecksums("420-frame.m2v"));
    for (int pulls = 1; pulls < count; ++pulls) {
        TestStream stream("420-frame.m2v");
        for (int pull = 0; pull < pulls; ++pull) stream.next();
        kvdSetVideoSP_ReduceCoefficient(stream, 2);
        const VideoFrame* frame = stream.next();
        EXPECT_TRUE(frame == nullptr || frame->reduceCoefficient == 2) << pulls;
    }
}

TEST(Playback, AnAnchorLeftOutIsAMissingReferenceUntilTheNextIPicture) {
    // In mpeg1.m1v the I pictures are frames 1, 13 and 25, in open GOPs. A first
    // pull under KVD_PROCESS_I leaves out P picture 4: every picture up to frame
    // 13 then lacks a reference, B pictures 11 and 12 too.
    const int32_t listed[] = {2, 14, 20};
    Numbers fromFrame13(14);
    std::iota(fromFrame13.begin(), fromFrame13.end(), 13);
    const struct {
        std::string_view route;
        int frameTypes, workMode;
        Numbers shown;
        Pull pull = kvdGetNextVideoFrame;
        Pull pullUnderI = nullptr;     ///< one more, still under KVD_PROCESS_I
        int32_t firstStatus = KVD_OK;  ///< of the first pull after the raise
    } cases[] = {
        {"raised to all", KVD_PROCESS_ALL, KVD_WORK_MODE_NORMAL, fromFrame13},
        {"raised to I and P", KVD_PROCESS_I_P, KVD_WORK_MODE_NORMAL, {13, 16, 19, 22, 25, 26}},
        {"Edit pulls", KVD_PROCESS_ALL, KVD_WORK_MODE_NORMAL, fromFrame13, kvdGetNextVideoFrameEdit},
        {"adjustable speed", KVD_PROCESS_I, KVD_WORK_MODE_ADJUSTABLE_SPEED, fromFrame13},
        // Frame 2 is lost, and told so; frame 13 is not on the list.
        {"frame list",
         KVD_PROCESS_ALL,
         KVD_WORK_MODE_FRAME_LIST,
         {14, 20},
         kvdGetNextVideoFrame,
         nullptr,
         ERR_FRAME_OUT_OF_RANGE},
        // It passes over P pictures 4 to 10 on its way to frame 13, which it hands out; pulls in display
        // order hand that out again at its place.
        {"after a pull in stream order", KVD_PROCESS_ALL, KVD_WORK_MODE_NORMAL, fromFrame13,
         kvdGetNextVideoFrame, kvdGetNextVideoFrameStreamOrder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        TestStream stream("mpeg1.m1v");
        kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I);
        ASSERT_EQ(stream.next()->displayNumber, 1);
        if (c.pullUnderI) {
            ASSERT_NE(stream.next(c.pullUnderI), nullptr);
        }
        kvdSetVideoSP_FrameTypesToProcess(stream, c.frameTypes);
        kvdSetVideoSP_FrameList(stream, listed, std::size(listed));
        kvdSetVideoWorkMode(stream, c.workMode);
        if (c.firstStatus != KVD_OK) {
            EXPECT_EQ(kvdNextVideoFrame(stream), c.firstStatus);
        }
        Numbers shown;
        for (const FrameSummary& frame : stream.playAll(c.pull)) {
            shown.push_back(frame.displayNumber);
            EXPECT_EQ(frame.checksum, expectedChecksums("mpeg1.m1v")[frame.displayNumber - 1]);
        }
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(Playback, HandsOutAnAnchorAtItsPlaceThatAPullInStreamOrderHandedOutBefore) {
    // Display order: I1 B2 B3 P4 B5 B6 I7; stream order I1 P4 B2 B3 I7 B5 B6.
    const Bytes clip = scriptedClip("S G I0 P3 B1 B2 G I2 B0 B1");
    const std::vector<FrameSummary> played = TestStream(clip).playAll();
    TestStream stream(clip);
    ASSERT_NE(stream.next(kvdGetNextVideoFrameStreamOrder), nullptr);
    EXPECT_EQ(stream.next(kvdGetNextVideoFrameStreamOrder)->pictureType, KVD_PICTURE_P);
    EXPECT_EQ(stream.playAll(), std::vector(played.begin() + 1, played.end()));
}

TEST(Playback, InDisplayOrderGoesOnAfterAPullInStreamOrderThatWaitedBetweenTheFields) {
    // 422-field.m2v codes every frame as two field pictures. After frame 6, the B picture before frame 7, a
    // pull in stream order begins the I picture of the second sequence and waits before its second field.
    // It has passed frame 7, which display order held, as one that hands that I picture out does; display
    // order goes on with the frames after 7, and numbers the I picture at its place.
    const Bytes clip = loadFixture("422-field.m2v");
    const std::vector<FrameSummary> played = TestStream(clip).playAll();
    TestStream stream(clip);
    for (int pull = 0; pull < 6; ++pull) stream.next();
    stream.source.options.bytesArrived = findStartCodes(clip, 0)[15] + 4;
    VideoFrame* frame = nullptr;
    ASSERT_EQ(kvdGetNextVideoFrameStreamOrder(stream, &frame), ERR_NO_DATA);
    stream.source.options.bytesArrived = SIZE_MAX;
    EXPECT_EQ(stream.playAll(), std::vector(played.begin() + 7, played.end()));
}

TEST(Playback, PassesForGoodWhatAFilterLeftOutOnceALaterFrameIsHandedOut) {
    // The first pull has decoded P picture 4. Under KVD_PROCESS_I a pull in stream order hands out the I
    // picture after it, and then the data ends: P picture 4 never comes after that I picture.
    for (const char* clip : {"420-mixed.m2v", "422-mixed.m2v"}) {
        SCOPED_TRACE(clip);
        bool ended = false;
        TestStream stream(clip, {.refuse = [&](const SourceCall& call) {
                              return call.slot == Slot::kRead && ended ? std::optional(KVD_OK) : std::nullopt;
                          }});
        ASSERT_NE(stream.next(), nullptr);
        kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I);
        const int intra = stream.next(kvdGetNextVideoFrameStreamOrder)->displayNumber;
        ended = true;
        EXPECT_EQ(stream.next()->displayNumber, intra);
        kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I_P);
        EXPECT_EQ(kvdNextVideoFrame(stream), ERR_END_OF_STREAM);
    }
}

TEST(Playback, ASequenceEndBetweenTheFieldsOfAFrameTakesEffectAfterTheSecond) {
    for (const char* clip : {"420-field.m2v", "420-mixed.m2v"})
        EXPECT_EQ(TestStream(withEndBetweenLastFields(clip)).checksums(), expectedChecksums(clip)) << clip;
}

TEST(Playback, TheEndOfTheDataIsFinalUntilASeek) {
    // The data ends after the seventh picture start code, and the rest comes once the end has been met.
    constexpr int kReadsBeforeTheEnd = 7;
    for (const Pull pull : {kvdGetNextVideoFrame, kvdGetNextVideoFrameStreamOrder, kvdGetNextVideoFrameEdit,
                            kvdGetNextVideoFrameBin}) {
        bool cut = true;
        int reads = 0;
        const auto endsEarly = [&](const SourceCall& call) {
            const bool refused = call.slot == Slot::kRead && cut && ++reads > kReadsBeforeTheEnd;
            return refused ? std::optional(KVD_OK) : std::nullopt;
        };
        TestStream stream("mpeg1.m1v", {.refuse = endsEarly});
        EXPECT_FALSE(stream.playAll(pull).empty());
        cut = false;
        const int readsAtTheEnd = stream.source.reads;
        VideoFrame* frame = nullptr;
        EXPECT_EQ(pull(stream, &frame), ERR_END_OF_STREAM);
        EXPECT_EQ(stream.source.reads, readsAtTheEnd);

        ASSERT_EQ(kvdCreateVideoIndexTable(stream), KVD_OK);
        ASSERT_EQ(kvdSetVideoFrameNumber(stream, 26), KVD_OK);
        EXPECT_EQ(checksum(stream.current()), expectedChecksums("mpeg1.m1v")[25]);
    }
}

TEST(Playback, ASeekThatWaitsAfterTheEndGoesOnInThePullThatFollows) {
    // A seek that answers ERR_NO_DATA is the host's seek all the same, so the end met before it is over.
    bool cut = false;
    int reads = 0;
    const auto endsEarly = [&](const SourceCall& call) {
        const bool refused = call.slot == Slot::kRead && cut && ++reads > 7;
        return refused ? std::optional(KVD_OK) : std::nullopt;
    };
    TestStream stream("mpeg1.m1v", {.refuse = endsEarly});
    ASSERT_EQ(kvdCreateVideoIndexTable(stream), KVD_OK);
    cut = true;
    ASSERT_EQ(kvdSetVideoFrameNumber(stream, 1), KVD_OK);
    EXPECT_FALSE(stream.playAll(kvdGetNextVideoFrame).empty());
    cut = false;
    stream.source.options.stallsAhead = 1;
    EXPECT_EQ(kvdSetVideoFrameNumber(stream, 25), ERR_NO_DATA);
    for (const int number : {25, 26}) {
        VideoFrame* frame = nullptr;
        ASSERT_EQ(kvdGetNextVideoFrame(stream, &frame), KVD_OK) << number;
        EXPECT_EQ(frame->displayNumber, number);
        EXPECT_EQ(checksum(*frame), expectedChecksums("mpeg1.m1v")[number - 1]) << number;
    }
}

TEST(Playback, StreamOrderHandsOutEachPictureAtOnce) {
    TestStream stream(scriptedClip("S I0 P3 B1 B2")), timed(scriptedClip("S I0 P3 B1 B2"));
    for (const int level : {21, 22, 23, 24})
        EXPECT_EQ(lumaAt(*stream.next(kvdGetNextVideoFrameStreamOrder), 0, 0), level);
    EXPECT_EQ(stream.next(kvdGetNextVideoFrameStreamOrder), nullptr);
    EXPECT_EQ(halfPeriods(timed, kvdGetNextVideoFrameStreamOrder), (Numbers{-2, 0, 2, 4}));
    double position = 0;
    kvdGetTimeVideoPosition(timed, &position);
    EXPECT_DOUBLE_EQ(position, 4 * kScriptedPeriod);
}

TEST(Times, WithoutStampsFollowTemporalReferencesAndAlwaysRise) {
    const std::pair<std::string_view, Numbers> cases[] = {
        {kTwoGops, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}},
        {"S G I0 G I2 B0 B1 E S I0", {0, 2, 4, 6, 8}},
        {"S G I2 B0 B1 P5", {-4, -2, 0, 6}},
        {"S I0 P0 B0 P0", {0, 2, 4, 6}},
    };
    for (const auto& [script, times] : cases) {
        TestStream stream(scriptedClip(script));
        EXPECT_EQ(halfPeriods(stream), times) << script;
    }
}

TEST(Times, ARepeatedFieldDelaysTheFramesShownAfterIt) {
    StreamBuilder clip;
    clip.sequenceHeader().sequenceExtension({.progressive = false});
    // temporal_reference wraps on the way.
    const struct {
        int type, reference;
        bool repeats;
    } pictures[] = {{1, 1022, true}, {2, 1, false}, {3, 1023, true},
                    {3, 0, true},    {2, 2, true},  {2, 3, false}};
    for (const auto& [type, reference, repeats] : pictures) {
        clip.pictureHeader({.type = type, .temporalReference = reference});
        clip.pictureCodingExtension({.repeatFirstField = repeats}).flatSlices(1);
    }
    const Numbers times = {0, 3, 6, 9, 11, 14};
    TestStream stream(clip.bytes());
    EXPECT_EQ(halfPeriods(stream), times);

    // A new size drops the anchors held, but the repeated fields still count.
    TestStream resized(clip.bytes());
    resized.next(), resized.next();
    kvdSetVideoSP_ReduceCoefficient(resized, 2);
    Numbers numbers;
    for (const FrameSummary& frame : resized.playAll()) {
        numbers.push_back(frame.displayNumber);
        EXPECT_NEAR(frame.time, times[frame.displayNumber - 1] * kScriptedPeriod / 2, 1e-9);
    }
    EXPECT_EQ(numbers, (Numbers{3, 5, 6}));
}

TEST(Times, StampsAreKeptAndTheFramesBetweenThemFilledIn) {
    const auto stamps = [](int picture) { return picture == 0 ? 4.0 : picture == 4 ? 8.0 : KVD_NO_TIME; };
    for (const Pull pull : {kvdGetNextVideoFrame, kvdGetNextVideoFrameEdit}) {
        TestStream stream(scriptedClip(kTwoGops), {.timeStamp = stamps});
        EXPECT_EQ(halfPeriods(stream, pull), (Numbers{200, 202, 204, 206, 396, 398, 400, 402, 404, 406}));

        ASSERT_EQ(kvdCreateVideoIndexTable(stream), KVD_OK);
        ASSERT_EQ(kvdSetVideoFrameNumber(stream, 7), KVD_OK);
        EXPECT_EQ(stream.current().time, 8.0);
        EXPECT_EQ(halfPeriods(stream, pull), (Numbers{402, 404, 406}));
    }
}

TEST(Times, APicturesOwnStampComesBeforeThatOfAChunkWithoutAPicture) {
    // The first chunk begins with the sequence header, so it holds no picture of its own.
    const auto fromThird = [](int picture) { return picture >= 2 ? 2.0 + picture : KVD_NO_TIME; };
    const struct {
        std::function<double(int)> stamps;
        Numbers halves;
    } cases[] = {{[](int picture) { return 2.0 + picture; }, {100, 150, 200}},
                 {[](int) { return KVD_NO_TIME; }, {450, 452, 454}},
                 {fromThird, {450, 452, 200}}};
    for (const auto& c : cases) {
        TestStream stream(scriptedClip("S I0 P1 P2"), {.timeStamp = c.stamps});
        stream.source.options.editChunk = [](SourceChunk& chunk, int32_t&) {
            if (chunk.count > 0 && chunk.offsets[0] == 0 && chunk.codes[0] == 0x1B3) chunk.timeStamp = 9.0;
        };
        EXPECT_EQ(halfPeriods(stream), c.halves) << &c - cases;
    }
}

TEST(Times, TheStampOfASecondFieldGoesToNoFrame) {
    TestStream stream("420-dual-field.m2v", {.timeStamp = [](int field) { return field * 0.5; }});
    for (const FrameSummary& frame : stream.playAll()) EXPECT_EQ(frame.time, frame.displayNumber - 1);
}

TEST(AdjustableSpeed, EachLevelLetsItsPicturesThrough) {
    // Shown: I 1, P 5, 6, 7, 8, 9, 10, I 11, I 12, I 13, P 14.
    const Bytes clip = scriptedClip("S I0 P4 B1 B2 B3 P5 P6 P7 P8 P9 G I0 I1 I2 P3");
    const Numbers all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    const std::pair<Numbers, Numbers> cases[] = {
        {{}, all},
        {{3}, {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {{5, 5}, {1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {{5, 5, 5}, {1, 5, 6, 7, 8, 9, 11, 12, 13, 14}},
        {{2, 5, 5, 5}, {1, 5, 6, 11, 12, 13, 14}},
        {{1}, {1, 11, 12, 13}},
        {{1, 5}, {1, 12}},
        {{1, 5, 5}, {1, 13}},
        {{1, 5, 6}, {1, 5, 11, 12, 13, 14}},
        {{1, 6, 6, 6, 6, 6}, {1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {{2, 6, 6}, all},
        {{1, 4}, all},
    };
    for (const auto& [commands, shown] : cases) {
        TestStream stream(clip, {.stallEvery = 4});
        EXPECT_EQ(kvdSetVideoAdjustableSpeed(stream, 0), ERR_NOT_WORK_MODE_1);
        kvdSetVideoWorkMode(stream, KVD_WORK_MODE_ADJUSTABLE_SPEED);
        EXPECT_EQ(kvdSetVideoAdjustableSpeed(stream, 7), ERR_BAD_ARGUMENT);
        for (const int command : commands) EXPECT_EQ(kvdSetVideoAdjustableSpeed(stream, command), KVD_OK);
        Numbers numbers;
        for (const FrameSummary& frame : stream.playAll()) {
            numbers.push_back(frame.displayNumber);
            EXPECT_NEAR(frame.time, (frame.displayNumber - 1) * kScriptedPeriod, 1e-9);
        }
        EXPECT_EQ(numbers, shown) << testing::PrintToString(commands);
    }
}

// A pull at a speed that leaves pictures out may wait for data after walking past frames that pulls of
// another kind show: they go on after the host's frame all the same, through the index. A pull at the same
// speed goes on where it stopped.
TEST(AdjustableSpeed, APullThatWaitsLosesNoFrameForAPullOfAnotherKind) {
    // Shown: I 1, P 5, 6, 7, 8, 9, 10, I 11, I 12, I 13, P 14. The second GOP has not arrived yet.
    const Bytes clip = scriptedClip("S I0 P4 B1 B2 B3 P5 P6 P7 P8 P9 G I0 I1 I2 P3");
    constexpr uint8_t kGroupStartCode[] = {0, 0, 1, 0xB8};
    const auto secondGop = static_cast<size_t>(
        std::search(clip.begin(), clip.end(), std::begin(kGroupStartCode), std::end(kGroupStartCode)) -
        clip.begin());
    const std::vector<uint32_t> played = TestStream(clip).checksums();
    const struct {
        const char* kind;
        Pull pull;
        int workMode;
        int next;
    } cases[] = {
        {"an Edit pull", kvdGetNextVideoFrameEdit, KVD_WORK_MODE_ADJUSTABLE_SPEED, 2},
        {"a pull in display order", kvdGetNextVideoFrame, KVD_WORK_MODE_NORMAL, 2},
        {"a pull at the same speed", kvdGetNextVideoFrame, KVD_WORK_MODE_ADJUSTABLE_SPEED, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TestStream stream(clip);
        kvdCreateVideoIndexTable(stream);
        kvdSetVideoWorkMode(stream, KVD_WORK_MODE_ADJUSTABLE_SPEED);
        kvdSetVideoAdjustableSpeed(stream, KVD_SPEED_I_ONLY);
        ASSERT_EQ(stream.next()->displayNumber, 1);
        stream.source.options.bytesArrived = secondGop;
        EXPECT_EQ(kvdNextVideoFrame(stream), ERR_NO_DATA);
        stream.source.options.bytesArrived = SIZE_MAX;
        kvdSetVideoWorkMode(stream, c.workMode);
        const VideoFrame* frame = stream.next(c.pull);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->displayNumber, c.next);
        EXPECT_EQ(checksum(*frame), played.at(c.next - 1));
    }
}

TEST(FrameList, ServesTheListedFramesOrIPicturesNearThem) {
    // The I pictures are frames 1, 13 and 25.
    const int32_t wanted[] = {2, 3, 11, 14, 26};
    const struct {
        bool indexed;
        uint32_t flags;
        Numbers served;
    } cases[] = {{false, 0, {2, 3, 11, 14, 26}},
                 {true, 0, {2, 3, 11, 14, 26}},
                 {false, KVD_FLAG_FRAME_LIST_SEEK, {1, 13, 25}},
                 {true, KVD_FLAG_FRAME_LIST_SEEK, {1, 1, 1, 13, 25}}};
    for (const auto& c : cases) {
        TestStream stream("mpeg1.m1v", {.stallEvery = 3});
        if (c.indexed) kvdCreateVideoIndexTable(stream);
        kvdSetVideoSP_Flags(stream, c.flags);
        kvdSetVideoSP_FrameList(stream, wanted, std::size(wanted));
        kvdSetVideoWorkMode(stream, KVD_WORK_MODE_FRAME_LIST);
        Numbers served;
        for (const FrameSummary& frame : stream.playAll()) {
            served.push_back(frame.displayNumber);
            EXPECT_EQ(frame.checksum, expectedChecksums("mpeg1.m1v")[frame.displayNumber - 1]);
        }
        EXPECT_EQ(served, c.served);
    }
}

TEST(FrameList, HandsOutNoFrameOfAnOldReduceCoefficient) {
    // Display order: I1 B2 B3 P4 B5 B6 P7, then B8 B9 I10. The pull in stream order hands out B3.
    static constexpr int32_t kListed[] = {2, 3, 5};
    TestStream stream(scriptedClip("S G I0 P3 B1 B2 P6 B4 B5 G I2 B0 B1"));
    kvdSetVideoSP_FrameList(stream, kListed, 3);
    kvdSetVideoWorkMode(stream, KVD_WORK_MODE_FRAME_LIST);
    EXPECT_EQ(stream.next()->displayNumber, 2);
    EXPECT_EQ(stream.next(kvdGetNextVideoFrameStreamOrder)->displayNumber, 3);
    kvdSetVideoSP_ReduceCoefficient(stream, 2);
    // The new value dropped frame 3 with the others held.
    EXPECT_EQ(kvdNextVideoFrame(stream), ERR_FRAME_OUT_OF_RANGE);
    const VideoFrame* frame = stream.next();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->displayNumber, 5);
    EXPECT_EQ(frame->reduceCoefficient, 2);

    // The same for the last frame, once a pull at the end of the data has dropped the frames held.
    static constexpr int32_t kLast[] = {10};
    TestStream ended(scriptedClip("S G I0 P3 B1 B2 P6 B4 B5 G I2 B0 B1"));
    ASSERT_EQ(ended.playAll(kvdGetNextVideoFrameEdit).size(), 10U);
    kvdSetVideoSP_ReduceCoefficient(ended, 2);
    EXPECT_EQ(ended.next(kvdGetNextVideoFrameEdit), nullptr);
    kvdSetVideoSP_FrameList(ended, kLast, 1);
    kvdSetVideoWorkMode(ended, KVD_WORK_MODE_FRAME_LIST);
    EXPECT_EQ(kvdNextVideoFrame(ended), ERR_FRAME_OUT_OF_RANGE);
}

TEST(FrameList, PassesTheListedFramesThatAHigherFilterFindsWithoutReferences) {
    // Display order: I1 P2 P3 I4 P5. Under I pictures only, P2 was passed, so P2 and P3 can't be decoded
    // under I and P pictures: the list passes them, and hands out no I picture in their place.
    static constexpr int32_t kListed[] = {2, 3, 5};
    TestStream stream(scriptedClip("S G I0 P1 P2 G I0 P1"));
    const std::vector<FrameSummary> played = TestStream(scriptedClip("S G I0 P1 P2 G I0 P1")).playAll();
    kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I);
    EXPECT_EQ(stream.next(kvdGetNextVideoFrameEdit)->displayNumber, 1);
    kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I_P);
    kvdSetVideoSP_FrameList(stream, kListed, 3);
    kvdSetVideoWorkMode(stream, KVD_WORK_MODE_FRAME_LIST);
    EXPECT_EQ(kvdNextVideoFrame(stream), ERR_FRAME_OUT_OF_RANGE);
    EXPECT_EQ(kvdNextVideoFrame(stream), ERR_FRAME_OUT_OF_RANGE);
    const VideoFrame* frame = stream.next();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(summarise(*frame), played[4]);
}

TEST(FrameList, TellsAPassedFrameBeforeTheWindowChanges) {
    // Display order: I1 B2 B3 P4 B5 B6 P7, then B8 B9 I10. Without an index the window is the only way on
    // to frame 3, which it holds after the host's frame 2: a list pull that hands out nothing keeps it.
    static constexpr int32_t kListed[] = {1, 4};
    TestStream stream(scriptedClip("S G I0 P3 B1 B2 P6 B4 B5 G I2 B0 B1"));
    kvdSetVideoFrameBufferSize(stream, 1, 0);
    stream.next();
    stream.next();
    kvdSetVideoSP_FrameList(stream, kListed, 2);
    kvdSetVideoWorkMode(stream, KVD_WORK_MODE_FRAME_LIST);
    EXPECT_EQ(kvdNextVideoFrame(stream), ERR_FRAME_OUT_OF_RANGE);
    EXPECT_EQ(stream.current().displayNumber, 2);
    EXPECT_EQ(stream.next(kvdGetNextVideoFrameEdit)->displayNumber, 3);
    EXPECT_EQ(stream.next()->displayNumber, 4);

    // Without a queue there is no window to keep.
    TestStream plain(scriptedClip("S G I0 P3 B1 B2 P6 B4 B5 G I2 B0 B1"));
    plain.next();
    plain.next();
    kvdSetVideoSP_FrameList(plain, kListed, 2);
    kvdSetVideoWorkMode(plain, KVD_WORK_MODE_FRAME_LIST);
    EXPECT_EQ(kvdNextVideoFrame(plain), ERR_FRAME_OUT_OF_RANGE);
    EXPECT_EQ(plain.next()->displayNumber, 4);
}

// Without an index, a list pull that takes its frame from a window that other pulls filled keeps that frame
// alone: the host's frame before it is none of the list's, and a step back doesn't reach it.
TEST(FrameList, TakesItsFrameFromTheWindowAlone) {
    // Display order: I1 B2 B3 P4 B5 B6 P7, then B8 B9 I10.
    static constexpr int32_t kListed[] = {4};
    TestStream stream(scriptedClip("S G I0 P3 B1 B2 P6 B4 B5 G I2 B0 B1"));
    kvdSetVideoFrameBufferSize(stream, 3, 0);
    stream.next();
    stream.next();
    kvdSetVideoFrameBufferSize(stream, 2, 2);
    kvdSetVideoSP_FrameList(stream, kListed, 1);
    kvdSetVideoWorkMode(stream, KVD_WORK_MODE_FRAME_LIST);
    EXPECT_EQ(stream.next()->displayNumber, 4);
    EXPECT_EQ(kvdPrevVideoFrame(stream), ERR_END_OF_STREAM);
}

// Without a complete index the list decodes on from the host's frame. One that meets the end leaves the host
// where it stood for pulls of another kind, where an Edit table reaches the host's frame.
TEST(FrameList, LeavesTheHostsPlaceToOtherPullsWhereAnEditTableFindsIt) {
    static constexpr int32_t kListed[] = {8, 10};
    TestStream stream("422-dual-field.m2v");
    kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I);
    ASSERT_EQ(kvdCreateVideoIndexTableEdit(stream, 13), KVD_OK);
    kvdSetVideoSP_FrameList(stream, kListed, 2);
    kvdSetVideoWorkMode(stream, KVD_WORK_MODE_FRAME_LIST);
    ASSERT_EQ(stream.next()->displayNumber, 9);
    ASSERT_EQ(kvdSetVideoFrameNumberEdit(stream, 2), KVD_OK);
    EXPECT_EQ(stream.next(), nullptr);
    const VideoFrame* next = stream.next(kvdGetNextVideoFrameEdit);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->displayNumber, 9);
    EXPECT_EQ(checksum(*next), expectedChecksums("422-dual-field.m2v")[8]);
}

TEST(FrameList, StepsBackThroughTheListWithOrWithoutAQueue) {
    const int32_t wanted[] = {2, 11, 14, 20, 26};
    for (const int queued : {0, 1}) {
        TestStream stream("mpeg1.m1v");
        kvdCreateVideoIndexTable(stream);
        kvdSetVideoFrameBufferSize(stream, queued, queued);
        kvdSetVideoSP_FrameList(stream, wanted, std::size(wanted));
        kvdSetVideoWorkMode(stream, KVD_WORK_MODE_FRAME_LIST);
        int at = -1;
        for (const int step : {1, 1, 1, 1, -1, -1, 1, 1, 1, -1, -1, -1, -1}) {
            ASSERT_EQ(step > 0 ? kvdNextVideoFrame(stream) : kvdPrevVideoFrame(stream), KVD_OK);
            EXPECT_EQ(stream.current().displayNumber, wanted[at += step]);
        }
        EXPECT_EQ(kvdPrevVideoFrame(stream), ERR_FRAME_LIST_END);
    }
}

TEST(FrameList, AStepBackStandsForTheListedNumbersUpToTheFrameReached) {
    // Under KVD_PROCESS_I, listed frames 2 and 3 of mpeg1.m1v stand for I picture 13. A seek to 25 and a step
    // back reach 13 again: the next pull goes on with the listed frames after it.
    struct {
        std::vector<int32_t> listed;
        int32_t afterStepBack;
    } const cases[] = {{{2, 3, 14}, KVD_OK}, {{2, 3}, ERR_FRAME_LIST_END}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.listed.size() << " listed");
        TestStream stream("mpeg1.m1v");
        kvdSetVideoSP_FrameList(stream, c.listed.data(), static_cast<int32_t>(c.listed.size()));
        kvdSetVideoWorkMode(stream, KVD_WORK_MODE_FRAME_LIST);
        kvdCreateVideoIndexTable(stream);
        kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I);
        ASSERT_EQ(kvdNextVideoFrame(stream), KVD_OK);
        EXPECT_EQ(stream.current().displayNumber, 13);
        ASSERT_EQ(kvdSetVideoFrameNumber(stream, 25), KVD_OK);
        ASSERT_EQ(kvdPrevVideoFrame(stream), KVD_OK);
        EXPECT_EQ(stream.current().displayNumber, 13);
        ASSERT_EQ(kvdNextVideoFrame(stream), c.afterStepBack);
        if (c.afterStepBack == KVD_OK) {
            EXPECT_EQ(stream.current().displayNumber, 25);
        }
    }
}

}  // namespace
}  // namespace kvd::test
