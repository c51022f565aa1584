// The quarter-size inverse DCT: a block becomes 2×2 values, each the mean of 16 samples.
//
// It is defined as the Arai-Agui-Nakajima transform in wrapping 32-bit integers, with rounded products,
// whose eight results are summed in two groups of four: first down each column, then along the two lines.
// In those sums the even frequencies cancel, and so do most butterflies. With x0 the first input, the two
// sums are exactly 4 × x0 ± a swing that depends on the four odd frequencies alone.
#pragma once

#include <array>
#include <cstdint>

#include "block/idct_integer.h"
#include "platform/vector.h"

namespace kvd {

/// a × Factor / 2^Bits, to the nearest integer, halves away from zero. The product wraps.
template <int Factor, int Bits>
KVD_INLINE I32x4 roundedProduct(I32x4 a) {
    const I32x4 product = multiplyByWord(a, Factor);
    return (product + I32x4::splat(1 << (Bits - 1)) + (product >> 31)) >> Bits;
}

template <int Factor, int Bits>
KVD_INLINE int32_t roundedProduct(int32_t a) {
    const uint32_t product = static_cast<uint32_t>(a) * Factor;
    return static_cast<int32_t>(product + (1 << (Bits - 1)) - (product >> 31)) >> Bits;
}

/// The swing between the first four results and the last four, or, when `Alternate`, between the even and
/// the odd ones. The transform's inputs are `Gain` times the given values.
template <bool Alternate, int Gain, class Value>
KVD_INLINE Value swing(Value x1, Value x3, Value x5, Value x7) {
    const Value outer = x1 - x7, inner = x3 - x5;
    const Value a = roundedProduct<Gain * -C_A, 13>(inner);
    const Value b = roundedProduct<Gain * C_B, 14>(outer);
    const Value z5 = roundedProduct<Gain * C_2COS1, 14>(outer - inner);
    if constexpr (!Alternate) {
        return a - b + z5 + z5;
    } else {
        const Value z11 = x1 + x7, z13 = x3 + x5;
        const Value t11 = roundedProduct<Gain * C_SQRT2, 14>(z11 - z13);
        return ((((z11 + z13) << (Gain - 1)) - z5 - a) << 2) + a + b + t11 + t11;
    }
}

/// The vertical pass of one horizontal frequency, for the two lines. Those of a frame block are its top and
/// its bottom field; those of a field block are its upper and its lower half.
template <bool FieldBlock, class Value>
KVD_INLINE std::array<Value, 2> quarterLines(Value x0, Value x1, Value x3, Value x5, Value x7, Value two) {
    const Value difference = swing<!FieldBlock, 2>(x1, x3, x5, x7);
    const Value middle = (x0 << 3) + two;
    return {(middle + difference) >> 2, (middle - difference) >> 2};
}

/// Scaled coefficients to the upper line's two values and then the lower line's, in the low lanes.
template <bool FieldBlock>
KVD_INLINE I16x8 idctQuarter(const int16_t* coefficients) {
    const int16_t* const x = coefficients;
    const auto [upperMean, lowerMean] = quarterLines<FieldBlock, int32_t>(x[0], x[1], x[3], x[5], x[7], 2);

    // The odd horizontal frequencies, one in each lane; a lane of `pairs[i]` holds x[2i] and x[2i + 1].
    const auto row = [&](ptrdiff_t u) { return I16x8::load(x + kBlockSize * u).as<I32x4>(); };
    const auto pairs = transposePairs(row(1), row(3), row(5), row(7));
    const auto [upper, lower] = quarterLines<FieldBlock>(pairs[0] << 16 >> 16, pairs[0] >> 16, pairs[1] >> 16,
                                                         pairs[2] >> 16, pairs[3] >> 16, I32x4::splat(2));

    // The horizontal pass, with a lane for each result.
    const I32x4 first = interleaveLow<8>(upper, lower), second = interleaveHigh<8>(upper, lower);
    const I32x4 difference = swing<false, 1>(shuffle<0, 0, 2, 2>(first), shuffle<1, 1, 3, 3>(first),
                                             shuffle<0, 0, 2, 2>(second), shuffle<1, 1, 3, 3>(second));
    const I32x4 isRight = lanes(0, -1, 0, -1);
    const I32x4 means = lanes(upperMean, upperMean, lowerMean, lowerMean);
    const I32x4 sums = (means << 2) + ((difference ^ isRight) - isRight);

    // A division by 32 with halves away from zero, then one by 4 with halves up.
    const I32x4 values = (sums + I32x4::splat(16 + 2 * 32) + (sums >> 31)) >> 7;
    return packSaturated(values, values);
}

}  // namespace kvd
