// Where a macroblock's regions and their sources lie, at the sizes that keep the two fields' rows apart.
#pragma once

#include <algorithm>
#include <array>

#include "core/slice_context.h"
#include "platform/vector.h"
#include "recon/edges.h"
#include "recon/motion.h"

namespace kvd {

/// The geometry of one plane's regions, at 1 / `Reduce` of full size.
template <int Reduce, ChromaFormat Format, MotionShape Shape, bool Chroma>
struct RegionPlane {
    static constexpr int kSampleStep = Chroma ? 2 : 1;
    static constexpr int kBytes = (Chroma ? chromaBytesPerRow(Format) : kMacroblockSize) / Reduce;
    static constexpr int kWidth = kBytes / kSampleStep;
    static constexpr int kMacroblockRows = (Chroma ? chromaRows(Format) : kMacroblockSize) / Reduce;
    static constexpr int kHeight = kMacroblockRows / regionCount(Shape);

    /// Half samples of the full-size picture in one sample of this one.
    static constexpr int kUnits = 2 * Reduce;

    KVD_INLINE static SampleRows of(const PlaneRows& planes) { return Chroma ? planes.chroma : planes.luma; }

    KVD_INLINE static SampleRows target(const SliceContext& context, int region) {
        const SampleRows rows = of(context.target);
        return Shape == MotionShape::kFieldsOfFrame ? rows.field(region) : rows.from(0, region * kHeight);
    }

    /// The frame or the field that a source names.
    KVD_INLINE static BoundedPlane reference(const SliceContext& context, const MotionSource& source) {
        const SampleRows frame = of(*source.frame);
        const int width = context.picture.codedWidth / (kMacroblockSize / kWidth);
        const int height = context.picture.codedHeight / (kMacroblockSize / kMacroblockRows);
        if constexpr (Shape == MotionShape::kFrame) return {frame, width, height, kSampleStep};
        return {frame.field(source.field), width, height / 2, kSampleStep};
    }

    /// Where in it the region's prediction starts, in half samples of the full-size picture.
    KVD_INLINE static std::array<int, 2> origin(const SliceContext& context, int region,
                                                const MotionSource& source) {
        const int top = Shape == MotionShape::kFieldsOfFrame
                            ? context.mbY * kHeight
                            : context.mbY * kMacroblockRows + region * kHeight;
        return {kUnits * kWidth * context.mbX + (Chroma ? chromaX(Format, source.x) : source.x),
                kUnits * top + (Chroma ? chromaY(Format, source.y) : source.y)};
    }
};

/// Whether all taps of some weight lie in the coded picture. That is the same at each of these sizes, and
/// chroma vectors are rounded toward zero, so full-size luma answers for all.
template <MotionShape Shape, size_t Sources>
KVD_INLINE bool readsInsidePicture(const SliceContext& context, int region,
                                   const std::array<MotionSource, Sources>& sources) {
    using Luma = RegionPlane<1, ChromaFormat::k420, Shape, false>;
    int margins = 0;
    for (const MotionSource& source : sources) {
        const BoundedPlane plane = Luma::reference(context, source);
        const auto [x, y] = Luma::origin(context, region, source);
        margins |= x | y | (2 * (plane.width - Luma::kWidth) - x) | (2 * (plane.height - Luma::kHeight) - y);
    }
    return margins >= 0;
}

template <int Bytes, int Height>
KVD_INLINE void copyRows(SampleRows target, ConstSampleRows source) {
    constexpr int kPiece = std::min(Bytes, 16);
    for (int column = 0; column < Bytes; column += kPiece)
        unrolled<Height>([&](int row) {
            U8x16::load<kPiece>(source[row] + column).template store<kPiece>(target[row] + column);
        });
}

/// The prediction of a P macroblock without motion: the forward reference's samples at the same place.
template <int Reduce, PictureKind Kind>
KVD_INLINE void copyStillMacroblock(const SliceContext& context) {
    const PlaneRows& forward = context.planes.forward;
    const PlaneRows source = (Kind.field ? forward.field(context.picture.fieldParity()) : forward)
                                 .macroblock<Reduce, Kind.format>(context.mbX, context.mbY);
    const PlaneRows target = context.target;
    copyRows<kMacroblockSize / Reduce, kMacroblockSize / Reduce>(target.luma, source.luma);
    copyRows<chromaBytesPerRow(Kind.format) / Reduce, chromaRows(Kind.format) / Reduce>(target.chroma,
                                                                                        source.chroma);
}

}  // namespace kvd
