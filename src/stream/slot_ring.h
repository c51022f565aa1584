// Which of the host's direct-output buffers are in use.
#pragma once

#include <kvd/output.h>

#include <bitset>

#include "core/status.h"

namespace kvd {

class SlotRing {
public:
    /// A ring of free slots.
    explicit SlotRing(int size = 0) : size_(size) {}

    int size() const { return size_; }

    void reset() { *this = SlotRing(size_); }

    /// The next free slot in turn, or KVD_NO_SLOT. The one released last is passed over: the host may
    /// still be showing it.
    int take() {
        for (int tried = 0; tried < size_; ++tried) {
            const int slot = (cursor_ + tried) % size_;
            if (inUse_[slot] || slot == lastReleased_) continue;
            inUse_[slot] = true;
            cursor_ = (slot + 1) % size_;
            return slot;
        }
        return KVD_NO_SLOT;
    }

    Status release(int slot) {
        if (slot < 0 || slot >= size_) return ERR_BAD_ARGUMENT;
        inUse_[slot] = false;
        lastReleased_ = slot;
        return KVD_OK;
    }

private:
    std::bitset<KVD_MAX_OUTPUT_BUFFERS> inUse_;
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

    void notify(int32_t code, void* argument) const {
        if (callback != nullptr) callback(code, argument);
    }
};

}  // namespace kvd
