// Half-size block reconstruction: intra blocks into the macroblock's rows, residuals onto its prediction.
#include "block/block_routines.h"
#include "block/coefficients.h"
#include "block/idct_half.h"
#include "block/placement.h"

namespace kvd {
namespace {

constexpr int kReduce = 2;

/// The blocks of a macroblock that reach each extent beyond kNone.
struct Extents {
    uint32_t coded, beyondDc, full;

    KVD_INLINE BlockExtent of(int block) const {
        const auto has = [&](uint32_t mask) { return int{(mask & blockBit(block)) != 0}; };
        return static_cast<BlockExtent>(has(coded) + has(beyondDc) + has(full));
    }
};

KVD_INLINE Extents extentsOf(const SliceContext& context, uint32_t coded) {
    return {coded, coded & ~context.dcOnlyMask, coded & ~context.macroblock.lowFreqMask};
}

/// Transforms blocks `first` and `first + 1` into or onto `rows`.
template <PairLayout Layout, bool Add>
KVD_INLINE void reconstructPair(const SliceContext& context, Extents extents, int first, SampleRows rows,
                                bool fieldBlocks) {
    if ((extents.coded & (blockBit(first) | blockBit(first + 1))) == 0) return;
    const auto block = [&](int b) { return CodedBlock{context.macroblock.blocks[b], extents.of(b)}; };
    putRows<Add>(rows, idctHalf<Layout>(block(first), block(first + 1), fieldBlocks));
}

template <ChromaFormat Format, bool Add>
KVD_INLINE void reconstruct(const SliceContext& context, Extents extents) {
    const PlaneRows target = context.target;
    const bool fieldDct = context.macroblock.dctType != 0;
    const bool fieldLuma = context.picture.isField() || fieldDct;
    const bool fieldChroma = Format == ChromaFormat::k420 ? context.picture.isField() : fieldLuma;

    for (int pair = 0; pair < kLumaBlocks / 2; ++pair) {
        const SampleRows rows = lumaBlockRows<kReduce>(target, 2 * pair, fieldDct);
        reconstructPair<PairLayout::kSideBySide, Add>(context, extents, 2 * pair, rows, fieldLuma);
    }
    for (int pair = 0; pair < chromaPairs(Format); ++pair) {
        const SampleRows rows = chromaPairRows<kReduce, Format>(target, pair, fieldDct);
        reconstructPair<PairLayout::kAlternating, Add>(context, extents, cbBlock(pair), rows, fieldChroma);
    }
}

template <ChromaFormat Format>
KVD_FLATTEN void mbReconIntraR2(SliceContext& context) {
    constexpr uint32_t kAll = ~0U << (32 - blocksPerMacroblock(Format));
    // With constant extents, a flat macroblock takes no further decision.
    if (context.dcOnlyMask == kAll) return reconstruct<Format, false>(context, {kAll, 0, 0});
    reconstruct<Format, false>(context, extentsOf(context, kAll));
}

template <ChromaFormat Format>
KVD_FLATTEN void mbResidualR2(SliceContext& context) {
    reconstruct<Format, true>(context, extentsOf(context, context.macroblock.codedBlockMask));
}

}  // namespace

BlockRoutines halfSizeBlockRoutines(const PictureParameters& picture, bool observed) {
    return forChromaFormat(picture.chromaFormat, [&]<ChromaFormat Format>() {
        return BlockRoutines{observed ? mbDecodeCoefsAfterEvent : mbDecodeCoefs, mbReconIntraR2<Format>,
                             mbResidualR2<Format>};
    });
}

}  // namespace kvd
