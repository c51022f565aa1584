// Whole-frame conversion, against a plain form that works a pixel at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/rounding.h"
#include "output/frame_conversion.h"
#include "support/output_formats.h"

namespace kvd::test {
namespace {

constexpr uint32_t kAll = KVD_CONVERT_ALL_COMPONENTS;
constexpr std::array<int32_t, 8> kFormats = {KVD_FORMAT_RGB15, KVD_FORMAT_RGB16, KVD_FORMAT_RGB24,
                                             KVD_FORMAT_RGB32, KVD_FORMAT_YUY2,  KVD_FORMAT_UYVY,
                                             KVD_FORMAT_YV12,  KVD_FORMAT_YVU9};

// The RGB format values are small numbers that serve as bit depths; the character codes of the YUV
// formats lie above them.
bool isRgb(int32_t format) { return format <= KVD_FORMAT_RGB32; }

// Bytes of a row, rounded up to 16: a width of 35 takes 105 bytes in RGB24 and so a pitch of 112.
// Planar formats count one byte per pixel for the luma row, packed YUV two, so the same width
// gives 48 and 80.
int leastPitch(int32_t format, int width) {
    return roundUp(width * (isRgb(format) ? (format + 7) / 8 : planeSpacing(format) != 0 ? 1 : 2), 16);
}

void convertToRgbPlainly(OutputImage& image, const VideoFrame& frame, uint32_t flags) {
    // Depths of 15 and 16 both give two bytes, 24 gives three and 32 four.
    const int size = (image.format + 7) / 8;
    const int rows =
        static_cast<int>(roundUp(frame.lumaHeight, frame.chromaFormat == KVD_CHROMA_420 ? 2 : 1));
    for (int y = 0; y < rows; ++y) {
        // Columns go on to a multiple of 8, which can exceed the tightest pitch: a width of 35
        // gives 40 pixels, or 120 bytes in RGB24, against a pitch of 112.
        for (int x = 0; x < static_cast<int>(roundUp(frame.lumaWidth, 8)); ++x) {
            const auto [r, g, b] = plainRgbAt(frame, x, y, flags);
            const int pixel = image.format == KVD_FORMAT_RGB15   ? r >> 3 << 10 | g >> 3 << 5 | b >> 3
                              : image.format == KVD_FORMAT_RGB16 ? r >> 3 << 11 | g >> 2 << 5 | b >> 3
                                                                 : r << 16 | g << 8 | b;
            // The lowest byte goes first, so in the 24-bit and 32-bit formats a pixel lies as
            // blue, green, red. The colours fill 24 bits, which leaves the fourth byte of RGB32
            // zero.
            for (int i = 0; i < size; ++i) image.putByte(x * size + i, y, pixel >> 8 * i);
        }
    }
}

Chroma convertedChroma(const VideoFrame& frame, int32_t format, int x, int y, uint32_t flags) {
    const bool byField = planeSpacing(format) == 0 && frame.progressiveFrame == 0;
    // Packed output of an interlaced 4:2:0 frame takes chroma from the row's own field: rows 0 to
    // 7 read chroma rows 0, 1, 0, 1, 2, 3, 2, 3. Otherwise two neighbouring rows share one, as in
    // 0, 0, 1, 1.
    const int row = frame.chromaFormat != KVD_CHROMA_420 ? y : byField ? y / 4 * 2 + y % 2 : y / 2;
    // YV12 takes the second column of each pair. This tells in 4:4:4, where both columns have
    // chroma of their own.
    Chroma chroma = chromaAt(frame, format == KVD_FORMAT_YV12 ? x + 1 : x, row);
    if (frame.chromaFormat == KVD_CHROMA_444 && (format == KVD_FORMAT_UYVY || format == KVD_FORMAT_YV12)) {
        // These two conversions from 4:4:4 lose the lowest bit of Cb, so 131 becomes 130, while Cr
        // keeps its own.
        chroma.cb &= 254;
    }
    // A component that is switched off is written as neutral 128, and luma likewise as black 16,
    // so the bytes are still filled.
    return {(flags & CONVERT_FLAG_CB) != 0 ? chroma.cb : 128,
            (flags & CONVERT_FLAG_CR) != 0 ? chroma.cr : 128};
}

void convertToYuvPlainly(OutputImage& image, const VideoFrame& frame, uint32_t flags) {
    const int spacing = planeSpacing(image.format);
    const bool pairsRows = spacing == 0 && frame.chromaFormat == KVD_CHROMA_420;
    // Packed 4:2:0 works in groups of rows that share chroma: two in a progressive frame, four in
    // an interlaced one, where each field has its pair. A height of 13 becomes 14 or 16; in the
    // other cases it stays 13.
    const int rows = static_cast<int>(roundUp(frame.lumaHeight, !pairsRows                    ? 1
                                                                : frame.progressiveFrame != 0 ? 2
                                                                                              : 4));
    // Planar output copies the whole stride, padding included, while packed output stops at a
    // multiple of 16 pixels.
    const int width = static_cast<int>(spacing != 0 ? frame.lumaStride : roundUp(frame.lumaWidth, 16));
    for (int y = 0; y < rows; ++y) {
        // A chroma row is written just where its whole group of luma rows exists. With a spacing
        // of 4 and 13 rows, those are rows 0, 4 and 8, as the group at 12 would need 16.
        const bool hasChroma = spacing == 0 || (y % spacing == 0 && y + spacing <= rows);
        for (int x = 0; x < width; ++x) {
            image.putLuma(x, y, (flags & CONVERT_FLAG_LUMA) != 0 ? lumaAt(frame, x, y) : 16);
            if (hasChroma && x % std::max(spacing, 2) == 0) {
                image.putChroma(x, y, convertedChroma(frame, image.format, x, y, flags));
            }
        }
    }
}

// The image comes by value, so the caller's copy stays unwritten for the library to fill.
Bytes plainConversion(OutputImage image, const VideoFrame& frame, uint32_t flags) {
    (isRgb(image.format) ? convertToRgbPlainly : convertToYuvPlainly)(image, frame, flags);
    return image.bytes;
}

/// Converts into the tightest buffer allowed, and into planes with room for all the padding.
void expectPlainConversions(const VideoFrame& frame, int32_t format, uint32_t flags, KernelForm form) {
    SCOPED_TRACE(testing::Message() << frame.lumaWidth << "x" << frame.lumaHeight << ", chroma format "
                                    << frame.chromaFormat << ", progressive " << frame.progressiveFrame
                                    << ", into " << formatName(format) << " with flags " << flags
                                    << ", kernel form " << static_cast<int>(form));
    const int height =
        static_cast<int>(roundUp(frame.lumaHeight, frame.chromaFormat == KVD_CHROMA_420 ? 2 : 1));
    OutputImage tight(format, leastPitch(format, static_cast<int>(frame.lumaWidth)), height);
    // The expectation starts from the same unwritten bytes, so a byte that the library writes
    // outside the picture shows up as a difference.
    Bytes expected = plainConversion(tight, frame, flags);
    ASSERT_EQ(ccConvertFrame(frame, format, tight.plane(0), tight.pitch, tight.height, flags, form), KVD_OK);
    EXPECT_EQ(firstDifference(tight.bytes, expected), "");

    // Adding 80 keeps the pitch a multiple of 16. The call for planes takes no height, so the
    // buffer itself has to offer the spare rows.
    OutputImage roomy(format, tight.pitch + 80, height + 8);
    expected = plainConversion(roomy, frame, flags);
    ASSERT_EQ(ccConvertFrameToPlanes(frame, format, {roomy.plane(0), roomy.plane(1), roomy.plane(2)},
                                     roomy.pitch, flags, form),
              KVD_OK);
    EXPECT_EQ(firstDifference(roomy.bytes, expected), "");
}

/// Every form of the kernels that this processor runs.
std::vector<KernelForm> formsHere() {
    // SSE2 is taken as present; the AVX2 form is added after a check, since its instructions would
    // fault on a processor without them.
    std::vector forms{KernelForm::kSse2};
    if (ccWidestKernelForm() == KernelForm::kAvx2) forms.push_back(KernelForm::kAvx2);
    return forms;
}

TEST(FrameConversion, MatchesThePlainFormAndStaysInsideThePitchAndTheHeight) {
    for (const KernelForm form : formsHere())
        for (const auto& [width, height] : {std::pair{1, 1}, {35, 13}, {48, 6}, {74, 9}, {91, 16}, {120, 3}})
            for (const int chromaFormat : kChromaFormats) {
                const HostFrame frame = noiseFrame(width, height, chromaFormat);
                for (const int progressive : {0, 1}) {
                    // The samples stay the same for both values, so a difference between them
                    // comes from the choice of chroma rows.
                    frame->progressiveFrame = progressive;
                    for (const int32_t format : kFormats)
                        for (const uint32_t flags : {kAll, kAll | CONVERT_FLAG_SWAP_RB, 1U, 2U, 12U, 0xF3U})
                            expectPlainConversions(*frame, format, flags, form);
                }
            }
}

TEST(FrameConversion, TruncatesColours) {
    struct Case {
        uint8_t luma, cb, cr;
        std::array<int, 3> rgb;
    };
    // Luma 235 with neutral chroma has to give 254, not 255. Other rows go beyond the usual range
    // and check that results stop at 0 and 255.
    constexpr Case kCases[] = {
        {0, 128, 128, {0, 0, 0}},   {235, 128, 128, {254, 254, 254}}, {81, 90, 240, {254, 0, 0}},
        {145, 54, 34, {0, 255, 0}}, {41, 240, 110, {0, 0, 254}},      {16, 255, 255, {202, 0, 255}},
        {16, 0, 0, {0, 154, 0}},    {235, 255, 255, {255, 101, 255}},
    };
    // One pixel suffices, as 4:2:2 does not ask for an even height. Cb and Cr lie side by side in
    // one plane.
    const HostFrame frame = blackFrame(1, 1, KVD_CHROMA_422);
    for (const Case& colour : kCases) {
        frame->lumaPlane[0] = colour.luma;
        frame->chromaPlane[0] = colour.cb;
        frame->chromaPlane[1] = colour.cr;
        std::array<uint8_t, 16> row{};
        ASSERT_EQ(kvdConvertVideoFrameMT(nullptr, frame.get(), KVD_FORMAT_RGB32, row.data(), 16, 1, kAll),
                  KVD_OK);
        // The row holds blue first, so it is read backwards to compare with red, green, blue.
        EXPECT_EQ((std::array<int, 3>{row[2], row[1], row[0]}), colour.rgb);
    }
}

TEST(FrameConversion, TakesFormatsInLowerCase) {
    const HostFrame frame = noiseFrame(32, 8, KVD_CHROMA_420);
    for (const int32_t format : kYuvFormats) {
        OutputImage image(format, 64, 8);
        const Bytes expected = plainConversion(image, *frame, kAll);
        // Setting bit 0x20 turns a capital letter into a small one, 'Y' 0x59 into 'y' 0x79, and
        // leaves digits alone, as '2' 0x32 has it already.
        const int32_t lowerCase = format | KVD_FOURCC(0x20, 0x20, 0x20, 0x20);
        ASSERT_EQ(kvdConvertVideoFrame(frame.get(), lowerCase, image.plane(0), 64, 8, kAll), KVD_OK);
        EXPECT_EQ(firstDifference(image.bytes, expected), "") << formatName(lowerCase);
    }
}

TEST(FrameConversion, RefusesBadArgumentsBeforeWriting) {
    struct Case {
        const char* fault;
        int32_t format, pitch, height;
        uint32_t flags = kAll;
        int32_t chromaFormat = KVD_CHROMA_420;
    };
    // Against the frame of 40 by 10 each row breaks a rule. A 32-bit row needs 40 * 4 = 160 bytes,
    // so 144 is too short; 168 is long enough but no multiple of 16.
    constexpr Case kCases[] = {
        {"unknown depth", 17, 160, 10},
        {"mixed case", KVD_FOURCC('Y', 'u', 'y', '2'), 160, 10},
        {"no component", KVD_FORMAT_RGB32, 160, 10, CONVERT_FLAG_SWAP_RB},
        {"negative pitch and height", KVD_FORMAT_RGB32, -160, -10},
        {"unaligned pitch", KVD_FORMAT_RGB32, 168, 10},
        {"pitch below the width", KVD_FORMAT_YV12, 32, 10},
        {"pitch below a YUY2 row", KVD_FORMAT_YUY2, 64, 10},
        {"pitch below a 24-bit row", KVD_FORMAT_RGB24, 112, 10},
        {"pitch below a 32-bit row", KVD_FORMAT_RGB32, 144, 10},
        {"too few rows", KVD_FORMAT_RGB32, 160, 8},
        {"odd height for 4:2:0", KVD_FORMAT_RGB32, 160, 11},
        {"chroma format 0", KVD_FORMAT_RGB32, 160, 10, kAll, 0},
        {"chroma format 4", KVD_FORMAT_RGB32, 160, 10, kAll, 4},
    };
    const HostFrame frame = noiseFrame(40, 10, KVD_CHROMA_420);
    const Bytes untouched(kGuardBytes, kUnwritten);
    Bytes buffer = untouched;
    uint8_t* const plane = buffer.data();

    EXPECT_EQ(kvdConvertVideoFrame(nullptr, KVD_FORMAT_YUY2, plane, 80, 10, kAll), ERR_BAD_ARGUMENT);
    EXPECT_EQ(kvdConvertVideoFrame(frame.get(), KVD_FORMAT_YUY2, nullptr, 80, 10, kAll), ERR_BAD_ARGUMENT);
    EXPECT_EQ(kvdConvertVideoFrameEx(frame.get(), KVD_FORMAT_YV12, plane, nullptr, plane, 48, kAll),
              ERR_BAD_ARGUMENT);
    EXPECT_EQ(kvdConvertVideoFrameEx(frame.get(), KVD_FORMAT_YVU9, plane, plane, nullptr, 48, kAll),
              ERR_BAD_ARGUMENT);
    for (const Case& call : kCases) {
        frame->chromaFormat = call.chromaFormat;
        EXPECT_EQ(kvdConvertVideoFrame(frame.get(), call.format, plane, call.pitch, call.height, call.flags),
                  ERR_BAD_ARGUMENT)
            << call.fault;
    }
    // This has to come before the last call, which is valid and writes to the buffer.
    EXPECT_EQ(firstDifference(buffer, untouched), "");

    // The last refused case left chroma format 4 in the frame. A packed format has no chroma
    // planes, so null is accepted for them below.
    frame->chromaFormat = KVD_CHROMA_420;
    EXPECT_EQ(kvdConvertVideoFrameEx(frame.get(), KVD_FORMAT_YUY2, plane, nullptr, nullptr, 80, kAll),
              KVD_OK);
}

}  // namespace
}  // namespace kvd::test
