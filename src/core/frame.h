// Making, copying and freeing frames, whether a stream or the host owns them.
#pragma once

#include <kvd/frame.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/picture.h"
#include "core/samples.h"

namespace kvd {

/// Readable bytes after every plane: two rows and a little more. Kernels may load them, but never use them.
constexpr uint64_t planeSlack(uint64_t stride) { return 2 * stride + 64; }

/// Frees a frame and its planes. Accepts null.
void frmRelease(VideoFrame* frame);

struct FrameDeleter {
    void operator()(VideoFrame* frame) const { frmRelease(frame); }
};

/// Where a function makes a frame, null means that memory is short.
using OwnedFrame = std::unique_ptr<VideoFrame, FrameDeleter>;

struct PlaneSizes {
    uint64_t luma, chroma, widestStride;
};

/// In bytes. Strides and the rows of the planes are rounded up to 32.
PlaneSizes frmPlaneSizes(uint32_t width, uint32_t height, ChromaFormat format);

/// Makes a black frame of a zeroed record that has planes of those sizes.
void frmInitialise(VideoFrame& frame, uint32_t width, uint32_t height, ChromaFormat format);

/// A black frame.
OwnedFrame frmAllocate(uint32_t width, uint32_t height, ChromaFormat format);

/// A new frame with the whole record and the samples of `source`, but no direct-output buffer.
OwnedFrame frmDuplicate(const VideoFrame& source);

/// Whether the planes of one can take the samples of the other.
bool frmSameLayout(const VideoFrame& one, const VideoFrame& other);

/// Copies all but the chunk rate, the user data and the direct-output buffer. Needs the same layout.
void frmCopy(const VideoFrame& source, VideoFrame& destination);

/// Copies all but the direct-output buffer: what frmCopy does, and the chunk rate and the user data.
void frmCopyWhole(const VideoFrame& source, VideoFrame& destination);

void frmFillBlack(VideoFrame& frame);

/// Gives the frame a luma plane of `size` bytes that begins with the `lumaSize` bytes of the old one.
[[nodiscard]] bool frmEnlargeLuma(VideoFrame& frame, size_t size);

inline PlaneRows frmPlanes(const VideoFrame& frame) {
    return {{frame.lumaPlane, static_cast<ptrdiff_t>(frame.lumaStride)},
            {frame.chromaPlane, static_cast<ptrdiff_t>(frame.chromaStride)}};
}

}  // namespace kvd
