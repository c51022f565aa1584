// Coefficient decoding at eighth size, where a block needs at most two of its coefficients.
#pragma once

#include "block/quantiser.h"
#include "core/slice_context.h"

namespace kvd {

/// Leaves the coefficients, as ISO defines them, at the start of the macroblock record's first slot: block
/// b's DC at b, or in a field-coded macroblock at 2b, with the first vertical frequency at 2b + 1. After an
/// invalid code the blocks up to it hold their plain levels, and the others zeros.
void mbDecodeCoefsR8(SliceContext& context);

/// The same for an intra macroblock that readFlatMacroblock has just refused, which it doesn't try again.
void mbDecodeDenseIntraR8(SliceContext& context);

/// An intra block's DC as those leave it, from its component's predictor.
KVD_INLINE int16_t keptDc(int32_t predictor, int precision) {
    return static_cast<int16_t>(saturateCoefficient(static_cast<int16_t>(predictor) << (3 - precision)));
}

}  // namespace kvd
