/*
 * Decodes each expected row's stream in that row's mode, checks every frame's number and format as
 * it arrives, and compares the checksums at the end.
 */
#include <gtest/gtest.h>

#include "support/test_stream.h"

namespace kvd::test {

/// Keeps the rows' bytes out of the tests' names and messages.
void PrintTo(const ExpectedFrames& row, std::ostream* out) {
    *out << row.name << "_r" << row.reduce << "p" << row.precision;
}

namespace {

class Fixture : public testing::TestWithParam<ExpectedFrames> {};

TEST_P(Fixture, DecodesToTheRecordedFrames) {
    const ExpectedFrames& expected = GetParam();
    TestStream stream(expected.name);
    stream.setMode(expected.reduce, expected.precision);

    std::vector<uint32_t> checksums;
    while (const VideoFrame* frame = stream.next()) {
        checksums.push_back(checksum(*frame));
        // The checksum is pushed first, so the size is this frame's number counted from 1: the
        // first frame must carry 1, the second 2.
        ASSERT_EQ(frame->displayNumber, std::ssize(checksums));
        ASSERT_EQ(frame->lumaWidth, static_cast<uint32_t>(expected.width));
        ASSERT_EQ(frame->lumaHeight, static_cast<uint32_t>(expected.height));
        ASSERT_EQ(frame->chromaFormat, expected.chromaFormat);
        ASSERT_EQ(frame->reduceCoefficient, expected.reduce);
    }
    // Comparing whole vectors also catches a stream that ends early or yields extra frames, which
    // the loop alone would let pass.
    EXPECT_EQ(checksums, expected.checksums);
}

INSTANTIATE_TEST_SUITE_P(Frames, Fixture, testing::ValuesIn(allExpectedFrames()));

}  // namespace
}  // namespace kvd::test
