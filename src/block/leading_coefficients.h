// Coefficient decoding at eighth size, where a block needs at most two of its coefficients.
#pragma once

#include "core/slice_context.h"

namespace kvd {

/// Leaves the coefficients, as ISO defines them, at the start of the macroblock record's first slot: block
/// b's DC at b, or in a field-coded macroblock at 2b, with the first vertical frequency at 2b + 1. After an
/// invalid code the blocks up to it hold their plain levels, and the others zeros.
void mbDecodeCoefsR8(SliceContext& context);

}  // namespace kvd
