// How a step of the library went.
#pragma once

#include <kvd/status.h>

#include <cstdint>

namespace kvd {

/// KVD_OK, one of the ERR_* codes, or whatever the host's source answered.
using Status = int32_t;

}  // namespace kvd
