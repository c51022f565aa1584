// The macroblock driver: placement, skipped runs, predictors, events and output, at every size.
//
// A size supplies the kernels, as a type with these members. `context.target` holds the macroblock's rows,
// and `withResidual` says whether coded blocks are to be added.
//
//   static constexpr int kReduce;
//   template <PictureKind Kind, MotionShape Shape, int Sources>
//   static void predict(SliceContext&, const Motion<Shape, Sources>&, bool withResidual);
//   template <PictureKind Kind>  // a P macroblock without motion, skipped or coded
//   static void predictStill(SliceContext&, bool withResidual);
#pragma once

#include <algorithm>

#include "block/coefficients.h"
#include "block/motion_vectors.h"
#include "core/slice_context.h"
#include "recon/driver_traits.h"
#include "recon/motion.h"
#include "recon/pending_output.h"
#include "recon/still_runs.h"

namespace kvd {

/// Moves on to the macroblock after the last one, or to the one that the slice's first address names.
KVD_INLINE void mbAdvancePosition(SliceContext& context, bool firstInSlice) {
    if (firstInSlice) [[unlikely]] {
        context.mbX = context.macroblock.mbAddress % context.mbColumns;
        context.mbY = context.macroblock.mbAddress / context.mbColumns;
    } else if (++context.mbX == context.mbColumns) [[unlikely]] {
        context.mbX = 0;
        ++context.mbY;
    }
}

KVD_INLINE void mbReport(SliceContext& context, uint32_t event) {
    if (!context.events.active()) [[likely]]
        return;
    CallbackRecord& record = context.events.record;
    record.header = &context.sliceHeader;
    record.blocks = &context.macroblock;
    record.motionVectors = &context.motionVectors[0][0].x;
    context.events.raise(event);
}

/// The driver of I pictures, which have no skipped macroblocks and need no vectors.
template <class Size, ChromaFormat Format>
void mbIntra(SliceContext& context, bool firstInSlice) {
    if (context.macroblock.mbAddress >= context.macroblockCount) return;
    mbAdvancePosition(context, firstInSlice);
    context.target = context.destination.macroblock<Size::kReduce, Format>(context.mbX, context.mbY);
    context.routines.intraReconstruct(context);
    mbReport(context, EVENT_MACROBLOCK_DONE);
    mbWriteOutput(context);
}

template <class Size>
constexpr std::array<MacroblockDriver, 3> intraDrivers() {
    return {mbIntra<Size, ChromaFormat::k420>, mbIntra<Size, ChromaFormat::k422>,
            mbIntra<Size, ChromaFormat::k444>};
}

/// The steps of the driver of P and B pictures.
template <class Size, PictureKind Kind>
struct InterDriver {
    using Traits = DriverTraits<Size::kReduce, Kind>;

    static constexpr MotionShape kWhole = Kind.field ? MotionShape::kField : MotionShape::kFrame;
    static constexpr MotionShape kSplit =
        Kind.field ? MotionShape::kHalvesOfField : MotionShape::kFieldsOfFrame;
    static constexpr uint8_t kWholeMotion = Kind.field ? kFieldMotion : kFrameMotion;
    static constexpr uint8_t kSplitMotion = Kind.field ? k16x8Motion : kFieldMotion;

    KVD_INLINE static uint8_t& motionType(SliceContext& context) {
        return Kind.field ? context.macroblock.fieldMotionType : context.macroblock.frameMotionType;
    }

    KVD_INLINE static bool bypassesFrame(const SliceContext& context) {
        return Traits::kBypassesFrame && context.bypassesFrame;
    }

    KVD_INLINE static void aim(SliceContext& context) {
        context.target = bypassesFrame(context) ? mbOutBufferRows(context.pendingOutput)
                                                : context.destination.macroblock<Size::kReduce, Kind.format>(
                                                      context.mbX, context.mbY);
    }

    /// A macroblock without a prediction keeps what the frame held. The macroblock buffer holds nothing of
    /// it.
    KVD_INLINE static void write(SliceContext& context, bool hasSamples) {
        hasSamples || !bypassesFrame(context) ? mbWriteOutput(context) : mbFlushOutput(context);
    }

    template <MotionShape Shape>
    KVD_INLINE static void predictShape(SliceContext& context, bool withResidual) {
        if constexpr (Kind.isB()) {
            if (context.lastForward && context.lastBackward)
                return Size::template predict<Kind>(context, codedMotion<Kind, Shape, 2>(context, kForward),
                                                    withResidual);
        }
        const int direction = Kind.isB() && context.lastBackward ? kBackward : kForward;
        Size::template predict<Kind>(context, codedMotion<Kind, Shape, 1>(context, direction), withResidual);
    }

    static void predictDualPrime(SliceContext& context, bool withResidual) {
        const auto motion = dualPrimeMotion<Kind>(context);
        if constexpr (Traits::kShowsDualPrimeVectors) {
            for (size_t r = 0; r < motion.regions.size(); ++r) {
                const MotionSource& derived = motion.regions[r][1];
                context.motionVectors[r][kBackward] = {
                    static_cast<int16_t>(derived.x),
                    static_cast<int16_t>(derived.y * Traits::kDualPrimeLineScale)};
            }
        }
        Size::template predict<Kind>(context, motion, withResidual);
    }

    /// Returns false for a macroblock that has no direction, or a motion type that its picture can't have.
    KVD_INLINE static bool predict(SliceContext& context, bool withResidual) {
        if (Kind.isB() && !(context.lastForward || context.lastBackward)) return false;
        const uint8_t type = motionType(context);
        if (type == kWholeMotion) {
            predictShape<kWhole>(context, withResidual);
            return true;
        }
        // B field pictures take every other type for 16x8. MPEG-1 pictures get here only when a picture
        // coding extension comes without a sequence extension.
        if (type == kSplitMotion || (Kind.isB() && Kind.field)) {
            predictShape<kSplit>(context, withResidual);
            return true;
        }
        if constexpr (!Kind.isB()) {
            if (type == kDualPrimeMotion) {
                predictDualPrime(context, withResidual);
                return true;
            }
        }
        return false;
    }

    KVD_INLINE static bool isStill(const SliceContext& context) {
        const auto moves = [&](int direction) {
            return (context.motionVectors[0][direction].x | context.motionVectors[0][direction].y) != 0;
        };
        return !Kind.isB() ||
               ((context.lastForward || context.lastBackward) && !(context.lastForward && moves(kForward)) &&
                !(context.lastBackward && moves(kBackward)));
    }

    /// Takes as many of `left` skipped macroblocks without motion as can go by whole rows. Returns the rest.
    KVD_NOINLINE static int walkStill(SliceContext& context, int left) {
        for (;;) {
            int count = std::min(left, context.mbColumns - context.mbX);
            if (bypassesFrame(context)) {
                mbFlushOutput(context);
                count = std::min(count, PendingOutput::kMostMacroblocks);
            }
            if (count < kShortestStillRun<Size::kReduce>) return left;

            aim(context);
            if (Kind.isB() && context.lastForward && context.lastBackward)
                averageStillRun<Size::kReduce, Kind>(context, count);
            else
                copyStillRun<Size::kReduce, Kind>(
                    context, count,
                    Kind.isB() && context.lastBackward ? context.planes.backward : context.planes.forward);
            mbWriteOutput(context, count);
            context.mbX += count - 1;
            mbAdvancePosition(context, false);
            left -= count;
        }
    }

    /// Calls `predictOne()` for each macroblock of the skipped run, as far as the picture goes.
    template <class PredictOne>
    KVD_INLINE static void walkSkipped(SliceContext& context, PredictOne predictOne) {
        const int end = std::min(context.macroblock.mbAddress, context.macroblockCount);
        int left = end - context.macroblock.prevMbAddress - 1;
        if constexpr (Traits::kStillIsColocated)
            if (left >= kShortestStillRun<Size::kReduce> && !context.events.active() && isStill(context))
                left = walkStill(context, left);
        for (; left > 0; --left) {
            aim(context);
            const bool hasSamples = predictOne();
            mbReport(context, Traits::kSkipEvent);
            write(context, hasSamples);
            mbAdvancePosition(context, false);
        }
    }

    static void skipRunP(SliceContext& context) {
        mbResetPredictors(context.motionVectors);
        walkSkipped(context, [&] {
            Size::template predictStill<Kind>(context, false);
            return true;
        });
    }

    /// Skipped B macroblocks repeat the last directions and first vectors, as one region of the picture's own
    /// parity. The record says so while the run lasts.
    static void skipRunB(SliceContext& context) {
        uint8_t(&selects)[2] = context.macroblock.fieldSelect[0];
        const std::array coded = {motionType(context), selects[kForward], selects[kBackward]};
        motionType(context) = kWholeMotion;
        if (Kind.field) selects[kForward] = selects[kBackward] = context.picture.fieldParity();

        walkSkipped(context, [&] {
            if (!context.lastForward && !context.lastBackward) return false;
            predictShape<kWhole>(context, false);
            return true;
        });
        motionType(context) = coded[0], selects[kForward] = coded[1], selects[kBackward] = coded[2];
    }

    KVD_INLINE static void finishCoded(SliceContext& context, bool hasSamples) {
        if (Traits::kWritesBeforeEvent) write(context, hasSamples);
        mbReport(context, EVENT_MACROBLOCK_DONE);
        if (!Traits::kWritesBeforeEvent) write(context, hasSamples);
    }

    static void reconstructIntra(SliceContext& context) {
        if (!Kind.mpeg1 && context.picture.concealmentVectors) {
            context.macroblock.motionForward = 1;
            mbReconstructVectors(context, kForward, !Kind.field);
        } else {
            mbResetPredictors(context.motionVectors);
        }

        if (Traits::kReportsIntraFirst) mbReport(context, EVENT_MACROBLOCK_DONE);
        context.routines.intraReconstruct(context);
        Traits::kReportsIntraFirst ? mbWriteOutput(context) : finishCoded(context, true);
    }

    KVD_INLINE static void reconstructNonIntra(SliceContext& context) {
        const MacroblockRecord& macroblock = context.macroblock;
        const bool withResidual = macroblock.codedBlockMask != 0;
        if constexpr (!Kind.isB()) {
            if (!macroblock.motionForward) {
                mbResetPredictors(context.motionVectors);
                Size::template predictStill<Kind>(context, withResidual);
                return finishCoded(context, true);
            }
        }
        if (macroblock.motionForward) mbReconstructVectors(context, kForward, !Kind.field);
        if (Kind.isB() && macroblock.motionBackward) mbReconstructVectors(context, kBackward, !Kind.field);
        const bool predicted = predict(context, withResidual);
        // Blocks that nothing is done with must still be read.
        if (!predicted && context.routines.readsOnTheWay) mbDecodeCoefs(context);
        finishCoded(context, predicted);
    }
};

/// The driver of P and B pictures. The first macroblock of a slice has no skipped run before it.
template <class Size, PictureKind Kind>
KVD_FLATTEN void mbInter(SliceContext& context, bool firstInSlice) {
    using Driver = InterDriver<Size, Kind>;
    const MacroblockRecord& macroblock = context.macroblock;

    mbAdvancePosition(context, firstInSlice);
    if (firstInSlice) {
        mbResetPredictors(context.motionVectors);
    } else if (macroblock.addressIncrement > 1) {
        if constexpr (Kind.isB())
            Driver::skipRunB(context);
        else
            Driver::skipRunP(context);
    }
    if (macroblock.mbAddress >= context.macroblockCount) return;

    if constexpr (Kind.isB()) {
        context.lastForward = macroblock.motionForward != 0;
        context.lastBackward = macroblock.motionBackward != 0;
    }
    Driver::aim(context);
    macroblock.mbIntra ? Driver::reconstructIntra(context) : Driver::reconstructNonIntra(context);
}

}  // namespace kvd
