// Decoding and inverse quantisation of a macroblock's coefficients.
//
// Each routine reads the coded blocks from the slice's reader and leaves block b in slot b, coefficient
// 8u + v at index 8u + v. An invalid code ends the macroblock's coefficients, but not the slice.
#pragma once

#include "core/slice_context.h"

namespace kvd {

/// Builds the context's `scanWeights` from the picture's matrices and scan.
void mbPrepareScanWeights(SliceContext& context);

/// For the integer inverse DCTs: 2 × coefficient × AanScaleTable / 16384, neither saturated nor mismatch-
/// controlled, into the macroblock record. Sets `lowFreqMask` and `dcOnlyMask`. Uncoded slots stay as they
/// are.
void mbDecodeCoefs(SliceContext& context);

/// For the floating-point inverse DCT: the coefficients as ISO defines them, into the macroblock record.
void mbDecodeCoefsExact(SliceContext& context);

/// For the host: plain coefficients and their bit positions, into the callback record; then the event.
void mbDecodeCoefsWithEvent(SliceContext& context);

/// The event for the host, and then mbDecodeCoefs on the same bits: at half and quarter size the samples
/// don't depend on whether the host listens.
void mbDecodeCoefsAfterEvent(SliceContext& context);

}  // namespace kvd
