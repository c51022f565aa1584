/*
 * Passes hints on memory blocks to the kernel and the address sanitizer, doing nothing where their
 * macros are undefined.
 */
#include "platform/pages.h"

#ifdef __linux__
#include <sys/mman.h>
#endif
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif

namespace kvd {

void preferLargePages([[maybe_unused]] void* block, [[maybe_unused]] size_t size) {
#ifdef MADV_HUGEPAGE
    // The result is ignored, since a refusal merely leaves ordinary pages.
    madvise(block, size, MADV_HUGEPAGE);
#endif
}

void poisonBytes([[maybe_unused]] const void* first, [[maybe_unused]] size_t count) {
#ifdef ASAN_POISON_MEMORY_REGION
    ASAN_POISON_MEMORY_REGION(first, count);
#endif
}

}  // namespace kvd
