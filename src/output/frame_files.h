// Frames as files, named by a base name and a suffix. Each function throws
// std::bad_alloc when memory runs out, and leaves on disk what it had written when it fails.
#pragma once

#include <kvd/frame.h>

#include "core/status.h"

namespace kvd {

/// ".bmp": 24 bits a pixel, with both sides rounded up to even.
Status imgSaveBmp(const VideoFrame& frame, const char* baseName);

/// ".y", ".u" and ".v": the samples as they are; ".i": the chroma format and the size, as text.
Status imgSaveRawPlanes(const VideoFrame& frame, const char* baseName);

/// ".jpg": baseline JFIF, at the frame's own chroma format and in its studio range.
Status imgSaveJpeg(const VideoFrame& frame, const char* baseName);

}  // namespace kvd
