// The exports that make, connect, describe and destroy a stream.
#include <kvd/stream.h>

#include <memory>
#include <new>

#include "api/handles.h"

using namespace kvd;

namespace {

// Builds a stream around a host's source, tears it down, and reports on it in between. Creation
// first checks the source, then allocates the stream under a StreamDeleter, and vsInitStream lists
// the handle as its last step, so other exports refuse the pointer until the stream is ready. A
// failure after the allocation goes through the same deleter as kvdDestroyVideoStream. The other
// exports then rely on the handle checks.
Status checkSource(const Source& source) {
    SourceDescription description{};
    if (const Status status = source.describe(&description)) return status;
    // No video at all has its own answer: a count of 0 gives ERR_WRONG_STREAM_KIND, while 2 gives
    // ERR_UNSUPPORTED_SOURCE below, as does an unknown kind.
    if (description.videoStreamCount == 0) return ERR_WRONG_STREAM_KIND;
    const bool known =
        description.kind >= KVD_SOURCE_ELEMENTARY && description.kind <= KVD_SOURCE_MULTIPLEXED_2;
    return known && description.videoStreamCount == 1 ? KVD_OK : ERR_UNSUPPORTED_SOURCE;
}

// Stops at the first step that fails and undoes nothing itself; the caller's StreamDeleter does
// that. Registration comes last, and its only failure is a lack of memory.
Status vsInitStream(VideoStream& stream) {
    if (const Status status = stream.source.open()) return status;
    if (const Status status = stream.reader.bsCreate()) return status;
    if (const Status status = stream.source.selectFirstVideoStream()) return status;
    return registerHandle(&stream) ? KVD_OK : ERR_NO_MEMORY;
}

/// The host's callbacks can still use the getters while they are told of the end.
struct StreamDeleter {
    // The order matters. With `busy` set, callbacks told of the release get ERR_BUSY from calls
    // that change the stream, while the handle is still listed for the getters. It leaves the list
    // before the delete, so the list never holds a freed pointer. A stream that was never
    // registered passes too, since unregisterHandle then finds no slot.
    void operator()(VideoStream* stream) const {
        stream->busy = true;
        stream->source.setConnected(false);
        stream->driver.announceRelease();
        unregisterHandle(stream);
        delete stream;
    }
};

StreamInfo vsGetStreamInfo(VideoStream& stream) {
    const Headers& headers = stream.headers();
    const IndexTable& table = stream.index.table;
    const IndexSummary& summary = table.summary();
    // A valid table supplies all the figures, including the frame count of its scan. The display
    // numbers are handed out as a pointer into the table's storage, not as a copy.
    if (table.valid())
        return {.mpegVersion = summary.mpegVersion,
                .width = summary.width,
                .height = summary.height,
                .chromaFormat = summary.chromaFormat,
                .frameCount = summary.totalPictures,
                .framesPerSecond = summary.framesPerSecond,
                .bitRate = static_cast<int32_t>(summary.bitRate),
                .longestGap = summary.longestGap,
                .indexEntries = summary.entryCount,
                .indexDisplayNumbers = table.displayNumbers().data()};

    // Without a table, the frame count is derived from the bit rate and frame rate by the source,
    // and the index fields are zero or null.
    const FrameFormat& format = stream.driver.frameFormat();
    return {.mpegVersion = headers.mpegVersion,
            .width = static_cast<int32_t>(format.width),
            .height = static_cast<int32_t>(format.height),
            .chromaFormat = headers.sequenceExtension.chromaFormat,
            .frameCount = stream.source.framesAtBitRate(headers.sequence.bitRate, headers.framesPerSecond),
            .framesPerSecond = headers.framesPerSecond,
            .bitRate = static_cast<int32_t>(headers.sequence.bitRate),
            .longestGap = 0,
            .indexEntries = 0,
            .indexDisplayNumbers = nullptr};
}

}  // namespace

int32_t kvdCreateVideoStream(VideoStream** stream, SourceInterface* source) {
    if (stream == nullptr || source == nullptr) return ERR_BAD_ARGUMENT;
    *stream = nullptr;
    // The host's pointer is already null here, so it stays null on this and every later failure.
    if (const Status status = checkSource(Source(*source))) return status;

    // From here on each early return destroys the stream through StreamDeleter. If the allocation
    // gave null, unique_ptr doesn't call the deleter.
    std::unique_ptr<VideoStream, StreamDeleter> created(new (std::nothrow) VideoStream(*source));
    if (!created) return ERR_NO_MEMORY;
    if (const Status status = vsInitStream(*created)) return status;
    *stream = created.release();
    return KVD_OK;
}

// Can't use `changing`, which writes stream->busy after its body and would then write to the
// deleted stream. The check alone still refuses a call made from inside a callback of a busy
// stream.
int32_t kvdDestroyVideoStream(VideoStream* stream) {
    if (const Status status = vsCheckHandle(stream)) return status;
    StreamDeleter()(stream);
    return KVD_OK;
}

int32_t kvdConnectVideoStream(VideoStream* stream) {
    return changing(stream, [&] { return stream->source.setConnected(true); });
}

int32_t kvdDisconnectVideoStream(VideoStream* stream) {
    return changing(stream, [&] { return stream->source.setConnected(false); });
}

int32_t kvdTestVideoStream(VideoStream* stream, SourceDescription* description) {
    return changing(stream,
                    [&] { return description ? stream->source.describe(description) : ERR_BAD_ARGUMENT; });
}

int32_t kvdSetActiveVideoLayer(VideoStream* stream, int32_t streamId) {
    return changing(stream, [&] {
        if (streamId < KVD_FIRST_VIDEO_STREAM_ID || streamId > KVD_LAST_VIDEO_STREAM_ID)
            return ERR_OUT_OF_RANGE;
        return stream->source.selectStream(streamId);
    });
}

int32_t kvdGetActiveVideoLayer(VideoStream* stream, int32_t* streamId) {
    return consulting(stream, [&] {
        return streamId ? stream->source.getInfo(SRC_INFO_ACTIVE_STREAM, streamId) : ERR_BAD_ARGUMENT;
    });
}

// Uses `consulting` because the frame count may have to be asked of the source. `*info` is written
// only once the pointer is known to be good.
int32_t kvdGetVideoStreamInfo(VideoStream* stream, StreamInfo* info) {
    return consulting(stream, [&] {
        if (info == nullptr) return ERR_BAD_ARGUMENT;
        *info = vsGetStreamInfo(*stream);
        return KVD_OK;
    });
}

int32_t kvdGetVideoStreamType(VideoStream* stream, int32_t* mpegVersion) {
    return getting(stream, mpegVersion, [&] { return stream->headers().mpegVersion; });
}

int32_t kvdGetVideoDecoderID(VideoStream* stream, uint32_t* decoderId) {
    return getting(stream, decoderId, [&] { return stream->source.decoderId(); });
}

int32_t kvdGetVideoLibraryVersion(const VersionInfo** version) {
    // Static, so the pointer given to the host stays good after the call and needs no release.
    static constexpr VersionInfo kVersion{.version = 1, .revision = 75, .buildDate = __DATE__, .code = "Q4"};
    if (version == nullptr) return ERR_BAD_ARGUMENT;
    *version = &kVersion;
    return KVD_OK;
}
