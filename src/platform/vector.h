// 128-bit vector operations, on SSE2. Kernels use these and no intrinsics of their own.
//
// Operators wrap, as the lanes do; saturating forms have names. Loads and stores take any alignment.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "platform/compiler.h"

namespace kvd {

/// A register seen as lanes of one integer type.
template <class Lane>
struct Vector {
    __m128i bits;

    KVD_INLINE static Vector zero() { return {_mm_setzero_si128()}; }

    KVD_INLINE static Vector splat(Lane value) {
        if constexpr (sizeof(Lane) == 1) return {_mm_set1_epi8(static_cast<char>(value))};
        if constexpr (sizeof(Lane) == 2) return {_mm_set1_epi16(value)};
        if constexpr (sizeof(Lane) == 4) return {_mm_set1_epi32(value)};
    }

    /// Loads `Size` bytes into the low end and clears the rest.
    template <int Size = 16>
    KVD_INLINE static Vector load(const Lane* from) {
        if constexpr (Size == 16) {
            return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))};
        } else if constexpr (Size == 8) {
            return {_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from))};
        } else {
            static_assert(Size <= 4);
            int32_t value = 0;
            std::memcpy(&value, from, Size);
            return {_mm_cvtsi32_si128(value)};
        }
    }

    /// Loads eight bytes from each of two places.
    KVD_INLINE static Vector loadHalves(const Lane* low, const Lane* high) {
        return {_mm_unpacklo_epi64(load<8>(low).bits, load<8>(high).bits)};
    }

    /// Stores the low `Size` bytes.
    template <int Size = 16>
    KVD_INLINE void store(Lane* to) const {
        if constexpr (Size == 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bits);
        } else if constexpr (Size == 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(to), bits);
        } else {
            static_assert(Size <= 4);
            const int32_t value = _mm_cvtsi128_si32(bits);
            std::memcpy(to, &value, Size);
        }
    }

    /// Stores past the caches, at a multiple of 16 only. `finishStreaming` must follow.
    KVD_INLINE void stream(Lane* to) const { _mm_stream_si128(reinterpret_cast<__m128i*>(to), bits); }

    KVD_INLINE void storeHalves(Lane* low, Lane* high) const {
        store<8>(low);
        Vector{_mm_unpackhi_epi64(bits, bits)}.store<8>(high);
    }

    /// The same bits as lanes of another type.
    template <class Other>
    KVD_INLINE Other as() const {
        return {bits};
    }

    KVD_INLINE friend Vector operator&(Vector a, Vector b) { return {_mm_and_si128(a.bits, b.bits)}; }
    KVD_INLINE friend Vector operator|(Vector a, Vector b) { return {_mm_or_si128(a.bits, b.bits)}; }
    KVD_INLINE friend Vector operator^(Vector a, Vector b) { return {_mm_xor_si128(a.bits, b.bits)}; }
};

/// Lets other threads see the streamed stores before any later one.
KVD_INLINE void finishStreaming() { _mm_sfence(); }

using U8x16 = Vector<uint8_t>;
using I16x8 = Vector<int16_t>;
using I32x4 = Vector<int32_t>;

/// Eight words as a constant or a table holds them: a pattern, repeated.
class alignas(16) WordLanes {
public:
    constexpr WordLanes(int value = 0) : WordLanes({value}) {}

    constexpr WordLanes(std::initializer_list<int> pattern) {
        for (size_t lane = 0; lane < 8; ++lane)
            words_[lane] = static_cast<int16_t>(pattern.begin()[lane % pattern.size()]);
    }

    KVD_INLINE I16x8 load() const { return {_mm_load_si128(reinterpret_cast<const __m128i*>(words_))}; }

private:
    int16_t words_[8]{};
};

template <class Lane>
KVD_INLINE bool allZero(Vector<Lane> a) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(a.bits, _mm_setzero_si128())) == 0xFFFF;
}

// Bytes.

KVD_INLINE U8x16 operator+(U8x16 a, U8x16 b) { return {_mm_add_epi8(a.bits, b.bits)}; }
KVD_INLINE U8x16 operator-(U8x16 a, U8x16 b) { return {_mm_sub_epi8(a.bits, b.bits)}; }

/// a - b, or 0 where b is the greater.
KVD_INLINE U8x16 subtractSaturated(U8x16 a, U8x16 b) { return {_mm_subs_epu8(a.bits, b.bits)}; }

/// (a + b + 1) >> 1.
KVD_INLINE U8x16 averageUp(U8x16 a, U8x16 b) { return {_mm_avg_epu8(a.bits, b.bits)}; }

/// (a + b) >> 1.
KVD_INLINE U8x16 averageDown(U8x16 a, U8x16 b) { return averageUp(a, b) - ((a ^ b) & U8x16::splat(1)); }

// Words.

KVD_INLINE I16x8 operator+(I16x8 a, I16x8 b) { return {_mm_add_epi16(a.bits, b.bits)}; }
KVD_INLINE I16x8 operator-(I16x8 a, I16x8 b) { return {_mm_sub_epi16(a.bits, b.bits)}; }
KVD_INLINE I16x8 operator*(I16x8 a, I16x8 b) { return {_mm_mullo_epi16(a.bits, b.bits)}; }
KVD_INLINE I16x8 operator<<(I16x8 a, int count) { return {_mm_slli_epi16(a.bits, count)}; }
KVD_INLINE I16x8 operator>>(I16x8 a, int count) { return {_mm_srai_epi16(a.bits, count)}; }
KVD_INLINE I16x8 shiftRightUnsigned(I16x8 a, int count) { return {_mm_srli_epi16(a.bits, count)}; }
KVD_INLINE I16x8 addSaturated(I16x8 a, I16x8 b) { return {_mm_adds_epi16(a.bits, b.bits)}; }
KVD_INLINE I16x8 subtractSaturated(I16x8 a, I16x8 b) { return {_mm_subs_epi16(a.bits, b.bits)}; }

KVD_INLINE I16x8 minimum(I16x8 a, I16x8 b) { return {_mm_min_epi16(a.bits, b.bits)}; }
KVD_INLINE I16x8 maximum(I16x8 a, I16x8 b) { return {_mm_max_epi16(a.bits, b.bits)}; }
KVD_INLINE bool anyGreater(I16x8 a, I16x8 b) {
    return _mm_movemask_epi8(_mm_cmpgt_epi16(a.bits, b.bits)) != 0;
}

template <int Index>
KVD_INLINE I16x8 withLane(I16x8 a, int16_t value) {
    return {_mm_insert_epi16(a.bits, value, Index)};
}

/// floor(a × b / 65536).
KVD_INLINE I16x8 multiplyHigh(I16x8 a, I16x8 b) { return {_mm_mulhi_epi16(a.bits, b.bits)}; }

/// a[2i] × b[2i] + a[2i + 1] × b[2i + 1].
KVD_INLINE I32x4 multiplyAddPairs(I16x8 a, I16x8 b) { return {_mm_madd_epi16(a.bits, b.bits)}; }

// Double words.

KVD_INLINE I32x4 operator+(I32x4 a, I32x4 b) { return {_mm_add_epi32(a.bits, b.bits)}; }
KVD_INLINE I32x4 operator-(I32x4 a, I32x4 b) { return {_mm_sub_epi32(a.bits, b.bits)}; }
KVD_INLINE I32x4 operator<<(I32x4 a, int count) { return {_mm_slli_epi32(a.bits, count)}; }
KVD_INLINE I32x4 operator>>(I32x4 a, int count) { return {_mm_srai_epi32(a.bits, count)}; }

// Changes of width and order.

/// The four double words with these indices.
template <int A, int B, int C, int D, class Lane>
KVD_INLINE Vector<Lane> shuffle(Vector<Lane> a) {
    return {_mm_shuffle_epi32(a.bits, _MM_SHUFFLE(D, C, B, A))};
}

/// Alternates groups of `Size` bytes from the low halves of a and b.
template <int Size, class Lane>
KVD_INLINE Vector<Lane> interleaveLow(Vector<Lane> a, Vector<Lane> b) {
    if constexpr (Size == 1) return {_mm_unpacklo_epi8(a.bits, b.bits)};
    if constexpr (Size == 2) return {_mm_unpacklo_epi16(a.bits, b.bits)};
    if constexpr (Size == 4) return {_mm_unpacklo_epi32(a.bits, b.bits)};
    if constexpr (Size == 8) return {_mm_unpacklo_epi64(a.bits, b.bits)};
}

/// Alternates groups of `Size` bytes from the high halves of a and b.
template <int Size, class Lane>
KVD_INLINE Vector<Lane> interleaveHigh(Vector<Lane> a, Vector<Lane> b) {
    if constexpr (Size == 1) return {_mm_unpackhi_epi8(a.bits, b.bits)};
    if constexpr (Size == 2) return {_mm_unpackhi_epi16(a.bits, b.bits)};
    if constexpr (Size == 4) return {_mm_unpackhi_epi32(a.bits, b.bits)};
    if constexpr (Size == 8) return {_mm_unpackhi_epi64(a.bits, b.bits)};
}

/// Drops the low `Size` bytes and moves the others down.
template <int Size, class Lane>
KVD_INLINE Vector<Lane> dropLow(Vector<Lane> a) {
    return {_mm_srli_si128(a.bits, Size)};
}

/// Lanes A, B, C and D of the low half, then the same lanes of the high half.
template <int A, int B, int C, int D>
KVD_INLINE I16x8 shuffleInHalves(I16x8 a) {
    constexpr int kOrder = _MM_SHUFFLE(D, C, B, A);
    return {_mm_shufflehi_epi16(_mm_shufflelo_epi16(a.bits, kOrder), kOrder)};
}

KVD_INLINE I16x8 widenLow(U8x16 a) { return interleaveLow<1>(a, U8x16::zero()).as<I16x8>(); }
KVD_INLINE I16x8 widenHigh(U8x16 a) { return interleaveHigh<1>(a, U8x16::zero()).as<I16x8>(); }
KVD_INLINE I16x8 evenBytes(U8x16 a) { return a.as<I16x8>() & I16x8::splat(0xFF); }
KVD_INLINE I16x8 oddBytes(U8x16 a) { return shiftRightUnsigned(a.as<I16x8>(), 8); }

/// The words at these indices of `from`, then zeros. Read one at a time, they need not wait, as a vector
/// load would, until words that were just stored one at a time have reached the cache.
template <int... Indices>
KVD_INLINE I16x8 gatherWords(const int16_t* from) {
    static_assert(sizeof...(Indices) <= 8);
    int16_t words[8] = {from[Indices]...};
    return {_mm_setr_epi16(words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7])};
}

/// Both vectors' lanes, clamped to 0..255.
KVD_INLINE U8x16 packClamped(I16x8 low, I16x8 high) { return {_mm_packus_epi16(low.bits, high.bits)}; }

/// Both vectors' lanes, saturated to 16 bits.
KVD_INLINE I16x8 packSaturated(I32x4 low, I32x4 high) { return {_mm_packs_epi32(low.bits, high.bits)}; }

}  // namespace kvd
