// Seeks that end on a decoded frame.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "stream/frame_driver.h"

namespace kvd {

/// A frame, which the index finds exactly, or a place that only the source knows.
struct SeekTarget {
    enum class Kind : uint8_t {
        kFrame,
        kRate,
        kTime,
        kPosition,
        kAfterPicture,  ///< where a walk stood, which the index finds by its true count; hands out nothing
    };

    Kind kind = Kind::kFrame;
    int displayNumber = 0;
    double rateOrTime = 0.0;
    SourcePosition position{};
    bool findsIntraPicture = true;  ///< else an Edit pull starts at the place, whatever is there
    bool passesFilter = false;      ///< lands on the frame itself, whatever FrameTypesToProcess leaves out
    /// Of Kind::kAfterPicture: the picture by its true count, and the count that the walk had there.
    FramePolicy::Picture after{};
    int countThere = 0;

    bool throughIndex() const { return kind == Kind::kFrame || kind == Kind::kAfterPicture; }

    bool operator==(const SeekTarget&) const = default;
};

/// A seek that meets a source without data stays pending. Repeating it goes on where it stopped, so that
/// it gets through even if the source stalls after every jump.
class Seeker {
public:
    Seeker(const Source& source, ChunkReader& reader, const Parameters& parameters, const IndexTable& table,
           FrameDriver& driver)
        : source_(source), reader_(reader), parameters_(parameters), table_(table), driver_(driver) {}

    /// On success the driver has handed out the frame reached.
    Status seek(const SeekTarget& target);
    Status seekFrame(int displayNumber) { return seek({.displayNumber = displayNumber}); }
    /// Takes a pending seek through the source as far as its place, where decoding would begin under the
    /// headers in force there, and leaves it pending. One that fails there changes nothing.
    Status reachPlace();

    /// Reaches a frame from where the driver stands, without a jump: the next one that FrameTypesToProcess
    /// admits or, with `passesFilter`, that frame itself.
    Status decDecodeToFrame(int displayNumber, bool passesFilter = false);
    /// Whether the driver has passed that frame, so that only a jump back reaches it.
    bool hasPassed(int displayNumber) const;

    /// Restarts at an entry's I picture or, with `fromGop`, at the GOP header that leads up to it.
    Status navSeekToIndexEntry(size_t entry, bool fromGop);

    const std::optional<SeekTarget>& pending() const { return pending_; }

    /// A pending seek, set aside for another one: if that one fails, this one is pending again.
    struct Unfinished;
    Unfinished setAside();
    void takeUp(const Unfinished& unfinished);

    /// Gives up the pending seek. One that has read the source but not yet left the place where the driver
    /// stood leaves the walk there again.
    void cancel();

    /// For when the walk may have moved: the pending seek goes on from its jump, and reads ahead afresh.
    void startOver();

private:
    /// The steps of a seek, in their order. A seek for a frame needs only the second and the last.
    enum class Stage : uint8_t {
        kReadHeaders,
        kJump,
        kCheckAhead,
        kEstimate,
        kFindSequenceHeader,
        kFindIntraPicture,
        kHandOut,
        kDone,
    };

    /// A walk of its own that reads ahead of the place where a jump has landed: for an I picture, before the
    /// driver leaves the place where it stood, and then for a sequence header.
    struct LookAhead {
        Walk walk;
        SourcePosition landing;
        SourcePlace landingPlace{};  ///< unknown where the source can't tell it
        int intraFrames = 0;
        bool toSequenceHeader = false;  ///< reads past the second I picture, to a sequence header or the end
        bool intraFieldMet = false;     ///< the last picture was an I field whose second field is due

        /// At a picture's first slice: whether it completes an I frame. A lone field, whose first field lay
        /// before the landing place, doesn't: decoding can't hand it out.
        bool completesIntraFrame();
    };

    /// A walk of its own that reads a stretch of the source that ends where the jump landed, to learn the
    /// headers in force there.
    struct LookBack {
        Walk walk;
        SourcePosition landing;
        SourcePlace landingPlace{};
        double length = 0.0;  ///< of the stretch, as a rate of the source as it was at the landing place
        bool reading = false;
        bool fromStart = false;
        bool fromHeadersKnown = false;  ///< begins where the headers that the walk holds are in force
        bool metSequenceHeader = false;
    };

    Status standStill(Status status);
    /// Runs the stages of the seek from the current one up to `until`.
    Status runStages(const SeekTarget& target, Stage until);
    Status runFrameStage(const SeekTarget& target);
    Status runAfterPictureStage(const SeekTarget& target);
    Status runPlaceStage(const SeekTarget& target);
    Status readFirstHeaders();
    Status jump(const SeekTarget& target);
    Status checkAhead(const SeekTarget& target);
    Status estimateCount();
    Status findSequenceHeader();
    Status readAhead();
    Status lookBack();
    Status beginStretch();
    Status readStretch();
    Status lookForward(SourcePosition landing);
    Status goOnFrom(SourcePosition position);
    /// Once the landing place is known to lead to an I picture, the driver is to restart at this running
    /// time; it does so only where decoding begins, so that a seek that fails before changes nothing.
    void leaveLater(double seconds);
    /// The driver leaves the place where it stood, and the seek can't go back there any more.
    void beginDecoding();

    const Source& source_;
    ChunkReader& reader_;
    const Parameters& parameters_;
    const IndexTable& table_;
    FrameDriver& driver_;
    std::optional<SeekTarget> pending_;
    std::optional<LookAhead> lookAhead_;
    std::optional<LookBack> lookBack_;
    std::optional<Walk> origin_;        ///< the walk of playback as it stood when the pending seek began
    int originRestarts_ = 0;            ///< the driver's restarts then
    std::optional<double> restartDue_;  ///< the running time at which the driver restarts, once it decodes
    bool hasRead_ = false;              ///< the pending seek has read or moved the source
    bool rereadsHeaders_ = false;  ///< the walk may have moved while the seek was to read the first headers
    Stage stage_ = Stage::kDone;
};

struct Seeker::Unfinished {
    std::optional<SeekTarget> target;
    std::optional<LookAhead> lookAhead;
    std::optional<LookBack> lookBack;
    std::optional<Walk> origin;
    int originRestarts = 0;
    std::optional<double> restartDue;
    Stage stage = Stage::kDone;
};

inline Seeker::Unfinished Seeker::setAside() {
    const Unfinished unfinished{pending_,        lookAhead_,  lookBack_, origin_,
                                originRestarts_, restartDue_, stage_};
    cancel();
    return unfinished;
}

inline void Seeker::takeUp(const Unfinished& unfinished) {
    pending_ = unfinished.target;
    lookAhead_ = unfinished.lookAhead;
    lookBack_ = unfinished.lookBack;
    origin_ = unfinished.origin;
    originRestarts_ = unfinished.originRestarts;
    restartDue_ = unfinished.restartDue;
    hasRead_ = true;  // the walk may have moved since it was set aside
    stage_ = unfinished.stage;
}

}  // namespace kvd
