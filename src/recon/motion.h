// A macroblock's motion as regions and sources: the same at every size.
#pragma once

#include <array>

#include "block/motion_vectors.h"
#include "core/slice_context.h"
#include "recon/picture_kind.h"

namespace kvd {

/// How a macroblock is cut into regions, each with vectors of its own.
enum class MotionShape {
    kFrame,          ///< frame picture: one region, predicted from frames
    kFieldsOfFrame,  ///< frame picture: its top field's lines, then its bottom field's
    kField,          ///< field picture: one region
    kHalvesOfField,  ///< field picture: its upper half, then its lower half
};

constexpr int regionCount(MotionShape shape) {
    return shape == MotionShape::kFrame || shape == MotionShape::kField ? 1 : 2;
}

/// What a region is predicted from.
struct MotionSource {
    const PlaneRows* frame;
    int field;  ///< 0 top, 1 bottom; 0 for frame prediction
    int x, y;   ///< in half samples of full-size luma; y counts the lines of the frame or of the field
};

/// The chroma vector's components: halved toward zero where chroma is subsampled.
constexpr int chromaX(ChromaFormat format, int x) { return format == ChromaFormat::k444 ? x : x / 2; }
constexpr int chromaY(ChromaFormat format, int y) { return format == ChromaFormat::k420 ? y / 2 : y; }

/// Two sources are forward and backward in a B picture, and same and other parity in dual prime.
template <MotionShape Shape, int Sources>
struct Motion {
    std::array<std::array<MotionSource, Sources>, regionCount(Shape)> regions;
};

/// The frame that holds a reference field. The second field of a P frame finds the other parity in the
/// frame that is being written.
template <PictureKind Kind>
KVD_INLINE const PlaneRows* referenceFrame(const SliceContext& context, int direction, int field) {
    const PicturePlanes& planes = context.planes;
    if constexpr (Kind.isB()) return direction == kForward ? &planes.forward : &planes.backward;
    const bool isFirstField =
        Kind.field && context.picture.secondField && field != context.picture.fieldParity();
    return isFirstField ? &planes.current : &planes.forward;
}

/// The source that the macroblock's vector `r` of a direction names.
template <PictureKind Kind, MotionShape Shape>
KVD_INLINE MotionSource codedSource(const SliceContext& context, int r, int direction) {
    const MotionVector vector = context.motionVectors[r][direction];
    const int field = Shape == MotionShape::kFrame ? 0 : context.macroblock.fieldSelect[r][direction];
    const int scale =
        Kind.mpeg1 && Shape == MotionShape::kFrame && context.picture.fullPel[direction] ? 2 : 1;
    const int y = Shape == MotionShape::kFieldsOfFrame ? vector.y >> 1 : vector.y;
    return {referenceFrame<Kind>(context, direction, field), field, vector.x * scale, y * scale};
}

/// The motion of a macroblock that uses `Sources` directions, from `firstDirection` on.
template <PictureKind Kind, MotionShape Shape, int Sources>
KVD_INLINE Motion<Shape, Sources> codedMotion(const SliceContext& context, int firstDirection) {
    Motion<Shape, Sources> motion;
    unrolled<regionCount(Shape)>([&](int r) {
        unrolled<Sources>(
            [&](int s) { motion.regions[r][s] = codedSource<Kind, Shape>(context, r, firstDirection + s); });
    });
    return motion;
}

/// Dual prime predicts each field from both parities, with one coded and one derived vector.
template <PictureKind Kind>
auto dualPrimeMotion(const SliceContext& context) {
    const PictureParameters& picture = context.picture;
    const MotionVector coded = context.motionVectors[0][kForward];
    const int x = coded.x;
    const int y = Kind.field ? coded.y : coded.y >> 1;

    const auto sources = [&](int parity, int distance) {
        const int other = 1 - parity;
        const MotionVector derived = dualPrimeVector(x, y, distance, parity, context.macroblock.dmvector);
        return std::array{
            MotionSource{referenceFrame<Kind>(context, kForward, parity), parity, x, y},
            MotionSource{referenceFrame<Kind>(context, kForward, other), other, derived.x, derived.y}};
    };
    if constexpr (Kind.field) {
        return Motion<MotionShape::kField, 2>{{sources(picture.fieldParity(), 1)}};
    } else {
        const int topDistance = picture.topFieldFirst ? 1 : 3;
        return Motion<MotionShape::kFieldsOfFrame, 2>{{sources(0, topDistance), sources(1, 4 - topDistance)}};
    }
}

}  // namespace kvd
