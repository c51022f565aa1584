// Creating, connecting and destroying streams; handles; frames that the host owns.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <set>

#include "support/stream_helpers.h"

namespace kvd::test {
namespace {

// Follows a stream from creation to destruction through the calls that reach its source, which the
// example source can log, refuse or answer with altered descriptions. The log and the returned
// status together show what each step did and whether a failed creation was undone. Other tests
// pass stale and false handles, or call back into a stream that is busy, where only reading calls
// may succeed. The last ones check what a stream reports about itself, and the layout and copying
// of frames that the host must free.
constexpr SourceCall kDescribe{Slot::kDescribe};
// Connecting and disconnecting use the same slot and differ only in the code, so both parts of a
// SourceCall matter in the comparisons.
constexpr SourceCall kConnect{Slot::kConnect, SRC_CONNECT};
constexpr SourceCall kDisconnect{Slot::kConnect, SRC_DISCONNECT};
constexpr SourceCall kAskForBuffer{Slot::kGetInfo, SRC_INFO_OWNS_BUFFER};
constexpr SourceCall kSelect{Slot::kControl, SRC_CONTROL_SELECT_STREAM};
using Calls = std::vector<SourceCall>;

TEST(LifeCycle, CallsTheSourceInOrderAndOnlyWhenThereIsSomethingToDo) {
    MemorySource source(scriptedClip("S I0"), {.logCalls = true});
    VideoStream* stream = nullptr;
    ASSERT_EQ(kvdCreateVideoStream(&stream, source.get()), KVD_OK);
    // Taking the log out leaves it empty, so the next comparison sees only the calls made after
    // creation.
    EXPECT_EQ(std::exchange(source.calls, {}),
              (Calls{kDescribe, kConnect, kAskForBuffer, kDescribe, kSelect}));

    // The stream is connected already, so of these four calls only the first disconnect and the
    // last connect have work to do. All four return KVD_OK, and the log shows just one call of
    // each kind.
    for (const auto call :
         {kvdConnectVideoStream, kvdDisconnectVideoStream, kvdDisconnectVideoStream, kvdConnectVideoStream})
        EXPECT_EQ(call(stream), KVD_OK);
    // MPEG video streams have the numbers 480 to 495, so these two values lie just outside either
    // end.
    EXPECT_EQ(kvdSetActiveVideoLayer(stream, 479), ERR_OUT_OF_RANGE);
    EXPECT_EQ(kvdSetActiveVideoLayer(stream, 496), ERR_OUT_OF_RANGE);
    EXPECT_EQ(kvdSetActiveVideoLayer(stream, 480), KVD_OK);
    SourceDescription description{};
    EXPECT_EQ(kvdTestVideoStream(stream, &description), KVD_OK);
    EXPECT_EQ(description.videoStreamCount, 1);
    EXPECT_EQ(std::exchange(source.calls, {}), (Calls{kDisconnect, kConnect, kSelect, kDescribe}));

    uint32_t id = 0;
    int32_t layer = 0;
    EXPECT_EQ(kvdGetVideoDecoderID(stream, &id), KVD_OK);
    EXPECT_EQ(id, MemorySource::kDecoderId);
    EXPECT_EQ(kvdGetActiveVideoLayer(stream, &layer), KVD_OK);
    EXPECT_EQ(layer, 480);
    EXPECT_EQ(kvdNextVideoFrame(stream), KVD_OK);
    EXPECT_EQ(kvdDestroyVideoStream(stream), KVD_OK);
    EXPECT_EQ(source.calls.back(), kDisconnect);
    EXPECT_EQ(source.callsWithWrongId, 0);
}

TEST(LifeCycle, AFailedCreationPassesOnTheStatusAndUndoesTheConnection) {
    const Calls callsUpToFailure[] = {{kDescribe},
                                      {kDescribe, kConnect},
                                      {kDescribe, kConnect, kAskForBuffer, kDescribe},
                                      {kDescribe, kConnect, kAskForBuffer, kDescribe, kSelect}};
    for (Calls expected : callsUpToFailure) {
        MemorySource source({}, {.logCalls = true});
        // A call is logged before this is asked, so a log of the expected length means that the
        // last call listed is being made. The test is for equality, so the disconnect that may
        // follow is let through.
        source.options.refuse = [&, last = expected.size()](const SourceCall&) {
            return source.calls.size() == last ? std::optional(-55) : std::nullopt;
        };
        // The pointer starts out as something other than null, which shows that a failed creation
        // clears it.
        auto* stream = reinterpret_cast<VideoStream*>(&source);
        EXPECT_EQ(kvdCreateVideoStream(&stream, source.get()), -55);
        EXPECT_EQ(stream, nullptr);
        // In the two shorter lists the connection was never made, so there is nothing to undo. In
        // the longer ones a disconnect must follow the call that failed.
        if (expected.size() > 2) expected.push_back(kDisconnect);
        EXPECT_EQ(source.calls, expected);
    }
}

TEST(LifeCycle, TheDescriptionDecidesWhetherAndWhichStreamIsOpened) {
    // The example source refuses to select any stream but 480.
    const struct {
        int kind, videoStreams, entriesFilled;
        // The last three rows differ in the entries that count. With one filled, entry 481 is
        // ignored and the stream opens. With two, 481 is the video stream to select, which the
        // source refuses. INT_MAX claims more entries than there can be and must lead to the same
        // answer.
        int32_t status;
    } cases[] = {{0, 0, 1, ERR_WRONG_STREAM_KIND},  {0, 2, 1, ERR_UNSUPPORTED_SOURCE},
                 {3, 1, 1, ERR_UNSUPPORTED_SOURCE}, {2, 1, 1, KVD_OK},
                 {1, 1, 2, ERR_OUT_OF_RANGE},       {1, 1, INT_MAX, ERR_OUT_OF_RANGE}};
    for (const auto& c : cases) {
        MemorySource source({}, {.editDescription = [&](SourceDescription& description) {
                                description.kind = c.kind;
                                description.videoStreamCount = c.videoStreams;
                                description.entriesFilled = c.entriesFilled;
                                // The description is also requested with no room for entries, and
                                // then there is nothing to write them to.
                                if (description.entryCapacity == 0) return;
                                description.entries[0] = {448, 0, 2};
                                description.entries[1] = {481, 0, KVD_STREAM_TYPE_VIDEO};
                            }});
        VideoStream* stream = nullptr;
        EXPECT_EQ(kvdCreateVideoStream(&stream, source.get()), c.status) << &c - cases;
        kvdDestroyVideoStream(stream);
    }
}

TEST(Handles, OnlyThoseOfLiveStreamsPass) {
    // More than the list of handles has room for at first.
    std::deque<TestStream> streams;
    // A deque builds the streams in place and doesn't move them as it grows.
    for (int count = 0; count < 500; ++count) streams.emplace_back(Bytes());
    // The handle is kept beyond the life of its stream, which ends with the next line.
    VideoStream* const destroyed = streams.front();
    streams.pop_front();
    for (const TestStream& stream : streams) ASSERT_EQ(kvdIsVideoStreamIndexed(stream), ERR_NOT_INDEXED);

    char text[] = "kvd2, but no stream";
    // The three are a handle that was once good, readable memory that is no stream, and an address
    // that probably can't be read at all. The check must therefore compare the pointer with the
    // known handles and not look at what it points to.
    for (VideoStream* bad : {destroyed, reinterpret_cast<VideoStream*>(text),
                             reinterpret_cast<VideoStream*>(4096)}) {  // NOLINT(performance-no-int-to-ptr)
        EXPECT_EQ(kvdNextVideoFrame(bad), ERR_BAD_HANDLE);
        EXPECT_EQ(kvdIsVideoStreamIndexed(bad), ERR_BAD_HANDLE);
        EXPECT_EQ(kvdDestroyVideoStream(bad), ERR_BAD_HANDLE);
    }
    EXPECT_EQ(kvdNextVideoFrame(nullptr), ERR_BAD_ARGUMENT);
}

TEST(Handles, CallbacksCanReadTheStreamButNotChangeIt) {
    struct Host {
        TestStream stream{"mpeg1.m1v", {.stallEvery = 3}};
        std::set<int32_t> changes, reads;
    } host;
    // The callback is a plain function pointer and can't capture anything, so it reaches the host
    // through the user pointer. The sets keep each distinct status once, however many events
    // arrive.
    kvdSetVideoUserCallback(
        host.stream,
        [](const CallbackRecord* record) {
            auto& [stream, changes, reads] = *static_cast<Host*>(record->userPointer);
            if (record->code > EVENT_SLICE) return 0;
            changes.insert({kvdDestroyVideoStream(stream), kvdNextVideoFrame(stream),
                            kvdSetVideoSP_ReduceCoefficient(stream, 2), kvdSetVideoFrameNumber(stream, 1)});
            int32_t value = 0;
            reads.insert(kvdGetVideoWorkMode(stream, &value));
            return 0;
        },
        &host);

    int32_t last = 0;
    const std::function<int32_t()> calls[] = {
        [&] { return host.stream.next() != nullptr ? KVD_OK : ERR_FAILED; },
        [&] { return kvdCreateVideoIndexTable(host.stream); },
        [&] { return kvdCreateVideoIndexTableEdit(host.stream, INT_MAX); },
        [&] { return kvdSetVideoFrameNumber(host.stream, 5); },
        [&] { return kvdPrevVideoFrame(host.stream); },
        [&] { return kvdGetLastFrameNumber(host.stream, &last); }};
    for (const auto& call : calls) {
        EXPECT_EQ(insist(call), KVD_OK);
        // Exactly one status is expected, so the set also proves that the callback ran: without
        // events it would be empty. Exchanging it for an empty one separates this call from the
        // next.
        EXPECT_EQ(std::exchange(host.changes, {}), std::set{ERR_BUSY});
        EXPECT_EQ(std::exchange(host.reads, {}), std::set{KVD_OK});
    }
}

TEST(Handles, ASourceThatGettersAskCanReadTheStreamButNotChangeIt) {
    TestStream stream("mpeg1.m1v");
    stream.next();
    std::set<int32_t> changes, reads;
    // The hook runs inside the source while a getter waits for its answer. It returns no status of
    // its own, so the source goes on to answer as usual and the getter succeeds.
    stream.source.options.refuse = [&](const SourceCall&) -> std::optional<int32_t> {
        changes.insert({kvdDestroyVideoStream(stream), kvdSetVideoSP_ReduceCoefficient(stream, 2)});
        int32_t value = 0;
        reads.insert(kvdGetVideoWorkMode(stream, &value));
        return std::nullopt;
    };

    StreamInfo info{};
    int32_t layer = 0;
    double rate = 0.0;
    SourcePosition position{};
    const std::function<int32_t()> getters[] = {[&] { return kvdGetVideoStreamInfo(stream, &info); },
                                                [&] { return kvdGetActiveVideoLayer(stream, &layer); },
                                                [&] { return kvdGetRateVideoPosition(stream, &rate); },
                                                [&] { return kvdGetAbsVideoPosition(stream, &position); }};
    for (const auto& getter : getters) {
        EXPECT_EQ(getter(), KVD_OK);
        EXPECT_EQ(std::exchange(changes, {}), std::set{ERR_BUSY});
        EXPECT_EQ(std::exchange(reads, {}), std::set{KVD_OK});
    }
    // The hook refers to the two sets, which are destroyed before the stream, and destroying the
    // stream calls the source once more. With the hook gone, the change below also shows that the
    // stream isn't left busy.
    stream.source.options.refuse = {};
    EXPECT_EQ(kvdSetVideoSP_ReduceCoefficient(stream, 1), KVD_OK);
}

TEST(StreamInfo, TellsWhatDecodingAndThenTheIndexHaveShown) {
    // 400 bits a second at 25 frames a second: two bytes a frame.
    const Bytes clip =
        StreamBuilder().sequenceHeader({.width = 48, .bitRate = 1}).pictureHeader().flatSlices(9).bytes();
    TestStream stream(clip);
    const auto figures = [&] {
        const StreamInfo info = infoOf(stream);
        return std::vector<int>{info.mpegVersion,
                                info.width,
                                info.height,
                                info.frameCount,
                                static_cast<int>(info.framesPerSecond),
                                info.bitRate,
                                info.indexEntries};
    };
    // Before any header is read, the rate is already given as 30 and the rest as zero.
    EXPECT_EQ(figures(), (std::vector{0, 0, 0, 0, 30, 0, 0}));
    stream.next();
    // Without an index the frame count is an estimate, the size of the clip divided by the two
    // bytes a frame takes. The index then replaces it with the real count of 1.
    EXPECT_EQ(figures(), (std::vector{1, 48, 32, static_cast<int>(clip.size() / 2), 25, 400, 0}));
    kvdCreateVideoIndexTable(stream);
    EXPECT_EQ(figures(), (std::vector{1, 48, 32, 1, 25, 400, 1}));
}

TEST(HostFrames, HavePaddedBlackPlanes) {
    const struct {
        int width, height, format;
        // Strides and rows are rounded up to multiples of 32, so 720 becomes 736 and 481 becomes
        // 512. Both chroma components share one plane, which is as wide as the luma or, in 4:4:4,
        // twice as wide. In 4:2:0 the chroma height is halved and rounded down, 481 giving 240,
        // and is then padded to 256.
        std::vector<uint32_t> geometry;
    } cases[] = {{720, 480, KVD_CHROMA_420, {736, 736 * 480, 720, 240, 736, 736 * 256}},
                 {721, 481, KVD_CHROMA_420, {736, 736 * 512, 721, 240, 736, 736 * 256}},
                 {33, 1, KVD_CHROMA_422, {64, 64 * 32, 33, 1, 64, 64 * 32}},
                 {352, 288, KVD_CHROMA_444, {352, 352 * 288, 704, 288, 704, 704 * 288}}};
    for (const auto& c : cases) {
        VideoFrame* f = nullptr;
        ASSERT_EQ(kvdCreateVideoFrameWHC(&f, c.width, c.height, c.format), KVD_OK);
        const HostFrame owner(f);
        EXPECT_EQ((std::vector{f->lumaStride, f->lumaSize, f->chromaWidth, f->chromaHeight, f->chromaStride,
                               f->chromaSize}),
                  c.geometry);
        // The whole plane is compared, padding included. Luma 16 with chroma 128 is black in video
        // range.
        EXPECT_EQ(Bytes(f->lumaPlane, f->lumaPlane + f->lumaSize), Bytes(f->lumaSize, 16));
        EXPECT_EQ(Bytes(f->chromaPlane, f->chromaPlane + f->chromaSize), Bytes(f->chromaSize, 128));
    }
    VideoFrame* frame = nullptr;
    EXPECT_EQ(kvdCreateVideoFrameWHC(&frame, 0, 1, KVD_CHROMA_420), ERR_BAD_ARGUMENT);
    EXPECT_EQ(kvdCreateVideoFrameWHC(&frame, 1, 1, 4), ERR_BAD_ARGUMENT);
    // The product is 2 to the power of 32, which would wrap to 0 in 32 bits and pass for a tiny
    // frame if the sizes were worked out that narrowly.
    EXPECT_EQ(kvdCreateVideoFrameWHC(&frame, 65536, 65536, KVD_CHROMA_420), ERR_NO_MEMORY);
    EXPECT_EQ(kvdCreateVideoFrameWHC(&frame, INT_MAX, INT_MAX, KVD_CHROMA_444), ERR_NO_MEMORY);
}

TEST(HostFrames, ACopyLeavesOutWhatADuplicateTakesAlong) {
    TestStream stream("420-frame.m2v");
    stream.setMode(4);
    VideoFrame *copy = nullptr, *duplicate = nullptr, *other = nullptr;
    EXPECT_EQ(kvdCreateVideoFrame(stream, &copy), ERR_NO_PICTURE);
    stream.next();
    // This refers to the stream's own frame, so nothing may be pulled until the comparisons are
    // done.
    const VideoFrame& source = *stream.next();
    ASSERT_EQ(kvdCreateVideoFrame(stream, &copy), KVD_OK);
    ASSERT_EQ(kvdCopyVideoFrameMT(nullptr, &source, copy), KVD_OK);
    ASSERT_EQ(kvdDuplicateVideoFrameMT(nullptr, &source, &duplicate), KVD_OK);
    // The size is the same and only the chroma format differs, which is enough for the copy to be
    // refused.
    ASSERT_EQ(kvdCreateVideoFrameWHC(&other, copy->lumaWidth, copy->lumaHeight, KVD_CHROMA_422), KVD_OK);
    const HostFrame owners[] = {HostFrame(copy), HostFrame(duplicate), HostFrame(other)};

    EXPECT_EQ(kvdCopyVideoFrame(&source, other), ERR_BAD_ARGUMENT);
    // The summaries agree although the copy lacks the chunk rate and the user data, so those two
    // need the checks of their own below.
    EXPECT_EQ(summarise(*copy), summarise(source));
    EXPECT_EQ(summarise(*duplicate), summarise(source));
    EXPECT_EQ(copy->chunkRate, 0.0);
    EXPECT_EQ(copy->userDataLength, 0U);
    EXPECT_GT(duplicate->chunkRate, 0.0);
    ASSERT_GT(duplicate->userDataLength, 0U);
    EXPECT_EQ(std::memcmp(duplicate->userData, source.userData, source.userDataLength), 0);
}

}  // namespace
}  // namespace kvd::test
