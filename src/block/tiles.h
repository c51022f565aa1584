// Macroblocks at eighth size, cut into tiles of two bytes by two rows: two luma samples or a Cb/Cr pair.
//
// A block is one sample in a frame picture and two rows in a field picture, where both fields share the
// frame's rows. Tile i therefore holds blocks 4i to 4i + 3 of a frame picture, or 2i and 2i + 1 of a field.
#pragma once

#include "core/slice_context.h"
#include "platform/vector.h"

namespace kvd {

inline constexpr int kTileSide = 2;
inline constexpr int kTileValues = kTileSide * kTileSide;

constexpr int tileCount(ChromaFormat format, bool field) {
    return field ? blocksPerMacroblock(format) / 2 : (blocksPerMacroblock(format) + 2) / kTileValues;
}

/// Tiles count luma before chroma, then left before right, then upper before lower.
template <ChromaFormat Format, bool Field, int Index>
struct Tile {
    static constexpr int kTilesHigh = Field ? 2 : 1;
    static constexpr bool kChroma = Index >= kTilesHigh;
    static constexpr int kSampleStep = kChroma ? 2 : 1;
    static constexpr int kFirstValue = kTileValues * Index;

    // The macroblock in the tile's plane.
    static constexpr int kMacroblockBytes =
        (kChroma ? chromaBytesPerRow(Format) : kMacroblockSize) / kBlockSize;
    static constexpr int kFrameRows = (kChroma ? chromaRows(Format) : kMacroblockSize) / kBlockSize;
    static constexpr int kMacroblockRows = kTilesHigh * kFrameRows;

    // The tile in it. That of 4:2:0 chroma in a frame picture has one row only.
    static constexpr int kHalf = Index % kTilesHigh;
    static constexpr int kColumn = Index / kTilesHigh == 2 ? kTileSide : 0;
    static constexpr int kRows = kMacroblockRows == 1 ? 1 : kTileSide;

    KVD_INLINE static SampleRows plane(const PlaneRows& frame) { return kChroma ? frame.chroma : frame.luma; }
    KVD_INLINE static int left(const SliceContext& context) {
        return kMacroblockBytes * context.mbX + kColumn;
    }
    KVD_INLINE static int top(const SliceContext& context) {
        return kMacroblockRows * context.mbY + kTileSide * kHalf;
    }

    /// The current macroblock's tile in a frame.
    KVD_INLINE static SampleRows in(const PlaneRows& frame, const SliceContext& context) {
        return plane(frame).from(left(context), top(context));
    }

    /// The samples in raster order, in the four low lanes.
    KVD_INLINE static I16x8 load(ConstSampleRows rows) {
        return widenLow(interleaveLow<kTileSide>(U8x16::load<kTileSide>(rows[0]),
                                                 U8x16::load<kTileSide>(rows[kRows - 1])));
    }

    KVD_INLINE static void store(SampleRows rows, I16x8 values) {
        const U8x16 samples = packClamped(values, values);
        samples.store<kTileSide>(rows[0]);
        if constexpr (kRows > 1) dropLow<kTileSide>(samples).store<kTileSide>(rows[1]);
    }
};

/// Calls `visit.operator()<Tile>()` for each tile of a macroblock, in order.
template <ChromaFormat Format, bool Field, int First = 0, class Visit>
KVD_INLINE void forEachTile(Visit&& visit) {
    if constexpr (First < tileCount(Format, Field)) {
        visit.template operator()<Tile<Format, Field, First>>();
        forEachTile<Format, Field, First + 1>(visit);
    }
}

}  // namespace kvd
