#pragma once

#include <kvd/kvd.h>

#include <array>
#include <functional>

#include "support/bytes.h"

namespace kvd::test {

/// The host's side of direct output. Each buffer is an allocation of its exact size, so that sanitizers see
/// any overrun. The memory callback carries no user word, so a thread can have one host at a time.
class OutputHost {
public:
    static constexpr int kSlots = 8;
    static constexpr uint8_t kUnwritten = 7;  ///< What every buffer is filled with when its frame starts.

    /// Turns direct output on with so many of the slots, until the host is destroyed.
    explicit OutputHost(VideoStream* stream, uint32_t fourcc = KVD_FORMAT_YV12, int slots = kSlots);
    ~OutputHost();
    OutputHost(const OutputHost&) = delete;
    OutputHost& operator=(const OutputHost&) = delete;

    /// Without buffers, pictures are decoded as usual, and the host only gets to see their frames.
    bool givesBuffers = true;
    /// Called as a frame starts, with its buffer in place; not for a second field.
    std::function<void(const VideoFrame&)> onFrame = {};
    /// The frame that is being decoded, or was last.
    const VideoFrame* decoding = nullptr;
    /// Of frame and field pictures, each announced with MEM_PICTURE_START.
    int pictureStarts = 0;

private:
    static int32_t onMemory(int32_t code, void* argument);
    void startPicture(VideoFrame& frame);

    VideoStream* stream_;
    int decodeNumber_ = 0;
    std::array<Bytes, kSlots> buffers_;
};

/// A luma sample in the buffer of a frame, in a planar format.
inline int outputLumaAt(const VideoFrame& frame, size_t x, size_t y) {
    return frame.outputBuffer[y * frame.lumaStride + x];
}

/// The luma of a frame's planar buffer, as planarBytes() would give it; nothing without a buffer.
Bytes outputLuma(const VideoFrame& frame);

}  // namespace kvd::test
