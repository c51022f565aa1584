// The integer inverse DCT: the Arai-Agui-Nakajima factorisation in saturating 16-bit lanes.
//
// Its input is scaled by 2 × AanScaleTable / 16384, and its two passes give 16 times the sample value.
#pragma once

#include <array>
#include <cstdint>

#include "block/quantiser.h"
#include "platform/vector.h"

namespace kvd {

/// Eight rows of eight values.
using Block = std::array<I16x8, 8>;

/// The coefficients of a block that count: none, the first, the top-left 4×4 or all.
enum class BlockExtent { kNone, kDcOnly, kLow, kFull };

/// All ones in the lanes of a row of coefficients that count: [extent][first or last four rows].
alignas(16) inline constexpr int16_t kExtentMasks[4][2][8] = {
    {},
    {{-1, -1, -1, -1}, {}},
    {{-1, -1, -1, -1}, {}},
    {{-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}},
};

struct CodedBlock {
    const int16_t* coefficients;
    BlockExtent extent;
};

/// floor(a × Factor / 2^Bits). The whole multiples of a are added on their own, so that the operand need
/// not be shifted up, where it would overflow.
template <int Factor, int Bits>
KVD_INLINE I16x8 multiplyFixed(I16x8 a) {
    constexpr int kFactor16 = Factor * (1 << (16 - Bits));
    constexpr int kWhole = (kFactor16 + 0x8000) >> 16;
    const I16x8 part = multiplyHigh(a, I16x8::splat(static_cast<int16_t>(kFactor16 - kWhole * 0x10000)));
    if constexpr (kWhole == 0)
        return part;
    else if constexpr (kWhole == 1)
        return part + a;
    else if constexpr (kWhole == 2)
        return part + (a + a);
    else
        return part + a * I16x8::splat(kWhole);
}

inline constexpr int C_SQRT2 = 23170;    ///< √2, 14 fraction bits
inline constexpr int C_2COS1 = 30274;    ///< 2 cos(π/8), 14 fraction bits
inline constexpr int C_B = 17734;        ///< 2 (cos(π/8) - cos(3π/8)), 14 fraction bits
inline constexpr int C_A = -21407;       ///< -2 (cos(π/8) + cos(3π/8)), 13 fraction bits
inline constexpr int C_SQRT2M1 = 27146;  ///< √2 - 1, 16 fraction bits

/// The last butterflies of the 8-point transform, from the even part t0..t3 and the odd part's products.
KVD_INLINE Block idctFinish(const std::array<I16x8, 4>& even, I16x8 t7, I16x8 t10, I16x8 t11, I16x8 t12) {
    const auto [t0, t1, t2, t3] = even;
    const I16x8 t6 = subtractSaturated(t12, t7);
    const I16x8 t5 = subtractSaturated(t11, t6);
    const I16x8 t4 = addSaturated(t10, t5);
    return {addSaturated(t0, t7),      addSaturated(t1, t6),     addSaturated(t2, t5),
            subtractSaturated(t3, t4), addSaturated(t3, t4),     subtractSaturated(t2, t5),
            subtractSaturated(t1, t6), subtractSaturated(t0, t7)};
}

/// The 8-point transform, down the rows of `x`, in each lane. `rotate(d, s)` gives √2 × d - s.
template <class Rotate>
KVD_INLINE Block idctPass(const Block& x, Rotate rotate) {
    const I16x8 z13 = addSaturated(x[5], x[3]), z10 = subtractSaturated(x[5], x[3]);
    const I16x8 z11 = addSaturated(x[1], x[7]), z12 = subtractSaturated(x[1], x[7]);
    const I16x8 z5 = multiplyFixed<C_2COS1, 14>(addSaturated(z10, z12));
    const I16x8 t7 = addSaturated(z11, z13);
    const I16x8 t10 = subtractSaturated(multiplyFixed<C_B, 14>(z12), z5);
    const I16x8 t11 = multiplyFixed<C_SQRT2, 14>(subtractSaturated(z11, z13));
    const I16x8 t12 = addSaturated(multiplyFixed<C_A, 13>(z10), z5);

    const I16x8 e10 = addSaturated(x[0], x[4]), e11 = subtractSaturated(x[0], x[4]);
    const I16x8 e13 = addSaturated(x[2], x[6]);
    const I16x8 e12 = rotate(subtractSaturated(x[2], x[6]), e13);
    return idctFinish({addSaturated(e10, e13), addSaturated(e11, e12), subtractSaturated(e11, e12),
                       subtractSaturated(e10, e13)},
                      t7, t10, t11, t12);
}

KVD_INLINE Block idctPass(const Block& x) {
    return idctPass(x, [](I16x8 d, I16x8 s) { return subtractSaturated(multiplyFixed<C_SQRT2, 14>(d), s); });
}

/// The same for the four lowest frequencies alone. It forms √2 - 1 in one step, so its results can differ
/// by one from those of the full pass: which of the two a block gets is part of the output's definition.
KVD_INLINE Block idctPassLow(const std::array<I16x8, 4>& x) {
    const I16x8 d = subtractSaturated(x[1], x[3]);
    const I16x8 z5 = multiplyFixed<C_2COS1, 14>(d);
    const I16x8 t7 = addSaturated(x[1], x[3]);
    const I16x8 t10 = subtractSaturated(multiplyFixed<C_B, 14>(x[1]), z5);
    const I16x8 t11 = multiplyFixed<C_SQRT2, 14>(d);
    const I16x8 t12 = addSaturated(multiplyFixed<-C_A, 13>(x[3]), z5);

    const I16x8 e12 = multiplyFixed<C_SQRT2M1, 16>(x[2]);
    return idctFinish({addSaturated(x[0], x[2]), addSaturated(x[0], e12), subtractSaturated(x[0], e12),
                       subtractSaturated(x[0], x[2])},
                      t7, t10, t11, t12);
}

/// Columns 0..3 (or 4..7 when `High`) of a block, as rows.
template <bool High>
KVD_INLINE std::array<I16x8, 4> transposeHalf(const Block& x) {
    const auto pair = [&](int row) {
        return High ? interleaveHigh<2>(x[row], x[row + 1]) : interleaveLow<2>(x[row], x[row + 1]);
    };
    const I16x8 p0 = pair(0), p1 = pair(2), p2 = pair(4), p3 = pair(6);
    const I16x8 q0 = interleaveLow<4>(p0, p1), q1 = interleaveLow<4>(p2, p3);
    const I16x8 q2 = interleaveHigh<4>(p0, p1), q3 = interleaveHigh<4>(p2, p3);
    return {interleaveLow<8>(q0, q1), interleaveHigh<8>(q0, q1), interleaveLow<8>(q2, q3),
            interleaveHigh<8>(q2, q3)};
}

KVD_INLINE Block transpose(const Block& x) {
    const auto low = transposeHalf<false>(x), high = transposeHalf<true>(x);
    return {low[0], low[1], low[2], low[3], high[0], high[1], high[2], high[3]};
}

/// The first `Count` rows of eight values, `step` values apart.
template <int Count = 8>
KVD_INLINE std::array<I16x8, Count> loadRows(const int16_t* values, ptrdiff_t step = 8) {
    std::array<I16x8, Count> rows;
    unrolled<Count>([&](int row) { rows[row] = I16x8::load(values + step * row); });
    return rows;
}

KVD_INLINE I16x8 idctDescale(I16x8 row) { return addSaturated(row, I16x8::splat(8)) >> 4; }

KVD_INLINE Block idctDescale(Block rows) {
    unrolled<8>([&](int row) { rows[row] = idctDescale(rows[row]); });
    return rows;
}

/// Rows of coefficients, one for each horizontal frequency, to rows of samples.
KVD_INLINE Block idctInteger(const Block& coefficients) {
    return idctDescale(idctPass(transpose(idctPass(coefficients))));
}

/// Reads only the top-left 4×4 coefficients.
KVD_INLINE Block idctIntegerLow(const int16_t* coefficients) {
    return idctDescale(idctPassLow(transposeHalf<false>(idctPassLow(loadRows<4>(coefficients)))));
}

/// What both transforms give for a block that has only its first coefficient.
KVD_INLINE Block idctIntegerDc(int16_t dc) {
    const I16x8 row = idctDescale(I16x8::splat(dc));
    return {row, row, row, row, row, row, row, row};
}

/// Takes plain coefficients, and scales them itself.
KVD_INLINE Block idctIntegerPrescaled(const int16_t* coefficients) {
    Block rows = loadRows(coefficients);
    const Block factors = loadRows(AanScaleTable.data());
    unrolled<8>([&](int row) { rows[row] = multiplyHigh(rows[row] << 3, factors[row]); });
    return idctInteger(rows);
}

}  // namespace kvd
