// Half-size block reconstruction: intra blocks into the macroblock's rows, residuals onto its prediction.
#include "block/block_routines.h"
#include "block/coefficients.h"
#include "block/flat_macroblock.h"
#include "block/idct_half.h"
#include "block/placement.h"
#include "block/scaled_blocks.h"

namespace kvd {
namespace {

// Rebuilds macroblocks at half size, two blocks at a time, since a pair fills one vector row. Flat
// intra macroblocks take a shortcut; others, and residuals, go through one loop that reads a pair,
// transforms it and puts its four rows into the target. Blocks come off the bit stream in block
// order, luma before chroma.
constexpr int kReduce = 2;

template <ChromaFormat Format, bool Intra>
KVD_FLATTEN KVD_NOINLINE void reconstructBlocks(SliceContext& context) {
    ScaledBlockReader<Intra> blocks(context);
    const uint32_t coded = Intra ? ~0U : context.macroblock.codedBlockMask;
    const bool fieldDct = context.macroblock.dctType != 0;
    const bool fieldLuma = context.picture.isField() || fieldDct;
    const bool fieldChroma = Format == ChromaFormat::k420 ? context.picture.isField() : fieldLuma;

    const auto hasPair = [&](int first) { return (coded & (blockBit(first) | blockBit(first + 1))) != 0; };
    const auto read = [&](int block) {
        // An uncoded partner has no bits to read; its extent of kNone masks whatever its
        // coefficients hold to zero.
        return coded & blockBit(block) ? blocks.read(block)
                                       : CodedBlock{context.macroblock.blocks[block], BlockExtent::kNone};
    };
    for (int first = 0; first < kLumaBlocks; first += 2) {
        if (!hasPair(first)) continue;
        // Separate initialisers keep the reads in stream order, which function arguments would not
        // guarantee.
        const CodedBlock left = read(first), right = read(first + 1);
        putRows<!Intra>(lumaBlockRows<kReduce>(context.target, first, fieldDct),
                        idctHalf<PairLayout::kSideBySide>(left, right, fieldLuma));
    }
    for (int pair = 0; pair < chromaPairs(Format); ++pair) {
        if (!hasPair(cbBlock(pair))) continue;
        const CodedBlock cb = read(cbBlock(pair)), cr = read(cbBlock(pair) + 1);
        putRows<!Intra>(chromaPairRows<kReduce, Format>(context.target, pair, fieldDct),
                        idctHalf<PairLayout::kAlternating>(cb, cr, fieldChroma));
    }
}

template <ChromaFormat Format>
KVD_FLATTEN void mbReconIntraR2(SliceContext& context) {
    // A failed attempt consumes nothing, so the general path starts again at the first block. A
    // scaled DC of 40 gives (40 + 40 + 16) >> 5 = 3.
    if (!mbReconFlatIntra<kReduce, Format>(context, [](I16x8 dc) { return meanOfLines(dc, dc); }))
        reconstructBlocks<Format, true>(context);
}

template <ChromaFormat Format>
constexpr BlockRoutine mbResidualR2 = reconstructBlocks<Format, false>;

}  // namespace

BlockRoutines halfSizeBlockRoutines(const PictureParameters& picture, bool observed) {
    return forChromaFormat(picture.chromaFormat, [&]<ChromaFormat Format>() {
        return BlockRoutines{observed ? mbPreviewCoefs : nullptr, mbReconIntraR2<Format>,
                             mbResidualR2<Format>, true};
    });
}

}  // namespace kvd
