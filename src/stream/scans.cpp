#include "stream/scans.h"

#include <algorithm>
#include <array>

namespace kvd {
namespace {

/// How often in a row the source may have no data before a scan gives up.
constexpr int kMostStalls = 1000;

constexpr uint32_t kScanEvents = eventSet(EVENT_SEQUENCE_HEADER, EVENT_SEQUENCE_EXTENSION,
                                          EVENT_PICTURE_HEADER, EVENT_PICTURE_CODING_EXTENSION);

/// Shows `visit` every step until it returns false, which gives KVD_OK. The end of the sequence or of the
/// data gives ERR_END_OF_STREAM.
template <class Visit>
Status scan(Walk& walk, const WalkPolicy& policy, Visit&& visit) {
    for (int stalls = 0; stalls < kMostStalls;) {
        const Step step = walk.next(policy);
        stalls = step == Step::kNoData ? stalls + 1 : 0;
        if (step == Step::kSequenceEnd || step == Step::kEndOfData) return ERR_END_OF_STREAM;
        if (!visit(step)) return KVD_OK;
    }
    return ERR_NO_DATA;
}

/// Records pictures until Edit seeks can reach `displayCount` frames, or the table is complete.
Status idxBuildIndexTable(Walk& walk, uint32_t reportedEvents, IndexTable& table, uint32_t displayCount) {
    const auto lacksFrames = [&] { return static_cast<uint32_t>(table.displayCount()) < displayCount; };
    if (!lacksFrames()) return KVD_OK;

    Status recorded = KVD_OK;
    const Status status =
        scan(walk, {.reportedEvents = reportedEvents, .takesPositions = true}, [&](Step step) {
            if (step == Step::kFirstSlice) recorded = table.record(walk);
            // Stopping between two chunks keeps the chunks, and so the source's positions, those of one long
            // scan.
            return recorded == KVD_OK && (step != Step::kPictureStart || lacksFrames());
        });
    if (status != ERR_END_OF_STREAM) return status != KVD_OK ? status : recorded;
    table.complete(walk);
    return KVD_OK;
}

/// Keeps playback's place for as long as it lives. It also keeps the headers that the callback's record
/// points to, because those of a scan go away.
class Interruption {
public:
    Interruption(Walk& playback, EventSink& events)
        : playback_(playback), events_(events), headers_(std::to_array(events.record.headers)) {
        playback_.suspend();
    }

    ~Interruption() {
        playback_.resume();
        std::ranges::copy(headers_, events_.record.headers);
    }

    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

private:
    Walk& playback_;
    EventSink& events_;
    std::array<const void*, KVD_HEADER_COUNT> headers_;
};

}  // namespace

Status Scanner::start(Walk& walk) {
    walk.headers().sequence.bitRate = playback_.headers().sequence.bitRate;
    return walk.rewind();
}

Status Scanner::idxCreateIndexTable(IndexTable& table) {
    const Interruption interruption(playback_, events_);
    Walk walk(reader_, events_);
    if (const Status status = start(walk)) return status;

    IndexTable scanned(IndexKind::kPlain, 0);
    if (const Status status = idxBuildIndexTable(walk, kScanEvents, scanned, UINT32_MAX)) return status;
    if (scanned.valid()) table.replaceBy(std::move(scanned));
    adoptSummary(playback_.headers(), table);
    return KVD_OK;
}

Status Scanner::idxCreateIndexTableEdit(StreamIndex& index, uint32_t displayCount) {
    IndexTable& table = index.table;
    const bool goesOn = picturesScanned(table) > 0;
    if (goesOn && table.valid()) return KVD_OK;

    const Interruption interruption(playback_, events_);
    Walk& walk = goesOn ? *editWalk_ : editWalk_.emplace(reader_, events_);
    Status status = goesOn ? walk.resume() : start(walk);
    if (status == KVD_OK) {
        if (!goesOn) index = {.table = IndexTable(IndexKind::kEdit, 0)};
        status = idxBuildIndexTable(walk, kScanEvents | eventSet(EVENT_GOP_HEADER), table, displayCount);
        walk.suspend();
    }
    // After any failure but a lack of data, the walk and the table may have parted; the next call starts
    // anew. So it does after data cut short, which the source may have gained since.
    if ((status != KVD_OK && status != ERR_NO_DATA) || walk.endedInPicture()) editWalk_.reset();
    adoptSummary(playback_.headers(), table);
    return status;
}

int Scanner::picturesScanned(const IndexTable& table) const {
    if (!editWalk_ || table.kind() != IndexKind::kEdit || table.lacksStart()) return 0;
    if (table.valid()) return table.displayCount();
    // A table that was dropped and begun again by a prescan may lag behind the walk.
    return editWalk_->pictureCount() <= table.displayCount() + 1 ? editWalk_->pictureCount() : 0;
}

Status Scanner::navCountFrames(int32_t& count) {
    Walk walk(reader_, events_);
    start(walk);  // a source that can't seek is counted from where it stands
    playback_.loseTrack();

    walk.doWithoutSequenceHeader();
    count = 0;
    const Status status = scan(walk, {}, [&](Step step) {
        count += step == Step::kPictureStart ? 1 : 0;
        return true;
    });
    return status == ERR_END_OF_STREAM ? KVD_OK : status;
}

Status Scanner::navGetLastFrameNumber(int32_t& number) {
    constexpr WalkPolicy kPolicy{.reportedEvents = eventSet(EVENT_SEQUENCE_HEADER, EVENT_SEQUENCE_EXTENSION,
                                                            EVENT_GOP_HEADER, EVENT_PICTURE_HEADER),
                                 .numbersPictures = false};
    // From wherever the reader stands, the last GOP header may lie behind. A source that can't seek is read
    // from where it stands.
    playback_.rewind();
    Headers& headers = playback_.headers();
    std::optional<int> framesBeforeGop;
    uint32_t highestReference = 0;
    const Status status = scan(playback_, kPolicy, [&](Step step) {
        if (step == Step::kGopHeader) {
            hdrSetFramePeriod(headers);
            const GopHeaderRecord& gop = headers.gop;
            const double seconds = (gop.timeCodeHours * 60 + gop.timeCodeMinutes) * 60 + gop.timeCodeSeconds;
            framesBeforeGop = toFrameCount(seconds * headers.framesPerSecond + gop.timeCodePictures + 0.5);
            highestReference = 0;
        }
        if (step == Step::kPictureHeader)
            highestReference = std::max(highestReference, headers.picture.temporalReference);
        return true;
    });
    playback_.loseTrack();
    if (status != ERR_END_OF_STREAM) return status;
    number = framesBeforeGop ? *framesBeforeGop + static_cast<int>(highestReference) + 1 : -1;
    return framesBeforeGop ? KVD_OK : ERR_NO_GOP;
}

void adoptSummary(Headers& headers, const IndexTable& table) {
    if (!table.valid()) return;
    const IndexSummary& summary = table.summary();
    headers.framesPerSecond = summary.framesPerSecond;
    if (headers.hasSequenceHeader) return;
    headers.mpegVersion = summary.mpegVersion;
    headers.sequence.horizontalSize = summary.width;
    headers.sequence.verticalSize = summary.height;
    headers.sequenceExtension.chromaFormat = summary.chromaFormat;
}

}  // namespace kvd
