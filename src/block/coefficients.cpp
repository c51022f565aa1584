/*
 * Turns the coded blocks of a macroblock into dequantised coefficients, by a separate route for
 * each consumer. The exact route writes to the macroblock's own blocks, the host's route to the
 * callback record, and mbDecodeCoefs leaves the work to ScaledBlockReader. The first two share
 * forEachCodedBlock, which lends a copy of the slice's reader to a decoding function, block by
 * block, and stores it back at the end. The preview runs the host's route and then rewinds the
 * reader and the DC predictors, so that the same bits can be decoded once more.
 */
#include "block/coefficients.h"

#include <algorithm>
#include <cstring>

#include "block/scaled_blocks.h"
#include "core/scan.h"
#include "platform/vector.h"

namespace kvd {
namespace {

/// Calls `decodeBlock(reader, block)` for each coded block until it answers false, for an invalid code.
/// Returns whether all were decoded. Non-intra blocks behind an invalid code count as empty.
template <bool Intra, class DecodeBlock>
KVD_INLINE bool forEachCodedBlock(SliceContext& context, DecodeBlock&& decodeBlock) {
    // Until the copy is stored back, context.reader is out of date, so `decodeBlock` must read
    // only from the reader it is given.
    BitReader reader = context.reader;
    bool valid = true;
    // An intra macroblock has every block of its chroma format coded, so its mask isn't consulted.
    forEachBlock(Intra ? allBlockBits(context.picture.chromaFormat) : context.macroblock.codedBlockMask,
                 [&](int block) {
                     if (valid)
                         valid = decodeBlock(reader, block);
                     else if (!Intra)
                         clearBlock(context.macroblock.blocks[block]);
                 });
    // Also after an invalid code, so the slice goes on behind the bits consumed so far.
    context.reader = reader;
    return valid;
}

/// MPEG-1's mismatch control: even values move one step toward zero.
int makeOdd(int value) { return value - (~value & 1) * (int{value > 0} - int{value < 0}); }

// Mismatch control differs by standard: MPEG-1 makes each value after the DC odd as it is stored,
// MPEG-2 corrects the last coefficient once the block is complete.
template <bool Intra>
void decodeExact(SliceContext& context) {
    const PictureParameters& picture = context.picture;
    const auto& scan = ScanTables[picture.alternateScan ? 1 : 0];
    const int scale = quantiserScale(context);

    forEachCodedBlock<Intra>(context, [&](BitReader& reader, int block) {
        const QuantMatrix& weights = quantMatrix(picture.quantMatrices, Intra, block >= kLumaBlocks);
        int16_t* const values = context.macroblock.blocks[block];
        // The codes carry only the coefficients that are present, so the others must be zero
        // beforehand.
        clearBlock(values);
        int parity = 0;  // of the sum of the values, in bit 0
        if constexpr (Intra) {
            // The shift multiplies the DC by 8 at precision 0 and by 1 at precision 3: a predictor
            // of 128 gives 1024 at precision 0.
            parity = readIntraDc(reader, block, context.dcPredictors) << (3 - picture.intraDcPrecision);
            values[0] = static_cast<int16_t>(saturateCoefficient(parity));
        }
        const auto store = [&](int position, int level) {
            // Runs can lead past the end of the block. The mask wraps position 70 to 6, which
            // keeps the table access in bounds.
            const int index = scan[position & kLastIndex];
            // `level` is already doubled: -3 arrives as -7 in a non-intra block. With scale 2 and
            // weight 18 that is -252 / 32 = -7, since the division rounds toward zero.
            const int value = saturateCoefficient(level * scale * weights[index] / 32);
            // makeOdd turns 6 into 5 and -6 into -5, and leaves 0 alone. It moves toward zero, so
            // the value stays within the saturated range.
            values[index] = static_cast<int16_t>(picture.mpeg2 ? value : makeOdd(value));
            parity ^= value;
        };
        if (readCoefficients<Intra>(reader, coefficientTable<Intra>(picture), picture.mpeg2, store) ==
            kInvalidBlock)
            return false;
        // If the sum is even, bit 0 of the last coefficient is flipped: 0 becomes 1, and 5 becomes
        // 4. A block cut short by an invalid code doesn't get here.
        if (picture.mpeg2) values[kLastIndex] = static_cast<int16_t>(values[kLastIndex] ^ (~parity & 1));
        return true;
    });
}

/// The place in the stream of the byte that `reader` is in, in bits.
uint64_t srcGetAbsBitPosition(const EventSink& events, const BitReader& reader) {
    const size_t offset = bsBytePosition(reader);
    // Zeroed first, so that a source that fills in nothing adds nothing to the offset.
    SourcePosition position{};
    events.source->getAbsPosition(events.source, events.decoderId, static_cast<int32_t>(offset), &position);
    const auto [first, second, third] = position;
    // With 100 and 20 from the source and an offset of 5, the result is 8 × 125 = 1000. Bits
    // already read within the byte don't count.
    return 8 * (uint64_t{second + third} + offset);
}

/// Returns false after an invalid code.
template <bool Intra>
bool mbDecodeCoefsUnscaled(SliceContext& context) {
    const PictureParameters& picture = context.picture;
    const auto& scan = ScanTables[picture.alternateScan ? 1 : 0];
    const int scale = quantiserScale(context);
    CallbackRecord& record = context.events.record;

    return forEachCodedBlock<Intra>(context, [&](BitReader& reader, int block) {
        // Taken before the block's first bit is read, so it tells where the block begins, to the
        // byte.
        const uint64_t bitPosition = srcGetAbsBitPosition(context.events, reader);
        record.bitPosition[block][0] = static_cast<uint32_t>(bitPosition);
        record.bitPosition[block][1] = static_cast<uint32_t>(bitPosition >> 32);

        const QuantMatrix& weights = quantMatrix(picture.quantMatrices, Intra, block >= kLumaBlocks);
        // Not cleared here: the caller has to zero the record's blocks first.
        int16_t* const values = record.coefficients[block];
        if constexpr (Intra) {
            const int32_t dc = readIntraDc(reader, block, context.dcPredictors);
            values[0] = static_cast<int16_t>(dc << (3 - picture.intraDcPrecision));
        }
        // The host gets values without mismatch control, and only those of intra blocks are
        // saturated.
        const auto store = [&](int position, int level) {
            const int index = scan[position & kLastIndex];
            const int value = level * scale * weights[index] / 32;
            values[index] = static_cast<int16_t>(Intra ? saturateCoefficient(value) : value);
        };
        return readCoefficients<Intra>(reader, coefficientTable<Intra>(picture), picture.mpeg2, store) !=
               kInvalidBlock;
    });
}

}  // namespace

// The result is a snapshot, to be built again when the matrices or the scan change.
void mbPrepareScanWeights(SliceContext& context) {
    const PictureParameters& picture = context.picture;
    for (const bool intra : {false, true}) {
        for (const bool chroma : {false, true}) {
            const QuantMatrix& matrix = quantMatrix(picture.quantMatrices, intra, chroma);
            ScanWeights& scan = context.scanWeights[intra][chroma];
            scan.indices = ScanTables[picture.alternateScan ? 1 : 0];
            // Weight n belongs to scan position n, while the matrix and the scale table are
            // indexed by the coefficient's place in the block.
            std::ranges::transform(scan.indices, scan.weights.begin(), [&](int index) {
                return AanScaleTable[index] * matrix[index] << kHeadroomBits;
            });
        }
    }
}

void mbDecodeCoefs(SliceContext& context) {
    ScaledBlockReader<false> blocks(context);
    forEachBlock(context.macroblock.codedBlockMask, [&](int block) { blocks.read(block); });
}

// An invalid code raises no event on this route.
KVD_FLATTEN void mbDecodeCoefsExact(SliceContext& context) {
    context.macroblock.mbIntra ? decodeExact<true>(context) : decodeExact<false>(context);
}

void mbDecodeCoefsWithEvent(SliceContext& context) {
    CallbackRecord& record = context.events.record;
    // Set first, as it bounds the clearing: 4:2:0 has 6 blocks, so 48 bytes of positions and 768
    // of coefficients. Slots beyond the count keep their old contents.
    record.blockCount = blocksPerMacroblock(context.picture.chromaFormat);
    std::memset(record.bitPosition, 0, record.blockCount * sizeof record.bitPosition[0]);
    std::memset(record.coefficients, 0, record.blockCount * sizeof record.coefficients[0]);

    const bool valid = context.macroblock.mbIntra ? mbDecodeCoefsUnscaled<true>(context)
                                                  : mbDecodeCoefsUnscaled<false>(context);
    // The error comes before the coefficients, which are reported in either case, with what was
    // decoded up to the invalid code.
    if (!valid) context.events.raise(EVENT_VLC_ERROR);
    context.events.raise(EVENT_MACROBLOCK_COEFFICIENTS);
}

void mbPreviewCoefs(SliceContext& context) {
    // Decoding advances both the reader and the predictors. If only the reader were put back, the
    // second pass would add each DC differential twice.
    const BitReader reader = context.reader;
    const auto dcPredictors = context.dcPredictors;
    mbDecodeCoefsWithEvent(context);

    context.reader = reader;
    context.dcPredictors = dcPredictors;
    // Clears all slots, not just those in the mask.
    if (!context.macroblock.mbIntra)
        std::memset(context.macroblock.blocks, 0, sizeof context.macroblock.blocks);
}

}  // namespace kvd
