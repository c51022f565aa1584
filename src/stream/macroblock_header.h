// The macroblock header of MPEG-1 and MPEG-2 (ISO/IEC 13818-2, 6.2.5), parsed into the macroblock record.
//
// The functions that return bool answer false for an invalid code. `Progressive` promises a frame picture
// with frame_pred_frame_dct, and neither concealment vectors nor scalability.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "block/macroblock_codes.h"
#include "block/motion_vectors.h"
#include "core/slice_context.h"

namespace kvd {

KVD_INLINE void mbResetDcPredictors(SliceContext& context) {
    // The middle of the DC range: 128 at precision 0, 1024 at precision 3.
    context.dcPredictors.fill(128 << context.picture.intraDcPrecision);
}

// Reads the distance from the previous macroblock and derives the address from it. A distance
// above 1 means that macroblocks were skipped, which mbParseHeader() uses to reset the DC
// predictors.
KVD_INLINE bool mbParseAddress(BitReader& reader, SliceContext& context) {
    constexpr unsigned kStuffingBits = 11;
    constexpr uint32_t kStuffing = 0b0000'0001'111;
    constexpr int kEscapeIncrement = 33;
    constexpr int kBeyondAnyPicture =
        1 << 30;  // a chunk of the source's own can hold enough escapes to overflow

    int increment = 1;
    // The single bit 1 is the code for an increment of 1, so the common case needs no table.
    if (bsShowBits(reader, 1) != 0) [[likely]] {
        bsTakeBits(reader, 1);
    } else {
        // Only MPEG-1 has macroblock stuffing. It may be repeated, and has to go before the
        // increment's own code is looked up.
        if (!context.picture.mpeg2)
            while (bsShowBits(reader, kStuffingBits) == kStuffing) bsSkipBits(reader, kStuffingBits);
        VlcEntry code;
        // Each escape adds 33 and the code that ends the loop adds the rest: two escapes and a 5
        // make 71. The sum is capped at each escape, so that a long run can't overflow the int,
        // even once the code and the previous address are added.
        for (increment = 0; (code = bsDecodeVlc(reader, VlcMbAddressIncrement)).value == kAddressEscape;)
            increment = std::min(increment + kEscapeIncrement, kBeyondAnyPicture);
        if (!code.valid()) return false;
        increment += code.value;
    }
    context.macroblock.addressIncrement = increment;
    context.macroblock.mbAddress = context.macroblock.prevMbAddress + increment;
    return true;
}

template <PictureType Type>
KVD_INLINE VlcEntry mbDecodeType(BitReader& reader, ScalableMode mode) {
    // Spatial scalability has a table for each picture type, SNR scalability one for all of them,
    // and every other mode uses the plain tables. An invalid code is handed back as it is, for the
    // caller to check.
    const auto decode = [&](const auto& plain, const auto& spatial) {
        if (mode == ScalableMode::kSpatial) [[unlikely]]
            return bsDecodeVlc(reader, spatial);
        if (mode == ScalableMode::kSnr) [[unlikely]]
            return bsDecodeVlc(reader, VlcMbTypeSnr);
        return bsDecodeVlc(reader, plain);
    };
    if constexpr (Type == PictureType::kI) return decode(VlcMbTypeI, VlcMbTypeSpatialI);
    if constexpr (Type == PictureType::kP) return decode(VlcMbTypeP, VlcMbTypeSpatialP);
    if constexpr (Type == PictureType::kB) return decode(VlcMbTypeB, VlcMbTypeSpatialB);
}

KVD_INLINE void mbUnpackType(MacroblockRecord& macroblock, int type) {
    // dct_type, which starts as 0, and the seven fields of the type lie in a row: one entry fills them all.
    static_assert(offsetof(MacroblockRecord, weightClasses) == offsetof(MacroblockRecord, dctType) + 7);
    using Fields = std::array<uint8_t, 8>;
    // Built at compile time with a row for each possible byte, so `type` must lie in 0 to 255. The
    // first byte of a row is dct_type, whose 0 stands unless mbParseModes() reads the bit.
    static constexpr auto kFields = [] {
        std::array<Fields, 256> table{};
        for (int value = 0; value < 256; ++value) {
            const auto flag = [&](int bit) -> uint8_t { return (value & bit) != 0; };
            table[value] = {0,
                            flag(kMbQuant),
                            flag(kMbForward),
                            flag(kMbBackward),
                            flag(kMbPattern),
                            flag(kMbIntra),
                            flag(kMbWeightCode),
                            static_cast<uint8_t>(value & (kMbWeightClass4 | kMbWeightClasses123))};
        }
        return table;
    }();
    std::memcpy(reinterpret_cast<uint8_t*>(&macroblock) + offsetof(MacroblockRecord, dctType), &kFields[type],
                sizeof(Fields));
    // Intra macroblocks carry no pattern, as all their blocks are coded; the mask covers 4:4:4
    // whatever the chroma format. For others, mbParsePattern() replaces the 0 if the type has a
    // pattern.
    macroblock.codedBlockMask = type & kMbIntra ? allBlockBits(ChromaFormat::k444) : 0;
}

/// By [spatial_temporal_weight_code_table_index][spatial_temporal_weight_code]. Hosts see the whole entry;
/// decoding reads only the weight class.
inline constexpr uint8_t SpatialTemporalWeightTable[4][4][4] = {
    {{0, 1, 2, 2}},
    {{1, 3, 1, 0}, {0, 1, 2, 0}, {0, 3, 1, 2}, {0, 1, 2, 2}},
    {{1, 3, 0, 1}, {0, 1, 0, 2}, {0, 3, 2, 1}, {0, 1, 2, 2}},
    {{1, 3, 0, 1}, {0, 1, 2, 1}, {0, 3, 1, 2}, {0, 1, 2, 2}},
};
inline constexpr int kWeightClassByte = 2;

KVD_INLINE void mbLookupSpatialTemporalWeight(BitReader& reader, MacroblockRecord& macroblock,
                                              int tableIndex) {
    // Table 0 has only the row for code 0, so no code is read for it. With table 1, code 2 picks
    // {0, 3, 1, 2}, whose byte 2 gives class 1.
    macroblock.weightCode = macroblock.weightCodeFlag && tableIndex != 0 ? bsGetBits(reader, 2) : 0;
    std::ranges::copy(SpatialTemporalWeightTable[tableIndex][macroblock.weightCode], macroblock.weightWord);
}

/// What a motion type says of the vectors that follow, in the order of the record's fields.
struct VectorFormat {
    // These bytes are copied over the record as one block that begins at motionType, so their
    // order and widths must match the record's fields.
    uint8_t motionType, motionVectorCount, mvFormat, dmv;
};

/// Tables 6-17 and 6-18, by [frame picture][spatial_temporal_weight_class][motion type - 1].
inline constexpr VectorFormat kVectorFormats[2][4][3] = {
    {{{1, 1, 0, 0}, {2, 2, 0, 0}, {3, 1, 0, 1}}, {{1, 1, 0, 0}, {2, 2, 0, 0}, {}}, {}, {}},
    {{{1, 2, 0, 0}, {2, 1, 1, 0}, {3, 1, 0, 1}},
     {{1, 2, 0, 0}, {2, 1, 1, 0}, {}},
     {{1, 1, 0, 0}, {2, 1, 1, 0}, {3, 1, 0, 1}},
     {{1, 1, 0, 0}, {2, 1, 1, 0}, {3, 1, 0, 1}}},
};

/// The reserved motion type leaves the last macroblock's format in force.
KVD_INLINE void mbSetMotionVectorFormat(MacroblockRecord& macroblock, uint8_t type, bool framePicture) {
    // Returning here also keeps `type - 1` from indexing before the row.
    if (type == 0) [[unlikely]]
        return;
    // The weight class must be in the record by now. For class 0, type 2 means one frame vector in
    // a frame picture, but two vectors in a field picture. An empty entry sets the count to 0, so
    // no vectors are read.
    const VectorFormat& format =
        kVectorFormats[framePicture][macroblock.weightWord[kWeightClassByte]][type - 1];
    std::memcpy(reinterpret_cast<uint8_t*>(&macroblock) + offsetof(MacroblockRecord, motionType), &format,
                sizeof format);
}

/// The motion type and dct_type.
template <bool Progressive>
KVD_INLINE void mbParseModes(BitReader& reader, MacroblockRecord& macroblock,
                             const PictureParameters& picture, int type) {
    const bool framePicture = Progressive || !picture.isField();
    // Field pictures always code the motion type; frame pictures do so only without
    // frame_pred_frame_dct. Otherwise the default below applies.
    const bool chosenPerMacroblock = !Progressive && (!framePicture || !picture.framePredFrameDct);
    uint8_t motionType = framePicture ? kFrameMotion : kFieldMotion;

    if (type & (kMbForward | kMbBackward)) {
        if (chosenPerMacroblock) motionType = bsTakeBits(reader, 2);
        mbSetMotionVectorFormat(macroblock, motionType, framePicture);
    } else if (!Progressive && (!framePicture || ((type & kMbIntra) && picture.concealmentVectors))) {
        // No motion type is coded here, but concealment vectors still need a format: a frame
        // vector in a frame picture, or one field vector with its select bit in a field picture.
        macroblock.motionVectorCount = 1;
        macroblock.mvFormat = framePicture;
        macroblock.dmv = 0;
    }
    (framePicture ? macroblock.frameMotionType : macroblock.fieldMotionType) = motionType;

    // Only a macroblock with coded blocks has the bit, so the count is 0 for others.
    if (framePicture && chosenPerMacroblock)
        macroblock.dctType = bsTakeBits(reader, type & (kMbIntra | kMbPattern) ? 1 : 0);
}

/// Vector `r` of direction `s`.
KVD_INLINE bool mbParseMotionVector(BitReader& reader, SliceContext& context, int r, int s, bool dualPrime) {
    MacroblockRecord& macroblock = context.macroblock;
    const auto parseComponent = [&](int t) {
        const VlcEntry code = VlcMotionCode.lookUp(reader);
        if (!code.valid()) [[unlikely]]
            return false;
        // Without branches: neither its sign nor whether it is zero (the single bit 1) can be predicted.
        const unsigned residualBits = context.picture.rSizes[s][t] & (bsShowBits(reader, 1) - 1);
        // The mask above is 0 if the code starts with 1, and all ones otherwise, so a zero
        // component has no residual bits and others have rSizes of them.
        const auto residual = static_cast<int>(bsShowBitsAfter(reader, code.length, residualBits));
        bsSkipBits(reader, code.length + residualBits);
        const int sign = code.value >> 7;
        // With code -3, 2 residual bits and residual 1, the magnitude is (2 << 2) + 1 + 1 = 10.
        // The sign is then -1, and flipping the bits and subtracting it gives -10. Code 0 gives (0
        // - 1) + 0 + 1 = 0.
        const int magnitude = ((std::abs(code.value) - 1) << residualBits) + residual + 1;

        macroblock.motionCodes[r][s][t] = code.value;
        macroblock.motionResiduals[r][s][t] = residual;
        context.motionDeltas[r][s][t] = (magnitude ^ sign) - sign;
        // In dual prime, each component is followed directly by its dmvector, so it is read before
        // the next component.
        if (dualPrime) macroblock.dmvector[t] = bsDecodeVlc(reader, VlcDmVector).value;
        return true;
    };
    return parseComponent(0) && parseComponent(1);
}

template <bool Progressive>
KVD_INLINE bool mbParseMotionVectors(BitReader& reader, SliceContext& context, int s) {
    MacroblockRecord& macroblock = context.macroblock;
    // Frame vectors and dual prime have one vector and no field select bit. The field vectors
    // below have that bit before each vector, and motionVectorCount tells whether there is a
    // second.
    if (Progressive || macroblock.mvFormat) return mbParseMotionVector(reader, context, 0, s, false);
    if (macroblock.dmv) [[unlikely]]
        return mbParseMotionVector(reader, context, 0, s, true);
    const auto parseFieldVector = [&](int r) {
        if (r >= macroblock.motionVectorCount) return true;
        macroblock.fieldSelect[r][s] = bsTakeBits(reader, 1);
        return mbParseMotionVector(reader, context, r, s, false);
    };
    return parseFieldVector(0) && parseFieldVector(1);
}

KVD_INLINE bool mbParsePattern(BitReader& reader, MacroblockRecord& macroblock) {
    constexpr unsigned kPatternBits = 6;
    const VlcEntry code = VlcCodedBlockPattern.lookUp(reader);
    const unsigned extraBits = macroblock.cbpExtraBits;
    // The extra bits for the chroma blocks beyond 4:2:0 follow the code and are appended to it.
    // The result is moved to the top of the word, so the first block is bit 31: pattern 60 without
    // extra bits gives 0xF0000000, and with the two extra bits 10 it gives 0xF2000000.
    const uint32_t pattern =
        static_cast<uint32_t>(code.value) << extraBits | bsShowBitsAfter(reader, code.length, extraBits);
    bsSkipBits(reader, code.length + extraBits);
    macroblock.codedBlockMask = pattern << (32 - kPatternBits - extraBits);
    // The mask is written even for an invalid code, so it means nothing after a false answer.
    return code.valid();
}

template <PictureType Type, bool Progressive>
KVD_INLINE bool mbParseHeader(BitReader& reader, SliceContext& context) {
    // The steps follow the order of the bitstream, and each reads from where the last one stopped,
    // so none can be moved past another that reads. A false answer leaves the record and the
    // context partly updated.
    const PictureParameters& picture = context.picture;
    MacroblockRecord& macroblock = context.macroblock;
    const ScalableMode scalableMode = Progressive ? ScalableMode::kNone : picture.scalableMode;
    if (!mbParseAddress(reader, context)) return false;

    const VlcEntry typeCode = mbDecodeType<Type>(reader, scalableMode);
    if (!typeCode.valid()) return false;
    const int type = static_cast<uint8_t>(typeCode.value);
    mbUnpackType(macroblock, type);
    // This has to precede mbParseModes(), which picks the vector format by the weight class.
    if (scalableMode != ScalableMode::kNone) [[unlikely]]
        mbLookupSpatialTemporalWeight(reader, macroblock, picture.weightCodeTableIndex);
    mbParseModes<Progressive>(reader, macroblock, picture, type);

    // DC prediction runs only from one intra macroblock to the next. Skipped macroblocks or one
    // that isn't intra break the chain.
    if (macroblock.addressIncrement > 1 || !(type & kMbIntra)) mbResetDcPredictors(context);
    // Without the flag, the scale code already in the record stays in force.
    if (type & kMbQuant) macroblock.quantiserScaleCode = bsGetBits(reader, 5);

    // Concealment vectors are coded as forward vectors of an intra macroblock, though its type has
    // no forward flag.
    const bool concealment = !Progressive && picture.concealmentVectors && (type & kMbIntra);
    if (((type & kMbForward) || concealment) && !mbParseMotionVectors<Progressive>(reader, context, kForward))
        return false;
    if (Type == PictureType::kB && (type & kMbBackward) &&
        !mbParseMotionVectors<Progressive>(reader, context, kBackward))
        return false;
    if (concealment) bsSkipBits(reader, 1);  // marker_bit

    return !(type & kMbPattern) || mbParsePattern(reader, macroblock);
}

}  // namespace kvd
