// The host's source, and a stream's connection to it.
#pragma once

#include <kvd/source.h>

#include <array>
#include <cstdint>

#include "core/status.h"

/// A position of three zero words stands for "none".
inline bool operator==(const SourcePosition& one, const SourcePosition& other) {
    return one.first == other.first && one.second == other.second && one.third == other.third;
}

namespace kvd {

/// The length in bytes as a source gives it: the high word, then the low one.
using SourceLength = std::array<uint32_t, 2>;

class Source {
public:
    explicit Source(SourceInterface& slots) : slots_(&slots) {}

    /// Calls a slot that takes the decoder id.
    template <class Slot, class... Arguments>
    Status call(Slot SourceInterface::*slot, Arguments... arguments) const {
        return (slots_->*slot)(slots_, decoderId_, arguments...);
    }

    Status getInfo(int32_t code, void* out) const { return call(&SourceInterface::getInfo, code, out); }
    Status describe(SourceDescription* description) const { return slots_->describe(slots_, description); }

    /// The first connection, which unlike later ones takes any status but a negative one for success.
    Status open();

    /// Connects or disconnects, unless that is already so.
    Status setConnected(bool connected);

    /// Asks for the first video stream that the source lists.
    Status selectFirstVideoStream() const;
    Status selectStream(int32_t streamId) const;

    /// Tells the source the bit rate, with which it may turn a time into a position.
    void announceBitRate(uint32_t bitRate) const;

    bool ownsBuffer() const;

    /// The frames in the source, if it kept to this bit rate throughout; 0 if the rate is 0.
    int framesAtBitRate(uint32_t bitRate, float framesPerSecond) const;

    /// The same at the bit rate that the source says to go by: its own, the sequence header's or none.
    int navEstimateFrameCount(uint32_t headerBitRate, float framesPerSecond) const;

    SourceInterface* slots() const { return slots_; }
    uint32_t decoderId() const { return decoderId_; }

private:
    SourceInterface* slots_;
    uint32_t decoderId_ = 0;
    bool connected_ = false;
};

/// Truncates a number of frames that was worked out from what a source or a host said. It stays far enough
/// from overflow to be counted on from.
int toFrameCount(double frames);

}  // namespace kvd
