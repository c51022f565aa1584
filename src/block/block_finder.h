// Finding where a macroblock's blocks begin, without decoding their coefficients.
//
// One lookup passes over several codes, and one loop over all blocks: the end of a block only chooses the
// next table, so that it costs no mispredicted branch.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "block/coefficient_codes.h"

namespace kvd {

/// Enough to tell the length of any code, and whether it is valid.
inline constexpr unsigned kSkipBits = 13;

// An entry of a skip table is the number of bits to pass over, with these flags.
inline constexpr unsigned kSkipLengthMask = 0x3F;
inline constexpr unsigned kSkipEscape = 0x40;  ///< a lone escape, with the length it has in MPEG-2
inline constexpr unsigned kSkipInvalid = kSkipEscape | kSkipLengthMask;
inline constexpr unsigned kSkipEndsBlock = 0x80;  ///< the sign, so that one shift makes a mask of it

/// What comes next in the stream.
enum SkipState : unsigned { kInsideBlock, kNonIntraStart, kIntraLumaStart, kIntraChromaStart, kSkipStates };

/// Indexed by the state, followed by the next kSkipBits bits.
using SkipTable = std::array<int8_t, kSkipStates << kSkipBits>;

/// Where the entries for the start of an intra block begin: luma, then chroma, without a branch.
constexpr size_t intraStart(size_t block) {
    return size_t{kIntraLumaStart + static_cast<unsigned>(block >= kLumaBlocks)} << kSkipBits;
}

/// For coefficient tables zero and one.
std::array<SkipTable, 2> buildSkipTables();

KVD_INLINE const SkipTable& skipTable(bool tableOne) {
    static const std::array<SkipTable, 2> tables = buildSkipTables();
    return tables[tableOne ? 1 : 0];
}

/// The bit positions of the coded blocks, in order, and then that of their end.
using BlockStarts = std::array<size_t, kMaxBlocks + 1>;

/// The first `count` of the blocks in a mask.
constexpr uint32_t firstBlocks(uint32_t blocks, size_t count) {
    uint32_t later = blocks;
    for (; count > 0; --count) later ^= std::bit_floor(later);
    return blocks ^ later;
}

/// Passes over the blocks of a mask. An invalid code makes it answer false, and takes the blocks behind that
/// code's own out of the mask.
template <bool Intra>
KVD_INLINE bool findBlocks(BitReader& reader, const PictureParameters& picture, uint32_t& blocks,
                           BlockStarts& starts) {
    const SkipTable& table = skipTable(Intra && picture.intraVlcFormat);
    const int firstRareEntry = picture.mpeg2 ? kSkipInvalid : kSkipEscape;
    const auto startOf = [](size_t block) -> size_t {
        return Intra ? intraStart(block) : kNonIntraStart << kSkipBits;
    };

    starts[0] = bsBitPosition(reader);
    const int8_t* entries = table.data() + startOf(0);
    size_t found = 0;
    // Ready before the entry that ends a block is known, which then only chooses it.
    size_t nextStart = startOf(1);
    for (uint32_t left = blocks; left != 0;) {
        ptrdiff_t entry = entries[bsShowBits(reader, kSkipBits)];
        if (entry >= firstRareEntry) [[unlikely]] {
            const auto rare = readRareCode<Intra>(reader, coefficientTable<Intra>(picture), picture.mpeg2);
            entry = rare.length;
            if (rare.advance == 0) {
                bsSkipBits(reader, rare.length);
                blocks = firstBlocks(blocks, found + 1);
                return false;
            }
        }
        bsSkipBits(reader, entry & kSkipLengthMask);
        starts[found + 1] = bsBitPosition(reader);

        const auto ended = static_cast<size_t>(entry >> 7);  // all ones, or zero
        entries = table.data() + (nextStart & ended);
        found -= ended;
        nextStart = startOf(found + 1);
        left &= left + ended;
    }
    return true;
}

}  // namespace kvd
