/*
 * Wraps a library stream over a source in memory and turns its status codes into values or
 * exceptions. The constructor creates the handle, and next() does the pulling for playAll and
 * checksums. Those two share the stream's position, so a second call continues from where the
 * first one left it.
 */
#include "support/test_stream.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace kvd::test {
namespace {

/// Stalls in a row after which a pull counts as stuck.
constexpr int kMaxStalls = 1000;

void require(int32_t status, const std::string& action) {
    if (status != KVD_OK) throw std::runtime_error(action + " answered " + std::to_string(status));
}

}  // namespace

FrameSummary summarise(const VideoFrame& frame) {
    return {checksum(frame), frame.displayNumber, frame.decodeNumber, frame.pictureType, frame.time};
}

TestStream::TestStream(Bytes bytes, SourceOptions options) : source(std::move(bytes), std::move(options)) {
    require(kvdCreateVideoStream(&handle_, source.get()), "creating the stream");
}

TestStream::TestStream(std::string_view fixture, SourceOptions options)
    : TestStream(loadFixture(fixture), std::move(options)) {}

// The body runs before the members are destroyed, so the stream is given up while source still
// exists.
TestStream::~TestStream() { kvdDestroyVideoStream(handle_); }

void TestStream::setMode(int reduce, int precision) {
    require(kvdSetVideoSP_Precision(handle_, precision), "setting the precision");
    require(kvdSetVideoSP_ReduceCoefficient(handle_, reduce), "setting the size");
}

const VideoFrame* TestStream::next(Pull pull) {
    VideoFrame* frame = nullptr;
    // Starting at ERR_NO_DATA makes the loop pull at least once; after kMaxStalls stalls that
    // status remains and require() throws.
    int32_t status = ERR_NO_DATA;
    for (int stalls = 0; status == ERR_NO_DATA && stalls < kMaxStalls; ++stalls)
        status = pull(handle_, &frame);
    // Both kinds of end must be picked out before require(), which would throw at them.
    if (status == ERR_END_OF_STREAM || status == ERR_FRAME_LIST_END) return nullptr;
    require(status, "a pull");
    return frame;
}

const VideoFrame& TestStream::current() {
    VideoFrame* frame = nullptr;
    require(kvdGetVideoFrame(handle_, &frame), "asking for the current frame");
    return *frame;
}

std::vector<FrameSummary> TestStream::playAll(Pull pull) {
    std::vector<FrameSummary> frames;
    while (const VideoFrame* frame = next(pull)) frames.push_back(summarise(*frame));
    return frames;
}

std::vector<uint32_t> TestStream::checksums(Pull pull) {
    std::vector<uint32_t> sums;
    while (const VideoFrame* frame = next(pull)) sums.push_back(checksum(*frame));
    return sums;
}

}  // namespace kvd::test
