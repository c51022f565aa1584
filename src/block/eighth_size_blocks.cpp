// Eighth-size block reconstruction: a block's mean, or the means of its upper and lower half.
#include "block/block_routines.h"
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

/// The coefficients were just stored one by one, so they are read the same way.
template <ChromaFormat Format, bool Field>
void mbDecodeTiles(SliceContext& context) {
    mbDecodeCoefsR8(context);
    const int16_t* const coefficients = context.macroblock.blocks[0];
    const bool intra = context.macroblock.mbIntra != 0;
    const bool fieldDct = context.macroblock.dctType != 0;

    forEachTile<Format, Field>([&]<class Tile>() {
        const int16_t* const pairs = coefficients + (Field ? 1 : 2) * Tile::kFirstValue;
        I16x8 values;
        if constexpr (Field) {
            values = fieldPictureTile(pairs, intra);
        } else if (!fieldDct) {
            values = frameCodedMeans(gatherWords<0, 1, 2, 3>(coefficients + Tile::kFirstValue));
        } else if constexpr (Tile::kRows == 1) {
            // 4:2:0 chroma stays frame-coded.
            values = frameCodedMeans(gatherWords<0, 2>(pairs));
        } else {
            values = fieldDctTile(pairs);
        }
        values.store<8>(&context.tileValues[Tile::kFirstValue]);
    });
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

/// The kernels add the residual themselves, from `tileValues`.
template <ChromaFormat Format, bool Field>
BlockRoutines routinesFor(bool observed) {
    return {observed ? mbDecodeTilesAndPublish<Format, Field> : mbDecodeTiles<Format, Field>,
            mbReconIntraR8<Format, Field>, nullptr};
}

}  // namespace

BlockRoutines eighthSizeBlockRoutines(const PictureParameters& picture, bool observed) {
    return forChromaFormat(picture.chromaFormat, [&]<ChromaFormat Format>() {
        return picture.isField() ? routinesFor<Format, true>(observed) : routinesFor<Format, false>(observed);
    });
}

}  // namespace kvd
