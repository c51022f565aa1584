// The exports that pull frames, seek, and look into the frame queue.
#include <kvd/navigation.h>
#include <kvd/stream.h>

#include "api/handles.h"

using namespace kvd;

namespace {

/// An export that is one call of the navigator.
template <class Move, class... Arguments>
Status moving(VideoStream* stream, Move move, Arguments... arguments) {
    // The lambda captures by reference, which holds because `changing` runs it before this
    // function returns. The navigator is reached only after the handle has been accepted.
    return changing(stream, [&] { return (stream->navigator.*move)(arguments...); });
}

/// The same, which also gives the frame reached.
template <class Move, class... Arguments>
Status pulling(VideoStream* stream, VideoFrame** frame, Move move, Arguments... arguments) {
    return changing(stream, [&] {
        // Tested before the move: without a place for the frame, the stream must not advance.
        if (frame == nullptr) return ERR_BAD_ARGUMENT;
        // A failed move sets the host's pointer to null, so it can't go on using the frame of an
        // earlier pull by mistake. If the handle is refused, the pointer isn't touched.
        const Status status = (stream->navigator.*move)(arguments...);
        *frame = status == KVD_OK ? stream->navigator.outputFrame() : nullptr;
        return status;
    });
}

/// A getter of two figures of the queue.
Status gettingFromQueue(VideoStream* stream, int32_t* first, int (FrameQueue::*firstFigure)() const,
                        int32_t* second, int (FrameQueue::*secondFigure)() const) {
    return reading(stream, [&] {
        const FrameQueue& queue = stream->navigator.queue();
        if (first == nullptr || second == nullptr) return ERR_BAD_ARGUMENT;
        // Both outputs are written only after this test, so a stream whose queue was never
        // requested leaves them unchanged.
        if (!queue.requested()) return ERR_NO_FRAME_BUFFER;
        *first = (queue.*firstFigure)();
        *second = (queue.*secondFigure)();
        return KVD_OK;
    });
}

// NaN fails both comparisons and is no rate.
bool isRate(double value) { return value >= 0.0 && value <= 1.0; }

/// A seek frees every slot, also one that finds no frame or stops, unless it was refused at once for want
/// of an index or for its argument.
template <class Seek>
Status seeking(VideoStream* stream, Seek&& seek) {
    return changing(stream, [&] {
        const Status status = seek();
        // For example, ERR_OUT_OF_RANGE leaves the slots as they are, while ERR_END_OF_STREAM from
        // a seek that ran off the end frees them. Seeks that validate their argument do so inside
        // the `seek` body, so that their refusal passes through this test.
        const bool refused = status == ERR_NOT_INDEXED || status == ERR_OUT_OF_RANGE;
        if (status != KVD_OK && !refused) stream->driver.freeSlots();
        return status;
    });
}

}  // namespace

// Pulls.

int32_t kvdNextVideoFrame(VideoStream* stream) {
    return moving(stream, &Navigator::navNextFrame, Pull::kByWorkMode);
}

int32_t kvdGetNextVideoFrame(VideoStream* stream, VideoFrame** frame) {
    return pulling(stream, frame, &Navigator::navNextFrame, Pull::kByWorkMode);
}

int32_t kvdNextVideoFrameStreamOrder(VideoStream* stream) {
    return moving(stream, &Navigator::navNextFrame, Pull::kStreamOrder);
}

int32_t kvdGetNextVideoFrameStreamOrder(VideoStream* stream, VideoFrame** frame) {
    return pulling(stream, frame, &Navigator::navNextFrame, Pull::kStreamOrder);
}

int32_t kvdGetNextVideoFrameEdit(VideoStream* stream, VideoFrame** frame) {
    return pulling(stream, frame, &Navigator::navNextFrame, Pull::kEdit);
}

int32_t kvdPrevVideoFrame(VideoStream* stream) { return moving(stream, &Navigator::navPrevFrame); }

int32_t kvdGetPrevVideoFrame(VideoStream* stream, VideoFrame** frame) {
    return pulling(stream, frame, &Navigator::navPrevFrame);
}

// Gives the current output frame again without moving the stream. It runs under `changing`, so
// callbacks of a busy stream are refused.
int32_t kvdGetVideoFrame(VideoStream* stream, VideoFrame** frame) {
    return changing(stream, [&] {
        if (frame == nullptr) return ERR_BAD_ARGUMENT;
        *frame = stream->navigator.outputFrame();
        if (*frame != nullptr) return KVD_OK;
        // A missing frame has two meanings: if something was decoded before, the stream has run
        // out; if not, nothing has been pulled yet.
        return stream->driver.hasDecoded() ? ERR_END_OF_STREAM : ERR_NO_FRAME_YET;
    });
}

// Seeks.

int32_t kvdSetVideoFrameNumber(VideoStream* stream, int32_t number) {
    return seeking(stream, [&] { return stream->navigator.navSetFrameNumber(number); });
}

int32_t kvdSetVideoFrameNumberEdit(VideoStream* stream, int32_t number) {
    return seeking(stream, [&] { return stream->navigator.navSetFrameNumberEdit(number); });
}

int32_t kvdSetRateVideoPosition(VideoStream* stream, double rate) {
    return seeking(stream, [&] {
        // Refused inside the seek and not ahead of it, so a bad handle is reported first and the
        // slots survive a bad rate.
        if (!isRate(rate)) return ERR_OUT_OF_RANGE;
        return stream->navigator.navSetPosition({.kind = SeekTarget::Kind::kRate, .rateOrTime = rate});
    });
}

int32_t kvdSetRateVideoPositionEdit(VideoStream* stream, double rate) {
    return seeking(stream, [&] {
        return isRate(rate) ? stream->navigator.navSetRatePositionEdit(rate) : ERR_OUT_OF_RANGE;
    });
}

int32_t kvdSetTimeVideoPosition(VideoStream* stream, double seconds) {
    return seeking(stream, [&] {
        // Written as a negation so that NaN is refused too; `seconds < 0.0` would let it through.
        if (!(seconds >= 0.0)) return ERR_OUT_OF_RANGE;
        // The source must hear the bit rate before the seek by time begins, or it would work with
        // whatever rate it was told earlier.
        stream->source.announceBitRate(stream->headers().sequence.bitRate);
        return stream->navigator.navSetPosition({.kind = SeekTarget::Kind::kTime, .rateOrTime = seconds});
    });
}

int32_t kvdSetAbsVideoPosition(VideoStream* stream, SourcePosition position) {
    const SeekTarget place{.kind = SeekTarget::Kind::kPosition, .position = position};
    // The position isn't checked here. The navigator judges it, and its status decides in
    // `seeking` whether the slots are freed.
    return seeking(stream, [&] { return stream->navigator.navSetPosition(place); });
}

// Asks through the reader and so needs `consulting`; the time position below comes from the driver
// and gets by with `getting`.
int32_t kvdGetRateVideoPosition(VideoStream* stream, double* rate) {
    return consulting(stream,
                      [&] { return rate ? stream->reader.srcRateOfCurrentByte(rate) : ERR_BAD_ARGUMENT; });
}

int32_t kvdGetTimeVideoPosition(VideoStream* stream, double* seconds) {
    return getting(stream, seconds, [&] { return stream->driver.timePosition(); });
}

int32_t kvdGetAbsVideoPosition(VideoStream* stream, SourcePosition* position) {
    return consulting(
        stream, [&] { return position ? stream->reader.srcGetAbsPosition(position) : ERR_BAD_ARGUMENT; });
}

// The frame queue.

int32_t kvdGetVideoFrameBufferSize(VideoStream* stream, int32_t* ahead, int32_t* behind) {
    // The figures are passed as member pointers in the order of the host's arguments, so each
    // pointer must stay next to its own output.
    return gettingFromQueue(stream, ahead, &FrameQueue::ahead, behind, &FrameQueue::behind);
}

int32_t kvdGetVideoFrameBufferUtilization(VideoStream* stream, int32_t* high, int32_t* low) {
    return gettingFromQueue(stream, high, &FrameQueue::high, low, &FrameQueue::low);
}

int32_t kvdGetBufferedVideoFrame(VideoStream* stream, int32_t index, VideoFrame** frame) {
    // Being a reader, this works in callbacks. The index is left for bufferedFrame to judge, and
    // the host's pointer is passed by reference for it to fill.
    return reading(stream,
                   [&] { return frame ? stream->navigator.bufferedFrame(index, *frame) : ERR_BAD_ARGUMENT; });
}

// Coded pictures.

int32_t kvdGetNextVideoFrameBin(VideoStream* stream, VideoFrame** frame) {
    return pulling(stream, frame, &Navigator::navNextFrameBin);
}

int32_t kvdSetVideoFrameNumberBin(VideoStream* stream, int32_t number) {
    // Goes through `moving` and not `seeking`, so a failure here doesn't free the slots.
    return moving(stream, &Navigator::navSetFrameNumberBin, number);
}

int32_t kvdGetVideoFrameBin(VideoStream* stream, VideoFrame** frame) {
    // Pulls of coded pictures also leave their result in the navigator's outputFrame(), so one
    // getter serves both kinds and gives the current one.
    return kvdGetVideoFrame(stream, frame);
}

int32_t kvdGetSequenceHeader(VideoStream* stream, VideoFrame** frame) {
    // The header comes back as a frame through outputFrame() as well, like a pulled picture.
    return pulling(stream, frame, &Navigator::navCopySequenceHeader);
}

// Changes nothing and only reports on the handle: KVD_OK for a live idle stream, ERR_BUSY for one
// inside a changing call.
int32_t kvdSwapBuffer(VideoStream* stream) { return vsCheckHandle(stream); }
