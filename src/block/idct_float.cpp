// The Arai-Agui-Nakajima factorisation in double precision. Which intermediate values are rounded to single
// precision, and the three-decimal constants, are part of the output's definition.
#include "block/idct_float.h"

#include <cstdlib>

#include "platform/vector_double.h"

namespace kvd {
namespace {

constexpr double K1 = 1.414F;
constexpr double K2 = 1.847F;
constexpr double K3 = -2.613F;
constexpr double K4 = 1.082F;

/// Makes exact halves round up.
constexpr double kRoundingBias = 1e-7;

/// Two transforms' values, side by side.
using Points = std::array<F64x2, 8>;

enum class Pass { kVertical, kHorizontalSamples, kHorizontalResidual };

template <Pass Which>
KVD_INLINE Points transform(const Points& p) {
    constexpr auto s = [](F64x2 value) { return roundToSingle(value); };
    // The horizontal pass starts from single-precision values.
    const auto single = [&](int i) { return Which == Pass::kVertical ? s(p[i]) : p[i]; };

    const F64x2 z13 = s(p[5] + p[3]), z10 = s(single(5) - p[3]);
    const F64x2 z11 = p[1] + single(7), z12 = s(single(1) - single(7));
    const F64x2 t7 = z11 + z13, t11 = (s(z11) - z13) * K1;
    const F64x2 z5 = s((z10 + z12) * K2);
    const F64x2 t6 = s((z10 * K3 + z5) - t7);
    const F64x2 t5 = s(t11 - t6);
    const F64x2 t4 = s((z12 * K4 - z5) + t5);

    const F64x2 e10 = p[0] + single(4), e11 = s(single(0) - single(4));
    const F64x2 e13 = s(p[2] + single(6)), e12 = s((single(2) - single(6)) * K1 - e13);
    const F64x2 t0 = e10 + e13, t3 = s(s(e10) - e13);
    const F64x2 t1 = s(e12 + e11), t2 = e11 - e12;

    if constexpr (Which == Pass::kVertical)
        return {s(t0 + t7), s(t6 + t1), s(t5 + t2), s(t3 - t4),
                s(t3 + t4), s(t2 - t5), s(t1 - t6), s(t0 - t7)};
    else if constexpr (Which == Pass::kHorizontalSamples)
        return {s(t0 + t7), s(t6 + t1), s(t5 + t2), t3 - t4, s(t3 + t4), t2 - t5, t1 - t6, s(t0) - t7};
    else
        return {t0 + t7, t6 + t1, t5 + t2, t3 - t4, t3 + t4, t2 - t5, t1 - t6, t0 - t7};
}

/// The lines of the block for the horizontal frequencies u and u + 1.
KVD_INLINE Points verticalPass(const int16_t* coefficients, ptrdiff_t u) {
    const auto rows = loadRows<2>(coefficients + 8 * u);
    const auto factors = loadRows<2>(AanScaleTable.data() + 8 * u);
    if (allZero(rows[0] | rows[1])) {
        const F64x2 zero = F64x2::splat(0);
        return {zero, zero, zero, zero, zero, zero, zero, zero};
    }

    // Whole 32-bit products, in pairs of one vertical frequency.
    const I16x8 low0 = rows[0] * factors[0], high0 = multiplyHigh(rows[0], factors[0]);
    const I16x8 low1 = rows[1] * factors[1], high1 = multiplyHigh(rows[1], factors[1]);
    Points scaled;
    const auto convert = [&](int v, I16x8 first, I16x8 second) {
        const I32x4 a = interleaveLow<4>(first, second).as<I32x4>(),
                    b = interleaveHigh<4>(first, second).as<I32x4>();
        const std::array pairs = {a, dropLow<8>(a), b, dropLow<8>(b)};
        unrolled<4>([&](int i) { scaled[v + i] = F64x2::from(pairs[i]) * (1.0 / 8192); });
    };
    convert(0, interleaveLow<2>(low0, high0), interleaveLow<2>(low1, high1));
    convert(4, interleaveHigh<2>(low0, high0), interleaveHigh<2>(low1, high1));
    return transform<Pass::kVertical>(scaled);
}

/// One line's values, from lane `Lane` of the horizontal pass.
template <Pass Which, int Lane>
KVD_INLINE I16x8 finishLine(const Points& y) {
    const auto pair = [&](int x) {
        return (Lane == 0 ? interleaveLow(y[x], y[x + 1]) : interleaveHigh(y[x], y[x + 1])) * 0.0625 +
               F64x2::splat(kRoundingBias);
    };
    const I32x4 left = roundToIntegers(pair(0), pair(2)), right = roundToIntegers(pair(4), pair(6));
    if constexpr (Which == Pass::kHorizontalSamples) return packSaturated(left, right);
    return packSaturated(left << 16 >> 16, right << 16 >> 16);  // a residual keeps its low 16 bits
}

/// Whether every result is the first coefficient's eighth, rounded. The ±1 that mismatch control leaves in
/// the last coefficient moves a result by less than a quarter, which matters only next to a half.
KVD_INLINE bool isFlat(const int16_t* coefficients) {
    static constexpr WordLanes kAllButFirst = {0, -1, -1, -1, -1, -1, -1, -1};
    static constexpr WordLanes kAllButLast = {-1, -1, -1, -1, -1, -1, -1, 0};
    const Block rows = loadRows(coefficients);
    if (!allZero((rows[0] & kAllButFirst.load()) | rows[1] | rows[2] | rows[3] | rows[4] | rows[5] | rows[6] |
                 (rows[7] & kAllButLast.load())))
        return false;
    const int first = coefficients[0], last = coefficients[63];
    return last == 0 || (std::abs(last) == 1 && std::abs((first & 7) - 4) > 1);
}

template <Pass Which>
KVD_FLATTEN Block idctFloat(const int16_t* coefficients) {
    if (isFlat(coefficients)) {
        const I16x8 row = I16x8::splat(static_cast<int16_t>((coefficients[0] + 4) >> 3));
        return {row, row, row, row, row, row, row, row};
    }

    std::array<Points, 4> columns;
    for (int pair = 0; pair < 4; ++pair) columns[pair] = verticalPass(coefficients, ptrdiff_t{2} * pair);

    Block lines;
    for (int line = 0; line < 8; line += 2) {
        Points p;
        unrolled<4>([&](size_t pair) {
            p[2 * pair] = interleaveLow(columns[pair][line], columns[pair][line + 1]);
            p[2 * pair + 1] = interleaveHigh(columns[pair][line], columns[pair][line + 1]);
        });
        const Points y = transform<Which>(p);
        lines[line] = finishLine<Which, 0>(y);
        lines[line + 1] = finishLine<Which, 1>(y);
    }
    return lines;
}

}  // namespace

Block idctFloatSamples(const int16_t* coefficients) {
    return idctFloat<Pass::kHorizontalSamples>(coefficients);
}

Block idctFloatResidual(const int16_t* coefficients) {
    return idctFloat<Pass::kHorizontalResidual>(coefficients);
}

}  // namespace kvd
