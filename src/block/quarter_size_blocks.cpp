// Quarter-size block reconstruction: intra blocks into the macroblock's rows, residuals onto its prediction.
#include "block/block_routines.h"
#include "block/coefficients.h"
#include "block/flat_macroblock.h"
#include "block/idct_quarter.h"
#include "block/placement.h"
#include "block/scaled_blocks.h"

namespace kvd {
namespace {

// Full-size blocks of 8×8 shrink to 2×2 here, so kSide in the placement helpers becomes 2.
constexpr int kReduce = 4;

/// Stores two rows of four bytes, or adds to what they hold.
template <bool Add>
KVD_INLINE void putTwoRows(SampleRows rows, I16x8 values) {
    // `values` holds the upper row in lanes 0..3 and the lower in lanes 4..7, so the prediction is
    // joined in the same order before the sum.
    if constexpr (Add) {
        const U8x16 prediction = interleaveLow<4>(U8x16::load<4>(rows[0]), U8x16::load<4>(rows[1]));
        values = addSaturated(values, widenLow(prediction));
    }
    const U8x16 samples = packClamped(values, values);
    samples.store<4>(rows[0]);
    // The eight low bytes are both rows; dropping four brings the lower one to the front.
    dropLow<4>(samples).store<4>(rows[1]);
}

template <ChromaFormat Format, bool Intra>
KVD_FLATTEN KVD_NOINLINE void reconstructBlocks(SliceContext& context) {
    const bool fieldDct = context.macroblock.dctType != 0;
    constexpr uint32_t kFieldDctBlocks = Format == ChromaFormat::k420 ? kLumaBlockBits : ~0U;
    // Bit n tells whether block n holds lines of a single field. With the field DCT in a 4:2:0
    // frame picture that is true of luma only, as each chroma block spans the whole height.
    const uint32_t fieldBlocks = context.picture.isField() ? ~0U : fieldDct ? kFieldDctBlocks : 0;

    // Zeroed, because blocks outside codedBlockMask are never read and must add nothing to the
    // prediction.
    std::array<QuarterBlock, blocksPerMacroblock(Format)> reduced{};
    ScaledBlockReader<Intra> blocks(context);
    forEachBlock(Intra ? allBlockBits(Format) : context.macroblock.codedBlockMask, [&](int block) {
        const auto [coefficients, extent] = blocks.read(block);
        const bool fieldBlock = (fieldBlocks & blockBit(block)) != 0;
        // Each block is transformed before the next is read. With only coefficient 0 present, all
        // four samples are equal, so a splat will do.
        if (extent == BlockExtent::kDcOnly)
            idctQuarterDc(I16x8::splat(coefficients[0])).template store<8>(reduced[block].data());
        else if (extent == BlockExtent::kLow)
            idctQuarter<true>(coefficients, fieldBlock, reduced[block]);
        else
            idctQuarter(coefficients, fieldBlock, reduced[block]);
    });

    const PlaneRows target = context.target;
    const auto values = [&](int block) { return I16x8::load<8>(reduced[block].data()); };
    // Blocks `left` and `left + 1` lie side by side. Interleaving pairs of values gives a full
    // upper row of four, then the lower one.
    for (const int left : {0, 2})
        putTwoRows<!Intra>(lumaBlockRows<kReduce>(target, left, fieldDct),
                           interleaveLow<4>(values(left), values(left + 1)));
    // Cb and Cr alternate within a chroma row, so single values are interleaved. In 4:2:2, pair 1
    // is blocks 6 and 7.
    unrolled<chromaPairs(Format)>([&](int pair) {
        putTwoRows<!Intra>(chromaPairRows<kReduce, Format>(target, pair, fieldDct),
                           interleaveLow<2>(values(cbBlock(pair)), values(cbBlock(pair) + 1)));
    });
}

template <ChromaFormat Format>
KVD_FLATTEN void mbReconIntraR4(SliceContext& context) {
    // The general path reads every block from the slice's reader, so it runs only if the flat
    // shortcut returns false.
    if (!mbReconFlatIntra<kReduce, Format>(context, idctQuarterDc)) reconstructBlocks<Format, true>(context);
}

template <ChromaFormat Format>
constexpr BlockRoutine mbResidualR4 = reconstructBlocks<Format, false>;

}  // namespace

BlockRoutines quarterSizeBlockRoutines(const PictureParameters& picture, bool observed) {
    return forChromaFormat(picture.chromaFormat, [&]<ChromaFormat Format>() {
        return BlockRoutines{observed ? mbPreviewCoefs : nullptr, mbReconIntraR4<Format>,
                             mbResidualR4<Format>, true};
    });
}

}  // namespace kvd
