#include "y4m_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace kvd::decode {
namespace {

FILE* binaryStdout() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    return stdout;
}

/// MPEG's frame rates are whole multiples of 1 / 1001 when no extension divides them; others are rounded.
std::string rateTag(double framesPerSecond) {
    constexpr long kDenominator = 1001;
    const long numerator = std::lround(framesPerSecond * kDenominator);
    const long common = std::gcd(numerator, kDenominator);
    return std::to_string(numerator / common) + ":" + std::to_string(kDenominator / common);
}

/// A frame coded as two field pictures has topFieldFirst 0 in either order, so that stays unknown.
const char* interlaceTag(const VideoFrame& frame) {
    if (frame.progressiveFrame) return "p";
    return frame.topFieldFirst ? "t" : "?";
}

/// The pixel's width to its height, or 0:0 for a code that gives none. MPEG-1 codes the pixel's height to
/// its width (ISO/IEC 11172-2), MPEG-2 square pixels or the picture's shape (ISO/IEC 13818-2).
std::string aspectTag(int code, const StreamInfo& info) {
    // In ten-thousandths, for codes 1 to 14.
    constexpr std::array<long, 15> kMpeg1Heights = {0,    10000, 6735,  7031,  7615,  8055,  8437, 8935,
                                                    9157, 9815,  10255, 10695, 10950, 11575, 12015};
    // Width and height, for codes 1 to 4; code 1 is the pixel's.
    constexpr std::array<std::array<long, 2>, 5> kMpeg2Shapes = {
        {{0, 0}, {1, 1}, {4, 3}, {16, 9}, {221, 100}}};

    long width = 0;
    long height = 0;
    if (info.mpegVersion == KVD_MPEG_1 && code > 0 && code < std::ssize(kMpeg1Heights)) {
        width = kMpeg1Heights[1];
        height = kMpeg1Heights[code];
    } else if (info.mpegVersion == KVD_MPEG_2 && code == 1) {
        width = height = 1;
    } else if (info.mpegVersion == KVD_MPEG_2 && code > 1 && code < std::ssize(kMpeg2Shapes)) {
        width = kMpeg2Shapes[code][0] * info.height;
        height = kMpeg2Shapes[code][1] * info.width;
    }
    const long common = std::max(std::gcd(width, height), 1L);
    return std::to_string(width / common) + ":" + std::to_string(height / common);
}

const char* chromaTag(const VideoFrame& frame, const StreamInfo& info) {
    if (frame.chromaFormat == KVD_CHROMA_444) return "444";
    if (frame.chromaFormat == KVD_CHROMA_422) return "422";
    return info.mpegVersion == KVD_MPEG_1 ? "420jpeg" : "420mpeg2";
}

}  // namespace

Y4mWriter::Y4mWriter(const std::string& path, const VideoFrame& first, const StreamInfo& info, int aspectCode)
    : name_(path == "-" ? "standard output" : path),
      file_(path == "-" ? binaryStdout() : std::fopen(path.c_str(), "wb"), std::fclose),
      width_(first.lumaWidth),
      height_(first.lumaHeight),
      chromaFormat_(first.chromaFormat) {
    if (!file_) failWithErrno();
    chromaRow_.resize(chromaFormat_ == KVD_CHROMA_444 ? width_ : (width_ + 1) / 2);
    if (std::fprintf(file_.get(), "YUV4MPEG2 W%u H%u F%s I%s A%s C%s\n", width_, height_,
                     rateTag(info.framesPerSecond).c_str(), interlaceTag(first),
                     aspectTag(aspectCode, info).c_str(), chromaTag(first, info)) < 0)
        failWithErrno();
}

void Y4mWriter::write(const VideoFrame& frame) {
    if (frame.lumaWidth != width_ || frame.lumaHeight != height_ || frame.chromaFormat != chromaFormat_)
        throw std::runtime_error("the picture format changes at frame " +
                                 std::to_string(frame.displayNumber) +
                                 ", which Y4M can't hold; choose another --format");

    constexpr std::string_view kMarker = "FRAME\n";
    put(kMarker.data(), kMarker.size());
    for (size_t y = 0; y < height_; ++y) put(frame.lumaPlane + y * frame.lumaStride, width_);
    putChroma(frame, 0);
    putChroma(frame, 1);
}

/// Y4M rounds an odd 4:2:0 height up where chromaHeight rounds it down. Planes hold whole macroblocks, so
/// the extra row is there.
void Y4mWriter::putChroma(const VideoFrame& frame, int component) {
    const size_t rows = chromaFormat_ == KVD_CHROMA_420 ? (height_ + 1) / 2 : height_;
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t* samples = frame.chromaPlane + y * frame.chromaStride + component;
        for (size_t x = 0; x < chromaRow_.size(); ++x) chromaRow_[x] = samples[2 * x];
        put(chromaRow_.data(), chromaRow_.size());
    }
}

void Y4mWriter::finish() {
    if (std::fclose(file_.release()) != 0) failWithErrno();
}

void Y4mWriter::put(const void* bytes, size_t size) {
    if (std::fwrite(bytes, 1, size, file_.get()) != size) failWithErrno();
}

void Y4mWriter::failWithErrno() const { throw std::runtime_error(name_ + ": " + std::strerror(errno)); }

}  // namespace kvd::decode
