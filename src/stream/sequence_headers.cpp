// The headers above the picture (ISO/IEC 13818-2, 6.2.2).
#include <algorithm>
#include <array>
#include <span>

#include "core/scan.h"
#include "stream/headers.h"

namespace kvd {
namespace {

// The stream counts the bit rate in units of 400 bits a second. The record holds it multiplied
// out, so the extension must divide by this before it can join its upper bits on.
constexpr uint32_t kBitRateUnit = 400;
// The widths of the lower parts that the sequence header carries. The extension's bits go directly
// above them, so reading and joining must use the same widths.
constexpr unsigned kBitRateBits = 18;
constexpr unsigned kSizeBits = 12;
constexpr uint8_t kDefaultMatrixCoefficients = 5;

// clang-format off
constexpr QuantMatrix DefaultIntraMatrix = {
     8, 16, 19, 22, 22, 26, 26, 27,
    16, 16, 22, 22, 26, 27, 27, 29,
    19, 22, 26, 26, 27, 29, 29, 35,
    22, 24, 27, 27, 29, 32, 34, 38,
    26, 27, 29, 29, 32, 35, 38, 46,
    27, 29, 34, 34, 35, 40, 46, 56,
    29, 34, 34, 37, 40, 48, 56, 69,
    34, 37, 38, 40, 48, 58, 69, 83,
};
// clang-format on

constexpr uint8_t kDefaultNonIntraWeight = 16;

using Matrix = std::span<uint8_t, 64>;

/// Reads a load flag and, if it is set, the matrix, which also replaces its `twin`. Returns the flag.
uint8_t hdrLoadQuantMatrix(BitReader& bits, Matrix matrix, Matrix twin) {
    // A clear flag leaves both matrices as they were, so the defaults or the weights loaded last
    // stay in force.
    if (!bsGetFlag(bits)) return 0;
    // Each weight is read once and stored twice, at the place that the scan table names. Where
    // `matrix` and `twin` are the same, the second store changes nothing.
    for (const uint8_t index : ScanTables[0]) matrix[index] = twin[index] = bsGetBits(bits, 8);
    return 1;
}

// Reads the intra matrix before the non-intra one, as the stream has them. Each one loaded also
// overwrites its chroma matrix, so chroma weights of their own must be read after this call.
void loadLumaMatrices(BitReader& bits, QuantMatrixRecord& matrices) {
    matrices.loadIntraQuantiserMatrix =
        hdrLoadQuantMatrix(bits, matrices.intraMatrix, matrices.chromaIntraMatrix);
    matrices.loadNonIntraQuantiserMatrix =
        hdrLoadQuantMatrix(bits, matrices.nonIntraMatrix, matrices.chromaNonIntraMatrix);
}

/// A sequence is MPEG-1 until an extension says otherwise.
void resetToMpeg1(Headers& headers) {
    // hdrSetFramePeriod reads the frame rate extensions of this record for MPEG-1 too, so values
    // left from an earlier MPEG-2 sequence would scale the period wrongly.
    headers.sequenceExtension = {};
    headers.sequenceExtension.progressiveSequence = 1;
    headers.sequenceExtension.chromaFormat = KVD_CHROMA_420;
    // A display extension without a colour description doesn't touch this field, so the default
    // has to stand before one is parsed.
    headers.sequenceDisplay.matrixCoefficients = kDefaultMatrixCoefficients;
    headers.scalableMode = ScalableMode::kNone;
    headers.weightCodeTableIndex = 0;
    hdrResetPictureCoding(headers);

    // Chroma starts out with the weights of luma. The two differ only once a quant matrix
    // extension loads chroma weights of its own.
    QuantMatrixRecord& matrices = headers.matrices;
    std::ranges::copy(DefaultIntraMatrix, matrices.intraMatrix);
    std::ranges::copy(DefaultIntraMatrix, matrices.chromaIntraMatrix);
    std::ranges::fill(matrices.nonIntraMatrix, kDefaultNonIntraWeight);
    std::ranges::fill(matrices.chromaNonIntraMatrix, kDefaultNonIntraWeight);
}

// Puts the extension above the low `valueBits` bits of the value: 720 with 12 bits and an
// extension of 1 gives 4096 + 720 = 4816. The mask drops upper bits joined on before, so a second
// extension replaces the first: 4816 with an extension of 0 is 720 again.
constexpr uint32_t extended(uint32_t value, unsigned valueBits, uint32_t extension) {
    return extension << valueBits | (value & ((1U << valueBits) - 1));
}

}  // namespace

// The matrices thus hold the default weights even before a sequence header has been parsed.
Headers::Headers() { resetToMpeg1(*this); }

// The reset comes first, because the load flags at the end only replace matrices that are sent. A
// repeated header also falls back to MPEG-1 and to the short sizes, until its extension is parsed
// again.
HeaderEvent hdrParseSequenceHeader(BitReader& bits, Headers& headers) {
    resetToMpeg1(headers);
    headers.mpegVersion = KVD_MPEG_1;
    headers.hasSequenceHeader = true;

    SequenceHeaderRecord& sequence = headers.sequence;
    sequence.horizontalSize = bsGetBits(bits, kSizeBits);
    sequence.verticalSize = bsGetBits(bits, kSizeBits);
    sequence.aspectRatioInformation = bsGetBits(bits, 4);
    sequence.frameRateCode = bsGetBits(bits, 4);
    // The largest coded value, 262143, gives 104857200, which fits in 32 bits.
    sequence.bitRate = bsGetBits(bits, kBitRateBits) * kBitRateUnit;
    sequence.sequenceHeaderMarker = bsGetBits(bits, 1);
    sequence.vbvBufferSize = bsGetBits(bits, 10);
    sequence.constrainedParametersFlag = bsGetBits(bits, 1);
    loadLumaMatrices(bits, headers.matrices);
    return EVENT_SEQUENCE_HEADER;
}

// Needs the sequence header parsed before it, since it completes the sizes and the bit rate in
// that record in place.
HeaderEvent hdrParseSequenceExtension(BitReader& bits, Headers& headers) {
    headers.mpegVersion = KVD_MPEG_2;
    SequenceExtensionRecord& extension = headers.sequenceExtension;
    extension.profileAndLevelEscape = bsGetBits(bits, 1);
    extension.profileIndication = bsGetBits(bits, 3);
    extension.levelIndication = bsGetBits(bits, 4);
    extension.progressiveSequence = bsGetBits(bits, 1);
    extension.chromaFormat = bsGetBits(bits, 2);
    extension.horizontalSizeExtension = bsGetBits(bits, 2);
    extension.verticalSizeExtension = bsGetBits(bits, 2);
    extension.bitRateExtension = bsGetBits(bits, 12);
    extension.sequenceExtensionMarker = bsGetBits(bits, 1);
    extension.vbvBufferSizeExtension = bsGetBits(bits, 8);
    extension.lowDelay = bsGetBits(bits, 1);
    extension.frameRateExtensionN = bsGetBits(bits, 2);
    extension.frameRateExtensionD = bsGetBits(bits, 5);

    SequenceHeaderRecord& sequence = headers.sequence;
    sequence.horizontalSize = extended(sequence.horizontalSize, kSizeBits, extension.horizontalSizeExtension);
    sequence.verticalSize = extended(sequence.verticalSize, kSizeBits, extension.verticalSizeExtension);
    // The division restores the coded units, without which the shift would land on the wrong bits.
    // A header rate of 15000000 is 37500 units; an extension of 1 makes that 262144 + 37500 =
    // 299644 units, or 119857600 bits a second.
    sequence.bitRate =
        extended(sequence.bitRate / kBitRateUnit, kBitRateBits, extension.bitRateExtension) * kBitRateUnit;
    return EVENT_SEQUENCE_EXTENSION;
}

HeaderEvent hdrParseSequenceDisplayExtension(BitReader& bits, Headers& headers) {
    SequenceDisplayExtensionRecord& display = headers.sequenceDisplay;
    display.videoFormat = bsGetBits(bits, 3);
    display.colourDescription = bsGetBits(bits, 1);
    // Without the flag these three fields aren't in the stream, and the record keeps the values it
    // had.
    if (display.colourDescription) {
        display.colourPrimaries = bsGetBits(bits, 8);
        display.transferCharacteristics = bsGetBits(bits, 8);
        display.matrixCoefficients = bsGetBits(bits, 8);
    }
    display.displayHorizontalSize = bsGetBits(bits, 14);
    // The marker is stored, not checked, but it has to be read for the height after it to start at
    // the right bit.
    display.displayMarker = bsGetBits(bits, 1);
    display.displayVerticalSize = bsGetBits(bits, 14);
    return EVENT_SEQUENCE_DISPLAY_EXTENSION;
}

HeaderEvent hdrParseQuantMatrixExtension(BitReader& bits, Headers& headers) {
    QuantMatrixRecord& matrices = headers.matrices;
    loadLumaMatrices(bits, matrices);
    // Must follow the luma matrices, which have just overwritten the chroma ones. Passing the
    // matrix as its own twin keeps luma untouched.
    matrices.loadChromaIntraQuantiserMatrix =
        hdrLoadQuantMatrix(bits, matrices.chromaIntraMatrix, matrices.chromaIntraMatrix);
    matrices.loadChromaNonIntraQuantiserMatrix =
        hdrLoadQuantMatrix(bits, matrices.chromaNonIntraMatrix, matrices.chromaNonIntraMatrix);
    return EVENT_QUANT_MATRIX_EXTENSION;
}

HeaderEvent hdrParseCopyrightExtension(BitReader& bits, Headers& headers) {
    CopyrightExtensionRecord& copyright = headers.copyright;
    copyright.copyrightFlag = bsGetBits(bits, 1);
    copyright.copyrightIdentifier = bsGetBits(bits, 8);
    copyright.originalOrCopy = bsGetBits(bits, 1);
    copyright.copyrightReserved = bsGetBits(bits, 7);
    copyright.copyrightMarkers[0] = bsGetBits(bits, 1);
    copyright.copyrightNumber1 = bsGetBits(bits, 20);
    copyright.copyrightMarkers[1] = bsGetBits(bits, 1);
    copyright.copyrightNumber2 = bsGetBits(bits, 22);
    copyright.copyrightMarkers[2] = bsGetBits(bits, 1);
    copyright.copyrightNumber3 = bsGetBits(bits, 22);
    return EVENT_COPYRIGHT_EXTENSION;
}

HeaderEvent hdrParseGopHeader(BitReader& bits, Headers& headers) {
    GopHeaderRecord& gop = headers.gop;
    // Only looks ahead: the whole time code is kept as one value, and the six reads below go over
    // the same 1 + 5 + 6 + 1 + 6 + 6 = 25 bits again.
    gop.timeCode = bsShowBits(bits, 25);
    gop.dropFrameFlag = bsGetBits(bits, 1);
    gop.timeCodeHours = bsGetBits(bits, 5);
    gop.timeCodeMinutes = bsGetBits(bits, 6);
    gop.gopMarker = bsGetBits(bits, 1);
    gop.timeCodeSeconds = bsGetBits(bits, 6);
    gop.timeCodePictures = bsGetBits(bits, 6);
    gop.closedGop = bsGetBits(bits, 1);
    gop.brokenLink = bsGetBits(bits, 1);
    return EVENT_GOP_HEADER;
}

// The extension multiplies the rate by (N + 1) / (D + 1), so the period takes the inverse. Code 3
// with N = 1 and D = 0 gives 1/25 / 2 = 1/50 of a second. Call it after the sequence header and
// any extension to it, as it uses both records.
void hdrSetFramePeriod(Headers& headers) {
    // By frame_rate_code; the forbidden and reserved codes count as 30 a second. Index files store sums of
    // these, so the periods of 23.976, 29.97 and 59.94 a second are given to the last place.
    constexpr std::array kPeriods = {1.0 / 30, 0.041708333333333326, 1.0 / 24,
                                     1.0 / 25, 0.03336666666666666,  1.0 / 30,
                                     1.0 / 50, 0.01668333333333333,  1.0 / 60};
    const size_t code = headers.sequence.frameRateCode;
    const SequenceExtensionRecord& extension = headers.sequenceExtension;
    // The code has four bits but the table only nine entries, so 9 to 15 go to entry 0.
    headers.framePeriod = (extension.frameRateExtensionD + 1) * kPeriods[code < kPeriods.size() ? code : 0] /
                          (extension.frameRateExtensionN + 1);
    headers.framesPerSecond = static_cast<float>(1.0 / headers.framePeriod);
}

}  // namespace kvd
