#include "stream/seeker.h"

#include <algorithm>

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
    const bool toFrame = target.kind == SeekTarget::Kind::kFrame;
    if (pending_ != target) {
        Walk& walk = driver_.walk();
        const bool needsHeaders = !toFrame && !walk.headers().hasSequenceHeader;
        cancel();
        origin_.emplace(walk);
        origin_->suspend();
        if (needsHeaders && reader_.hasMoved())
            if (const Status status = walk.rewind()) return standStill(status);
        pending_ = target;
        stage_ = needsHeaders ? Stage::kReadHeaders : Stage::kJump;
    }

    Status status = KVD_OK;
    while (status == KVD_OK && stage_ != Stage::kDone) {
        status = toFrame ? runFrameStage(target) : runPlaceStage(target);
        if (status != KVD_OK) break;
        // Up to the jump the driver stays as it was; from there on, the place it stood at is left.
        if (stage_ == Stage::kJump) origin_.reset();
        stage_ = static_cast<Stage>(static_cast<int>(stage_) + 1);
    }
    if (status != KVD_OK && status != ERR_NO_DATA) return standStill(status);
    if (status != ERR_NO_DATA) cancel();
    return status;
}

/// A seek that fails before it has reached its place changes nothing: playback goes on where it stood.
Status Seeker::standStill(Status status) {
    if (origin_) {
        Walk& walk = driver_.walk();
        walk = *origin_;
        walk.resume();
    }
    cancel();
    return status;
}

// Through the index.

Status Seeker::runFrameStage(const SeekTarget& target) {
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
    // the B pictures that lead the stream put every frame earlier. A table that lacks the stream's start
    // can't tell how many they are.
    if (!table_.lacksStart() && table_.displayNumbers()[0] != 0)
        driver_.learnFirstIntra(entries[0].streamNumber, framesShownBefore(table_, 0));
    driver_.restart(point.time, framesShownBefore(table_, entry) - driver_.leadOfFirstIntra());
    return KVD_OK;
}

Status Seeker::decDecodeToFrame(int displayNumber, bool passesFilter) {
    if (const VideoFrame* last = driver_.outputFrame()) {
        if (last->displayNumber > displayNumber) return ERR_FRAME_OUT_OF_RANGE;
        if (last->displayNumber == displayNumber) return KVD_OK;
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
        case Stage::kEstimate: return estimateCount();
        case Stage::kFindSequenceHeader: return target.findsIntraPicture ? findSequenceHeader() : KVD_OK;
        case Stage::kFindIntraPicture:
            if (!target.findsIntraPicture) return KVD_OK;
            return driver_.run(
                {.highestType = KVD_PICTURE_I, .firstWanted = INT_MAX, .stopsWhenDecoded = true});
        default:
            if (!target.findsIntraPicture)
                return driver_.run({.highestType = frameTypes, .prescanKind = IndexKind::kEdit});
            // The B pictures that follow the I picture may need an anchor from before it.
            return driver_.run({.highestType = std::min(frameTypes, KVD_PICTURE_P)});
    }
}

/// Where the seek leads, there may be no sequence header.
Status Seeker::readFirstHeaders() {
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
    driver_.restart();
    driver_.walk().loseTrack();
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
    const int total = table_.valid()
                          ? table_.summary().totalPictures
                          : source_.navEstimateFrameCount(headers.sequence.bitRate, headers.framesPerSecond);
    walk.assumeCount(toFrameCount(total * rate), atStart);
    driver_.restart(walk.clock().seconds());
    return KVD_OK;
}

/// The sequence header in force at the first I picture after the landing place may lie before that place,
/// and with it matrices that the headers known here lack. So where a sequence header comes before the second
/// I picture, decoding starts at it; else, as the stream has few of them, at the landing place.
Status Seeker::findSequenceHeader() {
    Walk& walk = driver_.walk();
    if (!lookAhead_) {
        const std::optional<SourcePosition> landing = reader_.bookmark();
        if (walk.isExact() || !landing) return KVD_OK;
        lookAhead_.emplace(LookAhead{.walk = walk, .landing = *landing});
    }

    for (Walk& ahead = lookAhead_->walk;;) {
        const Step step = ahead.next({});
        if (step == Step::kNoData) return ERR_NO_DATA;
        if (step == Step::kSequenceHeader && lookAhead_->intraFrames == 1) {
            const std::optional<SourcePosition> header = reader_.positionOfUnit();
            if (!header) break;
            walk.assumeCount(ahead.pictureCount(), false);
            driver_.restart(walk.clock().seconds());
            return goOnFrom(*header);
        }
        const bool intraFrame = step == Step::kFirstSlice && !ahead.picture().secondField &&
                                ahead.headers().pictureType() == KVD_PICTURE_I;
        if (intraFrame) ++lookAhead_->intraFrames;
        if (step == Step::kSequenceHeader || lookAhead_->intraFrames == 2 || statusOf(step) != KVD_OK) break;
    }
    return goOnFrom(lookAhead_->landing);
}

Status Seeker::goOnFrom(SourcePosition position) {
    lookAhead_.reset();
    return reader_.srcSeekAbsolute(position, driver_.walk().headers().sequence.bitRate);
}

}  // namespace kvd
