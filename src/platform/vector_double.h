// Pairs of IEEE doubles, on SSE2: true double arithmetic on every target, the 32-bit ones included.
#pragma once

#include "platform/vector.h"

namespace kvd {

struct F64x2 {
    __m128d bits;

    KVD_INLINE static F64x2 splat(double value) { return {_mm_set1_pd(value)}; }

    /// From the two low lanes.
    KVD_INLINE static F64x2 from(I32x4 values) { return {_mm_cvtepi32_pd(values.bits)}; }
};

KVD_INLINE F64x2 operator+(F64x2 a, F64x2 b) { return {_mm_add_pd(a.bits, b.bits)}; }
KVD_INLINE F64x2 operator-(F64x2 a, F64x2 b) { return {_mm_sub_pd(a.bits, b.bits)}; }
KVD_INLINE F64x2 operator*(F64x2 a, double b) { return {_mm_mul_pd(a.bits, _mm_set1_pd(b))}; }

/// The nearest values that single precision can hold.
KVD_INLINE F64x2 roundToSingle(F64x2 a) { return {_mm_cvtps_pd(_mm_cvtpd_ps(a.bits))}; }

/// The nearest integers, halves to even: a's in the low lanes, b's in the high ones.
KVD_INLINE I32x4 roundToIntegers(F64x2 a, F64x2 b) {
    return {_mm_unpacklo_epi64(_mm_cvtpd_epi32(a.bits), _mm_cvtpd_epi32(b.bits))};
}

KVD_INLINE F64x2 interleaveLow(F64x2 a, F64x2 b) { return {_mm_unpacklo_pd(a.bits, b.bits)}; }
KVD_INLINE F64x2 interleaveHigh(F64x2 a, F64x2 b) { return {_mm_unpackhi_pd(a.bits, b.bits)}; }

}  // namespace kvd
