// The kernels of eighth-size macroblocks: from regions and sources to the windows of each tile.
#pragma once

#include <array>
#include <cstring>

#include "block/tiles.h"
#include "core/slice_context.h"
#include "recon/edges.h"
#include "recon/eighth/bilinear.h"
#include "recon/motion.h"

namespace kvd {

/// Adds the residual to a tile's prediction. The luma of a second field is first averaged with the first's.
template <PictureKind Kind, class Tile>
KVD_INLINE I16x8 finishTile(const SliceContext& context, I16x8 prediction, bool withResidual) {
    if (Kind.field && !Tile::kChroma && context.picture.secondField)
        prediction =
            (prediction + Tile::load(Tile::in(context.planes.current, context)) + I16x8::splat(1)) >> 1;
    return withResidual ? prediction + I16x8::load<8>(&context.tileValues[Tile::kFirstValue]) : prediction;
}

/// The prediction of one tile.
template <PictureKind Kind, class Tile, MotionShape Shape, int Sources>
class TilePredictor {
public:
    using TileMotion = Motion<Shape, Sources>;

    /// Whether all its windows lie inside the picture, and none holds the tile itself.
    KVD_INLINE static bool isPlain(const SliceContext& context, const TileMotion& motion) {
        bool plain = true;
        unrolled<kOrigins>([&](int i) {
            const Origin origin = originOf(context, motion, i);
            plain &= isInside(context, origin);
            plain &= !readsOwnSamples(context, origin);
        });
        return plain;
    }

    KVD_INLINE static void predictPlain(const SliceContext& context, const TileMotion& motion,
                                        bool withResidual) {
        Windows windows;
        unrolled<kOrigins>([&](int i) { windows[i] = window(originOf(context, motion, i)); });
        Tile::store(Tile::in(context.planes.current, context), values(context, windows, withResidual));
    }

    /// Where the tile may be its own source, its samples are finished one by one, in raster order, and later
    /// ones see the earlier ones.
    static void predictWithCare(const SliceContext& context, const TileMotion& motion, bool withResidual) {
        const bool oneByOne = kMayReadOwnSamples && !isPlain(context, motion);
        const SampleRows target = Tile::in(context.planes.current, context);
        std::array<WindowCopy, kOrigins> copies;
        Windows windows;
        for (int first = 0; first < kTileValues; first += Tile::kSampleStep) {
            for (int i = 0; i < kOrigins; ++i) windows[i] = clampedWindow(context, motion, i, copies[i]);
            const I16x8 finished = values(context, windows, withResidual);
            if (!oneByOne) return Tile::store(target, finished);

            std::array<uint8_t, kTileValues> bytes;
            Tile::store({bytes.data(), kTileSide}, finished);
            std::memcpy(target[first / kTileSide] + first % kTileSide, &bytes[first], Tile::kSampleStep);
        }
    }

private:
    /// Where a source's prediction of the tile starts, in sixteenths of the frame's samples and rows.
    struct Origin {
        const PlaneRows* frame;
        int x, y;
    };

    static constexpr int kWidth = kTileSide / Tile::kSampleStep;

    /// A tile that spans both regions is the mean of all their sources.
    static constexpr bool kMixesRegions = regionCount(Shape) == 2 && Tile::kMacroblockRows <= kTileSide;
    static constexpr int kOrigins = kMixesRegions ? 2 * Sources : Sources;

    /// The luma of 4:2:0 frame pictures cuts each source to half a level before it averages them.
    static constexpr int kDroppedBits =
        Kind.format == ChromaFormat::k420 && !Kind.field && !Tile::kChroma && kOrigins > 1 ? 7 : 0;

    /// Only in P field pictures can a source be the frame that is being written.
    static constexpr bool kMayReadOwnSamples = Kind.field && !Kind.isB();

    using Windows = std::array<TileWindow, kOrigins>;

    /// A sixteenth of a row is half a frame line, and a bottom field lies that much lower.
    KVD_INLINE static Origin originOf(const SliceContext& context, const TileMotion& motion, int index) {
        const int region = kMixesRegions ? index / Sources : Tile::kHalf % regionCount(Shape);
        const MotionSource& source = motion.regions[region][index % Sources];
        const auto planeY = [](int y) { return Tile::kChroma ? chromaY(Kind.format, y) : y; };
        const int x = kPhases / Tile::kSampleStep * Tile::left(context) +
                      (Tile::kChroma ? chromaX(Kind.format, source.x) : source.x);
        int y = kPhases * Tile::top(context) + source.field +
                (Kind.field ? 2 * planeY(source.y)
                            : planeY(Shape == MotionShape::kFrame ? source.y : 2 * source.y));

        // 16x8 chroma of a 4:2:0 B picture that starts above the picture moves down to row 0 and keeps its
        // phase, except for the upper half's two directions.
        if (Kind.field && Kind.isB() && kMixesRegions && (Sources == 1 || region == 1) && y < 0)
            y &= kPhases - 1;
        return {source.frame, x, y};
    }

    KVD_INLINE static BoundedPlane reference(const SliceContext& context, const Origin& origin) {
        return {Tile::plane(*origin.frame), context.mbColumns * (Tile::kMacroblockBytes / Tile::kSampleStep),
                context.picture.codedHeight / kMacroblockSize * Tile::kFrameRows, Tile::kSampleStep};
    }

    KVD_INLINE static bool isInside(const SliceContext& context, const Origin& origin) {
        const BoundedPlane plane = reference(context, origin);
        return (origin.x | origin.y | (kPhases * (plane.width - kWidth) - origin.x) |
                (kPhases * (plane.height - Tile::kRows) - origin.y)) >= 0;
    }

    /// Whether a sample of the tile may have a tap on one that comes before it in the tile.
    KVD_INLINE static bool readsOwnSamples(const SliceContext& context, const Origin& origin) {
        if constexpr (!kMayReadOwnSamples) return false;
        const int column = (origin.x >> kPhaseBits) - Tile::left(context) / Tile::kSampleStep;
        const int row = (origin.y >> kPhaseBits) - Tile::top(context);
        return (origin.frame == &context.planes.current) & ((column | row) < 0) & (column >= -kWidth) &
               (column < kWidth) & (row >= -kTileSide) & (row <= 0);
    }

    KVD_INLINE static TileWindow window(const Origin& origin) {
        return {Tile::plane(*origin.frame)
                    .from(Tile::kSampleStep * (origin.x >> kPhaseBits), origin.y >> kPhaseBits),
                origin.x & (kPhases - 1), origin.y & (kPhases - 1)};
    }

    using WindowCopy = std::array<uint8_t, size_t{TileWindow::kBytes} * (kTileSide + 1)>;

    KVD_NOINLINE static TileWindow clampedWindow(const SliceContext& context, const TileMotion& motion,
                                                 int index, WindowCopy& copy) {
        const Origin origin = originOf(context, motion, index);
        if (isInside(context, origin)) return window(origin);
        const SampleRows rows{copy.data(), TileWindow::kBytes};
        copyClampedWindow(rows, reference(context, origin), origin.x >> kPhaseBits, origin.y >> kPhaseBits,
                          TileWindow::kBytes / Tile::kSampleStep, Tile::kRows + 1);
        return {rows, origin.x & (kPhases - 1), origin.y & (kPhases - 1)};
    }

    KVD_INLINE static I16x8 values(const SliceContext& context, const Windows& windows, bool withResidual) {
        return finishTile<Kind, Tile>(
            context, predictTile<Tile::kSampleStep, Tile::kRows, kDroppedBits>(windows), withResidual);
    }
};

struct EighthSize {
    static constexpr int kReduce = 8;

    template <PictureKind Kind, MotionShape Shape, int Sources>
    KVD_INLINE static void predict(SliceContext& context, const Motion<Shape, Sources>& motion,
                                   bool withResidual) {
        // In frame pictures chroma stays inside wherever luma does.
        bool plain = true;
        forEachTile<Kind.format, Kind.field>([&]<class Tile>() {
            if constexpr (Kind.field || !Tile::kChroma)
                plain &= TilePredictor<Kind, Tile, Shape, Sources>::isPlain(context, motion);
        });
        if (!plain) [[unlikely]]
            return predictWithCare<Kind>(context, motion, withResidual);
        forEachTile<Kind.format, Kind.field>([&]<class Tile>() {
            TilePredictor<Kind, Tile, Shape, Sources>::predictPlain(context, motion, withResidual);
        });
    }

    template <PictureKind Kind>
    KVD_INLINE static void predictStill(SliceContext& context, bool withResidual) {
        forEachTile<Kind.format, Kind.field>([&]<class Tile>() {
            const I16x8 still = Tile::load(Tile::in(context.planes.forward, context));
            Tile::store(Tile::in(context.planes.current, context),
                        finishTile<Kind, Tile>(context, still, withResidual));
        });
    }

private:
    template <PictureKind Kind, MotionShape Shape, int Sources>
    KVD_NOINLINE static void predictWithCare(const SliceContext& context, Motion<Shape, Sources> motion,
                                             bool withResidual) {
        forEachTile<Kind.format, Kind.field>([&]<class Tile>() {
            TilePredictor<Kind, Tile, Shape, Sources>::predictWithCare(context, motion, withResidual);
        });
    }
};

}  // namespace kvd
