/*
 * Computes the quarter-size transform one value at a time, for blocks with coefficients beyond
 * kQuarterLimits. Products wrap in unsigned 32-bit arithmetic, and roundedShift then reads them as
 * signed.
 */
#include "block/idct_quarter.h"

namespace kvd {
namespace {

using Inputs = std::array<int32_t, kBlockSize>;

constexpr SwingWeights<int> kHalvesSwing = kSwingWeights<int>[1];

/// value / 2^bits, to the nearest integer, halves away from zero.
int32_t roundedShift(uint32_t value, int bits) {
    // Taking one off negative values sends their halves downwards: with 3 bits, 4 gives 8 >> 3 =
    // 1, and -4 gives -1 >> 3 = -1.
    return static_cast<int32_t>(value + (1U << (bits - 1)) - (value >> 31)) >> bits;
}

/// The two group sums of one pass.
std::array<int32_t, 2> groupSums(const Inputs& x, const SwingWeights<int>& weights) {
    const auto product = [](uint32_t a, uint32_t factor, int bits) { return roundedShift(a * factor, bits); };
    const int32_t outer = x[1] - x[7], inner = x[3] - x[5], z11 = x[1] + x[7], z13 = x[3] + x[5];
    const int32_t swing = (z11 + z13) * weights.sum + product(inner, -C_A, 13) * weights.a +
                          product(outer, C_B, 14) * weights.b +
                          product(outer - inner, C_2COS1, 14) * weights.z5 +
                          product(z11 - z13, C_SQRT2, 14) * weights.t11;
    return {4 * x[0] + swing, 4 * x[0] - swing};
}

}  // namespace

QuarterBlock idctQuarterWide(const int16_t* coefficients, bool fieldBlock) {
    std::array<Inputs, 2> lines{};
    // Frequencies 2, 4 and 6 cancel in the group sums, so they are left out.
    for (const int u : {0, 1, 3, 5, 7}) {
        Inputs column;
        for (int v = 0; v < kBlockSize; ++v) column[v] = 2 * coefficients[kBlockSize * u + v];
        const auto [upper, lower] = groupSums(column, kSwingWeights<int>[fieldBlock]);
        lines[0][u] = (upper + 2) >> 2;
        lines[1][u] = (lower + 2) >> 2;
    }
    // A lone first coefficient of 6 runs through the passes as 12, 48, 12 and 48; here 48 becomes
    // 2, then 1.
    const auto descale = [](int32_t sum) { return static_cast<int16_t>((roundedShift(sum, 5) + 2) >> 2); };
    const auto upper = groupSums(lines[0], kHalvesSwing), lower = groupSums(lines[1], kHalvesSwing);
    return {descale(upper[0]), descale(upper[1]), descale(lower[0]), descale(lower[1])};
}

}  // namespace kvd
