#pragma once

#include <kvd/kvd.h>

#include <array>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "support/bytes.h"

namespace kvd::test {

/// A quantiser matrix in the order of the bitstream.
using CodedMatrix = std::array<uint8_t, 64>;

CodedMatrix flatMatrix(uint8_t value);

// The fields of the headers, as coded. Values are not checked, so forbidden ones can be written.

struct SequenceFields {
    int width = 32;
    int height = 32;
    int frameRateCode = 3;  ///< 25 frames per second.
    int bitRate = 2500;     ///< In units of 400 bits per second.
    std::optional<CodedMatrix> intraMatrix = {};
    std::optional<CodedMatrix> nonIntraMatrix = {};
};

struct SequenceExtensionFields {
    int chromaFormat = KVD_CHROMA_420;
    bool progressive = true;
    int frameRateExtensionN = 0;
    int frameRateExtensionD = 0;
};

struct GopFields {
    int seconds = 0;
    int pictures = 0;
    bool closed = true;
    bool brokenLink = false;
};

struct PictureFields {
    int type = KVD_PICTURE_I;
    int temporalReference = 0;
    int fCode = 1;  ///< For both directions.
    bool fullPel = false;
};

struct PictureExtensionFields {
    int structure = KVD_STRUCTURE_FRAME;
    int fCode = 1;  ///< For all four.
    int intraDcPrecision = 0;
    bool topFieldFirst = false;
    bool framePredFrameDct = true;  ///< Written as 0 in a field picture.
    bool concealmentVectors = false;
    bool qScaleType = false;
    bool intraVlcFormat = false;
    bool alternateScan = false;
    bool repeatFirstField = false;
    bool progressiveFrame = true;  ///< Written as 0 in a field picture.
};

struct MatrixExtensionFields {
    std::optional<CodedMatrix> intra = {};
    std::optional<CodedMatrix> nonIntra = {};
    std::optional<CodedMatrix> chromaIntra = {};
    std::optional<CodedMatrix> chromaNonIntra = {};
};

/// A motion vector as coded: its difference from the predictor, in half samples.
struct VectorFields {
    int x = 0;
    int y = 0;
    int select = 0;  ///< Written where the motion type has field selects.
};

/// Always written as an escape.
struct RunLevel {
    int run;
    int level;
};

struct MacroblockFields {
    int increment = 1;                       ///< 1 to 7, plus any multiple of 33.
    std::optional<int> intra = {};           ///< Makes it intra, with this mean in every block.
    int quantiserScaleCode = 0;              ///< 0 keeps the one in force.
    std::optional<int> motionType = {};      ///< By default the one with a single vector.
    std::vector<VectorFields> forward = {};  ///< In an intra macroblock, the concealment vector.
    std::vector<VectorFields> backward = {};
    std::array<int, 2> dmvector = {};
    bool fieldDct = false;
    /// By block number; after the DC in an intra block. Of the first six, a non-intra macroblock can code
    /// one, all, or the four of luma.
    std::map<int, std::vector<RunLevel>> blocks = {};
};

/// Writes a stream by hand, one syntax element after another:
///
///     StreamBuilder().sequenceHeader().pictureHeader().flatSlices(200).sequenceEnd().bytes()
class StreamBuilder {
public:
    /// The low `count` bits of `value`, the most significant first.
    StreamBuilder& put(uint32_t value, int count);
    /// Bits as the standards print them, such as "0000 01"; spaces are ignored.
    StreamBuilder& bits(std::string_view digits);
    /// Fills the byte with zeros and writes 00 00 01 `lastByte`.
    StreamBuilder& startCode(uint8_t lastByte);
    /// The extension start code and an identifier.
    StreamBuilder& extension(int identifier);

    StreamBuilder& sequenceHeader(const SequenceFields& fields = {});
    StreamBuilder& sequenceExtension(const SequenceExtensionFields& fields = {});
    StreamBuilder& gop(const GopFields& fields = {});
    StreamBuilder& pictureHeader(const PictureFields& fields = {});
    StreamBuilder& pictureCodingExtension(const PictureExtensionFields& fields = {});
    StreamBuilder& quantMatrixExtension(const MatrixExtensionFields& fields);
    StreamBuilder& userData(std::string_view text);
    StreamBuilder& sequenceEnd();

    /// The header of a slice in macroblock row `row`, from 0.
    StreamBuilder& slice(int row, int quantiserScaleCode = 8);
    /// An intra macroblock of one colour at the next address, in a picture of any type. It assumes that
    /// the slice has had only such macroblocks so far.
    StreamBuilder& flatMacroblock(int luma, int cb = 128, int cr = 128);
    /// Any macroblock. Its DC predictors are kept track of; its vectors' predictors are not.
    StreamBuilder& macroblock(const MacroblockFields& fields);
    /// All the slices of a picture of one colour.
    StreamBuilder& flatSlices(int luma, int cb = 128, int cr = 128);

    /// The stream so far, its last byte filled with zeros.
    Bytes bytes() const { return bytes_; }

private:
    StreamBuilder& flag(bool value) { return put(value, 1); }
    StreamBuilder& matrix(const std::optional<CodedMatrix>& values);
    void flatBlock(int component, int value, const std::vector<RunLevel>& others = {});
    void macroblockModes(const MacroblockFields& fields, int motionType);
    void motionVectors(const MacroblockFields& fields, int motionType);
    void motionComponent(int delta);
    void codedBlockPattern(const MacroblockFields& fields);
    void escapes(const std::vector<RunLevel>& coefficients);

    Bytes bytes_;
    int freeBits_ = 0;  ///< In the last byte.
    bool mpeg2_ = false;
    SequenceFields sequence_;
    SequenceExtensionFields sequenceExtension_;
    PictureFields picture_;
    PictureExtensionFields pictureExtension_;
    std::array<int, 3> dcPredictors_{};
};

}  // namespace kvd::test
