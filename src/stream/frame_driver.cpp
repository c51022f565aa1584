#include "stream/frame_driver.h"

#include <algorithm>
#include <utility>

namespace kvd {

Status FrameDriver::run(const FramePolicy& policy) {
    stoppedPrescan_ = false;
    lostAdmitted_ = false;
    if (std::exchange(reissuesOutput_, false) && output_ != nullptr && !policy.stopsWhenDecoded &&
        output_->displayNumber >= policy.firstWanted) {
        pictures_.handOut(*output_, frames_, isKnownAgain(*output_));
        return KVD_OK;
    }
    if (showsHeldAnchor_ && handOutHeldAnchor(policy)) return KVD_OK;
    frames_.releaseRetired();
    if (index_.prescan && index_.table.kind() == IndexKind::kNone && walk_.isExact())
        index_.table = IndexTable(policy.prescanKind, walk_.pictureCount());
    const WalkPolicy walkPolicy{.reportedEvents = ~0U, .takesPositions = index_.growing()};

    for (;;) {
        if (keepsFormat_ && walk_.atPictureHeader() && changesFormat()) return ERR_NO_DATA;
        if (walk_.atPictureHeader() && !decEnsureFrames()) {
            // The next run tries once more. Then the picture is given up, for its size may be mere damage.
            if (std::exchange(lacksFrames_, !lacksFrames_)) walk_.next(walkPolicy);
            return ERR_NO_MEMORY;
        }

        const Step step = walk_.next(walkPolicy);
        switch (step) {
            case Step::kPictureHeader: userData_.clear(); break;
            case Step::kUserData: onUserData(); break;
            case Step::kFirstSlice: {
                const Status recorded = index_.growing() ? index_.table.record(walk_) : KVD_OK;
                if (recorded != KVD_OK) index_.stopPrescan();
                stoppedPrescan_ = recorded != KVD_OK;
                const bool done = onFirstSlice(policy);
                if (std::exchange(passedWanted_, false) && recorded == KVD_OK) return ERR_FRAME_OUT_OF_RANGE;
                // The failure is told first; the frame is not lost, but handed out by the next run.
                reissuesOutput_ = done && recorded != KVD_OK;
                if (done || recorded != KVD_OK) return recorded;
                if (hasWalkedOver(policy.stopsAfter)) {
                    leaveOutFirstField(policy);
                    return KVD_OK;
                }
                break;
            }
            case Step::kSequenceEnd:
            case Step::kEndOfData:
                // A frame handed out stands for a wanted one that was passed.
                if (const bool handedOut = flush(policy); std::exchange(passedWanted_, false) || handedOut)
                    return handedOut ? KVD_OK : ERR_FRAME_OUT_OF_RANGE;
                if (step == Step::kSequenceEnd && hasWalkedOver(policy.stopsAfter)) return KVD_OK;
                break;
            default: break;
        }
        if (const Status status = statusOf(step)) return status;
    }
}

/// Whether the walk has reached that picture's first slice, or the sequence_end_code after it, or gone
/// beyond.
bool FrameDriver::hasWalkedOver(const FramePolicy::Picture& picture) const {
    const int count = walk_.pictureCount();
    return count > picture.count ||
           (count == picture.count && walk_.picture().secondField == picture.secondField &&
            walk_.followsSequenceEnd() == picture.endsSequence);
}

/// A run that stops after the first field of a frame leaves the frame out, as a pull that stopped there did
/// for a picture that it left out, or a copy that took that field: the frame due is handed out or passed.
/// (After a pull that waited for data between the fields, the frame is lost.)
void FrameDriver::leaveOutFirstField(const FramePolicy& policy) {
    if (!leaveOutHalfFrame()) return;
    if (due_ != nullptr && due_->state == KVD_FRAME_DECODED)
        handOut(*due_, walk_.picture().runningTime, policy);
}

/// The current frame, of which only the first field was decoded, is never handed out; as a reference it is
/// missing, so what is predicted from it is left out until the next I picture. Returns whether there was
/// such a frame.
bool FrameDriver::leaveOutHalfFrame() {
    if (!std::exchange(awaitsSecondField_, false)) return false;
    VideoFrame& frame = *frames_.current();
    frame.state = KVD_FRAME_DECODING;
    if (isAnchor(frame.pictureType)) anchorsAreWhole_ = false;
    return true;
}

bool FrameDriver::changesFormat() const {
    const auto format = FrameFormat::of(walk_.headers(), parameters_.reduceCoefficient);
    return format && frames_.format() != FrameFormat{} && *format != frames_.format();
}

/// Returns false when memory is short.
bool FrameDriver::decEnsureFrames() {
    MemoryManager& manager = memory();
    const auto format = FrameFormat::of(walk_.headers(), parameters_.reduceCoefficient);
    if (format && *format != frames_.format()) {
        // An anchor that display order has not handed out yet is lost, even one that a pull in stream order
        // handed out before its place.
        const VideoFrame* anchor = frames_.backward();
        const bool dropsAnchors = anchor != nullptr;
        if (dropsAnchors && awaitsPlace(*anchor)) droppedAnchorType_ = anchor->pictureType;
        if (!frames_.remake(*format)) return false;
        lostFrames_ = lostFrames_ || dropsAnchors;
        due_ = output_ = nullptr;
        aheadOfPlace_ = {};
        awaitsSecondField_ = false;
        anchorsAreWhole_ = anchorsAreWhole_ && !dropsAnchors;
        manager.remadeFrames();
    }
    manager.ensureSlots();
    lacksFrames_ = false;
    return true;
}

void FrameDriver::onUserData() {
    hdrReportUserData(reader_.unit(), events());
    if (walk_.inPictureHeaders()) userData_.append(reader_.unit());
}

/// Returns whether the run is over.
bool FrameDriver::onFirstSlice(const FramePolicy& policy) {
    const Headers& headers = walk_.headers();
    const bool secondField = walk_.picture().secondField;
    const bool fitsFrames = FrameFormat::of(headers, parameters_.reduceCoefficient) == frames_.format();
    const bool hasType = headers.pictureType() >= KVD_PICTURE_I && headers.pictureType() <= KVD_PICTURE_D;
    const bool continuesFrame = std::exchange(awaitsSecondField_, false);
    if (secondField ? !continuesFrame : !fitsFrames || !hasType) return false;

    const bool selected = secondField || decStartPicture(policy);
    if (selected) {
        if (fitsFrames)
            pictures_.decDecodePicture(walk_, frames_,
                                       isAnchor(frames_.current()->pictureType) && !policy.handsOutAnchors());
        hasDecoded_ = true;
        frames_.current()->state = KVD_FRAME_DECODED;
        awaitsSecondField_ = !secondField && headers.isMpeg2() && headers.isFieldPicture();
        if (awaitsSecondField_) return false;
    }
    // Runs may end between the fields of a frame, and the next one may admit less, or show frames in
    // another order.
    if (secondField) {
        reorderDue(policy);
        passUnadmittedDue(policy);
    }
    if (due_ != nullptr && due_->state == KVD_FRAME_DECODED &&
        handOut(*due_, walk_.picture().runningTime, policy))
        return true;
    // An anchor that a pull in stream order handed out is numbered now: a frame wanted at or before it has
    // been passed.
    passedWanted_ =
        std::exchange(lostWanted_, false) ||
        (due_ != nullptr && due_->state == KVD_FRAME_HANDED_OUT &&
         policy.selection == FramePolicy::Selection::kWanted && due_->displayNumber >= policy.firstWanted);
    if (passedWanted_) return true;
    return selected && policy.stopsWhenDecoded;
}

/// Gives the picture a frame, and settles which frame is due. Returns whether the picture is to be decoded.
bool FrameDriver::decStartPicture(const FramePolicy& policy) {
    const Headers& headers = walk_.headers();
    showsHeldAnchor_ = false;
    if (std::exchange(passesOverAnchor_, false)) {
        // The anchors held will not be handed out, not even one that a pull in stream order handed out
        // before its place: its frame now stands for the anchor walked over.
        pictures_.dropFrames(frames_);
        frames_.passOverAnchor();
        aheadOfPlace_ = {};
    }
    beginGroupIfNew();
    due_ = frames_.rotate(headers.pictureType());
    restorePlace(due_, policy);

    VideoFrame& frame = *frames_.current();
    if (aheadOfPlace_.frame == &frame) aheadOfPlace_ = {};
    if (output_ == &frame) output_ = nullptr;
    frame.pictureType = headers.pictureType();
    frame.decodeNumber = frame.displayNumber = walk_.pictureCount();
    frame.state = KVD_FRAME_DECODING;
    frame.chunkRate = walk_.picture().chunkRate;
    frame.progressiveFrame = headers.isMpeg2() ? headers.coding.progressiveFrame : 1;
    frame.topFieldFirst = headers.isMpeg2() ? headers.coding.topFieldFirst : 0;
    frame.repeatFirstField = headers.isMpeg2() ? headers.coding.repeatFirstField : 0;
    userData_.attachTo(frame);
    frame.time = timer_.time(frame.pictureType, frames_.backward(), headers, walk_.picture().stamp);

    // The frame that a run for a wanted frame would have ended on may be an anchor that a new size
    // dropped: a later one stands for none.
    if (isAnchor(frame.pictureType) && droppedAnchorType_ != 0)
        lostWanted_ = numberDroppedAnchor(droppedAnchorType_, walk_.pictureCount() - 1, policy);
    if (due_ != nullptr) {
        settleDisplayNumber(*due_, walk_.pictureCount() - (walk_.hasMetAnchor() ? 1 : 0));
        restorePlace(due_, policy, true);
        if (due_->state == KVD_FRAME_HANDED_OUT) shownThrough_ = std::max(shownThrough_, due_->displayNumber);
    }
    if (policy.streamOrder) {
        // One that the policy leaves out is passed for good, as this picture comes after it in display order
        // too, and so is an anchor that display order held back: it is not handed out now, nor later, after
        // this one.
        pass(due_);
        due_ = &frame;
    }
    passUnadmittedDue(policy);

    // Whatever the policy, a picture whose reference was left out is left out too.
    const bool hasReferences = frames_.hasReferencesFor(frame.pictureType);
    const bool selected = isSelected(policy) && hasReferences;
    lostAdmitted_ = lostAdmitted_ || (!hasReferences && frame.pictureType <= policy.highestType);
    if (isAnchor(frame.pictureType) && (!selected || policy.streamOrder)) anchorsAreWhole_ = false;
    return selected;
}

/// At the second field of an anchor, makes the frame due the one that the policy's order shows after the
/// first field: in stream order the anchor itself, in display order the anchor before it, as the runs that
/// start pictures under each choose.
void FrameDriver::reorderDue(const FramePolicy& policy) {
    VideoFrame* const anchor = frames_.current();
    if (!isAnchor(anchor->pictureType) || (due_ == anchor) == policy.streamOrder) return;
    if (policy.streamOrder) {
        pass(due_);
        due_ = anchor;
        return;
    }
    VideoFrame* const previous = frames_.forward();
    due_ = previous != anchor ? previous : nullptr;
    restorePlace(due_, policy, true);
}

/// A frame due that the policy leaves out is passed; a decoded one for good: under another filter, a later
/// run would hand it out after later frames.
void FrameDriver::passUnadmittedDue(const FramePolicy& policy) {
    if (due_ == nullptr || due_->pictureType <= policy.highestType) return;
    pass(due_);
    due_ = nullptr;
}

void FrameDriver::pass(VideoFrame* frame) {
    if (frame == nullptr || frame->state != KVD_FRAME_DECODED) return;
    frame->state = KVD_FRAME_HANDED_OUT;
    pictures_.releaseSlot(*frame, frames_);
}

/// temporal_reference counts from 0 again after a GOP header, whoever walked over it.
void FrameDriver::beginGroupIfNew() {
    if (std::exchange(timedGroups_, walk_.groupCount()) != walk_.groupCount()) timer_.beginGroup();
}

void FrameDriver::passOver() {
    // A second field that a copy took leaves its frame half decoded.
    if (walk_.picture().secondField) {
        leaveOutHalfFrame();
        return;
    }
    const int type = walk_.headers().pictureType();
    beginGroupIfNew();
    // The store may have no frames yet, so the anchor is found missing when the next picture starts.
    timer_.time(type, passesOverAnchor_ ? nullptr : frames_.backward(), walk_.headers(),
                walk_.picture().stamp);
    passesOverAnchor_ = passesOverAnchor_ || isAnchor(type);
    showsHeldAnchor_ = showsHeldAnchor_ || isAnchor(type);
}

void FrameDriver::passOverSequenceEnd() {
    timer_.beginGroup();
    showsHeldAnchor_ = true;
}

/// A copy that walked over an anchor ends display order there, as the end of a sequence does: the pictures
/// shown between the anchor held and the one walked over are predicted from that one, so the anchor held is
/// shown next, at its place also where a pull in stream order handed it out before. So it is after a copy
/// that walked over the end of a sequence. Not where a new ReduceCoefficient drops it at the next picture.
/// Returns whether it was handed out.
bool FrameDriver::handOutHeldAnchor(const FramePolicy& policy) {
    VideoFrame* anchor = frames_.backward();
    if (policy.streamOrder || anchor == nullptr || !awaitsPlace(*anchor) || holdsOldSize()) return false;
    settleDisplayNumber(*anchor, numberAtEnd(*anchor));
    restorePlace(anchor, policy, true);
    if (anchor->state != KVD_FRAME_DECODED) return false;
    if (anchor->pictureType > policy.highestType) {
        pass(anchor);
        return false;
    }
    return handOut(*anchor, walk_.clock().seconds(), policy);
}

bool FrameDriver::isSelected(const FramePolicy& policy) const {
    const int type = walk_.headers().pictureType();
    switch (policy.selection) {
        case FramePolicy::Selection::kByType: return type <= policy.highestType;
        case FramePolicy::Selection::kBySpeed: return policy.speed->admit(type);
        case FramePolicy::Selection::kWanted: break;
    }
    // A B picture after the wanted frame stands for it where that was lost.
    return isAnchor(type) || (due_ != nullptr && due_->displayNumber >= policy.firstWanted);
}

/// At the end of a sequence or of the data. Returns whether a frame was handed out.
bool FrameDriver::flush(const FramePolicy& policy) {
    if (index_.growing()) {
        index_.table.complete(walk_);
        if (index_.table.valid()) index_.prescan = false;
    }
    timer_.beginGroup();
    awaitsSecondField_ = false;
    // An anchor that a new size dropped is numbered here, as the next anchor would number it: the pictures
    // after it are shown before it.
    if (droppedAnchorType_ != 0)
        passedWanted_ = numberDroppedAnchor(droppedAnchorType_, walk_.pictureCount(), policy);
    // A new ReduceCoefficient drops the frames held here, as it does at the next picture.
    if (holdsOldSize()) {
        // An anchor that display order has not handed out is lost, with the number that it has at the end.
        const VideoFrame& anchor = *frames_.backward();
        if (awaitsPlace(anchor))
            passedWanted_ =
                numberDroppedAnchor(anchor.pictureType, numberAtEnd(anchor), policy) || passedWanted_;
        aheadOfPlace_ = {};
        pictures_.dropFrames(frames_);
        frames_.dropReferences();
        anchorsAreWhole_ = false;
        lostFrames_ = true;
    }

    const bool forWanted = policy.selection == FramePolicy::Selection::kWanted;
    if (VideoFrame* anchor = frames_.backward(); anchor != nullptr && anchor == aheadOfPlace_.frame) {
        if (forWanted) settleDisplayNumber(*anchor, numberAtEnd(*anchor));
        restorePlace(anchor, policy, true);
        // Unless it is the wanted frame, the frames before it up to the wanted one are passed too.
        passedWanted_ = passedWanted_ || (forWanted && anchor->state == KVD_FRAME_HANDED_OUT &&
                                          anchor->displayNumber > policy.firstWanted);
    }
    // In stream order each picture was handed out as it was decoded, unless the data ended after its first
    // field. An anchor that display order held back is left to display order, as at the next picture.
    if (policy.streamOrder) {
        VideoFrame* current = frames_.current();
        const bool held = current != nullptr && current->state == KVD_FRAME_DECODED &&
                          current->pictureType <= policy.highestType;
        return held && handOut(*current, walk_.clock().seconds(), policy);
    }
    // In display order. What the policy leaves out is passed for good, as the next anchor would pass it: a
    // later pull under another policy would hand it out after the frames that this one passed.
    while (VideoFrame* frame = frames_.firstHeld(KVD_PICTURE_D)) {
        if (frame->pictureType > policy.highestType) {
            pass(frame);
            continue;
        }
        if (frame == frames_.backward()) settleDisplayNumber(*frame, numberAtEnd(*frame));
        if (handOut(*frame, walk_.clock().seconds(), policy)) return true;
    }
    return false;
}

/// Whether display order has still to hand out this anchor held, though a pull in stream order may have.
bool FrameDriver::awaitsPlace(const VideoFrame& anchor) const {
    return anchor.state == KVD_FRAME_DECODED || &anchor == aheadOfPlace_.frame;
}

/// Gives the anchor of this type that a new size dropped its display number, now that it is known. Returns
/// whether a run for a wanted frame has lost that frame with it.
bool FrameDriver::numberDroppedAnchor(int pictureType, int displayNumber, const FramePolicy& policy) {
    if (pictureType <= policy.highestType) droppedAnchor_ = displayNumber;
    droppedAnchorType_ = 0;
    return policy.selection == FramePolicy::Selection::kWanted && droppedAnchor_ >= policy.firstWanted;
}

/// Returns false for a frame that is only passed over.
bool FrameDriver::handOut(VideoFrame& frame, double runningTime, const FramePolicy& policy) {
    // Reordering holds frames back by one period behind the running time.
    const double period = walk_.headers().framePeriod;
    if (policy.runningTime) {
        displayTime_ = frame.time;
        frame.time = runningTime - period;
        if (policy.streamOrder && isAnchor(frame.pictureType))
            aheadOfPlace_ = {&frame, displayTime_, frame.time};
    } else {
        timer_.handOut(frame, period);
        displayTime_ = frame.time;
    }
    frame.state = KVD_FRAME_HANDED_OUT;
    if (!policy.streamOrder || !isAnchor(frame.pictureType)) shownThrough_ = frame.displayNumber;
    // A frame passed over reaches no host: the slot that its picture took is free again.
    if (frame.displayNumber < policy.firstWanted) {
        pictures_.releaseSlot(frame, frames_);
        return false;
    }

    if (reader_.srcRateOfCurrentByte(&frame.outputRate) != KVD_OK) frame.outputRate = frame.chunkRate;
    const bool tellsRunningTime = policy.runningTime || policy.selection == FramePolicy::Selection::kWanted;
    timePosition_ = tellsRunningTime ? runningTime + period : walk_.clock().heldStamp();
    pictures_.handOut(frame, frames_, isKnownAgain(frame));
    output_ = &frame;
    // The frame that a lost anchor was to precede may be this I picture, but none after it.
    followsLoss_ = std::exchange(lostFrames_, lostFrames_ && frame.pictureType != KVD_PICTURE_I);
    return true;
}

/// Data cut short right after an anchor lacks the B pictures shown before it, but the index still tells the
/// number of an I picture.
int FrameDriver::numberAtEnd(const VideoFrame& anchor) const {
    const IndexTable& table = index_.table;
    const size_t upTo = walk_.isExact() && table.valid() ? table.entriesUpTo(anchor.decodeNumber) : 0;
    const bool isEntry = upTo != 0 && table.entries()[upTo - 1].streamNumber == anchor.decodeNumber;
    return isEntry && table.displayNumbers()[upTo - 1] != 0 ? table.displayNumbers()[upTo - 1]
                                                            : walk_.pictureCount();
}

/// An anchor that a pull in stream order handed out before its place is handed out again there by pulls in
/// display order, with the time that it has there; by a run for a wanted frame, once its number is
/// `settled`, if it is that frame.
void FrameDriver::restorePlace(VideoFrame* due, const FramePolicy& policy, bool settled) {
    using Selection = FramePolicy::Selection;
    const bool wanted = policy.selection == Selection::kWanted && settled && due != nullptr &&
                        due->displayNumber == policy.firstWanted;
    if (due == nullptr || due != aheadOfPlace_.frame || policy.streamOrder ||
        (policy.selection != Selection::kByType && !wanted))
        return;
    due->state = KVD_FRAME_DECODED;
    bringToPlace(*due);
}

/// That anchor comes at its place with the time that it has there, and a slot of its own.
void FrameDriver::bringToPlace(VideoFrame& anchor) {
    // The B pictures since may have delayed it.
    anchor.time = aheadOfPlace_.time + (anchor.time - aheadOfPlace_.runningTime);
    pictures_.leaveSlotToHost(anchor, frames_);
    aheadOfPlace_ = {};
}

void FrameDriver::handOutAgain() {
    if (output_ == nullptr) return;
    if (output_ == aheadOfPlace_.frame) bringToPlace(*output_);
    pictures_.handOut(*output_, frames_, isKnownAgain(*output_));
}

void FrameDriver::settleDisplayNumber(VideoFrame& frame, int displayNumber) {
    frame.displayNumber = displayNumber;
    if (frame.pictureType == KVD_PICTURE_I && walk_.isExact())
        learnFirstIntra(frame.decodeNumber, displayNumber - frame.decodeNumber);
}

void FrameDriver::learnFirstIntra(int streamNumber, int lead) {
    if (streamNumber < firstIntra_.streamNumber) firstIntra_ = {.streamNumber = streamNumber, .lead = lead};
}

bool FrameDriver::leadsTo(int displayNumber, const RestartPoint& entry) const {
    // The frames before the count have been shown; the one at the count only if the data has ended.
    const bool isAhead =
        displayNumber > walk_.pictureCount() ||
        (displayNumber == walk_.pictureCount() && frames_.firstHeld(KVD_PICTURE_B) != nullptr);
    return walk_.isExact() && anchorsAreWhole_ && !holdsOldSize() && isAhead &&
           entry.streamNumber <= walk_.pictureCount() + 1;
}

bool FrameDriver::holdsOldSize() const {
    return frames_.backward() != nullptr &&
           frames_.format().reduceCoefficient != parameters_.reduceCoefficient;
}

void FrameDriver::restart(double seconds, int framesLater) {
    pictures_.dropFrames(frames_);
    frames_.loseReferences();
    timer_ = FrameTimer(seconds, framesLater);
    timePosition_ = seconds;
    due_ = output_ = nullptr;
    aheadOfPlace_ = {};
    reissuesOutput_ = false;
    shownThrough_ = 0;
    awaitsSecondField_ = false;
    anchorsAreWhole_ = true;
    passesOverAnchor_ = showsHeldAnchor_ = false;
    droppedAnchorType_ = droppedAnchor_ = 0;
    lostFrames_ = followsLoss_ = false;
    ++restarts_;
}

void FrameDriver::restartBlack() {
    restart();
    frames_.fillBlack();
}

void FrameDriver::announceRelease() {
    auto frames = frames_.frames();
    memory().notify(MEM_FRAMES_RELEASED, frames.data());
}

}  // namespace kvd
