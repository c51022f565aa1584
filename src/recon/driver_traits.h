// The ways in which a host can tell one macroblock driver from another.
#pragma once

#include <kvd/events.h>

#include "recon/picture_kind.h"

namespace kvd {

/// No picture refers to a B picture, so under direct output it need not reach the frame.
constexpr bool mayBypassFrame(int reduce, PictureType type, ChromaFormat format) {
    return reduce == 1 && type == PictureType::kB && format != ChromaFormat::k444;
}

template <int Reduce, PictureKind Kind>
struct DriverTraits {
    /// The drivers that carry nearly all playback, and are arranged for it.
    static constexpr bool kFullSizeSubsampled = Reduce == 1 && Kind.format != ChromaFormat::k444;

    static constexpr bool kBypassesFrame = mayBypassFrame(Reduce, Kind.type, Kind.format);

    /// An intra macroblock is reported before its samples are stored.
    static constexpr bool kReportsIntraFirst = kBypassesFrame && !Kind.mpeg1;

    /// A coded macroblock is in the host's buffer by the time it is reported. Skipped ones never are.
    static constexpr bool kWritesBeforeEvent =
        kBypassesFrame && !(Kind.format == ChromaFormat::k420 && Kind.field);

    /// The derived dual-prime vectors are left in the backward slots, which a P picture doesn't use.
    static constexpr bool kShowsDualPrimeVectors =
        kFullSizeSubsampled || (Reduce == 8 && Kind.format == ChromaFormat::k420 && !Kind.field);

    /// Full-size frame pictures show them in frame lines, like their coded vectors; the others in field
    /// lines.
    static constexpr int kDualPrimeLineScale = Reduce == 1 && !Kind.field ? 2 : 1;

    /// A zero vector takes the reference's samples as they are, except where two fields share their rows.
    static constexpr bool kStillIsColocated = Reduce != 8 || !Kind.field;

    /// Skipped macroblocks count as done in P pictures, and in 4:2:0 B frames at half and quarter size.
    static constexpr uint32_t kSkipEvent =
        !Kind.isB() || ((Reduce == 2 || Reduce == 4) && Kind.format == ChromaFormat::k420 && !Kind.field)
            ? EVENT_MACROBLOCK_DONE
            : EVENT_SKIPPED_MACROBLOCK;
};

}  // namespace kvd
