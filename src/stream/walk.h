// The one walk over a stream's start codes, on which playback, seeks, scans and copies are all built.
#pragma once

#include <kvd/source.h>

#include <cstdint>
#include <optional>

#include "core/events.h"
#include "stream/chunk_reader.h"
#include "stream/headers.h"
#include "stream/stream_clock.h"

namespace kvd {

/// All that it takes to start walking at a picture.
struct RestartPoint {
    SourcePosition sequenceHeader{};
    SourcePosition quantMatrix{};  ///< the latest such extension since the sequence header, if any
    SourcePosition picture{};
    SourcePosition gop{};  ///< the latest GOP header, if any
    int streamNumber = 0;
    double time = 0.0;  ///< the running time at the picture start code
};

/// What the walk knows of the current picture beyond its headers.
struct WalkedPicture {
    RestartPoint restart;
    bool canRestart = false;  ///< whether the positions in `restart` were taken
    bool secondField = false;
    double chunkRate = 0.0;
    double stamp = KVD_NO_TIME;
    double runningTime = 0.0;
};

/// A set of EVENT_* codes.
template <class... Codes>
constexpr uint32_t eventSet(Codes... codes) {
    return (0U | ... | (1U << codes));
}

/// What a walk does on its way besides parsing headers.
struct WalkPolicy {
    uint32_t reportedEvents = 0;  ///< the headers that the host's callback gets to see
    bool numbersPictures = true;  ///< whether pictures are counted, and time passes
    bool takesPositions = false;  ///< whether restart points are made
};

/// What one step of a walk has met. The reader still stands on the unit, and its header is parsed.
enum class Step : uint8_t {
    kNothing,
    kSequenceHeader,
    kExtension,
    kUserData,
    kGopHeader,
    kPictureStart,
    kPictureHeader,  ///< the reader now holds the picture's chunk
    kFirstSlice,     ///< the picture's headers are complete
    kSequenceEnd,
    kEndOfData,   ///< every later step too, until the walk is moved
    kNoData,      ///< the next step tries the same again
    kSeekFailed,  ///< on the way to a restart point
};

/// Keeps the headers, the pairing of fields, the count of pictures and the clock. All of its state is in
/// its members, so whoever drives it can stop after any step and go on later.
class Walk {
public:
    Walk(ChunkReader& reader, EventSink& events) : reader_(&reader), events_(&events) {}

    Step next(const WalkPolicy& policy);

    Headers& headers() { return headers_; }
    const Headers& headers() const { return headers_; }
    const WalkedPicture& picture() const { return picture_; }
    const StreamClock& clock() const { return clock_; }

    /// Frames begun so far, in stream order; a field pair counts once.
    int pictureCount() const { return pictureCount_; }

    /// Whether that count is the true one, not an estimate or one that missed pictures.
    bool isExact() const { return exact_; }

    /// The true count where it is known: the count also of the frames walked over without numbering since
    /// it was last true.
    std::optional<int> trueCount() const {
        if (!uncounted_) return std::nullopt;
        return pictureCount_ + *uncounted_;
    }

    /// Numbers the pictures from here on as if the walk had counted so many up to here.
    void renumber(int pictureCount);

    /// Whether an anchor has begun. From then on, frames are shown one place behind their count.
    bool hasMetAnchor() const { return hasMetAnchor_; }

    /// GOP headers met so far, under any policy: temporal_reference counts from 0 again after each.
    int groupCount() const { return groupCount_; }

    /// Whether the next step parses a picture header.
    bool atPictureHeader() const { return phase_ == Phase::kPictureHeaderDue; }

    /// Whether the last picture header has not been followed by a slice yet.
    bool inPictureHeaders() const { return phase_ == Phase::kPictureHeaders; }

    /// The end of the source as a place, at the length that it has now.
    SourcePlace endOfSource() const { return reader_->placeAt(1.0); }

    /// Whether the walk has met the end of the data, which is final until it is moved.
    bool hasEnded() const { return hasEnded_; }

    /// Whether a sequence_end_code has come since the last picture start code.
    bool followsSequenceEnd() const { return followsSequenceEnd_; }

    /// Whether the data ended between a picture start code and the picture's first slice. A stream ends
    /// after its last slice or sequence_end_code, so its data was cut short there.
    bool endedInPicture() const { return hasEnded_ && endedInPicture_; }

    /// Where the headers held are the ones in force: from the last sequence header or quant matrix
    /// extension read up to the last picture start code that the walk met after it without a jump.
    const SourceStretch& headersKnown() const { return headersKnown_; }

    /// Takes the headers of a walk that has read up to `place` from where they were known, to go on there.
    void takeHeaders(const Walk& other, const SourcePlace& place);

    /// Starts again at the beginning of the source.
    Status rewind();

    /// Reads the headers that are in force at `point` again, and goes on from `from`: its picture or GOP.
    Status restartAt(const RestartPoint& point, SourcePosition from);

    /// The reader has been moved to a place of which nothing is known.
    void loseTrack();

    /// Takes the end of the data as met where the walk was before it was moved.
    void meetEnd() { hasEnded_ = true, endedInPicture_ = false, heldEnd_ = HeldEnd::kNone; }

    /// Lets the walk meet the pictures that lie before the first sequence header.
    void doWithoutSequenceHeader() { phase_ = Phase::kFindingPicture; }

    /// Takes the place where the reader stands to follow so many frames. That is certain only at the start.
    void assumeCount(int pictureCount, bool atStart);

    /// Lends the reader to another walk, and takes it back.
    void suspend();
    Status resume();

private:
    enum class Phase : uint8_t {
        kFindingSequence,    ///< only a sequence header counts
        kFindingPicture,     ///< only the codes that begin a picture or end the sequence count
        kSequenceHeaders,    ///< between a sequence or GOP header and the picture
        kPictureChunkDue,    ///< a chunk ends with the picture start code; the next one holds the picture
        kPictureHeaderDue,   ///< that chunk has been read
        kPictureHeaders,     ///< between the picture header and the first slice
        kRestoringSequence,  ///< at the sequence header of a restart point
        kRestoringMatrix,    ///< at its quant matrix extension
    };

    /// A sequence_end_code that comes between the two fields of a frame ends the sequence after the second.
    enum class HeldEnd : uint8_t {
        kNone,
        kAfterPicture,  ///< the next picture's first slice
        kDue,           ///< the next step
    };

    /// Whether the next picture can be the second field of a frame.
    enum class Pairing : uint8_t {
        kNone,
        kFieldExpected,
        kFieldPossible,  ///< the first field is in doubt, so temporal_reference must bear the pair out
    };

    Step readChunk();
    Step dispatch(uint32_t code, const WalkPolicy& policy);
    Step restore(uint32_t code, const WalkPolicy& policy);
    bool pictureFollows() const;
    Step onSequenceEnd();
    Step onEndOfData();
    Step onSequenceHeader(const WalkPolicy& policy);
    Step onExtension(const WalkPolicy& policy);
    Step onPictureStart(const WalkPolicy& policy);
    Step onPictureHeader(const WalkPolicy& policy);
    Step onFirstSlice(const WalkPolicy& policy);
    bool pairFields();
    void mark(SourcePosition& position, const WalkPolicy& policy);
    void report(HeaderEvent event, const WalkPolicy& policy);
    void beginAfter(int pictureCount, StreamClock clock);
    void knowHeadersFromHere();
    bool restoring() const { return phase_ >= Phase::kRestoringSequence; }

    ChunkReader* reader_;
    EventSink* events_;
    Phase phase_ = Phase::kFindingSequence;
    Headers headers_;
    WalkedPicture picture_;
    StreamClock clock_;

    int pictureCount_ = 0;
    bool exact_ = true;
    std::optional<int> uncounted_ = 0;  ///< frames that the count leaves out, none once it is an estimate
    bool hasMetAnchor_ = false;
    int groupCount_ = 0;
    bool hasEnded_ = false;
    bool followsSequenceEnd_ = false;
    bool endedInPicture_ = false;
    HeldEnd heldEnd_ = HeldEnd::kNone;

    Pairing pairing_ = Pairing::kNone;
    bool fieldsInDoubt_ = false;  ///< the next field may well be a second one whose first was missed
    uint32_t firstFieldReference_ = 0;

    SourceStretch headersKnown_;
    bool extendsHeadersKnown_ = false;  ///< whether no jump has come since the headers were read

    RestartPoint marks_;  ///< the latest headers met
    bool marksAreTrue_ = false;
    SourcePosition destination_{};  ///< where to go on once the headers are restored
    std::optional<SourcePosition> bookmark_;
};

/// The status of a call whose walk can't go on after this step, else KVD_OK.
constexpr Status statusOf(Step step) {
    switch (step) {
        case Step::kEndOfData: return ERR_END_OF_STREAM;
        case Step::kNoData: return ERR_NO_DATA;
        case Step::kSeekFailed: return ERR_FAILED;
        default: return KVD_OK;
    }
}

}  // namespace kvd
