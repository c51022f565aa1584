// Runs a walk and judges it. The model follows only what the header promises: where a promise leaves the
// next frame open, the walk asks less of it (numbers that rise, samples of some frame of playback), never
// something else. Quotes are from include/kvd/*.h.
#include <kvd/kvd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <set>
#include <span>
#include <stdexcept>
#include <utility>

#include "support/frames.h"
#include "support/test_stream.h"
#include "walk/host.h"
#include "walk/walk.h"

namespace kvd::walk {
namespace {

constexpr double kTimeTolerance = 1e-6;
constexpr int kUnknown = -1;  ///< A current frame whose number the walk can't tell.

bool among(int32_t status, std::initializer_list<int32_t> statuses) {
    return std::ranges::find(statuses, status) != statuses.end();
}

/// What every seek may answer besides its own statuses.
bool seekStatus(int32_t status) {
    return among(status, {KVD_OK, ERR_END_OF_STREAM, ERR_NO_DATA, ERR_FAILED, ERR_NO_MEMORY});
}

/// Statuses with which a call refuses its arguments or its state, and so changes nothing.
bool refusal(int32_t status) {
    return among(status, {ERR_NOT_INDEXED, ERR_OUT_OF_RANGE, ERR_FRAME_OUT_OF_RANGE, ERR_NO_PREVIOUS_FRAME,
                          ERR_FRAME_LIST_END, ERR_BAD_ARGUMENT});
}

enum class Route { kDisplay, kSpeed, kList, kStreamOrder, kSeek, kSeekEdit, kStepBack };

class Runner {
public:
    Runner(const Clip& clip, std::string* trace) : clip_(clip), stream_(clip.bytes), trace_(trace) {
        savedIndex_ = clip.indexFile + ".saved";
        std::remove(savedIndex_.c_str());
    }
    ~Runner() { std::remove(savedIndex_.c_str()); }

    std::optional<Failure> run(const Ops& ops) {
        for (size_t i = 0; i < ops.size() && failure_.empty(); ++i) {
            if (trace_) *trace_ += "[" + std::to_string(i) + "] " + toText({ops[i]});
            host_.takeAnnounced();
            perform(ops[i]);
            if (host_.on()) host_.checkHeldBuffers();
            fail(host_.takeProblem());
            if (trace_) *trace_ += failure_.empty() ? "\n" : "\n    !! " + failure_ + "\n";
            if (!failure_.empty()) return Failure{i, toText({ops[i]}) + ": " + failure_};
        }
        return std::nullopt;
    }

private:
    void fail(const std::string& what) {
        if (failure_.empty()) failure_ = what;
    }
    void note(const std::string& what) {
        if (trace_) *trace_ += "  " + what;
    }
    void allow(int32_t status, bool listed) {
        note("-> " + std::to_string(status));
        if (!listed) fail("status " + std::to_string(status) + ", which the header doesn't list for it");
    }

    const Picture& reference(int reduce, int number) const { return clip_.at(reduce)[number - 1]; }
    bool admitted(int type) const {
        return frameTypes_ == KVD_PROCESS_ALL || type == KVD_PICTURE_I ||
               (frameTypes_ == KVD_PROCESS_I_P && type == KVD_PICTURE_P);
    }
    /// The first frame from `number` on that FrameTypesToProcess lets through, or 0.
    int admittedFrom(int number) const {
        for (int n = std::max(number, 1); n <= clip_.count(); ++n)
            if (admitted(reference(1, n).type)) return n;
        return 0;
    }
    bool queued() const { return ahead_ + behind_ > 0; }
    bool indexed() {
        const int32_t status = kvdIsVideoStreamIndexed(stream_);
        if (!among(status, {KVD_OK, ERR_NOT_INDEXED}))
            fail("kvdIsVideoStreamIndexed answered " + std::to_string(status));
        return status == KVD_OK;
    }
    int stalls() const { return stream_.source.options.stallsAhead; }
    void expectStall(int before) {
        if (stalls() == before) fail("ERR_NO_DATA while the source had data");
    }
    /// After a change that may drop frames held: numbers still rise, but the next may lie further on.
    void loosen() { loose_ = true; }
    void changeSetting() {
        host_.freeAll();
        loosen();
        ++settingsChanged_;
    }
    /// Whether a setter given the value in force is "a change of parameters" the header leaves open: the
    /// library may free the slots or not.
    void sameOrChanged(bool changed) {
        if (changed)
            host_.freeAll();
        else
            host_.releaseAll();
    }

    void perform(const Op& op);
    void judge(const VideoFrame* frame, Route route);
    void follow(const VideoFrame& frame, int mode);
    void followBin(int place, int type);
    void explainCopy(const VideoFrame& copy);
    void pull(const Op& op, bool edit);
    void pullStreamOrder(const Op& op);
    void pullBin();
    void seek(const Op& op);
    void reached(int32_t status, int expected, bool exact, Route route, int stallsBefore);
    void stepBack(const Op& op);
    void lookAtWindow();
    void lookAtCurrent();
    void count(const Op& op);
    /// "The next pull after a change ... of the kind of pull (display order, stream order, the frame list)
    /// empties the window: ... without [an index], the frames held ahead are lost." After Bin pulls the
    /// index can't find them either: "Until the next seek the index can't tell the frame before one of them".
    void pullOfKind(int kind) {
        if (kind != kind_ && queued() && (!indexed() || placeAfterBin_ >= 0)) loosen();
        kind_ = kind;
        filledAt_ = settingsChanged_;
        streamOrder_ = kind == kStreamOrderKind;
    }
    static constexpr int kStreamOrderKind = 3;  ///< Beside the work modes.
    void giveBack(const Op& op, const VideoFrame* frame) {
        if (op.giveBack && host_.on() && frame) host_.giveBack(stream_, frame->outputSlot);
    }

    const Clip& clip_;
    test::TestStream stream_;
    std::string* trace_;
    Host host_;
    std::string failure_;
    std::string savedIndex_;
    bool saved_ = false;
    bool editIndexed_ = false;  ///< The index was built by Edit scans.

    // Settings.
    int reduce_ = 1, frameTypes_ = KVD_PROCESS_ALL, mode_ = KVD_WORK_MODE_NORMAL, prescan_ = 0;
    int ahead_ = 0, behind_ = 0;
    std::deque<std::vector<int32_t>> lists_;  ///< "The array is not copied".

    // Where the stream stands.
    int current_ = 0;  ///< 0 before the first frame.
    int listed_ = 0;   ///< The frame that a frame-list pull handed out last, since the list or a seek.
    bool listPassed_ = false;      ///< A frame-list pull has since answered ERR_FRAME_OUT_OF_RANGE.
    bool exact_ = true;            ///< Numbers are playback's.
    int placeAfterBin_ = -1;       ///< Since Bin pulls, the place in playback of the last frame; else -1.
    std::vector<bool> explained_;  ///< By place, from 1: frames of playback that the Bin pulls may leave out.
    bool binFollows_ = false;      ///< The next pull in display order gives the first frame after
                                   ///< placeAfterBin_ that nothing explains.
    bool loose_ = false;           ///< The next pull in display order may pass over frames.
    bool typesRaised_ = false;     ///< A higher FrameTypesToProcess, until the next I picture: loose_ after
                                   ///< Bin pulls too.
    bool mustSeek_ = false;        ///< After a count: "Seek before pulling again".
    bool timed_ = true;            ///< Times are playback's.
    bool speedSinceSeek_ = false;  ///< A pull at adjustable speed handed out a frame since the last seek.
    bool inexactUntilI_ = false;   ///< After a new ReduceCoefficient: "exact again from the next I picture".
    std::vector<std::pair<int, int>> inexact_;  ///< Frames, by size and number, that came inexact.
    bool anyFrame_ = false;
    bool streamOrder_ = false;  ///< The last pull was in stream order.
    bool endMet_ = false;       ///< Since the last frame, a pull met the end: "the end of the data is final".
    std::set<int> shownInStreamOrder_;  ///< Numbers handed out in stream order, since the last seek.
    bool editPending_ = false;          ///< An Edit seek waits for data.
    int kind_ = KVD_WORK_MODE_NORMAL;   ///< Of the last pull: a work mode, or kStreamOrderKind.
    int settingsChanged_ = 0;           ///< Changes of settings so far, of which the last pull saw so many.
    int filledAt_ = 0;
    struct Last {
        bool known = false;
        int number = 0, reduce = 0;
        bool planes = false;  ///< Its planes hold its picture.
        uint32_t checksum = 0;
    } last_;
};

void Runner::perform(const Op& op) {
    const int32_t value = op.numbers.empty() ? 0 : op.numbers[0];
    int32_t status = KVD_OK;
    switch (op.call) {
        case Call::kPull: return pull(op, false);
        case Call::kPullEdit: return pull(op, true);
        case Call::kPullStreamOrder: return pullStreamOrder(op);
        case Call::kPullBin: return pullBin();
        case Call::kSeekNumber:
        case Call::kSeekEdit:
        case Call::kSeekRate:
        case Call::kSeekRateEdit:
        case Call::kSeekTime:
        case Call::kSeekPosition: return seek(op);
        case Call::kStepBack: return stepBack(op);
        case Call::kIndex:
            status = kvdCreateVideoIndexTable(stream_);
            allow(status, among(status, {KVD_OK, ERR_NO_DATA, ERR_NO_MEMORY}));
            if (status == KVD_OK && !indexed()) fail("the stream is not indexed after a scan");
            if (status == KVD_OK) editIndexed_ = false;
            return;
        case Call::kIndexEdit:
            status = kvdCreateVideoIndexTableEdit(stream_, value);
            allow(status, among(status, {KVD_OK, ERR_NO_DATA, ERR_NO_MEMORY}));
            // "Scans on until `frameCount` frames from the start are indexed, or to the end."
            if (status == KVD_OK && value > clip_.count() && !indexed())
                fail("the stream is not indexed after an Edit scan to the end");
            editIndexed_ = editIndexed_ || status == KVD_OK;
            loosen();
            return;
        case Call::kSaveIndex: {
            const bool complete = indexed();
            status = kvdWriteVideoIndexTable(stream_, savedIndex_.c_str());
            allow(status, among(status, {KVD_OK, ERR_NOT_INDEXED, ERR_INDEX_WRITE}));
            if ((status == KVD_OK) != complete)
                fail(complete ? "a complete index not saved" : "an incomplete index saved");
            saved_ = saved_ || status == KVD_OK;
            return;
        }
        case Call::kLoadIndex:
            status = kvdReadVideoIndexTable(stream_, (saved_ ? savedIndex_ : clip_.indexFile).c_str());
            allow(status, among(status, {KVD_OK, ERR_INDEX_OPEN, ERR_INDEX_INVALID, ERR_NO_MEMORY}));
            if (status != KVD_OK)
                fail("an index file saved from this stream refused");
            else if (!indexed())
                fail("the stream is not indexed after loading an index");
            editIndexed_ = editIndexed_ && status != KVD_OK;
            loosen();
            return;
        case Call::kPrescan:
            status = kvdSetVideoSP_Prescan(stream_, value);
            allow(status, status == KVD_OK);
            sameOrChanged(value != prescan_);
            prescan_ = value;
            return;
        case Call::kFrameTypes: {
            status = kvdSetVideoSP_FrameTypesToProcess(stream_, value);
            allow(status, status == KVD_OK);
            if (value == frameTypes_) return host_.releaseAll();
            // "a higher value between pulls hands out no frame that lacks a reference", so some may be left
            // out; a lower one empties the window, and "without [an index], the frames held ahead are lost".
            const bool drops = value > frameTypes_ || (queued() && !indexed());
            host_.freeAll();
            ++settingsChanged_;
            if (drops) loosen();
            typesRaised_ = typesRaised_ || value > frameTypes_;
            frameTypes_ = value;
            return;
        }
        case Call::kReduce:
            status = kvdSetVideoSP_ReduceCoefficient(stream_, value);
            allow(status, status == KVD_OK);
            if (value == reduce_) return host_.releaseAll();
            // "A new value ... drops the frames held: the next frame has the new size".
            changeSetting();
            inexactUntilI_ = true;
            reduce_ = value;
            return;
        case Call::kQueue: {
            status = kvdSetVideoFrameBufferSize(stream_, value, op.numbers[1]);
            allow(status, status == KVD_OK);
            // The getters "answer ERR_NO_FRAME_BUFFER without a queue".
            int32_t ahead = 0, behind = 0;
            const int32_t got = kvdGetVideoFrameBufferSize(stream_, &ahead, &behind);
            if (got != (value + op.numbers[1] > 0 ? KVD_OK : ERR_NO_FRAME_BUFFER))
                fail("kvdGetVideoFrameBufferSize answered " + std::to_string(got));
            else if (got == KVD_OK && (ahead != value || behind != op.numbers[1]))
                fail("the queue's size reads " + std::to_string(ahead) + " and " + std::to_string(behind));
            // "With an index, the next pull hands out the frame after the current one; without, the frames
            // that the old queue held ahead are lost." After Bin pulls the index can't find them either.
            host_.freeAll();
            if ((!indexed() || placeAfterBin_ >= 0) && ahead_ > 0) loosen();
            ahead_ = value, behind_ = op.numbers[1];
            return;
        }
        case Call::kWindow: return lookAtWindow();
        case Call::kDirect: return host_.start(stream_, op.format, value);
        case Call::kGiveBack:
            if (host_.on()) host_.giveBackOldest(stream_);
            return;
        case Call::kStall: stream_.source.options.stallsAhead = value; return;
        case Call::kWorkMode:
            status = kvdSetVideoWorkMode(stream_, value);
            allow(status, status == KVD_OK);
            if (value != mode_)
                changeSetting();
            else
                host_.releaseAll();
            mode_ = value;
            return;
        case Call::kFrameList:
            lists_.push_back(op.numbers);
            status = kvdSetVideoSP_FrameList(stream_, lists_.back().data(),
                                             static_cast<int32_t>(op.numbers.size()));
            allow(status, status == KVD_OK);
            status = kvdSetVideoWorkMode(stream_, KVD_WORK_MODE_FRAME_LIST);
            allow(status, status == KVD_OK);
            changeSetting();
            mode_ = KVD_WORK_MODE_FRAME_LIST, listed_ = 0, listPassed_ = false;
            return;
        case Call::kSpeed:
            status = kvdSetVideoAdjustableSpeed(stream_, value);
            // "a change of parameters or of the speed ... frees every slot", whatever the command answers.
            host_.releaseAll();
            if (mode_ != KVD_WORK_MODE_ADJUSTABLE_SPEED) return allow(status, status == ERR_NOT_WORK_MODE_1);
            allow(status, status == KVD_OK);
            // A command may leave the speed as it was, so the frames it holds may keep their slots or not.
            host_.releaseAll();
            loosen();
            return;
        case Call::kCurrent: return lookAtCurrent();
        case Call::kCountFrames:
        case Call::kLastNumber: return count(op);
    }
}

// Every frame handed out: "Frame n has the same samples and the same number by every route that counts
// frames exactly".
void Runner::judge(const VideoFrame* frame, Route route) {
    endMet_ = false;
    if (!frame) return fail("KVD_OK without a frame");
    anyFrame_ = true;
    const int number = frame->displayNumber, reduce = frame->reduceCoefficient;
    note("#" + std::to_string(number) + " type " + std::to_string(frame->pictureType) + " 1/" +
         std::to_string(reduce) + " slot " + std::to_string(frame->outputSlot));
    last_ = {};
    if (mustSeek_) {
        if (host_.on()) host_.receive(*frame, nullptr, true);
        return;
    }
    if (!among(reduce, {1, 2, 4, 8})) return fail("a frame at 1/" + std::to_string(reduce));
    if (reduce != reduce_ && !queued())
        fail("frame " + std::to_string(number) + " at 1/" + std::to_string(reduce) +
             " under ReduceCoefficient " + std::to_string(reduce_));
    const Picture& size = reference(reduce, 1);
    if (frame->lumaWidth != size.width || frame->lumaHeight != size.height)
        fail("frame " + std::to_string(number) + " is " + std::to_string(frame->lumaWidth) + "x" +
             std::to_string(frame->lumaHeight));
    // "Under direct output, full-size 4:2:0 and 4:2:2 B pictures go only to the host's buffer ... except
    // with a frame queue". A frame without a slot is read from its planes, so they must hold it.
    const bool planes =
        !(host_.on() && frame->outputSlot != KVD_NO_SLOT && reduce == 1 &&
          frame->chromaFormat != KVD_CHROMA_444 && frame->pictureType == KVD_PICTURE_B && !queued());
    // Those made at a new size before its first I picture, and with a queue those made at an older one too,
    // which the window may hand out again.
    const bool mayBeInexact =
        (inexactUntilI_ && (reduce == reduce_ || queued()) && frame->pictureType != KVD_PICTURE_I) ||
        std::ranges::find(inexact_, std::pair{reduce, number}) != inexact_.end();
    const test::Bytes own = planes ? test::planarBytes(*frame) : test::Bytes();
    const uint32_t checksum = planes ? test::crc32(own) : 0;
    // In stream order an I or P picture comes before its place is known.
    const bool byNumber = exact_ && !(route == Route::kStreamOrder && frame->pictureType != KVD_PICTURE_B);
    const std::string name = "frame " + std::to_string(number);

    const Picture* want = nullptr;
    if (byNumber) {
        if (number < 1 || number > clip_.count()) return fail(name + " lies outside playback");
        const Picture& played = reference(reduce, number);
        const bool otherType = frame->pictureType != played.type;
        want = &played;
        // A picture that reached only the host's buffer is judged by it: its luma may be playback's where
        // its chroma is not.
        const bool otherBuffer =
            !planes && frame->outputBuffer != nullptr && !host_.shows(*frame, played.planar);
        if ((otherType || otherBuffer || (planes && checksum != played.checksum)) && mayBeInexact)
            inexact_.emplace_back(reduce, number), want = nullptr;
        else if (otherType || (planes && checksum != played.checksum))
            fail(name +
                 (otherType ? " has another type than playback's" : " has other samples than playback's"));
        // "The same samples and the same number by every route", but times only where temporal_reference
        // tells them.
        const bool timesCount =
            route != Route::kSpeed && route != Route::kStreamOrder && timed_ && clip_.referencesRise;
        if (timesCount && std::fabs(frame->time - played.time) > kTimeTolerance)
            fail(name + " at " + std::to_string(frame->time) + " s, playback's at " +
                 std::to_string(played.time) + " s");
    } else {
        // "Frame numbers are then estimates": the samples are still those of some frame of playback.
        const test::Bytes luma = planes ? test::Bytes() : host_.bufferLuma(*frame);
        const uint32_t lumaChecksum = planes ? 0 : test::crc32(luma);
        const auto& pictures = clip_.at(reduce);
        const auto shows = [&](const Picture& picture) {
            return planes ? picture.checksum == checksum : picture.lumaChecksum == lumaChecksum;
        };
        // A clip may show the same samples at several places, and a still picture whose colours change shows
        // the same luma at many, by which alone a frame that lives only in the host's buffer is found: the
        // frame's own place tells them apart.
        const auto atPlace = [&](const Picture& picture) { return picture.chunkRate == frame->chunkRate; };
        const auto placed = std::ranges::find_if(
            pictures, [&](const Picture& picture) { return atPlace(picture) && shows(picture); });
        if (placed != pictures.end())
            want = &*placed;
        else
            for (const Picture& picture : pictures)
                if (shows(picture)) want = &picture;
        // Nor is a frame that may be inexact the one whose luma it shares, unless it shares its chroma too.
        if (want && mayBeInexact && !planes && !host_.shows(*frame, want->planar)) want = nullptr;
        if (!want && mayBeInexact) inexact_.emplace_back(reduce, number);
        if (!want && !mayBeInexact) fail(name + " has the samples of no frame of playback");
        // After Bin pulls the numbers are not playback's, but pulls in display order still go on in its
        // order: "each frame handed out is a decoded picture, and none twice under two numbers". Through the
        // index the frame list finds its frames from anywhere.
        const bool rises = route == Route::kDisplay || route == Route::kList || route == Route::kSpeed;
        // A frame that may be inexact may show a later frame's samples by chance: its place alone places it.
        if (rises && placeAfterBin_ >= 0 && reduce == reduce_) {
            const auto from = pictures.begin() + std::min<size_t>(placeAfterBin_, pictures.size());
            const auto later = mayBeInexact               ? std::ranges::find_if(pictures, atPlace)
                               : placed != pictures.end() ? placed
                                                          : std::find_if(from, pictures.end(), shows);
            const Picture* place = later != pictures.end() ? &*later : mayBeInexact ? nullptr : want;
            const bool display = place && route == Route::kDisplay;
            if (display && (later == pictures.end() || later < from))
                fail("after Bin pulls, " + name + " shows a frame of playback at or before the last one");
            else if (display)
                followBin(static_cast<int>(place - pictures.data()) + 1, frame->pictureType);
            if (place) placeAfterBin_ = static_cast<int>(place - pictures.data()) + 1;
            binFollows_ = display;
        } else if (placeAfterBin_ >= 0) {
            binFollows_ = false;
        }
    }
    // At adjustable speed the speed chooses the frames; the header doesn't say which of the two wins. A pull
    // may end an Edit seek that waited for data.
    const bool anyType = route == Route::kSeekEdit || route == Route::kSpeed || editPending_ ||
                         (route == Route::kStepBack && mode_ == KVD_WORK_MODE_ADJUSTABLE_SPEED);
    editPending_ = false;
    if (!anyType && !admitted(frame->pictureType))
        fail(name + " is of a type that FrameTypesToProcess leaves out");
    if (host_.on()) host_.receive(*frame, want ? &want->planar : planes ? &own : nullptr, queued());
    last_ = {true, number, reduce, planes, checksum};
    // The B pictures shown before that I picture come before it in display order only.
    if (frame->pictureType == KVD_PICTURE_I && reduce == reduce_ && route != Route::kStreamOrder)
        inexactUntilI_ = false;
}

// Which frame a pull in display order may give.
void Runner::follow(const VideoFrame& frame, int mode) {
    const int number = frame.displayNumber;
    const std::string name = "frame " + std::to_string(number);
    if (mode == KVD_WORK_MODE_FRAME_LIST) {
        // "The frames named by kvdSetVideoSP_FrameList()"; one that FrameTypesToProcess leaves out becomes
        // the next that it lets through, as a seek by number does.
        const auto& list = lists_.back();
        const bool named = std::ranges::any_of(list, [&](int32_t listed) {
            return listed == number || (frameTypes_ != KVD_PROCESS_ALL && admittedFrom(listed) == number);
        });
        if (!named) fail(name + " is not on the frame list");
        // The list keeps its own place, which seeks and steps back leave open. Under FrameTypesToProcess
        // several numbers may name one frame.
        const bool again = number == listed_ && frameTypes_ != KVD_PROCESS_ALL;
        if (listed_ && number <= listed_ && !again)
            fail(name + " of the list after " + std::to_string(listed_));
        listed_ = number;
        listPassed_ = false;
        current_ = number;
        return loosen();
    }
    if (current_ != kUnknown) {
        const int due = admittedFrom(current_ + 1);
        if (mode == KVD_WORK_MODE_NORMAL && !loose_ && number != due)
            fail(name + " where " + std::to_string(due) + " was due");
        else if (number <= current_)
            fail(name + " after " + std::to_string(current_));
    }
    current_ = number;
    if (mode != KVD_WORK_MODE_NORMAL)
        loosen();
    else if (frame.pictureType == KVD_PICTURE_I && frame.reduceCoefficient == reduce_)
        loose_ = typesRaised_ = false;
}

// After Bin pulls "frames that are decoded afterwards are numbered as if the copied pictures were not there":
// between two frames that pulls in display order hand out, a frame of playback may be missing only where
// the Bin pulls explain it (explainCopy), where FrameTypesToProcess leaves it out, or where the walk lets
// frames be passed over anyway (loose_, a new ReduceCoefficient).
void Runner::followBin(int place, int type) {
    if (binFollows_ && !loose_ && !inexactUntilI_) {
        for (int n = placeAfterBin_ + 1; n < place; ++n) {
            if (explained_[n] || !admitted(reference(1, n).type)) continue;
            fail("after Bin pulls, frame " + std::to_string(place) + " of playback after " +
                 std::to_string(placeAfterBin_) + ", but frame " + std::to_string(n) +
                 " was neither copied nor predicted from a copied picture");
            break;
        }
    }
    if (type == KVD_PICTURE_I) loose_ = typesRaised_ = false;
}

void Runner::pull(const Op& op, bool edit) {
    // "A pull in display order, whatever the work mode."
    const int mode = edit ? KVD_WORK_MODE_NORMAL : mode_;
    const int stallsBefore = stalls();
    VideoFrame* frame = nullptr;
    const int32_t status =
        edit ? kvdGetNextVideoFrameEdit(stream_, &frame) : kvdGetNextVideoFrame(stream_, &frame);
    const bool listPull = mode == KVD_WORK_MODE_FRAME_LIST;
    pullOfKind(mode);
    // "Without an index, a frame that has been passed is ERR_FRAME_OUT_OF_RANGE."
    allow(status, among(status, {KVD_OK, ERR_END_OF_STREAM, ERR_NO_DATA, ERR_NO_MEMORY}) ||
                      (listPull && among(status, {ERR_FRAME_LIST_END, ERR_FRAME_OUT_OF_RANGE})));
    if (status == ERR_NO_DATA) return expectStall(stallsBefore);
    // A listed frame that was passed, perhaps in a window that the list pull emptied, leaves the list's
    // place open until the next frame of the list.
    if (listPull && status == ERR_FRAME_OUT_OF_RANGE) listPassed_ = true;
    // One that found its frame passed may have read to the end of the data on the way.
    if (listPull && status == ERR_FRAME_OUT_OF_RANGE) endMet_ = true;
    if (status == ERR_END_OF_STREAM) {
        // "With a queue, a source without data makes pulls drain the window and then answer
        // ERR_END_OF_STREAM; a later pull asks the source again."
        const bool drained = queued() && (stalls() != stallsBefore || stalls() > 0);
        // "The end of the data is final for a walk until a seek or a count moves it".
        if (drained || !exact_ || mustSeek_ || std::exchange(endMet_, true)) return;
        int due = 0;
        if (mode == KVD_WORK_MODE_NORMAL && !loose_ && current_ != kUnknown) due = admittedFrom(current_ + 1);
        // What a pull in stream order handed out is not handed out again.
        while (due && shownInStreamOrder_.contains(due)) due = admittedFrom(due + 1);
        // Without an index a window that a new setting or kind of pull empties loses the listed frames
        // that it held ahead.
        const bool listLost = listPassed_ || (queued() && !indexed());
        if (listPull && listed_ && !listLost && frameTypes_ == KVD_PROCESS_ALL) {
            const auto next = std::ranges::upper_bound(lists_.back(), std::max(listed_, current_));
            due = next == lists_.back().end() ? 0 : *next;
        }
        if (due) fail("the end of the stream where frame " + std::to_string(due) + " was due");
        return;
    }
    if (status != KVD_OK) return;
    judge(frame, mode == KVD_WORK_MODE_NORMAL ? Route::kDisplay : listPull ? Route::kList : Route::kSpeed);
    if (!frame) return;
    if (mode == KVD_WORK_MODE_ADJUSTABLE_SPEED) timed_ = false, speedSinceSeek_ = true;
    if (exact_ && !mustSeek_) follow(*frame, mode);
    giveBack(op, frame);
}

void Runner::pullStreamOrder(const Op& op) {
    const int stallsBefore = stalls();
    VideoFrame* frame = nullptr;
    const int32_t status = kvdGetNextVideoFrameStreamOrder(stream_, &frame);
    pullOfKind(kStreamOrderKind);
    allow(status, among(status, {KVD_OK, ERR_END_OF_STREAM, ERR_NO_DATA, ERR_NO_MEMORY}));
    if (status == ERR_NO_DATA) return expectStall(stallsBefore);
    if (status == ERR_END_OF_STREAM && stalls() == stallsBefore) endMet_ = true;
    if (status != KVD_OK) return;
    judge(frame, Route::kStreamOrder);
    if (exact_) shownInStreamOrder_.insert(frame->displayNumber);
    // "In stream order ... times only count the pictures read." A pull in display order after it may pass
    // over the anchors that this one handed out. After Bin pulls that pull is not judged by what the copies
    // explain, and the frames that it skips are lost to no copy: later copies explain no more for it.
    current_ = kUnknown, timed_ = false, streamOrder_ = true;
    if (placeAfterBin_ < 0) loosen();
    giveBack(op, frame);
}

// "These decode nothing ... Frames that are decoded afterwards are numbered as if the copied pictures were
// not there, until the next seek."
void Runner::pullBin() {
    const int stallsBefore = stalls();
    VideoFrame* frame = nullptr;
    const int32_t status = kvdGetNextVideoFrameBin(stream_, &frame);
    allow(status, among(status, {KVD_OK, ERR_END_OF_STREAM, ERR_NO_DATA, ERR_NO_MEMORY}));
    if (status == ERR_NO_DATA) return expectStall(stallsBefore);
    if (status != KVD_OK) return;
    if (!frame) return fail("KVD_OK without a frame");
    // A coded picture takes no slot: "the slot taken for this picture, or KVD_NO_SLOT".
    if (host_.on() && (frame->outputSlot != KVD_NO_SLOT || frame->outputBuffer))
        fail("a coded picture with slot " + std::to_string(frame->outputSlot));
    if (!host_.takeAnnounced().empty()) fail("a Bin pull announced a slot");
    // The copy is "the next picture": what comes after it comes after the frame that was current.
    if (placeAfterBin_ < 0) {
        const bool known = exact_ && current_ != kUnknown && !mustSeek_;
        placeAfterBin_ = known ? current_ : 0;
        explained_.assign(clip_.count() + 1, false);
        binFollows_ = known && !loose_;
    }
    explainCopy(*frame);
    exact_ = false, current_ = kUnknown, last_ = {};
}

// "Each pull is one coded picture": it is found by its bytes in the stream, where a field stands for its
// frame. "A picture predicted from a copied one is left out, until the next I picture": for an I or P
// picture, the frames from the B pictures shown before it to the next I picture in coding order, whose
// leading B pictures it predicts too. "A pull empties the frame queue's window, as the stream has moved
// past its frames": with a queue, or where a change of settings may have lost frames held ahead, so are
// all that were read before it.
void Runner::explainCopy(const VideoFrame& copy) {
    constexpr uint8_t kPictureStartCode[] = {0, 0, 1, 0};
    const std::span<const uint8_t> coded(copy.lumaPlane, copy.lumaSize);
    // The headers before the picture are found at many places.
    const auto picture =
        std::search(coded.begin(), coded.end(), std::begin(kPictureStartCode), std::end(kPictureStartCode));
    if (picture == coded.end()) return;  // the sequence ended after its headers
    const std::vector<size_t> places = clip_.find({picture, coded.end()});
    if (places.empty()) return fail("a Bin pull copied a picture that is not in the stream");
    const auto typeOf = [&](int number) { return reference(1, number).type; };
    for (const size_t place : places) {
        const int copied = clip_.frameAt(place);
        if (copied == 0) continue;
        note("copied frame " + std::to_string(copied) + " ");
        explained_[copied] = true;
        if (typeOf(copied) != KVD_PICTURE_B) {
            int from = copied - 1;
            while (from >= 1 && typeOf(from) == KVD_PICTURE_B) --from;
            const auto after = std::ranges::find(clip_.codingOrder, copied) + 1;
            const auto nextI = std::find_if(after, clip_.codingOrder.end(),
                                            [&](int number) { return typeOf(number) == KVD_PICTURE_I; });
            const int to = nextI == clip_.codingOrder.end() ? clip_.count() + 1 : *nextI;
            for (int n = from + 1; n < to; ++n) explained_[n] = true;
        }
        if (queued() || loose_)
            for (int n = 1; n <= clip_.count(); ++n)
                explained_[n] = explained_[n] || reference(1, n).start < place;
    }
    // What the settings may have lost lies before the copy; only a higher FrameTypesToProcess leaves out
    // more.
    loose_ = loose_ && typesRaised_;
}

void Runner::seek(const Op& op) {
    const int stallsBefore = stalls();
    const bool wasIndexed = indexed();
    const int number = op.numbers.empty() ? 0 : op.numbers[0];
    const Host::Memo memo = host_.remember();
    host_.freeAll();
    // After Bin pulls, one that leaves the place without landing "comes back to that place through the
    // index, decoding the copied pictures that frames after it need".
    binFollows_ = false;
    int32_t status = KVD_OK;
    switch (op.call) {
        case Call::kSeekNumber: {
            // "Goes to exactly this display number or, if FrameTypesToProcess leaves that frame out, the next
            // one", and "ERR_FRAME_OUT_OF_RANGE, also where FrameTypesToProcess leaves out every frame from
            // there to the end."
            status = kvdSetVideoFrameNumber(stream_, number);
            const int due = number >= 1 && number <= clip_.count() ? admittedFrom(number) : 0;
            allow(status, seekStatus(status) || among(status, {ERR_NOT_INDEXED, ERR_FRAME_OUT_OF_RANGE}));
            if (wasIndexed && due && !among(status, {KVD_OK, ERR_NO_DATA}))
                fail("a seek to frame " + std::to_string(due) + " of the index failed");
            if (wasIndexed && !due && status == KVD_OK) fail("a seek past every frame succeeded");
            reached(status, due, true, Route::kSeek, stallsBefore);
            break;
        }
        case Call::kSeekEdit:
            // "Seeks to exactly this display number through the Edit index, whatever FrameTypesToProcess
            // leaves out."
            status = kvdSetVideoFrameNumberEdit(stream_, number);
            allow(status, seekStatus(status) || among(status, {ERR_NOT_INDEXED, ERR_FRAME_OUT_OF_RANGE}));
            if (number < 1 && status != ERR_FRAME_OUT_OF_RANGE)
                fail("a seek below frame 1 did not answer -2004");
            if (editIndexed_ && wasIndexed && number >= 1 && number <= clip_.count() &&
                !among(status, {KVD_OK, ERR_NO_DATA}))
                fail("an Edit seek within a complete Edit index failed");
            reached(status, number, true, Route::kSeekEdit, stallsBefore);
            break;
        case Call::kSeekRate:
        case Call::kSeekRateEdit:
            // "With an index it is a fraction of the frames ... Without, ... frame numbers are estimates."
            status = op.call == Call::kSeekRate ? kvdSetRateVideoPosition(stream_, op.fraction)
                                                : kvdSetRateVideoPositionEdit(stream_, op.fraction);
            allow(status, seekStatus(status) || among(status, {ERR_OUT_OF_RANGE, ERR_FRAME_OUT_OF_RANGE}) ||
                              (op.call == Call::kSeekRateEdit && status == ERR_NOT_INDEXED));
            if (wasIndexed && status == ERR_FAILED) fail("a seek through the index failed");
            reached(status, 0, wasIndexed, Route::kSeek, stallsBefore);
            break;
        case Call::kSeekTime: {
            // "it goes to the frame numbered seconds * framesPerSecond + 1, rounded down".
            status = kvdSetTimeVideoPosition(stream_, op.fraction);
            allow(status, seekStatus(status) || among(status, {ERR_OUT_OF_RANGE, ERR_FRAME_OUT_OF_RANGE}));
            const int target = static_cast<int>(op.fraction * clip_.framesPerSecond) + 1;
            const int due = wasIndexed && target <= clip_.count() ? admittedFrom(target) : 0;
            if (due && !among(status, {KVD_OK, ERR_NO_DATA}))
                fail("a seek to frame " + std::to_string(due) + " by time failed");
            reached(status, due, wasIndexed, Route::kSeek, stallsBefore);
            break;
        }
        case Call::kSeekPosition: {
            // "Frame numbers are then estimates."
            const SourcePosition position = {0, static_cast<uint32_t>(number), 0};
            status = kvdSetAbsVideoPosition(stream_, position);
            allow(status, seekStatus(status));
            reached(status, 0, false, Route::kSeek, stallsBefore);
            break;
        }
        default: break;
    }
    // "A seek (one that fails too, unless it answers ERR_NOT_INDEXED or ERR_OUT_OF_RANGE) ... frees every
    // slot."
    if (among(status, {ERR_NOT_INDEXED, ERR_OUT_OF_RANGE})) host_.restore(memo);
}

// "A seek makes the frame reached the current one: kvdGetVideoFrame() gives it, and pulls go on after it."
void Runner::reached(int32_t status, int expected, bool exact, Route route, int stallsBefore) {
    const std::vector<int> announced = host_.takeAnnounced();
    if (refusal(status)) {
        if (!announced.empty()) fail("a refused seek announced a slot");
        return;
    }
    last_ = {};
    // "One through the index that answers ERR_FRAME_OUT_OF_RANGE leaves the place as it was ... So does one
    // through the source that finds no I picture after its place: it answers ERR_END_OF_STREAM, or
    // ERR_FAILED", and one that the source refuses changes nothing. Judged where nothing else was under way.
    const bool keepsPlace = among(status, {ERR_END_OF_STREAM, ERR_FAILED}) && exact_ &&
                            current_ != kUnknown && !mustSeek_ && placeAfterBin_ < 0 && !editPending_ &&
                            mode_ == KVD_WORK_MODE_NORMAL && !speedSinceSeek_ && stalls() == stallsBefore;
    if (!keepsPlace) current_ = kUnknown;
    listed_ = 0;
    if (status == ERR_NO_DATA) {
        // "the same seek, or a pull, goes on where it stopped".
        expectStall(stallsBefore);
        placeAfterBin_ = -1;
        exact_ = exact, mustSeek_ = false, editPending_ = route == Route::kSeekEdit, endMet_ = false;
        shownInStreamOrder_.clear();
        return;
    }
    if (status != KVD_OK) return;
    VideoFrame* frame = nullptr;
    const int32_t got = kvdGetVideoFrame(stream_, &frame);
    if (got != KVD_OK || !frame)
        return fail("kvdGetVideoFrame answered " + std::to_string(got) + " after a seek");
    if (expected && frame->displayNumber != expected)
        fail("reached frame " + std::to_string(frame->displayNumber) + " in place of " +
             std::to_string(expected));
    placeAfterBin_ = -1;
    speedSinceSeek_ = false;
    exact_ = exact, mustSeek_ = false, loose_ = typesRaised_ = false, timed_ = exact, inexactUntilI_ = false,
    streamOrder_ = false, endMet_ = false;
    shownInStreamOrder_.clear();
    // "The anchors that a seek or a step back decodes on the way to its frame take no slot".
    for (const int slot : announced)
        if (slot != frame->outputSlot)
            fail("a seek announced slot " + std::to_string(slot) + " for another frame");
    judge(frame, route);
    current_ = exact ? frame->displayNumber : kUnknown;
}

// "Steps back one frame, from the frame queue or through the index."
void Runner::stepBack(const Op& op) {
    const int stallsBefore = stalls();
    const bool wasIndexed = indexed();
    VideoFrame* behind = nullptr;
    const bool fromWindow = queued() && kvdGetBufferedVideoFrame(stream_, -1, &behind) == KVD_OK;
    const Host::Memo memo = host_.remember();
    binFollows_ = false;  // as for a seek
    // A step back is a pull of the work mode's kind: after another kind or a new setting the window may
    // be emptied first, and the step back then goes through the index.
    if (!fromWindow)
        host_.freeAll();
    else if (kind_ != mode_ || filledAt_ != settingsChanged_)
        host_.releaseAll();
    VideoFrame* frame = nullptr;
    const int32_t status = kvdGetPrevVideoFrame(stream_, &frame);
    allow(status,
          seekStatus(status) || among(status, {ERR_NO_PREVIOUS_FRAME, ERR_NOT_INDEXED, ERR_FRAME_LIST_END}));
    if (status != KVD_OK && frame) fail("*frame is not null on failure");
    const std::vector<int> announced = host_.takeAnnounced();
    // A step back that the window can't serve frees every slot, one that drains the window too, unless it
    // finds no frame to go to.
    const bool wentNowhere = among(status, {ERR_NO_PREVIOUS_FRAME, ERR_NOT_INDEXED, ERR_FRAME_LIST_END});
    if ((!wasIndexed && !queued()) || wentNowhere) host_.restore(memo);
    if (refusal(status)) {
        if (!announced.empty()) fail("a refused step back announced a slot");
        // "ERR_FRAME_LIST_END at the start of the frame list, which then starts again".
        if (status == ERR_FRAME_LIST_END) listed_ = 0;
        return;
    }
    const bool known = exact_ && !mustSeek_ && current_ >= 1 && mode_ == KVD_WORK_MODE_NORMAL;
    const bool exactStep = known && wasIndexed && frameTypes_ == KVD_PROCESS_ALL;
    if (exactStep && current_ > 1 && !among(status, {KVD_OK, ERR_NO_DATA}))
        fail("a step back from frame " + std::to_string(current_) + " with an index failed");
    const int before = current_;
    last_ = {};
    current_ = kUnknown, listed_ = 0;
    if (status == ERR_NO_DATA) return expectStall(stallsBefore);
    if (status != KVD_OK || !frame) return;
    const int number = frame->displayNumber;
    if (!fromWindow) {
        // Through the index it is a seek, which decodes from an I picture at the settings in force: the
        // window gives up what was made after a loss ahead of it.
        endMet_ = false;
        inexactUntilI_ = false;
        std::erase_if(inexact_,
                      [&](const auto& made) { return made.first == reduce_ && made.second > number; });
    }
    if (exactStep && number != before - 1)
        fail("a step back from frame " + std::to_string(before) + " gave " + std::to_string(number));
    else if (known && number >= before)
        fail("a step back from frame " + std::to_string(before) + " gave " + std::to_string(number));
    // A new setting may have emptied the window, so even a frame from it may come in a new slot.
    for (const int slot : announced)
        if (slot != frame->outputSlot)
            fail("a step back announced slot " + std::to_string(slot) + " for another frame");
    judge(frame, Route::kStepBack);
    current_ = exact_ && !mustSeek_ ? number : kUnknown;
    if (!wasIndexed) loosen();
    giveBack(op, frame);
}

// "A window of copies around the current frame, which has index 0; frames ahead have positive indices."
void Runner::lookAtWindow() {
    int32_t high = 0, low = 0;
    const int32_t use = kvdGetVideoFrameBufferUtilization(stream_, &high, &low);
    note("-> " + std::to_string(use) + " " + std::to_string(low) + ".." + std::to_string(high));
    if (use != (queued() ? KVD_OK : ERR_NO_FRAME_BUFFER))
        return fail("kvdGetVideoFrameBufferUtilization answered " + std::to_string(use));
    int previous = 0;
    for (int index = -behind_ - 1; index <= ahead_ + 1; ++index) {
        VideoFrame* frame = nullptr;
        const int32_t status = kvdGetBufferedVideoFrame(stream_, index, &frame);
        const std::string name = "window frame " + std::to_string(index);
        if (!among(status, {KVD_OK, ERR_FRAME_OUT_OF_RANGE}) &&
            !(index == 0 && status == ERR_NO_FRAME_BUFFER))
            return fail(name + " answered " + std::to_string(status));
        if ((status == KVD_OK) != (frame != nullptr))
            return fail(name + " answered " + std::to_string(status) + " with the frame wrong");
        if (status != KVD_OK) continue;
        if (use == KVD_OK && (index < low || index > high))
            fail(name + " lies outside the window's utilisation");
        // In stream order an I or P picture holds its decodeNumber until its place is known.
        if (!exact_ || mustSeek_ || (streamOrder_ && frame->pictureType != KVD_PICTURE_B)) continue;
        const int number = frame->displayNumber, reduce = frame->reduceCoefficient;
        if (number < 1 || number > clip_.count() || !among(reduce, {1, 2, 4, 8}))
            return fail(name + " is numbered " + std::to_string(number));
        // As for a frame handed out: the window may hold frames of an older size made before its first I
        // picture.
        const bool inexact = std::ranges::find(inexact_, std::pair{reduce, number}) != inexact_.end() ||
                             (inexactUntilI_ && frame->pictureType != KVD_PICTURE_I);
        if (!inexact && test::checksum(*frame) != reference(reduce, number).checksum)
            fail(name + ", frame " + std::to_string(number) + ", has other samples than playback's");
        if (streamOrder_ || mode_ != KVD_WORK_MODE_NORMAL) continue;
        if (number <= previous)
            fail(name + ", frame " + std::to_string(number) + ", comes after " + std::to_string(previous));
        if (index == 0 && current_ > 0 && number != current_)
            fail("window frame 0 is frame " + std::to_string(number) + ", the current is " +
                 std::to_string(current_));
        previous = number;
    }
}

// "Gives the current frame: the one that the last pull or seek reached."
void Runner::lookAtCurrent() {
    VideoFrame* frame = nullptr;
    const int32_t status = kvdGetVideoFrame(stream_, &frame);
    allow(status, among(status, {KVD_OK, ERR_NO_FRAME_YET, ERR_END_OF_STREAM}));
    if (status == ERR_NO_FRAME_YET && anyFrame_) fail("ERR_NO_FRAME_YET after frames were handed out");
    if (status != KVD_OK) return;
    if (!frame) return fail("KVD_OK without a frame");
    if (!last_.known) return;
    if (frame->displayNumber != last_.number || frame->reduceCoefficient != last_.reduce)
        return fail("the current frame is frame " + std::to_string(frame->displayNumber) + " at 1/" +
                    std::to_string(frame->reduceCoefficient) + ", the last handed out was frame " +
                    std::to_string(last_.number) + " at 1/" + std::to_string(last_.reduce));
    if (last_.planes && test::checksum(*frame) != last_.checksum)
        fail("the current frame has other samples than when it was handed out");
}

// "Seek before pulling again."
void Runner::count(const Op& op) {
    int32_t value = 0;
    const bool frames = op.call == Call::kCountFrames;
    const int32_t status =
        frames ? kvdCountVideoFrames(stream_, &value) : kvdGetLastFrameNumber(stream_, &value);
    allow(status, among(status, {KVD_OK, ERR_NO_DATA}) || (!frames && status == ERR_NO_GOP));
    const int32_t expected = frames ? clip_.codedPictures : clip_.lastNumber;
    if (status == KVD_OK && value != expected)
        fail("counted " + std::to_string(value) + " where a fresh stream counts " + std::to_string(expected));
    host_.releaseAll();
    mustSeek_ = true, current_ = kUnknown, last_ = {};
}

/// A failure's kind: its text without numbers.
std::string kindOf(const std::string& what) {
    std::string kind;
    for (const char c : what)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-') kind += c;
    return kind;
}

}  // namespace

std::optional<Failure> runOps(const Clip& clip, const Ops& ops, std::string* trace) {
    try {
        return Runner(clip, trace).run(ops);
    } catch (const std::exception& error) {
        return Failure{0, std::string("the walk stopped: ") + error.what()};
    }
}

}  // namespace kvd::walk

namespace kvd::walk {

Ops shrinkOps(const Clip& clip, Ops ops, Failure& failure, int runs) {
    ops.resize(failure.op + 1);
    const std::string kind = kindOf(failure.what);
    // Removes ever shorter runs of ops while the walk still fails in the same way.
    for (size_t length = std::max<size_t>(ops.size() / 2, 1); runs > 0;
         length = std::max<size_t>(length / 2, 1)) {
        bool removed = false;
        for (size_t start = 0; start < ops.size() && runs > 0; --runs) {
            Ops trial(ops.begin(), ops.begin() + start);
            trial.insert(trial.end(), ops.begin() + std::min(ops.size(), start + length), ops.end());
            const auto result = trial.empty() ? std::nullopt : runOps(clip, trial);
            if (result && kindOf(result->what) == kind) {
                trial.resize(result->op + 1);
                ops = std::move(trial), failure = *result, removed = true;
            } else {
                start += length;
            }
        }
        if (length == 1 && !removed) break;
    }
    return ops;
}

}  // namespace kvd::walk
