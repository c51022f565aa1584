#include "stream/seeker.h"

#include <algorithm>
#include <utility>

namespace kvd {
namespace {

/// How many frames after its place in stream order playback shows an entry's I picture: the B pictures that
/// follow it in the stream but are shown before it. None are known before the next anchor.
int framesShownBefore(const IndexTable& table, size_t entry) {
    const int displayNumber = table.displayNumbers()[entry];
    return displayNumber == 0 ? 0 : displayNumber - table.entries()[entry].streamNumber;
}

}  // namespace

Status Seeker::seek(const SeekTarget& target) {
    const bool toFrame = target.throughIndex();
    if (pending_ != target) {
        cancel();
        Walk& walk = driver_.walk();
        const bool needsHeaders = !toFrame && !walk.headers().hasSequenceHeader;
        origin_.emplace(walk);
        origin_->suspend();
        originRestarts_ = driver_.restarts();
        rereadsHeaders_ = false;
        if (needsHeaders && reader_.hasMoved())
            if (const Status status = walk.rewind()) return standStill(status);
        pending_ = target;
        stage_ = needsHeaders ? Stage::kReadHeaders : Stage::kJump;
    }

    const Status status = runStages(target, Stage::kDone);
    if (status != KVD_OK && status != ERR_NO_DATA) return standStill(status);
    if (status == KVD_OK) driver_.handOutAgain();
    if (status != ERR_NO_DATA) cancel();
    return status;
}

Status Seeker::reachPlace() {
    if (!pending_ || pending_->throughIndex()) return KVD_OK;
    const SeekTarget target = *pending_;
    const Status status = runStages(target, Stage::kFindIntraPicture);
    if (status == KVD_OK) beginDecoding();
    return status == KVD_OK || status == ERR_NO_DATA ? status : standStill(status);
}

Status Seeker::runStages(const SeekTarget& target, Stage until) {
    // What the seek decodes on the way reaches the host's buffers only if it is handed out later.
    const WithheldSlots withheld(driver_.memory());
    const bool toFrame = target.throughIndex();
    while (stage_ < until) {
        hasRead_ = true;
        if (const Status status = toFrame ? runFrameStage(target) : runPlaceStage(target)) return status;
        // Through the index the jump has left the place where the driver stood.
        if (toFrame && stage_ == Stage::kCheckAhead) origin_.reset();
        stage_ = static_cast<Stage>(static_cast<int>(stage_) + 1);
    }
    return KVD_OK;
}

void Seeker::startOver() {
    // Where the walk holds the first headers now, the seek needs to read none.
    if (stage_ == Stage::kReadHeaders && driver_.walk().headers().hasSequenceHeader) stage_ = Stage::kJump;
    stage_ = std::min(stage_, Stage::kJump);
    rereadsHeaders_ = stage_ == Stage::kReadHeaders;
    restartDue_.reset();
    lookAhead_.reset();
    lookBack_.reset();
}

/// A seek that fails before it has reached its place changes nothing: playback goes on where it stood.
Status Seeker::standStill(Status status) {
    hasRead_ = true;
    cancel();
    return status;
}

void Seeker::cancel() {
    if (origin_ && hasRead_) {
        Walk& walk = driver_.walk();
        walk = *origin_;
        walk.resume();
        // A seek that another one set aside may find the driver restarted since: the walk goes back all the
        // same, without the frames that the driver held, and what is predicted is left out until the next I
        // picture.
        if (driver_.restarts() != originRestarts_) driver_.restart(walk.clock().seconds());
    }
    pending_.reset();
    lookAhead_.reset();
    lookBack_.reset();
    origin_.reset();
    restartDue_.reset();
    hasRead_ = false;
}

void Seeker::leaveLater(double seconds) {
    if (origin_)
        restartDue_ = seconds;
    else
        driver_.restart(seconds);
}

void Seeker::beginDecoding() {
    if (restartDue_) driver_.restart(*std::exchange(restartDue_, std::nullopt));
    origin_.reset();
}

// Through the index.

Status Seeker::runFrameStage(const SeekTarget& target) {
    if (target.kind == SeekTarget::Kind::kAfterPicture) return runAfterPictureStage(target);
    if (stage_ == Stage::kHandOut) {
        const Status status = decDecodeToFrame(target.displayNumber, target.passesFilter);
        // Past the last frame that FrameTypesToProcess admits, the seek has nothing to land on.
        const bool leavesOut = !target.passesFilter && parameters_.frameTypesToProcess < KVD_PROCESS_ALL;
        return status == ERR_END_OF_STREAM && leavesOut ? ERR_FRAME_OUT_OF_RANGE : status;
    }
    if (stage_ != Stage::kJump) return KVD_OK;

    // The B pictures that an open GOP shows before its I picture thus start from the entry before.
    if (const auto entry = table_.entryForFrame(target.displayNumber))
        return navSeekToIndexEntry(*entry, false);
    if (const Status status = driver_.walk().rewind()) return status;
    driver_.restartBlack();
    return KVD_OK;
}

Status Seeker::navSeekToIndexEntry(size_t entry, bool fromGop) {
    const auto entries = table_.entries();
    const RestartPoint& point = entries[entry];
    const bool hasOwnGop = point.gop != (entry > 0 ? entries[entry - 1].gop : SourcePosition{});
    if (const Status status =
            driver_.walk().restartAt(point, fromGop && hasOwnGop ? point.gop : point.picture))
        return status;

    // Playback gives the stream's first picture the running time, and those shown before it earlier times:
    // the B pictures that lead the stream put every frame earlier. A table that has the stream's start
    // tells how many they are, though playback met an end that cut them short; one that lacks it can't.
    if (!table_.lacksStart() && table_.displayNumbers()[0] != 0)
        driver_.knowFirstIntra(entries[0].streamNumber, framesShownBefore(table_, 0));
    driver_.restart(point.time, framesShownBefore(table_, entry) - driver_.leadOfFirstIntra());
    return KVD_OK;
}

/// Decodes the anchors from the I picture before the one that leads up to the picture, so that the frames
/// after it have their references, and the next run goes on from there as from where the walk stood.
Status Seeker::runAfterPictureStage(const SeekTarget& target) {
    const int count = target.after.count;
    if (stage_ == Stage::kJump) {
        const size_t upTo = table_.entriesUpTo(count);
        return upTo == 0 ? ERR_FRAME_OUT_OF_RANGE : navSeekToIndexEntry(upTo > 1 ? upTo - 2 : 0, false);
    }
    if (stage_ != Stage::kHandOut) return KVD_OK;
    const Status status =
        driver_.run({.highestType = KVD_PICTURE_P, .firstWanted = INT_MAX, .stopsAfter = target.after});
    if (status == KVD_OK) driver_.walk().renumber(target.countThere);
    return status;
}

bool Seeker::hasPassed(int displayNumber) const {
    // The frames up to an anchor that a new size dropped are passed.
    if (driver_.droppedAnchor() >= displayNumber) return true;
    const VideoFrame* last = driver_.outputFrame();
    const int reached = driver_.shownThrough();
    // Unless the driver's last frame is that one, a new ReduceCoefficient hasn't dropped it, and its picture
    // can still go to the host. Once a later picture has taken its frame, it is passed.
    const bool isLast = last != nullptr && last->displayNumber == displayNumber &&
                        last->reduceCoefficient == parameters_.reduceCoefficient && driver_.canHandOutAgain();
    return reached > displayNumber || (reached == displayNumber && !isLast);
}

Status Seeker::decDecodeToFrame(int displayNumber, bool passesFilter) {
    if (hasPassed(displayNumber)) return ERR_FRAME_OUT_OF_RANGE;
    // The driver's last frame is that one; one that a raised filter now leaves out stands for the next
    // frame that it admits.
    const VideoFrame* last = driver_.outputFrame();
    const bool admitted =
        passesFilter || (last != nullptr && last->pictureType <= parameters_.frameTypesToProcess);
    if (last != nullptr && driver_.shownThrough() == displayNumber && admitted) {
        driver_.handOutAgain();
        return KVD_OK;
    }
    return driver_.run({.selection = FramePolicy::Selection::kWanted,
                        .highestType = passesFilter ? KVD_PROCESS_ALL : parameters_.frameTypesToProcess,
                        .firstWanted = displayNumber});
}

// Through the source.

Status Seeker::runPlaceStage(const SeekTarget& target) {
    const int frameTypes = parameters_.frameTypesToProcess;
    switch (stage_) {
        case Stage::kReadHeaders: return readFirstHeaders();
        case Stage::kJump: return jump(target);
        case Stage::kCheckAhead: return checkAhead(target);
        case Stage::kEstimate: return estimateCount();
        case Stage::kFindSequenceHeader: return target.findsIntraPicture ? findSequenceHeader() : KVD_OK;
        case Stage::kFindIntraPicture:
            if (!target.findsIntraPicture) return KVD_OK;
            beginDecoding();
            return driver_.run(
                {.highestType = KVD_PICTURE_I, .firstWanted = INT_MAX, .stopsWhenDecoded = true});
        default:
            beginDecoding();
            if (!target.findsIntraPicture)
                return driver_.run({.highestType = frameTypes, .prescanKind = IndexKind::kEdit});
            // The B pictures that follow the I picture may need an anchor from before it.
            return driver_.run({.highestType = std::min(frameTypes, KVD_PICTURE_P)});
    }
}

/// Where the seek leads, there may be no sequence header.
Status Seeker::readFirstHeaders() {
    if (std::exchange(rereadsHeaders_, false))
        if (const Status status = driver_.walk().rewind()) return status;
    for (;;) {
        const Step step = driver_.walk().next({.reportedEvents = ~0U});
        if (step == Step::kPictureStart || statusOf(step) != KVD_OK) return statusOf(step);
    }
}

Status Seeker::jump(const SeekTarget& target) {
    const uint32_t bitRate = driver_.walk().headers().sequence.bitRate;
    Status status = KVD_OK;
    switch (target.kind) {
        case SeekTarget::Kind::kRate: status = reader_.srcSeekRate(target.rateOrTime, bitRate); break;
        case SeekTarget::Kind::kTime: status = reader_.srcSeekTime(target.rateOrTime, bitRate); break;
        default: status = reader_.srcSeekAbsolute(target.position, bitRate); break;
    }
    if (status != KVD_OK) return status;
    driver_.walk().loseTrack();
    return KVD_OK;
}

/// A seek that finds no I picture after its landing place fails before the driver leaves the host's frame,
/// and so changes nothing: pulls go on after that frame. Where the source can't tell the landing place
/// again, or the seek is to start there whatever it finds, the driver leaves at once, as the walk can't go
/// back to where it stood.
Status Seeker::checkAhead(const SeekTarget& target) {
    if (target.findsIntraPicture && !lookAhead_) {
        const std::optional<SourcePosition> landing = reader_.bookmark();
        // A landing place with nothing at all after it can't be read.
        if (const Status status = reader_.bsRefill()) return status == ERR_NO_DATA ? status : ERR_FAILED;
        if (landing) lookAhead_.emplace(LookAhead{.walk = driver_.walk(), .landing = *landing});
    }
    if (lookAhead_) {
        for (Walk& walk = lookAhead_->walk;;) {
            const Step step = walk.next({});
            if (const Status status = statusOf(step)) return status;
            if (step == Step::kFirstSlice && lookAhead_->completesIntraFrame()) break;
        }
        if (const Status status = goOnFrom(lookAhead_->landing)) return status;
        leaveLater(0.0);
        return KVD_OK;
    }
    driver_.restart();
    origin_.reset();
    return KVD_OK;
}

/// Takes the frames before the place to be the same share of all frames as the bytes are.
Status Seeker::estimateCount() {
    if (const Status status = reader_.bsRefill()) return status == ERR_NO_DATA ? status : ERR_FAILED;
    double rate = 0.0;
    const bool atStart = reader_.srcRateOfCurrentByte(&rate) == KVD_OK && rate == 0.0;

    Walk& walk = driver_.walk();
    Headers& headers = walk.headers();
    hdrSetFramePeriod(headers);
    // With an index the place is a share of the bytes that it covers, which are fewer than the source holds
    // once it has grown.
    const int total = table_.valid()
                          ? table_.summary().totalPictures
                          : source_.navEstimateFrameCount(headers.sequence.bitRate, headers.framesPerSecond);
    const double share = table_.valid() ? reader_.placeAt(rate).rateIn(table_.sourceEnd()) : rate;
    walk.assumeCount(toFrameCount(total * share), atStart);
    leaveLater(walk.clock().seconds());
    return KVD_OK;
}

/// The sequence header in force at the first I picture after the landing place may lie before that place,
/// and with it matrices that the headers known here lack. So where a sequence header comes before the second
/// I picture, decoding starts at it. Else the headers in force are read from before the place, unless the
/// walk holds them already; where the source can't be read there, decoding starts at the next sequence
/// header, if there is one.
Status Seeker::findSequenceHeader() {
    if (lookBack_) return lookBack();
    if (!lookAhead_) {
        const Walk& walk = driver_.walk();
        const std::optional<SourcePosition> landing = reader_.bookmark();
        if (walk.isExact() || !landing) return KVD_OK;
        lookAhead_.emplace(
            LookAhead{.walk = walk, .landing = *landing, .landingPlace = reader_.srcPlaceOfCurrentByte()});
    }
    return readAhead();
}

Status Seeker::readAhead() {
    LookAhead& ahead = *lookAhead_;
    for (Walk& walk = ahead.walk;;) {
        const Step step = walk.next({});
        if (step == Step::kNoData) return ERR_NO_DATA;
        if (step == Step::kSequenceHeader && ahead.intraFrames > 0) {
            if (const std::optional<SourcePosition> header = reader_.positionOfUnit()) {
                Walk& playback = driver_.walk();
                playback.assumeCount(walk.pictureCount(), false);
                leaveLater(playback.clock().seconds());
                return goOnFrom(*header);
            }
        }
        if (step == Step::kFirstSlice && ahead.completesIntraFrame()) ++ahead.intraFrames;
        if (step == Step::kSequenceHeader || statusOf(step) != KVD_OK) break;
        if (ahead.intraFrames == 2 && !ahead.toSequenceHeader) {
            if (ahead.landingPlace.known()) break;
            ahead.toSequenceHeader = true;
        }
    }

    // No sequence header comes between the landing place and the first I picture after it.
    Walk& playback = driver_.walk();
    if (ahead.intraFrames == 0 || playback.headersKnown().holds(ahead.landingPlace))
        return goOnFrom(ahead.landing);
    if (!ahead.toSequenceHeader && ahead.landingPlace.known()) {
        // The stretch read ahead tells roughly how long a stretch may need to be read back.
        constexpr double kShortestLookBack = 1.0 / 4096;
        const double aheadLength = reader_.srcRateOfLastStartCode() - ahead.landingPlace.rate;
        lookBack_.emplace(LookBack{
            .walk = playback,
            .landing = ahead.landing,
            .landingPlace = ahead.landingPlace,
            .length = aheadLength > kShortestLookBack ? std::min(aheadLength, 1.0) : kShortestLookBack});
        lookAhead_.reset();
        return lookBack();
    }
    // Up to the end nothing can be decoded under the headers in force: the seek finds no I picture.
    if (ahead.walk.hasEnded()) return ERR_END_OF_STREAM;
    playback = ahead.walk;
    lookAhead_.reset();
    leaveLater(playback.clock().seconds());
    return KVD_OK;
}

/// Reads stretches that end at the landing place and begin ever further before it, each twice as long as
/// the one before, until one holds a sequence header or begins where the walk holds the headers in force.
/// So it reads at most about four times as much as it needs to.
Status Seeker::lookBack() {
    for (LookBack& back = *lookBack_;;) {
        if (!back.reading && beginStretch() != KVD_OK) return lookForward(back.landing);
        const Status status = readStretch();
        if (status == ERR_NO_DATA) return status;
        if (back.metSequenceHeader || back.fromHeadersKnown) {
            driver_.walk().takeHeaders(back.walk, back.landingPlace);
            return goOnFrom(back.landing);
        }
        if (status != KVD_OK || back.fromStart) return lookForward(back.landing);
        back.length *= 2;
        back.reading = false;
    }
}

Status Seeker::beginStretch() {
    LookBack& back = *lookBack_;
    const Walk& playback = driver_.walk();
    const SourcePlace& landing = back.landingPlace;
    double from = std::max(landing.rate - back.length, 0.0);
    // Once it reaches the stretch where the headers held are in force, it needs to begin only at its end,
    // which the source may give another rate by now.
    const SourcePlace& known = playback.headersKnown().to;
    const double knownTo = known.rateIn(landing);
    back.fromHeadersKnown = known.comparesWith(landing) && knownTo <= landing.rate && from <= knownTo;
    if (back.fromHeadersKnown) from = knownTo;
    back.fromStart = from == 0.0;
    if (const Status status = reader_.srcSeekRate(from, playback.headers().sequence.bitRate)) return status;
    back.walk = playback;
    back.walk.loseTrack();
    back.reading = true;
    back.metSequenceHeader = false;
    return KVD_OK;
}

/// Reads up to the first unit at or after the landing place that begins a picture, so that the extensions
/// of a picture that begins before the place count too.
Status Seeker::readStretch() {
    LookBack& back = *lookBack_;
    const SourcePlace& landing = back.landingPlace;
    for (Walk& walk = back.walk;;) {
        const Step step = walk.next({});
        if (step == Step::kNoData || statusOf(step) != KVD_OK) return statusOf(step);
        const bool beginsPicture = step == Step::kSequenceHeader || step == Step::kGopHeader ||
                                   step == Step::kPictureStart || step == Step::kSequenceEnd;
        if (beginsPicture && reader_.srcPlaceOfLastStartCode().rateIn(landing) >= landing.rate) return KVD_OK;
        back.metSequenceHeader = back.metSequenceHeader || step == Step::kSequenceHeader;
    }
}

/// Where the source can't be read before the landing place, the first I picture that can be decoded under
/// the headers in force is the first after the next sequence header.
Status Seeker::lookForward(SourcePosition landing) {
    lookBack_.reset();
    const Walk& playback = driver_.walk();
    if (const Status status = reader_.srcSeekAbsolute(landing, playback.headers().sequence.bitRate))
        return status;
    lookAhead_.emplace(LookAhead{.walk = playback, .landing = landing, .toSequenceHeader = true});
    return readAhead();
}

bool Seeker::LookAhead::completesIntraFrame() {
    const Headers& headers = walk.headers();
    const bool secondField = walk.picture().secondField;
    const bool intra = headers.pictureType() == KVD_PICTURE_I;
    const bool firstOfTwo = !secondField && headers.isMpeg2() && headers.isFieldPicture();
    const bool completes = secondField ? intraFieldMet : intra && !firstOfTwo;
    intraFieldMet = intra && firstOfTwo;
    return completes;
}

Status Seeker::goOnFrom(SourcePosition position) {
    lookAhead_.reset();
    lookBack_.reset();
    return reader_.srcSeekAbsolute(position, driver_.walk().headers().sequence.bitRate);
}

}  // namespace kvd
