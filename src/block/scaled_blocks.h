// Reading a macroblock's blocks one by one, scaled for the integer inverse DCTs.
#pragma once

#include "block/coefficient_codes.h"
#include "block/idct_integer.h"
#include "block/quantiser.h"

namespace kvd {

inline constexpr int kLastIndex = 63;

/// The 32 bits that scaled inverse quantisation drops are made up of 14 for AanScaleTable, 4 for the
/// standard's division, and twice this many, by which the scale and the weights are raised beforehand.
inline constexpr int kHeadroomBits = 7;

KVD_INLINE void clearBlock(int16_t* block) {
    unrolled<kBlockSize>([&](int row) { I16x8::zero().store(block + ptrdiff_t{kBlockSize} * row); });
}

/// Gives 2 × coefficient × AanScaleTable / 16384, neither saturated nor mismatch-controlled. It holds the
/// slice's reader while it lives, and must be asked for every coded block, in order.
///
/// A block is best transformed as soon as it is read: the vector units then work while the next codes are
/// looked up, and the choice of transform follows from the branches just taken.
template <bool Intra>
class ScaledBlockReader {
public:
    KVD_INLINE explicit ScaledBlockReader(SliceContext& context)
        : context_(context),
          reader_(context.reader),
          table_(coefficientTable<Intra>(context.picture)),
          scale_(quantiserScale(context) << kHeadroomBits) {}

    KVD_INLINE ~ScaledBlockReader() { context_.reader = reader_; }

    ScaledBlockReader(const ScaledBlockReader&) = delete;
    ScaledBlockReader& operator=(const ScaledBlockReader&) = delete;

    /// Behind an invalid code, non-intra blocks are empty and intra blocks keep what their slots held.
    KVD_INLINE CodedBlock read(int block) {
        int16_t* const values = context_.macroblock.blocks[block];
        if (!Intra || valid_) clearBlock(values);
        if (!valid_) [[unlikely]]
            return {values, BlockExtent::kFull};

        if constexpr (Intra) {
            const int32_t dc = readIntraDc(reader_, block, context_.dcPredictors);
            values[0] = scaledDc(dc, context_.picture.intraDcPrecision);
        }
        const ScanWeights& scan = context_.scanWeights[Intra][block >= kLumaBlocks];
        const int last =
            readCoefficients<Intra>(reader_, table_, context_.picture.mpeg2, [&](int position, int level) {
                position &= kLastIndex;
                values[scan.indices[position]] =
                    static_cast<int16_t>(int64_t{level * scale_} * scan.weights[position] >> 32);
            });
        if (last == 0) return {values, BlockExtent::kDcOnly};
        if (last == kInvalidBlock) [[unlikely]]
            valid_ = false;
        return {values, (last & kLastIndex) <= kLastLowPosition ? BlockExtent::kLow : BlockExtent::kFull};
    }

private:
    /// Positions 0..9 of both scans lie in the top-left 4×4 coefficients.
    static constexpr int kLastLowPosition = 9;

    SliceContext& context_;
    BitReader reader_;
    const CoefficientTable& table_;
    int32_t scale_;
    bool valid_ = true;
};

}  // namespace kvd
