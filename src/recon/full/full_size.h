// The kernels of full-size macroblocks: from regions and sources to windows of samples.
#pragma once

#include <array>

#include "core/slice_context.h"
#include "recon/full/half_sample.h"
#include "recon/region_plane.h"

namespace kvd {

/// 4:4:4 rounds to nearest, in luma as well; the subsampled formats round up.
template <ChromaFormat Format>
inline constexpr Rounding kRounding = Format == ChromaFormat::k444 ? Rounding::kNearest : Rounding::kUp;

/// The prediction of one plane's regions.
template <ChromaFormat Format, MotionShape Shape, bool Chroma>
struct FullSizePlane : RegionPlane<1, Format, Shape, Chroma> {
    using Plane = RegionPlane<1, Format, Shape, Chroma>;
    using Plane::kBytes, Plane::kHeight, Plane::kSampleStep, Plane::kWidth;
    using Plane::origin, Plane::reference, Plane::target;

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
        copyStillMacroblock<1, Kind>(context);
        if (withResidual) context.routines.residualReconstruct(context);
    }

private:
    template <ChromaFormat Format, MotionShape Shape, size_t Sources>
    KVD_FLATTEN __attribute__((noinline)) static void predictRegion(const SliceContext& context, int region,
                              const std::array<MotionSource, Sources>& sources) {
        using Luma = FullSizePlane<Format, Shape, false>;
        using Chroma = FullSizePlane<Format, Shape, true>;

        if (!readsInsidePicture<Shape>(context, region, sources)) [[unlikely]]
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
