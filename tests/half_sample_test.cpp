// The vectorised half-sample kernel against the formulas that define it.
#include "recon/full/half_sample.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <span>
#include <vector>

namespace kvd::test {
namespace {

constexpr int kRowBytes = 16;
// The two steps differ from each other and from the row width, so a kernel that swaps them or
// assumes packed rows gives wrong samples. A source row needs at most 16 + 2 = 18 bytes, which
// fits in 21.
constexpr ptrdiff_t kSourceStep = 21;
constexpr ptrdiff_t kTargetStep = 19;
constexpr uint8_t kGuard = 0xA5;

/// Holds no byte past the last tap, so that the address sanitizer sees a read of one.
struct Source {
    std::vector<uint8_t> samples;
    int halfX, halfY;
};

using Predict = void (*)(uint8_t* target, std::span<const Source> sources);

/// The only call into the library.
template <int SampleStep, int Height, Rounding Mode>
void predict(uint8_t* target, std::span<const Source> sources) {
    const auto window = [&](size_t s) {
        return HalfSampleWindow{{sources[s].samples.data(), kSourceStep}, sources[s].halfX, sources[s].halfY};
    };
    const SampleRows rows{target, kTargetStep};
    if (sources.size() == 1)
        predictRows<SampleStep, Height, Mode>(rows, window(0));
    else
        predictRows<SampleStep, Height, Mode>(rows, window(0), window(1));
}

struct Kernel {
    Predict predict;
    int sampleStep, height;
    bool roundsUp;
};

// The template arguments fill both the function pointer and the run-time copies, so the plain form
// can't work from another step, height or rounding than the kernel it judges.
template <int SampleStep, int Height, Rounding Mode>
constexpr Kernel kKernel = {predict<SampleStep, Height, Mode>, SampleStep, Height, Mode == Rounding::kUp};

// A half flag of 0 puts both taps on the same sample, which then counts twice, so the weight stays
// 4 per source in each phase.
int plainSample(const Kernel& kernel, std::span<const Source> sources, int x, int y) {
    int sum = 0;
    for (const auto& [samples, halfX, halfY] : sources)
        for (const int row : {y, y + halfY})
            for (const int column : {x, x + halfX * kernel.sampleStep})
                sum += samples[row * kSourceStep + column];
    const int weight = 4 * static_cast<int>(sources.size());
    // One division for all taps. Taps 0, 0, 0, 1 and 1, 1, 1, 2 sum to 6, and rounding up gives (6
    // + 7) / 8 = 1; rounding each source first would give 1 and 2, and then 2.
    return (sum + (kernel.roundsUp ? weight - 1 : weight / 2)) / weight;
}

/// Any bytes; or, by turns, only those that make the sums overflow a byte or land next to a rounding step.
Source makeSource(const Kernel& kernel, int phase, int round, std::mt19937& random) {
    constexpr std::array<std::array<uint8_t, 4>, 4> kPalettes = {
        {{0, 0, 0, 1}, {255, 255, 255, 254}, {0, 255, 1, 254}, {126, 127, 128, 129}}};
    const int halfX = phase % 2, halfY = phase / 2;
    // The last row ends at its last tap instead of filling a whole step. With 16 rows, step 1 and
    // both halves set that is 16 * 21 + 16 + 1 = 353 bytes, and the last tap reads index 352.
    std::vector<uint8_t> samples((kernel.height - 1 + halfY) * kSourceStep + kRowBytes +
                                 ptrdiff_t{halfX} * kernel.sampleStep);
    for (uint8_t& sample : samples)
        sample = round % 2 == 0 ? static_cast<uint8_t>(random()) : kPalettes[round / 2 % 4][random() % 4];
    return {samples, halfX, halfY};
}

testing::AssertionResult matchesPlainForm(const Kernel& kernel, std::span<const Source> sources) {
    // One guard row lies above and one below the prediction, and three guard bytes follow each
    // row. They are copied into the expected buffer before the call, so the final comparison also
    // finds stray writes.
    std::vector<uint8_t> actual((kernel.height + 2) * kTargetStep, kGuard);
    std::vector<uint8_t> expected = actual;
    kernel.predict(&actual[kTargetStep], sources);
    for (int y = 0; y < kernel.height; ++y)
        for (int x = 0; x < kRowBytes; ++x)
            expected[(y + 1) * kTargetStep + x] = static_cast<uint8_t>(plainSample(kernel, sources, x, y));
    if (actual == expected) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "sample step " << kernel.sampleStep << ", " << kernel.height
                                       << " rows, rounding " << (kernel.roundsUp ? "up" : "to nearest");
}

TEST(HalfSampleKernel, RoundsOnceInEveryPhaseOfOneAndTwoSources) {
    std::mt19937 random(1);
    for (const Kernel& kernel : {kKernel<1, 16, Rounding::kUp>, kKernel<1, 8, Rounding::kUp>,
                                 kKernel<2, 8, Rounding::kUp>, kKernel<2, 4, Rounding::kUp>,
                                 kKernel<1, 16, Rounding::kNearest>, kKernel<2, 8, Rounding::kNearest>}) {
        for (int round = 0; round < 32; ++round) {
            // The low two bits choose the phase of the first source and the next two that of the
            // second: 6 means phase 2, then phase 1.
            for (int phases = 0; phases < 16; ++phases) {
                const std::array sources = {makeSource(kernel, phases % 4, round, random),
                                            makeSource(kernel, phases / 4, round, random)};
                ASSERT_TRUE(matchesPlainForm(kernel, std::span(sources).first(1))) << "phase " << phases % 4;
                ASSERT_TRUE(matchesPlainForm(kernel, sources))
                    << "phases " << phases % 4 << ", " << phases / 4;
            }
        }
    }
}

}  // namespace
}  // namespace kvd::test
