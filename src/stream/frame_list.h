// Serving the frames that the host has listed.
#pragma once

#include <cstdint>
#include <span>

#include "stream/seeker.h"

namespace kvd {

struct FrameList {
    std::span<const int32_t> numbers;  ///< the host's array; display numbers, rising
    int next = 0;                      ///< the one to serve next

    bool usedUp() const { return next >= std::ssize(numbers); }
    /// A frame handed out stands for the listed numbers up to its own: the list's frames only rise.
    void passNumbersUpTo(int displayNumber) {
        while (!usedUp() && numbers[next] <= displayNumber) ++next;
    }
};

/// Has the driver hand out the list's next frame or, with KVD_FLAG_FRAME_LIST_SEEK, an I picture near it.
Status decNextFrameFromList(FrameList& list, Parameters& parameters, const IndexTable& table, Seeker& seeker,
                            FrameDriver& driver);

}  // namespace kvd
