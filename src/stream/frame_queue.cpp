#include "stream/frame_queue.h"

#include <span>

#include "core/aligned_memory.h"

namespace kvd {

Status FrameQueue::vsQueueGetFrame(int index, VideoFrame*& frame, const SlotRing& slots) {
    // Frames that a dropped window held after the host's are no queue's.
    if (index == 0 && (slots_.empty() || !requested())) return ERR_NO_FRAME_BUFFER;
    // A window that a seek has emptied holds no frame, not even at index 0.
    if (empty() || index > high() || index < low()) {
        frame = nullptr;
        return ERR_FRAME_OUT_OF_RANGE;
    }
    frame = frameAt(current_ + index, slots);
    slots_[current_ + index].lookedAt = slots.resets();
    return KVD_OK;
}

VideoFrame* FrameQueue::frameAt(int at, const SlotRing& slots) {
    const Slot& slot = slots_[at];
    VideoFrame* frame = slot.frame.get();
    const bool hasLostBuffer = slots.size() != 0 && frame->outputSlot != KVD_NO_SLOT &&
                               !slots.holds(frame->outputSlot, slot.outputTenure);
    if (hasLostBuffer) {
        frame->outputSlot = KVD_NO_SLOT;
        frame->outputBuffer = nullptr;
    }
    return frame;
}

void FrameQueue::vsQueueReset(SlotRing& slots) {
    for (const Slot& slot : std::span(slots_).first(filled_)) giveUp(slot, slots);
    vsQueueReset();
}

bool FrameQueue::stepToHeld(int direction) {
    if (current_ + direction < 0 || current_ + direction >= filled_) return false;
    current_ += direction;
    reachedAnew_ = !slots_[current_].shown;
    slots_[current_].shown = true;
    return true;
}

bool FrameQueue::dropAfterLoss(SlotRing& slots) {
    if (empty()) return false;
    const auto run = std::span(slots_).first(filled_);
    const auto lost =
        std::find_if(run.begin() + current_ + 1, run.end(), [](const Slot& slot) { return slot.afterLoss; });
    if (lost == run.end()) return false;
    for (const Slot& slot : std::span(lost, run.end())) giveUp(slot, slots);
    filled_ = static_cast<int>(lost - run.begin());
    return true;
}

bool FrameQueue::missesFrames(int direction) const {
    const int next = current_ + direction;
    if (empty() || next < 0 || next >= filled_) return false;
    const VideoFrame& one = *slots_[next].frame;
    const VideoFrame& other = *current().frame;
    const bool lost = slots_[std::max(next, current_)].afterLoss;
    return lost || one.lumaWidth != other.lumaWidth || one.lumaHeight != other.lumaHeight ||
           one.chromaFormat != other.chromaFormat;
}

Status FrameQueue::fit(int at, const VideoFrame& frame) {
    const bool made = at < std::ssize(slots_);
    if (made && frmSameLayout(*slots_[at].frame, frame)) return KVD_OK;
    OwnedFrame fitting =
        frmAllocate(frame.lumaWidth, frame.lumaHeight, static_cast<ChromaFormat>(frame.chromaFormat));
    if (!fitting) return ERR_NO_MEMORY;
    if (!made) return tryToGrow([&] { slots_.push_back({std::move(fitting)}); });
    slots_[at].frame = std::move(fitting);
    return KVD_OK;
}

bool FrameQueue::canSpareOtherEnd(int direction, bool awaited) const {
    const int distance = direction > 0 ? current_ : filled_ - 1 - current_;  // from the host's frame
    return filled_ != 0 && (awaited || distance > (direction > 0 ? behind_ : ahead_));
}

Status FrameQueue::push(int direction, const VideoFrame& frame, int listNext, double displayTime,
                        bool awaited, SlotRing& slots, bool afterLoss, std::optional<int> shortOfIndex) {
    // The copy goes into the next spare slot or, in a full window, into the one at the other end.
    bool full = filled_ > int64_t{ahead_} + behind_;
    const int otherEnd = direction < 0 ? filled_ - 1 : 0;
    // The frame there gives way in a full window. If the host was never given it, its slot is free then.
    int unshownSlot = KVD_NO_SLOT;
    SlotRing::Tenure unshownTenure = 0;
    if (filled_ != 0 && !slots_[otherEnd].shown) {
        unshownSlot = slots_[otherEnd].frame->outputSlot;
        unshownTenure = slots_[otherEnd].outputTenure;
    }
    Status status = fit(full ? otherEnd : filled_, frame);
    if (!full && status == KVD_OK) lostBehind_ = false;
    // Short of memory, the window makes do with the frames it has.
    if (status == ERR_NO_MEMORY && !full && canSpareOtherEnd(direction, awaited)) {
        // Once the host has stepped to the new frame, the one at the other end would still lie behind it.
        lostBehind_ = lostBehind_ || (direction > 0 && current_ + (awaited ? 1 : 0) <= behind_);
        full = true;
        status = fit(otherEnd, frame);
    }
    if (status != KVD_OK) return status;
    if (full) slots.drop(unshownSlot, unshownTenure);
    if (!full) ++filled_;

    const auto end = slots_.begin() + filled_;
    if (direction < 0) {
        std::rotate(slots_.begin(), end - 1, end);
        current_ = std::min(current_ + 1, filled_ - 1);
    } else if (full) {
        std::rotate(slots_.begin(), slots_.begin() + 1, end);
        current_ = std::max(current_ - 1, 0);  // a window of one frame replaces the host's
    }
    Slot& slot = direction < 0 ? slots_.front() : end[-1];
    frmCopyWhole(frame, *slot.frame);
    // The host gives back the slot of the frame that it has, whichever way the frame came.
    slot.frame->outputSlot = frame.outputSlot;
    slot.frame->outputBuffer = frame.outputBuffer;
    slot.outputTenure = slots.tenureOf(frame.outputSlot);
    // A copy decoded anew, as to fill the window behind, has the buffer in which the host holds its picture,
    // which is the host's to give back.
    if (frame.outputSlot == KVD_NO_SLOT) slot.outputTenure = slots.findShown(*slot.frame);
    const bool seenByHost = frame.outputSlot == KVD_NO_SLOT && slot.outputTenure != 0;
    slot.listNext = listNext;
    slot.displayTime = displayTime;
    slot.shown = filled_ == 1 || seenByHost;
    slot.afterLoss = afterLoss;
    slot.shortOfIndex = shortOfIndex;
    slot.lookedAt.reset();
    return KVD_OK;
}

}  // namespace kvd
