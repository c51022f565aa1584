#include "output/jpeg_dct.h"

#include "block/quantiser.h"

namespace kvd {
namespace {

/// What the factorisation leaves in its outputs: the factors that the decoder's inverse DCTs expect.
constexpr const auto& AanMatrixScaleTable = AanScaleTable;

// The multipliers, in units of 1/16384.
constexpr int kFractionBits = 14;
constexpr int kCos3Pi8 = 6270;
constexpr int kRoot2Cos3Pi8 = 8867;
constexpr int kRoot2CosPi8 = 21407;
constexpr int kCosPi4 = 11585;

constexpr int kLevelShift = 128;

using Line = std::array<int, kBlockSize>;

/// The eight-point DCT of Arai, Agui and Nakajima. `Bias` is added to a product before it is cut.
template <int Bias>
Line transform(const Line& d) {
    const auto product = [](int value, int multiplier) {
        return (value * multiplier + Bias) >> kFractionBits;
    };

    const int t0 = d[0] + d[7], t1 = d[1] + d[6], t2 = d[2] + d[5], t3 = d[3] + d[4];
    const int t7 = d[0] - d[7], t6 = d[1] - d[6], t5 = d[2] - d[5], t4 = d[3] - d[4];

    const int e10 = t0 + t3, e11 = t1 + t2, e12 = t1 - t2, e13 = t0 - t3;
    const int z1 = product(e12 + e13, kCosPi4);

    const int o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
    const int z5 = product(o10 - o12, kCos3Pi8);
    const int z2 = product(o10, kRoot2Cos3Pi8) + z5;
    const int z4 = product(o12, kRoot2CosPi8) + z5;
    const int z3 = product(o11, kCosPi4);
    const int z11 = t7 + z3, z13 = t7 - z3;

    return {e10 + e11, z11 + z4, e13 + z1, z13 - z2, e10 - e11, z13 + z2, e13 - z1, z11 - z4};
}

}  // namespace

JpegBlock imgJpegBuildReciprocals(const QuantMatrix& quantisers) {
    JpegBlock reciprocals;
    for (size_t i = 0; i < reciprocals.size(); ++i) {
        reciprocals[i] = (1 << 27) / (AanMatrixScaleTable[i] * quantisers[i]) + 1;
    }
    return reciprocals;
}

JpegBlock imgFdctQuant(ConstSampleRows samples, ptrdiff_t sampleStep, const JpegBlock& reciprocals) {
    // Down the columns, on doubled samples and with truncated products.
    std::array<Line, kBlockSize> rows;
    for (int x = 0; x < kBlockSize; ++x) {
        Line column;
        for (int y = 0; y < kBlockSize; ++y) column[y] = 2 * (samples[y][x * sampleStep] - kLevelShift);
        column = transform<0>(column);
        for (int v = 0; v < kBlockSize; ++v) rows[v][x] = column[v];
    }

    // Along the rows, with rounded products. The quotient keeps one more bit, to be rounded by.
    JpegBlock coefficients;
    for (int v = 0; v < kBlockSize; ++v) {
        const Line row = transform<1 << (kFractionBits - 1)>(rows[v]);
        for (int u = 0; u < kBlockSize; ++u) {
            const int index = kBlockSize * u + v;
            coefficients[index] = ((row[u] * reciprocals[index] >> 16) + 1) >> 1;
        }
    }
    return coefficients;
}

}  // namespace kvd
