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

    // Splits an origin in half samples into a whole-sample start and two flags.
    KVD_INLINE static HalfSampleWindow window(const SliceContext& context, int region,
                                              const MotionSource& source) {
        const auto [x, y] = origin(context, region, source);
        // The shift rounds down, so negative origins split correctly too: x = -3 starts at sample
        // -2 with halfX 1, which is -1.5. With a step of 2, x = 7 gives byte offset 6 and halfX 1.
        return {reference(context, source).rows.from(ptrdiff_t{kSampleStep} * (x >> 1), y >> 1), x & 1,
                y & 1};
    }

    using WindowCopy = std::array<uint8_t, size_t{kBytes + kSampleStep} * (kHeight + 1)>;

    // Replaces only the rows of a window. The copy begins at the same whole sample, so the
    // half-sample flags from `window` still hold.
    [[gnu::cold, gnu::noinline]] static ConstSampleRows clampedRows(const SliceContext& context, int region,
                                                                    MotionSource source, WindowCopy& copy) {
        const auto [x, y] = origin(context, region, source);
        const SampleRows rows{copy.data(), kBytes + kSampleStep};
        // The extra column and row are the taps to the right and below that half-sample positions
        // read.
        copyClampedWindow(rows, reference(context, source), x >> 1, y >> 1, kWidth + 1, kHeight + 1);
        return rows;
    }

    template <size_t Sources>
    KVD_INLINE static void fill(SampleRows target, const std::array<HalfSampleWindow, Sources>& windows) {
        // Goes strip by strip, 16 bytes wide and the full height. Strips start on whole samples,
        // so the flags are the same in each.
        for (int column = 0; column < kBytes; column += 16) {
            const auto at = [&](size_t s) {
                return HalfSampleWindow{windows[s].rows.from(column, 0), windows[s].halfX, windows[s].halfY};
            };
            // Must be decided at compile time: with one source there is no second window for
            // `at(1)` to read.
            if constexpr (Sources == 1)
                predictRows<kSampleStep, kHeight, kRounding<Format>>(target.from(column, 0), at(0));
            else
                predictRows<kSampleStep, kHeight, kRounding<Format>>(target.from(column, 0), at(0), at(1));
        }
    }

    template <size_t Sources>
    KVD_INLINE static void predict(const SliceContext& context, int region,
                                   const std::array<MotionSource, Sources>& sources, bool inside) {
        // Windows may point into these copies, so they have to live until `fill` returns. They
        // stay unwritten when `inside` is true.
        std::array<WindowCopy, Sources> copies;
        std::array<HalfSampleWindow, Sources> windows;
        unrolled<Sources>([&](int s) {
            windows[s] = window(context, region, sources[s]);
            // One flag covers all the sources, so a source that lies inside may be copied as well;
            // clamping then changes none of its samples.
            if (!inside) [[unlikely]]
                windows[s].rows = clampedRows(context, region, sources[s], copies[s]);
        });
        fill(target(context, region), windows);
    }
};

struct FullSize {
    static constexpr int kReduce = 1;

    template <PictureKind Kind, MotionShape Shape, int Sources>
    KVD_INLINE static void predict(SliceContext& context, const Motion<Shape, Sources>& motion,
                                   bool withResidual) {
        for (int region = 0; region < regionCount(Shape); ++region)
            predictRegion<Kind.format, Shape>(context, region, motion.regions[region]);
        // Runs once, after luma and chroma of every region are written, whereas the eighth size
        // adds the residual tile by tile.
        if (withResidual) context.routines.residualReconstruct(context);
    }

    template <PictureKind Kind>
    KVD_INLINE static void predictStill(SliceContext& context, bool withResidual) {
        copyStillMacroblock<1, Kind>(context);
        if (withResidual) context.routines.residualReconstruct(context);
    }

private:
    // Takes only the format from the picture kind, so kinds with the same format share one body
    // per shape and source count.
    template <ChromaFormat Format, MotionShape Shape, size_t Sources>
    KVD_FLATTEN KVD_NOINLINE static void predictRegion(const SliceContext& context, int region,
                                                       const std::array<MotionSource, Sources>& sources) {
        // Tested once for both planes, so a true result has to hold for chroma as well as luma.
        const bool inside = readsInsidePicture<Shape>(context, region, sources);
        FullSizePlane<Format, Shape, false>::predict(context, region, sources, inside);
        FullSizePlane<Format, Shape, true>::predict(context, region, sources, inside);
    }
};

}  // namespace kvd
