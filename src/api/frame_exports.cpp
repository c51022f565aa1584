// The exports for the frames that a host owns.
#include <kvd/frame.h>

#include "api/handles.h"
#include "core/frame.h"

using namespace kvd;

namespace {

// Makes, copies and frees frames that belong to the host. An export that makes one ends here:
// ownership leaves the OwnedFrame for the host's pointer, and a null frame is answered with
// ERR_NO_MEMORY. The host gives the frame back through kvdDestroyVideoFrame. Only
// kvdCreateVideoFrame looks at a stream, and it does so as a reader, so it also works in
// callbacks.
Status giveToHost(OwnedFrame made, VideoFrame** frame) {
    *frame = made.release();
    return *frame != nullptr ? KVD_OK : ERR_NO_MEMORY;
}

}  // namespace

int32_t kvdCreateVideoFrame(VideoStream* stream, VideoFrame** frame) {
    return reading(stream, [&] {
        if (frame == nullptr) return ERR_BAD_ARGUMENT;
        *frame = nullptr;
        // The layout follows the headers and the reduce coefficient as they are now, so a frame
        // made before a change of the coefficient may no longer match.
        const auto format = FrameFormat::of(stream->headers(), stream->parameters.reduceCoefficient);
        return format ? giveToHost(format->makeFrame(), frame) : ERR_NO_PICTURE;
    });
}

int32_t kvdCreateVideoFrameWHC(VideoFrame** frame, int32_t width, int32_t height, int32_t chromaFormat) {
    if (frame == nullptr || width < 1 || height < 1) return ERR_BAD_ARGUMENT;
    // Tested before the cast, so that frmAllocate gets no value outside the two limits.
    if (chromaFormat < KVD_CHROMA_420 || chromaFormat > KVD_CHROMA_444) return ERR_BAD_ARGUMENT;
    return giveToHost(frmAllocate(width, height, static_cast<ChromaFormat>(chromaFormat)), frame);
}

int32_t kvdCopyVideoFrame(const VideoFrame* source, VideoFrame* destination) {
    // The null tests must come first, since the layout test dereferences both pointers.
    if (source == nullptr || destination == nullptr || !frmSameLayout(*source, *destination))
        return ERR_BAD_ARGUMENT;
    frmCopy(*source, *destination);
    return KVD_OK;
}

int32_t kvdDuplicateVideoFrame(const VideoFrame* source, VideoFrame** copy) {
    if (source == nullptr || copy == nullptr) return ERR_BAD_ARGUMENT;
    return giveToHost(frmDuplicate(*source), copy);
}

int32_t kvdCopyVideoFrameMT(void* /*context*/, const VideoFrame* source, VideoFrame* destination) {
    return kvdCopyVideoFrame(source, destination);
}

int32_t kvdDuplicateVideoFrameMT(void* /*context*/, const VideoFrame* source, VideoFrame** copy) {
    return kvdDuplicateVideoFrame(source, copy);
}

int32_t kvdDestroyVideoFrame(VideoFrame* frame) {
    if (frame == nullptr) return ERR_BAD_ARGUMENT;
    frmRelease(frame);
    return KVD_OK;
}
