// The macroblock layer of StreamBuilder (ISO/IEC 13818-2, 6.2.5 and annex B).
#include <cstdlib>
#include <string>

#include "support/stream_builder.h"

namespace kvd::test {
namespace {

// Increments 1 to 7; at() throws for any remainder beyond them.
constexpr std::array<std::string_view, 7> kAddressIncrements = {"1",    "011",    "010",   "0011",
                                                                "0010", "0001 1", "0001 0"};

/// By magnitude, without the sign bit.
constexpr std::array<std::string_view, 17> kMotionCodes = {"1",
                                                           "01",
                                                           "001",
                                                           "0001",
                                                           "0000 11",
                                                           "0000 101",
                                                           "0000 100",
                                                           "0000 011",
                                                           "0000 0101 1",
                                                           "0000 0101 0",
                                                           "0000 0100 1",
                                                           "0000 0100 01",
                                                           "0000 0100 00",
                                                           "0000 0011 11",
                                                           "0000 0011 10",
                                                           "0000 0011 01",
                                                           "0000 0011 00"};

/// Keyed by the picture's type and the macroblock's flags: quant, forward, backward, pattern, intra.
const std::map<std::string, std::string_view> kMacroblockTypes = {
    {"I i", "1"},      {"I qi", "01"},       {"P fp", "1"},        {"P p", "01"},        {"P f", "001"},
    {"P i", "0001 1"}, {"P qfp", "0001 0"},  {"P qp", "0000 1"},   {"P qi", "0000 01"},  {"B fb", "10"},
    {"B fbp", "11"},   {"B b", "010"},       {"B bp", "011"},      {"B f", "0010"},      {"B fp", "0011"},
    {"B i", "0001 1"}, {"B qfbp", "0001 0"}, {"B qfp", "0000 11"}, {"B qbp", "0000 10"}, {"B qi", "0000 01"}};

// Keyed by the pattern of the first six blocks, with block 0 as 32. The entry for 0 serves
// macroblocks that code only the further chroma blocks of 4:2:2 or 4:4:4.
const std::map<uint32_t, std::string_view> kPatterns = {{0, "0000 0000 1"}, {1, "0101 1"}, {2, "0100 1"},
                                                        {4, "1101"},        {8, "1100"},   {16, "1011"},
                                                        {32, "1010"},       {60, "111"},   {63, "0011 00"}};

constexpr int kDualPrime = 3;

}  // namespace

StreamBuilder& StreamBuilder::macroblock(const MacroblockFields& fields) {
    // Each escape adds 33 to the address: an increment of 35 is one escape and the code for 2.
    for (int escape = 0; escape < (fields.increment - 1) / 33; ++escape) bits("0000 0001 000");
    bits(kAddressIncrements.at((fields.increment - 1) % 33));
    // Skipped and non-intra macroblocks reset DC prediction, so a decoder starts again from
    // mid-grey here too.
    if (fields.increment > 1 || !fields.intra) dcPredictors_.fill(128 << pictureExtension_.intraDcPrecision);

    const int motionType =
        fields.motionType.value_or(pictureExtension_.structure == KVD_STRUCTURE_FRAME ? 2 : 1);
    macroblockModes(fields, motionType);
    if (fields.quantiserScaleCode != 0) put(fields.quantiserScaleCode, 5);
    motionVectors(fields, motionType);

    if (fields.intra) {
        // A copy, because operator[] below adds an empty list for each block without coefficients.
        auto blocks = fields.blocks;
        // There are 6, 8 or 12 blocks by chroma format. From block 4 on, even numbers are Cb and
        // odd ones Cr.
        for (int block = 0; block < 4 + (1 << sequenceExtension_.chromaFormat); ++block)
            flatBlock(block < 4 ? 0 : 1 + block % 2, *fields.intra, blocks[block]);
    } else if (!fields.blocks.empty()) {
        codedBlockPattern(fields);
        // The map runs in ascending block order, as the pattern announces the blocks. A listed
        // block needs at least one coefficient, since "10" at its start would be read as a
        // coefficient and not as its end.
        for (const auto& [block, coefficients] : fields.blocks) {
            escapes(coefficients);
            bits("10");  // end of block
        }
    }
    return *this;
}

void StreamBuilder::macroblockModes(const MacroblockFields& fields, int motionType) {
    // Vectors of an intra macroblock are for concealment and don't count as motion in its type.
    const bool moves = !fields.intra && !(fields.forward.empty() && fields.backward.empty());
    // Builds the key with the flags in the fixed order q, f, b, p, i: a P macroblock with a new
    // quantiser, a forward vector and blocks is "P qfp". Combinations without a code, such as a P
    // macroblock with neither vectors nor blocks, make at() throw.
    std::string type = {" IPB"[picture_.type], ' '};
    if (fields.quantiserScaleCode != 0) type += 'q';
    if (moves && !fields.forward.empty()) type += 'f';
    if (moves && !fields.backward.empty()) type += 'b';
    if (!fields.intra && !fields.blocks.empty()) type += 'p';
    if (fields.intra) type += 'i';
    bits(kMacroblockTypes.at(type));

    const bool isFrame = pictureExtension_.structure == KVD_STRUCTURE_FRAME;
    // With this flag set, a frame picture codes neither motion type nor DCT type. MPEG-1 streams
    // end here too, thanks to the defaults that sequenceHeader() restores.
    if (isFrame && pictureExtension_.framePredFrameDct) return;
    if (moves) put(motionType, 2);
    if (isFrame && (fields.intra || !fields.blocks.empty())) flag(fields.fieldDct);
}

void StreamBuilder::motionVectors(const MacroblockFields& fields, int motionType) {
    const bool isFrame = pictureExtension_.structure == KVD_STRUCTURE_FRAME;
    // Type 1 means field prediction in a frame picture. In field pictures every type but dual
    // prime selects a field.
    const bool hasSelects = isFrame ? motionType == 1 : motionType != kDualPrime;
    for (const auto* direction : {&fields.forward, &fields.backward}) {
        for (const VectorFields& vector : *direction) {
            if (hasSelects) put(vector.select, 1);
            // Horizontal comes first, and in dual prime each component is followed at once by its
            // own dmvector code.
            for (const int t : {0, 1}) {
                motionComponent(t == 0 ? vector.x : vector.y);
                const int dmv = fields.dmvector[t];
                if (motionType == kDualPrime) bits(dmv == 0 ? "0" : dmv > 0 ? "10" : "11");
            }
        }
    }
    if (fields.intra && !fields.forward.empty()) bits("1");  // marker_bit
}

void StreamBuilder::motionComponent(int delta) {
    const int residualBits = (mpeg2_ ? pictureExtension_.fCode : picture_.fCode) - 1;
    // The magnitude less one is split into a code and `residualBits` low bits. With an f_code of
    // 3, a delta of -10 gives 9: code 3, the sign 1 and the residual 01. Zero gives -1, which the
    // shift keeps, so code 0 stands alone. Magnitudes above 16 << residualBits make at() throw.
    const int steps = std::abs(delta) - 1;
    bits(kMotionCodes.at((steps >> residualBits) + 1));
    if (delta != 0) flag(delta < 0).put(steps, residualBits);
}

void StreamBuilder::codedBlockPattern(const MacroblockFields& fields) {
    // The extra bits number 0, 2 or 6 by chroma format and follow the code for the first six
    // blocks. In 4:2:2, block 4 alone sets bit 3, which gives the code for 2 and then 00.
    const int extraBits = (1 << sequenceExtension_.chromaFormat) - 2;
    uint32_t pattern = 0;
    for (const auto& [block, coefficients] : fields.blocks) pattern |= 1U << (5 + extraBits - block);
    bits(kPatterns.at(pattern >> extraBits)).put(pattern, extraBits);
}

void StreamBuilder::escapes(const std::vector<RunLevel>& coefficients) {
    for (const auto [run, level] : coefficients) {
        bits("0000 01").put(run, 6);
        // MPEG-1 levels beyond 127 take a second byte: 200 is written as 00 C8 and -200 as 80 38.
        // MPEG-2 levels have 12 bits in two's complement.
        if (!mpeg2_ && std::abs(level) > 127) put(level < 0 ? 0x80 : 0, 8);
        put(level, mpeg2_ ? 12 : 8);
    }
}

}  // namespace kvd::test
