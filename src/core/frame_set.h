// The three frames that decoding works in, in one block of memory.
#pragma once

#include <kvd/frame.h>

#include <array>
#include <cstdint>
#include <memory>
#include <new>

#include "core/picture.h"

namespace kvd {

/// Together the frames fill large pages. A macroblock's rows then cost a few address translations instead of
/// dozens, and a new stream a few page faults instead of thousands.
class FrameSet {
public:
    FrameSet() = default;

    /// Black frames, laid out as by frmAllocate; none when memory is short.
    FrameSet(uint32_t width, uint32_t height, ChromaFormat format);

    bool empty() const { return block_ == nullptr; }

    /// Nulls in an empty set.
    std::array<VideoFrame*, 3> frames() const { return empty() ? std::array<VideoFrame*, 3>{} : frames_; }

private:
    struct Deleter {
        std::align_val_t alignment;
        void operator()(uint8_t* block) const { ::operator delete(block, alignment); }
    };

    std::unique_ptr<uint8_t, Deleter> block_;
    std::array<VideoFrame*, 3> frames_{};
};

}  // namespace kvd
