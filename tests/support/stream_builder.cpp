/*
 * Writes the headers, slices and flat intra macroblocks of an MPEG video stream bit by bit.
 * Everything goes through put(), which appends to the last byte. Each header call also stores its
 * fields, and later calls depend on them: a slice needs the DC precision, a macroblock the picture
 * type, structure and chroma format. So calls must come in stream order, with the extensions of a
 * picture before its slices.
 */
#include "support/stream_builder.h"

#include <bit>
#include <cstdlib>

namespace kvd::test {
namespace {

/// dct_dc_size_luminance and dct_dc_size_chrominance (ISO/IEC 13818-2, tables B.12 and B.13).
constexpr std::string_view kLumaDcSizes[] = {"100",     "00",       "01",        "101",
                                             "110",     "1110",     "11110",     "111110",
                                             "1111110", "11111110", "111111110", "111111111"};
// Both tables are indexed by the number of bits in the DC difference, 0 to 11.
constexpr std::string_view kChromaDcSizes[] = {"00",       "01",        "10",         "110",
                                               "1110",     "11110",     "111110",     "1111110",
                                               "11111110", "111111110", "1111111110", "1111111111"};

}  // namespace

CodedMatrix flatMatrix(uint8_t value) {
    CodedMatrix values{};
    values.fill(value);
    return values;
}

// Since `count` is lowered in the loop condition, it is the index of the current bit inside the
// loop. On an empty stream, put(5, 3) leaves the byte 0xA0 and five free bits. `count` can be 32
// at most.
StreamBuilder& StreamBuilder::put(uint32_t value, int count) {
    while (count-- > 0) {
        if (freeBits_ == 0) {
            bytes_.push_back(0);
            freeBits_ = 8;
        }
        bytes_.back() |= (value >> count & 1) << --freeBits_;
    }
    return *this;
}

StreamBuilder& StreamBuilder::bits(std::string_view digits) {
    for (const char digit : digits)
        if (digit != ' ') flag(digit == '1');
    return *this;
}

StreamBuilder& StreamBuilder::startCode(uint8_t lastByte) {
    // New bytes start as zero, so giving up the free bits is enough to pad the last one.
    freeBits_ = 0;
    return put(0x100 | lastByte, 32);
}

StreamBuilder& StreamBuilder::extension(int identifier) { return startCode(0xB5).put(identifier, 4); }

StreamBuilder& StreamBuilder::matrix(const std::optional<CodedMatrix>& values) {
    flag(values.has_value());
    if (values)
        for (const uint8_t value : *values) put(value, 8);
    return *this;
}

StreamBuilder& StreamBuilder::sequenceHeader(const SequenceFields& fields) {
    // Until sequenceExtension() is called, the stream counts as MPEG-1. The defaults restored
    // here, a progressive 4:2:0 sequence of frame pictures, then steer the macroblock layer, and
    // nothing of an earlier sequence lingers.
    mpeg2_ = false;
    sequence_ = fields;
    sequenceExtension_ = {};
    pictureExtension_ = {};
    startCode(0xB3).put(fields.width, 12).put(fields.height, 12);
    bits("0001").put(fields.frameRateCode, 4);  // square samples
    put(fields.bitRate, 18).bits("1");
    put(20, 10).bits("0");  // vbv_buffer_size, constrained_parameters_flag
    return matrix(fields.intraMatrix).matrix(fields.nonIntraMatrix);
}

StreamBuilder& StreamBuilder::sequenceExtension(const SequenceExtensionFields& fields) {
    mpeg2_ = true;
    sequenceExtension_ = fields;
    extension(1).bits("0100 1000");  // main profile at main level
    flag(fields.progressive).put(fields.chromaFormat, 2);
    // The header wrote only the low bits of these values. A width of 4100 is split into 4 there
    // and 1 here, so sequenceHeader() must come first.
    put(sequence_.width >> 12, 2).put(sequence_.height >> 12, 2).put(sequence_.bitRate >> 18, 12).bits("1");
    put(0, 8).bits("0");  // vbv_buffer_size_extension, low_delay
    return put(fields.frameRateExtensionN, 2).put(fields.frameRateExtensionD, 5);
}

StreamBuilder& StreamBuilder::gop(const GopFields& fields) {
    // The time is split into hours, minutes and seconds: 3725 becomes 1, 2 and 5.
    startCode(0xB8).bits("0").put(fields.seconds / 3600, 5).put(fields.seconds / 60 % 60, 6).bits("1");
    return put(fields.seconds % 60, 6).put(fields.pictures, 6).flag(fields.closed).flag(fields.brokenLink);
}

StreamBuilder& StreamBuilder::pictureHeader(const PictureFields& fields) {
    // The fields of the last picture coding extension stay in force, so an MPEG-2 picture needs
    // its own before its slices.
    picture_ = fields;
    startCode(0x00).put(fields.temporalReference, 10).put(fields.type, 3).put(0xFFFF, 16);
    const int directions = fields.type == KVD_PICTURE_B ? 2 : fields.type == KVD_PICTURE_P ? 1 : 0;
    for (int direction = 0; direction < directions; ++direction) flag(fields.fullPel).put(fields.fCode, 3);
    return bits("0");  // extra_bit_picture
}

StreamBuilder& StreamBuilder::pictureCodingExtension(const PictureExtensionFields& fields) {
    // Stored as given, although a field picture gets zeros for two of the fields; later code
    // therefore checks the structure before framePredFrameDct.
    pictureExtension_ = fields;
    const bool isFrame = fields.structure == KVD_STRUCTURE_FRAME;
    const bool progressive = isFrame && fields.progressiveFrame;
    extension(8);
    for (int component = 0; component < 4; ++component) put(fields.fCode, 4);
    put(fields.intraDcPrecision, 2).put(fields.structure, 2).flag(fields.topFieldFirst);
    flag(isFrame && fields.framePredFrameDct).flag(fields.concealmentVectors).flag(fields.qScaleType);
    flag(fields.intraVlcFormat).flag(fields.alternateScan).flag(fields.repeatFirstField);
    return flag(progressive).flag(progressive).bits("0");  // chroma_420_type first; no composite display
}

StreamBuilder& StreamBuilder::quantMatrixExtension(const MatrixExtensionFields& fields) {
    extension(3).matrix(fields.intra).matrix(fields.nonIntra);
    return matrix(fields.chromaIntra).matrix(fields.chromaNonIntra);
}

StreamBuilder& StreamBuilder::userData(std::string_view text) {
    startCode(0xB2);
    for (const char character : text) put(static_cast<uint8_t>(character), 8);
    return *this;
}

StreamBuilder& StreamBuilder::sequenceEnd() { return startCode(0xB7); }

StreamBuilder& StreamBuilder::slice(int row, int quantiserScaleCode) {
    // Each slice starts its DC prediction from mid-grey, scaled to the precision of the picture.
    dcPredictors_.fill(128 << pictureExtension_.intraDcPrecision);
    // Slice start codes count rows from 1.
    return startCode(static_cast<uint8_t>(row + 1)).put(quantiserScaleCode, 5).bits("0");
}

void StreamBuilder::flatBlock(int component, int value, const std::vector<RunLevel>& others) {
    // At precision 0 the coded DC equals the mean of the block. After a predictor of 128, a value
    // of 200 gives the difference 72, which takes size 7; a repeat of 200 gives size 0 and no
    // difference bits.
    const int dc = value << pictureExtension_.intraDcPrecision;
    const int difference = dc - dcPredictors_[component];
    const int size = static_cast<int>(std::bit_width(static_cast<unsigned>(std::abs(difference))));
    dcPredictors_[component] = dc;
    bits(component == 0 ? kLumaDcSizes[size] : kChromaDcSizes[size]);
    // Negative differences are coded as one less, cut to `size` bits: -5 has size 3 and becomes
    // 010.
    put(difference < 0 ? difference - 1 : difference, size);
    escapes(others);
    bits(pictureExtension_.intraVlcFormat ? "0110" : "10");  // end of block
}

StreamBuilder& StreamBuilder::flatMacroblock(int luma, int cb, int cr) {
    const bool isFrame = pictureExtension_.structure == KVD_STRUCTURE_FRAME;
    bits("1").bits(picture_.type == KVD_PICTURE_I ? "1" : "0001 1");                // address increment, type
    if (isFrame && !pictureExtension_.framePredFrameDct) bits("0");                 // frame DCT
    // A field picture has a field select bit ahead of the two zero components.
    if (pictureExtension_.concealmentVectors) bits(isFrame ? "1 1 1" : "0 1 1 1");  // a zero vector, marker
    for (int block = 0; block < 4; ++block) flatBlock(0, luma);
    // The chroma format codes 1, 2 and 3 give 1, 2 and 4 pairs of Cb and Cr.
    for (int pair = 0; pair < (1 << sequenceExtension_.chromaFormat) / 2; ++pair) {
        flatBlock(1, cb);
        flatBlock(2, cr);
    }
    return *this;
}

StreamBuilder& StreamBuilder::flatSlices(int luma, int cb, int cr) {
    // A field row covers 32 lines of the frame, so interlaced frames have an even number of rows:
    // a height of 48 makes 4, but 3 if progressive.
    const int fieldRows = (sequence_.height + 31) / 32;
    const int frameRows = sequenceExtension_.progressive ? (sequence_.height + 15) / 16 : 2 * fieldRows;
    const int rows = pictureExtension_.structure == KVD_STRUCTURE_FRAME ? frameRows : fieldRows;
    for (int row = 0; row < rows; ++row) {
        slice(row);
        for (int x = 0; x < sequence_.width; x += 16) flatMacroblock(luma, cb, cr);
    }
    return *this;
}

}  // namespace kvd::test
