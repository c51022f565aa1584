#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "support/clip_builder.h"
#include "support/frames.h"
#include "support/output_host.h"
#include "support/stream_helpers.h"

namespace kvd::test {
namespace {

using Numbers = std::vector<int>;

constexpr std::string_view kSevenFrames = "S G I0 P3 B1 B2 G I2 B0 B1";

/// The display numbers in the window, from its lowest index to its highest.
Numbers window(VideoStream* stream) {
    int32_t high = 0, low = 0;
    VideoFrame* frame = nullptr;
    EXPECT_EQ(kvdGetVideoFrameBufferUtilization(stream, &high, &low), KVD_OK);
    EXPECT_EQ(kvdGetBufferedVideoFrame(stream, high + 1, &frame), ERR_FRAME_OUT_OF_RANGE);
    EXPECT_EQ(kvdGetBufferedVideoFrame(stream, low - 1, &frame), ERR_FRAME_OUT_OF_RANGE);
    Numbers numbers;
    for (int index = low; index <= high; ++index)
        if (kvdGetBufferedVideoFrame(stream, index, &frame) == KVD_OK)
            numbers.push_back(frame->displayNumber);
    return numbers;
}

TEST(FrameQueue, FillsAheadKeepsBehindAndDrainsAtTheEnd) {
    TestStream stream(scriptedClip(kSevenFrames));
    int32_t ahead = 0, behind = 0;
    VideoFrame* frame = nullptr;
    EXPECT_EQ(kvdSetVideoFrameBufferSize(stream, 1, -1), ERR_BAD_ARGUMENT);
    EXPECT_EQ(kvdGetVideoFrameBufferSize(stream, &ahead, &behind), ERR_NO_FRAME_BUFFER);
    EXPECT_EQ(kvdGetBufferedVideoFrame(stream, 0, &frame), ERR_NO_FRAME_BUFFER);
    kvdSetVideoFrameBufferSize(stream, 2, 1);
    EXPECT_EQ(kvdGetVideoFrameBufferSize(stream, &ahead, &behind), KVD_OK);
    EXPECT_EQ(std::pair(ahead, behind), std::pair(2, 1));

    for (const Numbers& expected : std::vector<Numbers>{
             {1, 2, 3}, {1, 2, 3, 4}, {2, 3, 4, 5}, {3, 4, 5, 6}, {4, 5, 6, 7}, {5, 6, 7}, {6, 7}}) {
        ASSERT_NE(stream.next(), nullptr);
        EXPECT_EQ(window(stream), expected);
    }
    EXPECT_EQ(stream.next(), nullptr);

    // Without an index, steps back reach what the queue still holds, and nothing is lost by them.
    for (const int number : {6, 5, 4}) EXPECT_EQ(stream.next(kvdGetPrevVideoFrame)->displayNumber, number);
    EXPECT_EQ(kvdPrevVideoFrame(stream), ERR_END_OF_STREAM);
    EXPECT_EQ(displayNumbers(stream), (Numbers{5, 6, 7}));
}

TEST(FrameQueue, HandsOutNeighboursInAnyOrderOfCalls) {
    const std::vector<uint32_t>& expected = expectedChecksums("420-mixed.m2v", 4);
    const int count = static_cast<int>(expected.size());
    std::mt19937 random(1);
    for (const auto& [ahead, behind] : {std::pair{0, 0}, {2, 2}, {3, 0}, {0, 1}, {INT_MAX, INT_MAX}}) {
        TestStream stream("420-mixed.m2v");
        stream.setMode(4);
        kvdCreateVideoIndexTable(stream);
        kvdSetVideoFrameBufferSize(stream, ahead, behind);
        for (int call = 0, number = 0; call < 300; ++call) {
            SCOPED_TRACE(testing::Message() << "window " << ahead << "/" << behind << ", call " << call);
            if (call % 37 == 36) kvdSetVideoFrameBufferSize(stream, ahead, behind);
            if (call % 50 == 49)
                kvdSetVideoFrameNumber(stream, number = static_cast<int>(1 + random() % count));
            const int step = (random() % 4 != 0) == (call / 60 % 2 == 0) ? 1 : -1;
            const int32_t status = step > 0 ? kvdNextVideoFrame(stream) : kvdPrevVideoFrame(stream);
            ASSERT_EQ(status, number + step < 1       ? ERR_NO_PREVIOUS_FRAME
                              : number + step > count ? ERR_END_OF_STREAM
                                                      : KVD_OK);
            if (status != KVD_OK) continue;
            number += step;
            ASSERT_EQ(stream.current().displayNumber, number);
            ASSERT_EQ(checksum(stream.current()), expected[number - 1]);
        }
    }
}

TEST(FrameQueue, DrainsWhileTheSourceHasNoDataAndThenGoesOn) {
    const Bytes clip = scriptedClip(kSevenFrames);
    TestStream stream(clip, {.bytesArrived = findStartCodes(clip, 0)[4] + 4});
    kvdSetVideoFrameBufferSize(stream, 2, 0);
    EXPECT_EQ(displayNumbers(stream), (Numbers{1, 2, 3}));
    stream.source.options = {};
    EXPECT_EQ(displayNumbers(stream), (Numbers{4, 5, 6, 7}));
}

TEST(FrameQueue, AStepBackThatWaitsForDataGoesOnWhenRepeated) {
    const std::vector<uint32_t>& expected = expectedChecksums("420-mixed.m2v");
    for (const auto& [ahead, behind] : {std::pair{1, 0}, {0, 2}, {2, 1}}) {
        SCOPED_TRACE(testing::Message() << "window " << ahead << "/" << behind);
        TestStream stream("420-mixed.m2v");
        kvdCreateVideoIndexTable(stream);
        kvdSetVideoFrameBufferSize(stream, ahead, behind);
        ASSERT_EQ(kvdSetVideoFrameNumber(stream, 12), KVD_OK);
        stream.source.options.stallEvery = 1;
        EXPECT_EQ(kvdPrevVideoFrame(stream), ERR_NO_DATA);
        stream.source.options.stallEvery = 0;
        const VideoFrame* frame = stream.next(kvdGetPrevVideoFrame);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->displayNumber, 11);
        EXPECT_EQ(checksum(*frame), expected[10]);
    }
}

// After a new ReduceCoefficient the frames held ahead are inexact up to the next I picture; a step back
// through the index gives them up, as it does once it lands, though it waits for data: the pull that comes
// instead decodes them again after the host's frame, and none is lost.
TEST(FrameQueue, APullAfterAStepBackThatWaitsDecodesAgainWhatANewSizeLeftInexact) {
    const std::vector<uint32_t>& expected = expectedChecksums("420-frame.m2v", 2);
    for (const int ahead : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "ahead " << ahead);
        TestStream stream("420-frame.m2v");
        kvdCreateVideoIndexTable(stream);
        kvdSetVideoFrameBufferSize(stream, ahead, 0);
        ASSERT_EQ(kvdSetVideoFrameNumber(stream, 4), KVD_OK);
        kvdSetVideoSP_ReduceCoefficient(stream, 2);
        stream.next();
        ASSERT_EQ(stream.next()->displayNumber, 6);
        stream.source.options.stallsAhead = 1;
        EXPECT_EQ(kvdPrevVideoFrame(stream), ERR_NO_DATA);
        for (int number = 7; number <= 10; ++number) {
            const VideoFrame* frame = stream.next();
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->displayNumber, number);
            EXPECT_EQ(checksum(*frame), expected[number - 1]) << "frame " << number;
        }
    }
}

TEST(FrameQueue, ASeekEmptiesItOnlyUnderItsFlag) {
    for (const uint32_t flags : {0U, KVD_FLAG_QUEUE_RESET_ON_SEEK}) {
        TestStream stream(scriptedClip(kSevenFrames));
        kvdCreateVideoIndexTable(stream);
        kvdSetVideoSP_Flags(stream, flags);
        for (int rebuilds = 0; rebuilds < 2; ++rebuilds) {
            kvdSetVideoFrameBufferSize(stream, 1, 0);
            stream.next();
        }
        kvdSetVideoFrameNumber(stream, 5);
        EXPECT_EQ(displayNumbers(stream), (flags ? Numbers{6, 7} : Numbers{3, 6, 7}));
    }
}

TEST(FrameQueue, StartsAfreshWhenOtherFramesAreToBeHandedOut) {
    // Display order: I1 B2 B3 P4 B5 B6 I7.
    const Bytes clip = scriptedClip(kSevenFrames);
    const std::vector<FrameSummary> played = TestStream(clip).playAll();
    static constexpr int32_t kListed[] = {3, 6};
    static constexpr int32_t kOtherListed[] = {6, 7};
    using Setting = std::function<void(TestStream&)>;
    const auto frameTypes = [](int types) {
        return [=](TestStream& s) { kvdSetVideoSP_FrameTypesToProcess(s, types); };
    };
    const struct {
        const char* change;
        Setting before;
        Pull first;
        Setting after;
        Pull then;
        Numbers next;
    } cases[] = {
        {"a lower filter",
         {},
         kvdGetNextVideoFrame,
         frameTypes(KVD_PROCESS_I_P),
         kvdGetNextVideoFrame,
         {4, 7}},
        {"a higher filter",
         frameTypes(KVD_PROCESS_I_P),
         kvdGetNextVideoFrame,
         frameTypes(KVD_PROCESS_ALL),
         kvdGetNextVideoFrame,
         {2, 3, 4, 5, 6, 7}},
        {"another speed",
         [](TestStream& s) { kvdSetVideoWorkMode(s, KVD_WORK_MODE_ADJUSTABLE_SPEED); },
         kvdGetNextVideoFrame,
         [](TestStream& s) { kvdSetVideoAdjustableSpeed(s, KVD_SPEED_I_ONLY); },
         kvdGetNextVideoFrame,
         {7}},
        {"display order after stream order",
         {},
         kvdGetNextVideoFrameStreamOrder,
         {},
         kvdGetNextVideoFrame,
         {2, 3, 4, 5, 6, 7}},
        {"Edit pulls after the frame list",
         [](TestStream& s) {
             kvdSetVideoSP_FrameList(s, kListed, 2);
             kvdSetVideoWorkMode(s, KVD_WORK_MODE_FRAME_LIST);
         },
         kvdGetNextVideoFrame,
         {},
         kvdGetNextVideoFrameEdit,
         {4, 5, 6, 7}},
        {"a new frame list",
         [](TestStream& s) {
             kvdSetVideoSP_FrameList(s, kListed, 2);
             kvdSetVideoWorkMode(s, KVD_WORK_MODE_FRAME_LIST);
         },
         kvdGetNextVideoFrame,
         [](TestStream& s) { kvdSetVideoSP_FrameList(s, kOtherListed, 2); },
         kvdGetNextVideoFrame,
         {6, 7}},
        // The host's frame is reached again whatever the filter leaves out.
        {"a lower filter once the queue is dropped",
         [](TestStream& s) { kvdSetVideoFrameNumber(s, 3); },
         kvdGetNextVideoFrame,
         [&](TestStream& s) {
             kvdSetVideoFrameBufferSize(s, 0, 0);
             frameTypes(KVD_PROCESS_I)(s);
         },
         kvdGetNextVideoFrame,
         {7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        TestStream stream(clip);
        kvdCreateVideoIndexTable(stream);
        kvdSetVideoFrameBufferSize(stream, 3, 1);
        if (c.before) c.before(stream);
        ASSERT_NE(stream.next(c.first), nullptr);
        if (c.after) c.after(stream);
        Numbers next;
        for (const FrameSummary& frame : stream.playAll(c.then)) {
            next.push_back(frame.displayNumber);
            EXPECT_EQ(frame.checksum, played.at(frame.displayNumber - 1).checksum);
        }
        EXPECT_EQ(next, c.next);
    }

    // Without an index the frames held ahead are lost, but none that the filter now leaves out comes.
    const std::vector<uint32_t>& expected = expectedChecksums("420-frame.m2v");
    TestStream stream("420-frame.m2v");
    kvdSetVideoFrameBufferSize(stream, 6, 3);
    int last = stream.next()->displayNumber;
    kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I_P);
    while (const VideoFrame* frame = stream.next()) {
        EXPECT_LE(frame->pictureType, KVD_PICTURE_P);
        EXPECT_GT(frame->displayNumber, std::exchange(last, frame->displayNumber));
        EXPECT_EQ(checksum(*frame), expected.at(last - 1));
    }
}

/// The display number of each frame that pulls hand out, or the status of a pull that fails, until the end
/// of the stream or of the list.
Numbers servedOrFailed(TestStream& stream, const std::vector<uint32_t>& played,
                       Pull pull = kvdGetNextVideoFrame) {
    Numbers served;
    for (;;) {
        VideoFrame* frame = nullptr;
        const int32_t status = pull(stream, &frame);
        if (status == ERR_END_OF_STREAM || status == ERR_FRAME_LIST_END || served.size() > played.size())
            break;
        served.push_back(status == KVD_OK ? frame->displayNumber : status);
        if (status == KVD_OK) {
            EXPECT_EQ(checksum(*frame), played.at(frame->displayNumber - 1))
                << "frame " << frame->displayNumber;
        }
    }
    return served;
}

TEST(FrameQueue, ServesTheFrameListAfterAnyOtherPullWithoutAnIndex) {
    // Display order: I1 B2 B3 P4 B5 B6 I7.
    const Bytes clip = scriptedClip(kSevenFrames);
    std::vector<uint32_t> played;
    for (const FrameSummary& frame : TestStream(clip).playAll()) played.push_back(frame.checksum);
    static constexpr int32_t kFirst[] = {1, 2, 5};
    static constexpr int32_t kSecond[] = {5, 6};
    static constexpr int32_t kThird[] = {1, 4, 6};
    const auto listed = [](std::span<const int32_t> numbers) {
        return [=](TestStream& s) {
            kvdSetVideoSP_FrameList(s, numbers.data(), static_cast<int32_t>(numbers.size()));
            kvdSetVideoWorkMode(s, KVD_WORK_MODE_FRAME_LIST);
        };
    };
    const struct {
        const char* before;
        std::pair<int, int> window;
        Pull first;
        std::span<const int32_t> list;
        Numbers served;
    } cases[] = {
        // The frames that the window held of the first list are not the ones listed now.
        {"another list", {1, 1}, kvdGetNextVideoFrame, kSecond, {5, 6}},
        // Frame 1 was passed when the window filled; the list goes on, and takes frame 2 from the window.
        {"Edit pulls", {3, 3}, kvdGetNextVideoFrameEdit, kFirst, {ERR_FRAME_OUT_OF_RANGE, 2, 5}},
        // In stream order the window took P4 while it bore number 2, that of its picture in stream order. A
        // list that names it hands it out again at its place.
        {"pulls in stream order",
         {1, 3},
         kvdGetNextVideoFrameStreamOrder,
         kFirst,
         {ERR_FRAME_OUT_OF_RANGE, 2, 5}},
        {"pulls in stream order, to a listed anchor",
         {1, 3},
         kvdGetNextVideoFrameStreamOrder,
         kThird,
         {ERR_FRAME_OUT_OF_RANGE, 4, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        TestStream stream(clip);
        kvdSetVideoFrameBufferSize(stream, c.window.first, c.window.second);
        listed(kFirst)(stream);
        ASSERT_NE(stream.next(c.first), nullptr);
        listed(c.list)(stream);
        EXPECT_EQ(servedOrFailed(stream, played), c.served);
    }
}

TEST(FrameQueue, GoesOnAfterTheHostsFrameWhenAStepBackLeftTheDecoderBehindIt) {
    // Display order: I1 B2 B3 P4 B5 B6 I7.
    const Bytes clip = scriptedClip(kSevenFrames);
    std::vector<uint32_t> played;
    for (const FrameSummary& frame : TestStream(clip).playAll()) played.push_back(frame.checksum);
    static constexpr int32_t kListed[] = {1, 3, 6};
    TestStream stream(clip);
    kvdCreateVideoIndexTable(stream);
    kvdSetVideoSP_FrameList(stream, kListed, 3);
    kvdSetVideoWorkMode(stream, KVD_WORK_MODE_FRAME_LIST);
    stream.next();
    kvdSetVideoFrameBufferSize(stream, 4, 2);
    EXPECT_EQ(stream.next()->displayNumber, 3);
    // Through the index, which leaves the decoder at frame 1; the window holds 3 and 6 ahead.
    EXPECT_EQ(stream.next(kvdGetPrevVideoFrame)->displayNumber, 1);
    EXPECT_EQ(stream.next()->displayNumber, 3);
    // An Edit index that is not complete yet replaces the whole one.
    ASSERT_EQ(kvdCreateVideoIndexTableEdit(stream, 4), KVD_OK);
    ASSERT_EQ(kvdIsVideoStreamIndexed(stream), ERR_NOT_INDEXED);
    EXPECT_EQ(servedOrFailed(stream, played, kvdGetNextVideoFrameEdit), (Numbers{4, 5, 6, 7}));
}

TEST(FrameQueue, LeavesNoFrameCurrentThatItNeverHandedOut) {
    TestStream stream(scriptedClip(kSevenFrames));
    kvdSetVideoFrameBufferSize(stream, 2, 0);
    for (int pull = 0; pull < 5; ++pull) stream.next();
    // Without an index the frames decoded ahead, 6 and 7, outlast the window, as the only way to them.
    kvdSetVideoFrameBufferSize(stream, 0, 0);
    EXPECT_EQ(stream.next()->displayNumber, 6);
    EXPECT_EQ(stream.next()->displayNumber, 7);
    VideoFrame* frame = nullptr;
    EXPECT_EQ(kvdGetNextVideoFrame(stream, &frame), ERR_END_OF_STREAM);
    EXPECT_EQ(kvdGetVideoFrame(stream, &frame), ERR_END_OF_STREAM);
    EXPECT_EQ(frame, nullptr);
}

/// What a host can tell of a frame, its user data and its place in the source included.
using Shown = std::tuple<int, uint32_t, uint32_t, std::string, double>;

Shown shown(const VideoFrame& frame) {
    return {frame.displayNumber, frame.lumaWidth, checksum(frame),
            std::string(frame.userData, frame.userData + frame.userDataLength), frame.chunkRate};
}

std::vector<Shown> shownToTheEnd(TestStream& stream) {
    std::vector<Shown> all;
    while (const VideoFrame* frame = stream.next()) all.push_back(shown(*frame));
    return all;
}

TEST(FrameQueue, HandsOutTheFramesHeldAfterTheHostsWhereNothingCanDecodeThemAgain) {
    // Display order: I1 B2 B3 P4 B5 B6 I7. Without an index, the window is the only way to the frames that
    // it holds after the host's.
    const Bytes clip = scriptedClip(kSevenFrames);
    const std::vector<FrameSummary> played = TestStream(clip).playAll();
    using Setting = std::function<void(TestStream&)>;
    const auto queue = [](int ahead, int behind) {
        return [=](TestStream& s) { kvdSetVideoFrameBufferSize(s, ahead, behind); };
    };
    const struct {
        const char* change;
        int ahead;
        int behind;
        std::string_view calls;  ///< '+' a pull, '-' a step back
        Setting then;
        Numbers next;
    } cases[] = {
        {"a queue with room ahead", 0, 2, "+++--", queue(3, 0), {2, 3, 4, 5, 6, 7}},
        {"no queue", 0, 2, "+++--", queue(0, 0), {2, 3, 4, 5, 6, 7}},
        {"no queue after one that decoded ahead", 2, 0, "++", queue(0, 0), {3, 4, 5, 6, 7}},
        {"a lower filter",
         0,
         3,
         "++++---",
         [](TestStream& s) { kvdSetVideoSP_FrameTypesToProcess(s, 2); },
         {4, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        TestStream stream(clip);
        kvdSetVideoFrameBufferSize(stream, c.ahead, c.behind);
        for (const char call : c.calls)
            ASSERT_NE(stream.next(call == '+' ? kvdGetNextVideoFrame : kvdGetPrevVideoFrame), nullptr);
        c.then(stream);
        Numbers next;
        for (const FrameSummary& frame : stream.playAll()) {
            next.push_back(frame.displayNumber);
            EXPECT_EQ(frame.checksum, played.at(frame.displayNumber - 1).checksum);
        }
        EXPECT_EQ(next, c.next);
    }

    // Frames of the old ReduceCoefficient are no frames for a pull without a queue.
    TestStream stream(clip);
    kvdSetVideoFrameBufferSize(stream, 2, 0);
    stream.next();
    kvdSetVideoSP_ReduceCoefficient(stream, 2);
    kvdSetVideoFrameBufferSize(stream, 0, 0);
    while (const VideoFrame* frame = stream.next()) EXPECT_EQ(frame->reduceCoefficient, 2u);

    // Adjustable speed that lets every picture through holds the frames in display order too. Pulls in
    // display order hand them out with the times that they have there, which the B pictures shown before
    // the first I picture set apart from the running time.
    const Bytes leading = scriptedClip("S G I2 B0 B1 P5 B3 B4 P8 B6 B7");
    const std::vector<FrameSummary> shown = TestStream(leading).playAll();
    TestStream speed(leading);
    kvdSetVideoWorkMode(speed, KVD_WORK_MODE_ADJUSTABLE_SPEED);
    kvdSetVideoFrameBufferSize(speed, 0, 2);
    for (const char call : std::string_view("+++--"))
        ASSERT_NE(speed.next(call == '+' ? kvdGetNextVideoFrame : kvdGetPrevVideoFrame), nullptr);
    kvdSetVideoWorkMode(speed, KVD_WORK_MODE_NORMAL);
    EXPECT_EQ(speed.playAll(), std::vector(shown.begin() + 1, shown.end()));
}

TEST(FrameQueue, PassesTheFrameOfASeekThatTheFilterLeavesOut) {
    // Display order: I1 B2 B3 P4 B5 B6 I7.
    TestStream stream(scriptedClip(kSevenFrames));
    ASSERT_EQ(kvdCreateVideoIndexTableEdit(stream, 7), KVD_OK);
    kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I);
    kvdSetVideoFrameBufferSize(stream, 5, 3);
    stream.next();
    // A pull that resumes the seek brings its frame into the window.
    stream.source.options.stallEvery = 1;
    ASSERT_EQ(kvdSetVideoFrameNumberEdit(stream, 2), ERR_NO_DATA);
    stream.source.options.stallEvery = 0;
    EXPECT_EQ(stream.next()->displayNumber, 2);
    EXPECT_EQ(stream.next(kvdGetPrevVideoFrame)->displayNumber, 1);
    EXPECT_EQ(stream.next()->displayNumber, 7);
}

TEST(FrameQueue, HandsOutEveryFrameAsPlaybackDoesOverAChangeOfSize) {
    // Two sequences of other sizes, each picture with user data of its own.
    StreamBuilder builder;
    int level = 20;
    for (const int width : {32, 48}) {
        builder.sequenceHeader({.width = width}).gop();
        for (const int reference : {0, 1, 2}) {
            builder.pictureHeader(
                {.type = reference == 0 ? KVD_PICTURE_I : KVD_PICTURE_P, .temporalReference = reference});
            ++level;
            builder.userData("picture " + std::to_string(level)).flatSlices(level);
        }
        builder.sequenceEnd();
    }
    TestStream plain(builder.bytes());
    const std::vector<Shown> played = shownToTheEnd(plain);
    ASSERT_EQ(played.size(), 6U);

    for (const auto& [ahead, behind] : {std::pair{2, 1}, {4, 0}, {1, 3}}) {
        SCOPED_TRACE(testing::Message() << "window " << ahead << "/" << behind);
        TestStream stream(builder.bytes());
        kvdSetVideoFrameBufferSize(stream, ahead, behind);
        EXPECT_EQ(shownToTheEnd(stream), played);
    }
}

// Full-size B pictures, which direct output would send to the host's buffer alone, reach the queue too.
TEST(FrameQueue, HandsOutEachPictureInItsFrameAndInTheBufferOfItsSlot) {
    for (const char* clip : {"420-frame.m2v", "422-field.m2v"}) {
        SCOPED_TRACE(clip);
        std::vector<Bytes> played;
        for (TestStream plain(clip); const VideoFrame* frame = plain.next();)
            played.push_back(planarBytes(*frame));
        TestStream stream(clip);
        kvdSetVideoFrameBufferSize(stream, 2, 3);
        const OutputHost host(stream);
        const auto expectPicture = [&](const VideoFrame& frame) {
            EXPECT_EQ(planarBytes(frame), played.at(frame.displayNumber - 1))
                << "frame " << frame.displayNumber;
        };
        while (const VideoFrame* frame = stream.next()) {
            expectPicture(*frame);
            EXPECT_EQ(outputLuma(*frame), planarLuma(*frame)) << "frame " << frame->displayNumber;
            EXPECT_EQ(kvdSetMemoryAvailable(stream, frame->outputSlot), KVD_OK);
        }
        for (int step = 0; step < 3; ++step) expectPicture(*stream.next(kvdGetPrevVideoFrame));
    }
}

// A new size frees every slot, and the host gives back each slot once: a frame whose slot another picture
// may have taken since carries none.
TEST(FrameQueue, HandsOutTheOldSizeInItsBuffersAndNoSlotThatTheHostHasGivenBack) {
    Bytes joined = loadFixture("420-frame.m2v");
    const Bytes other = loadFixture("422-prog.m2v");
    joined.insert(joined.end(), other.begin(), other.end());
    TestStream plain(joined);
    const size_t played = plain.playAll().size();

    TestStream stream(joined);
    kvdSetVideoFrameBufferSize(stream, 2, 1);
    const OutputHost host(stream);
    size_t frames = 0;
    size_t withoutBuffer = 0;
    for (; const VideoFrame* frame = stream.next(); ++frames) {
        SCOPED_TRACE(testing::Message() << "frame " << frame->displayNumber << " of " << frame->lumaWidth);
        if (frame->outputSlot == KVD_NO_SLOT) {
            EXPECT_EQ(frame->outputBuffer, nullptr);
            ++withoutBuffer;
            continue;
        }
        EXPECT_EQ(outputLuma(*frame), planarLuma(*frame));
        EXPECT_EQ(kvdSetMemoryAvailable(stream, frame->outputSlot), KVD_OK);
    }
    EXPECT_EQ(frames, played);
    // None: the window hands out the frames of the old size before a picture of the new one frees the slots.
    EXPECT_EQ(withoutBuffer, 0U);
    const VideoFrame* back = stream.next(kvdGetPrevVideoFrame);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->outputSlot, KVD_NO_SLOT);
    EXPECT_EQ(back->outputBuffer, nullptr);
}

TEST(FrameQueue, GivesACopyANewSlotWhereAResetFreedItsOwnBeforeTheHostGotIt) {
    // A new queue frees every slot, and without an index keeps the frames held after the host's.
    TestStream stream("mpeg1.m1v");
    const OutputHost host(stream, KVD_FORMAT_YV12, 7);
    kvdSetVideoFrameBufferSize(stream, 4, 0);
    const VideoFrame* first = stream.next();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(kvdSetMemoryAvailable(stream, first->outputSlot), KVD_OK);
    kvdSetVideoFrameBufferSize(stream, 1, 2);
    // A look at the window shows the copy without a slot, as its own has been freed.
    VideoFrame* copy = nullptr;
    ASSERT_EQ(kvdGetBufferedVideoFrame(stream, 1, &copy), KVD_OK);
    EXPECT_EQ(copy->outputSlot, KVD_NO_SLOT);
    const VideoFrame* frame = stream.next();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->displayNumber, 2);
    ASSERT_NE(frame->outputSlot, KVD_NO_SLOT);
    EXPECT_EQ(outputLuma(*frame), planarLuma(*frame));
}

TEST(FrameQueue, GivesACopyThatNeverHadASlotOneAfterAReset) {
    // With five slots, a window that holds the whole clip leaves most of its copies without one; a new queue
    // frees every slot. Unless a look since has shown it without one, such a copy takes one when the host
    // gets it.
    for (const bool looks : {false, true}) {
        SCOPED_TRACE(looks ? "after a look at the window" : "without a look");
        TestStream stream("mpeg1.m1v");
        const OutputHost host(stream, KVD_FORMAT_YV12, 5);
        constexpr int kAhead = 40;
        kvdSetVideoFrameBufferSize(stream, kAhead, 0);
        const VideoFrame* first = stream.next();
        ASSERT_NE(first, nullptr);
        const auto slotless = [&]() -> const VideoFrame* {
            for (int index = 1; index <= kAhead; ++index) {
                VideoFrame* copy = nullptr;
                if (kvdGetBufferedVideoFrame(stream, index, &copy) != KVD_OK) break;
                if (copy->outputSlot == KVD_NO_SLOT) return copy;
            }
            return nullptr;
        };
        const VideoFrame* copy = slotless();
        ASSERT_NE(copy, nullptr);
        const int32_t number = copy->displayNumber;
        EXPECT_EQ(kvdSetMemoryAvailable(stream, first->outputSlot), KVD_OK);
        kvdSetVideoFrameBufferSize(stream, kAhead, 1);
        // Every copy now shows without a slot, as the reset freed them all.
        for (int index = 1; looks && index <= kAhead; ++index) {
            VideoFrame* seen = nullptr;
            if (kvdGetBufferedVideoFrame(stream, index, &seen) != KVD_OK) break;
        }
        const VideoFrame* frame = nullptr;
        do {
            frame = stream.next();
            ASSERT_NE(frame, nullptr);
            if (frame->outputSlot != KVD_NO_SLOT) kvdSetMemoryAvailable(stream, frame->outputSlot);
        } while (frame->displayNumber < number);
        EXPECT_EQ(frame->outputSlot == KVD_NO_SLOT, looks);
        if (!looks) {
            EXPECT_EQ(outputLuma(*frame), planarLuma(*frame));
        }
    }
}

TEST(FrameQueue, GivesAFrameDecodedAgainNoBufferOfAnInexactPictureOfIt) {
    // Pictures that copy a noise I picture: after a new ReduceCoefficient has dropped the frames held they
    // copy what the new frames hold, until the next I picture. A step back through the index decodes them
    // again, from the I picture, while the host still holds its buffers of the first pictures; with five
    // slots, frame 9 decoded again finds none free.
    std::mt19937 random(11);
    ClipBuilder clip(kMpeg1, 64, 32);
    clip.noiseFrame(random);
    for (int picture = 0; picture < 12; ++picture) {
        clip.picture(picture % 2 == 0 ? KVD_PICTURE_P : KVD_PICTURE_B);
        for (int row = 0; row < clip.rows; ++row) {
            clip.slice(row);
            for (int column = 0; column < clip.columns; ++column) clip.macroblock({.forward = {{}}});
        }
    }
    clip.noiseFrame(random);
    TestStream stream(clip.bytes());
    const OutputHost host(stream, KVD_FORMAT_YV12, 5);
    ASSERT_EQ(kvdCreateVideoIndexTable(stream), KVD_OK);
    const auto giveBack = [&](const VideoFrame* frame) { kvdSetMemoryAvailable(stream, frame->outputSlot); };
    for (int pull = 0; pull < 3; ++pull) giveBack(stream.next());
    kvdSetVideoSP_ReduceCoefficient(stream, 8);
    giveBack(stream.next());
    giveBack(stream.next());
    // With a queue every picture reaches its planes too. The host holds the frames of "+", gives back those
    // of "-".
    kvdSetVideoFrameBufferSize(stream, 1, 3);
    for (const char call : std::string_view("+++-+")) {
        const VideoFrame* frame = stream.next(call == '+' ? kvdGetNextVideoFrame : kvdGetPrevVideoFrame);
        ASSERT_NE(frame, nullptr);
        SCOPED_TRACE(frame->displayNumber);
        if (frame->outputSlot != KVD_NO_SLOT) {
            EXPECT_EQ(outputLuma(*frame), planarLuma(*frame));
        }
        if (call == '-') giveBack(frame);
    }
}

TEST(FrameQueue, HandsOutTheFramesDecodedAheadBeforeThoseOfANewReduceCoefficient) {
    using Sizes = std::vector<std::pair<int, uint32_t>>;
    // Without an index a step back finds what the window holds; with one, the frame before.
    for (const auto& [indexed, back] : {std::pair{false, Sizes{{2, 32}}}, {true, Sizes{{3, 16}, {2, 16}}}}) {
        SCOPED_TRACE(indexed ? "indexed" : "without an index");
        TestStream stream(scriptedClip("S I0 I1 I2 I3 I4 I5 I6"));
        if (indexed) kvdCreateVideoIndexTable(stream);
        kvdSetVideoFrameBufferSize(stream, 1, 1);
        stream.next();
        kvdSetVideoSP_ReduceCoefficient(stream, 2);
        // Frame 3 was the anchor held, which the new value drops.
        Sizes sizes;
        for (int pull = 0; pull < 2; ++pull) {
            const VideoFrame* frame = stream.next();
            sizes.emplace_back(frame->displayNumber, frame->lumaWidth);
        }
        EXPECT_EQ(sizes, (Sizes{{2, 32}, {4, 16}}));
        EXPECT_EQ(window(stream), (Numbers{2, 4, 5}));
        sizes.clear();
        for (size_t step = 0; step < back.size(); ++step) {
            const VideoFrame* frame = stream.next(kvdGetPrevVideoFrame);
            sizes.emplace_back(frame->displayNumber, frame->lumaWidth);
        }
        EXPECT_EQ(sizes, back);
    }
}

// Steps reach only the frames that the window shows. Where it has no room on that side, a step decodes
// its frame afresh through the index, or without one a step back drains; a pull without one still reaches
// the frames held, the only way on to them.
TEST(FrameQueue, StepsOnlyToTheFramesThatItsWindowShows) {
    struct Case {
        int ahead;
        int behind;
        bool indexed;
        std::string_view calls;  ///< '+' a pull, '-' a step back
        Numbers served;
    };
    // Display order: I1 B2 B3 P4 B5 B6 I7. At the end the window drains with frames held behind.
    const Case cases[] = {
        {2, 0, false, "+++++++-", {1, 2, 3, 4, 5, 6, 7, ERR_END_OF_STREAM}},
        {2, 0, true, "+++++++--+", {1, 2, 3, 4, 5, 6, 7, 6, 5, 6}},
        {0, 2, true, "++++--++", {1, 2, 3, 4, 3, 2, 3, 4}},
        {0, 2, false, "++++--++", {1, 2, 3, 4, 3, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.ahead << "/" << c.behind << (c.indexed ? " indexed " : " ") << c.calls);
        TestStream stream(scriptedClip(kSevenFrames));
        if (c.indexed) kvdCreateVideoIndexTable(stream);
        kvdSetVideoFrameBufferSize(stream, c.ahead, c.behind);
        const OutputHost host(stream);
        Numbers served;
        for (const char call : c.calls) {
            const int direction = call == '+' ? 1 : -1;
            VideoFrame* shown = nullptr;
            const bool inWindow = kvdGetBufferedVideoFrame(stream, direction, &shown) == KVD_OK;
            const int shownNumber = inWindow ? shown->displayNumber : 0;
            const int starts = host.pictureStarts;
            VideoFrame* frame = nullptr;
            const int32_t status =
                direction > 0 ? kvdGetNextVideoFrame(stream, &frame) : kvdGetPrevVideoFrame(stream, &frame);
            served.push_back(status == KVD_OK ? frame->displayNumber : status);
            if (status != KVD_OK) continue;
            SCOPED_TRACE(testing::Message() << "frame " << frame->displayNumber);
            if (inWindow) {
                EXPECT_EQ(frame->displayNumber, shownNumber);
            } else if (c.indexed || direction < 0) {
                EXPECT_GT(host.pictureStarts, starts);
                EXPECT_NE(frame->outputSlot, KVD_NO_SLOT);
            }
            // Copies then come without their slots.
            kvdSetMemoryAvailable(stream, frame->outputSlot);
        }
        EXPECT_EQ(served, c.served);
    }
}

// A speed that leaves pictures out fills the window with the frames that it shows. Once pulls leave that
// speed, a step back goes to the frame before in display order: through the index where the window lacks
// it. At that speed, and without an index, the window's frame behind is the answer.
TEST(FrameQueue, AStepBackAfterAdjustableSpeedGoesToTheFrameBeforeOnceTheSpeedIsLeft) {
    // Shown: I 1, P 5, 6, 7, 8, 9, 10, I 11, I 12, I 13, P 14.
    const Bytes clip = scriptedClip("S I0 P4 B1 B2 B3 P5 P6 P7 P8 P9 G I0 I1 I2 P3");
    const std::vector<uint32_t> played = TestStream(clip).checksums();
    struct Case {
        int speed;
        int ahead;
        int behind;
        bool indexed;
        int workModeThen;
        /// Three steps back, then three pulls. Without an index a pull in display order loses the frames that
        /// the speed held ahead, and goes on after the last one decoded.
        Numbers served;
    };
    constexpr int kSpeed = KVD_WORK_MODE_ADJUSTABLE_SPEED;
    // At KVD_SPEED_SOME_B pulls show 1, 2, 3 and 5; at KVD_SPEED_I_ONLY 1 and 11.
    const Case cases[] = {
        {KVD_SPEED_SOME_B, 2, 2, true, KVD_WORK_MODE_NORMAL, {4, 3, 2, 3, 4, 5}},
        {KVD_SPEED_SOME_B, 0, 2, true, KVD_WORK_MODE_NORMAL, {4, 3, 2, 3, 4, 5}},
        {KVD_SPEED_SOME_B, 0, 0, true, KVD_WORK_MODE_NORMAL, {4, 3, 2, 3, 4, 5}},
        {KVD_SPEED_I_ONLY, 2, 2, true, KVD_WORK_MODE_NORMAL, {10, 9, 8, 9, 10, 11}},
        {KVD_SPEED_SOME_B, 2, 2, true, kSpeed, {3, 2, 1, 2, 3, 5}},
        {KVD_SPEED_SOME_B, 0, 2, false, KVD_WORK_MODE_NORMAL, {3, 2, ERR_END_OF_STREAM, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "speed " << c.speed << ", " << c.ahead << "/" << c.behind
                     << (c.indexed ? " indexed" : "") << ", then work mode " << c.workModeThen);
        TestStream stream(clip);
        if (c.indexed) kvdCreateVideoIndexTable(stream);
        kvdSetVideoFrameBufferSize(stream, c.ahead, c.behind);
        kvdSetVideoWorkMode(stream, kSpeed);
        kvdSetVideoAdjustableSpeed(stream, c.speed);
        const int pulls = c.speed == KVD_SPEED_I_ONLY ? 2 : 4;
        for (int pull = 0; pull < pulls; ++pull) ASSERT_NE(stream.next(), nullptr);
        kvdSetVideoWorkMode(stream, c.workModeThen);
        Numbers served;
        for (const Pull call : {kvdGetPrevVideoFrame, kvdGetPrevVideoFrame, kvdGetPrevVideoFrame,
                                kvdGetNextVideoFrame, kvdGetNextVideoFrame, kvdGetNextVideoFrame}) {
            VideoFrame* frame = nullptr;
            const int32_t status = call(stream, &frame);
            served.push_back(status == KVD_OK ? frame->displayNumber : status);
            if (status == KVD_OK) {
                EXPECT_EQ(checksum(*frame), played.at(frame->displayNumber - 1));
            }
        }
        EXPECT_EQ(served, c.served);
    }
}

TEST(FrameQueue, HoldsNoFrameRightAfterASeek) {
    TestStream stream(scriptedClip(kSevenFrames));
    kvdCreateVideoIndexTable(stream);
    kvdSetVideoFrameBufferSize(stream, 2, 1);
    for (int pull = 0; pull < 3; ++pull) stream.next();
    VideoFrame* frame = nullptr;
    ASSERT_EQ(kvdGetBufferedVideoFrame(stream, 0, &frame), KVD_OK);
    kvdSetVideoFrameNumber(stream, 6);
    EXPECT_EQ(kvdGetBufferedVideoFrame(stream, 0, &frame), ERR_FRAME_OUT_OF_RANGE);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(stream.next()->displayNumber, 7);
    EXPECT_EQ(window(stream), (Numbers{7}));
}

}  // namespace
}  // namespace kvd::test
