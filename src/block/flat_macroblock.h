// Intra macroblocks whose blocks have nothing but their DC: black bars, skies, graphics.
#pragma once

#include <array>

#include "block/coefficient_codes.h"
#include "block/placement.h"
#include "block/quantiser.h"

namespace kvd {

/// The DC predictor after each block of a macroblock.
template <ChromaFormat Format>
using DcLevels = std::array<int32_t, blocksPerMacroblock(Format)>;

/// Reads the blocks of an intra macroblock if all are flat. Otherwise it answers false and consumes nothing.
template <ChromaFormat Format>
KVD_INLINE bool readFlatMacroblock(SliceContext& context, DcLevels<Format>& levels) {
    const CodeWord end = coefficientTable<true>(context.picture).endOfBlock;
    BitReader reader = context.reader;
    auto predictors = context.dcPredictors;
    bool flat = true;
    unrolled<blocksPerMacroblock(Format)>([&](int block) {
        if (!flat) return;
        levels[block] = readIntraDc(reader, block, predictors);
        flat = bsShowBits(reader, end.length) == end.bits;
        bsTakeBits(reader, end.length);
    });
    if (!flat) return false;
    context.reader = reader;
    context.dcPredictors = predictors;
    return true;
}

/// Reads and stores a flat intra macroblock at full, half or quarter size, or answers false as above.
/// `transform` gives a flat block's samples from its scaled coefficient, lane by lane.
template <int Reduce, ChromaFormat Format, class Transform>
KVD_INLINE bool mbReconFlatIntra(SliceContext& context, Transform transform) {
    DcLevels<Format> levels;
    if (!readFlatMacroblock<Format>(context, levels)) return false;

    constexpr int kSide = kBlockSize / Reduce;
    const int precision = context.picture.intraDcPrecision;
    const auto samples = [&](int block) {
        const I16x8 values = transform(I16x8::splat(scaledDc(levels[block], precision)));
        return packClamped(values, values);
    };
    const auto fill = [](SampleRows rows, U8x16 row) {
        unrolled<kSide>([&](int) {
            row.store<2 * kSide>(rows.first);
            rows.first += rows.step;
        });
    };

    const PlaneRows target = context.target;
    const bool fieldDct = context.macroblock.dctType != 0;
    for (const int left : {0, 2})
        fill(lumaBlockRows<Reduce>(target, left, fieldDct),
             interleaveLow<kSide>(samples(left), samples(left + 1)));
    unrolled<chromaPairs(Format)>([&](int pair) {
        fill(chromaPairRows<Reduce, Format>(target, pair, fieldDct),
             interleaveLow<1>(samples(cbBlock(pair)), samples(cbBlock(pair) + 1)));
    });
    return true;
}

}  // namespace kvd
