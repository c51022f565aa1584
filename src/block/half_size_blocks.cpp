// Half-size block reconstruction: intra blocks into the macroblock's rows, residuals onto its prediction.
#include "block/block_routines.h"
#include "block/coefficients.h"
#include "block/idct_half.h"
#include "block/placement.h"

namespace kvd {
namespace {

constexpr int kReduce = 2;

/// Transforms blocks `first` and `first + 1`, as far as `coded` names them, into or onto `rows`.
template <PairLayout Layout, bool Add>
KVD_INLINE void reconstructPair(const SliceContext& context, uint32_t coded, int first, SampleRows rows,
                                bool fieldBlocks) {
    if ((coded & (blockBit(first) | blockBit(first + 1))) == 0) return;
    const auto block = [&](int b) {
        const auto isBeyond = [&](uint32_t mask) { return int{(coded & ~mask & blockBit(b)) != 0}; };
        const int extent =
            isBeyond(0) + isBeyond(context.dcOnlyMask) + isBeyond(context.macroblock.lowFreqMask);
        return CodedBlock{context.macroblock.blocks[b], static_cast<BlockExtent>(extent)};
    };
    putRows<Add>(rows, idctHalf<Layout>(block(first), block(first + 1), fieldBlocks));
}

template <ChromaFormat Format, bool Add>
KVD_INLINE void reconstruct(SliceContext& context, uint32_t coded) {
    const PlaneRows target = context.target;
    const bool fieldDct = context.macroblock.dctType != 0;
    const bool fieldLuma = context.picture.isField() || fieldDct;
    const bool fieldChroma = Format == ChromaFormat::k420 ? context.picture.isField() : fieldLuma;

    for (int left = 0; left < kLumaBlocks; left += 2)
        reconstructPair<PairLayout::kSideBySide, Add>(
            context, coded, left, lumaBlockRows<kReduce>(target, left, fieldDct), fieldLuma);
    for (int pair = 0; pair < chromaPairs(Format); ++pair)
        reconstructPair<PairLayout::kAlternating, Add>(
            context, coded, cbBlock(pair), chromaPairRows<kReduce, Format>(target, pair, fieldDct),
            fieldChroma);
}

template <ChromaFormat Format>
void mbReconIntraR2(SliceContext& context) {
    reconstruct<Format, false>(context, ~0U);
}

template <ChromaFormat Format>
void mbResidualR2(SliceContext& context) {
    reconstruct<Format, true>(context, context.macroblock.codedBlockMask);
}

}  // namespace

BlockRoutines halfSizeBlockRoutines(const PictureParameters& picture, bool observed) {
    return forChromaFormat(picture.chromaFormat, [&]<ChromaFormat Format>() {
        return BlockRoutines{observed ? mbDecodeCoefsAfterEvent : mbDecodeCoefs, mbReconIntraR2<Format>,
                             mbResidualR2<Format>};
    });
}

}  // namespace kvd
