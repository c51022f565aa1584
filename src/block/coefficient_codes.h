// Reading the coded coefficients of one block (ISO/IEC 13818-2, 7.2 and tables B.12 to B.16).
#pragma once

#include <array>
#include <cstdint>

#include "block/vlc.h"
#include "core/slice_context.h"

namespace kvd {

/// Levels are handed on as inverse quantisation needs them: 2 × level, plus its sign in non-intra blocks.
/// The forbidden level 0, which only an escape can carry, counts as negative.
constexpr int doubledLevel(int level, bool intra) { return 2 * level + (intra ? 0 : level > 0 ? 1 : -1); }

struct CoefficientEntry {
    int16_t level;    ///< see doubledLevel
    uint8_t advance;  ///< run + 1; 0 in an entry that holds no coefficient
    uint8_t length;   ///< with the sign bit; 0 for an escape, a long code's prefix or an invalid code
};

inline constexpr unsigned kEscapeBits = 6;
inline constexpr unsigned kShortCodeBits = 11;
inline constexpr unsigned kLongCodeBits = 17;
inline constexpr unsigned kLongCodeZeros = 7;  ///< every longer code begins with so many zeros

/// Where "1s", the form of level ±1 that only a non-intra block's first code takes, has its two entries.
inline constexpr unsigned kFirstCodeIndex = 1U << kShortCodeBits;

inline constexpr CodeWord kEndOfBlockZero = "10";
inline constexpr CodeWord kEndOfBlockOne = "0110";

struct CoefficientTable {
    std::array<CoefficientEntry, kFirstCodeIndex + 2> shortCodes;
    std::array<CoefficientEntry, 1U << (kLongCodeBits - kLongCodeZeros)> longCodes;
    CodeWord endOfBlock = kEndOfBlockZero;
};

extern const CoefficientTable VlcCoefTableZero;      ///< intra blocks, intra_vlc_format 0
extern const CoefficientTable VlcCoefTableOne;       ///< intra blocks, intra_vlc_format 1
extern const CoefficientTable VlcCoefTableNonIntra;  ///< table zero again, with non-intra levels
extern const VlcTable<9> VlcDcSizeLuma;
extern const VlcTable<10> VlcDcSizeChroma;

template <bool Intra>
KVD_INLINE const CoefficientTable& coefficientTable(const PictureParameters& picture) {
    if constexpr (!Intra) return VlcCoefTableNonIntra;
    return picture.intraVlcFormat ? VlcCoefTableOne : VlcCoefTableZero;
}

/// Reads the DC differential of an intra block and returns its component's updated predictor.
KVD_INLINE int32_t readIntraDc(BitReader& reader, int block, std::array<int32_t, 3>& predictors) {
    const bool luma = block < kLumaBlocks;
    const VlcEntry code = luma ? VlcDcSizeLuma.lookUp(reader) : VlcDcSizeChroma.lookUp(reader);
    const auto size = static_cast<uint8_t>(code.value);
    const uint32_t bits = bsShowBitsAfter(reader, code.length, size);
    bsSkipBits(reader, code.length + size);

    const uint32_t largest = (1U << size) - 1;
    const uint32_t differential = bits - (2 * bits <= largest ? largest : 0);
    int32_t& predictor = predictors[luma ? 0 : 1 + block % 2];
    predictor = static_cast<int32_t>(static_cast<uint32_t>(predictor) + differential);
    return predictor;
}

/// Resolves what the short lookup leaves open: an escape or a long code. An invalid code gives an entry
/// without advance, and the window in which it was found counts as consumed.
template <bool Intra>
KVD_INLINE CoefficientEntry readRareCode(BitReader& reader, const CoefficientTable& table, bool mpeg2) {
    if (bsShowBits(reader, kEscapeBits) == 0) {
        CoefficientEntry entry = table.longCodes[bsShowBits(reader, kLongCodeBits)];
        if (entry.advance == 0) entry.length = kLongCodeBits;
        return entry;
    }

    const uint32_t bits = bsShowBits(reader, 32);
    const auto advance = static_cast<uint8_t>((bits >> 20 & 63) + 1);
    const auto levelBits = static_cast<int32_t>(bits << 12);
    if (mpeg2) return {static_cast<int16_t>(doubledLevel(levelBits >> 20, Intra)), advance, 24};

    // MPEG-1 has eight bits of level; after 0x00 or 0x80, eight more extend it.
    int level = levelBits >> 24;
    if (level % 128 == 0) {
        level = 2 * level + (levelBits >> 16 & 0xFF);
        bsSkipBits(reader, 8);
    }
    return {static_cast<int16_t>(doubledLevel(level, Intra)), advance, 20};
}

/// Where a non-intra block's first code is among the short codes. Without a branch, which would be taken at
/// random.
KVD_INLINE uint32_t firstCodeIndex(const BitReader& reader) {
    const uint32_t firstTwo = bsShowBits(reader, 2);
    const uint32_t isShortForm = 0U - bsShowBits(reader, 1);
    return (bsShowBits(reader, kShortCodeBits) & ~isShortForm) |
           ((kFirstCodeIndex - 2 + firstTwo) & isShortForm);
}

/// What readCoefficients answers after an invalid code.
inline constexpr int kInvalidBlock = -1;

/// Reads a block's run/level codes (after the DC of an intra block) up to its end_of_block, and calls
/// `store(scan position, doubled level)` for each. Returns the last position. Runs may carry it past 63.
template <bool Intra, class Store>
KVD_INLINE int readCoefficients(BitReader& reader, const CoefficientTable& table, bool mpeg2, Store&& store) {
    int position = Intra ? 0 : -1;
    uint32_t index = Intra ? bsShowBits(reader, kShortCodeBits) : firstCodeIndex(reader);

    // The end of the block is told from the bits themselves: its branch is the one that is mispredicted, and
    // it is put right sooner if it doesn't wait for a lookup.
    const CodeWord end = Intra ? table.endOfBlock : kEndOfBlockZero;
    const uint32_t endIndices = 1U << (kShortCodeBits - end.length);
    const auto goesOn = [&] { return index - end.bits * endIndices >= endIndices; };

    for (bool more = !Intra || goesOn(); more; more = goesOn()) {
        const CoefficientEntry& found = table.shortCodes[index];
        int level = found.level;
        int advance = found.advance;
        unsigned length = found.length;
        if (advance == 0) [[unlikely]] {
            const CoefficientEntry rare = readRareCode<Intra>(reader, table, mpeg2);
            if (rare.advance == 0) {
                bsSkipBits(reader, rare.length);
                return kInvalidBlock;
            }
            level = rare.level, advance = rare.advance, length = rare.length;
        }
        bsSkipBits(reader, length);
        position += advance;
        store(position, level);
        index = bsShowBits(reader, kShortCodeBits);
    }
    bsTakeBits(reader, end.length);
    return position;
}

}  // namespace kvd
