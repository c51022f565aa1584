// Decoding the slices of one picture.
#pragma once

#include "core/bit_reader.h"
#include "core/slice_context.h"

namespace kvd {

/// Readies the context for the picture that its `picture`, `planes`, `output` and `events` describe:
/// chooses the routines, builds the quantiser tables and clears the macroblock record. `keepsFrame`: every
/// picture must reach its frame, even one that only the host's buffer would need.
void decPreparePicture(SliceContext& context, bool keepsFrame);

/// Decodes the slice on whose start code `reader` stands. An invalid code ends the slice, not the picture.
void decDecodeSlice(SliceContext& context, BitReader reader);

}  // namespace kvd
