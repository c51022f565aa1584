// Decoding and inverse quantisation of a macroblock's coefficients.
//
// Each routine reads the coded blocks from the slice's reader and leaves block b in slot b, coefficient
// 8u + v at index 8u + v. An invalid code ends the macroblock's coefficients, but not the slice.
#pragma once

#include "core/slice_context.h"

namespace kvd {

/// Builds the context's `scanWeights` from the picture's matrices and scan.
void mbPrepareScanWeights(SliceContext& context);

/// Reads the blocks of a non-intra macroblock as ScaledBlockReader does, without transforming them.
void mbDecodeCoefs(SliceContext& context);

/// For the floating-point inverse DCT: the coefficients as ISO defines them, into the macroblock record.
void mbDecodeCoefsExact(SliceContext& context);

/// For the host: plain coefficients and their bit positions, into the callback record; then the event.
void mbDecodeCoefsWithEvent(SliceContext& context);

/// The same, but leaves the blocks to be read again: at half and quarter size the samples don't depend on
/// whether the host listens.
void mbPreviewCoefs(SliceContext& context);

}  // namespace kvd
