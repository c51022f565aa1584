// What decoding needs to know of a picture: latched from the headers once, when the picture starts.
#pragma once

#include <array>
#include <cstdint>

namespace kvd {

// The enumerators have the values of their syntax elements.
enum class ChromaFormat : uint8_t { k420 = 1, k422, k444 };
enum class PictureType : uint8_t { kI = 1, kP, kB, kD };
enum class PictureStructure : uint8_t { kTopField = 1, kBottomField, kFrame };
enum class ScalableMode : uint8_t { kDataPartitioning, kSpatial, kSnr, kTemporal, kNone = 15 };

/// Which inverse DCT serves at full size.
enum class Precision : uint8_t { kFloat = 1, kInteger };

/// Indices of the arrays that hold one element for each direction of prediction.
inline constexpr int kForward = 0;
inline constexpr int kBackward = 1;

inline constexpr int kMacroblockSize = 16;
inline constexpr int kBlockSize = 8;
inline constexpr int kLumaBlocks = 4;
inline constexpr int kMaxBlocks = 12;

constexpr int blocksPerMacroblock(ChromaFormat format) {
    return kLumaBlocks + (1 << static_cast<int>(format));
}

/// Bytes in a row of a full-size macroblock's chroma, with Cb and Cr interleaved.
constexpr int chromaBytesPerRow(ChromaFormat format) { return format == ChromaFormat::k444 ? 32 : 16; }

/// Rows of a full-size macroblock's chroma.
constexpr int chromaRows(ChromaFormat format) { return format == ChromaFormat::k420 ? 8 : 16; }

/// Weights in coefficient order: horizontal frequency u and vertical frequency v at 8u + v.
using QuantMatrix = std::array<uint8_t, 64>;

struct QuantMatrices {
    QuantMatrix intra, nonIntra, chromaIntra, chromaNonIntra;

    bool operator==(const QuantMatrices&) const = default;
};

/// Only values that the syntax allows get here; a picture with others is not decoded.
struct PictureParameters {
    // The host's choices.
    int reduceCoefficient = 1;
    Precision precision = Precision::kInteger;

    // The sequence.
    bool mpeg2 = false;
    ChromaFormat chromaFormat = ChromaFormat::k420;
    int codedWidth = 0;            ///< of the full-size frame, in whole macroblocks' samples
    int codedHeight = 0;           ///< likewise; a multiple of 32 in an interlaced sequence
    bool hasRowExtension = false;  ///< slices carry slice_vertical_position_extension
    bool hasPriorityBreakpoint = false;
    ScalableMode scalableMode = ScalableMode::kNone;
    QuantMatrices quantMatrices{};

    // The picture.
    PictureType type = PictureType::kI;
    PictureStructure structure = PictureStructure::kFrame;
    bool secondField = false;
    bool topFieldFirst = false;
    bool framePredFrameDct = true;
    bool concealmentVectors = false;
    bool qScaleType = false;
    bool intraVlcFormat = false;
    bool alternateScan = false;
    uint8_t intraDcPrecision = 0;
    uint8_t weightCodeTableIndex = 0;
    std::array<std::array<uint8_t, 2>, 2> rSizes{};  ///< f_code - 1 (0..14), [direction][component]
    std::array<bool, 2> fullPel{};                   ///< by direction; never set in MPEG-2

    bool isField() const { return structure != PictureStructure::kFrame; }

    /// 1 in a bottom field, else 0.
    int fieldParity() const { return structure == PictureStructure::kBottomField ? 1 : 0; }
};

}  // namespace kvd
