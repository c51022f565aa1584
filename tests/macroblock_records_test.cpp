// What the records of slices, macroblocks and coefficients show of hand-made streams.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/clip_builder.h"
#include "support/macroblock_listener.h"
#include "support/test_stream.h"

namespace kvd::test {
namespace {

using Ints = std::vector<int>;
using Vectors = std::array<int16_t, 8>;

/// The events with one of these codes, of the n-th frame or field picture.
std::vector<MacroblockEvent> eventsOf(const StreamBuilder& clip, int picture, std::vector<uint32_t> codes,
                                      int reduce = 1) {
    TestStream stream(clip.bytes());
    stream.setMode(reduce);
    std::vector<MacroblockEvent> events = recordEvents(stream, picture);
    std::erase_if(events,
                  [&](const MacroblockEvent& event) { return std::ranges::count(codes, event.code) == 0; });
    return events;
}

template <class Element>
Ints flattened(const Element& element) {
    // Built-in arrays recurse with the last index running fastest, so a row such as fieldSelect
    // reads [0][0], [0][1], [1][0], [1][1].
    if constexpr (std::is_array_v<Element>) {
        Ints values;
        for (const auto& part : element) std::ranges::copy(flattened(part), std::back_inserter(values));
        return values;
    } else {
        // Braces give a vector that holds this one value; parentheses would give one of that
        // length. They also reject a type that narrows to int.
        return {element};
    }
}

Ints typeFlags(const MacroblockRecord& m) {
    return {m.mbQuant, m.motionForward, m.motionBackward, m.mbPattern, m.mbIntra};
}

Ints motionFormat(const MacroblockRecord& m) {
    return {m.motionType, m.motionVectorCount, m.mvFormat, m.dmv};
}

TEST(SliceRecord, HoldsTheHeaderAndKeepsWhatALaterOneLeavesOut) {
    StreamBuilder clip;
    // Above 2800 lines a slice header gains a three-bit extension of its vertical position. A
    // picture 16 wide has one macroblock to a row, so the address expected below is simply the
    // row.
    clip.sequenceHeader({.width = 16, .height = 2816}).sequenceExtension();
    clip.extension(5).bits("00 0000");  // scalable: data partitioning, layer 0
    clip.pictureHeader().pictureCodingExtension();
    // In order: position extension 1, breakpoint 77, quantiser code 9, the two intra slice bits,
    // reserved bits 85, then two extra bytes, each led by a 1, and the closing 0. The row is 1 *
    // 128 + 3 - 1 = 130.
    clip.startCode(3).put(1, 3).put(77, 7).put(9, 5).bits("1 1").put(85, 7).bits("1 1111 0000 1 0000 1111 0");
    clip.bits("1 1").bits("100 10 100 10 100 10 100 10 00 10 00 10");
    // The lone 0 ends this header where the first had its intra slice flag. Both intra fields then
    // read 0, while the reserved bits keep the 85 of the slice before.
    clip.startCode(4).put(0, 3).put(5, 7).put(9, 5).bits("0");
    clip.bits("1 1").bits("100 10 100 10 100 10 100 10 00 10 00 10");

    std::vector<Ints> seen;
    for (const MacroblockEvent& event : eventsOf(clip, 1, {EVENT_MACROBLOCK_DONE})) {
        const SliceHeaderRecord& s = event.slice;
        seen.push_back({static_cast<int>(s.startCode), s.verticalPositionExtension, s.priorityBreakpoint,
                        s.intraSliceFlag, s.intraSlice, s.reservedBits, s.extraBitSlice,
                        event.macroblock.quantiserScaleCode, event.address});
    }
    EXPECT_EQ(seen,
              (std::vector<Ints>{{0x103, 1, 77, 1, 1, 85, 0, 9, 130}, {0x104, 0, 5, 0, 0, 85, 0, 9, 3}}));
}

TEST(MacroblockRecord, HoldsTheWholeHeaderBeforeTheCoefficientsAreRead) {
    ClipBuilder clip(k422Frames, 640, 32);
    clip.flatFrame(100).flatFrame(100).picture(KVD_PICTURE_B, {.fCode = 3}).slice(1);
    // An increment of 35 needs an escape, as the longest single code stands for 33. Row 1 of 40
    // columns counts on from address 39, which gives 74.
    clip.macroblock({.increment = 35,
                     .quantiserScaleCode = 21,
                     .motionType = 1,
                     .forward = {{6, -1, 1}, {0, -7, 0}},
                     .backward = {{-64, 0, 0}, {64, -4, 1}},
                     .fieldDct = true,
                     .blocks = {{1, {{0, 5}}}, {7, {{0, 5}}}}});

    const auto events = eventsOf(clip, 3, {EVENT_MACROBLOCK_HEADER, EVENT_MACROBLOCK_DONE});
    ASSERT_EQ(events.size(), 2U);
    for (const MacroblockEvent& event : events) {
        const MacroblockRecord& m = event.macroblock;
        EXPECT_EQ((Ints{m.prevMbAddress, m.addressIncrement, m.mbAddress}), (Ints{39, 35, 74}));
        EXPECT_EQ(typeFlags(m), (Ints{1, 1, 1, 1, 0}));
        EXPECT_EQ((Ints{m.quantiserScaleCode, m.frameMotionType, m.fieldMotionType, m.dctType}),
                  (Ints{21, 1, 0, 1}));
        EXPECT_EQ(motionFormat(m), (Ints{1, 2, 0, 0}));
        // The first index is the vector and the second the direction: first forward, first
        // backward, second forward, second backward.
        EXPECT_EQ(flattened(m.fieldSelect), (Ints{1, 0, 0, 1}));
        EXPECT_EQ(flattened(m.motionCodes), (Ints{2, -1, -16, 0, 0, -2, 16, -1}));
        // With an f_code of 3 a difference d splits |d| - 1 into fours: 6 gives 5 = 1 * 4 + 1, so
        // code 2 and residual 1; -64 gives 63, so code -16 and residual 3.
        EXPECT_EQ(flattened(m.motionResiduals), (Ints{1, 0, 3, 0, 0, 2, 3, 3}));
        // Block n is bit 31 - n, so blocks 1 and 7 give 0x40000000 and 0x01000000.
        EXPECT_EQ(m.codedBlockMask, 0x41000000U);
        EXPECT_EQ(m.cbpExtraBits, 2U);
    }
    // The record has room for the 12 blocks of 4:4:4, though 4:2:2 codes 8. At the header event
    // even the coded ones are still zero.
    EXPECT_EQ(flattened(events[0].macroblock.blocks), Ints(size_t{12} * 64, 0));
    // Field vectors count frame lines, and +64 is beyond this f_code's range.
    EXPECT_EQ(events[1].vectors, (Vectors{6, -2, -64, 0, 0, -14, -64, -8}));
}

TEST(MacroblockRecord, HoldsSpatialWeightsWhichLimitTheMotionFormat) {
    ClipBuilder clip(k420Frames, 48, 32);
    clip.extension(5).bits("01 0001").put(48, 14).bits("1").put(32, 14).bits("00001 00001 00001 00001");
    clip.picture(KVD_PICTURE_I).slice(0).bits("1 0001");
    clip.picture(KVD_PICTURE_P).extension(9).put(0, 10).bits("1").put(0, 15).bits("1").put(0, 15);
    clip.bits("01 1 1");                                 // table 1
    // After the increment and the type come the two-bit weight code and the two-bit motion type.
    // Each 011 is a field select of 0 and a zero vector.
    clip.slice(0).bits("1 0011 00 01").bits("011 011");  // class 1: two field vectors
    clip.bits("1 0011 01 01").bits("011");               // class 2: one
    // This macroblock ends in the error event. Its weights are already in the record by then, but
    // its motion format reads all zeros.
    clip.bits("1 0011 10 11");                           // class 1 has no dual prime

    std::vector<Ints> weights, formats;
    for (const MacroblockEvent& event : eventsOf(clip, 0, {EVENT_MACROBLOCK_HEADER, EVENT_VLC_ERROR})) {
        const MacroblockRecord& m = event.macroblock;
        weights.push_back({m.weightCodeFlag, m.weightClasses, m.weightCode, m.weightWord[0], m.weightWord[1],
                           m.weightWord[2], m.weightWord[3]});
        formats.push_back(motionFormat(m));
    }
    EXPECT_EQ(
        weights,
        (std::vector<Ints>{
            {0, 2, 0, 0, 1, 2, 2}, {1, 1, 0, 1, 3, 1, 0}, {1, 1, 1, 0, 1, 2, 0}, {1, 1, 2, 0, 3, 1, 2}}));
    EXPECT_EQ(formats, (std::vector<Ints>{{0, 0, 0, 0}, {1, 2, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 0}}));
}

TEST(MotionVectors, FollowConcealmentAndAreResetBySkipsAndStillMacroblocks) {
    for (const Coding& coding : {k420Frames, k422Fields, k444Frames}) {
        ClipBuilder clip(coding, 96, 32);
        clip.flatFrame(100).picture(KVD_PICTURE_P, {.concealmentVectors = true}).slice(0);
        // Vectors are coded as differences: the concealment vector (3, 2) of the intra macroblock
        // is the predictor for the next, so (1, 1) becomes (4, 3).
        clip.macroblock({.intra = 50, .forward = {{3, 2}}}).macroblock({.forward = {{1, 1}}});
        // The skipped macroblock resets the predictor, so (-2, 5) comes out unchanged. The last
        // one has coefficients but no motion, and shows zero vectors.
        clip.macroblock({.increment = 2, .forward = {{-2, 5}}}).macroblock({.blocks = {{0, {{0, 1}}}}});

        const auto events = eventsOf(clip, coding.fields ? 3 : 2, {EVENT_MACROBLOCK_DONE});
        // Each entry holds x and y of the first vector forward, then backward, then the same for
        // the second. A single vector is repeated in the second's place.
        std::vector<Vectors> vectors;
        for (const MacroblockEvent& event : events) vectors.push_back(event.vectors);
        ASSERT_EQ(
            vectors,
            (std::vector<Vectors>{
                {3, 2, 0, 0, 3, 2, 0, 0}, {4, 3, 0, 0, 4, 3, 0, 0}, {}, {-2, 5, 0, 0, -2, 5, 0, 0}, {}}))
            << coding.name;
        EXPECT_EQ(typeFlags(events[0].macroblock), (Ints{0, 1, 0, 0, 1}));
        // An intra macroblock sets all 12 block bits, whatever the chroma format.
        EXPECT_EQ(events[0].macroblock.codedBlockMask, 0xFFF00000U);
    }
}

TEST(MotionVectors, ShowDerivedDualPrimeVectorsInTheBackwardSlotsOfSomeDrivers) {
    for (const Coding& coding : kCodings) {
        if (!coding.mpeg2) continue;
        ClipBuilder clip(coding, 48, 32);
        clip.flatFrame(100).picture(KVD_PICTURE_P).slice(0);
        // An increment of 2 at the start of a slice only sets the column and skips nothing, hence
        // the single event below.
        clip.macroblock({.increment = 2, .motionType = 3, .forward = {{-5, -5}}, .dmvector = {-1, 1}});
        // Half of -5 rounds away from zero to -3. Adding dmvector gives x = -4 and y = -2, and the
        // parity correction makes y -3, or -6 in frame lines. A frame's second derived vector
        // takes three halves, -8, and so reaches -9 and -6, shown as -12.
        const Vectors shown = coding.fields ? Vectors{-5, -5, -4, -3, -5, -5, 0, 0}
                                            : Vectors{-5, -10, -4, -6, -5, -10, -9, -12};
        const Vectors plain = {shown[0], shown[1], 0, 0, shown[0], shown[1], 0, 0};

        for (const int reduce : {1, 2, 4, 8}) {
            SCOPED_TRACE(testing::Message() << coding.name << " / " << reduce);
            const auto events = eventsOf(clip, coding.fields ? 3 : 2, {EVENT_MACROBLOCK_DONE}, reduce);
            ASSERT_EQ(events.size(), 1U);
            Vectors expected = reduce == 1 && coding.chromaFormat != KVD_CHROMA_444 ? shown : plain;
            if (reduce == 8 && coding.chromaFormat == KVD_CHROMA_420 && !coding.fields)
                expected = {-5, -10, -4, -3, -5, -10, -9, -6};  // derived ones in field lines
            EXPECT_EQ(events[0].vectors, expected);
            EXPECT_EQ(motionFormat(events[0].macroblock), (Ints{3, 1, 0, 1}));
            EXPECT_EQ(flattened(events[0].macroblock.dmvector), (Ints{-1, 1}));
        }
    }
}

TEST(SkippedRunOfB, ShowsTheLastVectorsAndAForcedMotionTypeOnlyWhileItLasts) {
    for (const Coding& coding : kCodings) {
        if (!coding.mpeg2) continue;
        // Split is the motion type with two vectors, whole the one with a single vector; frame and
        // field pictures number these two the other way round.
        const int split = coding.fields ? 2 : 1, whole = 3 - split;
        const std::vector<VectorFields> vectors = {{1, 1, 1}, {2, 0, 1}};
        ClipBuilder clip(coding, 64, 32);
        clip.flatFrame(100).flatFrame(100).picture(KVD_PICTURE_B).slice(0);
        clip.macroblock({.motionType = split, .forward = vectors, .backward = vectors});
        // Skips in a B picture keep the predictors, so the same differences add up: the first x
        // goes from 1 to 2, the last from 2 to 4.
        clip.macroblock({.increment = 3, .motionType = split, .forward = vectors, .backward = vectors});

        for (const int reduce : {1, 2, 4, 8}) {
            SCOPED_TRACE(testing::Message() << coding.name << " / " << reduce);
            std::vector<Ints> seen;
            for (const MacroblockEvent& event :
                 eventsOf(clip, coding.fields ? 5 : 3, {EVENT_MACROBLOCK_DONE, EVENT_SKIPPED_MACROBLOCK},
                          reduce)) {
                const MacroblockRecord& m = event.macroblock;
                // During the run the record already has the address of the coded macroblock that
                // ends it, 3, and keeps the split type; only event.motionType() gives the forced
                // one.
                seen.push_back({m.mbAddress, event.motionType(), m.motionType, m.fieldSelect[0][0],
                                m.fieldSelect[0][1], m.fieldSelect[1][0], event.vectors[0],
                                event.vectors[6]});
            }
            const int select = coding.fields ? 0 : 1;  // a field picture forces its own parity
            const Ints skipped = {3, whole, split, select, select, 1, 1, 2};
            EXPECT_EQ(
                seen,
                (std::vector<Ints>{
                    {0, split, split, 1, 1, 1, 1, 2}, skipped, skipped, {3, split, split, 1, 1, 1, 2, 4}}));
        }
    }
}

TEST(CoefficientEvent, GivesPlainCoefficientsColumnByColumn) {
    // The values are those before mismatch control: in the first row they add up to 584, an even
    // sum, yet coefficient 63 stays 0. There -3 * 16 * 8 / 16 = -24 is second in the scan, to the
    // right of the DC, which is index 8 when counting down columns. In the last row, position 60 +
    // 4 + 1 = 65 wraps to 1.
    const struct {
        const char* what;
        Coding coding;
        PictureExtensionFields extension;
        MacroblockFields macroblock;
        std::map<int, int> expected;  // in the last block, by index
    } rows[] = {
        {"intra",
         k420Frames,
         {.intraDcPrecision = 2},
         {.intra = 75, .quantiserScaleCode = 4, .blocks = {{5, {{0, -3}, {0, 1}}}}},
         {{0, 600}, {8, -24}, {1, 8}}},
        {"intra, saturated",
         k422Fields,
         {},
         {.intra = 1, .quantiserScaleCode = 31, .blocks = {{7, {{0, 40}, {0, -2047}}}}},
         {{0, 8}, {8, 2047}, {1, -2048}}},
        {"non-intra, rounded toward zero and not saturated",
         k444Frames,
         {.qScaleType = true, .alternateScan = true},
         {.quantiserScaleCode = 3, .fieldDct = true, .blocks = {{0, {{0, 1}}}, {11, {{1, -1}, {2, 2000}}}}},
         {{1, -4}, {8, 6001}}},
        {"MPEG-1's long escapes, and no step to odd",
         kMpeg1,
         {},
         {.quantiserScaleCode = 2, .blocks = {{5, {{0, 200}, {62, -130}}}}},
         {{0, 802}, {63, -522}}},
        {"a run that wraps around",
         k420Frames,
         {},
         {.quantiserScaleCode = 1, .blocks = {{5, {{60, 1}, {4, 2}}}}},
         {{61, 3}, {8, 5}}},
    };
    for (const auto& row : rows) {
        ClipBuilder clip(row.coding, 16, 32);
        clip.flatFrame(100).picture(KVD_PICTURE_P, row.extension).slice(0).macroblock(row.macroblock);
        std::array<int16_t, 64> expected{};
        for (const auto& [index, value] : row.expected) expected[index] = static_cast<int16_t>(value);

        // Smaller output must not change what the event reports, even where the picture itself
        // needs fewer coefficients.
        for (const int reduce : {1, 2, 4}) {
            const auto events =
                eventsOf(clip, row.coding.fields ? 3 : 2, {EVENT_MACROBLOCK_COEFFICIENTS}, reduce);
            ASSERT_EQ(events.size(), 1U) << row.what;
            // This gives 6, 8 or 12 blocks for 4:2:0, 4:2:2 and 4:4:4; each row codes the last of
            // them.
            ASSERT_EQ(events[0].blockCount, 4 + (1 << row.coding.chromaFormat));
            EXPECT_EQ(events[0].coefficients[events[0].blockCount - 1], expected)
                << row.what << " / " << reduce;
        }
    }
}

TEST(WrappedRun, LeavesABlockWhoseLastPositionIsLowToItsTopLeftCoefficients) {
    // The first code lands outside the top-left 4×4; the second wraps round the scan to position 1.
    const auto clipWith = [](const std::vector<RunLevel>& codes) {
        ClipBuilder clip(k420Frames, 16, 32);
        clip.flatFrame(100)
            .picture(KVD_PICTURE_P)
            .slice(0)
            .macroblock({.quantiserScaleCode = 1, .blocks = {{5, codes}}});
        return clip.bytes();
    };
    for (const int reduce : {1, 2, 4}) {
        // Both clips put level 2 at scan position 1, and only the first also has level 40 at
        // position 60. Equal checksums mean that the 40 leaves no trace in the picture. No
        // listener is attached, since one would make every block take the full transform.
        TestStream wrapped(clipWith({{60, 40}, {4, 2}})), plain(clipWith({{1, 2}}));
        wrapped.setMode(reduce);
        plain.setMode(reduce);
        EXPECT_EQ(wrapped.checksums(), plain.checksums()) << "size 1/" << reduce;
    }
}

TEST(CoefficientEvent, GivesTheByteInWhichEachCodedBlockStarts) {
    ClipBuilder clip(kMpeg1, 32, 16);
    clip.flatFrame(100).picture(KVD_PICTURE_P);
    // Taken before the slice is added, so that it is the bit position of the slice's start code.
    const uint64_t sliceStart = 8 * clip.bytes().size();
    const std::vector<RunLevel> one = {{0, 3}};
    clip.slice(0)
        .macroblock({.blocks = {{0, one}, {1, one}, {2, one}, {3, one}}})
        .macroblock({.forward = {{}}});

    const auto events = eventsOf(clip, 2, {EVENT_MACROBLOCK_COEFFICIENTS});
    ASSERT_EQ(events.size(), 2U);
    std::array<uint64_t, 12> expected{};
    // The blocks start 44, 66, 88 and 110 bits into the slice, which round down to 40, 64, 88 and
    // 104. Positions stay in bits, and blocks 4 and 5, not being coded, stay 0.
    for (uint64_t block = 0; block < 4; ++block)  // after 44 bits of headers, 22 bits a block
        expected[block] = (sliceStart + 44 + 22 * block) / 8 * 8;
    EXPECT_EQ(events[0].bitPositions, expected);
    // A macroblock with motion alone still gets its event, and nothing of the one before may show
    // in it.
    EXPECT_EQ(events[1].bitPositions, decltype(expected){});
    EXPECT_EQ(events[1].coefficients, decltype(events[1].coefficients){});
}

}  // namespace
}  // namespace kvd::test
