// The variable-length codes of macroblock headers (ISO/IEC 13818-2, tables B.1 to B.11).
#pragma once

#include "block/vlc.h"

namespace kvd {

/// The value of macroblock_escape in VlcMbAddressIncrement.
inline constexpr int kAddressEscape = -1;

/// The bits of a macroblock_type value.
inline constexpr int kMbQuant = 0x80;
inline constexpr int kMbForward = 0x40;
inline constexpr int kMbBackward = 0x20;
inline constexpr int kMbPattern = 0x10;
inline constexpr int kMbIntra = 0x08;
inline constexpr int kMbWeightCode = 0x04;
inline constexpr int kMbWeightClass4 = 0x02;
inline constexpr int kMbWeightClasses123 = 0x01;

extern const VlcTable<11> VlcMbAddressIncrement;
extern const VlcTable<2> VlcMbTypeI;
extern const VlcTable<6> VlcMbTypeP;
extern const VlcTable<6> VlcMbTypeB;
extern const VlcTable<4> VlcMbTypeSpatialI;
extern const VlcTable<7> VlcMbTypeSpatialP;
extern const VlcTable<9> VlcMbTypeSpatialB;
extern const VlcTable<3> VlcMbTypeSnr;
extern const VlcTable<9> VlcCodedBlockPattern;
extern const VlcTable<11> VlcMotionCode;
extern const VlcTable<2> VlcDmVector;

}  // namespace kvd
