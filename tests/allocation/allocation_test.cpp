// A program of its own, because it replaces the global allocation functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <functional>
#include <new>
#include <span>

#include "support/stream_helpers.h"

namespace {

// Counts and fails heap allocations so that tests can drive a video stream through every point
// where memory may run out. The replaced operators new and delete all go through allocate and
// release, which share the one global of this type. A test builds its input first, assigns a fresh
// value with watched set, makes the stream calls, then copies or reads the counters and resets
// them before it asserts. Most tests repeat this with failing at 0, 1, 2 and so on, until a run
// makes too few allocations for the failure to strike.
struct Allocations {
    bool watched = false;
    int made = 0;
    int live = 0;
    int failing = -1;        ///< the one, counted from 0, that fails
    bool lasting = false;    ///< and every one after it
    int unqueued = INT_MAX;  ///< those made before the stream had a frame queue
} allocations;

// Fails by number, not by size. With failing = 3 the fourth watched request gets null, and with
// lasting set so does each later one. A refused request still takes a number but never counts as
// live. The default failing = -1 matches no number, so without lasting it only counts.
void* allocate(size_t size, size_t alignment = alignof(std::max_align_t)) noexcept {
    if (allocations.watched) {
        const int number = allocations.made++;
        if (number == allocations.failing || (allocations.lasting && number > allocations.failing))
            return nullptr;
    }
    void* block = nullptr;
    // posix_memalign needs a power of two that is a multiple of the pointer size, which the
    // default alignment meets. Its blocks can go to std::free whatever their alignment, so one
    // release serves every delete.
    if (posix_memalign(&block, alignment, size) != 0) return nullptr;
    allocations.live += allocations.watched ? 1 : 0;
    return block;
}

void release(void* block) noexcept {
    // Null is not counted, as no allocation stands behind it. A block made before the watch and
    // freed during it would take live below 0, so what a test watches should be both made and
    // freed inside the watch.
    allocations.live -= allocations.watched && block != nullptr ? 1 : 0;
    std::free(block);
}

}  // namespace

void* operator new(size_t size) {
    if (void* block = allocate(size)) return block;
    // This form of new may not return null, so a refusal has to leave as an exception; the nothrow
    // forms pass the null on.
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<size_t>(alignment));
}
void operator delete(void* block) noexcept { release(block); }
void operator delete(void* block, size_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { release(block); }

namespace kvd::test {
namespace {

/// Makes every call that allocates. Returns how many of them answered ERR_NO_MEMORY.
int useAStream(SourceInterface* source, const char* indexPath) {
    VideoStream* stream = nullptr;
    // A failed creation counts as one reported failure only if no stream was handed back.
    // Otherwise the 0 misses the 1 that the caller expects.
    if (kvdCreateVideoStream(&stream, source) == ERR_NO_MEMORY) return stream == nullptr ? 1 : 0;
    int failures = 0;
    // Other error codes are not counted, since a call may fail for another reason once an earlier
    // one has run out of memory.
    const auto note = [&](int32_t status) { failures += status == ERR_NO_MEMORY ? 1 : 0; };

    VideoFrame *frame = nullptr, *made = nullptr;
    note(kvdGetSequenceHeader(stream, &frame));
    note(kvdSetRateVideoPosition(stream, 0.0));
    kvdSetVideoSP_Prescan(stream, 1);
    for (int pull = 0; pull < 30; ++pull) note(kvdNextVideoFrame(stream));
    note(kvdCreateVideoIndexTable(stream));
    note(kvdCreateVideoIndexTableEdit(stream, INT_MAX));
    note(kvdWriteVideoIndexTable(stream, indexPath));
    note(kvdReadVideoIndexTable(stream, indexPath));
    note(kvdSetVideoFrameNumberBin(stream, 1));
    // Marks the number of the first allocation that can belong to the queue set up next. If
    // creation fails first, this stays at INT_MAX and the caller keeps to its exact check.
    allocations.unqueued = allocations.made;
    kvdSetVideoFrameBufferSize(stream, 1, 1);
    kvdSetVideoSP_ReduceCoefficient(stream, 2);
    note(kvdSetVideoFrameNumber(stream, 9));
    note(kvdPrevVideoFrame(stream));
    note(kvdGetNextVideoFrame(stream, &frame));
    if (frame != nullptr) note(kvdDuplicateVideoFrame(frame, &made));
    kvdDestroyVideoFrame(made);
    note(kvdCreateVideoFrame(stream, &made));
    kvdDestroyVideoFrame(made);
    // A stream that can't be destroyed turns the count into 0, which the caller's exact check
    // rejects where it expects 1.
    return kvdDestroyVideoStream(stream) == KVD_OK ? failures : 0;
}

TEST(Allocation, EachFailureIsReportedAndLeaksNothing) {
    const TemporaryDirectory directory;
    const std::string indexPath = directory / "index";
    const Bytes clip = loadFixture("420-prog.m2v");
    // Has no upper bound: if a run made 50 allocations whichever one failed, passes 0 to 49 would
    // each fail one and pass 50 would end the loop.
    for (int failing = 0;; ++failing) {
        MemorySource source(clip);
        // Assigning a whole new value also puts made, live and unqueued back to their defaults, so
        // nothing carries over from the pass before.
        allocations = {.watched = true, .failing = failing};
        const int failures = useAStream(source.get(), indexPath.c_str());
        // Ends the watch before the assertions, whose own messages may allocate.
        const Allocations seen = std::exchange(allocations, {});
        EXPECT_EQ(seen.live, 0) << "allocation " << failing;
        // A queue that can't grow makes do with the frames it has: a pull fails only without one to hand out.
        if (failing >= seen.unqueued) {
            EXPECT_LE(failures, failing < seen.made ? 1 : 0) << "allocation " << failing;
        } else {
            // Before the queue exists, one failed allocation must show up as exactly one
            // ERR_NO_MEMORY: neither swallowed nor reported twice.
            EXPECT_EQ(failures, failing < seen.made ? 1 : 0) << "allocation " << failing;
        }
        if (failing < seen.made) continue;
        // Keeps the loop from passing on next to nothing: at least 41 allocations, 0 to 40, must
        // have been failed in turn.
        EXPECT_GT(failing, 40);
        break;
    }
}

TEST(Allocation, FramesThatCouldNotBeMadeAreTriedOnceMoreBeforeThePictureIsGivenUp) {
    for (const int failedPulls : {1, 2}) {
        TestStream stream(scriptedClip("S I0 I1"));
        for (int pull = 0; pull < failedPulls; ++pull) {
            // Set anew for each pull, so the first allocation of every one of these pulls fails.
            allocations = {.watched = true, .failing = 0};
            const int32_t status = kvdNextVideoFrame(stream);
            allocations = {};
            EXPECT_EQ(status, ERR_NO_MEMORY);
        }
        // After one failed pull both pictures still come, 21 and 22. After two, the first picture
        // is given up and only 22 is left.
        EXPECT_EQ(lumaLevels(stream), (failedPulls == 1 ? std::vector{21, 22} : std::vector{22}));
    }
}

TEST(Allocation, AFrameQueueThatRunsShortHandsOutEveryFrameOnceWhenAskedAgain) {
    for (int failing = 0;; ++failing) {
        TestStream stream(scriptedClip("S I0 P1 P2 P3 P4"));
        kvdSetVideoFrameBufferSize(stream, 2, 1);
        // A fixed array, because a growing vector would allocate inside the watch and shift the
        // numbering.
        std::array<int, 6> numbers{};
        size_t pulled = 0;
        int failures = 0;
        allocations = {.watched = true, .failing = failing};
        for (const auto pull : {kvdGetNextVideoFrame, kvdGetNextVideoFrame, kvdGetPrevVideoFrame,
                                kvdGetNextVideoFrame, kvdGetNextVideoFrame, kvdGetNextVideoFrame}) {
            VideoFrame* frame = nullptr;
            int32_t status = pull(stream, &frame);
            if (status == ERR_NO_MEMORY) {
                ++failures;
                // One retry is enough, because without lasting only a single allocation fails.
                status = pull(stream, &frame);
            }
            ASSERT_EQ(status, KVD_OK) << "allocation " << failing;
            numbers.at(pulled++) = frame->displayNumber;
        }
        const Allocations seen = std::exchange(allocations, {});
        // The third pull steps back, hence the second 1 and 2. A retry that skipped or repeated a
        // frame would change this row.
        EXPECT_EQ(numbers, (std::array{1, 2, 1, 2, 3, 4})) << "allocation " << failing;
        // A pull that has a frame to hand out doesn't fail because the window can't grow.
        EXPECT_LE(failures, failing < seen.made ? 1 : 0) << "allocation " << failing;
        if (failing >= seen.made) break;
    }
}

TEST(Allocation, AFrameQueueThatCantFillHandsOutWhatItDecoded) {
    const Bytes clip = scriptedClip("S I0 P1 P2 P3 P4 P5 P6 P7");
    constexpr int kFrames = 8;
    constexpr int kShortPulls = 3;
    for (const bool indexed : {false, true}) {
        for (int failing = 0;; ++failing) {
            SCOPED_TRACE(testing::Message() << (indexed ? "indexed, " : "") << "allocation " << failing);
            TestStream stream(clip);
            if (indexed) kvdCreateVideoIndexTable(stream);
            // The first frame is pulled before the watch, so it is there whatever fails. The array
            // has room for twice the clip's frames, so that repeated ones reach the order check
            // below instead of overrunning it.
            std::array<int, 2 * kFrames> numbers{stream.next()->displayNumber};
            kvdSetVideoFrameBufferSize(stream, 1000, 0);
            std::array<int32_t, kShortPulls> statuses{};
            size_t pulled = 1;
            // Memory stays short from this allocation on, so a retry can't help and the pulls must
            // live on what was already decoded.
            allocations = {.watched = true, .failing = failing, .lasting = true};
            for (int32_t& status : statuses) {
                VideoFrame* frame = nullptr;
                status = kvdGetNextVideoFrame(stream, &frame);
                if (status == KVD_OK) numbers.at(pulled++) = frame->displayNumber;
            }
            const bool ranShort = failing < allocations.made;
            allocations = {};
            // Only a pull that has nothing decoded to hand out fails.
            const size_t failed = kShortPulls + 1 - pulled;
            // Failures must come before successes. If pulled is 3, two of the three pulls
            // succeeded, failed is 1, and the first status has to be ERR_NO_MEMORY.
            EXPECT_TRUE(std::ranges::all_of(statuses.begin(), statuses.begin() + failed,
                                            [](int32_t status) { return status == ERR_NO_MEMORY; }));

            // With the memory that a smaller window leaves, the pulls go on: through an index after the
            // frame last handed out, else after the frames that the large window held (and lost).
            kvdSetVideoFrameBufferSize(stream, 2, 0);
            while (const VideoFrame* frame = stream.next()) numbers.at(pulled++) = frame->displayNumber;
            const std::span<const int> got(numbers.data(), pulled);
            // Finding no neighbours with left >= right means that the numbers strictly rise: 1, 2,
            // 2 would be caught, while a gap such as 1, 2, 5 passes.
            EXPECT_TRUE(std::ranges::adjacent_find(got, std::greater_equal()) == got.end());
            if (indexed) {
                // With an index gaps are ruled out too: the eight frames must all arrive.
                EXPECT_EQ(got.size(), size_t{kFrames});
            }
            if (!ranShort) break;
        }
    }
}

TEST(Allocation, APrescanThatRunsShortLosesNoFrame) {
    const Bytes clip = loadFixture("420-mixed.m2v");
    const auto numbers = [&](int failing) {
        TestStream stream(clip);
        kvdSetVideoSP_Prescan(stream, 1);
        std::array<int, 64> numbers{};
        size_t pulled = 0;
        allocations = {.watched = true, .failing = failing};
        // A pull that fails is simply repeated. The size limit ends the loop should the stream
        // never report its end.
        for (int32_t status = KVD_OK; status != ERR_END_OF_STREAM && pulled < numbers.size();) {
            VideoFrame* frame = nullptr;
            status = kvdGetNextVideoFrame(stream, &frame);
            if (status == KVD_OK) numbers.at(pulled++) = frame->displayNumber;
        }
        const bool failed = failing < allocations.made;
        allocations = {};
        return std::pair{numbers, failed};
    };
    // The run with -1 fails nothing and gives the numbers to compare with. Its second value is of
    // no use, since -1 is below any count.
    const auto [played, unused] = numbers(-1);
    for (int failing = 0;; ++failing) {
        const auto [got, failed] = numbers(failing);
        // Compares the whole arrays, so a lost frame also shows as a 0 where playback has a
        // number.
        EXPECT_EQ(got, played) << "allocation " << failing;
        if (!failed) break;
    }
}

TEST(Allocation, APrescanThatMemoryStopsIsToldOnceWithOrWithoutAQueue) {
    const Bytes clip = loadFixture("420-mixed.m2v");
    const size_t frames = TestStream(clip).playAll().size();
    for (const auto& [ahead, behind] : {std::pair{0, 0}, {2, 0}, {5, 2}}) {
        for (int failing = 0;; ++failing) {
            SCOPED_TRACE(testing::Message()
                         << "window " << ahead << "/" << behind << ", allocation " << failing);
            TestStream stream(clip);
            kvdSetVideoSP_Prescan(stream, 1);
            kvdSetVideoFrameBufferSize(stream, ahead, behind);
            std::array<int, 64> numbers{};
            size_t pulled = 0;
            int failures = 0;
            allocations = {.watched = true, .failing = failing};
            for (int32_t status = KVD_OK; status != ERR_END_OF_STREAM && pulled < numbers.size();) {
                VideoFrame* frame = nullptr;
                status = kvdGetNextVideoFrame(stream, &frame);
                if (status == KVD_OK) numbers.at(pulled++) = frame->displayNumber;
                failures += status == ERR_NO_MEMORY ? 1 : 0;
            }
            const bool failed = failing < allocations.made;
            allocations = {};
            // Every frame comes once, in order, whatever failed.
            ASSERT_EQ(pulled, frames);
            for (size_t frame = 0; frame < pulled; ++frame) EXPECT_EQ(numbers.at(frame), int(frame) + 1);
            // A window that holds fewer frames is no failure, but an index that is lost is told.
            EXPECT_LE(failures, 1);
            if (kvdIsVideoStreamIndexed(stream) != KVD_OK) {
                // A stream left without its index must have reported that exactly once; one that
                // has its index may have reported one failure or none.
                EXPECT_EQ(failures, 1);
            }
            if (!failed) break;
        }
    }
}

TEST(Allocation, AStepBackThatMemoryLeavesWithoutAFrameSaysSo) {
    constexpr int kBehind = 2;
    for (int failing = 0;; ++failing) {
        SCOPED_TRACE(testing::Message() << "allocation " << failing);
        TestStream stream("420-mixed.m2v");
        kvdSetVideoFrameBufferSize(stream, 1, kBehind);
        allocations = {.watched = true, .failing = failing, .lasting = true};
        int shown = 0;
        for (int pull = 0; pull < 6; ++pull) {
            VideoFrame* frame = nullptr;
            // A failed pull leaves shown at the last frame that did arrive, which is where the
            // steps back start.
            if (kvdGetNextVideoFrame(stream, &frame) == KVD_OK) shown = frame->displayNumber;
        }
        int steps = 0;
        int32_t status = KVD_OK;
        // From frame 6 the steps must give 5, then 4; steps ends as the number that succeeded.
        for (VideoFrame* frame = nullptr; (status = kvdGetPrevVideoFrame(stream, &frame)) == KVD_OK; ++steps)
            EXPECT_EQ(frame->displayNumber, shown - steps - 1);
        const bool ranShort = failing < allocations.made;
        allocations = {};
        // Without an index a step back reaches the frames that the window holds, fewer for lack of memory.
        if (shown - steps < 2) {
            // Here the host stands on frame 1, or no frame was ever shown, so nothing lies before
            // it, whatever the memory.
            EXPECT_EQ(status, ERR_NO_PREVIOUS_FRAME);
        } else {
            // From frame 6, two steps use up the window and the third gets ERR_END_OF_STREAM.
            // Stopping after fewer means that memory kept the window short.
            EXPECT_EQ(status, steps < kBehind ? ERR_NO_MEMORY : ERR_END_OF_STREAM);
        }
        if (!ranShort) break;
    }
}

TEST(Allocation, SteadyDecodingNeedsNone) {
    for (const int queued : {0, 2}) {
        TestStream stream("420-mixed.m2v");
        kvdSetVideoFrameBufferSize(stream, queued, queued);
        // Pulls one frame more than the window looks ahead, so that buffers are made before the
        // count starts.
        for (int pull = 0; pull <= queued; ++pull) stream.next();
        int frames = 0;
        allocations = {.watched = true};
        while (kvdNextVideoFrame(stream) == KVD_OK) ++frames;
        EXPECT_EQ(std::exchange(allocations, {}).made, 0);
        // Without this, a stream that ended at once would pass with no allocations and nothing
        // decoded.
        EXPECT_GT(frames, 10);
    }
}

}  // namespace
}  // namespace kvd::test
