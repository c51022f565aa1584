// Prediction at half and quarter size against a plain form, for windows inside and outside the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "core/frame.h"
#include "recon/half/half_size.h"
#include "recon/quarter/quarter_size.h"

namespace kvd::test {
namespace {

constexpr int kMbColumns = 3;
constexpr int kFrameMbRows = 4;

/// Holds no byte that a kernel may not read, so that the address sanitizer sees a stray load.
struct Plane {
    static constexpr int kPadding = 8;

    // The step is 1 for luma and 2 for chroma, whose two components alternate. The members below
    // are initialised from those above them, so their order matters.
    int sampleStep, mbWidth, mbHeight;
    int width = kMbColumns * mbWidth, height = kFrameMbRows * mbHeight;
    int stride = sampleStep * width + kPadding;
    std::vector<uint8_t> bytes =
        std::vector<uint8_t>(static_cast<size_t>(stride) * height + planeSlack(stride));

    SampleRows rows() { return {bytes.data(), stride}; }

    /// The nearest sample inside the picture, of the same field.
    int nearest(int x, int y, int component) const {
        // Clamping works on field lines and then restores the parity. With 32 rows, row 35 becomes
        // 2 * 15 + 1 = 31 and row -3 becomes 1.
        const int row = 2 * std::clamp(y >> 1, 0, height / 2 - 1) + (y & 1);
        return bytes[row * stride + sampleStep * std::clamp(x, 0, width - 1) + component];
    }
};

struct Frame {
    std::array<Plane, 2> planes;
    // These point into the bytes of planes, which must be declared first. A copied Frame would
    // still refer to the original's samples, so frames are built in place.
    PlaneRows rows{planes[0].rows(), planes[1].rows()};

    Frame(int reduce, ChromaFormat format, std::mt19937& random)
        : planes{Plane{1, 16 / reduce, 16 / reduce},
                 Plane{2, chromaBytesPerRow(format) / 2 / reduce, chromaRows(format) / reduce}} {
        const bool extremes = random() % 4 == 0;
        for (Plane& plane : planes)
            for (uint8_t& byte : plane.bytes)
                byte = static_cast<uint8_t>(extremes ? random() % 4 - 2 : random());
    }
};

struct Filter {
    int reduce;
    bool frameVector, roundsQuartersUp;
};

/// The sample of a plane at column `x` and row `y`, moved by a vector in full-size half samples.
int plainSample(const Filter& filter, const Plane& plane, int component, int x, int y, int vx, int vy) {
    // One reduced sample spans this many full-size half samples: 4 at half size and 8 at quarter
    // size.
    const int units = 2 * filter.reduce;
    std::map<int, int> down;  // weights by row
    const auto weighFieldLine = [&](int parity, int halfLines, int weight) {
        // The mask gives a phase that is not negative even for negative positions. With 4 units,
        // -3 has phase 1 and starts one field line above the top, with weights 3 and 1. The next
        // line of the same parity is two rows down.
        const int phase = halfLines & (units - 1), row = 2 * ((halfLines - phase) / units) + parity;
        down[row] += weight * (units - phase);
        down[row + 2] += weight * phase;
    };
    if (filter.frameVector) {
        const int halfLines = 2 * units * (y >> 1) + 2 * (y & 1) + vy;
        for (const int line : {halfLines >> 1, (halfLines + 1) >> 1}) weighFieldLine(line & 1, line & ~1, 1);
    } else {
        // The weight of 2 makes up for the two lines of the other branch, so both give a vertical
        // total of 2 * units.
        weighFieldLine(y & 1, units * (y >> 1) + vy, 2);
    }

    const int phase = vx & (units - 1), left = x + (vx - phase) / units;
    int sum = 0, common = 0;
    for (const auto& [row, weight] : down) {
        for (const auto [column, across] : {std::array{left, units - phase}, std::array{left + 1, phase}}) {
            sum += weight * across * plane.nearest(column, row, component);
            // Dividing by the common factor finds the smallest form of the filter, on which the
            // rounding depends. A zero weight leaves the factor unchanged.
            common = std::gcd(common, weight * across);
        }
    }
    const int total = 2 * units * units / common;
    // Halves round up. Where a total of 4 rounds quarters up, a reduced sum of 1 gives (1 + 3) / 4
    // = 1 instead of (1 + 2) / 4 = 0.
    return (sum / common + (total == 4 && filter.roundsQuartersUp ? 3 : total / 2)) / total;
}

/// One macroblock with random motion, in a picture of random samples.
template <class Size, ChromaFormat Format, MotionShape Shape, int Sources>
class Trial {
public:
    explicit Trial(std::mt19937& random)
        : references_{Frame(Size::kReduce, Format, random), Frame(Size::kReduce, Format, random)},
          current_(Size::kReduce, Format, random),
          mbX_(static_cast<int>(random() % kMbColumns)),
          mbY_(static_cast<int>(random() % (kField ? kFrameMbRows / 2 : kFrameMbRows))),
          parity_(static_cast<int>(random() % 2)) {
        // The reach is 0, 1, 3 and so on up to 127 half samples, so trials range from zero vectors
        // to windows far outside a picture of 48 × 64.
        const unsigned reach = (1U << random() % 8) - 1;
        const auto component = [&] { return static_cast<int>(random() % (2 * reach + 1) - reach); };
        for (auto& region : motion_.regions)
            for (int s = 0; s < Sources; ++s)
                region[s] = {&references_[s].rows,
                             Shape == MotionShape::kFrame ? 0 : static_cast<int>(random() % 2), component(),
                             component()};
    }

    bool matchesPlainForm(SliceContext& context) {
        // The expected planes must be made before predict() writes to current_, as they start out
        // as copies of it.
        const std::array expected = {expectedPlane(0), expectedPlane(1)};
        context.mbX = mbX_;
        context.mbY = mbY_;
        context.target = (kField ? current_.rows.field(parity_) : current_.rows)
                             .template macroblock<Size::kReduce, Format>(mbX_, mbY_);
        Size::template predict<PictureKind{PictureType::kB, Format, kField}>(context, motion_, false);
        // Whole planes are compared, padding included, so a write outside the macroblock fails
        // too.
        return current_.planes[0].bytes == expected[0] && current_.planes[1].bytes == expected[1];
    }

private:
    static constexpr bool kField = Shape == MotionShape::kField || Shape == MotionShape::kHalvesOfField;

    std::vector<uint8_t> expectedPlane(int chroma) const {
        const Filter filter{Size::kReduce, Shape == MotionShape::kFrame,
                            Size::kReduce == 2 && (!chroma || Format == ChromaFormat::k420)};
        Plane plane = current_.planes[chroma];
        for (int row = 0; row < plane.mbHeight; ++row) {
            // In a field picture the row counts lines of one field: with 8 rows per macroblock,
            // mbY_ 1, row 3 and parity 1 give frame row 2 * 11 + 1 = 23.
            const int y = kField ? 2 * (mbY_ * plane.mbHeight + row) + parity_ : mbY_ * plane.mbHeight + row;
            // Field pictures choose the region by upper or lower half, and frame pictures by line
            // parity. The remainder brings shapes with a single region back to region 0.
            const auto& sources =
                motion_.regions[(kField ? 2 * row / plane.mbHeight : row) % regionCount(Shape)];
            for (int byte = 0; byte < plane.sampleStep * plane.mbWidth; ++byte) {
                const int x = mbX_ * plane.mbWidth + byte / plane.sampleStep,
                          component = byte % plane.sampleStep;
                int sum = 0;
                // Field vectors keep the field line but take the parity that the source selects;
                // frame vectors start from the row itself.
                for (int s = 0; s < Sources; ++s)
                    sum += plainSample(filter, references_[s].planes[chroma], component, x,
                                       filter.frameVector ? y : (y & ~1) + sources[s].field,
                                       chroma ? chromaX(Format, sources[s].x) : sources[s].x,
                                       chroma ? chromaY(Format, sources[s].y) : sources[s].y);
                // Sources are rounded on their own first, and their mean is then rounded down: 5
                // and 6 give 5.
                plane.rows()[y][plane.sampleStep * x + component] = static_cast<uint8_t>(sum / Sources);
            }
        }
        return plane.bytes;
    }

    std::array<Frame, 2> references_;
    Frame current_;
    int mbX_, mbY_, parity_;
    Motion<Shape, Sources> motion_{};
};

template <class Size>
void checkAllKernels() {
    std::mt19937 random(1);
    const auto context = std::make_unique<SliceContext>();
    context->picture.codedWidth = kMbColumns * kMacroblockSize;
    context->picture.codedHeight = kFrameMbRows * kMacroblockSize;
    // The index encodes a combination of format, shape and source count at compile time. Index 13
    // means format 2, shape 2 and two sources.
    unrolled<3 * 4 * 2>([&](auto index) {
        constexpr auto kFormat = static_cast<ChromaFormat>(1 + index / 8);
        constexpr auto kShape = static_cast<MotionShape>(index / 2 % 4);
        for (int round = 0; round < 400; ++round)
            ASSERT_TRUE((Trial<Size, kFormat, kShape, 1 + index % 2>(random).matchesPlainForm(*context)))
                << "format " << 1 + index / 8 << ", shape " << index / 2 % 4 << ", " << 1 + index % 2
                << " sources, round " << round;
    });
}

TEST(HalfSizePrediction, MatchesThePlainFormAndWritesOnlyItsMacroblock) { checkAllKernels<HalfSize>(); }

TEST(QuarterSizePrediction, MatchesThePlainFormAndWritesOnlyItsMacroblock) { checkAllKernels<QuarterSize>(); }

}  // namespace
}  // namespace kvd::test
