/*
 * Gives the tests their byte-level helpers: whole-file reads and writes, a CRC-32, a search for
 * start codes and a temporary directory. The checksum uses a table built at compile time. The file
 * functions signal failure by exception, while the directory's destructor swallows its errors.
 */
#include "support/bytes.h"

#include <array>
#include <fstream>
#include <random>
#include <stdexcept>

namespace kvd::test {
namespace {

// Entry n is what eight shifts make of byte n. For 0x80, seven shifts give 1, and the eighth drops
// that bit and leaves 0xEDB88320.
constexpr std::array<uint32_t, 256> kCrcTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t byte = 0; byte < table.size(); ++byte) {
        uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (crc & 1 ? 0xEDB88320u : 0);
        table[byte] = crc;
    }
    return table;
}();

}  // namespace

Bytes readFile(const std::filesystem::path& path) {
    Bytes bytes(std::filesystem::file_size(path));
    std::ifstream file(path, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), std::ssize(bytes)))
        throw std::runtime_error("can't read " + path.string());
    return bytes;
}

void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary);
    // The flush comes before the test because a small write may still sit in the stream's buffer,
    // where a failure would go unnoticed.
    if (!file.write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes)).flush())
        throw std::runtime_error("can't write " + path.string());
}

Bytes joined(Bytes first, std::span<const uint8_t> second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

uint32_t crc32(std::span<const uint8_t> bytes) {
    // Starting from all ones makes leading zero bytes count. Empty input gives 0.
    uint32_t crc = ~0u;
    for (const uint8_t byte : bytes) crc = (crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFF];
    return ~crc;
}

std::vector<size_t> findStartCodes(std::span<const uint8_t> bytes, uint8_t lastByte) {
    std::vector<size_t> offsets;
    // Adding to `at` avoids the wrap that size() - 4 would have on short input.
    for (size_t at = 0; at + 4 <= bytes.size(); ++at)
        if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 && bytes[at + 3] == lastByte)
            offsets.push_back(at);
    return offsets;
}

TemporaryDirectory::TemporaryDirectory() {
    std::random_device random;
    // create_directory() returns false for a directory that exists, so another number is drawn.
    do {
        path_ = std::filesystem::temp_directory_path() / ("kvd-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace kvd::test
