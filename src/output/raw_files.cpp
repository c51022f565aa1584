/*
 * Dumps a decoded frame as headerless planes, one file each for luma, Cb and Cr, beside a small
 * text file giving the chroma format and luma size needed to read them. The description is written
 * first, and a failure there ends the save before a plane file is opened.
 */
#include <array>
#include <string>
#include <vector>

#include "core/frame.h"
#include "output/formats.h"
#include "output/frame_files.h"
#include "output/output_file.h"
#include "output/row_operations.h"

namespace kvd {
namespace {

Status saveDescription(const VideoFrame& frame, const char* baseName) {
    constexpr std::array<const char*, 3> kChromaNames = {"420", "422", "444"};
    // Nothing here bounds the index, so the caller must have checked the chroma format. A 4:2:0
    // frame of 720 by 480 gives "420  720  480", without a newline.
    const std::string text = std::string(kChromaNames[frame.chromaFormat - KVD_CHROMA_420]) + "  " +
                             std::to_string(frame.lumaWidth) + "  " + std::to_string(frame.lumaHeight);
    OutputFile file;
    if (!file.open(baseName, ".i")) return ERR_OPEN_FAILED;
    file.write(text.data(), text.size());
    return file.close() ? KVD_OK : ERR_WRITE_FAILED;
}

void writeChroma(const VideoFrame& frame, OutputFile& cbFile, OutputFile& crFile) {
    // A row holds Cb and Cr interleaved and `chromaWidth` counts both: 720 bytes yield 360 samples
    // for each file.
    std::vector<uint8_t> cb(frame.chromaWidth / 2);
    std::vector<uint8_t> cr(cb.size());
    for (int row = 0; row < static_cast<int>(frame.chromaHeight); ++row) {
        splitChromaRow<ChromaSampler<1>, 1>(cb.data(), cr.data(), frmPlanes(frame).chroma[row],
                                            std::ssize(cb), AllComponents{});
        cbFile.write(cb);
        crFile.write(cr);
    }
}

}  // namespace

Status imgSaveRawPlanes(const VideoFrame& frame, const char* baseName) {
    if (!chromaFormatOf(frame)) return ERR_BAD_CHROMA;
    if (const Status status = saveDescription(frame, baseName); status != KVD_OK) return status;

    OutputFile luma, cb, cr;
    if (!luma.open(baseName, ".y") || !cb.open(baseName, ".u") || !cr.open(baseName, ".v")) {
        return ERR_OPEN_FAILED;
    }
    for (int row = 0; row < static_cast<int>(frame.lumaHeight); ++row) {
        luma.write(frmPlanes(frame).luma[row], frame.lumaWidth);
    }
    writeChroma(frame, cb, cr);
    // After a failed close the remaining files are closed by their handles.
    return luma.close() && cb.close() && cr.close() ? KVD_OK : ERR_WRITE_FAILED;
}

}  // namespace kvd
