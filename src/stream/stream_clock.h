// Time as a walk meets it, in stream order.
#pragma once

#include <kvd/frame.h>

#include <utility>

namespace kvd {

/// The running time, which starts at the source's first stamp or at 0, and the stamps that wait for their
/// pictures.
class StreamClock {
public:
    StreamClock() = default;

    /// A clock that starts at `seconds`. Unless that is `certain`, the next stamp corrects it.
    StreamClock(double seconds, bool certain) : seconds_(seconds), certain_(certain) {}

    double seconds() const { return seconds_; }
    void advance(double seconds) { seconds_ += seconds; }

    /// Keeps the stamp of a chunk that begins with no picture for the next picture, should that picture's
    /// own chunk have none.
    void offerStrayStamp(double stamp) { strayStamp_ = stamp; }

    /// Takes the stamp of a picture's chunk, which may be KVD_NO_TIME. A third in a row replaces the second.
    void offerStamp(double stamp) {
        const double stray = std::exchange(strayStamp_, KVD_NO_TIME);
        if (stamp == KVD_NO_TIME) stamp = stray;
        if (stamp == KVD_NO_TIME) return;
        if (!std::exchange(certain_, true)) seconds_ = stamp;
        (heldStamp_ == KVD_NO_TIME ? heldStamp_ : pendingStamp_) = stamp;
    }

    /// The stamp for the next picture, or KVD_NO_TIME.
    double heldStamp() const { return heldStamp_; }
    double takeStamp() { return std::exchange(heldStamp_, std::exchange(pendingStamp_, KVD_NO_TIME)); }

private:
    double seconds_ = 0.0;
    bool certain_ = false;
    double heldStamp_ = KVD_NO_TIME;
    double pendingStamp_ = KVD_NO_TIME;
    double strayStamp_ = KVD_NO_TIME;
};

}  // namespace kvd
