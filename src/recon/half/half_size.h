// Prediction at half size: quarter-sample filters on rows of eight bytes, in 16-bit lanes.
//
// The taps of a sample weigh 16 in all, four across times four down, and are rounded once. Two predictions
// are rounded each on its own, and their mean is rounded down.
#pragma once

#include <array>
#include <numeric>

#include "platform/vector.h"
#include "recon/reduced_grid.h"

namespace kvd {

/// The weights, in quarters, of consecutive rows or columns.
template <size_t Count>
using Quarters = std::array<int, Count>;

constexpr Quarters<2> linearWeights(int phase) { return {4 - phase, phase}; }

/// What the weights total once their common factor is taken out.
template <size_t Count>
constexpr int reducedTotal(const Quarters<Count>& weights) {
    return 4 / std::accumulate(weights.begin(), weights.end(), 0, std::gcd<int, int>);
}

/// How an output row weighs `Count` rows that have been filtered across.
template <size_t Count>
struct RowFilter {
    std::array<WordLanes, Count> weights;

    /// [whether quarters round up][horizontal phase]. Luma and 4:2:0 chroma add 3, not 2, before they divide
    /// by a reduced total of 4.
    std::array<std::array<WordLanes, 4>, 2> bias;

    constexpr RowFilter(const Quarters<Count>& down = {4}) {
        std::ranges::copy(down, weights.begin());
        for (int phaseX = 0; phaseX < 4; ++phaseX) {
            const bool inQuarters = reducedTotal(down) * reducedTotal(linearWeights(phaseX)) == 4;
            bias[0][phaseX] = 8;
            bias[1][phaseX] = inQuarters ? 12 : 8;
        }
    }
};

/// By phase: across, and down the rows of one field.
inline constexpr std::array<RowFilter<2>, 4> kLinearFilters = {linearWeights(0), linearWeights(1),
                                                               linearWeights(2), linearWeights(3)};

/// By vertical phase; a bottom-field row lies two phases further down.
inline constexpr auto kFrameFilters = [] {
    std::array<RowFilter<4>, 10> filters;
    for (size_t phase = 0; phase < filters.size(); ++phase)
        filters[phase] = frameWeights<2>(static_cast<int>(phase));
    return filters;
}();

/// Eight bytes of each row of a window, two rows at a time. Each source row is filtered across only once.
template <class Plane, bool QuartersRoundUp>
class QuarterSampleRows {
public:
    KVD_INLINE QuarterSampleRows(const ReducedWindow& window, int column)
        : window_(window), column_(column), rows_{across(0), kIsFrame ? across(1) : I16x8::zero()} {}

    /// Rows `row` and `row + 1`. Calls go from the top down.
    KVD_INLINE U8x16 pairAt(int row) {
        const auto [first, second] = rows_;
        if constexpr (kIsFrame) {
            rows_ = {across(row + 2), across(row + 3)};
            const std::array taps = {first, second, rows_[0], rows_[1]};
            return packClamped(down(taps, kFrameFilters[window_.phaseY]),
                               down(taps, kFrameFilters[window_.phaseY + size_t{2}]));
        } else {
            const I16x8 middle = across(row + 1);
            rows_[0] = across(row + 2);
            const RowFilter<2>& filter = kLinearFilters[window_.phaseY];
            return packClamped(down({first, middle}, filter), down({middle, rows_[0]}, filter));
        }
    }

private:
    static constexpr bool kIsFrame = Plane::kRowGroup == 2;

    KVD_INLINE I16x8 across(int row) const {
        const uint8_t* const samples = window_.rows[row] + column_;
        const auto& weights = kLinearFilters[window_.phaseX].weights;
        return widenLow(U8x16::load<8>(samples)) * weights[0].load() +
               widenLow(U8x16::load<8>(samples + Plane::kSampleStep)) * weights[1].load();
    }

    template <size_t Count>
    KVD_INLINE I16x8 down(const std::array<I16x8, Count>& taps, const RowFilter<Count>& filter) const {
        I16x8 sum = filter.bias[QuartersRoundUp][window_.phaseX].load();
        unrolled<Count>([&](int tap) { sum = sum + taps[tap] * filter.weights[tap].load(); });
        return sum >> 4;
    }

    ReducedWindow window_;
    int column_;
    std::array<I16x8, 2> rows_;  ///< those that the next pair shares with the last
};

struct QuarterSampleFilter {
    template <class Plane, size_t Sources>
    KVD_INLINE static void fill(SampleRows target, const ReducedWindow& first, const ReducedWindow& second) {
        constexpr bool kQuartersRoundUp = !Plane::kIsChroma || Plane::kFormat == ChromaFormat::k420;
        for (int column = 0; column < Plane::kBytes; column += 8) {
            QuarterSampleRows<Plane, kQuartersRoundUp> a(first, column), b(second, column);
            unrolled<Plane::kHeight / 2>([&](int pair) {
                const int row = 2 * pair;
                const U8x16 samples =
                    Sources == 2 ? averageDown(a.pairAt(row), b.pairAt(row)) : a.pairAt(row);
                samples.storeHalves(target[row] + column, target[row + 1] + column);
            });
        }
    }
};

using HalfSize = ReducedSize<2, QuarterSampleFilter>;

}  // namespace kvd
