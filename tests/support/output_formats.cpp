/*
 * Builds frames to convert, works out RGB values one pixel at a time in integer arithmetic, and
 * lays out output pictures byte by byte. planeStart() holds the layout that the constructor of
 * OutputImage, plane() and the planar chroma writes share. The guard bytes belong to an image's
 * buffer, so firstDifference() on two whole buffers covers them too.
 */
#include "support/output_formats.h"

#include <algorithm>
#include <random>
#include <stdexcept>

namespace kvd::test {
namespace {

// For YV12 with a pitch of 32 and 16 rows, planes 0 to 2 start at 0, 512 and 640, and index 3
// gives 768, the end of the picture. Packed formats get their end for every index above 0.
size_t planeStart(const OutputImage& image, int index) {
    if (index == 0) return 0;
    const size_t size = static_cast<size_t>(image.pitch) * image.height;
    const size_t spacing = planeSpacing(image.format);
    return size + (spacing == 0 ? 0 : (index - 1) * (size / (spacing * spacing)));
}

}  // namespace

std::string formatName(int32_t format) {
    if (format <= KVD_FORMAT_RGB32) return "RGB" + std::to_string(format);
    return {reinterpret_cast<const char*>(&format), sizeof format};
}

HostFrame blackFrame(int width, int height, int chromaFormat) {
    VideoFrame* frame = nullptr;
    if (kvdCreateVideoFrameWHC(&frame, width, height, chromaFormat) != KVD_OK) {
        throw std::runtime_error("can't create a frame");
    }
    return HostFrame(frame);
}

HostFrame noiseFrame(int width, int height, int chromaFormat) {
    HostFrame frame = blackFrame(width, height, chromaFormat);
    // The seed comes from the arguments alone, and one generator fills luma, then chroma, so
    // swapping the fills would change the noise.
    std::mt19937 random(width * height + chromaFormat);
    const auto noise = [&] { return static_cast<uint8_t>(random()); };
    std::generate_n(frame->lumaPlane, frame->lumaSize, noise);
    std::generate_n(frame->chromaPlane, frame->chromaSize, noise);
    return frame;
}

Chroma chromaAt(const VideoFrame& frame, int x, int row) {
    const int column = frame.chromaFormat == KVD_CHROMA_444 ? x : x / 2;
    return {cbAt(frame, column, row), crAt(frame, column, row)};
}

std::array<int, 3> plainRgb(int luma, Chroma chroma) {
    // The scale of 4096 is taken off in two steps, >> 10 here and >> 2 in channel(): luma 235
    // gives 1019, then 254 with neutral chroma. The green terms are each rounded down before they
    // are added; joining them first could change the sum by one.
    const int y = 4769 * std::max(luma - 16, 0) >> 10;
    const int u = chroma.cb - 128;
    const int v = chroma.cr - 128;
    const auto channel = [y](int term) { return std::clamp((y + term) >> 2, 0, 255); };
    return {channel(6537 * v >> 10), channel((-3338 * v >> 10) + (-1597 * u >> 10)), channel(8258 * u >> 10)};
}

std::array<int, 3> plainRgbAt(const VideoFrame& frame, int x, int y, uint32_t flags) {
    // In 4:4:4 both pixels of a pair take the chroma of the odd column, so 6 and 7 read column 7;
    // otherwise x | 1 changes nothing.
    Chroma chroma = chromaAt(frame, x | 1, frame.chromaFormat == KVD_CHROMA_420 ? y / 2 : y);
    if (frame.chromaFormat == KVD_CHROMA_444) chroma.cb &= 254;
    if ((flags & CONVERT_FLAG_CB) == 0) chroma.cb = 128;
    if ((flags & CONVERT_FLAG_CR) == 0) chroma.cr = 128;
    auto rgb = plainRgb((flags & CONVERT_FLAG_LUMA) != 0 ? lumaAt(frame, x, y) : 16, chroma);
    if ((flags & CONVERT_FLAG_SWAP_RB) != 0) std::swap(rgb[0], rgb[2]);
    return rgb;
}

OutputImage::OutputImage(int32_t format, int pitch, int height)
    : format(format), pitch(pitch), height(height) {
    bytes.assign(planeStart(*this, 3) + kGuardBytes, kUnwritten);
}

uint8_t* OutputImage::plane(int index) { return &bytes[planeStart(*this, index)]; }

void OutputImage::putByte(int column, int y, int value) {
    if (column < pitch && y < height) bytes[y * pitch + column] = static_cast<uint8_t>(value);
}

void OutputImage::putLuma(int x, int y, int value) {
    putByte(planeSpacing(format) != 0 ? x : 2 * x + (format == KVD_FORMAT_UYVY ? 1 : 0), y, value);
}

void OutputImage::putChroma(int x, int y, Chroma chroma) {
    const int spacing = planeSpacing(format);
    if (spacing == 0) {
        // Two pixels share four bytes: for x = 6 or 7, YUY2 has Cb at 13 and Cr at 15, UYVY at 12
        // and 14.
        const int column = x / 2 * 4 + (format == KVD_FORMAT_YUY2 ? 1 : 0);
        putByte(column, y, chroma.cb);
        putByte(column + 2, y, chroma.cr);
    } else if (x < pitch && y < height) {
        const int offset = y / spacing * (pitch / spacing) + x / spacing;
        plane(1)[offset] = static_cast<uint8_t>(chroma.cr);
        plane(2)[offset] = static_cast<uint8_t>(chroma.cb);
    }
}

std::string firstDifference(const Bytes& actual, const Bytes& expected) {
    if (actual.size() != expected.size()) {
        return std::to_string(actual.size()) + " bytes instead of " + std::to_string(expected.size());
    }
    // This form of mismatch() checks only the end of the first range, so the sizes have to be
    // equal by now.
    const auto [found, wanted] = std::mismatch(actual.begin(), actual.end(), expected.begin());
    if (found == actual.end()) return {};
    return "byte " + std::to_string(found - actual.begin()) + " is " + std::to_string(*found) +
           " instead of " + std::to_string(*wanted);
}

}  // namespace kvd::test
