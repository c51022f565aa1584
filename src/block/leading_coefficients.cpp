/*
 * Fills the start of the macroblock's first slot with one or two values for each block. Flat intra
 * macroblocks are tried first. Otherwise findBlocks notes where the blocks start, using a copy of
 * the reader that is then stored back, and keepLeading returns to those places with readers of its
 * own for the few codes it needs. The result of findBlocks decides between dequantised
 * coefficients and plain levels.
 */
#include "block/leading_coefficients.h"

#include <algorithm>
#include <bit>

#include "block/block_finder.h"
#include "block/block_routines.h"
#include "block/flat_macroblock.h"
#include "block/quantiser.h"

namespace kvd {
namespace {

/// Doubled levels, as the code tables give them.
struct LeadingLevels {
    int dc = 0;
    int vertical = 0;
};

/// Reads the codes that can reach scan position `LastPosition`. It reads on past the end of a shorter block
/// and ignores what it finds there, which is cheaper than a branch.
template <bool Intra, int LastPosition>
KVD_INLINE LeadingLevels readLeadingLevels(BitReader& reader, const PictureParameters& picture) {
    constexpr int kBlockPositions = 64;
    // Each code advances by at least one position. To reach position 2, an intra block, which
    // starts at 0, needs two codes; a non-intra block starts at -1 and needs three.
    constexpr int kCodes = Intra ? LastPosition : LastPosition + 1;
    const CoefficientTable& table = coefficientTable<Intra>(picture);
    LeadingLevels levels;
    int position = Intra ? 0 : -1;

    unrolled<kCodes>([&](int count) {
        const bool opensBlock = !Intra && count == 0;
        // The first code of a non-intra block can't be end_of_block; the bits that mean it
        // elsewhere start a coefficient here.
        CoefficientEntry code =
            table.shortCodes[opensBlock ? firstCodeIndex(reader) : bsShowBits(reader, kShortCodeBits)];
        if (code.length == 0) [[unlikely]] {
            code = readRareCode<Intra>(reader, table, picture.mpeg2);
            if (code.level == doubledLevel(0, Intra)) code.level = 0;
        }
        bsSkipBits(reader, code.length);
        // The unsigned remainder keeps each step between 1 and 64, and turns an advance of 0 into
        // 64. Positions thus only grow, so at most one code lands on `LastPosition` and the OR
        // below keeps its level unchanged.
        position += (code.advance - 1U) % kBlockPositions + 1;  // end_of_block leaves the block
        if (opensBlock) levels.dc = code.level & -int{position == 0};
        levels.vertical |= code.level & -int{position == LastPosition};
    });
    return levels;
}

/// `LastPosition` is that of the first vertical frequency in the scan, or 0 where only the DC is kept.
template <bool Intra, int LastPosition, bool Dequantise>
KVD_INLINE void keepLeading(SliceContext& context, uint32_t blocks, const BlockStarts& starts) {
    const PictureParameters& picture = context.picture;
    const int scale = quantiserScale(context);

    const auto keep = [&](int block, size_t start) {
        const QuantMatrix& weights = quantMatrix(picture.quantMatrices, Intra, block >= kLumaBlocks);
        // Levels are doubled, hence the division by 32: 6 with scale 8 and weight 16 gives 768 >>
        // 5 = 24. Index 1 means the vertical frequency, whatever its scan position.
        const auto coefficient = [&](int level, int index) {
            return Dequantise ? saturateCoefficient(level * scale * weights[index] >> 5) : level / 2;
        };

        BitReader reader{.base = context.reader.base, .position = start};
        reader.cache = bsLoadWindow(reader);
        int dc = 0;
        if constexpr (Intra) {
            // The DC is coded as a difference from the predictor, so blocks must be taken in
            // coding order.
            const int32_t predictor = readIntraDc(reader, block, context.dcPredictors);
            dc = Dequantise ? keptDc(predictor, picture.intraDcPrecision) : static_cast<int16_t>(predictor);
        }
        const LeadingLevels levels = readLeadingLevels<Intra, LastPosition>(reader, picture);

        int16_t* const values = &context.macroblock.blocks[0][LastPosition == 0 ? block : 2 * block];
        values[0] = static_cast<int16_t>(Intra ? dc : coefficient(levels.dc, 0));
        if constexpr (LastPosition > 0) values[1] = static_cast<int16_t>(coefficient(levels.vertical, 1));
    };

    // A valid intra macroblock has all its blocks, so the first six need no test and `starts` can
    // be indexed by block. Other masks may have gaps, and `starts` is packed: with blocks 0 and 3
    // coded, its second entry is block 3's.
    if constexpr (Intra && Dequantise) {
        // Unrolled, so that each block's component is a constant.
        unrolled<kMaxBlocks>([&](int block) {
            if (block < blocksPerMacroblock(ChromaFormat::k420) || (blocks & blockBit(block)))
                keep(block, starts[block]);
        });
    } else {
        for (const size_t* start = starts.data(); blocks != 0; ++start) {
            const int block = std::countl_zero(blocks);
            blocks ^= blockBit(block);
            keep(block, *start);
        }
    }
}

// The zigzag scan has the first vertical frequency at position 2, the alternate scan at 1.
// Frame-coded blocks of a frame picture keep only the DC.
template <bool Intra, bool Dequantise>
KVD_INLINE void keepLeading(SliceContext& context, uint32_t blocks, const BlockStarts& starts) {
    if (!context.picture.isField() && context.macroblock.dctType == 0)
        keepLeading<Intra, 0, Dequantise>(context, blocks, starts);
    else if (context.picture.alternateScan)
        keepLeading<Intra, 1, Dequantise>(context, blocks, starts);
    else
        keepLeading<Intra, 2, Dequantise>(context, blocks, starts);
}

/// An intra macroblock whose blocks have only their DC, read in one go: skies and black bars are full of
/// them.
template <ChromaFormat Format>
KVD_INLINE bool keepFlatMacroblock(SliceContext& context) {
    DcLevels<Format> levels;
    if (!readFlatMacroblock<Format>(context, levels)) return false;
    // This must match the spacing in keepLeading. With 2, the places between the DCs keep the
    // zeros that mbDecodeCoefsR8 wrote.
    const int spacing = !context.picture.isField() && context.macroblock.dctType == 0 ? 1 : 2;
    const int precision = context.picture.intraDcPrecision;
    for (int block = 0; block < blocksPerMacroblock(Format); ++block)
        context.macroblock.blocks[0][spacing * block] = keptDc(levels[block], precision);
    return true;
}

template <bool Intra>
KVD_INLINE void decodeLeading(SliceContext& context) {
    // Block 0 is the top bit, so six blocks give 0xFC000000.
    uint32_t blocks = Intra ? ~0U << (32 - blocksPerMacroblock(context.picture.chromaFormat))
                            : context.macroblock.codedBlockMask;
    BlockStarts starts;
    BitReader reader = context.reader;
    const bool valid = findBlocks<Intra>(reader, context.picture, blocks, starts);
    context.reader = reader;

    if (valid) [[likely]]
        keepLeading<Intra, true>(context, blocks, starts);
    else
        keepLeading<Intra, false>(context, blocks, starts);
}

}  // namespace

KVD_FLATTEN void mbDecodeCoefsR8(SliceContext& context) {
    std::fill_n(context.macroblock.blocks[0], 2 * kMaxBlocks, int16_t{0});
    if (!context.macroblock.mbIntra) return decodeLeading<false>(context);
    const bool flat = forChromaFormat(context.picture.chromaFormat, [&]<ChromaFormat Format>() {
        return keepFlatMacroblock<Format>(context);
    });
    if (!flat) decodeLeading<true>(context);
}

KVD_FLATTEN void mbDecodeDenseIntraR8(SliceContext& context) {
    std::fill_n(context.macroblock.blocks[0], 2 * kMaxBlocks, int16_t{0});
    decodeLeading<true>(context);
}

}  // namespace kvd
