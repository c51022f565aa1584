#include "stream/frame_queue.h"

#include "core/aligned_memory.h"

namespace kvd {
namespace {

bool sameFormat(const VideoFrame& one, const VideoFrame& other) {
    return frmSameLayout(one, other) && one.lumaWidth == other.lumaWidth &&
           one.lumaHeight == other.lumaHeight && one.reduceCoefficient == other.reduceCoefficient;
}

}  // namespace

Status FrameQueue::vsQueueGetFrame(int index, VideoFrame*& frame) const {
    if (index > high() || index < low()) {
        frame = nullptr;
        return ERR_FRAME_OUT_OF_RANGE;
    }
    if (slots_.empty()) return ERR_NO_FRAME_BUFFER;
    frame = slots_[current_ + index].frame.get();
    return KVD_OK;
}

bool FrameQueue::step(int direction) {
    if (current_ + direction < 0 || current_ + direction >= filled_) return false;
    current_ += direction;
    return true;
}

Status FrameQueue::push(int direction, const VideoFrame& frame, int listNext) {
    if (!slots_.empty() && !sameFormat(*first().frame, frame)) *this = FrameQueue(ahead_, behind_);

    const bool full = filled_ > int64_t{ahead_} + behind_;
    if (!full && filled_ == std::ssize(slots_)) {
        OwnedFrame spare =
            frmAllocate(frame.lumaWidth, frame.lumaHeight, static_cast<ChromaFormat>(frame.chromaFormat));
        if (!spare) return ERR_NO_MEMORY;
        if (const Status status = tryToGrow([&] { slots_.push_back({std::move(spare)}); })) return status;
    }
    if (!full) ++filled_;

    // The slot for the copy is the one just added or, in a full window, the one at the other end.
    const auto end = slots_.begin() + filled_;
    if (direction < 0) {
        std::rotate(slots_.begin(), end - 1, end);
        current_ = std::min(current_ + 1, filled_ - 1);
    } else if (full) {
        std::rotate(slots_.begin(), slots_.begin() + 1, end);
        --current_;
    }
    Slot& slot = direction < 0 ? slots_.front() : end[-1];
    frmCopyWhole(frame, *slot.frame);
    slot.listNext = listNext;
    return KVD_OK;
}

}  // namespace kvd
