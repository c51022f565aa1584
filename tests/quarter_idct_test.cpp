// The quarter-size inverse DCT against its definition: the whole 8-point transform, summed in groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "block/idct_quarter.h"

namespace kvd {
namespace {

using Line = std::array<int, 8>;
using Coefficients = std::array<int16_t, 64>;

// Drops bits with halves going away from zero: with 2 bits, 2 gives 1 and -2 gives (-2 + 2 - 1) >>
// 2 = -1. The exact product is first cut to 32 bits, so large inputs wrap.
int rounded(int64_t exact, int bits) {
    const auto value = static_cast<int32_t>(exact);
    return static_cast<int32_t>(int64_t{value} + (1 << (bits - 1)) - (value < 0 ? 1 : 0)) >> bits;
}

// The odd inputs make t4 to t7 and the even ones t0 to t3; outputs 0 and 7, 1 and 6, and so on are
// their sums and differences. Products are rounded before they are added, so rearranging the terms
// would change results.
Line transform(const Line& x) {
    const int z13 = x[5] + x[3], z10 = x[5] - x[3], z11 = x[1] + x[7], z12 = x[1] - x[7];
    const int z5 = rounded(30274LL * (z10 + z12), 14);
    const int t7 = z11 + z13;
    const int t6 = rounded(-21407LL * z10, 13) + z5 - t7;
    const int t5 = rounded(23170LL * (z11 - z13), 14) - t6;
    const int t4 = rounded(17734LL * z12, 14) - z5 + t5;
    const int e10 = x[0] + x[4], e11 = x[0] - x[4], e13 = x[2] + x[6];
    const int e12 = rounded(23170LL * (x[2] - x[6]), 14) - e13;
    const int t0 = e10 + e13, t1 = e11 + e12, t2 = e11 - e12, t3 = e10 - e13;
    return {t0 + t7, t1 + t6, t2 + t5, t3 - t4, t3 + t4, t2 - t5, t1 - t6, t0 - t7};
}

// A lone first coefficient of 16 shows the scaling: it is doubled to 32, four lines sum to 128 and
// are brought back to 32, four columns sum to 128, and the last two shifts give 4 and then 1.
QuarterBlock definition(const Coefficients& block, bool fieldBlock) {
    std::array<Line, 2> lineSums{};
    for (int u = 0; u < 8; ++u) {
        Line column;
        for (int v = 0; v < 8; ++v) column[v] = 2 * block[8 * u + v];
        column = transform(column);
        // A field block groups its upper and lower four lines; a frame block groups its even and
        // odd lines, which keeps the two fields apart.
        for (int y = 0; y < 8; ++y) lineSums[fieldBlock ? y / 4 : y % 2][u] += column[y];
    }
    QuarterBlock values{};
    for (size_t i = 0; i < values.size(); ++i) {
        Line line = lineSums[i / 2];
        for (int& sum : line) sum = (sum + 2) >> 2;
        line = transform(line);
        const int* const group = &line[4 * (i % 2)];
        values[i] = static_cast<int16_t>((rounded(group[0] + group[1] + group[2] + group[3], 5) + 2) >> 2);
    }
    return values;
}

/// The block as the Low form sees it: its top-left 4×4 coefficients alone.
Coefficients topLeft(Coefficients block) {
    for (size_t i = 0; i < block.size(); ++i)
        if (i / 8 >= 4 || i % 8 >= 4) block[i] = 0;
    return block;
}

template <bool Low = false>
QuarterBlock kernel(const Coefficients& block, bool fieldBlock) {
    QuarterBlock values{};
    idctQuarter<Low>(block.data(), fieldBlock, values);
    return values;
}

TEST(QuarterIdct, EqualsTheGroupSumsOfTheWholeTransform) {
    // Powers of two give products that lie exactly between two integers; large values make them wrap.
    const struct {
        // Values are drawn from -largest to largest and multiplied by unit; the biggest product,
        // 32767, still fits 16 bits.
        int largest, unit;
    } kRanges[] = {{2, 1}, {100, 1}, {135, 1}, {4096, 1}, {32767, 1}, {1, 128}, {15, 2048}, {1, 32767}};
    std::mt19937 random(1);
    for (const auto [largest, unit] : kRanges) {
        std::uniform_int_distribution<int> values(-largest, largest);
        for (int trial = 0; trial < 4000; ++trial) {
            Coefficients block;
            for (int16_t& value : block) value = static_cast<int16_t>(values(random) * unit);
            const bool fieldBlock = trial % 2 != 0;
            ASSERT_EQ(kernel(block, fieldBlock), definition(block, fieldBlock)) << largest << " × " << unit;
            // The Low form gets the whole block, so this also shows that it ignores what lies
            // outside the top-left coefficients.
            ASSERT_EQ(kernel<true>(block, fieldBlock), definition(topLeft(block), fieldBlock))
                << "top left, " << largest << " × " << unit;
        }
    }
}

TEST(QuarterIdct, HoldsAtTheLimitsOfItsVectorForm) {
    std::array<int16_t, 8> limits{};
    kQuarterLimits.load().store(limits.data());
    std::mt19937 random(1);
    for (int trial = 0; trial < 40000; ++trial) {
        Coefficients block;
        // The complement of a limit is one further from zero on the negative side: 100 pairs with
        // -101.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<int16_t>(std::array{0, +limits[i % 8], ~limits[i % 8]}[random() % 3]);
        // Half of the trials put one arbitrary 16-bit value among the limits. Testing trial % 4
        // lets both kinds of trial meet both values of fieldBlock.
        if (trial % 4 >= 2) block[random() % block.size()] = static_cast<int16_t>(random());
        const bool fieldBlock = trial % 2 != 0;
        ASSERT_EQ(kernel(block, fieldBlock), definition(block, fieldBlock)) << "trial " << trial;
        ASSERT_EQ(kernel<true>(block, fieldBlock), definition(topLeft(block), fieldBlock))
            << "trial " << trial;
    }
}

TEST(QuarterIdct, HasAnExactShortcutForFlatBlocks) {
    for (int dc = -8200; dc <= 8200; ++dc) {
        QuarterBlock values{};
        idctQuarterDc(I16x8::splat(static_cast<int16_t>(dc))).store<8>(values.data());
        // The shortcut takes no fieldBlock, since a flat block has the same group sums either way;
        // the definition is therefore asked with both.
        ASSERT_EQ(values, definition({static_cast<int16_t>(dc)}, dc % 3 == 0)) << dc;
    }
}

}  // namespace
}  // namespace kvd
