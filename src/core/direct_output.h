// The host's buffer for one picture, and the writers that put finished macroblocks into it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/samples.h"

namespace kvd {

/// The formats of direct output, in the order of the writer table's rows.
enum class OutputConversion : uint8_t { kYuy2, kUyvy, kYv12, kYvu9 };

/// A host buffer, laid out for one picture.
struct HostBuffer {
    uint8_t* outputFrame = nullptr;    ///< the packed picture or the Y plane
    uint8_t* outputPlaneCb = nullptr;  ///< null for the packed formats
    uint8_t* outputPlaneCr = nullptr;
    ptrdiff_t outputWidth = 0;  ///< samples in a row: the luma width rounded up to 32
    int outputHeight = 0;       ///< rows: the luma height rounded up to 16; no others may be written
};

/// Neighbouring macroblocks of one macroblock row.
struct MacroblockRun {
    int mbX, mbY;     ///< column and row of the first, in macroblocks of its frame or field picture
    int count;        ///< at least 1
    int fieldParity;  ///< 1 in a bottom field, else 0
};

/// Converts a run into the host's buffer. `source` starts at the run's first sample; in a field picture
/// its rows are those of that field only. At an eighth, where both fields share the frame's rows, a field
/// picture's writer writes the rows of both.
using MacroblockWriter = void (*)(const HostBuffer& buffer, const PlaneRows& source, MacroblockRun run);

/// Where a picture's macroblocks go besides the frame.
struct DirectOutput {
    MacroblockWriter writer = nullptr;  ///< null without direct output
    HostBuffer buffer;
};

}  // namespace kvd
