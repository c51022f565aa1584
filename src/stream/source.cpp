/*
 * Turns the host's source interface into answers the decoder can use: connecting, choosing a video
 * stream, and asking for length and bit rate. Calls go through the host's slots with the decoder
 * id that connecting was given to fill. Frame counts are estimated from length, bit rate and frame
 * rate, and come out as 0 where one of these is missing.
 */
#include "stream/source.h"

#include <algorithm>
#include <span>

namespace kvd {

Status Source::open() {
    const Status status = slots_->connect(slots_, &decoderId_, SRC_CONNECT);
    connected_ = status >= 0;
    return connected_ ? KVD_OK : status;
}

Status Source::setConnected(bool connected) {
    if (connected == connected_) return KVD_OK;
    const Status status = slots_->connect(slots_, &decoderId_, connected ? SRC_CONNECT : SRC_DISCONNECT);
    // Changes only on KVD_OK, so after a failure the same request is tried again.
    if (status == KVD_OK) connected_ = connected;
    return status;
}

Status Source::selectFirstVideoStream() const {
    constexpr int kMostEntries = 256;
    std::array<SourceStreamEntry, kMostEntries> entries{};
    SourceDescription description{};
    description.entryCapacity = kMostEntries;
    description.entries = entries.data();
    if (const Status status = describe(&description)) return status;
    if (description.videoStreamCount == 0) return ERR_WRONG_STREAM_KIND;

    // The count comes from the source, so it is clamped to the array.
    const auto filled = std::span(entries).first(std::clamp(description.entriesFilled, 0, kMostEntries));
    const auto video = std::ranges::find(filled, uint32_t{KVD_STREAM_TYPE_VIDEO}, &SourceStreamEntry::type);
    // The source may report video streams without listing one among these entries; then the
    // default id is used.
    const auto id = video != filled.end() ? static_cast<int32_t>(video->streamId) : KVD_FIRST_VIDEO_STREAM_ID;
    // A positive status becomes KVD_OK, while errors pass through.
    return std::min(selectStream(id), KVD_OK);
}

Status Source::selectStream(int32_t streamId) const {
    return call(&SourceInterface::control, SRC_CONTROL_SELECT_STREAM, &streamId);
}

void Source::announceBitRate(uint32_t bitRate) const {
    call(&SourceInterface::control, SRC_CONTROL_BIT_RATE, &bitRate);
}

bool Source::ownsBuffer() const {
    uint32_t owns = 0;
    return getInfo(SRC_INFO_OWNS_BUFFER, &owns) >= 0 && owns != 0;
}

std::optional<SourceLength> Source::length() const {
    SourceLength length{};
    if (getInfo(SRC_INFO_LENGTH, length.data()) < 0) return std::nullopt;
    return length;
}

SourcePlace Source::placeAt(double rate) const {
    // Written as a negation so that NaN gives an unknown place too.
    if (!(rate >= 0.0)) return {};
    const std::optional<SourceLength> words = length();
    return {.rate = rate, .length = words ? byteCount(*words) : 0.0};
}

int Source::framesAtBitRate(uint32_t bitRate, float framesPerSecond) const {
    const std::optional<SourceLength> length = this->length();
    if (!length || bitRate == 0) return 0;
    const auto framesIn = [&](double bytes) { return bytes * framesPerSecond * 8 / bitRate; };
    // The words are converted separately and the high one scaled by 2^32. 1000000 bytes at 4000000
    // bits and 25 frames a second make 50 frames.
    return toFrameCount(framesIn((*length)[0]) * 0x1p32 + framesIn((*length)[1]));
}

int Source::navEstimateFrameCount(uint32_t headerBitRate, float framesPerSecond) const {
    SourceDescription description{};
    describe(&description);
    if (description.rateSource == KVD_RATE_FROM_SEQUENCE_HEADER)
        return framesAtBitRate(headerBitRate, framesPerSecond);
    if (description.rateSource != KVD_RATE_FROM_SOURCE) return 0;

    // Stays 0 if the source doesn't fill it in, which gives an estimate of 0.
    uint32_t bitRate = 0;
    getInfo(SRC_INFO_BIT_RATE, &bitRate);
    return framesAtBitRate(bitRate, framesPerSecond);
}

// NaN and negative numbers give 0, and the cap keeps the conversion to int in range.
int toFrameCount(double frames) {
    constexpr double kMostFrames = 1 << 30;
    return frames > 0 ? static_cast<int>(std::min(frames, kMostFrames)) : 0;
}

}  // namespace kvd
