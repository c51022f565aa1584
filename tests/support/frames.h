#pragma once

#include <kvd/frame.h>

#include <memory>

#include "support/bytes.h"

namespace kvd::test {

struct DestroyFrame {
    void operator()(VideoFrame* frame) const { kvdDestroyVideoFrame(frame); }
};

/// A frame that the host made or duplicated.
using HostFrame = std::unique_ptr<VideoFrame, DestroyFrame>;

/// The visible samples: Y, then Cb, then Cr. A subsampled chroma row has (lumaWidth + 1) / 2 of them.
Bytes planarBytes(const VideoFrame& frame);

/// The luma that planarBytes() begins with.
Bytes planarLuma(const VideoFrame& frame);

/// The CRC-32 of planarBytes(), as listed in checksums.txt.
uint32_t checksum(const VideoFrame& frame);

inline int lumaAt(const VideoFrame& frame, size_t x, size_t y) {
    return frame.lumaPlane[y * frame.lumaStride + x];
}

/// `x` and `y` count chroma samples.
inline int cbAt(const VideoFrame& frame, size_t x, size_t y) {
    return frame.chromaPlane[y * frame.chromaStride + 2 * x];
}
inline int crAt(const VideoFrame& frame, size_t x, size_t y) {
    return frame.chromaPlane[y * frame.chromaStride + 2 * x + 1];
}

}  // namespace kvd::test
