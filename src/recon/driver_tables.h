// The macroblock drivers of all sizes.
#pragma once

#include <array>

#include "core/slice_context.h"

namespace kvd {

struct SizeDrivers {
    /// For I pictures, by chroma format.
    std::array<MacroblockDriver, 3> intra;

    /// MPEG-1 P and B; then for each chroma format P frame, P field, B frame and B field.
    std::array<MacroblockDriver, 14> inter;
};

extern const SizeDrivers kFullSizeDrivers;
extern const SizeDrivers kHalfSizeDrivers;
extern const SizeDrivers kQuarterSizeDrivers;
extern const SizeDrivers kEighthSizeDrivers;

}  // namespace kvd
