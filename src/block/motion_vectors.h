// Motion vectors from their predictors (ISO/IEC 13818-2, 7.6.3).
#pragma once

#include <cstdint>

#include "core/slice_context.h"
#include "platform/compiler.h"

namespace kvd {

// frame_motion_type and field_motion_type; 0 is reserved.
inline constexpr uint8_t kFieldMotion = 1;
inline constexpr uint8_t kFrameMotion = 2;  ///< in frame pictures
inline constexpr uint8_t k16x8Motion = 2;   ///< in field pictures
inline constexpr uint8_t kDualPrimeMotion = 3;

KVD_INLINE void mbResetPredictors(MotionVectors& vectors) { vectors = {}; }

/// A sum that leaves the range of the f_code on the side to which it moved wraps around, once.
KVD_INLINE int addMotionDelta(int predictor, int delta, int rSize) {
    const int limit = 16 << rSize;
    const int sum = predictor + delta;
    if (sum >= -limit && sum < limit) [[likely]]
        return sum;
    if (delta > 0 && sum >= limit) return sum - 2 * limit;
    if (delta < 0 && sum < -limit) return sum + 2 * limit;
    return sum;
}

/// Brings the vectors of one direction up to date. They are also the next macroblock's predictors.
KVD_INLINE void mbReconstructVectors(SliceContext& context, int direction, bool framePicture) {
    const MacroblockRecord& macroblock = context.macroblock;
    const auto& rSizes = context.picture.rSizes[direction];
    // A frame picture keeps the vertical component of a field vector doubled, in frame lines.
    const int shift = framePicture && macroblock.mvFormat == 0 ? 1 : 0;

    const auto updated = [&](int r) {
        const MotionVector predictor = context.motionVectors[r][direction];
        const auto& delta = context.motionDeltas[r][direction];
        return MotionVector{
            static_cast<int16_t>(addMotionDelta(predictor.x, delta[0], rSizes[0])),
            static_cast<int16_t>(addMotionDelta(predictor.y >> shift, delta[1], rSizes[1]) << shift)};
    };
    const MotionVector first = updated(0);
    context.motionVectors[1][direction] = macroblock.motionVectorCount == 2 ? updated(1) : first;
    context.motionVectors[0][direction] = first;
}

/// The dual-prime vector for the field of the other parity (7.6.3.6), in field lines. `distance` is the time
/// to that field in field periods, and `parity` that of the field being predicted.
KVD_INLINE MotionVector dualPrimeVector(int x, int y, int distance, int parity,
                                        const int32_t (&dmvector)[2]) {
    const auto scaled = [&](int component) { return (component * distance + (component > 0 ? 1 : 0)) >> 1; };
    return {static_cast<int16_t>(scaled(x) + dmvector[0]),
            static_cast<int16_t>(scaled(y) + dmvector[1] + 2 * parity - 1)};
}

}  // namespace kvd
