// User data on its way to the host.
#pragma once

#include <kvd/frame.h>

#include <array>
#include <cstdint>
#include <span>

#include "core/events.h"

namespace kvd {

/// Shows the host a user-data unit, given with its start code.
void hdrReportUserData(std::span<const uint8_t> unit, EventSink& events);

/// The user data between a picture header and the picture's first slice.
class PictureUserData {
public:
    /// Leaves the area's pages untouched until there is something to keep.
    PictureUserData() {}  // NOLINT(modernize-use-equals-default)

    void clear() { length_ = 0; }

    /// Keeps a unit, given with its start code, unless it doesn't fit whole.
    void append(std::span<const uint8_t> unit);

    void attachTo(VideoFrame& frame) const;

private:
    size_t length_ = 0;
    std::array<uint8_t, KVD_USER_DATA_CAPACITY> area_;
};

}  // namespace kvd
