/*
 * Hands user data to the host in two ways: at once, through an event that lends the unit's bytes,
 * or gathered for a picture and copied into its frame.
 */
#include "stream/user_data.h"

#include <algorithm>

#include "stream/start_codes.h"

namespace kvd {

void hdrReportUserData(std::span<const uint8_t> unit, EventSink& events) {
    const auto data = unit.subspan(kStartCodeBytes);
    const UserDataRecord record{data.data(), static_cast<uint32_t>(data.size())};
    events.record.userData = &record;
    events.raise(EVENT_USER_DATA);
    // The record lives on this function's stack, so the pointer must not outlast the event.
    events.record.userData = nullptr;
}

void PictureUserData::append(std::span<const uint8_t> unit) {
    constexpr size_t kMostBytes = 65534;  // not counting the last separator
    static_assert(kMostBytes + kStartCodeBytes <= KVD_USER_DATA_CAPACITY);
    // A unit that is too long is dropped whole, but a shorter one after it can still fit.
    if (length_ + unit.size() > kMostBytes + kStartCodeBytes) return;

    // The start code of every piece but the first stays, as the separator.
    const auto kept = length_ == 0 ? unit.subspan(kStartCodeBytes) : unit;
    std::ranges::copy(kept, area_.begin() + length_);
    length_ += kept.size();
}

void PictureUserData::attachTo(VideoFrame& frame) const {
    frame.userDataKind = length_ != 0 ? KVD_USER_DATA_PICTURE : KVD_USER_DATA_NONE;
    frame.userDataLength = static_cast<uint32_t>(length_);
    std::copy_n(area_.begin(), length_, frame.userData);
}

}  // namespace kvd
