// Reading bits, most significant first, from a chunk of the coded stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/compiler.h"

namespace kvd {

/// Zero bytes that must follow the data of a BitReader. No read tests a bound: zero bits end every loop of
/// the syntax, and the longest run of fixed-width fields (four quantiser matrices) is shorter than this.
inline constexpr size_t kReadPadding = 512;

/// A place in a chunk. Hot loops work on a local copy, which stays in three registers.
struct BitReader {
    const uint8_t* base = nullptr;
    uint64_t cache = 0;   ///< the next bits, left-aligned; at least 32 are valid
    size_t position = 0;  ///< bits consumed since `base`
};

/// The 57 or more bits from the reader's position on, left-aligned.
KVD_INLINE uint64_t bsLoadWindow(const BitReader& reader) {
    return loadBigEndian64(reader.base + reader.position / 8) << reader.position % 8;
}

KVD_INLINE void bsSetBytePosition(BitReader& reader, size_t offset) {
    reader.position = offset * 8;
    reader.cache = bsLoadWindow(reader);
}

/// A reader on byte `offset` of `data`, which kReadPadding zero bytes must follow.
KVD_INLINE BitReader bsOpen(const uint8_t* data, size_t offset) {
    BitReader reader{.base = data};
    bsSetBytePosition(reader, offset);
    return reader;
}

KVD_INLINE size_t bsBitPosition(const BitReader& reader) { return reader.position; }
KVD_INLINE size_t bsBytePosition(const BitReader& reader) { return reader.position / 8; }

/// The next 1..32 bits, without consuming them.
KVD_INLINE uint32_t bsShowBits(const BitReader& reader, unsigned count) {
    return static_cast<uint32_t>(reader.cache >> (64 - count));
}

/// The `count` bits (perhaps none) that follow the next `skipped`; together at most 32.
KVD_INLINE uint32_t bsShowBitsAfter(const BitReader& reader, unsigned skipped, unsigned count) {
    return static_cast<uint32_t>(reader.cache << skipped >> 1 >> (63 - count));
}

/// Consumes 0..25 bits. The window is loaded from the old position, so the load doesn't wait for `count`,
/// which usually comes out of a code table.
KVD_INLINE void bsSkipBits(BitReader& reader, unsigned count) {
    reader.cache = bsLoadWindow(reader) << count;
    reader.position += count;
}

/// Consumes and returns 0..25 bits.
KVD_INLINE uint32_t bsGetBits(BitReader& reader, unsigned count) {
    const uint32_t value = bsShowBitsAfter(reader, 0, count);
    bsSkipBits(reader, count);
    return value;
}

/// bsGetBits for a flag or a code of a few bits, without reloading the cache, which would have to wait for
/// the length of the code before it. The 32 valid bits shrink by `count` until the next bsSkipBits.
KVD_INLINE uint32_t bsTakeBits(BitReader& reader, unsigned count) {
    const uint32_t value = bsShowBitsAfter(reader, 0, count);
    reader.cache <<= count;
    reader.position += count;
    return value;
}

KVD_INLINE uint32_t bsGetBits32(BitReader& reader) {
    const uint32_t high = bsGetBits(reader, 16);
    return high << 16 | bsGetBits(reader, 16);
}

KVD_INLINE bool bsGetFlag(BitReader& reader) { return bsGetBits(reader, 1) != 0; }

}  // namespace kvd
