#pragma once

#include <kvd/kvd.h>

#include <memory>
#include <string>

namespace kvd::decode {

/// A stream over a file. Every failure is a std::runtime_error with a line for the user.
class VideoFile {
public:
    VideoFile(const std::string& path, int reduce, int precision);

    /// The next frame in display order, or null at the end.
    const VideoFrame* next();

    /// Indexes the file and goes to a display number.
    const VideoFrame& seek(int number);

    StreamInfo info() const;

    /// aspect_ratio_information of the first sequence header; 0 without one.
    int aspectCode() const { return aspectCode_; }

    /// Closes the file, and reports a failed read or that it held no video.
    void finish();

private:
    int readAspectCode();
    void check(int32_t status) const;
    [[noreturn]] void fail(const std::string& reason) const;

    std::string path_;
    std::unique_ptr<SourceInterface, int (*)(SourceInterface*)> source_;
    std::unique_ptr<VideoStream, int32_t (*)(VideoStream*)> stream_;
    bool foundVideo_ = false;
    int aspectCode_ = 0;
};

}  // namespace kvd::decode
