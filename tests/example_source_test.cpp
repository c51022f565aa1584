/*
 * Checks how a source cuts a video stream into chunks, lists the start codes in them and maps
 * places in a chunk to absolute positions. The low-level tests wrap a memory or file source in
 * ChunkReader, whose next() returns the bytes and refills one shared chunk record, so codes and
 * offsets have to be used before the following call. placedCodes builds on that reader to compare
 * a clip with the same clip among long runs of zeros. The test that goes through the whole library
 * compares frame checksums instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "file_source.h"
#include "support/fixtures.h"
#include "support/memory_source.h"
#include "support/stream_builder.h"
#include "support/test_stream.h"

namespace kvd::test {
namespace {

constexpr uint32_t kId = MemorySource::kDecoderId;

/// Reads a source as the library does, with a buffer that doubles on request.
class ChunkReader {
public:
    // The source is borrowed, so it has to outlive the reader. The size has to be above zero, as
    // doubling zero would not grow the buffer.
    ChunkReader(SourceInterface* source, size_t bufferSize) : source_(source), buffer_(bufferSize) {}

    /// Empty at the end of the data.
    Bytes next() {
        // resize keeps the bytes held so far but may move them, so pointer and size are handed
        // over afresh on each round. A buffer of 7 grows to 14, 28 and so on until the chunk fits.
        // A status other than "too small" ends the loop, errors included, and the caller sees just
        // the bytes.
        for (int32_t held = 0;; buffer_.resize(2 * buffer_.size())) {
            chunk->buffer = buffer_.data();
            chunk->bufferSize = static_cast<uint32_t>(buffer_.size());
            chunk->bytesHeld = held;
            int32_t added = 0;
            const int32_t status = source_->read(source_, kId, chunk.get(), &added);
            held += added;
            if (status != SRC_BUFFER_TOO_SMALL) return {buffer_.begin(), buffer_.begin() + held};
        }
    }

    const std::unique_ptr<SourceChunk> chunk = std::make_unique<SourceChunk>();

private:
    SourceInterface* source_;
    Bytes buffer_;
};

TEST(ExampleSource, CutsAfterEachPictureStartCodeAndListsEveryCode) {
    const Bytes stream = loadFixture("420-field.m2v");
    for (const size_t bufferSize : {1, 7, 4099, 1 << 20}) {
        SCOPED_TRACE(bufferSize);
        MemorySource source(stream);
        ChunkReader reader(source.get(), bufferSize);
        const SourceChunk& chunk = *reader.chunk;
        Bytes all;
        std::vector<size_t> ends;
        std::array<std::vector<size_t>, 256> offsets;
        for (auto bytes = reader.next(); !bytes.empty(); bytes = reader.next()) {
            // A chunk ends with the four bytes of the next picture start code: 100 bytes read at
            // place 200 put that code at 296.
            ends.push_back(all.size() + bytes.size() - 4);
            for (int i = 0; i < chunk.count; ++i) {
                offsets.at(chunk.codes[i] - 0x100).push_back(all.size() + chunk.offsets[i]);
                const bool isSlice = chunk.codes[i] >= 0x101 && chunk.codes[i] <= 0x1AF;
                EXPECT_EQ(isSlice, i >= chunk.firstSlice && i <= chunk.lastSlice);
            }
            // For a chunk without slices this asks that lastSlice be one below firstSlice.
            EXPECT_EQ(chunk.sliceCount, chunk.lastSlice - chunk.firstSlice + 1);
            all = joined(std::move(all), bytes);
        }
        EXPECT_EQ(all, stream);
        // The last chunk ends with the data, not with a picture start code, so its entry is
        // dropped.
        ends.pop_back();
        EXPECT_EQ(ends, findStartCodes(stream, 0));
        for (int code = 0; code < 256; ++code) EXPECT_EQ(offsets[code], findStartCodes(stream, code)) << code;
    }
}

// One chunk gets 10002 codes, more than the table has entries. Slices and user data may go
// unlisted, but the header right after the last listed slice and the closing picture code in the
// last entry have to survive.
TEST(ExampleSource, KeepsTheHeadersAfterMoreSlicesThanTheTableHolds) {
    StreamBuilder builder;
    for (int i = 0; i < 5000; ++i) builder.slice(0);
    builder.sequenceHeader();
    for (int i = 0; i < 5000; ++i) builder.userData("x");
    MemorySource source(builder.startCode(0).bytes());
    ChunkReader reader(source.get(), 1 << 20);

    EXPECT_EQ(reader.next(), source.bytes());
    ASSERT_EQ(reader.chunk->count, KVD_MAX_START_CODES);
    EXPECT_EQ(reader.chunk->codes[reader.chunk->lastSlice + 1], 0x1B3u);
    EXPECT_EQ(reader.chunk->codes[KVD_MAX_START_CODES - 1], 0x100u);
}

/// More zeros than the library holds in one chunk, as around a stream in a disk image.
const Bytes kLongRun(size_t{5} << 20, 0);

/// Each start code that the chunks list, with its place in the stream as the source gives it.
std::vector<std::pair<uint32_t, uint64_t>> placedCodes(const Bytes& stream, size_t bufferSize) {
    MemorySource source(stream);
    ChunkReader reader(source.get(), bufferSize);
    const SourceChunk& chunk = *reader.chunk;
    std::vector<std::pair<uint32_t, uint64_t>> codes;
    for (auto bytes = reader.next(); !bytes.empty(); bytes = reader.next()) {
        // The limit of 4 MiB lies below the 5 MiB of kLongRun, so a run cannot pass as a single
        // chunk.
        EXPECT_LT(bytes.size(), size_t{4} << 20);
        for (int i = 0; i < chunk.count; ++i) {
            // The offset counts from the start of the chunk just read, so the position is asked
            // for before the next read.
            SourcePosition position{};
            source.get()->getAbsPosition(source.get(), kId, static_cast<int32_t>(chunk.offsets[i]),
                                         &position);
            // first is the upper half of the place and second the lower: 1 and 5 make 4294967301.
            codes.emplace_back(chunk.codes[i], uint64_t{position.first} << 32 | position.second);
        }
    }
    return codes;
}

TEST(ExampleSource, PassesOverLongRunsWithoutStartCodesAndKeepsThePlacesOfTheOthers) {
    const Bytes clip = loadFixture("420-field.m2v");
    const auto codes = placedCodes(clip, 1 << 20);
    const auto moved = [&](uint64_t by) {
        auto result = codes;
        for (auto& [code, place] : result) place += by;
        return result;
    };
    const auto both = [](auto first, const auto& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    const std::pair<Bytes, std::vector<std::pair<uint32_t, uint64_t>>> cases[] = {
        {joined(kLongRun, clip), moved(kLongRun.size())},
        {joined(clip, kLongRun), codes},
        {joined(joined(clip, kLongRun), clip), both(codes, moved(clip.size() + kLongRun.size()))}};
    for (const auto& [stream, expected] : cases) {
        SCOPED_TRACE(&stream - &cases[0].first);
        for (const size_t bufferSize : {7, 1 << 20}) EXPECT_EQ(placedCodes(stream, bufferSize), expected);
    }
}

TEST(ExampleSource, LetsTheLibraryFindAStreamAmongLongRunsWithoutStartCodes) {
    for (const auto& [clip, before, after] :
         {std::tuple("420-field.m2v", false, true), std::tuple("mpeg1.m1v", true, false),
          std::tuple("422-frame.m2v", true, true)}) {
        SCOPED_TRACE(clip);
        Bytes stream = loadFixture(clip);
        if (before) stream = joined(kLongRun, stream);
        if (after) stream = joined(std::move(stream), kLongRun);
        const std::vector<uint32_t>& expected = expectedChecksums(clip);
        TestStream decoded(stream);
        EXPECT_EQ(decoded.checksums(), expected);

        ASSERT_EQ(kvdCreateVideoIndexTable(decoded), KVD_OK);
        // The last frame comes first, so the second seek has to go back over the stream to frame
        // 1.
        for (const int number : {static_cast<int>(expected.size()), 1}) {
            ASSERT_EQ(kvdSetVideoFrameNumber(decoded, number), KVD_OK);
            EXPECT_EQ(checksum(decoded.current()), expected[number - 1]) << "frame " << number;
        }
    }
}

TEST(ExampleSource, ReturnsToPositionsBeyondFourGibibytes) {
    const TemporaryDirectory directory;
    const std::string path = directory / "sparse.m2v";
    // This is 0x140000003: the position below carries 1 as its upper half and 0x40000003 as its
    // lower one.
    const uint64_t start = (uint64_t{5} << 30) + 3;
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    // The start code begins at offset 2.
    const std::string tail("ab\0\0\1\xB8xyz", 9);
    // Seeking past the end avoids writing the gap. The temporary stream closes with this
    // statement, so the tail is in the file before the source opens it.
    std::ofstream(path, std::ios::binary).seekp(static_cast<std::streamoff>(start)) << tail;

    SourceInterface* source = fileSourceOpen(path.c_str());
    ASSERT_NE(source, nullptr);
    ChunkReader reader(source, 64);
    SourcePosition position{1, static_cast<uint32_t>(start), 0};
    EXPECT_EQ(source->seekAbsolute(source, kId, &position), KVD_OK);
    EXPECT_EQ(reader.next(), Bytes(tail.begin(), tail.end()));

    EXPECT_EQ(source->getAbsPosition(source, kId, 2, &position), KVD_OK);
    // The sum has to give the lower half of the place where the chunk began, although the seek
    // below lands two bytes further on, at the start code.
    EXPECT_EQ(position.second + position.third, static_cast<uint32_t>(start));
    EXPECT_EQ(source->seekAbsolute(source, kId, &position), KVD_OK);
    EXPECT_EQ(reader.next(), Bytes(tail.begin() + 2, tail.end()));
    EXPECT_EQ(fileSourceClose(source), 0);
}

}  // namespace
}  // namespace kvd::test
