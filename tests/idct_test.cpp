// The full- and half-size inverse DCTs against plain forms, step for step, and against the ideal transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <random>

#include "block/idct_float.h"
#include "block/idct_half.h"
#include "block/idct_integer.h"

namespace kvd::test {
namespace {

/// Coefficients at 8u + v, or samples at 8y + x.
using Values = std::array<int16_t, 64>;

// Failure messages print these as numbers, counted from 0 in this order.
enum class Idct { kFull, kLow, kDcOnly, kPrescaled, kFloatSamples, kFloatResidual };

Values transform(Idct kind, const Values& coefficients) {
    // The copy provides the 16-byte alignment, which an array of int16_t alone doesn't promise.
    alignas(16) const Values in = coefficients;
    const Block rows = kind == Idct::kFull           ? idctInteger(loadRows(in.data()))
                       : kind == Idct::kLow          ? idctIntegerLow(in.data())
                       : kind == Idct::kDcOnly       ? idctIntegerDc(in[0])
                       : kind == Idct::kPrescaled    ? idctIntegerPrescaled(in.data())
                       : kind == Idct::kFloatSamples ? idctFloatSamples(in.data())
                                                     : idctFloatResidual(in.data());
    Values out{};
    for (size_t y = 0; y < 8; ++y) rows[y].store(&out[8 * y]);
    return out;
}

/// In units of 1/16384.
int scaleFactor(int index) {
    // The factor of index 0 is 16384 and that of index 1 is 22725. The largest, at index 9, is
    // 31521, so all of them fit in 16 bits.
    const auto s = [](int k) {
        return k == 0 ? 1 : std::numbers::sqrt2 * std::cos(k * std::numbers::pi / 16);
    };
    return static_cast<int>(std::lround(16384 * s(index / 8) * s(index % 8)));
}

class PlainIntegerIdct {
public:
    // The low form takes all but the 4 by 4 corner of lowest frequencies as zero.
    explicit PlainIntegerIdct(bool low) : low_(low) {}

    /// Gives nothing where a product doesn't fit in 16 bits: the result is then free.
    std::optional<Values> operator()(const Values& x) {
        const auto columns = firstPass(x);
        Values out{};
        for (int c = 0; c < 8; ++c) {
            // The second pass runs down each column, and the sum is then divided by 16 with
            // rounding. A scaled DC of 16 passes through both passes as 16, and (16 + 8) >> 4
            // gives 1.
            const Line line = pass(columns[c]);
            for (int y = 0; y < 8; ++y) out[8 * y + c] = static_cast<int16_t>(add(line[y], 8) >> 4);
        }
        return fits_ ? std::optional(out) : std::nullopt;
    }

    /// The same at half size: line y, column c at 4y + c.
    std::optional<Values> halved(const Values& x, bool fieldBlock) {
        const auto columns = firstPass(x);
        Values out{};
        for (int c = 0; c < 4; ++c) {
            Line line{};
            // Halves the width between the passes: each pair of neighbouring columns becomes its
            // rounded mean, so the second pass runs four times instead of eight.
            for (int v = 0; v < 8; ++v) line[v] = add(add(columns[2 * c][v], columns[2 * c + 1][v]), 1) >> 1;
            line = pass(line);
            for (int y = 0; y < 4; ++y) {
                // A field block holds lines of one field, so neighbours are joined: 0 and 1, 2 and
                // 3. A frame block joins lines of equal parity, 0 and 2, 1 and 3, 4 and 6, 5 and
                // 7, which keeps the two fields apart.
                const int first = fieldBlock ? 2 * y : y / 2 * 4 + y % 2,
                          second = first + (fieldBlock ? 1 : 2);
                // Two lines are summed, so the shift is one more than at full size and the
                // rounding term is 16 instead of 8.
                out[4 * y + c] = static_cast<int16_t>(add(add(line[first], line[second]), 16) >> 5);
            }
        }
        return fits_ ? std::optional(out) : std::nullopt;
    }

private:
    using Line = std::array<int, 8>;

    // Transforms along u for each v, so u is the horizontal frequency. The result is stored by
    // column, ready for the second pass.
    std::array<Line, 8> firstPass(const Values& x) {
        std::array<Line, 8> columns{};
        for (int v = 0; v < 8; ++v) {
            Line line{};
            for (int u = 0; u < 8; ++u) line[u] = low_ && (u > 3 || v > 3) ? 0 : x[8 * u + v];
            line = pass(line);
            for (int c = 0; c < 8; ++c) columns[c][v] = line[c];
        }
        return columns;
    }

    // Sums saturate at 16 bits. Saturating sums can't be regrouped freely, so the order of
    // operations in the pass is part of the result.
    static int add(int a, int b) { return std::clamp(a + b, -32768, 32767); }
    static int sub(int a, int b) { return add(a, -b); }

    // The shift rounds down. For example 24000 * 23170 >> 14 is 33940, which is above 32767: that
    // clears the flag, and the calculation goes on with the wrapped value.
    int mul(int a, int factor, int bits) {
        const int product = a * factor >> bits;
        fits_ &= product == static_cast<int16_t>(product);
        return static_cast<int16_t>(product);
    }

    /// With x[4..7] zero, the low form differs in two products only.
    Line pass(const Line& x) {
        const int z13 = add(x[5], x[3]), z10 = sub(x[5], x[3]), z11 = add(x[1], x[7]), z12 = sub(x[1], x[7]);
        const int t7 = add(z11, z13), t11 = mul(sub(z11, z13), 23170, 14);
        const int z5 = mul(add(z10, z12), 30274, 14);
        const int t12 = add(low_ ? mul(x[3], 21407, 13) : mul(z10, -21407, 13), z5);
        const int t10 = sub(mul(z12, 17734, 14), z5);
        const int t6 = sub(t12, t7), t5 = sub(t11, t6), t4 = add(t10, t5);
        const int e13 = add(x[2], x[6]), e10 = add(x[0], x[4]), e11 = sub(x[0], x[4]);
        // The low product is not just a shortcut, as it rounds differently. For x[2] = 10000 the
        // full form gives 14141 - 10000 = 4141, the low form 4142.
        const int e12 = low_ ? mul(x[2], 27146, 16) : sub(mul(sub(x[2], x[6]), 23170, 14), e13);
        const int t0 = add(e10, e13), t3 = sub(e10, e13), t1 = add(e11, e12), t2 = sub(e11, e12);
        return {add(t0, t7), add(t1, t6), add(t2, t5), sub(t3, t4),
                add(t3, t4), sub(t2, t5), sub(t1, t6), sub(t0, t7)};
    }

    bool low_;
    // Once cleared it stays so, which is why the tests make a new object for each block.
    bool fits_ = true;
};

/// Volatile, so that no optimiser can fold a pair of conversions away.
double s(double value) {
    const volatile auto single = static_cast<float>(value);
    return single;
}

// Each s() marks a step where the value is rounded to single precision; the others stay in double.
// Adding or removing one can change the last bit, and with it a sample.
std::array<double, 8> plainFloatPass(const std::array<double, 8>& p, bool lastOfSamples) {
    const double z13 = s(p[5] + p[3]), z10 = s(s(p[5]) - p[3]), z11 = p[1] + s(p[7]),
                 z12 = s(s(p[1]) - s(p[7]));
    const double t7 = z11 + z13, t11 = (s(z11) - z13) * s(1.414), z5 = s((z10 + z12) * s(1.847));
    const double t6 = s(z10 * s(-2.613) + z5 - t7), t5 = s(t11 - t6), t4 = s(z12 * s(1.082) - z5 + t5);
    const double e10 = p[0] + s(p[4]), e11 = s(s(p[0]) - s(p[4]));
    const double e13 = s(p[2] + s(p[6])), e12 = s((s(p[2]) - s(p[6])) * s(1.414) - e13);
    const double t0 = e10 + e13, t3 = s(s(e10) - e13), t1 = s(e12 + e11), t2 = e11 - e12;
    // In the last pass for samples some of the outputs are rounded once more, and in the eighth
    // only its first term.
    const auto r = [&](double value) { return lastOfSamples ? s(value) : value; };
    return {r(t0 + t7), r(t6 + t1), r(t5 + t2), t3 - t4, r(t3 + t4), t2 - t5, t1 - t6, r(t0) - t7};
}

Values plainFloatIdct(const Values& coefficients, bool samples) {
    std::array<std::array<double, 8>, 8> lines{};
    // This form goes along v first and then along u, the reverse of the integer one.
    for (int u = 0; u < 8; ++u) {
        std::array<double, 8> p{};
        for (int v = 0; v < 8; ++v) p[v] = coefficients[8 * u + v] * (scaleFactor(8 * u + v) / 8192.0);
        p = plainFloatPass(p, false);
        for (int y = 0; y < 8; ++y) lines[y][u] = s(p[y]);
    }
    Values out{};
    for (int y = 0; y < 8; ++y) {
        const auto line = plainFloatPass(lines[y], samples);
        for (int x = 0; x < 8; ++x) {
            // lrint takes ties to the even number, and the small term lifts them upwards. A DC of
            // 4 is scaled to 8 and gives 0.5, which becomes 1 instead of 0.
            const long value = std::lrint(line[x] / 16 + 1e-7);
            out[8 * y + x] = static_cast<int16_t>(samples ? std::clamp(value, 0L, 255L) : value);
        }
    }
    return out;
}

/// From one coefficient to all of them, at any magnitude up to `limit`; every third block has only extremes.
Values randomBlock(std::mt19937& random, int limit) {
    // The shift by 0 to 7 makes small magnitudes as likely as large ones, and the floor of 1 keeps
    // the remainder below from dividing by zero.
    const int range = std::max(limit >> random() % 8, 1);
    const bool extremes = random() % 3 == 0;
    Values block{};
    // Makes 1 to 128 draws. Positions may repeat, and the later value then wins.
    for (unsigned count = 1U << random() % 8; count > 0; --count) {
        const int value = static_cast<int>(random() % (2 * range)) - range;
        block[random() % 64] = static_cast<int16_t>(!extremes ? value : value < 0 ? -range : range - 1);
    }
    return block;
}

constexpr int kRounds = 4000;

TEST(IntegerIdct, MatchesThePlainFormWhereverItsProductsFit) {
    std::mt19937 random(1);
    for (const Idct kind : {Idct::kFull, Idct::kLow, Idct::kDcOnly, Idct::kPrescaled}) {
        int compared = 0;
        for (int round = 0; round < kRounds; ++round) {
            Values block = randomBlock(random, kind == Idct::kPrescaled ? 8192 : 32768);
            // Keeps the coefficient of largest magnitude and moves it to the DC position, since
            // most random blocks would leave that at zero.
            if (kind == Idct::kDcOnly)
                block = {*std::ranges::max_element(block, {}, [](int v) { return v * v; })};
            Values scaled = block;
            // The product with 8 wraps at 16 bits before it is scaled: 5000 gives 40000, which
            // becomes -25536. The limit of 8192 lets blocks reach this case.
            if (kind == Idct::kPrescaled)
                for (int i = 0; i < 64; ++i)
                    scaled[i] =
                        static_cast<int16_t>(static_cast<int16_t>(8 * block[i]) * scaleFactor(i) >> 16);
            const auto expected = PlainIntegerIdct(kind == Idct::kLow)(scaled);
            if (!expected) continue;
            ASSERT_EQ(transform(kind, block), *expected)
                << "kind " << static_cast<int>(kind) << ", round " << round;
            ++compared;
        }
        // Skipped blocks prove nothing, so at least half of the rounds must really have been
        // compared.
        EXPECT_GT(compared, kRounds / 2);
    }
}

/// The half-size values of each block of a pair, at 4y + c.
template <PairLayout Layout>
std::array<Values, 2> transformPair(const std::array<CodedBlock, 2>& pair, bool fieldBlocks) {
    const HalfBlock rows = idctHalf<Layout>(pair[0], pair[1], fieldBlocks);
    std::array<Values, 2> out{};
    for (int y = 0; y < 4; ++y) {
        std::array<int16_t, 8> row{};
        rows[y].store(row.data());
        // Side by side, lanes 0 to 3 belong to the first block and 4 to 7 to the second;
        // alternating, the even and the odd lanes do. Lane 5 is thus column 1 or column 2 of the
        // second block.
        for (int i = 0; i < 8; ++i)
            (Layout == PairLayout::kSideBySide ? out[i / 4][4 * y + i % 4] : out[i % 2][4 * y + i / 2]) =
                row[i];
    }
    return out;
}

TEST(HalfIdct, GivesEachBlockOfAPairTheTransformOfItsOwnExtent) {
    std::mt19937 random(3);
    int compared = 0;
    for (int round = 0; round < 10 * kRounds; ++round) {
        std::array blocks = {randomBlock(random, 32768), randomBlock(random, 32768)};
        // The two extents run through all 16 combinations every 16 rounds. The pairs point into
        // the blocks, so the change below reaches them too.
        const std::array pair = {CodedBlock{blocks[0].data(), static_cast<BlockExtent>(round % 4)},
                                 CodedBlock{blocks[1].data(), static_cast<BlockExtent>(round / 4 % 4)}};
        for (size_t b = 0; b < pair.size(); ++b)
            if (pair[b].extent == BlockExtent::kDcOnly) blocks[b] = {static_cast<int16_t>(random())};
        const bool field = random() % 2 == 0;
        const auto actual = random() % 2 == 0 ? transformPair<PairLayout::kSideBySide>(pair, field)
                                              : transformPair<PairLayout::kAlternating>(pair, field);
        for (size_t b = 0; b < pair.size(); ++b) {
            const BlockExtent extent = pair[b].extent;
            // A block of extent kNone still points at random coefficients, which the kernel must
            // ignore. The same holds outside the low corner when the extent isn't full, because
            // the plain form zeroes those.
            const Values values = extent == BlockExtent::kNone ? Values{} : blocks[b];
            const auto expected = PlainIntegerIdct(extent != BlockExtent::kFull).halved(values, field);
            // A product that doesn't fit frees only its own block; the other one of the pair is
            // still compared.
            if (!expected) continue;
            ASSERT_EQ(actual[b], *expected) << "round " << round << ", block " << b;
            ++compared;
        }
    }
    // There are two blocks per round, 80000 in all, of which more than 60000 must have been
    // compared.
    EXPECT_GT(compared, 15 * kRounds);
}

TEST(FloatIdct, MatchesThePlainFormRoundingForRounding) {
    std::mt19937 random(2);
    for (int round = 0; round < kRounds; ++round) {
        const Values block = randomBlock(random, round % 4 == 0 ? 32768 : 2048);
        Values samples = transform(Idct::kFloatSamples, block);
        // The plain form clamps its samples, so those of the kernel are clamped here before the
        // exact comparison. Residuals are compared as they are.
        for (int16_t& sample : samples) sample = std::clamp<int16_t>(sample, 0, 255);
        ASSERT_EQ(samples, plainFloatIdct(block, true)) << "round " << round;
        ASSERT_EQ(transform(Idct::kFloatResidual, block), plainFloatIdct(block, false)) << "round " << round;
    }
}

Values idealForwardDct(const Values& samples) {
    const auto basis = [](int k, int position) {
        // The basis is orthonormal, so a flat block of 255 has a DC of 64 * 255 / 8 = 2040.
        return (k == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * position + 1) * k * std::numbers::pi / 16);
    };
    Values coefficients{};
    for (int i = 0; i < 64; ++i) {
        double sum = 0;
        for (int at = 0; at < 64; ++at) sum += samples[at] * basis(i / 8, at % 8) * basis(i % 8, at / 8);
        coefficients[i] = static_cast<int16_t>(std::lround(sum));
    }
    return coefficients;
}

// Stripes and checks of ±255 drive the multipliers' operands far beyond 13 bits.
TEST(Idct, RestoresResidualsOfFullContrast) {
    for (int columns = 0; columns < 256; columns += 3) {
        // The row patterns are solid, single lines, halves and pairs of lines. Each is combined by
        // exclusive or with the columns, so stripes in both directions make a check.
        for (const int rows : {0x00, 0x55, 0x0F, 0x66}) {
            Values residual{};
            for (int i = 0; i < 64; ++i)
                residual[i] = ((columns >> i % 8) ^ (rows >> i / 8)) & 1 ? 255 : -255;
            for (const Idct kind : {Idct::kPrescaled, Idct::kFloatResidual}) {
                const Values restored = transform(kind, idealForwardDct(residual));
                for (int i = 0; i < 64; ++i)
                    ASSERT_NEAR(restored[i], residual[i], 4) << "columns " << columns << ", rows " << rows;
            }
        }
    }
}

}  // namespace
}  // namespace kvd::test
