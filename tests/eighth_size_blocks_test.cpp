// The eighth-size coefficient decoder, on random bits, against reading and scaling every code in turn; and
// intra macroblocks read on the way, against those read before the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <vector>

#include "block/block_routines.h"
#include "block/coefficient_codes.h"
#include "block/quantiser.h"
#include "core/scan.h"
#include "support/stream_builder.h"

namespace kvd::test {
namespace {

using Values = std::vector<int>;

/// Runs of zeros bring about long codes, escapes, MPEG-1's extended escapes and invalid codes.
std::vector<uint8_t> randomBits(std::mt19937& random) {
    std::vector<uint8_t> bytes(400 + kReadPadding);
    const unsigned rarity = 4U << random() % 5;
    std::generate_n(bytes.begin(), 400, [&] { return random() % rarity == 0 ? random() % 2 : random(); });
    return bytes;
}

void randomise(SliceContext& context, std::mt19937& random) {
    const auto flag = [&] { return random() % 2 == 0; };
    PictureParameters& picture = context.picture;
    picture.mpeg2 = flag(), picture.intraVlcFormat = flag(), picture.alternateScan = flag();
    picture.chromaFormat = static_cast<ChromaFormat>(1 + random() % 3);
    picture.structure = random() % 3 == 0 ? PictureStructure::kTopField : PictureStructure::kFrame;
    picture.intraDcPrecision = random() % 4;
    for (const bool intra : {false, true})
        for (const int index : {0, 1}) {
            QuantMatrices& matrices = picture.quantMatrices;
            (intra ? matrices.intra : matrices.nonIntra)[index] = 1 + random() % 255;
            (intra ? matrices.chromaIntra : matrices.chromaNonIntra)[index] = 1 + random() % 255;
        }

    MacroblockRecord& macroblock = context.macroblock;
    macroblock.mbIntra = flag();
    macroblock.dctType = !picture.isField() && flag();
    macroblock.quantiserScaleCode = random() % 32;
    macroblock.codedBlockMask =
        macroblock.mbIntra ? ~0U : random() << (32 - blocksPerMacroblock(picture.chromaFormat));
    for (int32_t& predictor : context.dcPredictors) predictor = static_cast<int32_t>(random() % 2048);
}

/// Each block's DC and first vertical frequency, in turn.
Values plainCoefficients(SliceContext& context) {
    const PictureParameters& picture = context.picture;
    const bool intra = context.macroblock.mbIntra != 0;
    const int count = blocksPerMacroblock(picture.chromaFormat);
    Values values(size_t{2} * count);

    for (int block = 0; block < count; ++block) {
        if ((context.macroblock.codedBlockMask & blockBit(block)) == 0) continue;
        if (intra) values[size_t{2} * block] = readIntraDc(context.reader, block, context.dcPredictors);
        const auto store = [&](int position, int level) {
            const int index = ScanTables[picture.alternateScan][std::min(position, 63)];
            if (index < 2) values[2 * block + index] = level / 2;
        };
        const int last =
            intra ? readCoefficients<true>(context.reader, coefficientTable<true>(picture), picture.mpeg2,
                                           store)
                  : readCoefficients<false>(context.reader, VlcCoefTableNonIntra, picture.mpeg2, store);
        if (last == kInvalidBlock) return values;
    }
    for (int i = 0; i < 2 * count; ++i) {
        const int level = values[i];
        const int weight = quantMatrix(picture.quantMatrices, intra, i / 2 >= kLumaBlocks)[i % 2];
        const int sign = intra ? 0 : (level > 0) - (level < 0);
        values[i] = saturateCoefficient(intra && i % 2 == 0
                                            ? level << (3 - picture.intraDcPrecision)
                                            : (2 * level + sign) * quantiserScale(context) * weight >> 5);
    }
    return values;
}

/// The samples or the residual, tile by tile.
Values plainTiles(const SliceContext& context, const Values& pairs) {
    const int count = static_cast<int>(pairs.size()) / 2;
    const auto dc = [&](size_t block) { return pairs[2 * block]; };
    const auto vertical = [&](size_t block) { return pairs[2 * block + 1]; };
    const bool field = context.picture.isField();
    Values tiles(field ? 2 * count : count);

    for (int b = 0; b < count; ++b) {
        if (field) {
            for (const int row : {0, 1}) {
                const int sum = 4096 * dc(b) + (row == 0 ? 3711 : -3711) * vertical(b);
                const int half = context.macroblock.mbIntra ? (2 * sum + 4096) >> 13 : (sum + 1024) >> 12;
                tiles[b / 2 * 4 + 2 * row + b % 2] = (half + 5) >> 3;
            }
        } else if (context.macroblock.dctType == 0 || (count == 6 && b >= kLumaBlocks)) {
            tiles[b] = (dc(b) + 5) >> 3;
        } else {
            const int sum = dc(b) + dc(b ^ 2);
            const int upper = (4096 * sum + 3711 * (vertical(b) + vertical(b ^ 2)) + 4096) >> 13;
            tiles[b] = ((b & 2 ? sum - upper : upper) + 10) >> 3;
        }
    }
    return tiles;
}

/// What the macroblock record shows of block `b` once a listening host is called.
testing::AssertionResult showsBlock(const SliceContext& context, const Values& pairs, const Values& tiles,
                                    size_t b) {
    const int16_t* const shown = context.macroblock.blocks[0];
    const bool field = context.picture.isField();
    const bool showsResidual =
        !context.macroblock.mbIntra && (field || context.picture.chromaFormat != ChromaFormat::k420);
    const size_t upper = b / 2 * 4 + b % 2;
    bool right = false;
    if (showsResidual)
        right = field ? shown[b] == tiles[upper] && shown[32 + b] == tiles[upper + 2] : shown[b] == tiles[b];
    else if (field || context.macroblock.dctType != 0)
        right = shown[2 * b] == pairs[2 * b] && shown[2 * b + 1] == pairs[2 * b + 1];
    else
        right = shown[b] == pairs[2 * b];
    return right ? testing::AssertionSuccess() : testing::AssertionFailure() << "block " << b;
}

TEST(EighthSizeBlocks, KeepTheLeadingCoefficientsAndStayInStep) {
    std::mt19937 random(1);
    const auto context = std::make_unique<SliceContext>(), plain = std::make_unique<SliceContext>();
    for (int round = 0; round < 30000; ++round) {
        SCOPED_TRACE(round);
        const std::vector<uint8_t> bits = randomBits(random);
        randomise(*context, random);
        context->reader = bsOpen(bits.data(), 0);
        *plain = *context;
        const Values pairs = plainCoefficients(*plain);
        const Values tiles = plainTiles(*plain, pairs);

        eighthSizeBlockRoutines(context->picture, true).coefDecoder(*context);
        ASSERT_EQ(bsBitPosition(context->reader), bsBitPosition(plain->reader));
        ASSERT_EQ(context->dcPredictors, plain->dcPredictors);
        ASSERT_EQ(Values(context->tileValues.data(), context->tileValues.data() + tiles.size()), tiles);
        for (size_t b = 0; b < pairs.size() / 2; ++b) ASSERT_TRUE(showsBlock(*context, pairs, tiles, b));
    }
}

/// Writes the code of a DC size, as the table that reads it has it.
template <unsigned Width>
void putDcSize(StreamBuilder& stream, const VlcTable<Width>& table, int size) {
    for (uint32_t index = 0; index < table.entries.size(); ++index) {
        const VlcEntry entry = table.entries[index];
        if (entry.valid() && entry.value == size) {
            stream.put(index >> (Width - entry.length), entry.length);
            return;
        }
    }
}

/// An intra macroblock whose blocks have only their DC, but perhaps for one, followed by random bits.
Bytes flatMacroblock(const SliceContext& context, std::mt19937& random) {
    const CodeWord end = coefficientTable<true>(context.picture).endOfBlock;
    const int blocks = blocksPerMacroblock(context.picture.chromaFormat);
    const int coded = static_cast<int>(random() % (2 * blocks));
    StreamBuilder stream;
    for (int block = 0; block < blocks; ++block) {
        const int size = static_cast<int>(random() % (random() % 4 == 0 ? 12 : 4));
        if (block < kLumaBlocks)
            putDcSize(stream, VlcDcSizeLuma, size);
        else
            putDcSize(stream, VlcDcSizeChroma, size);
        stream.put(random(), size);
        if (block != coded) stream.put(end.bits, end.length);
    }
    for (int i = 0; i < 64; ++i) stream.put(random(), 8);
    Bytes bytes = stream.bytes();
    bytes.resize(400 + kReadPadding);
    return bytes;
}

/// Samples that the intra reconstruction stores at the top left of the planes.
struct SmallFrame {
    std::array<uint8_t, 256> luma{}, chroma{};

    PlaneRows rows() { return {{luma.data(), 16}, {chroma.data(), 16}}; }
};

TEST(EighthSizeBlocks, ReadIntraMacroblocksOnTheWayAsBeforeTheDriver) {
    std::mt19937 random(2);
    const auto ahead = std::make_unique<SliceContext>(), onTheWay = std::make_unique<SliceContext>();
    for (int round = 0; round < 30000; ++round) {
        SCOPED_TRACE(round);
        randomise(*ahead, random);
        ahead->macroblock.mbIntra = 1, ahead->macroblock.codedBlockMask = ~0U;
        ahead->picture.secondField = ahead->picture.isField() && random() % 4 == 0;
        const std::vector<uint8_t> bits =
            random() % 4 == 0 ? randomBits(random) : flatMacroblock(*ahead, random);
        ahead->reader = bsOpen(bits.data(), 0);
        *onTheWay = *ahead;
        SmallFrame aheadFrame, onTheWayFrame;
        ahead->planes.current = aheadFrame.rows(), onTheWay->planes.current = onTheWayFrame.rows();

        for (const bool observed : {true, false}) {
            SliceContext& context = observed ? *ahead : *onTheWay;
            const BlockRoutines routines = eighthSizeBlockRoutines(context.picture, observed);
            routines.coefDecoder(context);
            routines.intraReconstruct(context);
        }
        ASSERT_EQ(bsBitPosition(onTheWay->reader), bsBitPosition(ahead->reader));
        ASSERT_EQ(onTheWay->dcPredictors, ahead->dcPredictors);
        ASSERT_EQ(onTheWayFrame.luma, aheadFrame.luma);
        ASSERT_EQ(onTheWayFrame.chroma, aheadFrame.chroma);
    }
}

}  // namespace
}  // namespace kvd::test
