// Eighth-size block reconstruction: a block's mean, or the means of its upper and lower half.
#include "block/block_routines.h"
#include "block/flat_macroblock.h"
#include "block/leading_coefficients.h"
#include "block/tiles.h"

namespace kvd {
namespace {

constexpr int kWeightBits = 12;

/// In units of 2^-kWeightBits: the DC, plus or minus 0.906 of the first vertical frequency, is eight times
/// the mean of a block's upper or lower four lines.
alignas(16) constexpr int16_t kHalfWeights[] = {4096, 3711, 4096, 3711, 4096, -3711, 4096, -3711};

KVD_INLINE I16x8 frameCodedMeans(I16x8 dc) { return (dc + I16x8::splat(5)) >> 3; }

/// The tile of two blocks of a field picture, from their pairs of coefficients.
KVD_INLINE I16x8 fieldPictureTile(const int16_t* pairs, bool intra) {
    const I32x4 sums =
        multiplyAddPairs(gatherWords<0, 1, 2, 3, 0, 1, 2, 3>(pairs), I16x8::load(kHalfWeights));
    const I32x4 halves = (sums + I32x4::splat(intra ? 2048 : 1024)) >> kWeightBits;
    return frameCodedMeans(packSaturated(halves, halves));
}

/// The tile of two top-field blocks and the two bottom-field blocks that cover the same samples. The upper
/// row rounds its halves up and the lower row down, so that together they keep the sum of the DCs.
KVD_INLINE I16x8 fieldDctTile(const int16_t* pairs) {
    alignas(16) static constexpr int32_t kRounding[] = {4096, 4096, 4095, 4095};
    const I16x8 fields = gatherWords<0, 1, 2, 3, 4, 5, 6, 7>(pairs);
    const I16x8 both = interleaveLow<8>(fields, fields) + interleaveHigh<8>(fields, fields);
    const I32x4 halves =
        (multiplyAddPairs(both, I16x8::load(kHalfWeights)) + I32x4::load(kRounding)) >> (kWeightBits + 1);
    return (packSaturated(halves, halves) + I16x8::splat(10)) >> 3;
}

/// A tile from the coefficients as mbDecodeCoefsR8 lays them out. They were just stored one by one, so they
/// are read the same way.
template <bool Field, class Tile>
KVD_INLINE I16x8 tileOf(const int16_t* coefficients, bool intra, bool fieldDct) {
    const int16_t* const pairs = coefficients + (Field ? 1 : 2) * Tile::kFirstValue;
    if constexpr (Field) return fieldPictureTile(pairs, intra);
    if (!fieldDct) return frameCodedMeans(gatherWords<0, 1, 2, 3>(coefficients + Tile::kFirstValue));
    // 4:2:0 chroma stays frame-coded.
    if constexpr (Tile::kRows == 1) return frameCodedMeans(gatherWords<0, 2>(pairs));
    return fieldDctTile(pairs);
}

template <ChromaFormat Format, bool Field>
void mbDecodeTiles(SliceContext& context) {
    mbDecodeCoefsR8(context);
    const bool intra = context.macroblock.mbIntra != 0;
    const bool fieldDct = context.macroblock.dctType != 0;
    forEachTile<Format, Field>([&]<class Tile>() {
        tileOf<Field, Tile>(context.macroblock.blocks[0], intra, fieldDct)
            .template store<8>(&context.tileValues[Tile::kFirstValue]);
    });
}

/// Where no host listens, intra macroblocks are read on the way, as at the other sizes.
template <ChromaFormat Format, bool Field>
void mbDecodeResidualTiles(SliceContext& context) {
    if (!context.macroblock.mbIntra) mbDecodeTiles<Format, Field>(context);
}

/// The host sees a non-intra macroblock's residual in all later events: block b's at element b, that of its
/// lower row in a field picture 32 further on. 4:2:0 frame pictures go on showing the coefficients.
template <ChromaFormat Format, bool Field>
void mbDecodeTilesAndPublish(SliceContext& context) {
    constexpr int kLowerRow = 32;
    mbDecodeTiles<Format, Field>(context);
    if (context.macroblock.mbIntra || (!Field && Format == ChromaFormat::k420)) return;

    int16_t* const shown = context.macroblock.blocks[0];
    for (int block = 0; block < blocksPerMacroblock(Format); ++block) {
        const int place = Field ? block / 2 * kTileValues + block % 2 : block;
        shown[block] = context.tileValues[place];
        if (Field) shown[kLowerRow + block] = context.tileValues[place + kTileSide];
    }
}

/// A second field leaves the samples of the first as they are.
template <ChromaFormat Format, bool Field>
void mbReconIntraR8(SliceContext& context) {
    if (Field && context.picture.secondField) return;
    forEachTile<Format, Field>([&]<class Tile>() {
        Tile::store(Tile::in(context.planes.current, context),
                    I16x8::load<8>(&context.tileValues[Tile::kFirstValue]));
    });
}

/// keptDc of eight predictors, lane by lane.
KVD_INLINE I16x8 keptDcs(I32x4 low, I32x4 high, int precision) {
    const auto shifted = [&](I32x4 predictors) { return (predictors << 16 >> 16) << (3 - precision); };
    const I16x8 dcs = packSaturated(shifted(low), shifted(high));
    return minimum(maximum(dcs, I16x8::splat(-2048)), I16x8::splat(2047));
}

/// Predictors First to First + 3, with zeros for those beyond the end.
template <int First, size_t Size>
KVD_INLINE I32x4 fourPredictors(const std::array<int32_t, Size>& levels) {
    if constexpr (First >= Size)
        return I32x4::zero();
    else
        return I32x4::load<4 * std::min<int>(Size - First, 4)>(&levels[First]);
}

/// The tiles of a flat macroblock in a frame-coded frame picture: the means of its blocks, in block order, so
/// that tile i is four lanes from 4i on.
template <ChromaFormat Format>
KVD_INLINE std::array<I16x8, tileCount(Format, false)> flatFrameTiles(const DcLevels<Format>& levels,
                                                                      int precision) {
    const I16x8 first =
        frameCodedMeans(keptDcs(fourPredictors<0>(levels), fourPredictors<4>(levels), precision));
    if constexpr (tileCount(Format, false) == 2) {
        return {first, dropLow<8>(first)};
    } else {
        return {first, dropLow<8>(first),
                frameCodedMeans(keptDcs(fourPredictors<8>(levels), I32x4::zero(), precision))};
    }
}

/// Reads an intra macroblock and stores its samples. A flat one, the commonest, keeps its DCs to itself.
template <ChromaFormat Format, bool Field>
void mbReadIntraR8(SliceContext& context) {
    const int precision = context.picture.intraDcPrecision;
    const bool fieldDct = context.macroblock.dctType != 0;
    const auto store = [&](auto tileValues) {
        if (Field && context.picture.secondField) return;
        forEachTile<Format, Field>([&]<class Tile>() {
            Tile::store(Tile::in(context.planes.current, context), tileValues.template operator()<Tile>());
        });
    };

    DcLevels<Format> levels;
    if (!readFlatMacroblock<Format>(context, levels)) {
        mbDecodeDenseIntraR8(context);
        return store(
            [&]<class Tile>() { return tileOf<Field, Tile>(context.macroblock.blocks[0], true, fieldDct); });
    }
    if (!Field && !fieldDct) {
        const auto tiles = flatFrameTiles<Format>(levels, precision);
        return store([&]<class Tile>() { return tiles[Tile::kFirstValue / kTileValues]; });
    }
    // Field-coded: each DC followed by a vertical frequency of zero.
    alignas(16) std::array<int16_t, 2 * kMaxBlocks> coefficients{};
    for (int block = 0; block < blocksPerMacroblock(Format); ++block)
        coefficients[2 * block] = keptDc(levels[block], precision);
    store([&]<class Tile>() { return tileOf<Field, Tile>(coefficients.data(), true, true); });
}

/// The kernels add the residual themselves, from `tileValues`. A listening host sees every macroblock's
/// coefficients before the driver runs.
template <ChromaFormat Format, bool Field>
BlockRoutines routinesFor(bool observed) {
    if (observed) return {mbDecodeTilesAndPublish<Format, Field>, mbReconIntraR8<Format, Field>, nullptr};
    return {mbDecodeResidualTiles<Format, Field>, mbReadIntraR8<Format, Field>, nullptr};
}

}  // namespace

BlockRoutines eighthSizeBlockRoutines(const PictureParameters& picture, bool observed) {
    return forChromaFormat(picture.chromaFormat, [&]<ChromaFormat Format>() {
        return picture.isField() ? routinesFor<Format, true>(observed) : routinesFor<Format, false>(observed);
    });
}

}  // namespace kvd
