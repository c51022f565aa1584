// The start codes of ISO/IEC 11172-2 and 13818-2, as a source's table lists them.
#pragma once

#include <cstdint>

namespace kvd {

inline constexpr uint32_t kStartCodeBytes = 4;

inline constexpr uint32_t kPictureStartCode = 0x100;
inline constexpr uint32_t kLastSliceStartCode = 0x1AF;
inline constexpr uint32_t kUserDataStartCode = 0x1B2;
inline constexpr uint32_t kSequenceHeaderCode = 0x1B3;
inline constexpr uint32_t kExtensionStartCode = 0x1B5;
inline constexpr uint32_t kSequenceEndCode = 0x1B7;
inline constexpr uint32_t kGroupStartCode = 0x1B8;

constexpr bool isSlice(uint32_t code) { return code > kPictureStartCode && code <= kLastSliceStartCode; }

/// Whether a picture, with the headers that lead up to it, can begin with this code.
constexpr bool beginsPicture(uint32_t code) {
    return code == kPictureStartCode || code == kSequenceHeaderCode || code == kGroupStartCode;
}

}  // namespace kvd
