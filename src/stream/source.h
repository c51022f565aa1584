// The host's source, and a stream's connection to it.
#pragma once

#include <kvd/source.h>

#include <array>
#include <cstdint>
#include <optional>

#include "core/status.h"

/// A position of three zero words stands for "none".
inline bool operator==(const SourcePosition& one, const SourcePosition& other) {
    return one.first == other.first && one.second == other.second && one.third == other.third;
}

namespace kvd {

/// The length in bytes as a source gives it: the high word, then the low one.
using SourceLength = std::array<uint32_t, 2>;

inline double byteCount(const SourceLength& length) { return length[0] * 0x1p32 + length[1]; }

/// A place in the source as its rate, with the length in bytes that the source had when the rate was
/// taken, or 0 where it doesn't tell. Once a source has grown, the same byte lies at another rate: places
/// are compared by byte wherever the lengths are known, and by rate alone only where neither is.
struct SourcePlace {
    double rate = -1.0;  ///< negative where the source can't tell it
    double length = 0.0;

    bool known() const { return rate >= 0.0; }
    /// Whether the two can be compared: both are known, and both by byte or both by rate.
    bool comparesWith(const SourcePlace& other) const {
        return known() && other.known() && (length > 0.0) == (other.length > 0.0);
    }
    /// What comparable places are compared by: the byte, or the rate where the length is unknown.
    double measure() const { return length > 0.0 ? rate * length : rate; }
    /// The rate of the same byte in a source of the length that `other` was taken at.
    double rateIn(const SourcePlace& other) const {
        const bool rescaled = length > 0.0 && other.length > 0.0 && length != other.length;
        return rescaled ? rate * length / other.length : rate;
    }
};

/// The places between two, ends included. By default it holds none.
struct SourceStretch {
    SourcePlace from{};
    SourcePlace to{};  ///< unknown until a place at or after `from` has been reached

    bool holds(const SourcePlace& place) const {
        return to.comparesWith(place) && from.measure() <= place.measure() && place.measure() <= to.measure();
    }
    /// Extends the stretch to a later place.
    void reach(const SourcePlace& place) {
        const bool later = to.known() ? place.measure() > to.measure() : place.measure() >= from.measure();
        if (place.comparesWith(from) && later) to = place;
    }
};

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

    /// The length in bytes, if the source tells it.
    std::optional<SourceLength> length() const;

    /// The place at a rate that the source gave just now.
    SourcePlace placeAt(double rate) const;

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
