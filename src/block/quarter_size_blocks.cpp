// Quarter-size block reconstruction: intra blocks into the macroblock's rows, residuals onto its prediction.
#include <algorithm>
#include <bit>

#include "block/block_routines.h"
#include "block/coefficients.h"
#include "block/idct_quarter.h"
#include "block/placement.h"

namespace kvd {
namespace {

constexpr int kReduce = 4;

/// Sets each block of `reduced` that `coded` names to what its first coefficient alone gives, and the others
/// to zero. No branch depends on a block.
template <size_t Count>
KVD_INLINE void fillFlatBlocks(std::array<QuarterBlock, Count>& reduced, const MacroblockRecord& macroblock,
                               uint32_t coded) {
    static constexpr WordLanes kBitToSign = {1, 1, 2, 2, 4, 4, 8, 8};
    unrolled<(Count + 3) / 4>([&](auto group) {
        constexpr size_t kFirst = 4 * group;
        I16x8 dc = I16x8::zero();
        unrolled<std::min<size_t>(4, Count - kFirst)>(
            [&](auto i) { dc = withLane<i>(dc, macroblock.blocks[kFirst + i][0]); });
        const I16x8 isCoded =
            I16x8::splat(static_cast<int16_t>(coded << kFirst >> 16)) * kBitToSign.load() >> 15;
        const I16x8 lines = idctQuarterDc(interleaveLow<2>(dc, dc)) & isCoded;
        interleaveLow<4>(lines, lines).store(reduced[kFirst].data());
        if constexpr (kFirst + 2 < Count) interleaveHigh<4>(lines, lines).store(reduced[kFirst + 2].data());
    });
}

/// Stores two rows of four bytes, or adds to what they hold.
template <bool Add>
KVD_INLINE void putTwoRows(SampleRows rows, I16x8 values) {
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

    std::array<QuarterBlock, blocksPerMacroblock(Format)> reduced;
    fillFlatBlocks(reduced, context.macroblock, coded);
    for (uint32_t left = coded & ~context.dcOnlyMask; left != 0; left &= left - 1) {
        const int bit = std::countr_zero(left), block = 31 - bit;
        idctQuarter(context.macroblock.blocks[block], (fieldBlocks >> bit & 1) != 0, reduced[block]);
    }

    const PlaneRows target = context.target;
    const auto values = [&](int block) { return I16x8::load<8>(reduced[block].data()); };
    for (const int left : {0, 2})
        putTwoRows<Add>(lumaBlockRows<kReduce>(target, left, fieldDct),
                        interleaveLow<4>(values(left), values(left + 1)));
    unrolled<chromaPairs(Format)>([&](int pair) {
        putTwoRows<Add>(chromaPairRows<kReduce, Format>(target, pair, fieldDct),
                        interleaveLow<2>(values(cbBlock(pair)), values(cbBlock(pair) + 1)));
    });
}

template <ChromaFormat Format>
KVD_FLATTEN void mbReconIntraR4(SliceContext& context) {
    reconstruct<Format, false>(context, ~0U << (32 - blocksPerMacroblock(Format)));
}

template <ChromaFormat Format>
KVD_FLATTEN void mbResidualR4(SliceContext& context) {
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
