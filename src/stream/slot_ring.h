// Which of the host's direct-output buffers are in use.
#pragma once

#include <kvd/frame.h>
#include <kvd/output.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <utility>

#include "core/status.h"

namespace kvd {

class SlotRing {
public:
    /// Tells one taking of a slot from every other, across resets too. 0 is none.
    using Tenure = uint32_t;

    /// A ring of free slots.
    explicit SlotRing(int size = 0) : size_(size) {}

    int size() const { return size_; }

    /// Frees every slot, and starts the turn again at slot 0. The slot given back last is still passed over:
    /// the host may be showing its buffer, across a seek too.
    void reset() { resize(size_); }
    void resize(int size) {
        SlotRing ring(size);
        ring.lastTenure_ = lastTenure_;
        ring.resets_ = resets_ + 1;
        ring.lastReleased_ = lastReleased_ < size ? lastReleased_ : KVD_NO_SLOT;
        *this = ring;
    }

    /// The next free slot in turn, or KVD_NO_SLOT. The one released last is passed over: the host may
    /// still be showing it.
    int take() {
        for (int tried = 0; tried < size_; ++tried) {
            const int slot = (cursor_ + tried) % size_;
            if (inUse_[slot] || slot == lastReleased_) continue;
            inUse_[slot] = true;
            handedOut_[slot] = false;
            tenures_[slot] = ++lastTenure_;
            cursor_ = (slot + 1) % size_;
            return slot;
        }
        return KVD_NO_SLOT;
    }

    /// How many times every slot was freed at once.
    uint32_t resets() const { return resets_; }

    /// The taking that the slot is in, or that it was in last.
    Tenure tenureOf(int slot) const { return isSlot(slot) ? tenures_[slot] : 0; }

    /// Whether the slot is still in that taking: neither given back nor freed since, so its buffer still
    /// holds the picture that took it.
    bool holds(int slot, Tenure tenure) const {
        return isSlot(slot) && inUse_[slot] && tenures_[slot] == tenure;
    }

    /// The picture that holds the slot in this taking has gone to the host, whose slot it now is to give
    /// back. One that is not `exact` may differ from the same frame decoded anew, which won't find it.
    void handOut(const VideoFrame& frame, Tenure tenure, bool exact) {
        const int slot = frame.outputSlot;
        if (!holds(slot, tenure)) return;
        handedOut_[slot] = true;
        shown_[slot] = {frame.displayNumber, frame.decodeNumber, frame.reduceCoefficient, frame.outputBuffer};
        if (!exact) shown_[slot] = {};
    }

    /// Gives a frame without a slot the one in which the host holds the same picture, handed out before, if
    /// the ring still holds it. Returns its tenure, or 0.
    Tenure findShown(VideoFrame& frame) const {
        for (int slot = 0; slot < size_; ++slot) {
            const Shown& shown = shown_[slot];
            const bool same = shown.displayNumber == frame.displayNumber &&
                              shown.decodeNumber == frame.decodeNumber &&
                              shown.reduceCoefficient == frame.reduceCoefficient;
            if (!inUse_[slot] || !handedOut_[slot] || !same) continue;
            frame.outputSlot = slot;
            frame.outputBuffer = shown.buffer;
            return tenures_[slot];
        }
        return 0;
    }

    /// Frees a slot in that taking, for a picture that will not reach the host after all.
    void drop(int slot, Tenure tenure) {
        if (holds(slot, tenure)) inUse_[slot] = false;
    }

    /// A slot that a picture took after the last reset, and that was not handed out yet, is not the host's:
    /// a give-back of it comes late, for the slot's taking before the reset, and leaves it in use. Either way
    /// the host may show that buffer still, so the slot is not the next one taken.
    Status release(int slot) {
        if (!isSlot(slot)) return ERR_BAD_ARGUMENT;
        if (handedOut_[slot] || !inUse_[slot]) inUse_[slot] = false;
        lastReleased_ = slot;
        return KVD_OK;
    }

private:
    bool isSlot(int slot) const { return slot >= 0 && slot < size_; }

    std::bitset<KVD_MAX_OUTPUT_BUFFERS> inUse_;
    std::bitset<KVD_MAX_OUTPUT_BUFFERS> handedOut_;
    std::array<Tenure, KVD_MAX_OUTPUT_BUFFERS> tenures_{};
    /// The pictures handed out in the slots, while the host holds them.
    struct Shown {
        int32_t displayNumber = 0;
        int32_t decodeNumber = 0;  ///< numbers of display and stream order may meet
        int32_t reduceCoefficient = 0;
        uint8_t* buffer = nullptr;
    };
    std::array<Shown, KVD_MAX_OUTPUT_BUFFERS> shown_{};
    Tenure lastTenure_ = 0;
    uint32_t resets_ = 0;
    int size_;
    int cursor_ = 0;
    int lastReleased_ = KVD_NO_SLOT;
};

/// The host's side of direct output.
struct MemoryManager {
    MemoryCallback callback = nullptr;
    int bufferCount = 0;  ///< the ring follows it at the next picture
    SlotRing slots;
    bool framesAreCopied = false;  ///< by a frame queue, so every picture must reach its frame
    bool withholds = false;        ///< the pictures decoded now are not the host's yet, and take no slot
    bool toldFrames = false;       ///< the callback has had MEM_FRAMES_MADE for the frames there are now
    bool holdsOtherSize = false;   ///< slots taken hold pictures of the size before the frames were remade

    /// Frees every slot, with a ring of as many slots as the host keeps buffers now. Before the first
    /// picture there are none.
    void freeSlots() {
        slots.resize(slots.size() != 0 ? bufferCount : 0);
        holdsOtherSize = false;
    }

    /// Due at each picture: the first one makes the ring.
    void ensureSlots() {
        if (slots.size() != bufferCount) slots.resize(bufferCount);
    }

    void notify(int32_t code, void* argument) const {
        if (callback != nullptr) callback(code, argument);
    }

    /// The frames were made at a new size. The host hears of it, and its slots are freed, once a picture
    /// of that size is made for it: a call that fails, or decodes only on the way to a frame, leaves the
    /// host's buffers as they were.
    void remadeFrames() {
        toldFrames = false;
        holdsOtherSize = true;
    }

    /// Tells the callback the size of the frames there are now.
    void tellFrames(VideoFrame* frame) {
        if (std::exchange(holdsOtherSize, false)) freeSlots();
        notify(MEM_FRAMES_MADE, frame);
        toldFrames = true;
    }
};

/// While it lives, the pictures decoded are on the way to the host's frame, or fill a frame queue behind it.
class WithheldSlots {
public:
    explicit WithheldSlots(MemoryManager& memory) : memory_(memory), before_(memory.withholds) {
        memory.withholds = true;
    }
    ~WithheldSlots() { memory_.withholds = before_; }
    WithheldSlots(const WithheldSlots&) = delete;
    WithheldSlots& operator=(const WithheldSlots&) = delete;

private:
    MemoryManager& memory_;
    bool before_;
};

}  // namespace kvd
