// Half-sample prediction at full size: rows of 16 bytes, from one or two sources.
//
// With W the weight-4 sum of a source's taps, one source gives (W + bias) >> 2 and two give
// (W1 + W2 + bias) >> 3, in a single rounding. All of it is done in bytes, sixteen at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/samples.h"
#include "platform/vector.h"

namespace kvd {

/// How a mean of taps becomes a sample.
enum class Rounding { kUp, kNearest };

/// The samples that a region reads, and where between them it lies.
struct HalfSampleWindow {
    ConstSampleRows rows;
    int halfX, halfY;  ///< 0 or 1

    bool isWhole() const { return (halfX | halfY) == 0; }
    bool isDiagonal() const { return (halfX & halfY) != 0; }
};

/// 2^Log2Weight taps. A tree of byte averages overshoots their rounded mean by at most one, and the low bits
/// of their sum tell whether it has.
template <int Log2Weight>
struct Taps {
    U8x16 mean;  ///< rounded up at every level
    U8x16 sum;   ///< modulo 256

    KVD_INLINE Taps<Log2Weight + 1> operator+(Taps other) const {
        return {averageUp(mean, other.mean), sum + other.sum};
    }

    KVD_INLINE Taps<Log2Weight + 1> doubled() const { return {mean, sum + sum}; }

    template <Rounding Mode>
    KVD_INLINE U8x16 rounded() const {
        if constexpr (Log2Weight <= 1) return mean;
        constexpr uint8_t kBias = Mode == Rounding::kUp ? (1 << Log2Weight) - 1 : (1 << Log2Weight) / 2;
        const I16x8 exactLowBit = (sum + U8x16::splat(kBias)).as<I16x8>() >> Log2Weight;
        return mean - ((mean ^ exactLowBit.as<U8x16>()) & U8x16::splat(1));
    }
};

KVD_INLINE Taps<1> loadTaps(const uint8_t* first, ptrdiff_t distance) {
    const U8x16 a = U8x16::load(first), b = U8x16::load(first + distance);
    return {averageUp(a, b), a + b};
}

/// The rows of a window with at most one half-sample flag. Without any, both taps are the same sample: that
/// costs less than a branch that the vectors would take at random.
template <int SampleStep>
class TwoTapRows {
public:
    KVD_INLINE explicit TwoTapRows(const HalfSampleWindow& window)
        : rows_(window.rows),
          distance_(ptrdiff_t{SampleStep} * window.halfX + window.rows.step * window.halfY) {}

    KVD_INLINE Taps<1> next() {
        const Taps<1> taps = loadTaps(rows_.first, distance_);
        rows_.first += rows_.step;
        return taps;
    }

private:
    ConstSampleRows rows_;
    ptrdiff_t distance_;
};

/// The rows of a window with both flags. Each source row serves two rows of the prediction.
template <int SampleStep>
class FourTapRows {
public:
    KVD_INLINE explicit FourTapRows(const HalfSampleWindow& window)
        : rows_(window.rows), above_(loadTaps(rows_.first, SampleStep)) {}

    KVD_INLINE Taps<2> next() {
        rows_.first += rows_.step;
        const Taps<1> below = loadTaps(rows_.first, SampleStep);
        const Taps<2> taps = above_ + below;
        above_ = below;
        return taps;
    }

private:
    ConstSampleRows rows_;
    Taps<1> above_;
};

template <int Height, Rounding Mode, class NextTaps>
KVD_INLINE void storeRows(SampleRows target, NextTaps nextTaps) {
    unrolled<Height>([&](int) {
        nextTaps().template rounded<Mode>().store(target.first);
        target.first += target.step;
    });
}

/// `SampleStep` is the distance to the next sample of the same component: 1 in luma, 2 in chroma.
template <int SampleStep, int Height, Rounding Mode>
KVD_INLINE void predictRows(SampleRows target, const HalfSampleWindow& window) {
    if (window.isDiagonal()) {
        FourTapRows<SampleStep> rows(window);
        storeRows<Height, Mode>(target, [&] { return rows.next(); });
    } else {
        TwoTapRows<SampleStep> rows(window);
        storeRows<Height, Mode>(target, [&] { return rows.next(); });
    }
}

template <int SampleStep, int Height, Rounding Mode>
KVD_INLINE void predictRows(SampleRows target, const HalfSampleWindow& first,
                            const HalfSampleWindow& second) {
    if (first.isWhole() && second.isWhole()) {
        unrolled<Height>([&](int row) {
            averageUp(U8x16::load(first.rows[row]), U8x16::load(second.rows[row])).store(target[row]);
        });
    } else if (!first.isDiagonal() && !second.isDiagonal()) {
        TwoTapRows<SampleStep> a(first), b(second);
        storeRows<Height, Mode>(target, [&] { return a.next() + b.next(); });
    } else if (first.isDiagonal() && second.isDiagonal()) {
        FourTapRows<SampleStep> a(first), b(second);
        storeRows<Height, Mode>(target, [&] { return a.next() + b.next(); });
    } else {
        FourTapRows<SampleStep> a(first.isDiagonal() ? first : second);
        TwoTapRows<SampleStep> b(first.isDiagonal() ? second : first);
        storeRows<Height, Mode>(target, [&] { return a.next() + b.next().doubled(); });
    }
}

}  // namespace kvd
