// Sources that break their contract, huge chunks, and damaged data. The sanitizers are the main judge.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "support/stream_helpers.h"

namespace kvd::test {
namespace {

using Lie = std::function<void(SourceChunk&, int32_t&)>;

TEST(HostileSource, NoLieLeadsOutsideTheChunkOrIntoAnEndlessLoop) {
    // Each entry bends what the source reports after a read: the start code count, offsets and
    // order, the slice range, the buffer fields, or the number of bytes.
    const Lie lies[] = {
        [](SourceChunk& c, int32_t&) { c.count = INT_MAX; },
        [](SourceChunk& c, int32_t&) { c.count = -5; },
        [](SourceChunk& c, int32_t& bytes) { c.offsets[c.count / 2] = bytes - 2; },
        [](SourceChunk& c, int32_t&) { c.offsets[c.count / 2] = UINT32_MAX - 1; },
        [](SourceChunk& c, int32_t&) {
            std::swap(c.offsets[0], c.offsets[1]), std::swap(c.codes[0], c.codes[1]);
        },
        [](SourceChunk& c, int32_t&) { c.codes[c.firstSlice] = 0x1B2; },
        [](SourceChunk& c, int32_t&) { c.firstSlice = -1, c.lastSlice = INT_MIN; },
        [](SourceChunk& c, int32_t&) { c.firstSlice = c.lastSlice = c.sliceCount = INT_MAX; },
        [](SourceChunk& c, int32_t&) { c.firstSlice = 0, c.sliceCount = INT_MAX; },
        [](SourceChunk& c, int32_t&) { c.buffer = nullptr, c.bufferSize = c.bytesHeld = UINT32_MAX; },
        [](SourceChunk&, int32_t& bytes) { bytes = bytes > 0 ? INT_MAX : 0; },
        [](SourceChunk&, int32_t& bytes) { bytes /= 2; },
        [](SourceChunk&, int32_t& bytes) { bytes = -2; },
        [](SourceChunk& c, int32_t& bytes) { c.count = 0, bytes = 1; },  // also for ever after the end
    };
    for (const Lie& lie : lies) {
        // Bit 0 chooses who owns the buffer. Modes 0 and 1 lie at every read, 2 and 3 only when
        // the read count is a multiple of three, so that lies mix with honest chunks.
        for (const int mode : {0, 1, 2, 3}) {
            // The index comes from the address of the lie, so the loop must go over the array by
            // reference.
            SCOPED_TRACE(testing::Message() << "lie " << &lie - lies << ", mode " << mode);
            TestStream stream("420-mixed.m2v", {.ownsBuffer = mode % 2 == 1});
            stream.source.options.editChunk = [&](SourceChunk& chunk, int32_t& bytes) {
                if (mode < 2 || stream.source.reads % 3 == 0) lie(chunk, bytes);
            };
            const size_t frames = expectedChecksums("420-mixed.m2v").size();
            // What is shown is free, but the bound catches a decoder that goes on giving out
            // frames.
            EXPECT_LE(stream.playAll().size(), 2 * frames);
            // The results of these calls are ignored: under a lie they may fail, but they must
            // return and stay within memory.
            kvdCreateVideoIndexTableEdit(stream, INT_MAX);
            kvdSetVideoFrameNumber(stream, 9);
            kvdSetVideoFrameNumberBin(stream, 2);
            stream.next(kvdGetSequenceHeader);
            stream.playAll(kvdGetNextVideoFrameBin);

            // Once the source is honest again, so are the frames.
            stream.source.options.editChunk = {};
            ASSERT_EQ(kvdCreateVideoIndexTable(stream), KVD_OK);
            // Frame numbers start at 1, so frame 9 has the checksum at index 8.
            ASSERT_EQ(kvdSetVideoFrameNumber(stream, 9), KVD_OK);
            EXPECT_EQ(checksum(stream.current()), expectedChecksums("420-mixed.m2v")[8]);
        }
    }
}

TEST(HostileSource, OneThatAlwaysWantsMoreRoomEndsTheData) {
    for (const bool ownsBuffer : {false, true}) {
        TestStream stream(Bytes{},
                          {.ownsBuffer = ownsBuffer, .logCalls = true, .refuse = [](const SourceCall& call) {
                               return call.slot == Slot::kRead ? std::optional(SRC_BUFFER_TOO_SMALL)
                                                               : std::nullopt;
                           }});
        // The limit below covers all 40 pulls together: at fewer than 50 logged calls, there is no
        // room for a fresh series of attempts at every pull.
        for (int pull = 0; pull < 40; ++pull) EXPECT_EQ(kvdNextVideoFrame(stream), ERR_END_OF_STREAM);
        EXPECT_LT(stream.source.calls.size(), 50U);
    }
}

TEST(LargeChunks, AreReadUpToFourMebibytesEvenIfTheSourceStallsWithinThem) {
    // One size lies below the limit of 4 MiB and one above it.
    for (const size_t stuffing : {3 << 20, 5 << 20}) {
        Bytes clip = scriptedClip("S I0 P1 P2");
        // Zeros, with a reserved start code now and then: the example source passes over long runs without.
        Bytes zeros(stuffing, 0);
        // Each step of 512 KiB begins with 00 00 01 B0; the first two bytes are already zero. Both
        // sizes are multiples of the step, so the writes stay inside.
        for (size_t at = 0; at < stuffing; at += 1 << 19) {
            zeros[at + 2] = 1;
            zeros[at + 3] = 0xB0;
        }
        // The second slice code with number 1 opens the first slice of P1, so the stuffing falls
        // between that picture's headers and its slices.
        clip.insert(clip.begin() + static_cast<ptrdiff_t>(findStartCodes(clip, 1)[1]), zeros.begin(),
                    zeros.end());
        TestStream stream(clip);

        // Every call that would continue a chunk stalls once.
        static decltype(SourceInterface::read) read;
        static bool stalled;
        stalled = false;
        // The slot takes a plain function, so the original and the flag are static. The original
        // is saved here for the replacement to call.
        read = std::exchange(stream.source.get()->read,
                             [](SourceInterface* self, uint32_t id, SourceChunk* chunk, int32_t* bytes) {
                                 // A call with bytes already held stalls if the one before it did
                                 // not, so its repetition goes through. A call that starts a chunk
                                 // passes at once and clears the flag.
                                 stalled = chunk->bytesHeld != 0 && !stalled;
                                 *bytes = KVD_READ_NO_DATA_NOW;
                                 return stalled ? KVD_OK : read(self, id, chunk, bytes);
                             });
        EXPECT_EQ(lumaAt(*stream.next(), 0, 0), 21);
        // P1 has level 22. With 3 MiB its slices are still reached and it shows once; with 5 MiB
        // they lie past the limit and the level must not appear.
        EXPECT_EQ(std::ranges::count(lumaLevels(stream), 22), stuffing < 4 << 20 ? 1 : 0);
    }
}

TEST(DamagedData, StaysBeforeTheNextIntactSequenceHeaderAndClosedGop) {
    std::mt19937 random(1);
    for (const char* name : {"420-prog.m2v", "422-dual-field.m2v", "mpeg1-odd-size.m1v"}) {
        const Bytes intact = loadFixture(name);
        const std::vector<uint32_t>& expected = expectedChecksums(name);
        for (int run = 0; run < 20; ++run) {
            // Half of the hits fall on headers. The size is spared, only to keep the frames small.
            Bytes damaged(intact.begin(), intact.begin() + static_cast<ptrdiff_t>(1000 + random() % 20000));
            // Found before the damage. The list must not be empty, so each fixture needs a picture
            // header within its first 1000 bytes, the shortest cut. The longest cut also needs it
            // to have 20999 bytes.
            const auto headers = findStartCodes(damaged, 0);
            for (int hit = 0; hit < 20; ++hit) {
                const size_t at =
                    hit % 2 ? headers[random() % headers.size()] + random() % 18 : 24 + random() % 20000;
                // A hit may fall past the cut, and is then dropped.
                if (at < damaged.size()) damaged[at] = static_cast<uint8_t>(random());
            }
            damaged.push_back(0xFF);  // so that no broken start code swallows the next one

            const std::vector<uint32_t> shown = TestStream(joined(damaged, intact)).checksums();
            // Taking the last frames from a shorter list would be undefined, so this check has to
            // stop the test.
            ASSERT_GE(shown.size(), expected.size());
            // Only the frames of the intact copy are compared; how many come from the damaged
            // part, and what they show, is free.
            EXPECT_TRUE(std::ranges::equal(std::span(shown).last(expected.size()), expected))
                << name << ", run " << run;
        }
    }
}

}  // namespace
}  // namespace kvd::test
