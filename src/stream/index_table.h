// The index: where each I picture is, and what the stream is like.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stream/walk.h"

namespace kvd {

enum class IndexKind : uint8_t {
    kNone,
    kPlain,
    kEdit,  ///< serves Edit seeks, even before it is complete
};

/// In the order and with the widths of an index file.
struct IndexSummary {
    int32_t totalPictures = 0;
    int32_t entryCount = 0;
    int32_t mpegVersion = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t chromaFormat = 0;
    float framesPerSecond = 0.0F;
    float duration = 0.0F;
    uint32_t bitRate = 0;
    int32_t longestGap = 0;
};

/// One entry for each I picture, in stream order. Scans and playback build it in the same way, by showing
/// it the pictures of their walk.
class IndexTable {
public:
    IndexTable() = default;

    /// An empty table that takes the pictures after the first `pictureCount`. Unless that is 0, it lacks the
    /// entries of those, and is never complete.
    IndexTable(IndexKind kind, int pictureCount)
        : kind_(kind), picturesRecorded_(pictureCount), lacksStart_(pictureCount != 0) {}

    /// A complete table of a source that ends at `sourceEnd`.
    IndexTable(const IndexSummary& summary, std::vector<RestartPoint> entries,
               std::vector<int32_t> displayNumbers, SourcePlace sourceEnd);

    IndexKind kind() const { return kind_; }
    bool valid() const { return valid_; }
    bool lacksStart() const { return lacksStart_; }

    /// All zero until the table is valid.
    const IndexSummary& summary() const { return summary_; }

    /// Where the source ended when the table was made valid or loaded; one that has grown since goes on.
    const SourcePlace& sourceEnd() const { return sourceEnd_; }

    std::span<const RestartPoint> entries() const { return entries_; }

    /// One for each entry. The last is 0 until the next anchor or the end has settled it.
    std::span<const int32_t> displayNumbers() const { return displayNumbers_; }

    /// Takes the picture at whose first slice the walk stands, if it is the one that the table lacks next.
    Status record(const Walk& walk);

    /// Makes the table valid if it holds every picture up to the end, where the walk stands. One that lacks
    /// its start stays incomplete, but serves Edit seeks up to the last frame.
    void complete(const Walk& walk);

    /// Takes another table's entries. What Edit seeks could reach, they still can.
    void replaceBy(IndexTable other);

    /// How many frames Edit seeks can reach.
    int displayCount() const;

    /// The last entry whose I picture is shown at or before this frame.
    std::optional<size_t> entryForFrame(int displayNumber) const;

    /// How many entries lie at or before this picture in stream order.
    size_t entriesUpTo(int streamNumber) const;

private:
    void settleLastEntry(int displayNumber);

    IndexKind kind_ = IndexKind::kNone;
    bool valid_ = false;
    int picturesRecorded_ = 0;
    bool lacksStart_ = false;
    bool reachesEnd_ = false;  ///< it holds every picture up to the end, where the last one is shown
    IndexSummary summary_;
    SourcePlace sourceEnd_{};
    std::vector<RestartPoint> entries_;
    std::vector<int32_t> displayNumbers_;  ///< apart from the entries, because hosts get the array
};

/// A stream's index, and whether playback is to build it.
struct StreamIndex {
    IndexTable table;
    bool prescan = false;

    /// Whether playback adds to the table.
    bool growing() const { return prescan && table.kind() != IndexKind::kNone && !table.valid(); }

    /// Turns the prescan off, and drops what it had built unless that is complete.
    void stopPrescan() {
        if (prescan && !table.valid()) table = {};
        prescan = false;
    }
};

}  // namespace kvd
