// What the host has chosen.
#pragma once

#include <kvd/output.h>
#include <kvd/stream.h>

#include <cstdint>

#include "core/picture.h"

namespace kvd {

/// Only values that the setters accept get here.
struct Parameters {
    int reduceCoefficient = 1;
    Precision precision = Precision::kInteger;
    int frameTypesToProcess = KVD_PROCESS_ALL;
    int workMode = KVD_WORK_MODE_NORMAL;
    uint32_t flags = KVD_FLAG_QUEUE_RESET_ON_SEEK;
    uint32_t outputFourcc = KVD_FORMAT_YUY2;

    bool has(uint32_t flag) const { return (flags & flag) != 0; }
};

}  // namespace kvd
