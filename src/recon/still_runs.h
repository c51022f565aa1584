// Long runs of skipped macroblocks without motion, as whole rows: most of a still picture is made of them.
#pragma once

#include <cstring>

#include "core/slice_context.h"
#include "platform/vector.h"
#include "recon/picture_kind.h"

namespace kvd {

/// Shorter runs are done faster one macroblock at a time. At every size, this many span a vector.
template <int Reduce>
inline constexpr int kShortestStillRun = Reduce == 8 ? 8 : 4;

/// The samples of a reference that lie where the current macroblock does.
template <int Reduce, PictureKind Kind>
KVD_INLINE PlaneRows colocated(const SliceContext& context, const PlaneRows& frame) {
    return (Kind.field ? frame.field(context.picture.fieldParity()) : frame)
        .macroblock<Reduce, Kind.format>(context.mbX, context.mbY);
}

/// Calls `fillRow(target, first, second, bytes)` for each row of `count` macroblocks from the current one on.
template <int Reduce, PictureKind Kind, class FillRow>
KVD_INLINE void fillStillRun(const SliceContext& context, int count, const PlaneRows& firstFrame,
                             const PlaneRows& secondFrame, FillRow fillRow) {
    const PlaneRows target = context.target;
    const PlaneRows first = colocated<Reduce, Kind>(context, firstFrame),
                    second = colocated<Reduce, Kind>(context, secondFrame);
    for (int row = 0; row < kMacroblockSize / Reduce; ++row)
        fillRow(target.luma[row], first.luma[row], second.luma[row], count * (kMacroblockSize / Reduce));
    for (int row = 0; row < chromaRows(Kind.format) / Reduce; ++row)
        fillRow(target.chroma[row], first.chroma[row], second.chroma[row],
                count * (chromaBytesPerRow(Kind.format) / Reduce));
}

template <int Reduce, PictureKind Kind>
void copyStillRun(const SliceContext& context, int count, const PlaneRows& frame) {
    // A picture without an earlier anchor refers to its own frame.
    fillStillRun<Reduce, Kind>(context, count, frame, frame,
                               [](uint8_t* target, const uint8_t* source, const uint8_t*, int bytes) {
                                   std::memmove(target, source, bytes);
                               });
}

/// The half and quarter sizes round the mean of two predictions down.
template <int Reduce, PictureKind Kind>
void averageStillRun(const SliceContext& context, int count) {
    const auto averageRow = [](uint8_t* target, const uint8_t* forward, const uint8_t* backward, int bytes) {
        const auto averageAt = [&](int column) {
            const U8x16 a = U8x16::load(forward + column), b = U8x16::load(backward + column);
            (Reduce == 2 || Reduce == 4 ? averageDown(a, b) : averageUp(a, b)).store(target + column);
        };
        for (int column = 0; column < bytes - 16; column += 16) averageAt(column);
        averageAt(bytes - 16);
    };
    fillStillRun<Reduce, Kind>(context, count, context.planes.forward, context.planes.backward, averageRow);
}

}  // namespace kvd
