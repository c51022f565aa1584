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

/// One value in all lanes, as a table holds it.
struct alignas(16) Lanes {
    std::array<int16_t, 8> values{};

    constexpr Lanes(int value = 0) { values.fill(static_cast<int16_t>(value)); }

    KVD_INLINE I16x8 load() const { return I16x8::load(values.data()); }
};

/// How an output row weighs `Count` rows that have been filtered across.
template <size_t Count>
struct RowFilter {
    std::array<Lanes, Count> weights;
    std::array<std::array<Lanes, 4>, 2> bias;  ///< [whether quarters round up][horizontal phase]

    constexpr RowFilter(const Quarters<Count>& down = {4}) {
        std::ranges::copy(down, weights.begin());
        for (int phaseX = 0; phaseX < 4; ++phaseX) {
            const bool inQuarters = reducedTotal(down) * reducedTotal(linearWeights(phaseX)) == 4;
            bias[0][phaseX] = 8;
            bias[1][phaseX] = inQuarters ? 12 : 8;
        }
    }
};

/// By vertical phase.
inline constexpr std::array<RowFilter<2>, 4> kFieldFilters = {linearWeights(0), linearWeights(1),
                                                              linearWeights(2), linearWeights(3)};

/// By vertical phase; a bottom-field row lies two phases further down.
inline constexpr auto kFrameFilters = [] {
    std::array<RowFilter<4>, 10> filters;
    for (size_t phase = 0; phase < filters.size(); ++phase)
        filters[phase] = frameWeights<2>(static_cast<int>(phase));
    return filters;
}();

/// The predicted rows of eight bytes of a window, from its byte `column` on.
template <class Plane, bool RoundsQuartersUp>
KVD_INLINE std::array<I16x8, Plane::kHeight> filterWindow(const ReducedWindow& window, int column) {
    constexpr int kGroup = Plane::kRowGroup;
    const I16x8 left = kFieldFilters[window.phaseX].weights[0].load();
    const I16x8 right = kFieldFilters[window.phaseX].weights[1].load();
    std::array<I16x8, Plane::kHeight + kGroup> across;
    unrolled<Plane::kHeight + kGroup>([&](int row) {
        const uint8_t* const samples =
            column + (row < Plane::kHeight ? window.rows[row]
                                           : window.below + (row - Plane::kHeight) * window.rows.step);
        across[row] = widenLow(U8x16::load<8>(samples)) * left +
                      widenLow(U8x16::load<8>(samples + Plane::kSampleStep)) * right;
    });
    std::array<I16x8, Plane::kHeight> rows;
    unrolled<Plane::kHeight>([&](int row) {
        const auto& filter = [&]() -> auto& {
            if constexpr (kGroup == 2)
                return kFrameFilters[window.phaseY + 2 * (row % 2)];
            else
                return kFieldFilters[window.phaseY];
        }
        ();
        I16x8 sum = filter.bias[RoundsQuartersUp][window.phaseX].load();
        unrolled<2 * kGroup>(
            [&](int tap) { sum = sum + across[row - row % kGroup + tap] * filter.weights[tap].load(); });
        rows[row] = sum >> 4;
    });
    return rows;
}

struct QuarterSampleFilter {
    template <ChromaFormat Format, MotionShape Shape, size_t Sources>
    KVD_INLINE static void fill(PlaneRows target, const std::array<ReducedWindows, Sources>& windows) {
        fillPlane<ReducedPlane<2, Format, Shape, false>, true, Sources>(target.luma, windows.front().luma,
                                                                        windows.back().luma);
        fillPlane<ReducedPlane<2, Format, Shape, true>, Format == ChromaFormat::k420, Sources>(
            target.chroma, windows.front().chroma, windows.back().chroma);
    }

    template <class Plane, bool Up, size_t Sources>
    KVD_INLINE static void fillPlane(SampleRows target, const ReducedWindow& first,
                                     const ReducedWindow& second) {
        for (int column = 0; column < Plane::kBytes; column += 8) {
            auto rows = filterWindow<Plane, Up>(first, column);
            if constexpr (Sources == 2) {
                const auto others = filterWindow<Plane, Up>(second, column);
                unrolled<Plane::kHeight>([&](int row) { rows[row] = (rows[row] + others[row]) >> 1; });
            }
            unrolled<Plane::kHeight / 2>([&](int pair) {
                packClamped(rows[2 * pair], rows[2 * pair + 1])
                    .storeHalves(target[2 * pair] + column, target[2 * pair + 1] + column);
            });
        }
    }
};

using HalfSize = ReducedSize<2, QuarterSampleFilter>;

}  // namespace kvd
