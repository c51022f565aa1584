// Invalid codes, addresses and motion types, and values at the limits of the arithmetic.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/clip_builder.h"
#include "support/macroblock_listener.h"
#include "support/output_host.h"
#include "support/test_stream.h"

namespace kvd::test {
namespace {

constexpr std::array kSizes = {1, 2, 4, 8};
constexpr int kBlack = 16;

using Codes = std::vector<uint32_t>;
using Levels = std::vector<int>;

/// Pulls up to the first frame of this type.
const VideoFrame& pullFrameOfType(TestStream& stream, int type) {
    while (const VideoFrame* frame = stream.next())
        if (frame->pictureType == type) return *frame;
    throw std::runtime_error("no frame of that type");
}

/// The first luma sample of each macroblock of a row.
Levels levelsOfRow(const VideoFrame& frame, size_t row, decltype(lumaAt)* sampleAt = lumaAt) {
    const size_t side = 16 / frame.reduceCoefficient;
    Levels levels;
    for (size_t x = 0; x < frame.lumaWidth; x += side) levels.push_back(sampleAt(frame, x, row * side));
    return levels;
}

TEST(InvalidCode, EndsTheSliceInAHeaderButOnlyTheCoefficientsInABlock) {
    constexpr uint32_t kError = EVENT_VLC_ERROR;
    const struct {
        const char *what, *bits;
        Codes events;
        Levels levels;
    } rows[] = {
        {"address", "0000 0001 001", {10, 11, 12, 14, kError, 10, 11, 12, 14}, {50, kBlack, kBlack}},
        {"MPEG-1's stuffing",
         "0000 0001 111",
         {10, 11, 12, 14, kError, 10, 11, 12, 14},
         {50, kBlack, kBlack}},
        {"type", "1 0000 00", {10, 11, 12, 14, kError, 10, 11, 12, 14}, {50, kBlack, kBlack}},
        {"motion code",
         "1 001 10 0000 0010 000",
         {10, 11, 12, 14, kError, 10, 11, 12, 14},
         {50, kBlack, kBlack}},
        {"pattern", "1 01 0 0000 0000 0", {10, 11, 12, 14, kError, 10, 11, 12, 14}, {50, kBlack, kBlack}},
        // The first of four blocks has a DC of 24, and then 17 bits that are no code.
        {"coefficient",
         "1 01 0 111 10 0000 0000 0000 1111 1",
         {10, 11, 12, 14, 11, kError, 12, 14, 11, 12, 14, 10, 11, 12, 14},
         {50, 103, 128}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ClipBuilder clip(k420Frames, 48, 32);
        clip.flatFrame(100).picture(KVD_PICTURE_P).slice(0).macroblock({.intra = 50}).bits(row.bits);
        clip.bits("1 0001 1 0").bits("100 10 100 10 100 10 100 10 00 10 00 10");  // intra, at the predictors
        clip.slice(1).macroblock({.intra = 70});

        TestStream observed(clip.bytes());
        Codes events;
        for (const MacroblockEvent& event : recordEvents(observed, 2)) events.push_back(event.code);
        EXPECT_EQ(events, row.events);

        for (const int reduce : {1, 2, 4}) {
            TestStream stream(clip.bytes());
            stream.setMode(reduce);
            const VideoFrame& frame = pullFrameOfType(stream, KVD_PICTURE_P);
            EXPECT_EQ(levelsOfRow(frame, 0), row.levels) << reduce;
            EXPECT_EQ(levelsOfRow(frame, 1)[0], 70) << reduce;
        }
    }
}

TEST(MacroblockAddress, SkipsStuffingAndRunsOnIntoTheNextRowInMpeg1) {
    ClipBuilder clip(kMpeg1, 48, 32);
    clip.flatFrame(100).picture(KVD_PICTURE_P).slice(0).macroblock({.increment = 2, .intra = 50});
    clip.bits("0000 0001 111 0000 0001 111").macroblock({.increment = 3, .intra = 70});
    TestStream stream(clip.bytes());
    const VideoFrame& frame = pullFrameOfType(stream, KVD_PICTURE_P);
    EXPECT_EQ(levelsOfRow(frame, 0), (Levels{kBlack, 50, 100}));
    EXPECT_EQ(levelsOfRow(frame, 1), (Levels{100, 70, kBlack}));
}

/// A first slice that leaves the picture at once, and a second that skips out of it from the last row.
void expectNothingOutsideThePicture(Coding coding, int type, int reduce) {
    constexpr int kToRow32769 = 3 * 32769 + 1;  // which is row 1 in 16 bits
    ClipBuilder clip(coding, 48, 64);
    clip.flatFrame(100).flatFrame(100).picture(type);
    clip.slice(0).macroblock({.increment = kToRow32769, .intra = 200}).macroblock({.intra = 200});
    if (type != KVD_PICTURE_I)
        clip.slice(clip.rows - 1)
            .macroblock({.forward = {{}}})
            .macroblock({.increment = kToRow32769, .intra = 200});
    TestStream stream(clip.endFrame(100).bytes());
    stream.setMode(reduce);

    const OutputHost host(stream);
    std::vector<int> reported;
    const MacroblockListener listener(stream, [&](const MacroblockEvent& event) {
        if (event.picture == (coding.fields ? 5 : 3) && event.reportsSamples())
            reported.push_back(event.macroblock.mbAddress);
    });
    stream.playAll();
    const int lastRow = 3 * (clip.rows - 1), outside = lastRow + kToRow32769;
    EXPECT_EQ(reported,
              (type == KVD_PICTURE_I ? std::vector<int>{} : std::vector{lastRow, outside, outside}));
    for (size_t row = 0; row < 4; ++row)
        for (const auto sampleAt : {lumaAt, outputLumaAt})
            EXPECT_LE(std::ranges::max(levelsOfRow(*host.decoding, row, sampleAt)), 101);

    TestStream plain(clip.bytes());
    plain.setMode(reduce);
    while (const VideoFrame* frame = plain.next()) EXPECT_LE(std::ranges::max(planarBytes(*frame)), 129);
}

TEST(MacroblockAddress, BeyondThePictureDropsTheMacroblockAndEndsTheRun) {
    for (const Coding& coding : kCodings) {
        for (const int type : {KVD_PICTURE_I, KVD_PICTURE_P, KVD_PICTURE_B}) {
            for (const int reduce : kSizes) {
                SCOPED_TRACE(testing::Message() << coding.name << ", type " << type << " / " << reduce);
                expectNothingOutsideThePicture(coding, type, reduce);
            }
        }
    }
}

/// The third of four macroblocks gets no prediction.
void expectNeighboursIntact(Coding coding, int type, int reduce, const MacroblockFields& third) {
    ClipBuilder clip(coding, 64, 32);
    clip.flatFrame(100);
    if (type == KVD_PICTURE_B) clip.flatFrame(100);
    clip.picture(type).slice(0).macroblock({.forward = {{}}}).macroblock({.intra = 200}).macroblock(third);
    if (third.increment == 1) clip.macroblock({.intra = 50});
    clip.endFrame(0);

    for (const bool observed : {false, true}) {
        TestStream stream(clip.bytes());
        stream.setMode(reduce);
        const OutputHost host(stream);
        int reported = 0;
        std::optional<MacroblockListener> listener;
        if (observed) {
            listener.emplace(stream, [&](const MacroblockEvent& event) {
                reported +=
                    event.pictureType == type && event.parity() == 0 && event.reportsSamples() ? 1 : 0;
            });
        }
        Levels levels = levelsOfRow(pullFrameOfType(stream, type), 0, outputLumaAt);
        EXPECT_EQ(reported, observed ? 4 : 0);
        std::ranges::replace(levels, int{OutputHost::kUnwritten}, kBlack);
        EXPECT_EQ(levels, (Levels{100, 200, kBlack, 50})) << "observed " << observed;
    }
}

TEST(MacroblockWithoutPrediction, KeepsItsEventAndHarmsNoNeighbourInTheHostsBuffer) {
    const MacroblockFields skipAfterIntra = {.increment = 2, .intra = 50};
    const MacroblockFields reservedType = {.motionType = 0, .forward = {{}}, .blocks = {{0, {{0, 9}}}}};
    const MacroblockFields dualPrime = {.motionType = 3, .forward = {{}}};
    for (const Coding& coding : kCodings) {
        for (const int reduce : kSizes) {
            SCOPED_TRACE(testing::Message() << coding.name << " / " << reduce);
            expectNeighboursIntact(coding, KVD_PICTURE_B, reduce, skipAfterIntra);
            if (coding.mpeg2) expectNeighboursIntact(coding, KVD_PICTURE_P, reduce, reservedType);
            if (!coding.mpeg2 || coding.fields) continue;
            expectNeighboursIntact(coding, KVD_PICTURE_B, reduce, reservedType);
            expectNeighboursIntact(coding, KVD_PICTURE_B, reduce, dualPrime);
        }
    }
}

TEST(ExactCoefficients, SaturateWhereLevelTimesScaleExceeds16Bits) {
    const auto decode = [](int level, std::optional<int> intra) {
        ClipBuilder clip(k420Frames, 16, 32);
        clip.flatFrame(100).picture(KVD_PICTURE_P).slice(0, 31);
        TestStream stream(
            clip.macroblock({.intra = intra,
                             .blocks = {{0, {{0, level}}}, {1, {{0, -level}}}, {2, {{0, 1}}}, {3, {{0, 1}}}}})
                .bytes());
        stream.setMode(1, KVD_PRECISION_FLOAT);
        return stream.checksums();
    };
    // At scale 62, level 40 saturates with all products in range.
    EXPECT_EQ(decode(400, std::nullopt), decode(40, std::nullopt));
    EXPECT_EQ(decode(800, 128), decode(40, 128));
    EXPECT_NE(decode(40, 128), decode(-40, 128));
}

TEST(Residual, SaturatesWhenAddedToThePrediction) {
    // Only the coefficients of the callback are free to be this large.
    ClipBuilder clip(k420Frames, 16, 32);
    const std::vector<RunLevel> peak(64, {0, 1169});
    clip.flatFrame(200).picture(KVD_PICTURE_P).slice(0, 2).macroblock({.blocks = {{0, peak}}});
    TestStream stream(clip.bytes());
    stream.setMode(1, KVD_PRECISION_FLOAT);
    int residual = 0;
    const MacroblockListener listener(
        stream, [&](const MacroblockEvent& event) { residual = event.macroblock.blocks[0][0]; });
    EXPECT_EQ(lumaAt(pullFrameOfType(stream, KVD_PICTURE_P), 0, 0), 255);
    EXPECT_GT(residual + 200, INT16_MAX);
}

}  // namespace
}  // namespace kvd::test
