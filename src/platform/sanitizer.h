// Showing the address sanitizer the bounds that lie inside an allocation. Other builds ignore them.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define KVD_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVD_ADDRESS_SANITIZER
#endif
#endif

#ifdef KVD_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace kvd {

inline void markAccessible([[maybe_unused]] const void* first, [[maybe_unused]] size_t size,
                           [[maybe_unused]] bool accessible) {
#ifdef KVD_ADDRESS_SANITIZER
    (accessible ? __asan_unpoison_memory_region : __asan_poison_memory_region)(first, size);
#endif
}

}  // namespace kvd
