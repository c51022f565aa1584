#include "stream/index_table.h"

#include <algorithm>

namespace kvd {

IndexTable::IndexTable(const IndexSummary& summary, std::vector<RestartPoint> entries,
                       std::vector<int32_t> displayNumbers, SourcePlace sourceEnd)
    : kind_(IndexKind::kPlain),
      valid_(true),
      picturesRecorded_(summary.totalPictures),
      summary_(summary),
      sourceEnd_(sourceEnd),
      entries_(std::move(entries)),
      displayNumbers_(std::move(displayNumbers)) {}

void IndexTable::settleLastEntry(int displayNumber) {
    if (!displayNumbers_.empty() && displayNumbers_.back() == 0) displayNumbers_.back() = displayNumber;
}

Status IndexTable::record(const Walk& walk) {
    if (valid_ || reachesEnd_ || !walk.isExact() || walk.pictureCount() != picturesRecorded_ + 1)
        return KVD_OK;

    // An anchor is shown when the next one begins.
    const int type = walk.headers().pictureType();
    if (isAnchor(type)) settleLastEntry(picturesRecorded_);
    if (type == KVD_PICTURE_I && walk.picture().canRestart) {
        const Status status = tryToGrow([&] {
            entries_.push_back(walk.picture().restart);
            displayNumbers_.push_back(0);
        });
        // If only the second push fails, this cuts the extra entry off again. picturesRecorded_
        // hasn't moved yet, so the table still lacks this picture.
        entries_.resize(displayNumbers_.size());
        if (status != KVD_OK) return status;
    }
    ++picturesRecorded_;
    return KVD_OK;
}

void IndexTable::complete(const Walk& walk) {
    // Data cut short inside a picture leaves its place, and that of the anchor held, unknown.
    if (valid_ || picturesRecorded_ == 0 || !walk.isExact() || walk.pictureCount() != picturesRecorded_ ||
        walk.endedInPicture())
        return;
    settleLastEntry(picturesRecorded_);
    reachesEnd_ = true;
    if (lacksStart_) return;
    valid_ = true;
    sourceEnd_ = walk.endOfSource();

    // A table with fewer than two entries counts all its pictures as one gap. Display numbers 1,
    // 13 and 28 give 15.
    int32_t longestGap = entries_.size() < 2 ? picturesRecorded_ : 0;
    for (size_t entry = 1; entry < displayNumbers_.size(); ++entry)
        longestGap = std::max(longestGap, displayNumbers_[entry] - displayNumbers_[entry - 1]);
    const Headers& headers = walk.headers();
    summary_ = {.totalPictures = picturesRecorded_,
                .entryCount = static_cast<int32_t>(entries_.size()),
                .mpegVersion = headers.mpegVersion,
                .width = static_cast<int32_t>(headers.sequence.horizontalSize),
                .height = static_cast<int32_t>(headers.sequence.verticalSize),
                .chromaFormat = headers.sequenceExtension.chromaFormat,
                .framesPerSecond = headers.framesPerSecond,
                .duration = static_cast<float>(walk.clock().seconds()),
                .bitRate = headers.sequence.bitRate,
                .longestGap = longestGap};
}

void IndexTable::replaceBy(IndexTable other) {
    // displayCount() answers 0 for other kinds, so losing this one would end Edit seeks.
    if (kind_ == IndexKind::kEdit) other.kind_ = kind_;
    *this = std::move(other);
}

int IndexTable::displayCount() const {
    if (kind_ != IndexKind::kEdit) return 0;
    // Until the end, the last picture may be an anchor whose place is not settled.
    return valid_ || reachesEnd_ ? picturesRecorded_ : std::max(picturesRecorded_ - 1, 0);
}

// The search needs ascending numbers, with an unsettled 0 only at the end, where it counts as
// beyond every frame. With 1, 13, 0, frame 20 finds entry 1, and frame 0 finds none.
std::optional<size_t> IndexTable::entryForFrame(int displayNumber) const {
    const auto after = std::ranges::partition_point(
        displayNumbers_, [&](int32_t shownAt) { return shownAt != 0 && shownAt <= displayNumber; });
    if (after == displayNumbers_.begin()) return std::nullopt;
    return after - displayNumbers_.begin() - 1;
}

size_t IndexTable::entriesUpTo(int streamNumber) const {
    return std::ranges::upper_bound(entries_, streamNumber, {}, &RestartPoint::streamNumber) -
           entries_.begin();
}

}  // namespace kvd
