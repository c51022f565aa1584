#include "stream/coded_pictures.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kvd {
namespace {

constexpr WalkPolicy kCopying{.numbersPictures = false};

}  // namespace

bool CodedPictures::begin() {
    if (!frame_) {
        // The least of pictures, so that the frame is as safe to convert or save as any other.
        frame_ = frmAllocate(kMacroblockSize, kMacroblockSize, ChromaFormat::k420);
        if (!frame_) return false;
        frame_->outputSlot = KVD_NO_SLOT;  // a copy takes none
        capacity_ = frame_->lumaSize;
    }
    if (!std::exchange(unfinished_, std::nullopt)) {
        // The picture's samples beyond the bytes of a short copy are black, as in a duplicate of the frame.
        frmFillBlack(*frame_);
        frame_->lumaSize = 0;
    }
    return true;
}

bool CodedPictures::append(std::span<const uint8_t> bytes) {
    const size_t length = frame_->lumaSize + bytes.size();
    if (length > capacity_) {
        const size_t capacity = std::max(length, 2 * capacity_);
        if (!frmEnlargeLuma(*frame_, capacity)) return false;
        capacity_ = capacity;
    }
    std::ranges::copy(bytes, frame_->lumaPlane + frame_->lumaSize);
    frame_->lumaSize = static_cast<uint32_t>(length);
    return true;
}

/// Appends the chunk up to where the next picture begins, or else up to the sequence's end, and walks there.
bool CodedPictures::appendPicture() {
    const auto codes = reader_.codes();
    auto end = std::ranges::find_if(codes, beginsPicture);
    if (end == codes.end()) end = std::ranges::find(codes, kSequenceEndCode);
    const auto units = static_cast<size_t>(end - codes.begin());
    while (reader_.unitsTaken() < units) walkOver();
    return append(reader_.bytesBefore(units));
}

Step CodedPictures::walkOver() {
    const Step step = walk_.next(kCopying);
    if (step == Step::kFirstSlice) driver_.passOver();
    if (step == Step::kSequenceEnd) driver_.passOverSequenceEnd();
    return step;
}

Status CodedPictures::decNextFrameBin(int soughtNumber) {
    constexpr std::array<uint8_t, kStartCodeBytes> kPictureStart = {0, 0, 1, 0};
    if (!begin()) return ERR_NO_MEMORY;
    for (bool fits = true; fits;) {
        const Step step = walkOver();
        switch (step) {
            case Step::kSequenceHeader:
            case Step::kExtension:
            case Step::kUserData:
            case Step::kGopHeader: fits = append(reader_.unit()); break;
            case Step::kPictureHeader:
                return append(kPictureStart) && appendPicture() ? KVD_OK : ERR_NO_MEMORY;
            case Step::kEndOfData: return frame_->lumaSize > 0 ? KVD_OK : ERR_END_OF_STREAM;
            case Step::kNoData: unfinished_ = soughtNumber; return ERR_NO_DATA;
            case Step::kSeekFailed: return statusOf(step);
            default: break;
        }
    }
    return ERR_NO_MEMORY;
}

Status CodedPictures::hdrCopySequenceHeader() {
    abandon();
    if (!begin()) return ERR_NO_MEMORY;
    for (Step step = Step::kNothing; step != Step::kSequenceHeader;) {
        step = walkOver();
        if (step == Step::kSequenceEnd || step == Step::kEndOfData) return KVD_OK;
        if (const Status status = statusOf(step)) return status;
    }

    // The unit that ends the copy stays for whatever walks next.
    while (append(reader_.unit())) {
        const uint32_t next = reader_.exhausted() ? kSequenceEndCode : reader_.codes()[reader_.unitsTaken()];
        if (next == kSequenceEndCode) frame_->lumaSize = 0;
        if (next != kExtensionStartCode) return KVD_OK;
        walk_.next(kCopying);
    }
    return ERR_NO_MEMORY;
}

void navGetBinaryStartEnd(const IndexTable& table, int32_t& start, int32_t& end) {
    const auto entries = table.entries();
    const auto numberOf = [&](size_t entry) {
        return entry < entries.size() ? entries[entry].streamNumber : 0;
    };
    // A picture before the first I picture counts as that one.
    const auto entryOf = [&](int number) { return std::max<size_t>(table.entriesUpTo(number), 1) - 1; };
    start = numberOf(entryOf(start) + 1);
    end = numberOf(entryOf(end));
}

}  // namespace kvd
