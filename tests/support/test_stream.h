#pragma once

#include <kvd/kvd.h>

#include <string_view>
#include <vector>

#include "support/bytes.h"
#include "support/fixtures.h"
#include "support/frames.h"
#include "support/memory_source.h"

namespace kvd::test {

/// Any of the kvdGet pulls.
using Pull = int32_t (*)(VideoStream*, VideoFrame**);

/// What outlives a frame that a stream handed out.
struct FrameSummary {
    uint32_t checksum = 0;
    int displayNumber = 0;
    int decodeNumber = 0;
    int pictureType = 0;
    double time = 0.0;

    bool operator==(const FrameSummary&) const = default;
};

FrameSummary summarise(const VideoFrame& frame);

/// A stream over a source in memory; it converts to its handle. Its functions throw std::runtime_error at
/// a status that they don't expect, which fails the test.
class TestStream {
public:
    explicit TestStream(Bytes bytes, SourceOptions options = {});
    explicit TestStream(std::string_view fixture, SourceOptions options = {});
    ~TestStream();
    TestStream(const TestStream&) = delete;
    TestStream& operator=(const TestStream&) = delete;

    operator VideoStream*() const { return handle_; }

    /// Sets ReduceCoefficient and Precision on a stream that still has the defaults.
    void setMode(int reduce, int precision = KVD_PRECISION_INTEGER);

    /// The next frame, or null at the end of the stream or of the frame list. Asks again after a stall.
    const VideoFrame* next(Pull pull = kvdGetNextVideoFrame);

    /// The frame that the last pull or seek reached.
    const VideoFrame& current();

    /// Pull to the end.
    std::vector<FrameSummary> playAll(Pull pull = kvdGetNextVideoFrame);
    std::vector<uint32_t> checksums(Pull pull = kvdGetNextVideoFrame);

    MemorySource source;

private:
    VideoStream* handle_ = nullptr;
};

}  // namespace kvd::test
