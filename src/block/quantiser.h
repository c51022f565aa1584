// The scale factors of inverse quantisation.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/slice_context.h"

namespace kvd {

/// quantiser_scale by [q_scale_type][quantiser_scale_code] (ISO/IEC 13818-2, table 7-6).
// clang-format off
inline constexpr std::array<std::array<uint8_t, 32>, 2> QuantiserScaleTable = {{
    { 0,  2,  4,  6,  8, 10, 12, 14, 16, 18, 20, 22, 24, 26,  28,  30,
     32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58,  60,  62},
    { 0,  1,  2,  3,  4,  5,  6,  7,  8, 10, 12, 14, 16, 18,  20,  22,
     24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112},
}};

/// What the inverse DCTs expect coefficient 8u + v to be multiplied by, in units of 1/16384:
/// s(u) × s(v), with s(0) = 1 and s(k) = √2 cos(kπ/16).
inline constexpr std::array<int16_t, 64> AanScaleTable = {
    16384, 22725, 21407, 19266, 16384, 12873,  8867, 4520,
    22725, 31521, 29692, 26722, 22725, 17855, 12299, 6270,
    21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906,
    19266, 26722, 25172, 22654, 19266, 15137, 10426, 5315,
    16384, 22725, 21407, 19266, 16384, 12873,  8867, 4520,
    12873, 17855, 16819, 15137, 12873, 10114,  6967, 3552,
     8867, 12299, 11585, 10426,  8867,  6967,  4799, 2446,
     4520,  6270,  5906,  5315,  4520,  3552,  2446, 1247,
};
// clang-format on

constexpr int saturateCoefficient(int value) { return std::clamp(value, -2048, 2047); }

/// An intra block's first coefficient, as the integer inverse DCTs take it.
inline int16_t scaledDc(int32_t predictor, int intraDcPrecision) {
    return static_cast<int16_t>(predictor << (4 - intraDcPrecision));
}

inline int quantiserScale(const SliceContext& context) {
    return QuantiserScaleTable[context.picture.qScaleType ? 1 : 0][context.macroblock.quantiserScaleCode];
}

inline const QuantMatrix& quantMatrix(const QuantMatrices& matrices, bool intra, bool chroma) {
    if (intra) return chroma ? matrices.chromaIntra : matrices.intra;
    return chroma ? matrices.chromaNonIntra : matrices.nonIntra;
}

}  // namespace kvd
