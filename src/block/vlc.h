// Variable-length codes: lookup tables that are built at compile time from the standard's code lists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/bit_reader.h"

namespace kvd {

/// A code word, written as the standard prints it: "0000 0011 000".
struct CodeWord {
    uint32_t bits = 0;
    unsigned length = 0;

    constexpr CodeWord(const char* text) {
        for (const char digit : std::string_view(text))
            if (digit != ' ') append(digit == '1');
    }

    constexpr CodeWord& append(bool bit) {
        bits = bits << 1 | (bit ? 1 : 0);
        ++length;
        return *this;
    }
};

/// Stores `entry` at every index of a `width`-bit lookup that begins with `word`.
template <class Entry, size_t Size>
constexpr void fillLookup(std::array<Entry, Size>& lookup, unsigned width, CodeWord word, Entry entry) {
    const unsigned spare = width - word.length;
    for (uint32_t rest = 0; rest < 1U << spare; ++rest) lookup[word.bits << spare | rest] = entry;
}

struct VlcCode {
    CodeWord word;
    int value;
};

struct VlcEntry {
    int8_t value;
    uint8_t length;  ///< 0 where no code begins with the index

    bool valid() const { return length != 0; }
};

/// A code whose longest word has `Width` bits, resolved by one lookup.
template <unsigned Width>
struct VlcTable {
    std::array<VlcEntry, size_t{1} << Width> entries{};

    constexpr VlcTable(std::initializer_list<VlcCode> codes) {
        for (const auto& [word, value] : codes)
            fillLookup(entries, Width, word,
                       VlcEntry{static_cast<int8_t>(value), static_cast<uint8_t>(word.length)});
    }

    KVD_INLINE VlcEntry lookUp(const BitReader& reader) const { return entries[bsShowBits(reader, Width)]; }
};

/// Consumes the next code. An invalid one consumes nothing.
template <unsigned Width>
KVD_INLINE VlcEntry bsDecodeVlc(BitReader& reader, const VlcTable<Width>& table) {
    const VlcEntry entry = table.lookUp(reader);
    bsSkipBits(reader, entry.length);
    return entry;
}

}  // namespace kvd
