// The host's place in the stream, and every call that moves it.
#pragma once

#include <cstdint>
#include <optional>

#include "stream/coded_pictures.h"
#include "stream/frame_driver.h"
#include "stream/frame_list.h"
#include "stream/frame_queue.h"
#include "stream/scans.h"
#include "stream/seeker.h"
#include "stream/speed_control.h"

namespace kvd {

enum class Pull : uint8_t {
    kByWorkMode,
    kStreamOrder,
    kEdit,
};

/// Decides whether the driver, a seek, the queue or a copy serves a call, and keeps them in step.
class Navigator {
public:
    Navigator(const Source& source, ChunkReader& reader, Parameters& parameters, StreamIndex& index,
              FrameDriver& driver)
        : parameters_(parameters),
          index_(index),
          driver_(driver),
          seeker_(source, reader, parameters, index.table, driver),
          scanner_(reader, driver.events(), driver.walk()),
          coded_(reader, driver) {}

    /// What the last call reached; null if it left no frame.
    VideoFrame* outputFrame() const { return output_; }

    Status navNextFrame(Pull pull);
    Status navPrevFrame();

    Status navSetFrameNumber(int number);
    Status navSetFrameNumberEdit(int number);
    Status navSetPosition(const SeekTarget& place);
    Status navSetRatePositionEdit(double rate);

    Status navNextFrameBin();
    Status navSetFrameNumberBin(int streamNumber);
    Status navCopySequenceHeader();

    /// Readies for a scan that leaves the reader at the end.
    Scanner& leaveForScan();
    Scanner& scanner() { return scanner_; }

    void resizeQueue(int ahead, int behind);
    /// The frame at this index of the queue's window.
    Status bufferedFrame(int index, VideoFrame*& frame);
    const FrameQueue& queue() const { return queue_; }
    SpeedControl& speed() { return speed_; }
    const FrameList& frameList() const { return list_; }
    /// A new list is a change of what is to be handed out, even with the same numbers.
    void setFrameList(const FrameList& list) {
        list_ = list;
        ++listsSet_;
    }

private:
    /// What settles which frames fill the window, and in what order.
    struct Filling {
        enum class Order : uint8_t { kDisplay, kStream, kSpeed, kList };

        Order order = Order::kDisplay;
        int frameTypes = KVD_PROCESS_ALL;
        SpeedControl::Level speed{};
        int list = 0;  ///< which frame list, under Order::kList

        /// Whether pulls in display order hand out the frame.
        bool admits(const VideoFrame& frame) const { return frame.pictureType <= frameTypes; }
        /// Whether it hands out the frames in display order, none passed over: so does adjustable speed
        /// while it lets every picture through.
        bool inDisplayOrder() const {
            return order == Order::kDisplay || (order == Order::kSpeed && speed.passesEvery());
        }
        /// Whether it passes over pictures that display order shows: adjustable speed that leaves some out.
        bool passesOver() const { return order == Order::kSpeed && !speed.passesEvery(); }

        bool operator==(const Filling&) const = default;
    };

    /// After Bin pulls the index can't find the host's frame by its number: a seek that leaves the host's
    /// place without landing for the host returns to the walk as it stood there.
    struct PlaceAfterCopy {
        Walk walk;
        int restarts = 0;  ///< the driver's, when the walk stood there
        FrameDriver::Timing timing;
    };

    Filling fillingOf(Pull pull) const;
    void emptyWindow();
    void refill(const Filling& filling);
    void passUnadmitted(const Filling& filling);
    Status decodeNext(Pull pull);
    void takeUpHostsSeek();
    Status decodeBefore(int displayNumber, int listNext);
    Status seekBack(Status status, bool freesSlots = true);
    Status stepThroughQueue(int direction, Pull pull);
    bool speedLeftOutBehind(const Filling& pulled) const;
    /// `seenBehind`: the host saw a frame behind its own in the window.
    Status extendQueue(int direction, Pull pull, bool awaited, bool seenBehind = false);
    bool passBeyondWindow(int direction);
    bool handOutCarried(Pull pull);
    std::optional<Status> serveListBeforeWindow(Pull pull);
    bool listDecodesOn(Pull pull) const;
    bool findsAgain(const FrameQueue::Slot& slot) const;
    bool onlyWindowGoesOn() const;
    void goOnAfterWindow();
    int listNextAfterHost() const;
    Status seekAfresh(const SeekTarget& target);
    void stayAt(bool ended, const std::optional<PlaceAfterCopy>& place);
    void keepEnd(Status status, bool ended);
    void meetEndAgain();
    bool hostMetEnd() const;
    /// The host's frame, as it was when a call began.
    struct Shown {
        const VideoFrame* frame = nullptr;
        int number = 0;
    };
    Shown host() const { return {output_, output_ != nullptr ? output_->displayNumber : 0}; }
    /// The number of the last frame that the host or the window got: decoding on goes on after it.
    int lastHandedOut() const { return queue_.empty() ? shownNumber_ : queue_.last().frame->displayNumber; }
    /// What that frame's numbers lack of the index's, as the walk that made it knew.
    std::optional<int> lastShortOfIndex() const {
        return queue_.empty() ? shownShortOfIndex_ : queue_.last().shortOfIndex;
    }
    /// Whether that frame has numbers other than the index's.
    bool lastHandedOutApart() const { return lastShortOfIndex() != 0; }
    /// Whether the index finds that frame again by its number. An Edit table that reaches the frame finds
    /// it as a complete index does.
    bool findsLastAgain() const {
        const bool reaches = index_.table.valid() || index_.table.displayCount() >= lastHandedOut();
        return reaches && !lastHandedOutApart();
    }
    void returnAfterSpeedWaited(Pull pull);
    std::optional<int> shortOfIndex() const;
    void noteShown(std::optional<int> shortOfIndex);
    Status showDecoded(Status status, const Shown& shown);
    /// Whether a seek empties the window: frames that a dropped window held are never kept.
    bool seekDropsWindow() const {
        return parameters_.has(KVD_FLAG_QUEUE_RESET_ON_SEEK) || !queue_.requested();
    }
    Status catchUpForCopy();
    Status returnToShown();
    std::optional<PlaceAfterCopy> placeAfterCopy() const;
    bool hasLeft(const PlaceAfterCopy& place) const;
    Status returnToPlaceAfterCopy();
    void returnLater(int number);
    Status showCoded(Status status);
    void dropWaiting();
    void dropReturns();
    void dropUnfinished();
    void leavePlace();
    bool servesList() const { return parameters_.workMode == KVD_WORK_MODE_FRAME_LIST; }

    Parameters& parameters_;
    StreamIndex& index_;
    FrameDriver& driver_;
    Seeker seeker_;
    Scanner scanner_;
    CodedPictures coded_;
    FrameQueue queue_;
    SpeedControl speed_;
    FrameList list_;
    int listsSet_ = 0;

    VideoFrame* output_ = nullptr;
    int shownNumber_ = 0;  ///< of the host's frame; it outlasts a pull or a step back that fails
    /// What memory cut short in the queue.
    struct Shortfall {
        bool unpushed = false;  ///< the driver's last frame is still to be copied in
        bool untold = false;    ///< memory stopped the prescan while the window had frames to hand out
    } shortfall_;
    Filling filledUnder_;  ///< of the frames in the window

    /// A pull at a speed that passes over pictures waited for data, under this filling: the pictures that it
    /// walked past may hold frames that pulls of another kind hand out.
    std::optional<Filling> speedWaited_;

    bool copiedSinceSeek_ = false;  ///< a Bin pull or a copy of a sequence header came after the last seek

    /// Steps back leave the driver behind. This is the frame to seek again before decoding on, or 0.
    int returnTo_ = 0;
    /// Its way back after Bin pulls.
    std::optional<PlaceAfterCopy> placeAfterCopy_;
    /// The pending seek is one that a frame-list pull through the index began, not the host's.
    bool listSeekPending_ = false;
    std::optional<Seeker::Unfinished> hostsSeek_;  ///< set aside for the list's seek, which waits
    /// What the host's frame's numbers lack of the index's: more than 0 after Bin pulls, and unknown where it
    /// was counted by an estimate.
    std::optional<int> shownShortOfIndex_ = 0;
};

}  // namespace kvd
