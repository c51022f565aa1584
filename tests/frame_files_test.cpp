// Frames saved as BMP, raw and JPEG files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>

#include "output/jpeg_dct.h"
#include "output/jpeg_tables.h"
#include "support/output_formats.h"

namespace kvd::test {
namespace {

// Bytes of the JPEG file before its entropy-coded data. The value has to follow a change to the
// tables or segments that the writer puts first.
constexpr size_t kJpegHeaderSize = 623;

// Gives each test a new temporary directory and a base name in it, without a suffix, as the
// library appends its own for the kind of file.
class FrameFiles : public testing::Test {
protected:
    int32_t save(const VideoFrame& frame, uint32_t kind) {
        return kvdSaveVideoFrameToFile(&frame, base.c_str(), kind);
    }

    Bytes saved(const VideoFrame& frame, uint32_t kind, const char* suffix) {
        // This is EXPECT and not ASSERT because ASSERT returns without a value, which a function
        // returning bytes cannot do.
        EXPECT_EQ(save(frame, kind), KVD_OK);
        return readFile(base + suffix);
    }

    TemporaryDirectory directory;
    // Built from the directory, so it has to be declared after it.
    std::string base = directory / "frame";
};

// The sides of 17 and 3 become 18 and 4. A row takes 18 * 3 = 54 bytes, filled up to 56 as BMP
// rows are multiples of four, so the pixels take 224 bytes and the file 54 + 224 = 278, stored as
// 22, 1.
TEST_F(FrameFiles, BmpHasEvenSidesAndItsBottomRowFirst) {
    // clang-format off
    const Bytes headers = {
        'B', 'M', 22, 1, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
        40, 0, 0, 0, 18, 0, 0, 0, 4, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 224, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // clang-format on
    for (const int chromaFormat : kChromaFormats) {
        const HostFrame frame = noiseFrame(17, 3, chromaFormat);
        Bytes expected = headers;
        for (int y = 3; y >= 0; --y) {
            // Only 4:2:0 converts a row below the picture. The bytes that fill a row show the next pixel.
            const bool black = y == 3 && chromaFormat != KVD_CHROMA_420;
            // Bytes come as blue, green, red, hence 2 - i % 3. Bytes 54 and 55 are blue and green
            // of pixel 18, the one after the last column.
            for (int i = 0; i < 56; ++i)
                expected.push_back(black ? 0 : plainRgbAt(*frame, i / 3, y)[2 - i % 3]);
        }
        EXPECT_EQ(firstDifference(saved(*frame, SAVE_KIND_BMP, ".bmp"), expected), "") << chromaFormat;
    }
}

TEST_F(FrameFiles, RawPlanesHoldTheSamplesWithoutPadding) {
    struct Case {
        int chromaFormat;
        std::string_view text;
        int chromaWidth, chromaHeight;
    };
    const auto plane = [](const VideoFrame& frame, auto sampleAt, int width, int height) {
        Bytes bytes;
        for (int i = 0; i < width * height; ++i) bytes.push_back(sampleAt(frame, i % width, i / width));
        return bytes;
    };
    // Halved chroma sides round down: 31 by 5 gives 15 by 2 in 4:2:0 and 15 by 5 in 4:2:2. The
    // text pads width and height to four and three characters.
    for (const Case& raw :
         {Case{KVD_CHROMA_420, "420  31  5", 15, 2}, Case{KVD_CHROMA_422, "422  31  5", 15, 5},
          Case{KVD_CHROMA_444, "444  31  5", 31, 5}}) {
        SCOPED_TRACE(raw.text);
        const HostFrame frame = noiseFrame(31, 5, raw.chromaFormat);
        EXPECT_EQ(saved(*frame, SAVE_KIND_RAW, ".i"), Bytes(raw.text.begin(), raw.text.end()));
        EXPECT_EQ(readFile(base + ".y"), plane(*frame, lumaAt, 31, 5));
        EXPECT_EQ(readFile(base + ".u"), plane(*frame, cbAt, raw.chromaWidth, raw.chromaHeight));
        EXPECT_EQ(readFile(base + ".v"), plane(*frame, crAt, raw.chromaWidth, raw.chromaHeight));
    }
}

TEST_F(FrameFiles, JpegOfAFlatFrameHasKnownBytes) {
    const HostFrame frame = blackFrame(16, 16, KVD_CHROMA_420);
    // Both levels share one header, so the first checksum is the same and just the scan differs.
    // Each scan closes with the end marker FF D9.
    for (const auto& [luma, scan] : {std::pair{128, Bytes{0x28, 0xA2, 0x8A, 0x00, 0xFF, 0xD9}},
                                     std::pair{255, Bytes{0xF7, 0xFA, 0x28, 0xA2, 0x80, 0x3F, 0xFF, 0xD9}}}) {
        // The padding is filled too, so the encoder finds the same level wherever it reads in the
        // luma plane.
        std::fill_n(frame->lumaPlane, frame->lumaSize, luma);
        const Bytes file = saved(*frame, SAVE_KIND_JPEG, ".jpg");
        ASSERT_GT(file.size(), kJpegHeaderSize);
        EXPECT_EQ(crc32(std::span(file).first(kJpegHeaderSize)), 0xBC97A456U);
        EXPECT_EQ(Bytes(file.begin() + kJpegHeaderSize, file.end()), scan);
    }
}

TEST_F(FrameFiles, JpegOfNoiseKeepsItsRounding) {
    // The checksum covers the whole file, so a single coefficient rounded another way fails the
    // test.
    EXPECT_EQ(crc32(saved(*noiseFrame(35, 21, KVD_CHROMA_422), SAVE_KIND_JPEG, ".jpg")), 0xEE8EC446U);
}

TEST(JpegDct, DividesByTheDeclaredQuantisers) {
    struct Case {
        int (*sample)(int x, int y);
        std::map<int, int> coefficients;
    };
    // Coefficients are stored by columns: the block that varies along x has its values at
    // multiples of 8, and the ramp along y at 1, 3 and 5. Samples are lowered by 128 first, so a
    // block of zeros has a first coefficient of 8 * -128 = -1024, which the quantiser of 8 turns
    // into -128.
    const Case cases[] = {
        {[](int, int) { return 0; }, {{0, -128}}},
        {[](int x, int) { return x < 4 ? 255 : 0; }, {{0, -1}, {8, 154}, {24, -41}, {40, 11}, {56, -6}}},
        {[](int, int y) { return 16 * y + 8; }, {{0, -64}, {1, -49}, {3, -4}, {5, -1}}},
    };
    for (const Case& block : cases) {
        std::array<uint8_t, 64> samples;
        for (int i = 0; i < 64; ++i) samples[i] = block.sample(i % 8, i / 8);
        // Starts as zeros, so a coefficient that the case does not list has to come out as zero.
        JpegBlock expected{};
        for (const auto& [index, value] : block.coefficients) expected[index] = value;
        EXPECT_EQ(imgFdctQuant({samples.data(), 8}, 1, imgJpegBuildReciprocals(kJpegQuantisers[0])),
                  expected);
    }
}

/// Waves of colour under a block's last frequency, which brings long zero runs and stuffed bytes.
HostFrame wavyFrame(int width, int height, int chromaFormat) {
    HostFrame frame = blackFrame(width, height, chromaFormat);
    const auto wave = [](uint32_t i, uint32_t stride, double phase, double depth) {
        const uint32_t row = i / stride;
        return 128 + depth * std::sin(i % stride * 0.11 + row * 0.17 + phase);
    };
    // The cosine of frequency 7 over eight samples, the highest that a block can hold.
    const auto finest = [](uint32_t i) { return std::cos((i % 8 * 2 + 1) * 7 * std::numbers::pi / 16); };
    for (uint32_t i = 0; i < frame->lumaSize; ++i) {
        // The sum stays within 128 plus or minus 55, so the conversion to a byte cannot overflow.
        const double pattern = 25 * finest(i % frame->lumaStride) * finest(i / frame->lumaStride);
        frame->lumaPlane[i] = static_cast<uint8_t>(wave(i, frame->lumaStride, 0, 30) + pattern);
    }
    for (uint32_t i = 0; i < frame->chromaSize; ++i) {
        // Even bytes are Cb and odd ones Cr; their phases of 1 and 3 keep the two components
        // apart.
        frame->chromaPlane[i] = static_cast<uint8_t>(wave(i, frame->chromaStride, 1 + i % 2 * 2, 40));
    }
    return frame;
}

TEST_F(FrameFiles, JpegOpensInAnOrdinaryReaderCloseToItsSource) {
    const auto run = [&](const std::string& command) {
        // The division binds before the additions, so the closing quote belongs to the file name
        // passed to it. Messages of the command go to that log.
        return std::system((command + " 2>\"" + directory / "log\"").c_str());
    };
    // A missing program makes the shell return a status other than zero, which skips the test
    // instead of failing it.
    if (run("djpeg -version") != 0) GTEST_SKIP() << "djpeg is not installed";

    constexpr int kWidth = 75, kHeight = 43;
    for (const int chromaFormat : kChromaFormats) {
        const HostFrame frame = wavyFrame(kWidth, kHeight, chromaFormat);
        ASSERT_EQ(save(*frame, SAVE_KIND_JPEG), KVD_OK);
        // With -nosmooth djpeg repeats chroma samples rather than blending neighbours, which
        // matches how chromaAt reads the source.
        ASSERT_EQ(run("djpeg -nosmooth -ppm -outfile \"" + base + ".ppm\" \"" + base + ".jpg\""), 0);
        const Bytes file = readFile(base + ".ppm");
        const std::string_view header = "P6\n75 43\n255\n";
        // Checked before the loop indexes into the file: 13 bytes of header and 3 * 75 * 43 = 9675
        // of pixels.
        ASSERT_EQ(file.size(), header.size() + 3 * kWidth * kHeight);

        double squares = 0;
        for (int i = 0; i < kWidth * kHeight; ++i) {
            const int x = i % kWidth, y = i / kWidth;
            const auto [cb, cr] = chromaAt(*frame, x, chromaFormat == KVD_CHROMA_420 ? y / 2 : y);
            const uint8_t* rgb = &file[header.size() + 3 * i];
            // Turns the decoded colours back into full-range luma and chroma, so that they compare
            // with the frame's samples directly.
            const double luma = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
            squares += std::pow(luma - lumaAt(*frame, x, y), 2) +
                       std::pow((rgb[2] - luma) / 1.772 + 128 - cb, 2) +
                       std::pow((rgb[0] - luma) / 1.402 + 128 - cr, 2);
        }
        // Root mean square over the three components, in sample levels.
        EXPECT_LT(std::sqrt(squares / (3 * kWidth * kHeight)), 2.2) << chromaFormat;
    }
}

TEST_F(FrameFiles, RefusalsLeaveNoFile) {
    const HostFrame frame = blackFrame(16, 16, KVD_CHROMA_420);
    EXPECT_EQ(kvdSaveVideoFrameToFile(nullptr, base.c_str(), SAVE_KIND_BMP), ERR_BAD_ARGUMENT);
    EXPECT_EQ(kvdSaveVideoFrameToFile(frame.get(), nullptr, SAVE_KIND_BMP), ERR_BAD_ARGUMENT);
    EXPECT_EQ(kvdSaveVideoFrameToFile(frame.get(), "", KVD_SAVE_KIND_NONE), ERR_BAD_ARGUMENT);
    EXPECT_EQ(save(*frame, 4), ERR_BAD_ARGUMENT);
    EXPECT_EQ(save(*frame, KVD_SAVE_KIND_NONE), KVD_OK);
    // JPEG stores its sides in 16 bits, so 65535 is the largest that fits.
    EXPECT_EQ(save(*blackFrame(65536, 1, KVD_CHROMA_420), SAVE_KIND_JPEG), ERR_BAD_ARGUMENT);
    EXPECT_EQ(save(*blackFrame(1, 65536, KVD_CHROMA_420), SAVE_KIND_JPEG), ERR_BAD_ARGUMENT);
    for (const uint32_t kind : {SAVE_KIND_BMP, SAVE_KIND_RAW, SAVE_KIND_JPEG}) {
        EXPECT_EQ(kvdSaveVideoFrameToFile(frame.get(), (directory / "missing/frame").c_str(), kind),
                  ERR_OPEN_FAILED);
    }
    // The frame is good for the checks above and is spoilt just for the last two.
    frame->chromaFormat = 4;
    EXPECT_EQ(save(*frame, SAVE_KIND_RAW), ERR_BAD_CHROMA);
    EXPECT_EQ(save(*frame, SAVE_KIND_JPEG), ERR_BAD_CHROMA);
    // Dividing by an empty name gives the directory itself. It has to be empty, so a refusal has
    // to come before a file is created, and KVD_SAVE_KIND_NONE may write nothing either.
    EXPECT_TRUE(std::filesystem::is_empty(directory / ""));
}

// Writes to /dev/full fail as if the disk had no room left. A link to it takes the place of one
// output file at a time, so in a raw save each of the four files gets its turn to fail while the
// others are ordinary.
TEST_F(FrameFiles, AFullDiskIsReported) {
#ifndef __linux__
    GTEST_SKIP() << "needs /dev/full";
#endif
    // The small frame's files fail only when they are closed.
    for (const int side : {2, 256}) {
        const HostFrame frame = noiseFrame(side, side, KVD_CHROMA_420);
        for (const auto& [kind, suffix] : {std::pair{SAVE_KIND_BMP, ".bmp"},
                                           {SAVE_KIND_JPEG, ".jpg"},
                                           {SAVE_KIND_RAW, ".i"},
                                           {SAVE_KIND_RAW, ".y"},
                                           {SAVE_KIND_RAW, ".u"},
                                           {SAVE_KIND_RAW, ".v"}}) {
            const std::string path = base + suffix;
            // Earlier raw saves leave ordinary files under the other suffixes, and create_symlink
            // throws if the name exists.
            std::filesystem::remove(path);
            std::filesystem::create_symlink("/dev/full", path);
            EXPECT_EQ(save(*frame, kind), ERR_WRITE_FAILED) << suffix << " of side " << side;
            // Without this the link would stay in place, and the next raw case could fail through
            // it rather than through its own.
            std::filesystem::remove(path);
        }
    }
}

}  // namespace
}  // namespace kvd::test
