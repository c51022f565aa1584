// The half-size inverse DCT: the integer transform, with each two results of a pass averaged into one.
//
// A block leaves four columns, so two blocks are transformed at once: their values make rows of eight.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "block/idct_integer.h"

namespace kvd {

/// Four rows of eight values, or four columns.
using HalfBlock = std::array<I16x8, 4>;

/// Luma blocks lie side by side; the columns of a Cb and a Cr block alternate.
enum class PairLayout { kSideBySide, kAlternating };

KVD_INLINE I16x8 extentMask(const CodedBlock& block, int row) {
    return I16x8::load(kExtentMasks[static_cast<int>(block.extent)][row / 4]);
}

/// All ones if the block takes the full transform.
KVD_INLINE I16x8 fullMask(const CodedBlock& block) { return extentMask(block, 7); }

/// idctPass in the lanes that `full` marks, and idctPassLow in the others, where x[4..7] must be zero. The
/// two differ in one product only, which is cheaper to choose by lane than by a branch.
KVD_INLINE Block idctPassMixed(const Block& x, I16x8 full) {
    static_assert(4 * C_SQRT2 - 0x10000 == C_SQRT2M1 - 2);
    const I16x8 factor = I16x8::splat(C_SQRT2M1) + full + full;
    return idctPass(x, [&](I16x8 d, I16x8 s) {
        return subtractSaturated(multiplyHigh(d, factor) + (d & full), s & full);
    });
}

/// The means of neighbouring columns, which the first pass leaves as rows.
KVD_INLINE HalfBlock halveColumns(const Block& y) {
    HalfBlock means;
    unrolled<4>(
        [&](int c) { means[c] = addSaturated(addSaturated(y[2 * c], y[2 * c + 1]), I16x8::splat(1)) >> 1; });
    return means;
}

/// Also takes the transform's scale of 16 out.
KVD_INLINE I16x8 meanOfLines(I16x8 a, I16x8 b) {
    return addSaturated(addSaturated(a, b), I16x8::splat(16)) >> 5;
}

/// Neighbouring lines of one field are two lines apart in a frame block.
KVD_INLINE HalfBlock halveLines(const Block& y, bool fieldBlock) {
    const auto mean = [&](int a, int b) { return meanOfLines(y[a], y[b]); };
    if (fieldBlock) return {mean(0, 1), mean(2, 3), mean(4, 5), mean(6, 7)};
    return {mean(0, 2), mean(1, 3), mean(4, 6), mean(5, 7)};
}

/// The low four lanes of a and of b, in the layout of a pair.
template <PairLayout Layout>
KVD_INLINE I16x8 joinLanes(I16x8 a, I16x8 b) {
    return Layout == PairLayout::kSideBySide ? interleaveLow<8>(a, b) : interleaveLow<2>(a, b);
}

/// Every row of two blocks that are flat.
template <PairLayout Layout>
KVD_INLINE I16x8 idctHalfDc(const CodedBlock& a, const CodedBlock& b) {
    const auto dc = [](const CodedBlock& block) {
        return I16x8::splat(block.coefficients[0]) & extentMask(block, 0);
    };
    const I16x8 line = joinLanes<Layout>(dc(a), dc(b));
    return meanOfLines(line, line);
}

/// The first pass: a block's four columns, each with a lane for each vertical frequency.
KVD_INLINE HalfBlock idctHalfColumns(const CodedBlock& block) {
    Block rows = loadRows(block.coefficients);
    unrolled<8>([&](int u) { rows[u] = rows[u] & extentMask(block, u); });
    return halveColumns(idctPassMixed(rows, fullMask(block)));
}

/// Both passes: the eight lines of a pair.
template <PairLayout Layout>
KVD_INLINE Block idctHalfLines(const CodedBlock& a, const CodedBlock& b) {
    const auto [a0, a1, a2, a3] = idctHalfColumns(a);
    const auto [b0, b1, b2, b3] = idctHalfColumns(b);
    const Block columns = Layout == PairLayout::kSideBySide ? Block{a0, a1, a2, a3, b0, b1, b2, b3}
                                                            : Block{a0, b0, a1, b1, a2, b2, a3, b3};
    return idctPassMixed(transpose(columns), joinLanes<Layout>(fullMask(a), fullMask(b)));
}

/// The samples or the residual of two blocks.
template <PairLayout Layout>
KVD_INLINE HalfBlock idctHalf(const CodedBlock& a, const CodedBlock& b, bool fieldBlocks) {
    if (std::max(a.extent, b.extent) <= BlockExtent::kDcOnly) {
        const I16x8 row = idctHalfDc<Layout>(a, b);
        return {row, row, row, row};
    }
    return halveLines(idctHalfLines<Layout>(a, b), fieldBlocks);
}

}  // namespace kvd
