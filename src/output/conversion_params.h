// What a whole-frame conversion kernel is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/samples.h"

namespace kvd {

/// What stands in for a component that the host has switched off.
inline constexpr uint8_t kNeutralLuma = 16;
inline constexpr uint8_t kNeutralChroma = 128;

/// Kernels work in whole groups of samples and rows, and so convert some of a frame's padding too. They
/// read no further than its strides and three rows past its height, and stop at `dstPitch` and `dstHeight`.
struct ConversionParams {
    ConstSampleRows luma, chroma;
    int width, height;  ///< in luma samples
    bool progressive;

    uint8_t* dst0;       ///< the packed picture or the Y plane
    uint8_t* dst1;       ///< the Cr plane of a planar format
    uint8_t* dst2;       ///< its Cb plane
    ptrdiff_t dstPitch;  ///< of `dst0`: a multiple of 16 that holds `width` pixels
    int dstHeight;       ///< at least `height`, and even for a 4:2:0 frame

    bool keepLuma, keepCb, keepCr;
};

using ConversionKernel = void (*)(const ConversionParams& params);

}  // namespace kvd
