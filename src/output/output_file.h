// The byte sink of all frame files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace kvd {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

/// A file being written. It remembers a failed write, so that only `close` needs checking.
class OutputFile {
public:
    /// Creates or empties the file.
    [[nodiscard]] bool open(const char* path) {
        file_.reset(std::fopen(path, "wb"));
        return file_ != nullptr;
    }

    [[nodiscard]] bool open(const char* baseName, const char* suffix) {
        return open((std::string(baseName) + suffix).c_str());
    }

    void put(uint8_t byte) { failed_ = failed_ || std::putc(byte, file_.get()) == EOF; }

    void write(const void* bytes, size_t size) {
        if (size != 0) failed_ = failed_ || std::fwrite(bytes, 1, size, file_.get()) != size;
    }

    void write(std::span<const uint8_t> bytes) { write(bytes.data(), bytes.size()); }

    /// Whether every byte has reached the file.
    [[nodiscard]] bool close() { return std::fclose(file_.release()) == 0 && !failed_; }

private:
    FileHandle file_;
    bool failed_ = false;
};

}  // namespace kvd
