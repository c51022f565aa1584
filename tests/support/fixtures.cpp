/*
 * Finds the test streams and the checksums they should decode to. The list in checksums.txt is
 * parsed once, on first use, and the lookups by name and mode then search the rows in memory.
 */
#include "support/fixtures.h"

#include <kvd/frame.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kvd::test {
namespace {

// `letter` swallows the one character before or between numbers: "clip r2 p1 352x240 420 1a2b"
// gives reduce 2, precision 1, size 352 by 240 and the checksum 0x1a2b. A chroma number other than
// 420 and 422 counts as 4:4:4.
ExpectedFrames parseLine(const std::string& line) {
    std::istringstream words(line);
    ExpectedFrames row;
    char letter = 0;
    int chroma = 0;
    words >> row.name >> letter >> row.reduce >> letter >> row.precision;
    words >> row.width >> letter >> row.height >> chroma;
    row.chromaFormat = chroma == 420 ? KVD_CHROMA_420 : chroma == 422 ? KVD_CHROMA_422 : KVD_CHROMA_444;
    for (uint32_t checksum = 0; words >> std::hex >> checksum;) row.checksums.push_back(checksum);
    // A field that fails to parse leaves the stream failed, so the loop above adds nothing and
    // this test catches that too. A blank line also throws.
    if (row.checksums.empty()) throw std::runtime_error("bad line in checksums.txt: " + line);
    return row;
}

}  // namespace

std::string fixturePath(std::string_view name) { return KVD_FIXTURE_DIR "/" + std::string(name); }

Bytes loadFixture(std::string_view name) { return readFile(fixturePath(name)); }

const std::vector<ExpectedFrames>& allExpectedFrames() {
    // If parsing throws, the static stays uninitialised and the next call tries again.
    static const std::vector<ExpectedFrames> kRows = [] {
        std::vector<ExpectedFrames> rows;
        std::ifstream file(fixturePath("checksums.txt"));
        for (std::string line; std::getline(file, line);) rows.push_back(parseLine(line));
        // A missing file yields no lines, so it ends up here.
        if (rows.empty()) throw std::runtime_error("can't read checksums.txt");
        return rows;
    }();
    return kRows;
}

const std::vector<uint32_t>& expectedChecksums(std::string_view name, int reduce, int precision) {
    for (const ExpectedFrames& row : allExpectedFrames())
        if (row.name == name && row.reduce == reduce && row.precision == precision) return row.checksums;
    throw std::runtime_error("no checksums for " + std::string(name));
}

std::vector<std::string> fixtureNames() {
    std::vector<std::string> names;
    // Compares with the last name only, so the rows of a stream must be adjacent for it to be
    // listed once.
    for (const ExpectedFrames& row : allExpectedFrames())
        if (names.empty() || names.back() != row.name) names.push_back(row.name);
    return names;
}

}  // namespace kvd::test
