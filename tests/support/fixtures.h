#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/bytes.h"

namespace kvd::test {

/// A file of tests/fixtures.
std::string fixturePath(std::string_view name);
Bytes loadFixture(std::string_view name);

/// A line of checksums.txt: what one stream decodes to in one mode.
struct ExpectedFrames {
    std::string name;
    int reduce = 1;
    int precision = 2;
    int width = 0;
    int height = 0;
    int chromaFormat = 0;             ///< KVD_CHROMA_*.
    std::vector<uint32_t> checksums;  ///< In display order.
};

const std::vector<ExpectedFrames>& allExpectedFrames();
const std::vector<uint32_t>& expectedChecksums(std::string_view name, int reduce = 1, int precision = 2);

/// Every stream that has checksums.
std::vector<std::string> fixtureNames();

}  // namespace kvd::test
