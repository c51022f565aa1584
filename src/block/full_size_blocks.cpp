// Full-size block reconstruction: intra blocks into the macroblock's rows, residuals onto its prediction.
#include <bit>

#include "block/block_routines.h"
#include "block/coefficients.h"
#include "block/idct_float.h"
#include "block/idct_integer.h"
#include "block/placement.h"

namespace kvd {
namespace {

// Each of these gives the samples or the residual of one block of the current macroblock.
using BlockSource = Block (*)(const SliceContext& context, int block);

KVD_INLINE Block integerBlock(const SliceContext& context, int block) {
    const int16_t* const coefficients = context.macroblock.blocks[block];
    if (context.dcOnlyMask & blockBit(block)) return idctIntegerDc(coefficients[0]);
    if (context.macroblock.lowFreqMask & blockBit(block)) return idctIntegerLow(coefficients);
    return idctInteger(loadRows(coefficients));
}

template <Block (*Transform)(const int16_t*)>
Block decodedBlock(const SliceContext& context, int block) {
    return Transform(context.macroblock.blocks[block]);
}

/// With a user callback, the picture is made of the very coefficients that the host was shown.
template <Block (*Transform)(const int16_t*)>
Block reportedBlock(const SliceContext& context, int block) {
    return Transform(context.events.record.coefficients[block]);
}

/// Where the macroblock record shows a block's residual to the host. Field pictures have block b in slot b.
/// Frame pictures have each component as strips of 8 columns, whose 16 lines are in frame order.
template <class Value>
Rows<Value> residualRows(Value* blocks, const SliceContext& context, int block) {
    constexpr ptrdiff_t kSlot = 64;
    const ChromaFormat format = context.picture.chromaFormat;
    const bool luma = block < kLumaBlocks;
    if (context.picture.isField() || (!luma && format == ChromaFormat::k420))
        return {blocks + kSlot * block, kBlockSize};

    const int pair = (block - kLumaBlocks) / 2;
    const int strip = luma ? block % 2 : 2 + block % 2 * (chromaPairs(format) / 2) + pair / 2;
    const int lower = luma ? block / 2 : pair % 2;
    return blockRows<Value>({blocks + 2 * kSlot * strip, kBlockSize}, kBlockSize, 0, lower,
                            context.macroblock.dctType != 0);
}

Block publishedBlock(const SliceContext& context, int block) {
    const auto rows = residualRows(context.macroblock.blocks[0], context, block);
    return loadRows(rows.first, rows.step);
}

/// The host sees a non-intra macroblock's residual in all later events, so it is formed at once.
template <BlockSource Residual>
void mbDecodeCoefsAndPublish(SliceContext& context) {
    mbDecodeCoefsWithEvent(context);
    if (context.macroblock.mbIntra) return;
    for (int block = 0; block < blocksPerMacroblock(context.picture.chromaFormat); ++block) {
        const Block residual =
            context.macroblock.codedBlockMask & blockBit(block) ? Residual(context, block) : Block{};
        const auto rows = residualRows(context.macroblock.blocks[0], context, block);
        for (int row = 0; row < kBlockSize; ++row) residual[row].store(rows[row]);
    }
}

KVD_INLINE U8x16 packPair(I16x8 cb, I16x8 cr) {
    const U8x16 both = packClamped(cb, cr);
    return interleaveLow<1>(both, dropLow<8>(both));
}

template <bool Add>
KVD_INLINE void putChroma(SampleRows rows, const Block& cbValues, const Block& crValues) {
    unrolled<kBlockSize>([&](int row) {
        I16x8 cb = cbValues[row], cr = crValues[row];
        if constexpr (Add) {
            const U8x16 prediction = U8x16::load(rows[row]);
            cb = addSaturated(cb, evenBytes(prediction));
            cr = addSaturated(cr, oddBytes(prediction));
        }
        packPair(cb, cr).store(rows[row]);
    });
}

template <ChromaFormat Format, BlockSource Samples>
void mbReconIntra(SliceContext& context) {
    const PlaneRows target = context.target;
    const bool fieldDct = context.macroblock.dctType != 0;
    for (int block = 0; block < kLumaBlocks; ++block)
        putRows<false>(lumaBlockRows<1>(target, block, fieldDct), Samples(context, block));
    for (int pair = 0; pair < chromaPairs(Format); ++pair)
        putChroma<false>(chromaPairRows<1, Format>(target, pair, fieldDct), Samples(context, cbBlock(pair)),
                         Samples(context, cbBlock(pair) + 1));
}

template <ChromaFormat Format, BlockSource Residual>
void mbResidual(SliceContext& context) {
    const PlaneRows target = context.target;
    const bool fieldDct = context.macroblock.dctType != 0;
    const uint32_t coded = context.macroblock.codedBlockMask;

    for (uint32_t left = coded & kLumaBlockBits; left != 0;) {
        const int block = std::countl_zero(left);
        left ^= blockBit(block);
        putRows<true>(lumaBlockRows<1>(target, block, fieldDct), Residual(context, block));
    }
    for (int pair = 0; pair < chromaPairs(Format); ++pair) {
        const int cb = cbBlock(pair), cr = cb + 1;
        if ((coded & (blockBit(cb) | blockBit(cr))) == 0) continue;
        putChroma<true>(chromaPairRows<1, Format>(target, pair, fieldDct),
                        coded & blockBit(cb) ? Residual(context, cb) : Block{},
                        coded & blockBit(cr) ? Residual(context, cr) : Block{});
    }
}

template <ChromaFormat Format>
BlockRoutines routinesFor(Precision precision, bool observed) {
    if (precision == Precision::kInteger && !observed)
        return {mbDecodeCoefs, mbReconIntra<Format, integerBlock>, mbResidual<Format, integerBlock>};
    if (precision == Precision::kInteger)
        return {mbDecodeCoefsAndPublish<reportedBlock<idctIntegerPrescaled>>,
                mbReconIntra<Format, reportedBlock<idctIntegerPrescaled>>,
                mbResidual<Format, publishedBlock>};
    if (!observed)
        return {mbDecodeCoefsExact, mbReconIntra<Format, decodedBlock<idctFloatSamples>>,
                mbResidual<Format, decodedBlock<idctFloatResidual>>};
    return {mbDecodeCoefsAndPublish<reportedBlock<idctFloatResidual>>,
            mbReconIntra<Format, reportedBlock<idctFloatSamples>>, mbResidual<Format, publishedBlock>};
}

}  // namespace

BlockRoutines fullSizeBlockRoutines(const PictureParameters& picture, bool observed) {
    return forChromaFormat(picture.chromaFormat, [&]<ChromaFormat Format>() {
        return routinesFor<Format>(picture.precision, observed);
    });
}

}  // namespace kvd
