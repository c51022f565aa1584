// The wide form of the conversion into 32-bit RGB, for processors with AVX2.
#pragma once

#include "core/samples.h"
#include "output/conversion_params.h"

namespace kvd {

/// As `ccFrameToRgb<32, Format, SwapRB>`, byte for byte. Only where `hasAvx2` holds.
template <ChromaFormat Format, bool SwapRB>
void ccFrameToRgb32Avx2(const ConversionParams& params);

}  // namespace kvd
