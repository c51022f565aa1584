// Quarter-size block reconstruction: intra blocks into the macroblock's rows, residuals onto its prediction.
#include <bit>

#include "block/block_routines.h"
#include "block/coefficients.h"
#include "block/idct_quarter.h"
#include "block/placement.h"

namespace kvd {
namespace {

constexpr int kReduce = 4;

/// The 2×2 values of each block, upper line first.
template <ChromaFormat Format>
using ReducedBlocks = std::array<std::array<int16_t, 4>, blocksPerMacroblock(Format)>;

/// Transforms the blocks that `mask` names.
template <bool FieldBlocks, size_t Count>
KVD_INLINE void transformBlocks(std::array<std::array<int16_t, 4>, Count>& reduced,
                                const MacroblockRecord& macroblock, uint32_t mask) {
    while (mask != 0) {
        const int block = 31 - std::countr_zero(mask);
        mask &= mask - 1;
        idctQuarter<FieldBlocks>(macroblock.blocks[block]).template store<8>(reduced[block].data());
    }
}

/// Stores two rows of four bytes, or adds to what they hold.
template <bool Add>
KVD_INLINE void putRows(SampleRows rows, I16x8 values) {
    if constexpr (Add) {
        const U8x16 prediction = interleaveLow<4>(U8x16::load<4>(rows[0]), U8x16::load<4>(rows[1]));
        values = addSaturated(values, widenLow(prediction));
    }
    const U8x16 samples = packClamped(values, values);
    samples.store<4>(rows[0]);
    dropLow<4>(samples).store<4>(rows[1]);
}

template <ChromaFormat Format, bool Add>
KVD_INLINE void reconstruct(SliceContext& context, uint32_t coded) {
    const bool fieldDct = context.macroblock.dctType != 0;
    constexpr uint32_t kFieldDctBlocks = Format == ChromaFormat::k420 ? kLumaBlockBits : ~0U;
    const uint32_t fieldBlocks = context.picture.isField() ? ~0U : fieldDct ? kFieldDctBlocks : 0;

    ReducedBlocks<Format> reduced{};
    transformBlocks<true>(reduced, context.macroblock, coded & fieldBlocks);
    transformBlocks<false>(reduced, context.macroblock, coded & ~fieldBlocks);

    const PlaneRows target = context.target;
    const auto values = [&](int block) { return I16x8::load<8>(reduced[block].data()); };
    for (const int left : {0, 2})
        putRows<Add>(lumaBlockRows<kReduce>(target, left, fieldDct),
                     interleaveLow<4>(values(left), values(left + 1)));
    unrolled<chromaPairs(Format)>([&](int pair) {
        putRows<Add>(chromaPairRows<kReduce, Format>(target, pair, fieldDct),
                     interleaveLow<2>(values(cbBlock(pair)), values(cbBlock(pair) + 1)));
    });
}

template <ChromaFormat Format>
void mbReconIntraR4(SliceContext& context) {
    reconstruct<Format, false>(context, ~0U << (32 - blocksPerMacroblock(Format)));
}

template <ChromaFormat Format>
void mbResidualR4(SliceContext& context) {
    reconstruct<Format, true>(context, context.macroblock.codedBlockMask);
}

}  // namespace

BlockRoutines quarterSizeBlockRoutines(const PictureParameters& picture, bool observed) {
    return forChromaFormat(picture.chromaFormat, [&]<ChromaFormat Format>() {
        return BlockRoutines{observed ? mbDecodeCoefsAfterEvent : mbDecodeCoefs, mbReconIntraR4<Format>,
                             mbResidualR4<Format>};
    });
}

}  // namespace kvd
