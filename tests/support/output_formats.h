// Frames to convert, and the output formats worked out a pixel at a time.
#pragma once

#include <kvd/output.h>

#include <array>
#include <string>

#include "support/frames.h"

namespace kvd::test {

inline constexpr std::array<int32_t, 4> kYuvFormats = {KVD_FORMAT_YUY2, KVD_FORMAT_UYVY, KVD_FORMAT_YV12,
                                                       KVD_FORMAT_YVU9};
inline constexpr std::array<int32_t, 3> kChromaFormats = {KVD_CHROMA_420, KVD_CHROMA_422, KVD_CHROMA_444};

/// What output buffers hold before they are written, and how much of it follows their end.
inline constexpr uint8_t kUnwritten = 0xA5;
inline constexpr size_t kGuardBytes = 4096;

std::string formatName(int32_t format);

/// How many times smaller a format's chroma planes are each way; 0 if it has none.
inline int planeSpacing(int32_t format) {
    return format == KVD_FORMAT_YV12 ? 2 : format == KVD_FORMAT_YVU9 ? 4 : 0;
}

HostFrame blackFrame(int width, int height, int chromaFormat);

/// A frame of noise, in its padding too; the same at every call.
HostFrame noiseFrame(int width, int height, int chromaFormat);

struct Chroma {
    int cb, cr;
};

/// The pair that covers luma column `x` in chroma row `row`.
Chroma chromaAt(const VideoFrame& frame, int x, int row);

/// Red, green and blue of a pixel, as the RGB conversions define them.
std::array<int, 3> plainRgb(int luma, Chroma chroma);

/// Likewise at a place in a frame; `flags` are those of a conversion.
std::array<int, 3> plainRgbAt(const VideoFrame& frame, int x, int y,
                              uint32_t flags = KVD_CONVERT_ALL_COMPONENTS);

/// A picture in a host's memory, with its planes one after the other and guard bytes behind them.
struct OutputImage {
    OutputImage(int32_t format, int pitch, int height);

    /// These drop what lies beyond the pitch or the height. `x` and `y` count luma samples.
    void putByte(int column, int y, int value);
    void putLuma(int x, int y, int value);
    void putChroma(int x, int y, Chroma chroma);

    /// Where plane 0 (the first), 1 (Cr) or 2 (Cb) starts.
    uint8_t* plane(int index);

    int32_t format;
    int pitch, height;
    Bytes bytes;
};

/// Empty if the two are equal, else where and how they first differ.
std::string firstDifference(const Bytes& actual, const Bytes& expected);

}  // namespace kvd::test
