// Walking on to the next frame for the host: which pictures are decoded, and when a frame is handed out.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>

#include "stream/frame_store.h"
#include "stream/frame_timer.h"
#include "stream/index_table.h"
#include "stream/picture_decoder.h"
#include "stream/speed_control.h"
#include "stream/user_data.h"
#include "stream/walk.h"

namespace kvd {

/// All that tells one kind of pull or seek from another.
struct FramePolicy {
    enum class Selection : uint8_t {
        kByType,   ///< the pictures up to `highestType`
        kBySpeed,  ///< those that `speed` admits
        kWanted,   ///< every anchor, and a B picture only if it is frame `firstWanted`
    };

    // Which pictures are decoded.
    Selection selection = Selection::kByType;
    int highestType = KVD_PICTURE_B;  ///< no others are handed out
    SpeedControl* speed = nullptr;

    // How frames are ordered and timed.
    bool streamOrder = false;
    bool runningTime = false;  ///< by the walk's clock alone, not by stamps and temporal references

    // What is recorded.
    IndexKind prescanKind = IndexKind::kNone;  ///< the index to begin if the host has asked for a prescan

    // When to stop.
    int firstWanted = INT_MIN;      ///< frames with lower display numbers are passed over
    bool stopsWhenDecoded = false;  ///< after the first frame decoded, handing out nothing
    /// A picture as the walk counts it, in stream order: a frame, or its second field; and whether a
    /// sequence_end_code has come after it.
    struct Picture {
        int count = INT_MAX;
        bool secondField = false;
        bool endsSequence = false;

        bool operator==(const Picture&) const = default;
    };
    Picture stopsAfter{};  ///< handing out nothing

    /// Whether every anchor decoded is handed out. Seeks decode some only on the way to their frame.
    bool handsOutAnchors() const { return selection != Selection::kWanted && !stopsWhenDecoded; }
};

class FrameDriver {
public:
    FrameDriver(const Source& source, ChunkReader& reader, const Parameters& parameters, StreamIndex& index)
        : reader_(reader),
          parameters_(parameters),
          index_(index),
          pictures_(source, reader, parameters),
          walk_(reader, pictures_.events()) {}

    /// Walks on until a frame is handed out. After ERR_NO_DATA, the next run goes on where this one stopped.
    Status run(const FramePolicy& policy);

    /// The frame handed out last; null once it is reused, or the walk has restarted.
    VideoFrame* outputFrame() const { return output_; }

    /// How far display order has got: the frames up to this number have been handed out or passed. An
    /// anchor handed out in stream order bears the number of its picture in stream order; it counts from
    /// the next anchor on, which settles its display number.
    int shownThrough() const { return shownThrough_; }

    /// Whether the last run ended because memory for the index ran short, which stopped the prescan. The
    /// frame that it had reached, if any, comes with the next run.
    bool stoppedPrescan() const { return stoppedPrescan_; }

    /// Whether the last run left out a picture that its policy admits, for want of references: frames may
    /// be missing before the one that it reached.
    bool lostAdmitted() const { return lostAdmitted_; }

    /// What kvdGetTimeVideoPosition tells.
    double timePosition() const { return timePosition_; }
    /// The time that the frame handed out last has in display order, which pulls that tell the running
    /// time don't give it.
    double displayTime() const { return displayTime_; }

    /// Whether any picture has been decoded since the stream was made. Seeks and rewinds leave it so.
    bool hasDecoded() const { return hasDecoded_; }

    /// How many frames after its place in stream order playback shows the stream's first I picture, as far as
    /// a walk from the start or an index has told; 0 until then.
    int leadOfFirstIntra() const { return firstIntra_.lead; }
    /// What the index tells of the stream's first I picture, in place of what walks may have learnt from
    /// data that ended early.
    void knowFirstIntra(int streamNumber, int lead) {
        firstIntra_ = {.streamNumber = streamNumber, .lead = lead};
    }

    /// Whether frames may be missing before the frame handed out last: the frames held were dropped, at a
    /// new size or ReduceCoefficient, and no I picture had been handed out since.
    bool followsLoss() const { return followsLoss_; }

    /// Whether running on from here gives this frame exactly, at no more cost than restarting at `entry`.
    bool leadsTo(int displayNumber, const RestartPoint& entry) const;

    /// Whether decoding the frame again gives the same picture: not before the next I picture after the
    /// frames held were dropped.
    bool isExact(const VideoFrame& frame) const { return !lostFrames_ || frame.pictureType == KVD_PICTURE_I; }

    /// Whether the same frame decoded anew is known by its numbers: it is exact, and they are not estimates.
    bool isKnownAgain(const VideoFrame& frame) const { return isExact(frame) && walk_.isExact(); }

    /// Whether it holds a frame that it has decoded and not handed out yet.
    bool holdsUnshown() const { return frames_.firstHeld(KVD_PICTURE_B) != nullptr; }

    /// Forgets the frames held, because the walk goes on somewhere else, at this running time. The first
    /// picture there is shown so many frames later.
    void restart(double seconds = 0.0, int framesLater = 0);

    /// The same for the very start of the stream, where pictures may lack references and show older samples.
    void restartBlack();

    /// What times the pictures that the walk meets from where it stands now.
    struct Timing {
        FrameTimer timer;
        int timedGroups = 0;
    };
    Timing timing() const { return {timer_, timedGroups_}; }
    /// The same as restart(), where the walk goes back to a place where the timing was this.
    void restart(const Timing& timing) {
        restart();
        timer_ = timing.timer;
        timedGroups_ = timing.timedGroups;
    }
    /// How many times it has restarted so far.
    int restarts() const { return restarts_; }

    /// Tells the host that the frames are about to be freed.
    void announceRelease();

    /// The last anchor that a new size dropped before it was handed out, since the walk restarted; 0 if none.
    int droppedAnchor() const { return droppedAnchor_; }

    /// Hands the last frame out once more: to the host, if it was decoded under WithheldSlots; and in a new
    /// slot, if its own has been freed or given back since, or if a pull in stream order handed it out before
    /// its place.
    void handOutAgain();

    /// Hands out a frame queue's copy, in a new slot if its own no longer holds its picture.
    void handOutCopy(VideoFrame& copy, SlotRing::Tenure& tenure) {
        pictures_.handOutCopy(copy, tenure, frames_);
    }

    /// Whether runs stop before a picture of a new size or ReduceCoefficient, answering ERR_NO_DATA: a frame
    /// queue that fills ahead hands out the frames of the old size first, with the buffers that they took.
    void keepFormat(bool keeps) { keepsFormat_ = keeps; }

    /// Whether the last frame still holds its picture, in its planes or in the host's buffer. A B picture
    /// that went to the host's buffer alone is lost once that buffer is.
    bool canHandOutAgain() const { return output_ != nullptr && pictures_.holdsPicture(*output_, frames_); }

    /// The last frame reaches no host after all, as a pull found it beyond the frame that it wanted: the slot
    /// that it took is free again.
    void takeBackOutput() {
        if (output_ != nullptr) pictures_.takeBack(*output_, frames_);
    }

    /// For the picture at whose first slice the walk stands, which a copy walked over without decoding: it
    /// takes its place in time, and what is predicted from it is left out, until the next I picture.
    void passOver();
    /// For a sequence_end_code that a copy walked over: display order ends there, as at the end of a run.
    void passOverSequenceEnd();

    /// Frees every slot of the host's buffers. The frames still to be handed out take new ones then.
    void freeSlots() { pictures_.freeSlots(); }

    Walk& walk() { return walk_; }
    const FrameFormat& frameFormat() const { return frames_.format(); }
    EventSink& events() { return pictures_.events(); }
    MemoryManager& memory() { return pictures_.memory(); }

private:
    bool decEnsureFrames();
    bool hasWalkedOver(const FramePolicy::Picture& picture) const;
    void leaveOutFirstField(const FramePolicy& policy);
    bool leaveOutHalfFrame();
    /// Whether the picture at whose header the walk stands needs frames of a new format.
    bool changesFormat() const;
    void onUserData();
    bool onFirstSlice(const FramePolicy& policy);
    bool decStartPicture(const FramePolicy& policy);
    void reorderDue(const FramePolicy& policy);
    void passUnadmittedDue(const FramePolicy& policy);
    /// A decoded frame that is not to be handed out is passed for good: its slot is free again.
    void pass(VideoFrame* frame);
    void beginGroupIfNew();
    bool handOutHeldAnchor(const FramePolicy& policy);
    bool isSelected(const FramePolicy& policy) const;
    bool flush(const FramePolicy& policy);
    bool handOut(VideoFrame& frame, double runningTime, const FramePolicy& policy);
    void settleDisplayNumber(VideoFrame& frame, int displayNumber);
    bool awaitsPlace(const VideoFrame& anchor) const;
    bool numberDroppedAnchor(int pictureType, int displayNumber, const FramePolicy& policy);
    void restorePlace(VideoFrame* due, const FramePolicy& policy, bool settled = false);
    void learnFirstIntra(int streamNumber, int lead);
    void bringToPlace(VideoFrame& anchor);
    int numberAtEnd(const VideoFrame& anchor) const;
    /// Whether frames are held at another ReduceCoefficient than the one set, which drops them.
    bool holdsOldSize() const;

    ChunkReader& reader_;
    const Parameters& parameters_;
    StreamIndex& index_;
    PictureDecoder pictures_;
    Walk walk_;
    FrameStore frames_;
    FrameTimer timer_;

    VideoFrame* due_ = nullptr;  ///< to be handed out once the current frame is complete
    VideoFrame* output_ = nullptr;
    double timePosition_ = 0.0;
    double displayTime_ = 0.0;
    bool lacksFrames_ = false;        ///< making frames for the next picture has failed once
    bool reissuesOutput_ = false;     ///< the last run failed after it had reached `output_`
    bool awaitsSecondField_ = false;  ///< the current frame has one decoded field
    bool anchorsAreWhole_ = true;     ///< since the last restart, none was left out or handed out early
    bool hasDecoded_ = false;
    bool keepsFormat_ = false;
    bool passesOverAnchor_ = false;  ///< the next picture finds an anchor missing: one was walked over
    bool showsHeldAnchor_ = false;   ///< a copy walked over an anchor or a sequence end: the one held is next
    int timedGroups_ = 0;            ///< the walk's GOP headers that the timer has begun
    bool lostFrames_ = false;        ///< frames held were dropped since the last I picture handed out
    bool followsLoss_ = false;

    /// The I picture with the lowest stream number of those whose place in display order is known.
    struct FirstIntra {
        int streamNumber = INT_MAX;
        int lead = 0;
    } firstIntra_;

    int shownThrough_ = 0;
    /// An anchor that a pull in stream order handed out, the time that it has in display order, and the
    /// running time that it was handed out with.
    struct AheadOfPlace {
        VideoFrame* frame = nullptr;
        double time = 0.0;
        double runningTime = 0.0;
    } aheadOfPlace_;
    bool passedWanted_ = false;  ///< the run found its frame handed out in stream order
    /// The run left out a picture that its policy admits, for want of references.
    bool lostAdmitted_ = false;
    /// Of an anchor that a new size dropped before it was handed out, until the next anchor numbers it.
    int droppedAnchorType_ = 0;
    int droppedAnchor_ = 0;    ///< its display number once known, if FrameTypesToProcess admitted it
    bool lostWanted_ = false;  ///< the run's frame was such an anchor
    bool stoppedPrescan_ = false;
    int restarts_ = 0;

    PictureUserData userData_;
};

}  // namespace kvd
