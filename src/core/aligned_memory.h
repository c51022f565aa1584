// Allocation that reports failure instead of throwing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "core/status.h"

namespace kvd {

inline constexpr size_t kBlockAlignment = 512;

/// A block of exactly `size` bytes, so that a sanitizer sees every overrun, on a cache line of its own.
/// Its contents are undefined and its pages untouched. Null when memory is short.
void* memAlignedAlloc(size_t size);

/// Accepts null.
void memAlignedFree(void* block);

struct AlignedDeleter {
    void operator()(void* block) const { memAlignedFree(block); }
};

using AlignedBytes = std::unique_ptr<uint8_t, AlignedDeleter>;

inline AlignedBytes allocateBytes(size_t size) {
    return AlignedBytes(static_cast<uint8_t*>(memAlignedAlloc(size)));
}

/// Runs a step that enlarges standard containers.
template <class Growth>
Status tryToGrow(Growth&& growth) {
    try {
        growth();
        return KVD_OK;
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    }
}

}  // namespace kvd
