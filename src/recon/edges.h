// Predictions that reach outside the picture take the nearest sample inside it.
#pragma once

#include "core/samples.h"

namespace kvd {

/// A frame or a field of one plane, with the size of the coded picture in it.
struct BoundedPlane {
    ConstSampleRows rows;
    int width;       ///< in samples; a Cb/Cr pair counts as one
    int height;      ///< in rows of `rows`
    int sampleStep;  ///< bytes in a sample: 1 for luma, 2 for a Cb/Cr pair
};

/// Copies `width` × `height` samples from (x, y) on, clamping each coordinate to the plane.
void copyClampedWindow(SampleRows window, const BoundedPlane& plane, int x, int y, int width, int height);

}  // namespace kvd
