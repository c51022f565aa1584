// The quarter-size inverse DCT: a block becomes 2×2 values, each the mean of 16 samples.
//
// It is defined as the Arai-Agui-Nakajima transform in wrapping 32-bit integers, with rounded products,
// whose eight results are summed in two groups of four: first down each column of doubled coefficients, then
// along the two lines. In those sums the even frequencies cancel, and so do most butterflies. With x0 the
// first input, the two sums are exactly 4 × x0 ± a swing that depends on the four odd frequencies alone.
#pragma once

#include <array>
#include <cstdint>

#include "block/idct_integer.h"
#include "platform/vector.h"

namespace kvd {

/// The upper line's two values, then the lower line's. The lines of a frame block are its top and its bottom
/// field; those of a field block are its upper and its lower half.
using QuarterBlock = std::array<int16_t, 4>;

/// How often a swing counts the sum of the odd frequencies, and each of the transform's four products.
template <class Weight>
struct SwingWeights {
    Weight sum, a, b, z5, t11;
};

/// The swing between the even results and the odd ones; then that between the first four and the last four.
template <class Weight>
inline constexpr std::array<SwingWeights<Weight>, 2> kSwingWeights = {{{4, -3, 1, -4, 2}, {0, 1, -1, 2, 0}}};

/// The transform for any coefficients, one value at a time.
QuarterBlock idctQuarterWide(const int16_t* coefficients, bool fieldBlock);

/// By vertical frequency, the largest coefficients that the vector form takes. Within these, the operands of
/// the first pass stay below 2048, where no product lies halfway between two integers, and its results fit in
/// words. Only hard edges in intra blocks go further.
inline constexpr WordLanes kQuarterLimits = {4095, 1150, INT16_MAX, 511, INT16_MAX, 255, INT16_MAX, 127};

/// 2 × a × Factor / 2^Bits, to the nearest integer.
template <int Factor, int Bits>
KVD_INLINE I16x8 doubledProduct(I16x8 a) {
    return (multiplyHigh(a << (18 - Bits), I16x8::splat(Factor)) + I16x8::splat(1)) >> 1;
}

/// The swing of the first pass, in each lane.
KVD_INLINE I16x8 verticalSwing(I16x8 x1, I16x8 x3, I16x8 x5, I16x8 x7,
                               const SwingWeights<WordLanes>& weights) {
    const I16x8 outer = x1 - x7, inner = x3 - x5, z11 = x1 + x7, z13 = x3 + x5;
    return ((z11 + z13) << 1) * weights.sum.load() + doubledProduct<-C_A, 13>(inner) * weights.a.load() +
           doubledProduct<C_B, 14>(outer) * weights.b.load() +
           doubledProduct<C_2COS1, 14>(outer - inner) * weights.z5.load() +
           doubledProduct<C_SQRT2, 14>(z11 - z13) * weights.t11.load();
}

/// The second pass. Each line has horizontal frequencies 0, 1, 7, 3 and 5 in its last five lanes.
KVD_INLINE I32x4 horizontalSums(I16x8 upper, I16x8 lower) {
    // The even factors are halved, so that all have 13 fraction bits.
    static constexpr WordLanes kOwnFactors = {-C_B / 2, C_B / 2, -C_A, C_A};
    static constexpr WordLanes kSharedFactors = {C_2COS1 / 2, -C_2COS1 / 2, -C_2COS1 / 2, C_2COS1 / 2};
    static constexpr WordLanes kMeanFactors = {4, 0, 4, 0, 0, 4, 0, 4};
    static constexpr WordLanes kIsRight = {0, 0, -1, -1};
    const auto rounded = [](I32x4 product) {
        return (product + I32x4::splat(1 << 12) + (product >> 31)) >> 13;
    };
    const auto bothLanes = [](I32x4 parts) { return parts + shuffle<1, 0, 3, 2>(parts); };

    const I16x8 odd = interleaveHigh<8>(upper, lower);
    const I32x4 z5 = rounded(bothLanes(multiplyAddPairs(odd, kSharedFactors.load())));
    const I32x4 swing = bothLanes(rounded(multiplyAddPairs(odd, kOwnFactors.load())) + z5);
    const I16x8 means = shuffle<3, 3, 3, 3>(interleaveLow<2>(upper, lower));
    const I32x4 isRight = kIsRight.load().as<I32x4>();
    return multiplyAddPairs(means, kMeanFactors.load()) - isRight + (swing ^ isRight);
}

/// From scaled coefficients. With `Low`, only the top-left 4×4 are read, whatever the block holds beyond
/// them: a run that wraps round the scan can leave values there in a block whose last position is low.
template <bool Low = false>
KVD_INLINE void idctQuarter(const int16_t* coefficients, bool fieldBlock, QuarterBlock& result) {
    Block rows;
    if constexpr (Low) {
        rows.fill(I16x8::zero());
        const I16x8 left = I16x8::load(kExtentMasks[static_cast<int>(BlockExtent::kLow)][0]);
        for (const int row : {0, 1, 3}) rows[row] = I16x8::load(coefficients + kBlockSize * row) & left;
    } else {
        rows = loadRows(coefficients);
    }
    const auto firstRow = [&](int u) -> int16_t { return Low && u >= kBlockSize / 2 ? 0 : coefficients[u]; };

    const I16x8 highest = maximum(maximum(maximum(rows[0], rows[1]), maximum(rows[3], rows[5])), rows[7]);
    const I16x8 lowest = minimum(minimum(minimum(rows[0], rows[1]), minimum(rows[3], rows[5])), rows[7]);
    if (anyGreater(maximum(highest, lowest ^ I16x8::splat(-1)), kQuarterLimits.load())) [[unlikely]] {
        if constexpr (Low) {
            std::array<int16_t, kBlockSize * kBlockSize> low;
            for (int row = 0; row < kBlockSize; ++row) rows[row].store(&low[kBlockSize * row]);
            result = idctQuarterWide(low.data(), fieldBlock);
        } else {
            result = idctQuarterWide(coefficients, fieldBlock);
        }
        return;
    }

    // Transposing the odd rows leaves each odd column in the high lanes. Row 0 joins them from below.
    const I16x8 outerLow = interleaveLow<2>(rows[1], rows[7]),
                outerHigh = interleaveHigh<2>(rows[1], rows[7]);
    const I16x8 innerLow = interleaveLow<2>(rows[3], rows[5]),
                innerHigh = interleaveHigh<2>(rows[3], rows[5]);
    const I16x8 firstTwo = interleaveLow<4>(outerLow, innerLow);
    const I16x8 x0 = withLane<3>(shuffle<0, 0, 0, 1>(firstTwo), firstRow(0));
    const I16x8 x1 = withLane<3>(firstTwo, firstRow(1));
    const I16x8 x3 = withLane<3>(interleaveHigh<4>(outerLow, innerLow), firstRow(3));
    const I16x8 x5 = withLane<3>(interleaveLow<4>(outerHigh, innerHigh), firstRow(5));
    const I16x8 x7 = withLane<3>(interleaveHigh<4>(outerHigh, innerHigh), firstRow(7));

    const I16x8 swing = verticalSwing(x1, x3, x5, x7, kSwingWeights<WordLanes>[fieldBlock]);
    const I16x8 middle = x0 + x0, half = I16x8::splat(2);
    const I32x4 sums = horizontalSums(middle + ((half + swing) >> 2), middle + ((half - swing) >> 2));

    // A division by 32 with halves away from zero, then one by 4 with halves up.
    const I32x4 values = (sums + I32x4::splat(16 + 2 * 32) + (sums >> 31)) >> 7;
    packSaturated(values, values).store<8>(result.data());
}

/// What the transform gives for blocks that have only their first coefficient.
KVD_INLINE I16x8 idctQuarterDc(I16x8 dc) { return addSaturated(dc, I16x8::splat(10) + (dc >> 15)) >> 4; }

}  // namespace kvd
