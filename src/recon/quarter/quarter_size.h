// Prediction at quarter size: eighth-sample filters on rows of four bytes, two rows to a vector.
//
// The taps of a sample weigh 64 in all, eight across times eight down, and are rounded once. Two predictions
// are rounded each on its own, and their mean is rounded down.
#pragma once

#include <array>

#include "platform/vector.h"
#include "recon/reduced_grid.h"

namespace kvd {

/// The two ways to weigh neighbours by an eighth-sample phase.
struct EighthWeights {
    WordLanes left, right;  ///< across
    WordLanes down;         ///< between two rows of one field, whose lanes alternate
};

inline constexpr auto kEighthWeights = [] {
    std::array<EighthWeights, 8> table;
    for (int phase = 0; phase < 8; ++phase) table[phase] = {8 - phase, phase, {8 - phase, phase}};
    return table;
}();

/// The weights of a pair of rows and of the next, by the vertical phase of a frame vector. A bottom-field
/// row lies two phases further down.
inline constexpr auto RowWeightTableR4 = [] {
    std::array<std::array<WordLanes, 2>, 18> table;
    for (int phase = 0; phase < 18; ++phase) {
        const auto weights = frameWeights<4>(phase);
        table[phase] = {{{weights[0], weights[1]}, {weights[2], weights[3]}}};
    }
    return table;
}();

/// Four columns of two rows, filtered across; the lanes alternate between the rows.
template <int SampleStep>
KVD_INLINE I16x8 filterAcross(const uint8_t* upper, const uint8_t* lower, int phase) {
    const U8x16 samples = interleaveLow<1>(U8x16::load<8>(upper), U8x16::load<8>(lower));
    return widenLow(samples) * kEighthWeights[phase].left.load() +
           widenLow(dropLow<2 * SampleStep>(samples)) * kEighthWeights[phase].right.load();
}

/// The weighted sums of a window's rows, in the four bytes from `column` on.
template <class Plane>
KVD_INLINE std::array<I32x4, Plane::kHeight> weighWindow(const ReducedWindow& window, int column) {
    const ConstSampleRows rows = window.rows.from(column, 0);
    const auto pairAt = [&](int index) {
        return filterAcross<Plane::kSampleStep>(rows[index], rows[index + 1], window.phaseX);
    };

    std::array<I32x4, Plane::kHeight> sums;
    unrolled<Plane::kHeight>([&](int index) {
        if constexpr (Plane::kRowGroup == 1) {
            sums[index] = multiplyAddPairs(pairAt(index), kEighthWeights[window.phaseY].down.load());
        } else {
            const int parity = index % 2;
            const auto& [own, next] = RowWeightTableR4[window.phaseY + 2 * parity];
            sums[index] = multiplyAddPairs(pairAt(index - parity), own.load()) +
                          multiplyAddPairs(pairAt(index - parity + 2), next.load());
        }
    });
    return sums;
}

struct EighthSampleFilter {
    template <class Plane, size_t Sources>
    KVD_INLINE static void fill(SampleRows target, const ReducedWindow& first, const ReducedWindow& second) {
        constexpr int kHeight = Plane::kHeight;
        for (int column = 0; column < Plane::kBytes; column += 4) {
            const auto firstSums = weighWindow<Plane>(first, column);
            const auto secondSums = Sources == 2 ? weighWindow<Plane>(second, column) : firstSums;
            const auto twoRows = [&](int upper) {
                const auto rounded = [&](const auto& sums) {
                    return (packSaturated(sums[upper % kHeight], sums[(upper + 1) % kHeight]) +
                            I16x8::splat(32)) >>
                           6;
                };
                return Sources == 2 ? (rounded(firstSums) + rounded(secondSums)) >> 1 : rounded(firstSums);
            };
            storeDoubleWords<kHeight>(target.from(column, 0), packClamped(twoRows(0), twoRows(2)));
        }
    }

private:
    template <int Height>
    KVD_INLINE static void storeDoubleWords(SampleRows target, U8x16 rows) {
        unrolled<Height>([&](auto row) { shuffle<row, row, row, row>(rows).template store<4>(target[row]); });
    }
};

using QuarterSize = ReducedSize<4, EighthSampleFilter>;

}  // namespace kvd
