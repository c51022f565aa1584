// A baseline JPEG encoder (ITU-T T.81) with fixed tables and one interleaved scan.
#include <array>
#include <bit>
#include <cstdlib>

#include "core/frame.h"
#include "core/scan.h"
#include "output/formats.h"
#include "output/frame_files.h"
#include "output/jpeg_bit_writer.h"
#include "output/jpeg_dct.h"
#include "output/jpeg_tables.h"
#include "output/output_file.h"

namespace kvd {
namespace {

constexpr uint32_t kLongestSide = 65535;
constexpr const std::array<uint8_t, 64>& kZigzag = ScanTables[0];

// The ids of the quantiser and code tables, and the classes of the code tables.
constexpr int kLumaTables = 0;
constexpr int kChromaTables = 1;
constexpr int kDcClass = 0;
constexpr int kAcClass = 1;

constexpr size_t codeTableIndex(int tableClass, int id) { return 2 * tableClass + id; }

// Markers and their segments.

enum class Marker : uint8_t { kSof0 = 0xC0, kDht = 0xC4, kSoi = 0xD8, kEoi, kSos, kDqt, kApp0 = 0xE0 };

void putMarker(OutputFile& file, Marker marker) {
    file.put(0xFF);
    file.put(static_cast<uint8_t>(marker));
}

void putWord(OutputFile& file, size_t word) {
    file.put(static_cast<uint8_t>(word >> 8));
    file.put(static_cast<uint8_t>(word));
}

/// Starts a segment with `size` bytes after its length.
void beginSegment(OutputFile& file, Marker marker, size_t size) {
    putMarker(file, marker);
    putWord(file, size + 2);
}

void imgJpegWriteJfif(OutputFile& file) {
    // Version 1.02, square pixels, no thumbnail.
    constexpr std::array<uint8_t, 14> JfifHeader = {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0};
    beginSegment(file, Marker::kApp0, JfifHeader.size());
    file.write(JfifHeader);
}

void imgJpegWriteDqt(OutputFile& file, int id) {
    beginSegment(file, Marker::kDqt, 1 + kZigzag.size());
    file.put(id);
    for (const uint8_t index : kZigzag) file.put(kJpegQuantisers[id][index]);
}

void imgJpegWriteDht(OutputFile& file, int tableClass, int id) {
    const auto table = JpegHuffmanSpecList[codeTableIndex(tableClass, id)];
    beginSegment(file, Marker::kDht, 1 + table.size());
    file.put(tableClass << 4 | id);
    file.write(table);
}

void imgJpegWriteSof0(OutputFile& file, const VideoFrame& frame, ChromaFormat format) {
    const auto lumaSampling =
        static_cast<uint8_t>(chromaSpacingAcross(format) << 4 | chromaSpacingDown(format));
    // The count, then each component's id, blocks across and down, and quantiser table.
    const std::array<uint8_t, 10> components = {3, 1,    lumaSampling, kLumaTables, 2, 0x11, kChromaTables,
                                                3, 0x11, kChromaTables};
    beginSegment(file, Marker::kSof0, 5 + components.size());
    file.put(8);  // bits in a sample
    putWord(file, frame.lumaHeight);
    putWord(file, frame.lumaWidth);
    file.write(components);
}

void imgJpegWriteSos(OutputFile& file) {
    // The count, each component's id and its DC and AC tables, then coefficients 0 to 63 in full.
    constexpr std::array<uint8_t, 10> kScanHeader = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    beginSegment(file, Marker::kSos, kScanHeader.size());
    file.write(kScanHeader);
}

// The scan.

/// Codes the blocks of one component.
class ComponentCoder {
public:
    ComponentCoder(JpegBitWriter& bits, int tables, ConstSampleRows samples, ptrdiff_t sampleStep)
        : bits_(bits),
          dcCodes_(JpegCodeTables[codeTableIndex(kDcClass, tables)]),
          acCodes_(JpegCodeTables[codeTableIndex(kAcClass, tables)]),
          reciprocals_(imgJpegBuildReciprocals(kJpegQuantisers[tables])),
          samples_(samples),
          sampleStep_(sampleStep) {}

    /// Codes the block that starts at the component's sample (x, y).
    void encodeBlock(int x, int y) {
        const JpegBlock block = imgFdctQuant(samples_.from(x * sampleStep_, y), sampleStep_, reciprocals_);
        putValue(dcCodes_, 0, block[0] - lastDc_);
        lastDc_ = block[0];

        int run = 0;
        for (const uint8_t index : std::span(kZigzag).subspan(1)) {
            if (block[index] == 0) {
                ++run;
                continue;
            }
            for (; run >= 16; run -= 16) bits_.putHuffman(acCodes_[kSixteenZeros]);
            putValue(acCodes_, run, block[index]);
            run = 0;
        }
        if (run > 0) bits_.putHuffman(acCodes_[kEndOfBlock]);
    }

private:
    static constexpr int kEndOfBlock = 0x00;
    static constexpr int kSixteenZeros = 0xF0;

    /// No value needs more than nine bits with these quantisers, so every symbol has a code.
    void putValue(const HuffmanCodeTable& codes, int run, int value) {
        const auto size = static_cast<int>(std::bit_width(static_cast<unsigned>(std::abs(value))));
        bits_.putHuffman(codes[run << 4 | size]);
        bits_.putBits(value < 0 ? value - 1 : value, size);
    }

    JpegBitWriter& bits_;
    const HuffmanCodeTable& dcCodes_;
    const HuffmanCodeTable& acCodes_;
    JpegBlock reciprocals_;
    ConstSampleRows samples_;
    ptrdiff_t sampleStep_;
    int lastDc_ = 0;
};

/// Blocks that reach over the picture's edge take the frame's padding as it is.
void writeScan(OutputFile& file, const VideoFrame& frame, ChromaFormat format) {
    JpegBitWriter bits(file);
    ComponentCoder luma(bits, kLumaTables, frmPlanes(frame).luma, 1);
    ComponentCoder cb(bits, kChromaTables, frmPlanes(frame).chroma, 2);
    ComponentCoder cr(bits, kChromaTables, frmPlanes(frame).chroma.from(1, 0), 2);

    const int across = chromaSpacingAcross(format);
    const int down = chromaSpacingDown(format);
    for (int y = 0; y < static_cast<int>(frame.lumaHeight); y += down * kBlockSize) {
        for (int x = 0; x < static_cast<int>(frame.lumaWidth); x += across * kBlockSize) {
            for (int block = 0; block < across * down; ++block) {
                luma.encodeBlock(x + block % across * kBlockSize, y + block / across * kBlockSize);
            }
            cb.encodeBlock(x / across, y / down);
            cr.encodeBlock(x / across, y / down);
        }
    }
    bits.finish();
}

}  // namespace

Status imgSaveJpeg(const VideoFrame& frame, const char* baseName) {
    const auto format = chromaFormatOf(frame);
    if (!format) return ERR_BAD_CHROMA;
    if (frame.lumaWidth > kLongestSide || frame.lumaHeight > kLongestSide) return ERR_BAD_ARGUMENT;

    OutputFile file;
    if (!file.open(baseName, ".jpg")) return ERR_OPEN_FAILED;
    putMarker(file, Marker::kSoi);
    imgJpegWriteJfif(file);
    for (const int id : {kLumaTables, kChromaTables}) imgJpegWriteDqt(file, id);
    for (const int tableClass : {kDcClass, kAcClass}) {
        for (const int id : {kLumaTables, kChromaTables}) imgJpegWriteDht(file, tableClass, id);
    }
    imgJpegWriteSof0(file, frame, *format);
    imgJpegWriteSos(file);
    writeScan(file, frame, *format);
    putMarker(file, Marker::kEoi);
    return file.close() ? KVD_OK : ERR_WRITE_FAILED;
}

}  // namespace kvd
