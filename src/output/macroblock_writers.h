// Direct output: finished macroblocks go straight into a buffer of the host's.
#pragma once

#include <kvd/frame.h>

#include "core/direct_output.h"
#include "core/picture.h"

namespace kvd {

/// Lays out `frame.outputBuffer` for a picture and chooses its writer. A null buffer gets no writer.
DirectOutput ccDirectOutput(OutputConversion conversion, const VideoFrame& frame,
                            const PictureParameters& picture);

/// Writes every macroblock of a picture that was decoded into `frame` without the host's buffer.
void ccWritePicture(const DirectOutput& output, const VideoFrame& frame, const PictureParameters& picture);

/// Due before a picture is reported done: the host may hand its buffer to another thread.
void ccFinishDirectOutput();

}  // namespace kvd
