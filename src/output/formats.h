// The sample layouts of frames and of the outputs, and the numbers by which a host names them.
#pragma once

#include <kvd/output.h>

#include <cstdint>
#include <optional>

#include "core/direct_output.h"
#include "core/picture.h"

namespace kvd {

/// The YUV format that a FOURCC names, all in upper or all in lower case.
constexpr std::optional<OutputConversion> outputConversionOf(uint32_t fourcc) {
    switch (fourcc) {
        case KVD_FORMAT_YUY2:
        case KVD_FOURCC('y', 'u', 'y', '2'): return OutputConversion::kYuy2;
        case KVD_FORMAT_UYVY:
        case KVD_FOURCC('u', 'y', 'v', 'y'): return OutputConversion::kUyvy;
        case KVD_FORMAT_YV12:
        case KVD_FOURCC('y', 'v', '1', '2'): return OutputConversion::kYv12;
        case KVD_FORMAT_YVU9:
        case KVD_FOURCC('y', 'v', 'u', '9'): return OutputConversion::kYvu9;
        default: return std::nullopt;
    }
}

/// A host can write to a frame's record, so its chroma format may be anything.
constexpr std::optional<ChromaFormat> chromaFormatOf(const VideoFrame& frame) {
    if (frame.chromaFormat < KVD_CHROMA_420 || frame.chromaFormat > KVD_CHROMA_444) return std::nullopt;
    return static_cast<ChromaFormat>(frame.chromaFormat);
}

constexpr bool isPlanar(OutputConversion conversion) {
    return conversion == OutputConversion::kYv12 || conversion == OutputConversion::kYvu9;
}

/// Luma samples to a chroma sample of the output: across, and in the planar formats also down.
constexpr int chromaSpacing(OutputConversion conversion) {
    return conversion == OutputConversion::kYvu9 ? 4 : 2;
}

/// Luma samples to a chroma sample of a frame, across and down.
constexpr int chromaSpacingAcross(ChromaFormat format) { return format == ChromaFormat::k444 ? 1 : 2; }
constexpr int chromaSpacingDown(ChromaFormat format) { return format == ChromaFormat::k420 ? 2 : 1; }

}  // namespace kvd
