#include "stream/navigator.h"

#include <optional>
#include <utility>

namespace kvd {
namespace {

constexpr int kAhead = 1;
constexpr int kBehind = -1;

/// Whether a pull answers the status of the seek that it resumes. It lists no others: after a seek that
/// fails it goes on from where the seek left the walk, which a place that can't be reached leaves as it was.
bool interruptsPull(Status seekStatus) { return seekStatus == ERR_NO_DATA || seekStatus == ERR_NO_MEMORY; }

/// A step back that finds no frame to go to moves nothing.
bool findsNoFrame(Status status) {
    return status == ERR_NO_PREVIOUS_FRAME || status == ERR_FRAME_LIST_END || status == ERR_NOT_INDEXED;
}

FramePolicy policyOf(Pull pull, const Parameters& parameters, SpeedControl& speed) {
    const int frameTypes = parameters.frameTypesToProcess;
    if (pull == Pull::kEdit) return {.highestType = frameTypes, .prescanKind = IndexKind::kEdit};
    if (pull == Pull::kStreamOrder)
        return {.highestType = frameTypes,
                .streamOrder = true,
                .runningTime = true,
                .prescanKind = IndexKind::kPlain};
    if (parameters.workMode == KVD_WORK_MODE_ADJUSTABLE_SPEED)
        return {.selection = FramePolicy::Selection::kBySpeed,
                .highestType = speed.highestType(),
                .speed = &speed,
                .runningTime = true};
    return {.highestType = frameTypes, .prescanKind = IndexKind::kPlain};
}

}  // namespace

// Pulls.

Status Navigator::navNextFrame(Pull pull) {
    if (const auto status = serveListBeforeWindow(pull)) return *status;
    const Shown shown = host();
    output_ = nullptr;
    if (queue_.requested()) return stepThroughQueue(kAhead, pull);
    if (handOutCarried(pull)) return KVD_OK;
    return showDecoded(decodeNext(pull), shown);
}

/// A list pull that finds the list used up hands out nothing, and without an index, nor one that finds its
/// frame passed by the driver. Where the window holds no frame, or frames that pulls of another kind held in
/// display order, it tells so before the window changes, and the list goes on past a passed frame; where
/// that window holds the listed frame after the host's, the pull takes it from there, and the window keeps
/// that frame alone, as the list's. (An anchor that a pull in stream order handed out bears its number in
/// stream order.)
std::optional<Status> Navigator::serveListBeforeWindow(Pull pull) {
    const Filling filling = fillingOf(pull);
    const bool windowChanges =
        queue_.empty() || (filling != filledUnder_ && filledUnder_.order != Filling::Order::kStream);
    if (pull != Pull::kByWorkMode || !servesList() || !windowChanges) return {};
    // Through the index the list goes on after the host's frame, for the window that read ahead goes.
    const bool decodesOn = listDecodesOn(pull);
    const bool findsByIndex = !decodesOn && index_.table.valid() && returnTo_ == 0 && !seeker_.pending();
    const int next = decodesOn ? list_.next : listNextAfterHost();
    // As where the window has drained.
    if ((decodesOn || findsByIndex) && next >= std::ssize(list_.numbers))
        return queue_.requested() ? ERR_END_OF_STREAM : ERR_FRAME_LIST_END;
    if (!decodesOn) return {};
    const int wanted = list_.numbers[list_.next];
    if (!seeker_.hasPassed(wanted)) return {};
    const bool held = queue_.holdsAfterHost([&](const VideoFrame& frame) {
        return frame.displayNumber == wanted && frame.reduceCoefficient == parameters_.reduceCoefficient &&
               frame.pictureType <= parameters_.frameTypesToProcess;
    });
    if (!held) {
        ++list_.next;
        return ERR_FRAME_OUT_OF_RANGE;
    }
    queue_.keepAfterHost([&](const VideoFrame& frame) { return frame.displayNumber == wanted; },
                         driver_.memory().slots);
    queue_.next().listNext = ++list_.next;
    filledUnder_ = filling;
    if (queue_.requested()) {
        const Status status = stepThroughQueue(kAhead, pull);
        // The host's frame before it is none of the list's: a step back doesn't reach it.
        if (status == KVD_OK) queue_.dropBeyond(kBehind, driver_.memory().slots);
        return status;
    }
    if (handOutCarried(pull)) return KVD_OK;
    return {};
}

/// Whether a list pull goes on from where the driver stands: without an index, a seek or a return to the
/// host's frame.
bool Navigator::listDecodesOn(Pull pull) const {
    return pull == Pull::kByWorkMode && servesList() && !index_.table.valid() &&
           !parameters_.has(KVD_FLAG_FRAME_LIST_SEEK) && returnTo_ == 0 && !seeker_.pending();
}

/// Without a queue, the frames that the dropped window held after the host's come first, as the window
/// would hand them out, while they have the ReduceCoefficient in force. Then the queue is gone.
bool Navigator::handOutCarried(Pull pull) {
    if (queue_.empty()) return false;
    const Filling filling = fillingOf(pull);
    if (filling != filledUnder_) refill(filling);
    filledUnder_ = filling;
    passUnadmitted(filling);
    const bool fits =
        queue_.holdsBeyond(kAhead) && queue_.next().frame->reduceCoefficient == parameters_.reduceCoefficient;
    if (fits && passBeyondWindow(kAhead)) {
        output_ = queue_.hostsFrame(driver_.memory().slots);
        noteShown(queue_.current().shortOfIndex);
        return true;
    }
    queue_ = FrameQueue();
    return false;
}

Status Navigator::navPrevFrame() {
    if (shownNumber_ < 2) return ERR_NO_PREVIOUS_FRAME;
    // After Bin pulls, until the next seek, the frames have no numbers of the index to step back by, in the
    // window either.
    if (copiedSinceSeek_) return ERR_NOT_INDEXED;
    if (queue_.requested()) {
        // One that the window can't serve, and that goes nowhere, frees every slot as a seek would.
        const bool fromWindow = queue_.low() < 0;
        const Status status = stepThroughQueue(kBehind, Pull::kByWorkMode);
        if (!fromWindow && status != KVD_OK && !findsNoFrame(status)) driver_.freeSlots();
        return status;
    }

    if (servesList() && list_.next < 2) {
        list_.next = 0;
        return ERR_FRAME_LIST_END;
    }
    if (!index_.table.valid()) return ERR_NOT_INDEXED;
    // After Bin pulls the host's numbers are not those of the index, which can't tell the frame before.
    if (!driver_.walk().isExact()) return ERR_NOT_INDEXED;
    const Shown shown = host();
    const bool ended = hostMetEnd();
    output_ = nullptr;
    const Status status = seekBack(decodeBefore(shownNumber_, list_.next));
    returnTo_ = status == KVD_OK ? 0 : shownNumber_;
    keepEnd(status, ended);
    // The frames that a dropped window held after the host's are decoded again, if at all.
    if (!findsNoFrame(status)) queue_ = FrameQueue();
    return showDecoded(status, shown);
}

/// Through the index a step back for the host is a seek, which frees every slot, unless it finds no frame
/// to go to, or the host saw the frame behind in the window. Only the frame that it reaches takes a new one.
Status Navigator::seekBack(Status status, bool freesSlots) {
    if (!findsNoFrame(status) && freesSlots) driver_.freeSlots();
    if (status == KVD_OK) driver_.handOutAgain();
    return status;
}

/// What the numbers of the frames that the walk makes now lack of the index's: the pictures that it walked
/// over without numbering them. Unknown after an estimate.
std::optional<int> Navigator::shortOfIndex() const {
    const Walk& walk = driver_.walk();
    if (walk.isExact()) return 0;
    const std::optional<int> count = walk.trueCount();
    return count ? std::optional(*count - walk.pictureCount()) : std::nullopt;
}

/// The frame at `output_` is the host's now. Whether its numbers are the index's is told by the walk that
/// made it.
void Navigator::noteShown(std::optional<int> shortOfIndex) {
    shownNumber_ = output_->displayNumber;
    shownShortOfIndex_ = shortOfIndex;
}

Status Navigator::showDecoded(Status status, const Shown& shown) {
    VideoFrame* frame = driver_.outputFrame();
    // A call that fails leaves the host's frame current while the driver still holds it. The driver's last
    // frame may be one that only a window got, or another picture in the same frame.
    const bool stillShown = frame != nullptr && frame == shown.frame && frame->displayNumber == shown.number;
    output_ = status == KVD_OK || stillShown ? frame : nullptr;
    if (status == KVD_OK) noteShown(shortOfIndex());
    return status;
}

/// Has the driver hand out the frame after the last one that the host or the queue got.
Status Navigator::decodeNext(Pull pull) {
    coded_.abandon();
    const bool fromList = pull == Pull::kByWorkMode && servesList();
    // The list's seek that waits is not the host's: pulls of other kinds go where the host's seek goes.
    if (!fromList && hostsSeek_) takeUpHostsSeek();
    returnAfterSpeedWaited(pull);
    // Through an index, the list finds its frames from anywhere.
    if (!fromList || !index_.table.valid()) {
        if (returnTo_ != 0) {
            if (const Status status = returnToShown(); interruptsPull(status)) return status;
        } else if (const auto target = seeker_.pending()) {
            // A list pull goes on from the place that the host's seek reaches to the listed frame, which
            // alone takes a slot.
            std::optional<WithheldSlots> withheld;
            if (fromList) withheld.emplace(driver_.memory());
            listSeekPending_ = false;
            const Status status = seeker_.seek(*target);
            if (interruptsPull(status) || (status == KVD_OK && !fromList)) return status;
        }
    }
    if (!fromList) {
        returnTo_ = 0;
        const Status status = driver_.run(policyOf(pull, parameters_, speed_));
        if (status != ERR_NO_DATA) return status;
        if (const Filling filling = fillingOf(pull); filling.passesOver()) speedWaited_ = filling;
        return status;
    }
    // The list's seek sets aside a seek of the host's that waits, until it hands out a frame. (One that
    // returns to the host's frame is not the host's, and comes again.)
    if (seeker_.pending() && !listSeekPending_ && returnTo_ == 0) hostsSeek_ = seeker_.setAside();
    // Where the host stands, unless an earlier list pull has left that place already.
    if (!listSeekPending_ && returnTo_ == 0 && index_.table.valid()) placeAfterCopy_ = placeAfterCopy();
    const Status status = decNextFrameFromList(list_, parameters_, index_.table, seeker_, driver_);
    listSeekPending_ = status == ERR_NO_DATA && index_.table.valid();
    if (status == KVD_OK) hostsSeek_.reset();
    if (hostsSeek_ && !listSeekPending_) takeUpHostsSeek();
    // The end of the list leaves the driver where it stood. Through the index, a list pull that fails or
    // waits may leave it elsewhere, or its seek pending: pulls of other kinds go on after the last frame that
    // the host or the window got, which the index finds again by its number; after Bin pulls, from where
    // the walk stood.
    if (placeAfterCopy_ && (status == KVD_OK || !hasLeft(*placeAfterCopy_))) placeAfterCopy_.reset();
    const bool findsAgain = placeAfterCopy_ || findsLastAgain();
    if (status == KVD_OK || (status != ERR_FRAME_LIST_END && !findsAgain))
        returnTo_ = 0;
    else if (status != ERR_FRAME_LIST_END && lastHandedOut() != 0)
        returnTo_ = lastHandedOut();
    if (returnTo_ == 0) placeAfterCopy_.reset();
    return status;
}

/// After a pull at a speed that passes over pictures has waited for data, the next pull of that kind goes
/// on where it stopped. One of another kind loses nothing: it goes on after the last frame that the host or
/// the window got, which the index finds again. (The frame list finds its frames by the index anyway.)
void Navigator::returnAfterSpeedWaited(Pull pull) {
    if (!speedWaited_) return;
    const Filling waited = *std::exchange(speedWaited_, std::nullopt);
    const bool fromList = pull == Pull::kByWorkMode && servesList();
    if (fromList || fillingOf(pull) == waited || returnTo_ != 0 || seeker_.pending()) return;
    if (lastHandedOut() != 0 && findsLastAgain()) returnLater(lastHandedOut());
}

/// Where the walk stands, if a return to the host's place needs it: after Bin pulls, until a seek of the
/// frame list through the index numbers the frames as the index does again.
std::optional<Navigator::PlaceAfterCopy> Navigator::placeAfterCopy() const {
    if (!copiedSinceSeek_ || driver_.walk().isExact()) return {};
    PlaceAfterCopy place{.walk = driver_.walk(), .restarts = driver_.restarts(), .timing = driver_.timing()};
    place.walk.suspend();
    return place;
}

/// Whether the driver has walked on from there, or restarted elsewhere.
bool Navigator::hasLeft(const PlaceAfterCopy& place) const {
    return driver_.restarts() != place.restarts || driver_.walk().pictureCount() != place.walk.pictureCount();
}

/// Gives up the list's seek for the host's one that it set aside. That goes on from its jump, for the list's
/// may have moved the walk.
void Navigator::takeUpHostsSeek() {
    seeker_.cancel();
    seeker_.takeUp(*hostsSeek_);
    seeker_.startOver();
    hostsSeek_.reset();
    listSeekPending_ = false;
}

/// Has the driver hand out the frame before the one that has this number, or that left the list at
/// `listNext`.
Status Navigator::decodeBefore(int displayNumber, int listNext) {
    coded_.abandon();
    listSeekPending_ = false;
    // Only the frame that is handed out at last may take a slot.
    const WithheldSlots withheld(driver_.memory());
    if (servesList()) {
        if (listNext < 2 || listNext > std::ssize(list_.numbers)) return ERR_FRAME_LIST_END;
        // Where FrameTypesToProcess leaves listed frames out, a seek for one ends on a later frame, perhaps
        // the current one: the step back goes to the first listed frame before that comes before it.
        for (int entry = static_cast<int>(listNext) - 2; entry >= 0; --entry) {
            if (list_.numbers[entry] >= displayNumber) continue;
            const Status status = seeker_.seekFrame(list_.numbers[entry]);
            if (status == ERR_FRAME_OUT_OF_RANGE) continue;
            if (status != KVD_OK) return status;
            const int reached = driver_.outputFrame()->displayNumber;
            if (reached < displayNumber) {
                // The frame reached stands for the listed numbers up to its own, as a pull of it would.
                list_.next = entry + 1;
                list_.passNumbersUpTo(reached);
                return KVD_OK;
            }
        }
        return ERR_FRAME_LIST_END;
    }

    const IndexTable& table = index_.table;
    int wanted = displayNumber - 1;
    if (wanted > table.summary().totalPictures) return ERR_FRAME_OUT_OF_RANGE;
    if (parameters_.frameTypesToProcess == KVD_PROCESS_I) {
        const auto entry = table.entryForFrame(wanted);
        wanted = entry ? table.displayNumbers()[*entry] : 0;
    }
    // A seek for a B picture that is left out ends on a later frame.
    for (; wanted >= 1; --wanted) {
        const Status status = seeker_.seekFrame(wanted);
        if (status != KVD_OK || driver_.outputFrame()->displayNumber < displayNumber) return status;
    }
    return ERR_NO_PREVIOUS_FRAME;
}

// The queue.

Navigator::Filling Navigator::fillingOf(Pull pull) const {
    using Order = Filling::Order;
    // Edit pulls are in display order, whatever the work mode.
    Order order = Order::kDisplay;
    if (pull == Pull::kStreamOrder)
        order = Order::kStream;
    else if (pull == Pull::kByWorkMode && parameters_.workMode == KVD_WORK_MODE_ADJUSTABLE_SPEED)
        order = Order::kSpeed;
    else if (pull == Pull::kByWorkMode && servesList())
        order = Order::kList;
    return {.order = order,
            .frameTypes = parameters_.frameTypesToProcess,
            .speed = speed_.level(),
            .list = order == Order::kList ? listsSet_ : 0};
}

Status Navigator::stepThroughQueue(int direction, Pull pull) {
    output_ = nullptr;
    // A step back that the window could serve is no seek for the host, even where it goes through the index.
    const bool seenBehind = direction == kBehind && queue_.low() < 0;
    // Frames that other settings chose are not the ones to hand out now. A step back goes through a window
    // that pulls in display order filled, whatever their kind; frames of pulls in stream order bear other
    // times.
    const Filling pulled = fillingOf(pull);
    Filling filling = pulled;
    const bool displayOrder = filledUnder_.order != Filling::Order::kStream;
    if (direction == kBehind && !queue_.empty() && displayOrder) filling.order = filledUnder_.order;
    if (filling != filledUnder_) refill(filling);
    // Through the index the list finds its frames by the index's numbers, which frames that the window holds
    // of after Bin pulls don't bear: the window goes, and the list finds its next frame through the index.
    const bool listsByIndex = filling.order == Filling::Order::kList && index_.table.valid();
    if (direction == kAhead && listsByIndex && queue_.holdsApartAfterHost()) emptyWindow();
    // Through the index, a step back reaches the frame before the host's, which a change of size or
    // ReduceCoefficient may have dropped from the window, or a speed left out once pulls have left it. The
    // step fills the window anew, as pulls of its kind do.
    const bool missesFrames = queue_.missesFrames(kBehind) || speedLeftOutBehind(pulled);
    if (direction == kBehind && index_.table.valid() && missesFrames) {
        emptyWindow();
        filling = pulled;
    }
    // What FrameTypesToProcess leaves out, a step in display order passes, in any window.
    passUnadmitted(pulled);
    Status status = KVD_OK;
    bool stepped = queue_.step(direction);
    if (!stepped && queue_.holdsBeyond(direction)) stepped = passBeyondWindow(direction);
    bool steppedThroughIndex = false;
    while (status == KVD_OK && (!stepped || queue_.lacks(direction))) {
        // A prescan that memory stopped is told once, by the pull that comes to the frame where it stopped.
        if (direction == kAhead && shortfall_.untold) {
            if (stepped) break;
            shortfall_.untold = false;
            return ERR_NO_MEMORY;
        }
        status = extendQueue(direction, pull, !stepped, seenBehind);
        if (status == KVD_OK && !stepped) queue_.stepToHeld(direction);
        // One that waits for data goes there too: the pull that comes instead goes on after the host's frame.
        const bool throughIndex =
            direction == kBehind && !stepped && (status == KVD_OK || status == ERR_NO_DATA);
        steppedThroughIndex = steppedThroughIndex || throughIndex;
        stepped = (stepped || status == KVD_OK) && !queue_.empty();
    }
    // The frame that a step back reaches through the index is exact at the settings in force; the frames
    // held ahead that the driver made after a loss are not then, and pulls decode them again after it, or
    // after the host's frame where the step back waits for data.
    if (steppedThroughIndex && queue_.dropAfterLoss(driver_.memory().slots)) goOnAfterWindow();
    if (stepped && status == ERR_NO_MEMORY && driver_.stoppedPrescan()) shortfall_.untold = true;
    filledUnder_ = filling;
    if (stepped) passUnadmitted(pulled);

    // Whatever stops the filling, the window drains first, memory running short included. Then the stream
    // seems to have ended.
    if (!stepped) {
        // A step back is a seek, which goes on where it stopped once the source has data.
        const bool reported =
            status == ERR_NO_MEMORY ||
            (direction == kBehind && (status == ERR_FRAME_LIST_END || status == ERR_NO_DATA));
        // A frame of the list that has been passed is told as without a queue, and the list goes on.
        const bool passed = status == ERR_FRAME_OUT_OF_RANGE && filledUnder_.order == Filling::Order::kList;
        // Without an index the window is the only way back, and memory kept the frames behind out of it.
        const bool lacksMemory = direction == kBehind && status == ERR_NOT_INDEXED && queue_.lostBehind();
        if (lacksMemory) return ERR_NO_MEMORY;
        return reported || passed ? status : ERR_END_OF_STREAM;
    }
    // A copy that the host gets for the first time takes a new slot if a reset freed the one that it took,
    // though a look at the window has already told it without one; and if it never had one, unless a look
    // since the last reset has told the host so.
    FrameQueue::Slot& copy = queue_.current();
    const bool toldWithout = copy.lookedAt == driver_.memory().slots.resets();
    if (queue_.reachedAnew() && (copy.outputTenure != 0 || !toldWithout))
        driver_.handOutCopy(*copy.frame, copy.outputTenure);
    bufferedFrame(0, output_);
    noteShown(copy.shortOfIndex);
    return KVD_OK;
}

/// Whether a speed that passed over pictures filled the window, pulls no longer go at it, and the frame that
/// the window holds behind the host's is not the one before it in display order. At that speed the window's
/// frame behind is the answer all the same.
bool Navigator::speedLeftOutBehind(const Filling& pulled) const {
    if (!filledUnder_.passesOver() || pulled.order == Filling::Order::kSpeed || queue_.low() >= 0)
        return false;
    return queue_.previous().frame->displayNumber != queue_.current().frame->displayNumber - 1;
}

Status Navigator::extendQueue(int direction, Pull pull, bool awaited, bool seenBehind) {
    if (direction == kAhead) {
        // A frame that memory kept out of the window is still the driver's last one.
        const bool unpushed = std::exchange(shortfall_.unpushed, false) && driver_.outputFrame() != nullptr;
        // The host's frame is handed out before a new size frees its slot.
        if (!unpushed) {
            driver_.keepFormat(!awaited);
            const Status status = decodeNext(pull);
            driver_.keepFormat(false);
            if (status != KVD_OK) return status;
        }
        const Status status =
            queue_.push(kAhead, *driver_.outputFrame(), list_.next, driver_.displayTime(), awaited,
                        driver_.memory().slots, driver_.followsLoss(), shortOfIndex());
        shortfall_.unpushed = status == ERR_NO_MEMORY;
        return status;
    }

    if (!index_.table.valid()) return ERR_NOT_INDEXED;
    // After Bin pulls the window's numbers are not those of the index, which can't tell the frame before
    // one of them: the window drains behind as without an index.
    if (!driver_.walk().isExact()) return ERR_NOT_INDEXED;
    shortfall_.unpushed = false;
    const bool ended = hostMetEnd();
    // A frame that fills the window behind stops at a picture of another size, as the fill ahead does.
    driver_.keepFormat(!awaited);
    Status status = queue_.empty()
                        ? decodeBefore(shownNumber_, list_.next)
                        : decodeBefore(queue_.first().frame->displayNumber, queue_.first().listNext);
    driver_.keepFormat(false);
    // A frame that fills the window behind the host's comes without a slot. A fill that the host doesn't
    // wait for leaves no seek pending where it stopped: it is no seek of the host's.
    if (awaited) status = seekBack(status, !seenBehind);
    if (!awaited && status != KVD_OK) seeker_.cancel();
    if (status == KVD_OK)
        status = queue_.push(kBehind, *driver_.outputFrame(), list_.next, driver_.displayTime(), awaited,
                             driver_.memory().slots);
    if (queue_.empty())
        returnLater(shownNumber_);
    else
        goOnAfterWindow();
    keepEnd(status, ended);
    return status;
}

/// A step back that finds no frame to go to moves nothing: where the host had met the end of the data, pulls
/// still meet it, without reading.
void Navigator::keepEnd(Status status, bool ended) {
    if (ended && findsNoFrame(status)) meetEndAgain();
}

/// The seeks on the way have read the data again: the walk stands at its end once more, and no return is due.
void Navigator::meetEndAgain() {
    returnTo_ = 0;
    placeAfterCopy_.reset();
    if (!driver_.walk().hasEnded()) driver_.restart(), driver_.walk().meetEnd();
}

/// The driver stands elsewhere: the next pull that decodes goes on after the window's last frame.
void Navigator::goOnAfterWindow() {
    returnLater(queue_.last().frame->displayNumber);
    if (servesList()) list_.next = queue_.last().listNext;
    shortfall_.unpushed = false;
}

/// Steps reach only the frames that the window shows. Where it has no room on that side, the frames still
/// held there are given up, and the step decodes: back through the index, or on after the host's frame,
/// which the index finds again. Without one, a pull hands out the frames held ahead all the same, as the
/// only way on to them. Returns whether it stepped.
bool Navigator::passBeyondWindow(int direction) {
    if (direction == kAhead && !findsAgain(queue_.last())) {
        // The host has not seen that frame in the window: it comes as a frame of its own.
        if (!queue_.stepToHeld(kAhead)) return false;
        FrameQueue::Slot& copy = queue_.current();
        driver_.handOutCopy(*copy.frame, copy.outputTenure);
        return true;
    }
    queue_.dropBeyond(direction, driver_.memory().slots);
    if (direction == kAhead) goOnAfterWindow();
    return false;
}

/// The next pull goes on after the host's frame. Without an index, the frames that were decoded ahead are
/// lost, unless a step back has left the driver behind the host's frame: it seeks again all the same.
void Navigator::emptyWindow() {
    if (!queue_.empty()) {
        const VideoFrame* current = queue_.current().frame.get();
        if (output_ == current) output_ = nullptr;
        const bool decodedAhead = queue_.holdsAfterHost() || shortfall_.unpushed;
        if (findsAgain(queue_.current()) && current->displayNumber == shownNumber_ && decodedAhead)
            returnLater(shownNumber_);
        // The list goes on after the host's frame; without an index, it tells the frames that the window held
        // after it as passed.
        list_.next = listNextAfterHost();
        queue_.vsQueueReset(driver_.memory().slots);
    }
    shortfall_ = {.untold = shortfall_.untold};
}

/// Where the list goes on after the host's frame in the window, though the window read ahead of it, or a fill
/// that found nothing passed its next number. A new list starts from its beginning.
int Navigator::listNextAfterHost() const {
    const bool sameList = filledUnder_.order == Filling::Order::kList && filledUnder_.list == listsSet_;
    const bool hostsFrame = !queue_.empty() && queue_.current().frame->displayNumber == shownNumber_;
    return sameList && hostsFrame ? queue_.current().listNext : list_.next;
}

/// A change of what is to be handed out empties the window. But where nothing else can decode them again,
/// pulls in display order still hand out the frames that pulls in display order held after the host's, as
/// far as the new FrameTypesToProcess admits them and the old one admitted every such frame. Adjustable speed
/// that lets every picture through holds them in display order too. (The times of other pulls count only the
/// pictures read.)
void Navigator::refill(const Filling& filling) {
    using Order = Filling::Order;
    const bool keeps = filling.order == Order::kDisplay && filledUnder_.inDisplayOrder() &&
                       filledUnder_.frameTypes >= filling.frameTypes && onlyWindowGoesOn();
    if (!keeps) return emptyWindow();
    shortfall_ = {.untold = shortfall_.untold};
    queue_.keepAfterHost([&](const VideoFrame& frame) { return filling.admits(frame); },
                         driver_.memory().slots);
    queue_.retimeAhead();
}

/// A seek's own frame, and the host's frame that a lower filter left, may be ones that FrameTypesToProcess
/// leaves out: steps in display order pass them.
void Navigator::passUnadmitted(const Filling& filling) {
    if (filling.order != Filling::Order::kDisplay || queue_.empty()) return;
    const auto admits = [&](const VideoFrame& frame) { return filling.admits(frame); };
    queue_.keepAhead(admits, driver_.memory().slots);
    queue_.keepBehind(admits, driver_.memory().slots);
}

Status Navigator::bufferedFrame(int index, VideoFrame*& frame) {
    return queue_.vsQueueGetFrame(index, frame, driver_.memory().slots);
}

/// Whether decoding can go on after this frame of the window from anywhere: through the index, or where the
/// window's steps back left the driver behind it. Not where the walk that made it numbered it apart from the
/// index, as after Bin pulls.
bool Navigator::findsAgain(const FrameQueue::Slot& slot) const {
    return (index_.table.valid() || returnTo_ != 0) && slot.shortOfIndex == 0;
}

/// Whether the window's frames after the host's are the only way on to them: it holds the host's frame, and
/// nothing else can decode them again.
bool Navigator::onlyWindowGoesOn() const {
    return !queue_.empty() && !findsAgain(queue_.current()) &&
           queue_.current().frame->displayNumber == shownNumber_;
}

void Navigator::resizeQueue(int ahead, int behind) {
    // Where nothing else can decode them again, the frames held after the host's are handed out first.
    const bool carries = onlyWindowGoesOn() && queue_.holdsAfterHost();
    // A frame that memory kept out of the window is the next one after those for the new window.
    const bool unpushed = shortfall_.unpushed && (queue_.empty() || carries);
    if (carries) {
        queue_.resize(ahead, behind, driver_.memory().slots);
    } else {
        emptyWindow();
        queue_ = FrameQueue(ahead, behind);
    }
    shortfall_.unpushed = unpushed && queue_.requested();
    shortfall_.untold = shortfall_.untold && queue_.requested();
    driver_.memory().framesAreCopied = queue_.requested();
}

// Seeks.

/// Forgets what waits to go on besides a seek: a copy, and the returns of dropReturns().
void Navigator::dropWaiting() {
    coded_.abandon();
    dropReturns();
}

/// Forgets where pulls would go back to: the host's seek that the list set aside, a return to the host's
/// frame, and the place that a pull at a speed that waited left for pulls of another kind.
void Navigator::dropReturns() {
    speedWaited_.reset();
    hostsSeek_.reset();
    listSeekPending_ = false;
    returnTo_ = 0;
    placeAfterCopy_.reset();
}

void Navigator::dropUnfinished() {
    seeker_.cancel();
    dropWaiting();
}

/// The host's place is left for a new one, where a seek lands or goes on once the source has data.
void Navigator::leavePlace() {
    dropWaiting();
    if (seekDropsWindow()) queue_.vsQueueReset(driver_.memory().slots);
    copiedSinceSeek_ = false;
    shownNumber_ = 0;
    output_ = nullptr;
    shortfall_ = {};
}

/// A seek frees every slot, and leaves the host's place only where it lands or waits for data. One that fails
/// changes nothing else: the window, the frames that the driver holds, the current frame, a seek or a return
/// that waited, and the end of the data are as they were.
Status Navigator::seekAfresh(const SeekTarget& target) {
    // The list's seek for the same frame is not the host's: it ends here, and so does the host's that it set
    // aside.
    const bool repeatsHostsSeek = seeker_.pending() == target && shownNumber_ == 0 && !listSeekPending_;
    const Shown shown = host();
    const bool ended = hostMetEnd();
    // Where the host stands, unless a return to it is still due.
    const std::optional<PlaceAfterCopy> place = placeAfterCopy_ ? placeAfterCopy_ : placeAfterCopy();
    const int restarts = driver_.restarts();
    std::optional<Seeker::Unfinished> unfinished;
    if (!repeatsHostsSeek && seeker_.pending()) unfinished = seeker_.setAside();
    driver_.freeSlots();
    const Status status = seeker_.seek(target);
    if (status == KVD_OK || status == ERR_NO_DATA) {
        if (!repeatsHostsSeek) leavePlace();
        return showDecoded(status, shown);
    }
    if (unfinished) {
        // It goes on from its jump, as the one that failed may have moved the walk.
        seeker_.takeUp(*unfinished);
        seeker_.startOver();
    } else if (driver_.restarts() != restarts) {
        stayAt(ended, place);
    }
    return showDecoded(status, shown);
}

/// Whether pulls have nothing left to hand out after the host's frame, as the data has ended: the window
/// holds no frame after it, nor the driver one that it has not handed out, and no seek goes back to it.
bool Navigator::hostMetEnd() const {
    return driver_.walk().hasEnded() && returnTo_ == 0 && !queue_.holdsAfterHost() && !driver_.holdsUnshown();
}

/// A seek that left the driver's place and found no frame to land on changes nothing all the same: pulls go
/// on after the last frame that the host or the window got, which the index finds again, or from the start.
/// Where the data had ended they still meet the end: what came since is not read. After Bin pulls they go
/// on from where the walk stood.
void Navigator::stayAt(bool ended, const std::optional<PlaceAfterCopy>& place) {
    if (copiedSinceSeek_) {
        if (shownNumber_ != 0) placeAfterCopy_ = place;
        returnTo_ = placeAfterCopy_ ? shownNumber_ : 0;
        return;
    }
    if (ended) return meetEndAgain();
    const int last = lastHandedOut();
    if (last == 0) {
        driver_.restartBlack();
        if (driver_.walk().rewind() != KVD_OK) driver_.walk().loseTrack();
        return;
    }
    // (A seek through the source reaches the place where it begins to decode only once it knows an I
    // picture to follow.)
    if (findsLastAgain()) returnLater(last);
}

Status Navigator::navSetFrameNumber(int number) {
    if (!index_.table.valid()) return ERR_NOT_INDEXED;
    if (number < 1 || number > index_.table.summary().totalPictures) return ERR_FRAME_OUT_OF_RANGE;
    return seekAfresh({.displayNumber = number});
}

Status Navigator::navSetFrameNumberEdit(int number) {
    if (number > index_.table.displayCount()) return ERR_NOT_INDEXED;
    if (number < 1) return ERR_FRAME_OUT_OF_RANGE;
    return seekAfresh({.displayNumber = number, .passesFilter = true});
}

Status Navigator::navSetPosition(const SeekTarget& place) {
    if (index_.table.valid() && place.kind != SeekTarget::Kind::kPosition) {
        // The index's rate is the stream's own, whatever the walk has read since.
        const IndexSummary& summary = index_.table.summary();
        const double framesPerUnit = place.kind == SeekTarget::Kind::kRate
                                         ? static_cast<double>(summary.totalPictures)
                                         : summary.framesPerSecond;
        return navSetFrameNumber(toFrameCount(framesPerUnit * place.rateOrTime + 1.0));
    }
    if (!index_.table.valid()) index_.stopPrescan();
    return seekAfresh(place);
}

Status Navigator::navSetRatePositionEdit(double rate) {
    const SeekTarget place{
        .kind = SeekTarget::Kind::kRate, .rateOrTime = rate, .findsIntraPicture = rate != 0.0};
    return index_.table.valid() ? navSetPosition(place) : seekAfresh(place);
}

Scanner& Navigator::leaveForScan() {
    dropUnfinished();
    return scanner_;
}

// Coded pictures.

Status Navigator::showCoded(Status status) {
    // A copy that waits for data leaves the host's place as it was. A pending seek jumps again, for the copy
    // may have walked on.
    if (status == ERR_NO_DATA) {
        seeker_.startOver();
        return status;
    }
    seeker_.cancel();
    dropReturns();
    // The stream has moved past the frames that the window holds: pulls go on from the copy.
    if (status == KVD_OK) {
        emptyWindow();
        copiedSinceSeek_ = true;
    }
    output_ = status == KVD_OK ? coded_.frame() : nullptr;
    return status;
}

/// Steps back leave the driver behind the host's frame, and a copy goes on after that frame: in place of one
/// that waits for data too, or of a seek of the frame list's, which are not the host's place. A copy after a
/// seek of the host's that waits, even one that a list pull set aside, goes on from where that seek goes,
/// under the headers in force there.
Status Navigator::catchUpForCopy() {
    if (hostsSeek_) takeUpHostsSeek();
    const Status status = returnTo_ != 0 ? returnToShown() : seeker_.reachPlace();
    return status == ERR_NO_DATA || status == ERR_NO_MEMORY ? status : KVD_OK;
}

/// Seeks the host's frame again, where steps back left the driver behind. The host has seen that frame,
/// whatever FrameTypesToProcess is now, and has its slot.
Status Navigator::returnToShown() {
    if (placeAfterCopy_) return returnToPlaceAfterCopy();
    const WithheldSlots withheld(driver_.memory());
    listSeekPending_ = false;
    const Status status = seeker_.seek({.displayNumber = returnTo_, .passesFilter = true});
    if (status != ERR_NO_DATA) returnTo_ = 0;
    return status;
}

/// Decoding goes on from where the walk stood at the host's frame, under the numbers that it had there. The
/// index, complete or not, finds the place by its true count; where it can't, the walk goes back there
/// without the frames that the driver held, and what is predicted is left out until the next I picture.
Status Navigator::returnToPlaceAfterCopy() {
    const WithheldSlots withheld(driver_.memory());
    listSeekPending_ = false;
    const Walk& place = placeAfterCopy_->walk;
    const std::optional<int> count = place.trueCount();
    Status status = ERR_NOT_INDEXED;
    if (count && !place.hasEnded()) {
        status = seeker_.seek({.kind = SeekTarget::Kind::kAfterPicture,
                               .after = {.count = *count,
                                         .secondField = place.picture().secondField,
                                         .endsSequence = place.followsSequenceEnd()},
                               .countThere = place.pictureCount()});
        if (status == ERR_NO_DATA) return status;
    }
    if (status != KVD_OK) {
        seeker_.cancel();
        Walk& walk = driver_.walk();
        walk = placeAfterCopy_->walk;
        status = walk.resume();
        // Times go on as they would have from there: the walk's clock left out the copied pictures.
        driver_.restart(placeAfterCopy_->timing);
    }
    returnTo_ = 0;
    placeAfterCopy_.reset();
    return status;
}

/// The next pull that decodes seeks this frame first, by its number.
void Navigator::returnLater(int number) {
    returnTo_ = number;
    placeAfterCopy_.reset();
}

Status Navigator::navNextFrameBin() {
    if (const Status status = catchUpForCopy()) return status;
    return showCoded(coded_.decNextFrameBin());
}

Status Navigator::navCopySequenceHeader() {
    if (const Status status = catchUpForCopy()) return status;
    return showCoded(coded_.hdrCopySequenceHeader());
}

Status Navigator::navSetFrameNumberBin(int streamNumber) {
    const IndexTable& table = index_.table;
    if (streamNumber > scanner_.picturesScanned(table)) return ERR_NOT_INDEXED;
    if (streamNumber < 1) return ERR_FRAME_OUT_OF_RANGE;
    const size_t entry = table.entriesUpTo(streamNumber - 1);
    if (entry == table.entries().size()) return ERR_FRAME_OUT_OF_RANGE;

    if (!coded_.waitsFor(streamNumber)) {
        seeker_.cancel();
        leavePlace();
        driver_.freeSlots();
        if (const Status status = seeker_.navSeekToIndexEntry(entry, true)) return status;
    }
    return showCoded(coded_.decNextFrameBin(streamNumber));
}

}  // namespace kvd
