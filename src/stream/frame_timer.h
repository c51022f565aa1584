// Presentation times, in display order.
#pragma once

#include <kvd/frame.h>

#include <limits>
#include <optional>

#include "stream/headers.h"

namespace kvd {

/// Gives a frame its picture's stamp or, without one, the time that lies as many frames from the last
/// known time as its temporal_reference says.
class FrameTimer {
public:
    /// Without a stamp, the first picture is shown `framesLater` frames after `seconds`.
    explicit FrameTimer(double seconds = 0.0, int framesLater = 0) : start_(Start{seconds, framesLater}) {}

    /// temporal_reference counts from 0 again.
    void beginGroup();

    /// The time of the picture that has just started, of this type, decoded or not: each one moves the
    /// clock. A B picture that repeats a field delays `latestAnchor`.
    double time(int pictureType, VideoFrame* latestAnchor, const Headers& headers, double stamp);

    /// Unless the source gives stamps, keeps times rising even where temporal_reference is wrong.
    void handOut(VideoFrame& frame, double framePeriod);

private:
    struct Start {
        double seconds;
        int framesLater;
    };

    std::optional<Start> start_;  ///< until the first picture
    double knownTime_ = 0.0;
    int knownReference_ = 0;    ///< the temporal_reference that is shown at `knownTime_`
    int latestReference_ = -1;  ///< that of the group's last frame so far
    double anchorRepeatTime_ = 0.0;
    bool anchorIsStamped_ = false;
    bool sourceStamps_ = false;
    double outputClock_ = -std::numeric_limits<double>::infinity();
};

}  // namespace kvd
