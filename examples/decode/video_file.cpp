#include "video_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "file_source.h"

namespace kvd::decode {
namespace {

using namespace std::string_view_literals;

std::string readHead(const std::string& path) {
    std::string head(size_t{64} * 1024, '\0');
    std::ifstream file(path, std::ios::binary);
    file.read(head.data(), std::ssize(head));
    head.resize(static_cast<size_t>(file.gcount()));
    return head;
}

/// Sync bytes recur at the packet size: 188, or 192 and 204 with time codes or error correction.
bool isTransportStream(std::string_view head) {
    constexpr char kSyncByte = 0x47;
    constexpr size_t kPacketsNeeded = 5;
    for (const size_t packetSize : {188, 192, 204}) {
        for (size_t first = 0; first < packetSize; ++first) {
            size_t packets = 0;
            for (size_t at = first; at < head.size() && head[at] == kSyncByte; at += packetSize) ++packets;
            if (packets >= kPacketsNeeded && first + packets * packetSize >= head.size()) return true;
        }
    }
    return false;
}

/// A pack header comes before the first sequence header. Later on, the same bytes may be mere damage.
bool isProgramStream(std::string_view head) { return head.find("\0\0\1\xBA"sv) < head.find("\0\0\1\xB3"sv); }

}  // namespace

VideoFile::VideoFile(const std::string& path, int reduce, int precision)
    : path_(path),
      source_(fileSourceOpen(path.c_str()), fileSourceClose),
      stream_(nullptr, kvdDestroyVideoStream) {
    if (!source_) fail(errno == ESPIPE ? "can't seek in it; the input must be a file" : std::strerror(errno));

    const std::string head = readHead(path);
    if (const bool transport = isTransportStream(head); transport || isProgramStream(head))
        fail(std::string(transport ? "a transport" : "a program") +
             " stream; extract its video first: ffmpeg -i '" + path +
             "' -map 0:v:0 -c copy -f mpeg2video video.m2v");

    VideoStream* stream = nullptr;
    check(kvdCreateVideoStream(&stream, source_.get()));
    stream_.reset(stream);
    check(kvdSetVideoSP_Precision(stream, precision));
    check(kvdSetVideoSP_ReduceCoefficient(stream, reduce));
    aspectCode_ = readAspectCode();
}

/// From a copy of the header, since at the full size a callback that would see it changes the samples.
/// Pulls go on after it as they would have.
int VideoFile::readAspectCode() {
    constexpr size_t kAspectByte = 7;  // after the start code and the two 12-bit sizes, in the high half
    VideoFrame* header = nullptr;
    check(kvdGetSequenceHeader(stream_.get(), &header));
    return header->lumaSize > kAspectByte ? header->lumaPlane[kAspectByte] >> 4 : 0;
}

const VideoFrame* VideoFile::next() {
    VideoFrame* frame = nullptr;
    const int32_t status = kvdGetNextVideoFrame(stream_.get(), &frame);
    if (status == ERR_END_OF_STREAM) return nullptr;
    check(status);
    foundVideo_ = true;
    return frame;
}

const VideoFrame& VideoFile::seek(int number) {
    check(kvdCreateVideoIndexTable(stream_.get()));
    const int frameCount = info().frameCount;
    foundVideo_ = frameCount > 0;
    if (number > frameCount) {
        finish();
        fail("no frame " + std::to_string(number) + "; the last one is " + std::to_string(frameCount));
    }
    VideoFrame* frame = nullptr;
    check(kvdSetVideoFrameNumber(stream_.get(), number));
    check(kvdGetVideoFrame(stream_.get(), &frame));
    return *frame;
}

StreamInfo VideoFile::info() const {
    StreamInfo info{};
    check(kvdGetVideoStreamInfo(stream_.get(), &info));
    return info;
}

void VideoFile::finish() {
    stream_.reset();
    if (const int readError = fileSourceClose(source_.release())) fail(std::strerror(readError));
    if (!foundVideo_) fail("no MPEG-1 or MPEG-2 video found");
}

void VideoFile::check(int32_t status) const {
    if (status == ERR_NO_MEMORY) fail("out of memory");
    if (status != KVD_OK) fail("decoding failed with status " + std::to_string(status));
}

void VideoFile::fail(const std::string& reason) const { throw std::runtime_error(path_ + ": " + reason); }

}  // namespace kvd::decode
