// Telling live stream handles from everything else.
#pragma once

#include <utility>

#include "core/status.h"
#include "stream/video_stream.h"

namespace kvd {

// The handles of all live streams are listed, so a pointer is judged without being followed: one to
// unreadable or freed memory is simply not on the list. None of these takes a lock or makes a system call.

/// False when memory is short.
[[nodiscard]] bool registerHandle(const VideoStream* stream);
void unregisterHandle(const VideoStream* stream);

/// For the calls that are safe in callbacks.
Status vsCheckHandleRead(const VideoStream* stream);

/// For the calls that change a stream.
Status vsCheckHandle(const VideoStream* stream);

/// The body of an export that is safe in callbacks.
template <class Body>
Status reading(VideoStream* stream, Body&& body) {
    const Status status = vsCheckHandleRead(stream);
    return status != KVD_OK ? status : body();
}

/// The body of an export that changes the stream. Until it is over, every other such call is refused.
template <class Body>
Status changing(VideoStream* stream, Body&& body) {
    if (const Status status = vsCheckHandle(stream)) return status;
    stream->busy = true;
    const Status status = body();
    stream->busy = false;
    return status;
}

/// The body of an export that is safe in callbacks but asks the source, which may call back into the
/// library. Meanwhile the stream refuses what `changing` refuses; it may already be inside such a call.
template <class Body>
Status consulting(VideoStream* stream, Body&& body) {
    if (const Status status = vsCheckHandleRead(stream)) return status;
    const bool wasBusy = std::exchange(stream->busy, true);
    const Status status = body();
    stream->busy = wasBusy;
    return status;
}

/// A getter: stores what `value` returns.
template <class Out, class Value>
Status getting(VideoStream* stream, Out* out, Value&& value) {
    return reading(stream, [&] {
        if (out == nullptr) return ERR_BAD_ARGUMENT;
        *out = value();
        return KVD_OK;
    });
}

}  // namespace kvd
