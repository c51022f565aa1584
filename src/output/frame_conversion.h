// Conversion of a whole frame into memory of the host's. Both functions check all that the kernels rely
// on, and answer ERR_BAD_ARGUMENT before anything is written.
#pragma once

#include <kvd/frame.h>

#include <cstdint>

#include "core/status.h"

namespace kvd {

/// The forms of the kernels: SSE2 runs everywhere, the AVX2 form of 32-bit RGB where the processor has it.
enum class KernelForm : uint8_t { kSse2, kAvx2 };

/// The widest form that this processor runs, chosen at the first call.
KernelForm ccWidestKernelForm();

/// Converts into `height` rows at `buffer`, which the chroma planes of a planar format follow.
Status ccConvertFrame(const VideoFrame& frame, int32_t format, uint8_t* buffer, int32_t pitch, int32_t height,
                      uint32_t flags, KernelForm form = ccWidestKernelForm());

/// The packed picture or the Y plane, and the chroma planes that only planar formats need.
struct DestinationPlanes {
    uint8_t *first, *cr, *cb;
};

/// Converts into planes that have room for every row that the kernel writes.
Status ccConvertFrameToPlanes(const VideoFrame& frame, int32_t format, DestinationPlanes planes,
                              int32_t pitch, uint32_t flags, KernelForm form = ccWidestKernelForm());

}  // namespace kvd
