// The kernels of full-size macroblocks: from regions and sources to windows of samples.
#pragma once

#include <array>

#include "core/slice_context.h"
#include "recon/edges.h"
#include "recon/full/half_sample.h"
#include "recon/motion.h"

namespace kvd {

/// 4:4:4 rounds to nearest, in luma as well; the subsampled formats round up.
template <ChromaFormat Format>
inline constexpr Rounding kRounding = Format == ChromaFormat::k444 ? Rounding::kNearest : Rounding::kUp;

/// The geometry of one plane's regions.
template <ChromaFormat Format, MotionShape Shape, bool Chroma>
struct RegionPlane {
    static constexpr int kSampleStep = Chroma ? 2 : 1;
    static constexpr int kBytes = Chroma ? chromaBytesPerRow(Format) : kMacroblockSize;
    static constexpr int kWidth = kBytes / kSampleStep;
    static constexpr int kMacroblockRows = Chroma ? chromaRows(Format) : kMacroblockSize;
    static constexpr int kHeight = kMacroblockRows / regionCount(Shape);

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

    /// Where in it the region's prediction starts, in half samples.
    KVD_INLINE static std::array<int, 2> origin(const SliceContext& context, int region,
                                                const MotionSource& source) {
        const int top = Shape == MotionShape::kFieldsOfFrame
                            ? context.mbY * kHeight
                            : context.mbY * kMacroblockRows + region * kHeight;
        return {2 * kWidth * context.mbX + (Chroma ? chromaX(Format, source.x) : source.x),
                2 * top + (Chroma ? chromaY(Format, source.y) : source.y)};
    }

    KVD_INLINE static bool isInside(const SliceContext& context, int region, const MotionSource& source) {
        const BoundedPlane plane = reference(context, source);
        const auto [x, y] = origin(context, region, source);
        return (x | y | (2 * (plane.width - kWidth) - x) | (2 * (plane.height - kHeight) - y)) >= 0;
    }

    KVD_INLINE static HalfSampleWindow window(const SliceContext& context, int region,
                                              const MotionSource& source) {
        const auto [x, y] = origin(context, region, source);
        return {reference(context, source).rows.from(ptrdiff_t{kSampleStep} * (x >> 1), y >> 1), x & 1,
                y & 1};
    }

    using WindowCopy = std::array<uint8_t, size_t{kBytes + kSampleStep} * (kHeight + 1)>;

    static HalfSampleWindow clampedWindow(const SliceContext& context, int region, const MotionSource& source,
                                          WindowCopy& copy) {
        const auto [x, y] = origin(context, region, source);
        const SampleRows rows{copy.data(), kBytes + kSampleStep};
        copyClampedWindow(rows, reference(context, source), x >> 1, y >> 1, kWidth + 1, kHeight + 1);
        return {rows, x & 1, y & 1};
    }

    template <class... Windows>
    KVD_INLINE static void fill(SampleRows target, Windows... windows) {
        for (int column = 0; column < kBytes; column += 16)
            predictRows<kSampleStep, kHeight, kRounding<Format>>(
                target.from(column, 0),
                HalfSampleWindow{windows.rows.from(column, 0), windows.halfX, windows.halfY}...);
    }

    template <bool Clamped, size_t Sources>
    KVD_INLINE static void predict(const SliceContext& context, int region,
                                   const std::array<MotionSource, Sources>& sources) {
        [[maybe_unused]] std::array<WindowCopy, Sources> copies;
        const auto windowOf = [&](size_t s) {
            if constexpr (Clamped)
                return clampedWindow(context, region, sources[s], copies[s]);
            else
                return window(context, region, sources[s]);
        };
        if constexpr (Sources == 1)
            fill(target(context, region), windowOf(0));
        else
            fill(target(context, region), windowOf(0), windowOf(1));
    }
};

struct FullSize {
    static constexpr int kReduce = 1;

    template <PictureKind Kind, MotionShape Shape, int Sources>
    KVD_INLINE static void predict(SliceContext& context, const Motion<Shape, Sources>& motion,
                                   bool withResidual) {
        for (int region = 0; region < regionCount(Shape); ++region)
            predictRegion<Kind.format, Shape>(context, region, motion.regions[region]);
        if (withResidual) context.routines.residualReconstruct(context);
    }

    template <PictureKind Kind>
    KVD_INLINE static void predictStill(SliceContext& context, bool withResidual) {
        const PlaneRows& forward = context.planes.forward;
        const PlaneRows source = (Kind.field ? forward.field(context.picture.fieldParity()) : forward)
                                     .macroblock<1, Kind.format>(context.mbX, context.mbY);
        const PlaneRows target = context.target;
        copyRows<kMacroblockSize>(target.luma, source.luma);
        for (int column = 0; column < chromaBytesPerRow(Kind.format); column += 16)
            copyRows<chromaRows(Kind.format)>(target.chroma.from(column, 0), source.chroma.from(column, 0));
        if (withResidual) context.routines.residualReconstruct(context);
    }

private:
    template <ChromaFormat Format, MotionShape Shape, size_t Sources>
    static void predictRegion(const SliceContext& context, int region,
                              const std::array<MotionSource, Sources>& sources) {
        using Luma = RegionPlane<Format, Shape, false>;
        using Chroma = RegionPlane<Format, Shape, true>;

        // Chroma vectors are rounded toward zero, so chroma stays inside wherever luma does.
        bool inside = true;
        for (const MotionSource& source : sources) inside &= Luma::isInside(context, region, source);
        if (!inside) [[unlikely]]
            return predictAtEdge<Luma, Chroma>(context, region, sources);
        Luma::template predict<false>(context, region, sources);
        Chroma::template predict<false>(context, region, sources);
    }

    template <class Luma, class Chroma, size_t Sources>
    [[gnu::cold, gnu::noinline]] static void predictAtEdge(const SliceContext& context, int region,
                                                           std::array<MotionSource, Sources> sources) {
        Luma::template predict<true>(context, region, sources);
        Chroma::template predict<true>(context, region, sources);
    }
};

}  // namespace kvd
