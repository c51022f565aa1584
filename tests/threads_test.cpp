#include <gtest/gtest.h>

#include <thread>

#include "support/test_stream.h"

namespace kvd::test {
namespace {

/// Streams come and go on every thread, so that the thread sanitizer sees the list of handles change too.
TEST(Threads, SeparateStreamsDecodeAndSeekSideBySide) {
    std::vector<std::jthread> threads;
    for (const char* name : {"420-mixed.m2v", "422-field.m2v", "444-frame.m2v", "mpeg1.m1v"})
        threads.emplace_back([name] {
            for (const int reduce : {1, 2, 4, 8}) {
                const std::vector<uint32_t>& expected = expectedChecksums(name, reduce);
                TestStream stream(name);
                stream.setMode(reduce);
                kvdSetVideoSP_Prescan(stream, 1);
                EXPECT_EQ(stream.checksums(), expected) << name;
                ASSERT_EQ(kvdSetVideoFrameNumber(stream, 9), KVD_OK);
                EXPECT_EQ(checksum(stream.current()), expected[8]) << name;
                for (int round = 0; round < 50; ++round) EXPECT_EQ(TestStream(Bytes()).next(), nullptr);
            }
        });
}

}  // namespace
}  // namespace kvd::test
