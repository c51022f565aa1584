/*
 * Maps the bits of each code, written as text with spaces for legibility, to an address increment,
 * a set of flags, a block pattern or a signed number. The template argument of each table is the
 * length of its longest code. A constexpr table would be private to this translation unit without
 * its earlier extern declaration, so the header has to be included. The escape is negative to stay
 * apart from the increments 1 to 33.
 */
#include "block/macroblock_codes.h"

namespace kvd {

/// A spatial_temporal_weight_code follows, and selects class 1, 2 or 3.
constexpr int kWeighted = kMbWeightCode | kMbWeightClasses123;

// clang-format off
constexpr VlcTable<11> VlcMbAddressIncrement = {
    {"1", 1},                          {"011", 2},                        {"010", 3},
    {"0011", 4},                       {"0010", 5},                       {"0001 1", 6},
    {"0001 0", 7},                     {"0000 111", 8},                   {"0000 110", 9},
    {"0000 1011", 10},                 {"0000 1010", 11},                 {"0000 1001", 12},
    {"0000 1000", 13},                 {"0000 0111", 14},                 {"0000 0110", 15},
    {"0000 0101 11", 16},              {"0000 0101 10", 17},              {"0000 0101 01", 18},
    {"0000 0101 00", 19},              {"0000 0100 11", 20},              {"0000 0100 10", 21},
    {"0000 0100 011", 22},             {"0000 0100 010", 23},             {"0000 0100 001", 24},
    {"0000 0100 000", 25},             {"0000 0011 111", 26},             {"0000 0011 110", 27},
    {"0000 0011 101", 28},             {"0000 0011 100", 29},             {"0000 0011 011", 30},
    {"0000 0011 010", 31},             {"0000 0011 001", 32},             {"0000 0011 000", 33},
    {"0000 0001 000", kAddressEscape},
};

// "01" gives 0x80 | 0x08 = 0x88. None of the type tables joins kMbIntra with kMbPattern: without a
// pattern, an intra macroblock codes all its blocks.
constexpr VlcTable<2> VlcMbTypeI = {
    {"1", kMbIntra},
    {"01", kMbQuant | kMbIntra},
};

// kMbQuant comes only with kMbPattern or kMbIntra, as a new scale matters only where coefficients
// follow. "01" has no vector and predicts with a zero one.
constexpr VlcTable<6> VlcMbTypeP = {
    {"1", kMbForward | kMbPattern},
    {"01", kMbPattern},
    {"001", kMbForward},
    {"0001 1", kMbIntra},
    {"0001 0", kMbQuant | kMbForward | kMbPattern},
    {"0000 1", kMbQuant | kMbPattern},
    {"0000 01", kMbQuant | kMbIntra},
};

// The last bit of the six shortest codes is the pattern flag: "010" is backward alone, "011"
// backward with coefficients. Each entry that isn't intra has at least one direction.
constexpr VlcTable<6> VlcMbTypeB = {
    {"10", kMbForward | kMbBackward},
    {"11", kMbForward | kMbBackward | kMbPattern},
    {"010", kMbBackward},
    {"011", kMbBackward | kMbPattern},
    {"0010", kMbForward},
    {"0011", kMbForward | kMbPattern},
    {"0001 1", kMbIntra},
    {"0001 0", kMbQuant | kMbForward | kMbBackward | kMbPattern},
    {"0000 11", kMbQuant | kMbForward | kMbPattern},
    {"0000 10", kMbQuant | kMbBackward | kMbPattern},
    {"0000 01", kMbQuant | kMbIntra},
};

// Entries of class 4 have neither a direction nor kMbWeightCode, here and in the two tables below.
// "0001" has prediction but no coefficients.
constexpr VlcTable<4> VlcMbTypeSpatialI = {
    {"1", kMbPattern | kMbWeightClass4},
    {"01", kMbQuant | kMbPattern | kMbWeightClass4},
    {"0011", kMbIntra},
    {"0010", kMbQuant | kMbIntra},
    {"0001", kMbWeightClass4},
};

// kWeighted is 0x05, so "11" gives 0x80 | 0x40 | 0x10 | 0x05 = 0xD5.
constexpr VlcTable<7> VlcMbTypeSpatialP = {
    {"10", kMbForward | kMbPattern},
    {"011", kMbForward | kMbPattern | kWeighted},
    {"0000 100", kMbPattern},
    {"0001 11", kMbPattern | kWeighted},
    {"0010", kMbForward},
    {"0000 111", kMbIntra},
    {"0011", kMbForward | kWeighted},
    {"010", kMbQuant | kMbForward | kMbPattern},
    {"0001 00", kMbQuant | kMbPattern},
    {"0000 110", kMbQuant | kMbIntra},
    {"11", kMbQuant | kMbForward | kMbPattern | kWeighted},
    {"0001 01", kMbQuant | kMbPattern | kWeighted},
    {"0001 10", kWeighted},
    {"0000 101", kMbPattern | kMbWeightClass4},
    {"0000 010", kMbQuant | kMbPattern | kMbWeightClass4},
    {"0000 011", kMbWeightClass4},
};

// No entry joins kWeighted with both directions. Only the codes that begin with "0000 011" need
// all nine bits.
constexpr VlcTable<9> VlcMbTypeSpatialB = {
    {"10", kMbForward | kMbBackward},
    {"11", kMbForward | kMbBackward | kMbPattern},
    {"010", kMbBackward},
    {"011", kMbBackward | kMbPattern},
    {"0010", kMbForward},
    {"0011", kMbForward | kMbPattern},
    {"0001 10", kMbBackward | kWeighted},
    {"0001 11", kMbBackward | kMbPattern | kWeighted},
    {"0001 00", kMbForward | kWeighted},
    {"0001 01", kMbForward | kMbPattern | kWeighted},
    {"0000 110", kMbIntra},
    {"0000 111", kMbQuant | kMbForward | kMbBackward | kMbPattern},
    {"0000 100", kMbQuant | kMbForward | kMbPattern},
    {"0000 101", kMbQuant | kMbBackward | kMbPattern},
    {"0000 0100", kMbQuant | kMbIntra},
    {"0000 0101", kMbQuant | kMbForward | kMbPattern | kWeighted},
    {"0000 0110 0", kMbQuant | kMbBackward | kMbPattern | kWeighted},
    {"0000 0111 0", kMbWeightClass4},
    {"0000 0110 1", kMbQuant | kMbPattern | kMbWeightClass4},
    {"0000 0111 1", kMbPattern | kMbWeightClass4},
};

// The 0 of "001" is a valid type, without a new scale or coefficients, and mustn't be taken for a
// failure.
constexpr VlcTable<3> VlcMbTypeSnr = {
    {"1", kMbPattern},
    {"01", kMbQuant | kMbPattern},
    {"001", 0},
};

// One bit for each of six blocks, from 32 for the first luma block to 1 for the last chroma block:
// 60 = 32 + 16 + 8 + 4 is all luma and no chroma. ISO doesn't allow 0 in 4:2:0.
constexpr VlcTable<9> VlcCodedBlockPattern = {
    {"111", 60},         {"1101", 4},         {"1100", 8},         {"1011", 16},
    {"1010", 32},        {"1001 1", 12},      {"1001 0", 48},      {"1000 1", 20},
    {"1000 0", 40},      {"0111 1", 28},      {"0111 0", 44},      {"0110 1", 52},
    {"0110 0", 56},      {"0101 1", 1},       {"0101 0", 61},      {"0100 1", 2},
    {"0100 0", 62},      {"0011 11", 24},     {"0011 10", 36},     {"0011 01", 3},
    {"0011 00", 63},     {"0010 111", 5},     {"0010 110", 9},     {"0010 101", 17},
    {"0010 100", 33},    {"0010 011", 6},     {"0010 010", 10},    {"0010 001", 18},
    {"0010 000", 34},    {"0001 1111", 7},    {"0001 1110", 11},   {"0001 1101", 19},
    {"0001 1100", 35},   {"0001 1011", 13},   {"0001 1010", 49},   {"0001 1001", 21},
    {"0001 1000", 41},   {"0001 0111", 14},   {"0001 0110", 50},   {"0001 0101", 22},
    {"0001 0100", 42},   {"0001 0011", 15},   {"0001 0010", 51},   {"0001 0001", 23},
    {"0001 0000", 43},   {"0000 1111", 25},   {"0000 1110", 37},   {"0000 1101", 26},
    {"0000 1100", 38},   {"0000 1011", 29},   {"0000 1010", 45},   {"0000 1001", 53},
    {"0000 1000", 57},   {"0000 0111", 30},   {"0000 0110", 46},   {"0000 0101", 54},
    {"0000 0100", 58},   {"0000 0011 1", 31}, {"0000 0011 0", 47}, {"0000 0010 1", 55},
    {"0000 0010 0", 59}, {"0000 0001 1", 27}, {"0000 0001 0", 39}, {"0000 0000 1", 0},
};

// The last bit of each code but "1" is the sign, set for negative. With rSize 2, code 3 and
// residual 1 make a delta of (3 - 1) * 4 + 1 + 1 = 10. Code 16 reaches at most 16 << rSize, the
// limit in addMotionDelta, so one wrap is enough.
constexpr VlcTable<11> VlcMotionCode = {
    {"1", 0},               {"010", 1},             {"011", -1},            {"0010", 2},
    {"0011", -2},           {"0001 0", 3},          {"0001 1", -3},         {"0000 110", 4},
    {"0000 111", -4},       {"0000 1010", 5},       {"0000 1011", -5},      {"0000 1000", 6},
    {"0000 1001", -6},      {"0000 0110", 7},       {"0000 0111", -7},      {"0000 0101 10", 8},
    {"0000 0101 11", -8},   {"0000 0101 00", 9},    {"0000 0101 01", -9},   {"0000 0100 10", 10},
    {"0000 0100 11", -10},  {"0000 0100 010", 11},  {"0000 0100 011", -11}, {"0000 0100 000", 12},
    {"0000 0100 001", -12}, {"0000 0011 110", 13},  {"0000 0011 111", -13}, {"0000 0011 100", 14},
    {"0000 0011 101", -14}, {"0000 0011 010", 15},  {"0000 0011 011", -15}, {"0000 0011 000", 16},
    {"0000 0011 001", -16},
};

// Any two bits begin with one of these codes, so no input is invalid. dualPrimeVector adds the
// value after scaling.
constexpr VlcTable<2> VlcDmVector = {
    {"0", 0},   {"10", 1},  {"11", -1},
};
// clang-format on

}  // namespace kvd
