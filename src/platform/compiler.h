// What the decoding path asks of the compiler beyond standard C++.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

// KVD_INLINE is for the small steps of the per-macroblock path, whose state must stay in registers, and
// KVD_FLATTEN for the routines made of them: it inlines their lambdas too. Sanitizer builds do without, or
// every copy would be instrumented anew.
#ifdef KVD_SANITIZED
#define KVD_INLINE inline
#define KVD_FLATTEN
#else
#define KVD_INLINE inline __attribute__((always_inline))
#define KVD_FLATTEN __attribute__((flatten))
#endif

/// Keeps a routine out of a flattened one.
#define KVD_NOINLINE __attribute__((noinline))

// The functions defined between KVD_BEGIN_AVX2 and KVD_END_AVX2 may use AVX2; the rest of the file keeps to
// SSE2. Whatever such a file shares with others must be included before KVD_BEGIN_AVX2, templates aside that
// it instantiates with types of its own, or another file's caller could be linked to a copy that the
// processor can't run. Windows is left out: its compilers don't align the stack for 32-byte spills.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
#define KVD_HAS_AVX2 1
#else
#define KVD_HAS_AVX2 0
#endif
#if defined(__clang__)
#define KVD_BEGIN_AVX2 _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define KVD_END_AVX2 _Pragma("clang attribute pop")
#else
#define KVD_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define KVD_END_AVX2 _Pragma("GCC pop_options")
#endif

namespace kvd {

/// Eight bytes at any alignment, the first in the most significant place.
KVD_INLINE uint64_t loadBigEndian64(const uint8_t* bytes) {
    uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return __builtin_bswap64(value);
}

/// Starts fetching a cache line. The address need not be valid, so it is given as a number.
KVD_INLINE void prefetch(uintptr_t address) {
    __builtin_prefetch(reinterpret_cast<const void*>(address));  // NOLINT(performance-no-int-to-ptr)
}

/// Whether this processor runs AVX2 code.
inline bool hasAvx2() {
#if KVD_HAS_AVX2
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

/// Calls `step(std::integral_constant<int, i>)` for i = 0 .. Count - 1, fully unrolled.
template <int Count, int First = 0, class Step>
KVD_INLINE void unrolled(Step&& step) {
    if constexpr (First < Count) {
        step(std::integral_constant<int, First>{});
        unrolled<Count, First + 1>(step);
    }
}

}  // namespace kvd
