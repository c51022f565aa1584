// The exports that scan a stream, and save and load its index.
#include <kvd/navigation.h>

#include "api/handles.h"
#include "stream/index_file.h"

using namespace kvd;

namespace {

// Builds a stream's index table by a scan, moves it to and from a file, and answers questions
// about frame counts and ends. Every export here but kvdIsVideoStreamIndexed runs under
// `changing`, so a callback that tries to start another one during a scan gets ERR_BUSY. The table
// is kept in stream->index, where the scan, the file calls and the getters all find it.
bool isPath(const char* path) { return path != nullptr && *path != '\0'; }

}  // namespace

int32_t kvdCreateVideoIndexTable(VideoStream* stream) {
    return changing(stream,
                    [&] { return stream->navigator.scanner().idxCreateIndexTable(stream->index.table); });
}

int32_t kvdCreateVideoIndexTableEdit(VideoStream* stream, int32_t frameCount) {
    return changing(stream, [&] {
        return stream->navigator.scanner().idxCreateIndexTableEdit(stream->index,
                                                                   static_cast<uint32_t>(frameCount));
    });
}

int32_t kvdIsVideoStreamIndexed(VideoStream* stream) {
    // Needs only `reading`, so a callback may ask this even while the stream is busy.
    return reading(stream, [&] { return stream->index.table.valid() ? KVD_OK : ERR_NOT_INDEXED; });
}

int32_t kvdWriteVideoIndexTable(VideoStream* stream, const char* path) {
    return changing(stream, [&] {
        // The path is judged inside the body, so a bad handle or a busy stream is reported before
        // a bad path.
        return isPath(path) ? idxWriteIndexFile(stream->index.table, stream->source, path) : ERR_BAD_ARGUMENT;
    });
}

int32_t kvdReadVideoIndexTable(VideoStream* stream, const char* path) {
    return changing(stream, [&] {
        if (!isPath(path)) return ERR_BAD_ARGUMENT;
        const Status status = idxReadIndexFile(stream->index.table, stream->source, path);
        // The headers take over the table's summary only after a successful read; a failed one
        // doesn't touch them here.
        if (status == KVD_OK) adoptSummary(stream->headers(), stream->index.table);
        return status;
    });
}

int32_t kvdGetBinaryStartEnd(VideoStream* stream, int32_t* start, int32_t* end) {
    return changing(stream, [&] {
        if (start == nullptr || end == nullptr) return ERR_BAD_ARGUMENT;
        navGetBinaryStartEnd(stream->index.table, *start, *end);
        return KVD_OK;
    });
}

int32_t kvdCountVideoFrames(VideoStream* stream, int32_t* count) {
    return changing(stream, [&] {
        // Must precede freeSlots: a call refused for its argument then leaves the slots and the
        // navigator's place alone.
        if (count == nullptr) return ERR_BAD_ARGUMENT;
        // The count reads the stream from the start, as a seek would: every slot is free.
        stream->driver.freeSlots();
        return stream->navigator.leaveForScan().navCountFrames(*count);
    });
}

int32_t kvdGetLastFrameNumber(VideoStream* stream, int32_t* number) {
    return changing(stream, [&] {
        if (number == nullptr) return ERR_BAD_ARGUMENT;
        stream->driver.freeSlots();  // as for a count
        return stream->navigator.leaveForScan().navGetLastFrameNumber(*number);
    });
}
