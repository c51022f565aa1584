/*
 * Pairs the nothrow aligned operator new with its matching delete, both at kBlockAlignment, which
 * must agree.
 */
#include "core/aligned_memory.h"

namespace kvd {
namespace {

constexpr std::align_val_t kAlignment{kBlockAlignment};

}  // namespace

void* memAlignedAlloc(size_t size) {
    // Pointer differences within a larger block would not fit in ptrdiff_t.
    if (size > PTRDIFF_MAX) return nullptr;
    return ::operator new(size, kAlignment, std::nothrow);
}

void memAlignedFree(void* block) { ::operator delete(block, kAlignment); }

}  // namespace kvd
