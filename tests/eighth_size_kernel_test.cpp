// The eighth-size kernels against a form that predicts and stores one sample at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "recon/eighth/eighth_size.h"

namespace kvd::test {
namespace {

constexpr int kColumns = 3;      ///< macroblocks
constexpr int kCodedRows = 6;    ///< macroblocks of the frame
constexpr ptrdiff_t kStep = 15;  ///< wider than any plane; the rest of a row guards it

/// One plane of the current, the forward and the backward frame.
struct Planes {
    bool chroma;
    int width, height;  ///< in samples
    std::array<std::vector<uint8_t>, 3> frames;

    Planes(ChromaFormat format, bool isChroma, std::mt19937& random)
        : chroma(isChroma),
          width(kColumns * (chroma && format != ChromaFormat::k444 ? 1 : 2)),
          height(kCodedRows * (chroma && format == ChromaFormat::k420 ? 1 : 2)) {
        const bool extremes = random() % 2 == 0;
        for (auto& frame : frames) {
            frame.resize(kStep * height);
            for (uint8_t& sample : frame) sample = extremes ? random() % 2 * 255 : random();
        }
    }

    int sampleStep() const { return chroma ? 2 : 1; }
    SampleRows rows(size_t frame) { return {frames[frame].data(), kStep}; }

    uint8_t& at(size_t frame, int x, int y, int component) {
        return rows(
            frame)[std::clamp(y, 0, height - 1)][sampleStep() * std::clamp(x, 0, width - 1) + component];
    }
};

struct PlainForm {
    const SliceContext& context;
    PictureKind kind;
    MotionShape shape;
    std::vector<std::vector<MotionSource>> regions;

    int sum(Planes& plane, size_t region, const MotionSource& source, int x, int y, int row,
            int component) const {
        const bool halvesY = plane.chroma && kind.format == ChromaFormat::k420;
        const int vectorX = plane.chroma && kind.format != ChromaFormat::k444 ? source.x / 2 : source.x;
        const int frameY = shape == MotionShape::kFieldsOfFrame ? 2 * source.y : source.y;
        const int vectorY = (halvesY ? frameY / 2 : frameY) * (kind.field ? 2 : 1);
        const int phaseX = vectorX & 15, phaseY = (vectorY & 15) + source.field;

        int top = y - row + (vectorY >> 4);
        if (halvesY && kind.isB() && shape == MotionShape::kHalvesOfField &&
            (regions[0].size() == 1 || region == 1))
            top = std::max(top, 0);
        const size_t frame = source.frame == &context.planes.current   ? 0
                             : source.frame == &context.planes.forward ? 1
                                                                       : 2;
        int total = 0;
        for (const int down : {0, 1})
            for (const int right : {0, 1})
                total += (right ? phaseX : 16 - phaseX) * (down ? phaseY : 16 - phaseY) *
                         plane.at(frame, x + (vectorX >> 4) + right, top + row + down, component);
        return total;
    }

    int prediction(Planes& plane, int x, int y, int row, int rows, int component) const {
        const bool truncates = !plane.chroma && kind.format == ChromaFormat::k420 && !kind.field;
        int total = 0, weight = 0;
        for (size_t region = 0; region < regions.size(); ++region) {
            if (regions.size() == 2 && rows == 4 && static_cast<int>(region) != row / 2) continue;
            for (const MotionSource& source : regions[region]) {
                total += sum(plane, region, source, x, y, row, component) & (truncates ? ~127 : ~0);
                weight += 256;
            }
        }
        return (total + weight / 2) / weight;
    }

    /// Goes down each column of two bytes, which is also the order of the residual.
    void reconstruct(Planes& plane, const int16_t* residual) const {
        const int width = plane.width / kColumns, rows = plane.height / kCodedRows * (kind.field ? 2 : 1);
        for (int column = 0; column < width * plane.sampleStep(); column += 2) {
            for (int i = 0; i < 2 * rows; ++i) {
                const int byte = column + i % 2, row = i / 2, component = byte % plane.sampleStep();
                const int x = context.mbX * width + byte / plane.sampleStep(), y = context.mbY * rows + row;
                uint8_t& sample = plane.at(0, x, y, component);
                int value = prediction(plane, x, y, row, rows, component);
                if (!plane.chroma && context.picture.secondField) value = (value + sample + 1) >> 1;
                sample = static_cast<uint8_t>(std::clamp(value + *residual++, 0, 255));
            }
        }
    }
};

template <PictureKind Kind, MotionShape Shape, int Sources>
void checkKernel() {
    SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(Kind.format) << ", shape "
                                    << static_cast<int>(Shape) << ", " << Sources << " sources");
    std::mt19937 random(1);
    const auto within = [&](int reach) { return static_cast<int>(random() % (2 * reach + 1)) - reach; };
    const auto context = std::make_unique<SliceContext>();
    context->mbColumns = kColumns;
    context->picture.codedWidth = kColumns * kMacroblockSize;
    context->picture.codedHeight = kCodedRows * kMacroblockSize;
    PicturePlanes& planes = context->planes;

    for (int round = 0; round < 1500; ++round) {
        Planes luma(Kind.format, false, random), chroma(Kind.format, true, random);
        planes = {
            {luma.rows(0), chroma.rows(0)}, {luma.rows(1), chroma.rows(1)}, {luma.rows(2), chroma.rows(2)}};
        context->mbX = static_cast<int>(random() % kColumns);
        context->mbY = static_cast<int>(random() % (Kind.field ? kCodedRows / 2 : kCodedRows));
        context->picture.secondField = Kind.field && round % 2 == 0;
        for (int16_t& value : context->tileValues)
            value = static_cast<int16_t>(within(round % 5 == 0 ? 300 : 9));

        const int reach = std::array{1, 20, 50, 4000}[random() % 4];
        const PlaneRows* const other = Kind.field && !Kind.isB() ? &planes.current : &planes.backward;
        Motion<Shape, Sources> motion;
        PlainForm plain{*context, Kind, Shape, {}};
        for (auto& sources : motion.regions) {
            for (MotionSource& source : sources)
                source = {random() % 2 == 0 ? &planes.forward : other,
                          Shape == MotionShape::kFrame ? 0 : static_cast<int>(random() % 2), within(reach),
                          within(reach)};
            plain.regions.emplace_back(sources.begin(), sources.end());
        }

        Planes expectedLuma = luma, expectedChroma = chroma;
        plain.reconstruct(expectedLuma, &context->tileValues[0]);
        plain.reconstruct(expectedChroma, &context->tileValues[Kind.field ? 8 : 4]);
        EighthSize::predict<Kind>(*context, motion, true);
        ASSERT_EQ(luma.frames, expectedLuma.frames) << "round " << round;
        ASSERT_EQ(chroma.frames, expectedChroma.frames) << "round " << round;
    }
}

template <PictureKind Kind>
void checkKernels() {
    constexpr MotionShape kWhole = Kind.field ? MotionShape::kField : MotionShape::kFrame;
    constexpr MotionShape kSplit = Kind.field ? MotionShape::kHalvesOfField : MotionShape::kFieldsOfFrame;
    checkKernel<Kind, kWhole, 1>();
    checkKernel<Kind, kWhole, 2>();
    checkKernel<Kind, kSplit, 1>();
    checkKernel<Kind, kSplit, 2>();
}

TEST(EighthSizeKernel, PredictsFramePicturesInsideAndOutsideThePicture) {
    checkKernels<kB420Frm>();
    checkKernels<kB444Frm>();
}

TEST(EighthSizeKernel, BlendsSecondFieldsAndRaisesTheChromaOfHalves) { checkKernels<kB420Fld>(); }

TEST(EighthSizeKernel, SeesItsOwnStoresWhereTheSourceIsTheCurrentFrame) {
    checkKernels<kP420Fld>();
    checkKernels<kP444Fld>();
}

}  // namespace
}  // namespace kvd::test
