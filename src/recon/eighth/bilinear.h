// Bilinear prediction of one tile at eighth size, in sixteenths of a sample, from one, two or four sources.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "core/samples.h"
#include "platform/vector.h"

namespace kvd {

inline constexpr int kPhaseBits = 4;
inline constexpr int kPhases = 1 << kPhaseBits;

/// The samples that a tile reads, and where between them it lies.
struct TileWindow {
    /// Loaded from each row, whatever their weight.
    static constexpr int kBytes = 4;

    ConstSampleRows rows;
    int phaseX, phaseY;
};

struct alignas(16) PhaseWeights {
    std::array<int16_t, 8> below;  ///< the phase
    std::array<int16_t, 8> pairs;  ///< 16 - phase and the phase, in turn
};

inline constexpr auto kPhaseWeights = [] {
    std::array<PhaseWeights, kPhases> table{};
    for (int phase = 0; phase < kPhases; ++phase) {
        for (int lane = 0; lane < 8; ++lane) {
            table[phase].below[lane] = static_cast<int16_t>(phase);
            table[phase].pairs[lane] = static_cast<int16_t>(lane % 2 == 0 ? kPhases - phase : phase);
        }
    }
    return table;
}();

/// The tile's sums of weight 256, in raster order. A last row of weight 0 is not read.
template <int SampleStep, int Height>
KVD_INLINE I32x4 bilinearSums(const TileWindow& window) {
    const auto row = [&](int index) { return U8x16::load<TileWindow::kBytes>(window.rows[index]); };
    const uint8_t* const lastRow =
        window.rows[Height - 1] + (window.rows.step & -window.phaseY >> kPhaseBits);
    U8x16 upper = row(0);
    U8x16 lower = U8x16::load<TileWindow::kBytes>(lastRow);
    if constexpr (Height == 2) {
        upper = interleaveLow<TileWindow::kBytes>(upper, row(1));
        lower = interleaveLow<TileWindow::kBytes>(row(1), lower);
    }
    const I16x8 columns =
        (widenLow(upper) << kPhaseBits) +
        (widenLow(lower) - widenLow(upper)) * I16x8::load(kPhaseWeights[window.phaseY].below.data());
    return multiplyAddPairs(shuffleInHalves<0, SampleStep, 1, 1 + SampleStep>(columns),
                            I16x8::load(kPhaseWeights[window.phaseX].pairs.data()));
}

/// The rounded mean of the windows' predictions, in the four low lanes. Each sum first loses its
/// `DroppedBits` low bits.
template <int SampleStep, int Height, int DroppedBits, size_t Sources>
KVD_INLINE I16x8 predictTile(const std::array<TileWindow, Sources>& windows) {
    constexpr int kShift = 2 * kPhaseBits + std::countr_zero(Sources) - DroppedBits;
    I32x4 total = I32x4::splat(1 << (kShift - 1));
    unrolled<Sources>(
        [&](int s) { total = total + (bilinearSums<SampleStep, Height>(windows[s]) >> DroppedBits); });
    return packSaturated(total >> kShift, total >> kShift);
}

}  // namespace kvd
