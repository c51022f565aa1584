// A window of copies of the frames around the host's.
#pragma once

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/frame.h"
#include "core/status.h"
#include "stream/slot_ring.h"

namespace kvd {

/// A run of neighbouring frames, one of which is the host's and has index 0. Stepping only moves that
/// mark: a frame stays until its memory is needed at the other end, so turning round loses nothing.
class FrameQueue {
public:
    struct Slot {
        OwnedFrame frame;
        int listNext = 0;                   ///< where the frame list stood once this frame was served
        double displayTime = 0.0;           ///< the frame's time in display order
        SlotRing::Tenure outputTenure = 0;  ///< of the host's buffer that the picture went to
        bool shown = false;                 ///< it has been the host's frame
        /// The ring's resets when a look at the window last showed it to the host.
        std::optional<uint32_t> lookedAt{};
        bool afterLoss = false;  ///< frames before it may be missing, which the driver dropped
        /// What its numbers lack of the index's: 0 where they are the index's, more after Bin pulls, and none
        /// where the walk that made it did not know, as after an estimate.
        std::optional<int> shortOfIndex = 0;
    };

    /// A window for so many frames on either side. Frames are made as it first fills.
    explicit FrameQueue(int ahead = 0, int behind = 0) : ahead_(ahead), behind_(behind) {}

    bool requested() const { return ahead_ != 0 || behind_ != 0; }
    int ahead() const { return ahead_; }
    int behind() const { return behind_; }

    /// The highest and the lowest index of the window that hold a frame; 0 while none does.
    int high() const { return std::clamp(filled_ - 1 - current_, 0, ahead_); }
    int low() const { return -std::min(current_, behind_); }

    bool empty() const { return filled_ == 0; }
    void vsQueueReset() {
        filled_ = current_ = 0;
        lostBehind_ = false;
    }
    /// Empties the window. The slots of the frames that the host was never given are free again.
    void vsQueueReset(SlotRing& slots);

    /// Whether memory has made the window give up a frame that it would keep behind the host's.
    bool lostBehind() const { return lostBehind_; }

    /// A frame keeps its slot and buffer only while `slots` holds them for its picture: once the host has
    /// given the slot back, or a new size or a seek has freed it, the frame's planes are its picture.
    Status vsQueueGetFrame(int index, VideoFrame*& frame, const SlotRing& slots);
    /// The host's frame, under the same rule. The queue is not empty.
    VideoFrame* hostsFrame(const SlotRing& slots) { return frameAt(current_, slots); }

    // Of a queue that is not empty.
    const Slot& current() const { return slots_[current_]; }
    /// The host's copy, to give it a new slot.
    Slot& current() { return slots_[current_]; }
    const Slot& first() const { return slots_.front(); }
    const Slot& last() const { return slots_[filled_ - 1]; }
    /// The frame before the host's, which the queue holds.
    const Slot& previous() const { return slots_[current_ - 1]; }
    /// The frame after the host's, which the queue holds.
    const Slot& next() const { return slots_[current_ + 1]; }
    Slot& next() { return slots_[current_ + 1]; }

    /// Whether it holds frames after the host's.
    bool holdsAfterHost() const { return current_ + 1 < filled_; }
    /// Whether any of them has numbers other than the index's.
    bool holdsApartAfterHost() const {
        return std::any_of(slots_.begin() + std::min(current_ + 1, filled_), slots_.begin() + filled_,
                           [](const Slot& slot) { return slot.shortOfIndex != 0; });
    }
    /// Whether `takes` takes any of them.
    template <class Takes>
    bool holdsAfterHost(Takes takes) const {
        if (!holdsAfterHost()) return false;
        return std::any_of(slots_.begin() + current_ + 1, slots_.begin() + filled_,
                           [&](const Slot& slot) { return takes(std::as_const(*slot.frame)); });
    }

    /// Makes the next (1) or the previous (-1) frame of the window the host's, if it is there.
    bool step(int direction) { return (direction > 0 ? high() >= 1 : low() <= -1) && stepToHeld(direction); }
    /// The same for a frame held beyond the window: one just pushed, or one that only the queue still has.
    bool stepToHeld(int direction);
    /// Whether the last step reached a frame that the host had not had.
    bool reachedAnew() const { return reachedAnew_; }

    /// Whether frames are held on that side though the window has no room there, so the host can't see them.
    bool holdsBeyond(int direction) const {
        return direction > 0 ? ahead_ == 0 && holdsAfterHost() : behind_ == 0 && current_ > 0;
    }
    /// Gives up the frames held beyond the host's on that side. The slots of those that the host never got
    /// are free.
    void dropBeyond(int direction, SlotRing& slots) {
        constexpr auto none = [](const VideoFrame&) { return false; };
        if (direction > 0)
            keepAhead(none, slots);
        else
            keepBehind(none, slots);
    }

    /// Keeps the frames held after the host's that `keeps` takes, in their order; the others give way, and
    /// the slots of those that the host never got are free.
    template <class Keeps>
    void keepAhead(Keeps keeps, SlotRing& slots) {
        int kept = current_ + 1;
        for (int at = kept; at < filled_; ++at) {
            if (keeps(std::as_const(*slots_[at].frame)))
                std::swap(slots_[kept++], slots_[at]);
            else
                giveUp(slots_[at], slots);
        }
        filled_ = std::min(filled_, kept);
    }

    /// The same for the frames held behind the host's.
    template <class Keeps>
    void keepBehind(Keeps keeps, SlotRing& slots) {
        int kept = current_;
        for (int at = current_ - 1; at >= 0; --at) {
            if (keeps(std::as_const(*slots_[at].frame)))
                std::swap(slots_[--kept], slots_[at]);
            else
                giveUp(slots_[at], slots);
        }
        if (kept == 0) return;
        std::rotate(slots_.begin(), slots_.begin() + kept, slots_.begin() + filled_);
        filled_ -= kept;
        current_ -= kept;
    }

    /// The same as keepAhead, where the frames behind the host's give way too.
    template <class Keeps>
    void keepAfterHost(Keeps keeps, SlotRing& slots) {
        dropBeyond(-1, slots);
        lostBehind_ = false;
        keepAhead(keeps, slots);
    }

    /// Gives the frames held after the host's their times in display order.
    void retimeAhead() {
        for (int at = current_ + 1; at < filled_; ++at) slots_[at].frame->time = slots_[at].displayTime;
    }

    /// Takes a new size, keeping the host's frame and the frames held after it: the frames behind give way.
    void resize(int ahead, int behind, SlotRing& slots) {
        keepAfterHost([](const VideoFrame&) { return true; }, slots);
        ahead_ = ahead, behind_ = behind;
    }

    /// Gives up the frames ahead of the host's from the first one that frames may be missing before, which
    /// the driver made from what it had left after a loss. The slots of those that the host never got are
    /// free. Returns whether it gave up any.
    bool dropAfterLoss(SlotRing& slots);

    /// Whether the window has room on that side.
    bool lacks(int direction) const { return direction > 0 ? high() < ahead_ : -low() < behind_; }

    /// Whether frames may be missing between the host's and the next one on that side: the two have other
    /// sizes, or the driver had dropped the frames it held before the later one.
    bool missesFrames(int direction) const;

    /// Adds a copy at that end; the first frame becomes the host's. Frames of any size may neighbour. A frame
    /// that gives way at the other end frees its slot if the host was never given it.
    /// `awaited`: the host has no other frame to step to on that side.
    /// `displayTime`: the frame's time in display order.
    /// `afterLoss`, `shortOfIndex`: as the slot keeps them.
    Status push(int direction, const VideoFrame& frame, int listNext, double displayTime, bool awaited,
                SlotRing& slots, bool afterLoss = false, std::optional<int> shortOfIndex = 0);

private:
    /// A frame that gives way frees its slot if the host was never given it.
    static void giveUp(const Slot& slot, SlotRing& slots) {
        if (!slot.shown) slots.drop(slot.frame->outputSlot, slot.outputTenure);
    }
    VideoFrame* frameAt(int at, const SlotRing& slots);
    /// Gives slot `at`, which may be the one after the last, a frame that can take a copy of `frame`.
    Status fit(int at, const VideoFrame& frame);
    /// When memory is short, whether the frame at the other end of a push may give way: it lies beyond
    /// that side of the window, or the push is awaited.
    bool canSpareOtherEnd(int direction, bool awaited) const;

    int ahead_;
    int behind_;
    std::vector<Slot> slots_;  ///< the run, then the spare ones
    int filled_ = 0;
    int current_ = 0;
    bool lostBehind_ = false;
    bool reachedAnew_ = false;
};

}  // namespace kvd
