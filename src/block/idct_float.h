// The floating-point inverse DCT of Precision 1. It takes plain coefficients.
#pragma once

#include <cstdint>

#include "block/idct_integer.h"

namespace kvd {

/// The samples of an intra block, not yet clamped to 0..255.
Block idctFloatSamples(const int16_t* coefficients);

/// The residual of a non-intra block. It rounds less often on the way, so the two can differ by one.
Block idctFloatResidual(const int16_t* coefficients);

}  // namespace kvd
