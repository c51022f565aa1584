// The working record of picture decoding.
#pragma once

#include <kvd/events.h>

#include <array>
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

/// The bit of block `block` in the masks of a MacroblockRecord.
constexpr uint32_t blockBit(int block) { return 0x80000000U >> block; }

/// One quantiser matrix in scan order, so that a coefficient's weight and place need no second lookup.
struct ScanWeights {
    std::array<int32_t, 64> weights;
    std::array<uint8_t, 64> indices;
};

/// Finishes the parsed macroblock of a P or B picture and the skipped ones before it.
using InterMacroblockDriver = void (*)(SliceContext& context, bool firstInSlice);

using MacroblockRoutine = void (*)(SliceContext& context);

/// The routines of one picture, chosen when it starts.
struct MacroblockRoutines {
    MacroblockRoutine coefDecoder;          ///< reads the coefficients of the coded blocks
    MacroblockRoutine intraReconstruct;     ///< turns them into the samples at `target`
    MacroblockRoutine residualReconstruct;  ///< adds them to the prediction at `target`
    InterMacroblockDriver interDriver;
};

struct SliceContext {
    // The macroblock. Its record is also what the host reads.
    alignas(64) MacroblockRecord macroblock{};
    uint32_t dcOnlyMask = 0;  ///< the coded blocks that have no coefficient but the first
    int mbX = 0;              ///< column, in macroblocks
    int mbY = 0;              ///< row, in macroblocks of the frame or field picture
    PlaneRows target{};       ///< where its samples go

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
    MacroblockRoutines routines{};
    std::array<std::array<ScanWeights, 2>, 2> scanWeights{};  ///< [intra][chroma]
};

}  // namespace kvd
