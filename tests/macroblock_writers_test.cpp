// What direct output leaves in a host's buffer, against a plain form that works a pixel at a time.
#include "output/macroblock_writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "core/frame.h"
#include "core/rounding.h"
#include "output/formats.h"
#include "support/clip_builder.h"
#include "support/macroblock_listener.h"
#include "support/output_formats.h"
#include "support/test_stream.h"

namespace kvd::test {
namespace {

using Pictures = std::vector<PictureStructure>;
const Pictures kFramePicture = {PictureStructure::kFrame};
const Pictures kTopFieldFirst = {PictureStructure::kTopField, PictureStructure::kBottomField};
const Pictures kBottomFieldFirst = {PictureStructure::kBottomField, PictureStructure::kTopField};

OutputImage hostBuffer(const VideoFrame& frame, int32_t format) {
    const int width = static_cast<int>(frame.lumaStride);
    return {format, planeSpacing(format) != 0 ? width : 2 * width,
            static_cast<int>(roundUp(frame.lumaHeight, 16))};
}

Chroma writtenChroma(const VideoFrame& frame, int32_t format, int reduce, int x, int row) {
    Chroma chroma = chromaAt(frame, x, row);
    if (frame.chromaFormat != KVD_CHROMA_444) return chroma;
    if (format == KVD_FORMAT_YUY2) {
        const Chroma right = chromaAt(frame, x + 1, row);
        return {(chroma.cb + right.cb) / 2, (chroma.cr + right.cr) / 2};
    }
    if ((format == KVD_FORMAT_UYVY && reduce < 8) || (format == KVD_FORMAT_YV12 && reduce < 4))
        chroma.cb &= 254;
    return chroma;
}

/// Writes one picture that covers `width` × `height` samples of the frame.
void writePlainly(OutputImage& image, const VideoFrame& frame, int width, int height,
                  PictureStructure structure) {
    const int reduce = frame.reduceCoefficient;
    const int fields = structure == PictureStructure::kFrame ? 1 : 2;
    const int parity = structure == PictureStructure::kBottomField ? 1 : 0;
    const int spacing = planeSpacing(image.format);
    // Each macroblock gives a chroma sample, even where it is smaller than the area that one stands for.
    const int across = spacing == 0 ? 2 : std::min(spacing, 16 / reduce);
    const int down = spacing == 0 ? 1 : across;
    for (int row = 0; row < height / fields; ++row) {
        const int y = row * fields + parity;
        const int chromaRow = (frame.chromaFormat == KVD_CHROMA_420 ? row / 2 : row) * fields + parity;
        for (int x = 0; x < width; ++x) {
            image.putLuma(x, y, lumaAt(frame, x, y));
            if (x % across != 0 || row % down != 0) continue;
            image.putChroma(x, row * fields + parity * down,
                            writtenChroma(frame, image.format, reduce, x, chromaRow));
        }
    }
}

/// At an eighth both fields share the frame's rows, and each field picture writes them all, as a frame
/// picture does: the buffer then holds the frame as the last field left it.
Bytes plainOutput(const VideoFrame& frame, int32_t format, int codedWidth, int codedHeight,
                  const Pictures& pictures) {
    OutputImage image = hostBuffer(frame, format);
    const int reduce = frame.reduceCoefficient;
    for (const PictureStructure structure : reduce == 8 ? kFramePicture : pictures)
        writePlainly(image, frame, codedWidth / reduce, codedHeight / reduce, structure);
    return image.bytes;
}

/// Hands a picture's macroblocks to its writer in runs of at most `runLength`.
void writeRuns(const VideoFrame& frame, OutputConversion conversion, const PictureParameters& picture,
               int runLength) {
    const DirectOutput output = ccDirectOutput(conversion, frame, picture);
    const PlaneRows planes =
        picture.isField() ? frmPlanes(frame).field(picture.fieldParity()) : frmPlanes(frame);
    const int reduce = picture.reduceCoefficient;
    const int columns = picture.codedWidth / 16;
    for (int mbY = 0; mbY < picture.codedHeight / (picture.isField() ? 32 : 16); ++mbY) {
        for (int mbX = 0; mbX < columns; mbX += runLength) {
            const PlaneRows source{planes.luma.from(mbX * 16 / reduce, mbY * 16 / reduce),
                                   planes.chroma.from(mbX * chromaBytesPerRow(picture.chromaFormat) / reduce,
                                                      mbY * chromaRows(picture.chromaFormat) / reduce)};
            output.writer(output.buffer, source,
                          {mbX, mbY, std::min(runLength, columns - mbX), picture.fieldParity()});
        }
    }
}

// 235 × 73, interlaced: an odd number of macroblock columns, and 16 coded lines below a full-size buffer.
void expectRunsToMatchThePlainForm(int32_t format, int reduce, int chromaFormat, const Pictures& pictures) {
    const HostFrame frame = noiseFrame((235 + reduce - 1) / reduce, (73 + reduce - 1) / reduce, chromaFormat);
    frame->reduceCoefficient = reduce;
    PictureParameters picture{.reduceCoefficient = reduce,
                              .chromaFormat = *chromaFormatOf(*frame),
                              .codedWidth = 240,
                              .codedHeight = 96};
    const Bytes expected = plainOutput(*frame, format, picture.codedWidth, picture.codedHeight, pictures);
    for (const auto& [type, runLength] :
         {std::pair{PictureType::kI, 1}, {PictureType::kB, 7}, {PictureType::kP, 15}}) {
        OutputImage image = hostBuffer(*frame, format);
        frame->outputBuffer = image.plane(0);
        picture.type = type;
        for (const PictureStructure structure : pictures) {
            picture.structure = structure;
            writeRuns(*frame, *outputConversionOf(format), picture, runLength);
        }
        EXPECT_EQ(firstDifference(image.bytes, expected), "")
            << formatName(format) << " at 1/" << reduce << ", chroma format " << chromaFormat
            << ", structure " << static_cast<int>(pictures[0]) << ", runs of " << runLength;
    }
}

TEST(MacroblockWriters, MatchThePlainFormHoweverARowIsCutIntoRuns) {
    for (const int32_t format : kYuvFormats)
        for (const int reduce : {1, 2, 4, 8})
            for (const int chromaFormat : kChromaFormats)
                for (const Pictures& pictures : {kFramePicture, kTopFieldFirst, kBottomFieldFirst})
                    expectRunsToMatchThePlainForm(format, reduce, chromaFormat, pictures);
}

// Large packed pictures are written with other stores, which only an aligned buffer can take.
TEST(MacroblockWriters, FillALargeBufferAtAnyAlignment) {
    const HostFrame frame = noiseFrame(1280, 720, KVD_CHROMA_420);
    const PictureParameters picture{.codedWidth = 1280, .codedHeight = 736};
    for (const int32_t format : {KVD_FORMAT_YUY2, KVD_FORMAT_UYVY}) {
        const Bytes expected =
            plainOutput(*frame, format, picture.codedWidth, picture.codedHeight, kFramePicture);
        for (const int offset : {0, 1, 8}) {
            Bytes memory(offset + expected.size(), kUnwritten);
            frame->outputBuffer = &memory[offset];
            writeRuns(*frame, *outputConversionOf(format), picture, 25);
            EXPECT_EQ(firstDifference({memory.begin() + offset, memory.end()}, expected), "")
                << formatName(format) << " at offset " << offset;
        }
    }
}

/// A host with a buffer for each slot. A memory callback has no argument to find it by.
struct BufferHost {
    static inline int32_t format;
    static inline std::map<int, Bytes> slots;

    static int32_t callback(int32_t code, void* argument) {
        if (code != MEM_PICTURE_START) return 0;
        auto& frame = *static_cast<VideoFrame*>(argument);
        Bytes& buffer = slots[frame.outputSlot];
        if (buffer.empty()) buffer = hostBuffer(frame, format).bytes;
        frame.outputBuffer = buffer.data();
        return 0;
    }
};

struct Clip {
    const char* name;
    int codedWidth, codedHeight;
    bool fieldPictures;
};

void expectBuffersToHoldTheFrames(const Bytes& bytes, const Clip& clip, int reduce, int32_t format) {
    SCOPED_TRACE(testing::Message() << clip.name << " at 1/" << reduce << " into " << formatName(format));
    TestStream plain(bytes);
    TestStream direct(bytes);
    plain.setMode(reduce);
    direct.setMode(reduce);
    BufferHost::format = format;
    BufferHost::slots.clear();
    ASSERT_EQ(kvdSetVideoConversionType(direct, format), KVD_OK);
    ASSERT_EQ(kvdSetMemoryManager(direct, BufferHost::callback, 8), KVD_OK);

    while (const VideoFrame* frame = plain.next()) {
        const VideoFrame* written = direct.next();
        ASSERT_NE(written, nullptr);
        const Bytes& buffer = BufferHost::slots.at(written->outputSlot);
        const auto difference = [&](const Pictures& pictures) {
            return firstDifference(buffer,
                                   plainOutput(*frame, format, clip.codedWidth, clip.codedHeight, pictures));
        };
        // A frame doesn't tell which of its field pictures came first.
        if (!clip.fieldPictures || !difference(kBottomFieldFirst).empty()) {
            ASSERT_EQ(difference(clip.fieldPictures ? kTopFieldFirst : kFramePicture), "")
                << "frame " << frame->displayNumber;
        }
        BufferHost::slots.erase(written->outputSlot);
        ASSERT_EQ(kvdSetMemoryAvailable(direct, written->outputSlot), KVD_OK);
    }
}

TEST(MacroblockWriters, FillTheHostsBuffersWithTheDecodedFrames) {
    constexpr Clip kClips[] = {
        {"mpeg1-odd-size.m1v", 112, 64, false}, {"420-frame.m2v", 176, 160, false},  // 144 lines, interlaced
        {"420-field.m2v", 176, 160, true},      {"422-frame.m2v", 176, 160, false},
        {"422-field.m2v", 176, 128, true},      {"444-frame.m2v", 176, 128, false},
        {"444-field.m2v", 176, 160, true},
    };
    for (const Clip& clip : kClips)
        for (const int reduce : {1, 2, 4, 8})
            for (const int32_t format : kYuvFormats)
                expectBuffersToHoldTheFrames(loadFixture(clip.name), clip, reduce, format);
}

/// Two black I frames and a B frame of intra macroblocks whose chroma has a few low frequencies.
Bytes intraBFrameClip(const Coding& coding, int width, int height) {
    std::mt19937 random(1);
    const auto lowFrequencies = [&] {
        const auto level = [&] { return static_cast<int>(1 + random() % 20); };
        return std::vector<RunLevel>{{2, level()}, {1, level()}, {2, level()}};
    };
    ClipBuilder clip(coding, width, height);
    clip.flatFrame(0).flatFrame(0);
    for (int field = 0; field < (coding.fields ? 2 : 1); ++field) {
        clip.picture(KVD_PICTURE_B);
        for (int row = 0; row < clip.rows; ++row) {
            clip.slice(row, 8);
            for (int column = 0; column < clip.columns; ++column)
                clip.macroblock({.intra = 128, .blocks = {{4, lowFrequencies()}, {5, lowFrequencies()}}});
        }
    }
    return clip.bytes();
}

// Full-size B pictures reach the host's buffer without their frame, but must hold what the frame would.
TEST(MacroblockWriters, TransformTheIntraChromaOfBPicturesAsTheFrameDoes) {
    for (const Coding& coding : {kMpeg1, k420Frames, k420Fields, k422Frames, k422Fields}) {
        const Bytes bytes = intraBFrameClip(coding, 512, 32);
        // A host that listens has every block take the full transform, which rounds these apart.
        TestStream plain(bytes), observed(bytes);
        const MacroblockListener listener(observed, [](const MacroblockEvent&) {});
        ASSERT_NE(plain.checksums(), observed.checksums()) << coding.name;

        const Clip clip{coding.name, 512, 32, coding.fields};
        for (const int32_t format : kYuvFormats) expectBuffersToHoldTheFrames(bytes, clip, 1, format);
    }
}

// A picture that lacks slices, or a frame whose data ends after its first field, keeps in its frame what the
// frame held there before; the host's buffer must hold the same.
TEST(MacroblockWriters, CompleteFromTheFrameAPictureThatLacksSlicesOrItsSecondField) {
    for (const Coding& coding : {kMpeg1, k420Frames, k420Fields, k422Fields, k444Fields}) {
        ClipBuilder clip(coding, 64, 64);
        clip.flatFrame(40).flatFrame(90);
        // Into the first I frame's place: only its top row of macroblocks, then, for fields, the data ends.
        clip.picture(KVD_PICTURE_P);
        clip.slice(0, 8);
        for (int column = 0; column < clip.columns; ++column) clip.macroblock({.intra = 200});
        const Clip described{coding.name, 64, 64, coding.fields};
        for (const int32_t format : kYuvFormats)
            expectBuffersToHoldTheFrames(clip.bytes(), described, 1, format);
    }

    // Slices of MPEG-1 may begin inside their rows: here two to a row, and the last row has none.
    ClipBuilder clip(kMpeg1, 64, 64);
    clip.flatFrame(40).flatFrame(90);
    clip.picture(KVD_PICTURE_P);
    for (int row = 0; row + 1 < clip.rows; ++row) {
        for (const int column : {0, clip.columns / 2}) {
            clip.slice(row, 8);
            clip.macroblock({.increment = column + 1, .intra = 200});
            for (int more = 1; more < clip.columns / 2; ++more) clip.macroblock({.intra = 200});
        }
    }
    for (const int32_t format : kYuvFormats)
        expectBuffersToHoldTheFrames(clip.bytes(), {kMpeg1.name, 64, 64, false}, 1, format);
}

}  // namespace
}  // namespace kvd::test
