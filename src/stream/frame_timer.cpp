#include "stream/frame_timer.h"

namespace kvd {
namespace {

/// temporal_reference counts modulo this.
constexpr int kReferenceRange = 1024;

/// The nearer way from one temporal_reference to another, negative when it leads back.
int framesBetween(int from, int to) {
    return ((to - from + kReferenceRange / 2) & (kReferenceRange - 1)) - kReferenceRange / 2;
}

}  // namespace

void FrameTimer::beginGroup() {
    knownReference_ = framesBetween(latestReference_ + 1, knownReference_);
    latestReference_ = -1;
}

double FrameTimer::time(int pictureType, VideoFrame* latestAnchor, const Headers& headers, double stamp) {
    const auto reference = static_cast<int>(headers.picture.temporalReference);
    const bool anchor = isAnchor(pictureType);
    const bool stamped = stamp != KVD_NO_TIME;
    if (start_) {
        knownTime_ = start_->seconds + start_->framesLater * headers.framePeriod;
        knownReference_ = latestReference_ = reference;
        start_.reset();
    }

    // The anchor before this one is shown now, and its repeated field delays all that follows.
    if (anchor) knownTime_ += anchorRepeatTime_;
    const double time =
        stamped ? stamp : framesBetween(knownReference_, reference) * headers.framePeriod + knownTime_;
    sourceStamps_ = sourceStamps_ || stamped;
    if (anchor || stamped) {
        knownTime_ = time;
        knownReference_ = reference;
    }

    if (anchor) {
        latestReference_ = reference;
        anchorRepeatTime_ = headers.repeatTime();
        anchorIsStamped_ = stamped;
    } else if (!anchorIsStamped_) {
        // Even where the anchor is not held, as after a change of size, it and all after it are shown later.
        knownTime_ += headers.repeatTime();
        if (latestAnchor != nullptr) latestAnchor->time += headers.repeatTime();
    }
    return time;
}

void FrameTimer::handOut(VideoFrame& frame, double framePeriod) {
    if (!sourceStamps_ && frame.time <= outputClock_) frame.time = outputClock_ + framePeriod;
    outputClock_ = frame.time;
}

}  // namespace kvd
