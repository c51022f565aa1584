// Handing out the stream's own bytes instead of decoding them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/frame.h"
#include "stream/frame_driver.h"
#include "stream/index_table.h"
#include "stream/walk.h"

namespace kvd {

/// Copies units from the walk of playback into the luma plane of a frame of its own. The walk still parses
/// the headers, so that decoding can take over, but it reports nothing and counts no picture. The driver
/// learns of each picture walked over, which it has not decoded.
class CodedPictures {
public:
    CodedPictures(ChunkReader& reader, FrameDriver& driver)
        : reader_(reader), walk_(driver.walk()), driver_(driver) {}

    /// Copies the next picture and the headers before it; for a seek, give the stream number that it asked
    /// for. After ERR_NO_DATA the next call goes on.
    Status decNextFrameBin(int soughtNumber = 0);

    /// Whether the copy of such a seek waits for data.
    bool waitsFor(int soughtNumber) const { return unfinished_ == soughtNumber; }

    /// Copies the next sequence header and its extensions; nothing if the sequence or the data ends first.
    Status hdrCopySequenceHeader();

    /// Drops a copy that waits for data, because the walk is about to move on without it.
    void abandon() { unfinished_.reset(); }

    VideoFrame* frame() const { return frame_.get(); }

private:
    bool begin();
    bool append(std::span<const uint8_t> bytes);
    bool appendPicture();
    Step walkOver();

    ChunkReader& reader_;
    Walk& walk_;
    FrameDriver& driver_;
    OwnedFrame frame_;
    size_t capacity_ = 0;            ///< of its luma plane
    std::optional<int> unfinished_;  ///< the `soughtNumber` of a copy that waits for data
};

/// Moves `start` to the first I picture after it, and `end` to the last one up to it; 0 if there is none.
void navGetBinaryStartEnd(const IndexTable& table, int32_t& start, int32_t& end);

}  // namespace kvd
