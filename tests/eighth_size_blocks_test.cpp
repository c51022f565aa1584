// The eighth-size coefficient decoder, on random bits, against reading and scaling every code in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "block/block_routines.h"
#include "block/coefficient_codes.h"
#include "block/quantiser.h"
#include "core/scan.h"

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

}  // namespace
}  // namespace kvd::test
