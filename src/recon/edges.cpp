/*
 * Fills a window by clamping rows and columns independently, so positions beyond a corner repeat
 * the corner sample.
 */
#include "recon/edges.h"

#include <algorithm>

namespace kvd {

void copyClampedWindow(SampleRows window, const BoundedPlane& plane, int x, int y, int width, int height) {
    const ptrdiff_t step = plane.sampleStep;
    for (int row = 0; row < height; ++row) {
        const uint8_t* const line = plane.rows[std::clamp(y + row, 0, plane.height - 1)];
        for (int column = 0; column < width; ++column) {
            const uint8_t* const sample = line + step * std::clamp(x + column, 0, plane.width - 1);
            window[row][step * column] = sample[0];
            // With a step of 1 this rewrites the same byte; with 2 it copies the second byte of
            // the pair.
            window[row][step * column + step - 1] = sample[step - 1];
        }
    }
}

}  // namespace kvd
