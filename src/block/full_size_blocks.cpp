// Full-size block reconstruction: intra blocks into the macroblock's rows, residuals onto its prediction.
#include "block/block_routines.h"
#include "block/coefficients.h"
#include "block/flat_macroblock.h"
#include "block/idct_float.h"
#include "block/idct_integer.h"
#include "block/placement.h"
#include "block/scaled_blocks.h"

namespace kvd {
namespace {

// The reconstructions take the samples or the residual of each block from one of the following, which they
// make from the context and ask in the order of the blocks.

/// The path of ordinary playback: each block straight from the bit stream. A B picture that goes to the
/// host's buffer without its frame takes the same transforms, so the buffer holds what the frame would.
template <bool Intra>
class IntegerBlocks {
public:
    KVD_INLINE explicit IntegerBlocks(SliceContext& context) : reader_(context) {}

    KVD_INLINE Block operator()(int block) {
        const auto [coefficients, extent] = reader_.read(block);
        if (extent == BlockExtent::kDcOnly) return idctIntegerDc(coefficients[0]);
        if (extent == BlockExtent::kLow) return idctIntegerLow(coefficients);
        return idctInteger(loadRows(coefficients));
    }

private:
    ScaledBlockReader<Intra> reader_;
};

template <Block (*Transform)(const int16_t*)>
struct DecodedBlocks {
    const SliceContext& context;

    Block operator()(int block) const { return Transform(context.macroblock.blocks[block]); }
};

/// With a user callback, the picture is made of the very coefficients that the host was shown.
template <Block (*Transform)(const int16_t*)>
struct ReportedBlocks {
    const SliceContext& context;

    KVD_NOINLINE Block operator()(int block) const {
        return Transform(context.events.record.coefficients[block]);
    }
};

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

struct PublishedBlocks {
    const SliceContext& context;

    Block operator()(int block) const {
        const auto rows = residualRows(context.macroblock.blocks[0], context, block);
        return loadRows(rows.first, rows.step);
    }
};

/// The host sees a non-intra macroblock's residual in all later events, so it is formed at once.
template <class Blocks>
void mbDecodeCoefsAndPublish(SliceContext& context) {
    mbDecodeCoefsWithEvent(context);
    if (context.macroblock.mbIntra) return;
    for (int block = 0; block < blocksPerMacroblock(context.picture.chromaFormat); ++block) {
        const Block residual =
            context.macroblock.codedBlockMask & blockBit(block) ? Blocks{context}(block) : Block{};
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

template <ChromaFormat Format, class Blocks>
KVD_FLATTEN KVD_NOINLINE void mbReconIntra(SliceContext& context) {
    Blocks samples{context};
    const bool fieldDct = context.macroblock.dctType != 0;
    for (int block = 0; block < kLumaBlocks; ++block) {
        const Block values = samples(block);
        putRows<false>(lumaBlockRows<1>(context.target, block, fieldDct), values);
    }
    for (int pair = 0; pair < chromaPairs(Format); ++pair) {
        const Block cb = samples(cbBlock(pair));
        const Block cr = samples(cbBlock(pair) + 1);
        putChroma<false>(chromaPairRows<1, Format>(context.target, pair, fieldDct), cb, cr);
    }
}

template <ChromaFormat Format>
KVD_FLATTEN void mbReconIntraInteger(SliceContext& context) {
    if (!mbReconFlatIntra<1, Format>(context, [](I16x8 dc) { return idctDescale(dc); }))
        mbReconIntra<Format, IntegerBlocks<true>>(context);
}

template <ChromaFormat Format, class Blocks>
KVD_FLATTEN void mbResidual(SliceContext& context) {
    Blocks residual{context};
    const bool fieldDct = context.macroblock.dctType != 0;
    const uint32_t coded = context.macroblock.codedBlockMask;

    forEachBlock(coded & kLumaBlockBits, [&](int block) {
        const Block values = residual(block);
        putRows<true>(lumaBlockRows<1>(context.target, block, fieldDct), values);
    });
    const auto residualOrZero = [&](int block) {
        return coded & blockBit(block) ? residual(block) : idctIntegerDc(0);
    };
    for (int pair = 0; pair < chromaPairs(Format); ++pair) {
        if ((coded & (blockBit(cbBlock(pair)) | blockBit(cbBlock(pair) + 1))) == 0) continue;
        const Block cb = residualOrZero(cbBlock(pair));
        const Block cr = residualOrZero(cbBlock(pair) + 1);
        putChroma<true>(chromaPairRows<1, Format>(context.target, pair, fieldDct), cb, cr);
    }
}

template <ChromaFormat Format>
BlockRoutines routinesFor(Precision precision, bool observed) {
    using Prescaled = ReportedBlocks<idctIntegerPrescaled>;
    if (precision == Precision::kInteger && !observed)
        return {nullptr, mbReconIntraInteger<Format>, mbResidual<Format, IntegerBlocks<false>>, true};
    if (precision == Precision::kInteger)
        return {mbDecodeCoefsAndPublish<Prescaled>, mbReconIntra<Format, Prescaled>,
                mbResidual<Format, PublishedBlocks>};
    if (!observed)
        return {mbDecodeCoefsExact, mbReconIntra<Format, DecodedBlocks<idctFloatSamples>>,
                mbResidual<Format, DecodedBlocks<idctFloatResidual>>};
    return {mbDecodeCoefsAndPublish<ReportedBlocks<idctFloatResidual>>,
            mbReconIntra<Format, ReportedBlocks<idctFloatSamples>>, mbResidual<Format, PublishedBlocks>};
}

}  // namespace

BlockRoutines fullSizeBlockRoutines(const PictureParameters& picture, bool observed) {
    return forChromaFormat(picture.chromaFormat, [&]<ChromaFormat Format>() {
        return routinesFor<Format>(picture.precision, observed);
    });
}

}  // namespace kvd
