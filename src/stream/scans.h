// Walks to the end of the first sequence that decode nothing.
#pragma once

#include <optional>

#include "stream/index_table.h"
#include "stream/walk.h"

namespace kvd {

/// Each scan is a walk of its own, on the reader that it borrows from the walk of playback.
class Scanner {
public:
    Scanner(ChunkReader& reader, EventSink& events, Walk& playback)
        : reader_(reader), events_(events), playback_(playback) {}

    /// Replaces the table by a complete one, unless the scan fails or finds no picture.
    Status idxCreateIndexTable(IndexTable& table);

    /// Begins an Edit index, or goes on with it, until it reaches so many frames.
    Status idxCreateIndexTableEdit(StreamIndex& index, uint32_t displayCount);

    /// How many pictures of `table`, in stream order, the Edit scan has met.
    int picturesScanned(const IndexTable& table) const;

    // These two read from the start, and leave the reader at the end, and playback with it.
    Status navCountFrames(int32_t& count);
    Status navGetLastFrameNumber(int32_t& number);

private:
    Status start(Walk& walk);

    ChunkReader& reader_;
    EventSink& events_;
    Walk& playback_;
    std::optional<Walk> editWalk_;  ///< suspended between calls
};

/// Lets a stream that has read no sequence header yet tell what a complete index knows.
void adoptSummary(Headers& headers, const IndexTable& table);

}  // namespace kvd
