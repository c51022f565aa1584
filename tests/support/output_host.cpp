/*
 * Lends output buffers to a stream through its memory callback. The callback finds its host
 * through a thread-local pointer, so it has to run in the thread that made the host, and
 * startPicture() then gives the frame its slot's buffer. The stream must outlive the host, whose
 * destructor unregisters the callback.
 */
#include "support/output_host.h"

#include <algorithm>

namespace kvd::test {
namespace {

thread_local OutputHost* activeHost = nullptr;

size_t bufferSize(const VideoFrame& frame, uint32_t fourcc) {
    constexpr uint32_t kLowerCaseBits = 0x20202020;
    const auto is = [&](uint32_t format) { return (fourcc | kLowerCaseBits) == (format | kLowerCaseBits); };
    // With a stride of 32, 18 rows are rounded up to 32, so luma takes 1024 bytes and the whole
    // buffer 1536 for YV12, 1152 for YVU9 and 2048 otherwise.
    const size_t area = size_t{frame.lumaStride} * ((frame.lumaHeight + 15) / 16 * 16);
    return area + (is(KVD_FORMAT_YV12) ? area / 2 : is(KVD_FORMAT_YVU9) ? area / 8 : area);
}

}  // namespace

OutputHost::OutputHost(VideoStream* stream, uint32_t fourcc, int slots) : stream_(stream) {
    activeHost = this;
    kvdSetVideoConversionType(stream, fourcc);
    kvdSetMemoryManager(stream, onMemory, std::min(slots, kSlots));
}

OutputHost::~OutputHost() {
    // Unregistered first, since onMemory() needs activeHost.
    kvdSetMemoryManager(stream_, nullptr, kSlots);
    activeHost = nullptr;
}

int32_t OutputHost::onMemory(int32_t code, void* argument) {
    if (code == MEM_PICTURE_START) activeHost->startPicture(*static_cast<VideoFrame*>(argument));
    return 0;
}

void OutputHost::startPicture(VideoFrame& frame) {
    ++pictureStarts;
    // Compared before both members are updated; the number tells a later frame in the same memory
    // from a second field.
    const bool secondField = &frame == decoding && frame.decodeNumber == decodeNumber_;
    decoding = &frame;
    decodeNumber_ = frame.decodeNumber;

    frame.outputBuffer = nullptr;
    if (givesBuffers && frame.outputSlot != KVD_NO_SLOT) {
        uint32_t fourcc = 0;
        kvdGetVideoConversionType(stream_, &fourcc);
        Bytes& buffer = buffers_.at(frame.outputSlot);
        const size_t size = bufferSize(frame, fourcc);
        // A second field keeps the buffer, and with it the lines of the first.
        if (!secondField || buffer.size() != size) buffer = Bytes(size, kUnwritten);
        frame.outputBuffer = buffer.data();
    }
    if (onFrame && !secondField) onFrame(frame);
}

Bytes outputLuma(const VideoFrame& frame) {
    Bytes luma;
    if (frame.outputBuffer == nullptr) return luma;
    for (size_t y = 0; y < frame.lumaHeight; ++y) {
        const uint8_t* row = frame.outputBuffer + y * frame.lumaStride;
        luma.insert(luma.end(), row, row + frame.lumaWidth);
    }
    return luma;
}

}  // namespace kvd::test
