/*
 * Flattens a decoded frame into tightly packed planes, so that comparisons and checksums don't
 * depend on stride or on what lies beyond the visible width.
 */
#include "support/frames.h"

namespace kvd::test {

Bytes planarBytes(const VideoFrame& frame) {
    Bytes bytes;
    for (size_t y = 0; y < frame.lumaHeight; ++y) {
        const uint8_t* row = frame.lumaPlane + y * frame.lumaStride;
        bytes.insert(bytes.end(), row, row + frame.lumaWidth);
    }
    // chromaWidth counts interleaved Cb and Cr bytes: 5 of them give 3 samples of each.
    const size_t chromaSamples = (frame.chromaWidth + 1) / 2;
    for (const auto sampleAt : {cbAt, crAt})
        for (size_t y = 0; y < frame.chromaHeight; ++y)
            for (size_t x = 0; x < chromaSamples; ++x)
                bytes.push_back(static_cast<uint8_t>(sampleAt(frame, x, y)));
    return bytes;
}

Bytes planarLuma(const VideoFrame& frame) {
    Bytes luma = planarBytes(frame);
    // Luma comes first, so the cut drops just the chroma.
    luma.resize(size_t{frame.lumaWidth} * frame.lumaHeight);
    return luma;
}

uint32_t checksum(const VideoFrame& frame) { return crc32(planarBytes(frame)); }

}  // namespace kvd::test
