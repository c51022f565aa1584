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

/// Predicts eight bytes of each row of one plane's region.
template <class Plane, bool QuartersRoundUp>
struct QuarterSampleStrip {
    static constexpr int kHeight = Plane::kHeight;
    static constexpr int kRowGroup = Plane::kRowGroup;

    /// Two rows to a vector.
    using Samples = std::array<U8x16, kHeight / 2>;

    KVD_INLINE static Samples predict(const ReducedWindow& window, int column) {
        const auto& weights = kLinearFilters[window.phaseX].weights;
        std::array<I16x8, kHeight + kRowGroup> across;
        unrolled<kHeight + kRowGroup>([&](int row) {
            const uint8_t* const samples = Plane::row(window, row) + column;
            across[row] = widenLow(U8x16::load<8>(samples)) * weights[0].load() +
                          widenLow(U8x16::load<8>(samples + Plane::kSampleStep)) * weights[1].load();
        });

        Samples samples;
        unrolled<kHeight / 2>([&](int pair) {
            const I16x8* const rows = &across[2 * pair];
            if constexpr (kRowGroup == 2)
                samples[pair] =
                    packClamped(filterDown(rows, kFrameFilters[window.phaseY], window.phaseX),
                                filterDown(rows, kFrameFilters[window.phaseY + 2], window.phaseX));
            else
                samples[pair] =
                    packClamped(filterDown(rows, kLinearFilters[window.phaseY], window.phaseX),
                                filterDown(rows + 1, kLinearFilters[window.phaseY], window.phaseX));
        });
        return samples;
    }

    template <size_t Count>
    KVD_INLINE static I16x8 filterDown(const I16x8* rows, const RowFilter<Count>& filter, int phaseX) {
        I16x8 sum = filter.bias[QuartersRoundUp][phaseX].load();
        unrolled<Count>([&](int tap) { sum = sum + rows[tap] * filter.weights[tap].load(); });
        return sum >> 4;
    }
};

struct QuarterSampleFilter {
    template <ChromaFormat Format, MotionShape Shape, size_t Sources>
    KVD_INLINE static void fill(PlaneRows target, const std::array<ReducedWindows, Sources>& windows) {
        fillPlane<ReducedPlane<2, Format, Shape, false>, true, Sources>(target.luma, windows.front().luma,
                                                                        windows.back().luma);
        fillPlane<ReducedPlane<2, Format, Shape, true>, Format == ChromaFormat::k420, Sources>(
            target.chroma, windows.front().chroma, windows.back().chroma);
    }

private:
    template <class Plane, bool QuartersRoundUp, size_t Sources>
    KVD_INLINE static void fillPlane(SampleRows target, const ReducedWindow& first,
                                     const ReducedWindow& second) {
        using Strip = QuarterSampleStrip<Plane, QuartersRoundUp>;
        for (int column = 0; column < Plane::kBytes; column += 8) {
            auto samples = Strip::predict(first, column);
            if constexpr (Sources == 2) {
                const auto others = Strip::predict(second, column);
                unrolled<Plane::kHeight / 2>(
                    [&](int pair) { samples[pair] = averageDown(samples[pair], others[pair]); });
            }
            unrolled<Plane::kHeight / 2>([&](int pair) {
                samples[pair].storeHalves(target[2 * pair] + column, target[2 * pair + 1] + column);
            });
        }
    }
};

using HalfSize = ReducedSize<2, QuarterSampleFilter>;

}  // namespace kvd
