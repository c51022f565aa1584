#include <kvd/output.h>

#include <utility>
#include <vector>

#include "core/rounding.h"
#include "output/frame_conversion.h"
#include "output/frame_files.h"
#include "output/output_file.h"

namespace kvd {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;
constexpr uint32_t kBytesPerPixel = 3;

void writeHeaders(OutputFile& file, uint32_t width, uint32_t height, uint32_t pixelBytes) {
    const auto field = [&file](int size, uint32_t value) {
        for (int i = 0; i < size; ++i) file.put(static_cast<uint8_t>(value >> 8 * i));
    };
    file.write("BM", 2);
    field(4, kHeadersSize + pixelBytes);
    field(4, 0);  // reserved
    field(4, kHeadersSize);

    field(4, kInfoHeaderSize);
    field(4, width);
    field(4, height);  // positive: the bottom row comes first
    field(2, 1);       // planes
    field(2, 8 * kBytesPerPixel);
    field(4, 0);  // no compression
    field(4, pixelBytes);
    for (int i = 0; i < 4; ++i) field(4, 0);  // no resolution across or down, no colours used or important
}

}  // namespace

Status imgSaveBmp(const VideoFrame& frame, const char* baseName) {
    const uint64_t width = roundUp<uint64_t>(frame.lumaWidth, 2);
    const uint64_t height = roundUp<uint64_t>(frame.lumaHeight, 2);
    const uint64_t rowBytes = roundUp(width * kBytesPerPixel, 4);
    const uint64_t pitch = roundUp(width, 16) * kBytesPerPixel;
    // The file gives its own size in 32 bits.
    if (!std::in_range<uint32_t>(kHeadersSize + pitch * height)) return ERR_BAD_ARGUMENT;

    OutputFile file;
    if (!file.open(baseName, ".bmp")) return ERR_OPEN_FAILED;

    // What the even sides add shows the frame's padding, or black where the conversion leaves it out.
    std::vector<uint8_t> pixels(static_cast<size_t>(pitch * height));
    const Status status = ccConvertFrame(frame, KVD_FORMAT_RGB24, pixels.data(), static_cast<int32_t>(pitch),
                                         static_cast<int32_t>(height), KVD_CONVERT_ALL_COMPONENTS);
    if (status != KVD_OK) return status;

    writeHeaders(file, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                 static_cast<uint32_t>(rowBytes * height));
    for (uint64_t row = height; row-- > 0;) {
        file.write(pixels.data() + row * pitch, static_cast<size_t>(rowBytes));
    }
    return file.close() ? KVD_OK : ERR_WRITE_FAILED;
}

}  // namespace kvd
