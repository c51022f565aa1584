// The sample grid of the half and quarter sizes: from regions and sources to windows of samples.
//
// Reduced rows alternate between the two fields, in progressive pictures too. A frame vector therefore moves
// a window by whole pairs of rows, and its rest weighs the four rows of two neighbouring pairs. A field
// vector moves it by rows of one field.
#pragma once

#include <array>
#include <bit>

#include "recon/region_plane.h"

namespace kvd {

/// The weights, of 2 × `Reduce` in all, of two pairs of rows for a point `halfLines` frame half lines below
/// the first row. A row stands for the first of its field lines; the others lie between it and the field's
/// next row.
template <int Reduce>
constexpr std::array<int, 4> frameWeights(int halfLines) {
    std::array<int, 4> weights{};
    for (const int line : {halfLines / 2, (halfLines + 1) / 2}) {
        const int parity = line % 2, fieldLine = line / 2;
        weights[parity] += Reduce - fieldLine;
        weights[parity + 2] += fieldLine;
    }
    return weights;
}

/// The samples that a region reads in one plane, and where between them it lies. A kernel may load 16 bytes
/// from any of the region's columns on, in its rows and in the row or pair of rows below them.
struct ReducedWindow {
    ConstSampleRows rows;
    int phaseX, phaseY;  ///< in half samples of the full-size picture
};

template <int Reduce, ChromaFormat Format, MotionShape Shape, bool Chroma>
struct ReducedPlane : RegionPlane<Reduce, Format, Shape, Chroma> {
    using Plane = RegionPlane<Reduce, Format, Shape, Chroma>;
    using Plane::kHeight, Plane::kSampleStep, Plane::kUnits, Plane::kWidth;

    static constexpr ChromaFormat kFormat = Format;
    static constexpr bool kIsChroma = Chroma;

    /// The rows that a window moves by, and that a kernel reads below the region.
    static constexpr int kRowGroup = Shape == MotionShape::kFrame ? 2 : 1;
    static constexpr int kPhasesX = kUnits;
    static constexpr int kPhasesY = kUnits * kRowGroup;

    KVD_INLINE static ReducedWindow window(const SliceContext& context, int region,
                                           const MotionSource& source) {
        const auto [x, y] = Plane::origin(context, region, source);
        const ConstSampleRows plane = Plane::reference(context, source).rows;
        return windowAt(plane.from(ptrdiff_t{kSampleStep} * column(x), ptrdiff_t{kRowGroup} * group(y)), x,
                        y);
    }

    static constexpr ptrdiff_t kCopyStep = 32;
    using WindowCopy = std::array<uint8_t, size_t{kCopyStep} * (kHeight + kRowGroup)>;

    /// The fields of a frame are clamped one by one, so that a tap keeps its parity.
    static ReducedWindow clampedWindow(const SliceContext& context, int region, const MotionSource& source,
                                       WindowCopy& copy) {
        const auto [x, y] = Plane::origin(context, region, source);
        const BoundedPlane plane = Plane::reference(context, source);
        const SampleRows rows{copy.data(), kCopyStep};
        for (int row = 0; row < kRowGroup; ++row) {
            const BoundedPlane field{{plane.rows[row], kRowGroup * plane.rows.step},
                                     plane.width,
                                     plane.height / kRowGroup,
                                     kSampleStep};
            copyClampedWindow({rows[row], kRowGroup * kCopyStep}, field, column(x), group(y), kWidth + 1,
                              kHeight / kRowGroup + 1);
        }
        return windowAt(rows, x, y);
    }

private:
    KVD_INLINE static int column(int x) { return x >> std::countr_zero(unsigned{kPhasesX}); }
    KVD_INLINE static int group(int y) { return y >> std::countr_zero(unsigned{kPhasesY}); }

    KVD_INLINE static ReducedWindow windowAt(ConstSampleRows rows, int x, int y) {
        return {rows, x & (kPhasesX - 1), y & (kPhasesY - 1)};
    }
};

/// The kernels that the macroblock driver asks for, from a `Filter` that fills one plane of a region:
///
///   template <class Plane, size_t Sources>  // with one source, both windows are the same
///   static void fill(SampleRows target, const ReducedWindow& first, const ReducedWindow& second);
template <int Reduce, class Filter>
struct ReducedSize {
    static constexpr int kReduce = Reduce;

    template <PictureKind Kind, MotionShape Shape, int Sources>
    KVD_INLINE static void predict(SliceContext& context, const Motion<Shape, Sources>& motion,
                                   bool withResidual) {
        for (int region = 0; region < regionCount(Shape); ++region)
            Region<Kind.format, Shape, Sources>::predict(context, region, motion.regions[region]);
        if (withResidual) context.routines.residualReconstruct(context);
    }

    template <PictureKind Kind>
    KVD_INLINE static void predictStill(SliceContext& context, bool withResidual) {
        copyStillMacroblock<Reduce, Kind>(context);
        if (withResidual) context.routines.residualReconstruct(context);
    }

private:
    template <ChromaFormat Format, MotionShape Shape, size_t Sources>
    struct Region {
        using Luma = ReducedPlane<Reduce, Format, Shape, false>;
        using Chroma = ReducedPlane<Reduce, Format, Shape, true>;

        KVD_FLATTEN KVD_NOINLINE static void predict(const SliceContext& context, int region,
                                                     const std::array<MotionSource, Sources>& sources) {
            if (isStill(sources)) {
                averageStill<Luma>(context, region, sources);
                return averageStill<Chroma>(context, region, sources);
            }
            if (!readsInsidePicture<Shape>(context, region, sources)) [[unlikely]]
                return predictAtEdge(context, region, sources);
            filter<Luma>(context, region, sources);
            filter<Chroma>(context, region, sources);
        }

        KVD_INLINE static bool isStill(const std::array<MotionSource, Sources>& sources) {
            return (sources.front().x | sources.front().y | sources.back().x | sources.back().y) == 0;
        }

        /// Zero vectors, which fill whole pictures of a quiet scene, need no filter.
        template <class Plane>
        KVD_INLINE static void averageStill(const SliceContext& context, int region,
                                            const std::array<MotionSource, Sources>& sources) {
            const auto rowsOf = [&](const MotionSource& source) {
                return Plane::window(context, region, {source.frame, source.field, 0, 0}).rows;
            };
            const ConstSampleRows first = rowsOf(sources.front()), second = rowsOf(sources.back());
            const SampleRows target = Plane::target(context, region);
            unrolled<Plane::kHeight>([&](int row) {
                const U8x16 samples = U8x16::load<Plane::kBytes>(first[row]);
                (Sources == 2 ? averageDown(samples, U8x16::load<Plane::kBytes>(second[row])) : samples)
                    .template store<Plane::kBytes>(target[row]);
            });
        }

        template <class Plane>
        KVD_INLINE static void filter(const SliceContext& context, int region,
                                      const std::array<MotionSource, Sources>& sources) {
            Filter::template fill<Plane, Sources>(Plane::target(context, region),
                                                  Plane::window(context, region, sources.front()),
                                                  Plane::window(context, region, sources.back()));
        }

        template <class Plane>
        static void filterClamped(const SliceContext& context, int region,
                                  const std::array<MotionSource, Sources>& sources) {
            std::array<typename Plane::WindowCopy, Sources> copies{};
            std::array<ReducedWindow, Sources> windows;
            for (size_t s = 0; s < Sources; ++s)
                windows[s] = Plane::clampedWindow(context, region, sources[s], copies[s]);
            Filter::template fill<Plane, Sources>(Plane::target(context, region), windows.front(),
                                                  windows.back());
        }

        [[gnu::cold, gnu::noinline]] static void predictAtEdge(const SliceContext& context, int region,
                                                               std::array<MotionSource, Sources> sources) {
            filterClamped<Luma>(context, region, sources);
            filterClamped<Chroma>(context, region, sources);
        }
    };
};

}  // namespace kvd
