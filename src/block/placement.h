// Where the blocks of a macroblock lie in its rows (ISO/IEC 13818-2, 6.1.3), at full, half or quarter size.
#pragma once

#include <array>

#include "core/samples.h"
#include "platform/vector.h"

namespace kvd {

/// The Cb block of a chroma pair; its Cr block is the next one. Pairs count upper left, lower left, upper
/// right, lower right.
constexpr int cbBlock(int pair) { return kLumaBlocks + 2 * pair; }

constexpr int chromaPairs(ChromaFormat format) { return (blocksPerMacroblock(format) - kLumaBlocks) / 2; }

/// The upper or lower `side` rows of a macroblock; with the field DCT, its even or odd rows instead.
template <class Sample>
KVD_INLINE Rows<Sample> blockRows(Rows<Sample> macroblock, int side, int column, int lower, bool fieldDct) {
    const int firstRow = fieldDct ? lower : side * lower;
    return {macroblock[firstRow] + column, macroblock.step << (fieldDct ? 1 : 0)};
}

template <int Reduce>
KVD_INLINE SampleRows lumaBlockRows(const PlaneRows& macroblock, int block, bool fieldDct) {
    constexpr int kSide = kBlockSize / Reduce;
    return blockRows(macroblock.luma, kSide, kSide * (block & 1), block >> 1, fieldDct);
}

/// 4:2:0 chroma has one block for the whole height, so the field DCT leaves it alone.
template <int Reduce, ChromaFormat Format>
KVD_INLINE SampleRows chromaPairRows(const PlaneRows& macroblock, int pair, bool fieldDct) {
    constexpr int kSide = kBlockSize / Reduce;
    return blockRows(macroblock.chroma, kSide, 2 * kSide * (pair >> 1), pair & 1,
                     fieldDct && Format != ChromaFormat::k420);
}

/// Stores rows of eight values, or adds them to what the rows hold.
template <bool Add, size_t Count>
KVD_INLINE void putRows(SampleRows rows, const std::array<I16x8, Count>& values) {
    unrolled<Count / 2>([&](int half) {
        const int row = 2 * half;
        I16x8 upper = values[row], lower = values[row + 1];
        if constexpr (Add) {
            upper = addSaturated(upper, widenLow(U8x16::load<8>(rows[row])));
            lower = addSaturated(lower, widenLow(U8x16::load<8>(rows[row + 1])));
        }
        packClamped(upper, lower).storeHalves(rows[row], rows[row + 1]);
    });
}

}  // namespace kvd
