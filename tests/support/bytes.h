#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvd::test {

using Bytes = std::vector<uint8_t>;

/// Both throw std::runtime_error on failure.
Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

Bytes joined(Bytes first, std::span<const uint8_t> second);

/// The CRC-32 of zlib and PNG.
uint32_t crc32(std::span<const uint8_t> bytes);

/// Offsets of every start code 00 00 01 `lastByte`.
std::vector<size_t> findStartCodes(std::span<const uint8_t> bytes, uint8_t lastByte);

/// A new, empty directory that is removed with its contents.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    /// The path of a file in it.
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace kvd::test
