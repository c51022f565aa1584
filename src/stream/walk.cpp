/*
 * Steps through start codes one unit at a time, as a state machine whose phase says which codes
 * count and when a chunk must be read. A picture is met in stages: its start code records where to
 * restart, its header is parsed once the next chunk is in, and its first slice settles field
 * pairing, number and time. After a jump, the walk either drops what it can't vouch for or reads
 * the headers of a restart point again. Moves call loseTrack() first, since it clears the very
 * flags that they then set.
 */
#include "stream/walk.h"

#include <algorithm>
#include <utility>

namespace kvd {

Step Walk::next(const WalkPolicy& policy) {
    if (hasEnded_) return Step::kEndOfData;
    // A sequence end that is due goes out before anything is read, or the walk would meet the next
    // picture first.
    if (heldEnd_ == HeldEnd::kDue) return onSequenceEnd();
    if (phase_ == Phase::kPictureHeaderDue) return onPictureHeader(policy);
    if (phase_ == Phase::kPictureChunkDue || reader_->exhausted()) return readChunk();
    const uint32_t code = reader_->bsNextStartCode();
    return restoring() ? restore(code, policy) : dispatch(code, policy);
}

Step Walk::readChunk() {
    const Status status = reader_->bsRefill();
    if (status == ERR_NO_DATA) return Step::kNoData;
    if (phase_ == Phase::kPictureChunkDue) {
        if (status != KVD_OK) return onEndOfData();
        phase_ = Phase::kPictureHeaderDue;
        return Step::kNothing;
    }

    // Chunks without a start code could come for ever, so the first one ends the data.
    if (!reader_->exhausted()) return Step::kNothing;
    // loseTrack() clears hasEnded_, so it must come before onEndOfData() sets it.
    if (restoring()) loseTrack();
    return onEndOfData();
}

/// The frames held have been handed out under the count known now, so data that comes later is not read.
Step Walk::onEndOfData() {
    // Worked out before the phase changes below, which would hide that the data ended while a
    // picture's chunk was due.
    endedInPicture_ = phase_ == Phase::kPictureChunkDue || phase_ == Phase::kPictureHeaderDue ||
                      phase_ == Phase::kPictureHeaders;
    if (phase_ == Phase::kPictureChunkDue) phase_ = Phase::kFindingPicture;
    hasEnded_ = true;
    heldEnd_ = HeldEnd::kNone;
    return Step::kEndOfData;
}

Step Walk::dispatch(uint32_t code, const WalkPolicy& policy) {
    if (phase_ == Phase::kFindingSequence && code != kSequenceHeaderCode) return Step::kNothing;
    // Extensions, user data and the later slices of a picture drop out here, because its first
    // slice sets this phase.
    if (phase_ == Phase::kFindingPicture && !beginsPicture(code) && code != kSequenceEndCode)
        return Step::kNothing;

    switch (code) {
        case kSequenceHeaderCode: return onSequenceHeader(policy);
        case kExtensionStartCode: return onExtension(policy);
        case kUserDataStartCode: return Step::kUserData;
        case kPictureStartCode: return onPictureStart(policy);
        case kGroupStartCode:
            phase_ = Phase::kSequenceHeaders;
            ++groupCount_;
            mark(marks_.gop, policy);
            report(hdrParseGopHeader(reader_->bits(), headers_), policy);
            return Step::kGopHeader;
        case kSequenceEndCode:
            // The end is held back only if the first field is beyond doubt and a picture start
            // code comes next in the chunk. The first slice of that picture makes the end due, and
            // the step after it reports the end.
            if (pairing_ != Pairing::kFieldExpected || !pictureFollows()) return onSequenceEnd();
            heldEnd_ = HeldEnd::kAfterPicture;
            return Step::kNothing;
        default: break;
    }
    if (!isSlice(code)) return Step::kNothing;
    // A slice that comes straight after sequence or GOP headers also ends their phase, but it
    // begins no picture and is not reported.
    const bool followsHeader = std::exchange(phase_, Phase::kFindingPicture) == Phase::kPictureHeaders;
    return followsHeader ? onFirstSlice(policy) : Step::kNothing;
}

/// Some captures end between the two fields of their last frame: the second field's picture start code
/// then follows the sequence_end_code in its chunk.
bool Walk::pictureFollows() const {
    const auto codes = reader_->codes();
    // The count includes the unit in hand, so it is also the index of the next one: with 3 of 5
    // units taken, codes[3] is looked at.
    return reader_->unitsTaken() < codes.size() && codes[reader_->unitsTaken()] == kPictureStartCode;
}

Step Walk::onSequenceEnd() {
    phase_ = Phase::kFindingPicture;
    followsSequenceEnd_ = true;
    heldEnd_ = HeldEnd::kNone;
    return Step::kSequenceEnd;
}

Step Walk::onSequenceHeader(const WalkPolicy& policy) {
    // The stamp of a chunk that begins with anything else is that of a picture passed over.
    if (phase_ == Phase::kFindingSequence && reader_->unitsTaken() == 1)
        clock_.offerStrayStamp(reader_->timeStamp());
    phase_ = Phase::kSequenceHeaders;
    pairing_ = Pairing::kNone;
    fieldsInDoubt_ = false;

    // Set before mark(), which clears it again under a policy that takes no positions. One header
    // passed under such a policy thus keeps later pictures from being restart points until a
    // sequence header or restartAt() sets it anew.
    marksAreTrue_ = true;
    mark(marks_.sequenceHeader, policy);
    marks_.quantMatrix = {};
    knowHeadersFromHere();
    report(hdrParseSequenceHeader(reader_->bits(), headers_), policy);
    return Step::kSequenceHeader;
}

Step Walk::onExtension(const WalkPolicy& policy) {
    const HeaderEvent event = hdrParseExtension(reader_->bits(), headers_);
    if (event == EVENT_QUANT_MATRIX_EXTENSION) {
        mark(marks_.quantMatrix, policy);
        knowHeadersFromHere();
    }
    report(event, policy);
    return Step::kExtension;
}

/// For the header at the start code taken last, which replaces what was in force.
void Walk::knowHeadersFromHere() {
    headersKnown_ = {.from = reader_->srcPlaceOfLastStartCode()};
    extendsHeadersKnown_ = headersKnown_.from.known();
}

void Walk::takeHeaders(const Walk& other, const SourcePlace& place) {
    headers_ = other.headers_;
    headersKnown_ = {.from = other.headersKnown_.from};
    headersKnown_.reach(place);
    extendsHeadersKnown_ = headersKnown_.to.known();
}

/// The source can place the start code only until the next chunk is read.
Step Walk::onPictureStart(const WalkPolicy& policy) {
    phase_ = Phase::kPictureChunkDue;
    followsSequenceEnd_ = false;
    mark(marks_.picture, policy);
    // The number and time in this copy are filled in at the first slice, when it is known whether
    // the picture is a second field.
    picture_.restart = marks_;
    picture_.canRestart = marksAreTrue_;
    picture_.chunkRate = reader_->srcRateOfLastStartCode();
    if (extendsHeadersKnown_) headersKnown_.reach(reader_->placeAt(picture_.chunkRate));
    hdrSetFramePeriod(headers_);
    return Step::kPictureStart;
}

Step Walk::onPictureHeader(const WalkPolicy& policy) {
    phase_ = Phase::kPictureHeaders;
    clock_.offerStamp(reader_->timeStamp());
    report(hdrParsePictureHeader(reader_->bits(), headers_), policy);
    return Step::kPictureHeader;
}

Step Walk::onFirstSlice(const WalkPolicy& policy) {
    picture_.stamp = clock_.takeStamp();
    picture_.secondField = pairFields();
    if (heldEnd_ == HeldEnd::kAfterPicture) heldEnd_ = HeldEnd::kDue;
    // Without numbering, the count and the clock stand still. The frames passed go into uncounted_
    // instead, so trueCount() stays right while isExact() turns false.
    if (!policy.numbersPictures) {
        exact_ = false;
        if (uncounted_ && !picture_.secondField) ++*uncounted_;
    } else if (!picture_.secondField) {
        picture_.restart.streamNumber = ++pictureCount_;
        // The restart time is taken before the clock moves. With a clock at 0.08, a repeat time of
        // 0.02 and a frame period of 0.04, the restart time is 0.08, the running time 0.10, and
        // the next frame starts at 0.14.
        picture_.restart.time = clock_.seconds();
        hasMetAnchor_ = hasMetAnchor_ || isAnchor(headers_.pictureType());
        clock_.advance(headers_.repeatTime());
        picture_.runningTime = clock_.seconds();
        clock_.advance(headers_.framePeriod);
    }
    return Step::kFirstSlice;
}

/// Returns whether the picture is a second field. One with a forbidden structure may be either field.
bool Walk::pairFields() {
    // Both states are used up by one picture. Say a jump lands on a lone second field with
    // reference 7: it is taken for a first field, and a pair is only possible. A field with
    // reference 8 then doesn't match, so it becomes a first field itself, now without doubt, and
    // the field after it completes the frame whatever its reference.
    const Pairing pairing = std::exchange(pairing_, Pairing::kNone);
    const bool inDoubt = std::exchange(fieldsInDoubt_, false) || !headers_.isFieldPicture();
    if (!headers_.isMpeg2() || headers_.coding.pictureStructure == KVD_STRUCTURE_FRAME) return false;

    const uint32_t reference = headers_.picture.temporalReference;
    if (pairing == Pairing::kFieldExpected) return true;
    if (pairing == Pairing::kFieldPossible && reference == firstFieldReference_) return true;
    pairing_ = inDoubt ? Pairing::kFieldPossible : Pairing::kFieldExpected;
    firstFieldReference_ = reference;
    return false;
}

void Walk::mark(SourcePosition& position, const WalkPolicy& policy) {
    if (policy.takesPositions)
        position = reader_->positionOfUnit().value_or(SourcePosition{});
    else
        marksAreTrue_ = false;
}

void Walk::report(HeaderEvent event, const WalkPolicy& policy) {
    if ((policy.reportedEvents & eventSet(event)) != 0) hdrReport(event, headers_, *events_);
}

// Moving the walk.

void Walk::loseTrack() {
    phase_ = headers_.hasSequenceHeader ? Phase::kFindingPicture : Phase::kFindingSequence;
    hasEnded_ = followsSequenceEnd_ = false;
    heldEnd_ = HeldEnd::kNone;
    pairing_ = Pairing::kNone;
    fieldsInDoubt_ = true;
    exact_ = marksAreTrue_ = extendsHeadersKnown_ = false;
    uncounted_.reset();
}

void Walk::beginAfter(int pictureCount, StreamClock clock) {
    pictureCount_ = pictureCount;
    hasMetAnchor_ = pictureCount > 0;
    clock_ = clock;
}

void Walk::assumeCount(int pictureCount, bool atStart) {
    // After 250 frames of 0.04 seconds the clock is put at 10 seconds, until the next stamp
    // corrects it.
    beginAfter(pictureCount, StreamClock(pictureCount * headers_.framePeriod, false));
    exact_ = atStart;
    uncounted_ = atStart ? std::optional(0) : std::nullopt;
    if (!atStart) return;
    phase_ = Phase::kFindingSequence;
    marks_ = {};
}

void Walk::renumber(int pictureCount) {
    // Needs the old count, so it comes before that is overwritten. With 40 counted and 10
    // uncounted, renumbering to 45 leaves 5 uncounted, and the true count is still 50.
    if (const auto count = trueCount()) uncounted_ = *count - pictureCount;
    exact_ = exact_ && pictureCount == pictureCount_;
    pictureCount_ = pictureCount;
}

Status Walk::rewind() {
    loseTrack();
    // Track is already lost here, so a failed seek leaves no count that passes for exact.
    if (const Status status = reader_->srcSeekRate(0.0, headers_.sequence.bitRate)) return status;
    assumeCount(0, true);
    return KVD_OK;
}

Status Walk::restartAt(const RestartPoint& point, SourcePosition from) {
    loseTrack();
    if (const Status status = reader_->srcSeekAbsolute(point.sequenceHeader, headers_.sequence.bitRate))
        return status;
    // One less than the picture's number, because onFirstSlice() counts it again. The clock is
    // certain, so the stamps that follow don't shift it.
    beginAfter(point.streamNumber - 1, StreamClock(point.time, true));
    // Between the sequence header and the stream's first picture there is nothing to leap over.
    phase_ = point.streamNumber == 1 ? Phase::kFindingSequence : Phase::kRestoringSequence;
    fieldsInDoubt_ = false;
    exact_ = marksAreTrue_ = true;
    uncounted_ = 0;
    marks_ = point;
    // Used only by restore(); a restart at the first picture reads straight on from the sequence
    // header.
    destination_ = from;
    return KVD_OK;
}

Step Walk::restore(uint32_t code, const WalkPolicy& policy) {
    constexpr uint32_t kRestored =
        eventSet(EVENT_SEQUENCE_HEADER, EVENT_SEQUENCE_EXTENSION, EVENT_QUANT_MATRIX_EXTENSION);
    const WalkPolicy quiet{.reportedEvents = policy.reportedEvents & kRestored};
    HeaderEvent event = kNoEvent;
    if (code == kSequenceHeaderCode) event = hdrParseSequenceHeader(reader_->bits(), headers_);
    if (code == kExtensionStartCode) event = hdrParseExtension(reader_->bits(), headers_);
    // The restart point holds the latest of these before its picture, so nothing between changes them.
    if (event == EVENT_SEQUENCE_HEADER || event == EVENT_QUANT_MATRIX_EXTENSION) knowHeadersFromHere();
    report(event, quiet);

    const bool atSequence = phase_ == Phase::kRestoringSequence;
    if (atSequence &&
        (code == kSequenceHeaderCode || code == kExtensionStartCode || code == kUserDataStartCode))
        return Step::kNothing;

    // The first code past the sequence header's own extensions and user data triggers the jump. If
    // a quant matrix was marked, the walk goes there, reads one unit, and comes through here again
    // with atSequence false, which sends it to the destination.
    const bool toMatrix = atSequence && marks_.quantMatrix != SourcePosition{};
    phase_ = toMatrix ? Phase::kRestoringMatrix : Phase::kFindingPicture;
    const SourcePosition position = toMatrix ? marks_.quantMatrix : destination_;
    if (reader_->srcSeekAbsolute(position, headers_.sequence.bitRate) == KVD_OK) return Step::kNothing;
    loseTrack();
    return Step::kSeekFailed;
}

void Walk::suspend() {
    bookmark_ = reader_->bookmark();
    // The chunk read ahead is lost once another walk uses the reader, so it must be read again
    // before its picture header is parsed.
    if (phase_ == Phase::kPictureHeaderDue) phase_ = Phase::kPictureChunkDue;
}

Status Walk::resume() {
    if (hasEnded_) return KVD_OK;  // nothing is read here any more
    // With no bookmark there is no way back to the old place, so the walk starts over and its
    // count and clock begin again at 0.
    if (!bookmark_) return rewind();
    const Status status = reader_->srcSeekAbsolute(*bookmark_, headers_.sequence.bitRate);
    if (status != KVD_OK) loseTrack();
    return status;
}

}  // namespace kvd
