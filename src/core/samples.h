// Views of samples: all that a kernel sees of a frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/picture.h"

namespace kvd {

/// Rows of samples, `step` bytes apart.
template <class Sample>
struct Rows {
    Sample* first;
    ptrdiff_t step;

    Sample* operator[](ptrdiff_t row) const { return first + row * step; }

    /// The same rows, from byte `column` of row `row` on.
    Rows from(ptrdiff_t column, ptrdiff_t row) const { return {first + row * step + column, step}; }

    /// Every other row: 0 for the top field, 1 for the bottom field.
    Rows field(int parity) const { return {first + parity * step, 2 * step}; }

    /// The rows of both fields, of which these are field `parity`.
    Rows withBothFields(int parity) const { return {first - parity * (step / 2), step / 2}; }

    operator Rows<const Sample>() const { return {first, step}; }
};

using SampleRows = Rows<uint8_t>;
using ConstSampleRows = Rows<const uint8_t>;

/// The luma and the chroma of a frame, a field or a macroblock. Chroma bytes alternate Cb and Cr.
struct PlaneRows {
    SampleRows luma, chroma;

    PlaneRows field(int parity) const { return {luma.field(parity), chroma.field(parity)}; }
    PlaneRows withBothFields(int parity) const {
        return {luma.withBothFields(parity), chroma.withBothFields(parity)};
    }

    /// The rows from the macroblock in column `mbX` and row `mbY` on, at 1 / `Reduce` of full size.
    template <int Reduce, ChromaFormat Format>
    PlaneRows macroblock(int mbX, int mbY) const {
        constexpr ptrdiff_t kSide = kMacroblockSize / Reduce;
        constexpr ptrdiff_t kChromaBytes = chromaBytesPerRow(Format) / Reduce;
        constexpr ptrdiff_t kChromaRows = chromaRows(Format) / Reduce;
        return {luma.from(mbX * kSide, mbY * kSide), chroma.from(mbX * kChromaBytes, mbY * kChromaRows)};
    }
};

/// The frames that a picture writes and reads. All three have the same strides; any two may be one frame.
struct PicturePlanes {
    PlaneRows current, forward, backward;
};

}  // namespace kvd
