// The working record of picture decoding.
#pragma once

#include <kvd/events.h>

#include <array>
#include <bit>
#include <cstdint>

#include "core/bit_reader.h"
#include "core/direct_output.h"
#include "core/events.h"
#include "core/picture.h"
#include "core/samples.h"

namespace kvd {

struct SliceContext;

/// In half samples of the full-size picture.
struct MotionVector {
    int16_t x, y;
};

/// [first or second vector][direction]. Hosts read it as eight int16_t.
using MotionVectors = std::array<std::array<MotionVector, 2>, 2>;

/// [first or second vector][direction][horizontal or vertical].
using MotionDeltas = std::array<std::array<std::array<int32_t, 2>, 2>, 2>;

/// The bit of block `block` in the masks of a MacroblockRecord.
constexpr uint32_t blockBit(int block) { return 0x80000000U >> block; }

constexpr uint32_t allBlockBits(ChromaFormat format) { return ~0U << (32 - blocksPerMacroblock(format)); }

inline constexpr uint32_t kLumaBlockBits = ~0U << (32 - kLumaBlocks);

/// Calls `visit(block)` for the blocks of a mask, in order.
template <class Visit>
KVD_INLINE void forEachBlock(uint32_t mask, Visit&& visit) {
    while (mask != 0) {
        const int block = std::countl_zero(mask);
        mask ^= blockBit(block);
        visit(block);
    }
}

/// One quantiser matrix in scan order, so that a coefficient's weight and place need no second lookup.
struct ScanWeights {
    std::array<int32_t, 64> weights;
    std::array<uint8_t, 64> indices;
};

/// Places, reconstructs and reports the parsed macroblock, and the skipped ones before it.
using MacroblockDriver = void (*)(SliceContext& context, bool firstInSlice);

using BlockRoutine = void (*)(SliceContext& context);

/// What a picture's size, precision and chroma format make of a macroblock's blocks.
struct BlockRoutines {
    BlockRoutine coefDecoder;          ///< runs before the driver; may be null
    BlockRoutine intraReconstruct;     ///< turns the blocks into the samples at `target`
    BlockRoutine residualReconstruct;  ///< adds them to the prediction at `target`
    bool readsOnTheWay = false;        ///< the two reconstructions take their blocks from the bit stream
};

/// Finished macroblocks that wait for the writer, which works faster on long rows.
struct PendingOutput {
    static constexpr int kMostMacroblocks = 32;
    static constexpr ptrdiff_t kStep = ptrdiff_t{kMostMacroblocks} * kMacroblockSize;

    MacroblockRun run{};
    PlaneRows source{};

    /// Luma rows, then chroma rows, of the macroblocks that go to the host without passing through a frame.
    alignas(64) std::array<uint8_t, kStep * 2 * kMacroblockSize> mbOutBuffer{};
};

struct SliceContext {
    // The macroblock. Its record is also what the host reads.
    alignas(64) MacroblockRecord macroblock{};
    MotionDeltas motionDeltas{};  ///< what its motion codes and residuals add to the predictors
    int mbX = 0;                  ///< column, in macroblocks
    int mbY = 0;                  ///< row, in macroblocks of the frame or field picture
    PlaneRows target{};           ///< where its samples go

    /// At eighth size, its samples or its residual, tile by tile.
    alignas(16) std::array<int16_t, 2 * kMaxBlocks> tileValues{};

    // The slice.
    BitReader reader;
    SliceHeaderRecord sliceHeader{};
    std::array<int32_t, 3> dcPredictors{};  ///< Y, Cb, Cr
    alignas(16) MotionVectors motionVectors{};
    bool lastForward = false;  ///< the directions that skipped macroblocks of a B picture repeat
    bool lastBackward = false;

    // The picture, as the stream describes it.
    PictureParameters picture;
    PicturePlanes planes{};
    DirectOutput output;
    EventSink events;

    // The picture, derived.
    int mbColumns = 0;
    int macroblockCount = 0;
    int macroblocksDecoded = 0;  ///< so far, by the slices' addresses
    int sliceFirstMb = 0;        ///< the address of the current slice's first macroblock
    PlaneRows destination{};     ///< the current frame, or the field of it that the picture codes
    bool bypassesFrame = false;  ///< its samples go to the host through the macroblock buffer alone
    BlockRoutines routines{};
    MacroblockDriver driver = nullptr;
    std::array<std::array<ScanWeights, 2>, 2> scanWeights{};  ///< [intra][chroma]

    PendingOutput pendingOutput;
};

}  // namespace kvd
