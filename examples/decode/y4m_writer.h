#pragma once

#include <kvd/kvd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kvd::decode {

/// Writes frames as a YUV4MPEG2 video. Every failure is a std::runtime_error with a line for the user.
class Y4mWriter {
public:
    /// Opens `path`, or standard output for "-", and writes the header for frames like `first`, with the
    /// pixel aspect that aspect_ratio_information gives.
    Y4mWriter(const std::string& path, const VideoFrame& first, const StreamInfo& info, int aspectCode);

    void write(const VideoFrame& frame);

    /// Closes the file, which is when a full disk may show.
    void finish();

private:
    void put(const void* bytes, size_t size);
    void putChroma(const VideoFrame& frame, int component);
    [[noreturn]] void failWithErrno() const;

    std::string name_;
    std::unique_ptr<FILE, int (*)(FILE*)> file_;
    uint32_t width_;
    uint32_t height_;
    int chromaFormat_;
    std::vector<uint8_t> chromaRow_;
};

}  // namespace kvd::decode
