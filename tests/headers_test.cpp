// What the host sees of headers and user data, and what headers do to decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/stream_helpers.h"

namespace kvd::test {
namespace {

using Numbers = std::vector<int>;

/// Plays a clip, and keeps the header events with the last record of each kind.
struct HeaderLog {
    // Plays the whole clip inside the constructor. The records are members with initialisers, so
    // they are already zeroed when the first callback writes to them.
    explicit HeaderLog(const StreamBuilder& clip) {
        TestStream stream(clip.bytes());
        // The lambda captures nothing, so the log travels as the user pointer and comes back in
        // each record.
        kvdSetVideoUserCallback(
            stream,
            [](const CallbackRecord* record) {
                return static_cast<HeaderLog*>(record->userPointer)->note(*record);
            },
            this);
        while (const VideoFrame* frame = stream.next()) {
            // Copies the bytes, since the log is read after the stream is gone. A frame without
            // user data adds an empty string, which keeps the entries in step with the frames.
            frameUserData.emplace_back(frame->userData, frame->userData + frame->userDataLength);
            EXPECT_EQ(frame->userDataKind,
                      frame->userDataLength ? KVD_USER_DATA_PICTURE : KVD_USER_DATA_NONE);
        }
    }

    int32_t note(const CallbackRecord& record) {
        EXPECT_EQ(record.userData != nullptr, record.code == EVENT_USER_DATA);
        if (record.userData)
            userData.emplace_back(record.userData->data, record.userData->data + record.userData->length);
        // User data is stored above this line, so it is kept whatever its code; only codes below
        // the slice event count as headers.
        if (record.code >= EVENT_SLICE) return 0;
        codes.push_back(static_cast<int>(record.code));
        uint32_t slot = 0;
        // Each call advances the slot, and only the one whose number equals the code copies its
        // record. Code 6, for example, is met at the sixth call and copies headers[5] into the GOP
        // record.
        const auto keep = [&]<class Record>(Record& copy) {
            if (++slot == record.code) copy = *static_cast<const Record*>(record.headers[slot - 1]);
        };
        // The order of these calls is the numbering of the codes, 1 to 9. The cast takes its type
        // from the argument, so two calls swapped would read a record as the wrong type.
        keep(sequence), keep(extension), keep(display), keep(matrices), keep(copyright);
        keep(gop), keep(picture), keep(coding), keep(pictureDisplay);
        return 0;
    }

    Numbers codes;
    std::vector<std::string> userData, frameUserData;
    // A record whose event never came stays all zero, so a test that expects zeros should check
    // the codes as well.
    SequenceHeaderRecord sequence{};
    SequenceExtensionRecord extension{};
    SequenceDisplayExtensionRecord display{};
    QuantMatrixRecord matrices{};
    CopyrightExtensionRecord copyright{};
    GopHeaderRecord gop{};
    PictureHeaderRecord picture{};
    PictureCodingExtensionRecord coding{};
    PictureDisplayExtensionRecord pictureDisplay{};
};

template <class... Fields>
Numbers numbers(Fields... fields) {
    // Casting to int lets flags, bytes and wider fields stand in one list, and a mismatch prints
    // them all at once.
    return {static_cast<int>(fields)...};
}

// The sequence extension is what marks the stream as MPEG-2. The builder is returned by value
// because the chained calls only refer to a temporary.
StreamBuilder mpeg2Start() { return StreamBuilder().sequenceHeader().sequenceExtension(); }

TEST(Headers, SequenceLevelRecordsHoldTheFieldsAsRead) {
    StreamBuilder clip;
    // These values overflow the header's own fields, so their upper bits go to the extension: 4100
    // is 1 * 4096 + 4, 8200 is 2 * 4096 + 8, and the bit rate 0x40005 splits after 18 bits into 1
    // and 5.
    clip.sequenceHeader({.width = 4100, .height = 8200, .frameRateCode = 4, .bitRate = 0x40005});
    clip.sequenceExtension(
        {.chromaFormat = KVD_CHROMA_422, .frameRateExtensionN = 1, .frameRateExtensionD = 17});
    // The 24 bits hold three one-byte fields, 4, 5 and 6. The single bits are the colour
    // description flag before them and the marker between the two sizes.
    clip.extension(2).put(5, 3).bits("1").put(0x040506, 24).put(720, 14).bits("1").put(576, 14);
    clip.extension(4).bits("1").put(77, 8).bits("0").put(3, 7).bits("1").put(11, 20).bits("1");
    clip.put(22, 22).bits("1").put(0x3FFFFF, 22);
    // A reserved extension: it must leave no code in the log and not disturb the GOP header after
    // it.
    clip.extension(6).bits("1111");
    clip.gop({.seconds = 3723, .pictures = 9, .closed = false, .brokenLink = true}).sequenceEnd();

    const HeaderLog log(clip);
    EXPECT_EQ(log.codes, (Numbers{1, 2, 3, 5, 6}));
    const auto& s = log.sequence;
    // Each size is only the header's 12 bits. The bit rate is the header's 5 in units of 400,
    // hence 2000, without the part from the extension.
    EXPECT_EQ(numbers(s.horizontalSize, s.verticalSize, s.bitRate, s.vbvBufferSize, s.aspectRatioInformation,
                      s.frameRateCode, s.sequenceHeaderMarker),
              (Numbers{4, 8, 2000, 20, 1, 4, 1}));
    const auto& e = log.extension;
    EXPECT_EQ(
        numbers(e.profileIndication, e.levelIndication, e.chromaFormat, e.horizontalSizeExtension,
                e.verticalSizeExtension, e.bitRateExtension, e.frameRateExtensionN, e.frameRateExtensionD),
        (Numbers{4, 8, 2, 1, 2, 1, 1, 17}));
    const auto& d = log.display;
    EXPECT_EQ(numbers(d.videoFormat, d.colourPrimaries, d.transferCharacteristics, d.matrixCoefficients,
                      d.displayHorizontalSize, d.displayVerticalSize),
              (Numbers{5, 4, 5, 6, 720, 576}));
    const auto& c = log.copyright;
    EXPECT_EQ(numbers(c.copyrightFlag, c.copyrightIdentifier, c.copyrightReserved, c.copyrightNumber1,
                      c.copyrightNumber2, c.copyrightNumber3),
              (Numbers{1, 77, 3, 11, 22, 0x3FFFFF}));
    const auto& g = log.gop;
    // 3723 seconds are 1 hour, 2 minutes and 3 seconds. The packed time code also keeps the marker
    // bit, at position 12, between minutes and seconds.
    EXPECT_EQ(numbers(g.timeCodeHours, g.timeCodeMinutes, g.timeCodeSeconds, g.timeCodePictures, g.closedGop,
                      g.brokenLink, g.timeCode),
              (Numbers{1, 2, 3, 9, 0, 1, 1 << 19 | 2 << 13 | 1 << 12 | 3 << 6 | 9}));
}

TEST(Headers, PictureLevelRecordsHoldTheFieldsAsRead) {
    StreamBuilder clip = mpeg2Start();
    // A D picture header with no slices. It is expected to raise no event: the codes below hold a
    // single 7, and the picture record shows the 513 of the next header.
    clip.startCode(0).put(0, 10).put(KVD_PICTURE_D, 3).put(0xFFFF, 16);
    clip.startCode(0).put(513, 10).put(KVD_PICTURE_B, 3).put(999, 16).bits("1 011 0 101");
    // Each extra byte follows a 1 bit, and the 0 bit ends the list.
    clip.bits("1").put(0xAB, 8).bits("1").put(0xCD, 8).bits("0");
    // 0x123F packs the four f_codes 1, 2, 3 and 15. The bits after it give each field in turn, up
    // to the composite display flag, whose five values follow.
    clip.extension(8).put(0x123F, 16).bits("10 11 0 1 0 1 0 1 1 0 1 1").bits("1 101 0 1000001").put(200, 8);
    clip.extension(7)
        .put(0xFFFF, 16)
        .bits("1")
        .put(2, 16)
        .bits("1")
        .put(3, 16)
        .bits("1")
        .put(4, 16)
        .bits("1");
    // A third horizontal offset that must not be read. In a progressive sequence, a repeated first
    // field without top field first means two offset pairs, so across[2] stays 0.
    clip.put(0xFFFF, 16).sequenceEnd();

    const HeaderLog log(clip);
    EXPECT_EQ(log.codes, (Numbers{1, 2, 7, 8, 9}));
    const auto& p = log.picture;
    EXPECT_EQ(numbers(p.temporalReference, p.vbvDelay, p.fullPelForward, p.forwardFCode, p.fullPelBackward,
                      p.backwardFCode, p.extraInformationPicture[0], p.extraInformationPicture[1]),
              (Numbers{513, 999, 1, 3, 0, 5, 0xAB, 0xCD}));
    const auto& c = log.coding;
    // The record holds each f_code less one: 1, 2, 3, 15 become 0, 1, 2, 14. The picture header's
    // own f_codes are held as read.
    EXPECT_EQ(Numbers(c.fCodes, c.fCodes + 4), (Numbers{0, 1, 2, 14}));
    EXPECT_EQ(numbers(c.intraDcPrecision, c.pictureStructure, c.topFieldFirst, c.framePredFrameDct,
                      c.concealmentVectors, c.qScaleType, c.intraVlcFormat, c.alternateScan,
                      c.repeatFirstField, c.chroma420Type, c.progressiveFrame),
              (Numbers{2, 3, 0, 1, 0, 1, 0, 1, 1, 0, 1}));
    EXPECT_EQ(Numbers(c.compositeDisplay, c.compositeDisplay + 5), (Numbers{1, 5, 0, 65, 200}));
    const auto& across = log.pictureDisplay.frameCentreHorizontalOffsets;
    // Offsets keep their raw 16 bits, so 0xFFFF shows as 65535 and not as -1.
    EXPECT_EQ(numbers(across[0], across[1], across[2], log.pictureDisplay.frameCentreVerticalOffsets[1]),
              (Numbers{65535, 3, 0, 4}));
}

TEST(Headers, AChromaMatrixChangesOnlyWhenItOrItsLumaTwinIsLoaded) {
    // Replays the clip from its start and takes the last weight of each matrix. The matrices come
    // only with a quant matrix extension, so each clip must end in one.
    const auto weightsAfter = [](const StreamBuilder& clip) {
        const QuantMatrixRecord m = HeaderLog(clip).matrices;
        return numbers(m.intraMatrix[63], m.nonIntraMatrix[63], m.chromaIntraMatrix[63],
                       m.chromaNonIntraMatrix[63]);
    };
    // The builder calls change this clip, so each step below adds to the ones before it.
    StreamBuilder clip = mpeg2Start();
    EXPECT_EQ(weightsAfter(
                  clip.quantMatrixExtension({.chromaIntra = flatMatrix(3), .chromaNonIntra = flatMatrix(4)})),
              (Numbers{83, 16, 3, 4}));
    EXPECT_EQ(weightsAfter(clip.quantMatrixExtension({.nonIntra = flatMatrix(5)})), (Numbers{83, 5, 3, 5}));
    // A new sequence header resets the non-intra matrix to 16 and loads 6 as the intra one, and
    // both chroma matrices follow. The empty extension loads nothing and is there only to have the
    // result reported.
    clip.sequenceHeader({.intraMatrix = flatMatrix(6)}).sequenceExtension();
    EXPECT_EQ(weightsAfter(clip.quantMatrixExtension({})), (Numbers{6, 16, 6, 16}));
}

TEST(UserData, IsReportedAtEveryLevelButOnlyAPicturesReachesItsFrame) {
    // The separator is a user data start code. Its length must be given, because as a C string it
    // would end at its first byte.
    const std::string separator("\0\0\1\xB2", 4), largest(65534, 'x'), tooLarge(65535, 'y');
    StreamBuilder clip;
    clip.sequenceHeader().userData("sequence").gop().userData("gop");
    clip.pictureHeader().userData("one").userData("").userData("two").flatSlices(1).userData(
        "after the slices");
    clip.pictureHeader().flatSlices(2);
    // The oversized block is left out of the frame without shutting out the one after it. The full
    // block still takes the separator of the empty one, but then "z" is dropped. The callback gets
    // all four.
    clip.pictureHeader().userData(tooLarge).userData(largest).userData("").userData("z").flatSlices(3);

    const HeaderLog log(clip);
    // The block placed after the slices is expected neither here nor in its frame.
    EXPECT_EQ(log.userData,
              (std::vector<std::string>{"sequence", "gop", "one", "", "two", tooLarge, largest, "", "z"}));
    EXPECT_EQ(log.frameUserData,
              (std::vector<std::string>{"one" + separator + separator + "two", "", largest + separator}));
}

TEST(Headers, Mpeg1DecodesAfterMpeg2) {
    StreamBuilder mpeg2;
    // Sets values that MPEG-1 has no syntax for, so it can't reset them itself: if any survived
    // into the second stream, its frames would differ. The lone picture has no slices.
    mpeg2.sequenceHeader()
        .sequenceExtension({.frameRateExtensionD = 9})
        .extension(5)
        .bits("10 0000")
        .pictureHeader();
    mpeg2.pictureCodingExtension({.intraDcPrecision = 2,
                                  .concealmentVectors = true,
                                  .qScaleType = true,
                                  .intraVlcFormat = true,
                                  .alternateScan = true});
    TestStream stream(joined(mpeg2.sequenceEnd().bytes(), loadFixture("mpeg1.m1v")));
    TestStream alone("mpeg1.m1v");
    EXPECT_EQ(stream.playAll(), alone.playAll());
}

TEST(Headers, FramesAreMadeAgainWhenOnlyTheChromaFormatOrTheRowsChange) {
    // The second entry differs from the first in its rows and the last from the third in its
    // chroma format. At 48 lines a progressive sequence has 3 macroblock rows, an interlaced one
    // 4, because its rows are rounded up to whole pairs.
    const SequenceExtensionFields sequences[] = {
        {}, {.progressive = false}, {.chromaFormat = KVD_CHROMA_444}, {}};
    StreamBuilder clip;
    for (const auto& sequence : sequences) {
        clip.sequenceHeader({.width = 64, .height = 48}).sequenceExtension(sequence);
        clip.pictureHeader().pictureCodingExtension().flatSlices(99, 50, 60).sequenceEnd();
    }
    // Static because the callback captures nothing, and set to zero apart from its definition so
    // that a repeated run starts afresh.
    static int framesMade;
    framesMade = 0;
    TestStream stream(clip.bytes());
    kvdSetMemoryManager(
        stream, [](int32_t code, void*) { return framesMade += code == MEM_FRAMES_MADE; }, 4);
    // One frame comes out per sequence, and its lowest chroma row must hold the coded 60, so the
    // new frames have to fit the new format.
    for (const auto& sequence : sequences) {
        const VideoFrame* frame = stream.next();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->chromaFormat, sequence.chromaFormat);
        EXPECT_EQ(crAt(*frame, frame->chromaWidth / 2 - 1, frame->chromaHeight - 1), 60);
    }
    EXPECT_EQ(framesMade, 4);
}

TEST(Headers, APictureWithForbiddenValuesIsNotDecodedAndTheNextGoodOneIs) {
    using Clip = StreamBuilder&;
    // The explicit return type matters: with a deduced one the lambda would return a copy of the
    // builder, and the slices chained to it would be lost to the clip.
    const auto good = [](Clip c) -> Clip { return c.pictureHeader().pictureCodingExtension(); };
    // Each case adds one picture at level 200, which must not show. A case that spoils the
    // sequence also ends with a good header and extension, or the picture after it could not be
    // decoded.
    const std::pair<const char*, std::function<void(Clip)>> cases[] = {
        {"width 0",
         [&](Clip c) {
             good(c.sequenceHeader({.width = 0}).sequenceExtension())
                 .slice(0)
                 .flatMacroblock(200)
                 .sequenceHeader()
                 .sequenceExtension();
         }},
        {"chroma format 0",
         [&](Clip c) {
             good(c.sequenceExtension({.chromaFormat = 0}))
                 .flatSlices(200)
                 .sequenceHeader()
                 .sequenceExtension();
         }},
        {"format changed after the picture header",
         [&](Clip c) {
             // The slices would be decoded in a format other than the one in force when their
             // picture header was read.
             good(c)
                 .sequenceExtension({.chromaFormat = KVD_CHROMA_444})
                 .flatSlices(200)
                 .sequenceHeader()
                 .sequenceExtension();
         }},
        {"type 0", [](Clip c) { c.pictureHeader({.type = 0}).pictureCodingExtension().flatSlices(200); }},
        {"type 7", [](Clip c) { c.pictureHeader({.type = 7}).pictureCodingExtension().flatSlices(200); }},
        {"structure 0",
         [](Clip c) { c.pictureHeader().pictureCodingExtension({.structure = 0}).flatSlices(200); }},
        {"f_code 0",
         [](Clip c) {
             c.pictureHeader({.type = KVD_PICTURE_P}).pictureCodingExtension({.fCode = 0}).flatSlices(200);
         }},
        {"f_code 0 with concealment",
         [](Clip c) {
             c.pictureHeader()
                 .pictureCodingExtension({.fCode = 0, .concealmentVectors = true})
                 .flatSlices(200);
         }},
    };
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        StreamBuilder clip = mpeg2Start();
        good(clip).flatSlices(50).gop();
        spoil(clip);
        // An I picture has no use for its f_codes.
        clip.pictureHeader().pictureCodingExtension({.fCode = 0}).flatSlices(70);
        TestStream stream(clip.bytes());
        Numbers levels = lumaLevels(stream);
        std::erase(levels, 16);  // a frame that was left black
        EXPECT_EQ(levels, (Numbers{50, 70}));
    }
}

TEST(Headers, AFieldStructureInMpeg1SpoilsOnlyItsOwnPicture) {
    StreamBuilder clip;
    // There is no sequence extension, so the stream counts as MPEG-1 although the picture carries
    // a coding extension.
    clip.sequenceHeader()
        .pictureHeader()
        .pictureCodingExtension({.structure = KVD_STRUCTURE_TOP_FIELD})
        .flatSlices(200);
    Bytes next = scriptedClip("S I0");
    // Cuts away all that precedes the first picture, so that it must decode under the sequence
    // header of the spoiled clip. Its level is 21; the spoiled picture stays black at 16.
    next.erase(next.begin(), next.begin() + static_cast<ptrdiff_t>(findStartCodes(next, 0)[0]));
    TestStream stream(joined(clip.bytes(), next));
    EXPECT_EQ(lumaLevels(stream), (Numbers{16, 21}));
}

TEST(Headers, FieldsPairUpAgainAfterOneWithAForbiddenStructure) {
    const std::vector<uint32_t>& expected = expectedChecksums("420-field.m2v");
    for (const int field : {4, 5}) {  // of the first B frame, on which nothing depends
        Bytes clip = loadFixture("420-field.m2v");
        const size_t picture = findStartCodes(clip, 0)[field];
        const auto extensions = findStartCodes(clip, 0xB5);
        // The first extension after the picture header is the coding extension. Its start code
        // takes 4 bytes, then come a 4-bit identifier, four 4-bit f_codes and 2 bits of DC
        // precision, so the structure is the low two bits of byte 6.
        clip[*std::ranges::upper_bound(extensions, picture) + 6] &= ~3;
        std::vector<uint32_t> checksums = TestStream(clip).checksums();
        ASSERT_EQ(checksums.size(), expected.size());
        // The damaged frame is the second one shown and its content is free. The count and every
        // other frame must still match.
        checksums[1] = expected[1];
        EXPECT_EQ(checksums, expected);
    }
}

}  // namespace
}  // namespace kvd::test
