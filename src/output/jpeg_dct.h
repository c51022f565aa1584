// The forward DCT and the quantisation of the JPEG encoder. Blocks are in coefficient order, 8u + v.
#pragma once

#include <array>
#include <cstdint>

#include "core/picture.h"
#include "core/samples.h"

namespace kvd {

using JpegBlock = std::array<int, 64>;

/// The multipliers that divide by `quantisers` and undo the transform's own scale factors.
JpegBlock imgJpegBuildReciprocals(const QuantMatrix& quantisers);

/// Transforms and quantises 8 × 8 samples that lie `sampleStep` bytes apart in their rows.
JpegBlock imgFdctQuant(ConstSampleRows samples, ptrdiff_t sampleStep, const JpegBlock& reciprocals);

}  // namespace kvd
