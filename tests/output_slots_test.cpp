// The memory callback and the ring of the host's buffers.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/clip_builder.h"
#include "support/output_host.h"
#include "support/stream_helpers.h"

namespace kvd::test {
namespace {

using Numbers = std::vector<int>;

/// The memory callback has no user word.
Numbers codes, slots;

int32_t logMemoryCall(int32_t code, void* argument) {
    codes.push_back(code);
    if (code == MEM_PICTURE_START) slots.push_back(static_cast<VideoFrame*>(argument)->outputSlot);
    if (code != MEM_FRAMES_RELEASED) return 0;
    for (const VideoFrame* frame : std::span(static_cast<VideoFrame**>(argument), 3))
        EXPECT_EQ(frame->lumaWidth, 32U);
    return 0;
}

class OutputSlots : public testing::Test {
    void SetUp() override { codes = slots = {}; }
};

TEST_F(OutputSlots, BothFieldsOfAFrameAreAnnouncedWithOneSlot) {
    {
        TestStream stream(ClipBuilder(k420Fields, 32, 32).flatFrame(1).flatFrame(2).bytes());
        kvdSetMemoryManager(stream, logMemoryCall, 4);
        stream.playAll();
    }
    EXPECT_EQ(codes, (Numbers{0, 2, 3, 2, 3, 2, 3, 2, 3, 1}));
    EXPECT_EQ(slots, (Numbers{0, 0, 1, 1}));
}

// A host that turns direct output on after the frames were made learns their size before its first buffer:
// by the picture decoded next, by an anchor held, and by a frame queue's copy.
TEST_F(OutputSlots, AManagerSetAfterTheFramesWereMadeLearnsTheirSizeFirst) {
    for (const int ahead : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "ahead " << ahead);
        codes = slots = {};
        TestStream stream(scriptedClip("S G I0 P3 B1 B2 P6 B4 B5"));
        kvdSetVideoFrameBufferSize(stream, ahead, 0);
        stream.next();
        stream.next();
        kvdSetMemoryManager(stream, logMemoryCall, 8);
        stream.next();
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes[0], MEM_FRAMES_MADE);
        EXPECT_EQ(std::ranges::count(codes, MEM_FRAMES_MADE), 1);
    }
}

// A new size reaches the host with the first frame of that size made for it: not inside a step back that
// finds no frame to go to, though its seeks decode at that size.
TEST_F(OutputSlots, TheHostHearsOfANewSizeWithTheFirstFrameMadeForIt) {
    // Display order: I1 B2 B3 P4 B5 B6 I7. Under KVD_PROCESS_I, I7 stands for the listed frames 2 and 7.
    static constexpr int32_t kListed[] = {2, 7};
    TestStream stream(scriptedClip("S G I0 P3 B1 B2 G I2 B0 B1"));
    kvdCreateVideoIndexTable(stream);
    kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I);
    kvdSetVideoSP_FrameList(stream, kListed, 2);
    kvdSetVideoWorkMode(stream, KVD_WORK_MODE_FRAME_LIST);
    kvdSetMemoryManager(stream, logMemoryCall, 4);
    ASSERT_EQ(stream.next()->displayNumber, 7);
    kvdSetVideoSP_ReduceCoefficient(stream, 2);
    codes = {};
    EXPECT_EQ(kvdPrevVideoFrame(stream), ERR_FRAME_LIST_END);
    EXPECT_EQ(codes, Numbers{});
    ASSERT_EQ(kvdSetVideoFrameNumber(stream, 1), KVD_OK);
    EXPECT_EQ(stream.current().lumaWidth, 16U);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], MEM_FRAMES_MADE);
    EXPECT_EQ(std::ranges::count(codes, MEM_FRAMES_MADE), 1);
    kvdSetMemoryManager(stream, nullptr, 4);  // The frames released are of the new size.
}

TEST_F(OutputSlots, GoRoundButPassOverTheOneGivenBackLast) {
    TestStream stream(scriptedClip("S I0 I1 I2 I3 I4 I5 I6 I7 I8 I9 G I0 I1 I2 I3"));
    const auto nextSlot = [&] { return stream.next(kvdGetNextVideoFrameStreamOrder)->outputSlot; };
    EXPECT_EQ(kvdSetMemoryManager(stream, logMemoryCall, 3), ERR_BAD_ARGUMENT);
    EXPECT_EQ(kvdSetMemoryManager(stream, logMemoryCall, 257), ERR_BAD_ARGUMENT);
    EXPECT_EQ(kvdSetMemoryManager(stream, logMemoryCall, 4), KVD_OK);
    EXPECT_EQ(kvdSetMemoryAvailable(stream, 0), ERR_BAD_ARGUMENT);

    for (const int slot : {0, 1, 2, 3, KVD_NO_SLOT}) EXPECT_EQ(nextSlot(), slot);
    EXPECT_EQ(kvdSetMemoryAvailable(stream, 4), ERR_BAD_ARGUMENT);
    EXPECT_EQ(kvdSetMemoryAvailable(stream, 1), KVD_OK);
    EXPECT_EQ(nextSlot(), KVD_NO_SLOT);
    kvdSetMemoryAvailable(stream, 2);
    for (const int slot : {1, KVD_NO_SLOT}) EXPECT_EQ(nextSlot(), slot);

    // A parameter, a new count and a seek each free them all.
    kvdSetVideoSP_FrameTypesToProcess(stream, KVD_PROCESS_I);
    EXPECT_EQ(nextSlot(), 0);
    kvdSetMemoryManager(stream, logMemoryCall, 256);
    EXPECT_EQ(nextSlot(), 0);
    kvdCreateVideoIndexTable(stream);
    kvdSetVideoFrameNumber(stream, 5);
    EXPECT_EQ(stream.current().outputSlot, 0);

    MemoryCallback callback = nullptr;
    int32_t count = 0;
    EXPECT_EQ(kvdGetMemoryManager(stream, &callback, &count), KVD_OK);
    EXPECT_EQ(std::pair(callback, count), std::pair(&logMemoryCall, 256));
    kvdSetMemoryManager(stream, nullptr, 4);
    codes.clear();
    stream.playAll();
    EXPECT_EQ(codes, Numbers());
}

// A new setting frees every slot, also that of the anchor decoded ahead, which takes a new one when it comes.
TEST_F(OutputSlots, AreTakenAfreshByTheFramesHeldWhenTheyAreFreed) {
    TestStream stream(scriptedClip("S G I0 P3 B1 B2 P6 B4 B5 P9 B7 B8"));
    const OutputHost host(stream, KVD_FORMAT_YV12, KVD_MIN_OUTPUT_BUFFERS);
    const auto show = [&](const VideoFrame& frame) {
        kvdSetMemoryAvailable(stream, frame.outputSlot);
        return outputLumaAt(frame, 0, 0);
    };
    // The fourth frame comes once P6 is decoded, into the slot that the next frame takes once all are free.
    for (int pull = 0; pull < 4; ++pull) show(*stream.next());
    kvdSetVideoSP_Flags(stream, KVD_FLAG_QUEUE_RESET_ON_SEEK);
    Numbers levels;
    while (const VideoFrame* frame = stream.next()) levels.push_back(show(*frame));
    EXPECT_EQ(levels, (Numbers{26, 27, 25, 29, 30, 28}));
}

}  // namespace
}  // namespace kvd::test
