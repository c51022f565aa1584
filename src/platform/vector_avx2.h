// 256-bit vector operations, on AVX2: the wide form of the kernels that have one.
//
// The names and meanings are those of the 128-bit operations, done in each 128-bit half on its own, as the
// processor does them; only `fromHalves` and the joins cross the halves. Code that
// uses them lies between KVD_BEGIN_AVX2 and KVD_END_AVX2, and runs only where `hasAvx2` holds.
#pragma once

#include <immintrin.h>

#include <initializer_list>

#include "platform/vector.h"

#if KVD_HAS_AVX2

KVD_BEGIN_AVX2
namespace kvd {

template <class Lane>
struct WideVector {
    __m256i bits;

    KVD_INLINE static WideVector zero() { return {_mm256_setzero_si256()}; }

    KVD_INLINE static WideVector splat(Lane value) {
        if constexpr (sizeof(Lane) == 1) return {_mm256_set1_epi8(static_cast<char>(value))};
        if constexpr (sizeof(Lane) == 2) return {_mm256_set1_epi16(value)};
    }

    /// Two 128-bit vectors, `low` in the low half.
    KVD_INLINE static WideVector fromHalves(Vector<Lane> low, Vector<Lane> high) {
        return {_mm256_inserti128_si256(_mm256_castsi128_si256(low.bits), high.bits, 1)};
    }

    /// Loads `Size` bytes, 32 or 16, into the low end and clears the rest.
    template <int Size = 32>
    KVD_INLINE static WideVector load(const Lane* from) {
        if constexpr (Size == 32) {
            return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from))};
        } else {
            static_assert(Size == 16);
            return fromHalves(Vector<Lane>::load(from), Vector<Lane>::zero());
        }
    }

    KVD_INLINE void store(Lane* to) const { _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bits); }

    template <class Other>
    KVD_INLINE Other as() const {
        return {bits};
    }

    KVD_INLINE friend WideVector operator^(WideVector a, WideVector b) {
        return {_mm256_xor_si256(a.bits, b.bits)};
    }
};

using U8x32 = WideVector<uint8_t>;
using I16x16 = WideVector<int16_t>;

/// Thirty-two bytes as a constant holds them: a pattern, repeated.
class alignas(32) ByteLanes {
public:
    constexpr ByteLanes(std::initializer_list<int> pattern) {
        for (size_t lane = 0; lane < sizeof bytes_; ++lane)
            bytes_[lane] = static_cast<uint8_t>(pattern.begin()[lane % pattern.size()]);
    }

    KVD_INLINE U8x32 load() const { return {_mm256_load_si256(reinterpret_cast<const __m256i*>(bytes_))}; }

private:
    uint8_t bytes_[32]{};
};

KVD_INLINE U8x32 subtractSaturated(U8x32 a, U8x32 b) { return {_mm256_subs_epu8(a.bits, b.bits)}; }

KVD_INLINE I16x16 operator+(I16x16 a, I16x16 b) { return {_mm256_add_epi16(a.bits, b.bits)}; }
KVD_INLINE I16x16 operator<<(I16x16 a, int count) { return {_mm256_slli_epi16(a.bits, count)}; }
KVD_INLINE I16x16 operator>>(I16x16 a, int count) { return {_mm256_srai_epi16(a.bits, count)}; }
KVD_INLINE I16x16 multiplyHigh(I16x16 a, I16x16 b) { return {_mm256_mulhi_epi16(a.bits, b.bits)}; }

/// a[2i] × b[2i] + a[2i + 1] × b[2i + 1], saturated, with the bytes of a unsigned and those of b signed.
KVD_INLINE I16x16 multiplyAddBytes(U8x32 a, U8x32 b) { return {_mm256_maddubs_epi16(a.bits, b.bits)}; }

/// The bytes of each half that `indices` name in that half.
KVD_INLINE U8x32 shuffleBytes(U8x32 a, U8x32 indices) { return {_mm256_shuffle_epi8(a.bits, indices.bits)}; }

template <int Size, class Lane>
KVD_INLINE WideVector<Lane> interleaveLow(WideVector<Lane> a, WideVector<Lane> b) {
    if constexpr (Size == 1) return {_mm256_unpacklo_epi8(a.bits, b.bits)};
    if constexpr (Size == 2) return {_mm256_unpacklo_epi16(a.bits, b.bits)};
}

template <int Size, class Lane>
KVD_INLINE WideVector<Lane> interleaveHigh(WideVector<Lane> a, WideVector<Lane> b) {
    if constexpr (Size == 1) return {_mm256_unpackhi_epi8(a.bits, b.bits)};
    if constexpr (Size == 2) return {_mm256_unpackhi_epi16(a.bits, b.bits)};
}

/// The low halves of a and b, a's in the low place.
template <class Lane>
KVD_INLINE WideVector<Lane> joinLowHalves(WideVector<Lane> a, WideVector<Lane> b) {
    return {_mm256_permute2x128_si256(a.bits, b.bits, 0x20)};
}

/// The high halves of a and b, a's in the low place.
template <class Lane>
KVD_INLINE WideVector<Lane> joinHighHalves(WideVector<Lane> a, WideVector<Lane> b) {
    return {_mm256_permute2x128_si256(a.bits, b.bits, 0x31)};
}

KVD_INLINE I16x16 widenLow(U8x32 a) { return interleaveLow<1>(a, U8x32::zero()).as<I16x16>(); }
KVD_INLINE I16x16 widenHigh(U8x32 a) { return interleaveHigh<1>(a, U8x32::zero()).as<I16x16>(); }

KVD_INLINE U8x32 packClamped(I16x16 low, I16x16 high) { return {_mm256_packus_epi16(low.bits, high.bits)}; }

}  // namespace kvd
KVD_END_AVX2

#endif
