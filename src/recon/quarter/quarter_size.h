// Prediction at quarter size: eighth-sample filters on rows of four bytes, two rows to a vector.
//
// The taps of a sample weigh 64 in all, eight across times eight down, and are rounded once. Two predictions
// are rounded each on its own, and their mean is rounded down.
#pragma once

#include <array>

#include "platform/vector.h"
#include "recon/reduced_grid.h"

namespace kvd {

/// How an eighth-sample phase weighs two neighbours.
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

/// The predicted samples of those bytes, two rows to a vector. A region of fewer than four rows repeats them.
template <class Plane>
KVD_INLINE std::array<I16x8, 2> predictWindow(const ReducedWindow& window, int column) {
    const auto sums = weighWindow<Plane>(window, column);
    const auto rounded = [&](int row) {
        const I16x8 pair = packSaturated(sums[row % Plane::kHeight], sums[(row + 1) % Plane::kHeight]);
        return (pair + I16x8::splat(32)) >> 6;
    };
    return {rounded(0), rounded(2)};
}

struct EighthSampleFilter {
    template <class Plane, size_t Sources>
    KVD_INLINE static void fill(SampleRows target, const ReducedWindow& first, const ReducedWindow& second) {
        for (int column = 0; column < Plane::kBytes; column += 4) {
            auto pairs = predictWindow<Plane>(first, column);
            if constexpr (Sources == 2) {
                const auto others = predictWindow<Plane>(second, column);
                pairs = {(pairs[0] + others[0]) >> 1, (pairs[1] + others[1]) >> 1};
            }
            const U8x16 rows = packClamped(pairs[0], pairs[1]);
            unrolled<Plane::kHeight>(
                [&](auto row) { shuffle<row, row, row, row>(rows).template store<4>(target[row] + column); });
        }
    }
};

using QuarterSize = ReducedSize<4, EighthSampleFilter>;

}  // namespace kvd
