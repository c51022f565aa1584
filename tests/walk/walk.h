// A random walk through the public calls on an undamaged stream. Every frame handed out, by any route and
// after any change of setting, is judged against plain playback's frame of that number: samples, time and
// size, and under direct output the host's buffer and the promises about slots. Statuses must be among those
// that the header lists for each call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/bytes.h"

namespace kvd::walk {

enum class Call {
    kPull,             ///< kvdGetNextVideoFrame.
    kPullStreamOrder,  ///< kvdGetNextVideoFrameStreamOrder.
    kPullEdit,         ///< kvdGetNextVideoFrameEdit.
    kPullBin,          ///< kvdGetNextVideoFrameBin.
    kSeekNumber,
    kSeekEdit,
    kSeekRate,
    kSeekRateEdit,
    kSeekTime,
    kSeekPosition,  ///< To a byte of the stream.
    kStepBack,
    kIndex,
    kIndexEdit,
    kSaveIndex,
    kLoadIndex,
    kPrescan,
    kFrameTypes,
    kReduce,
    kQueue,
    kWindow,  ///< Looks at every frame of the frame queue.
    kDirect,  ///< A new memory manager: the host's format and its number of slots.
    kGiveBack,
    kStall,  ///< The next reads have no data for now.
    kWorkMode,
    kFrameList,  ///< Sets the list and KVD_WORK_MODE_FRAME_LIST.
    kSpeed,
    kCurrent,  ///< kvdGetVideoFrame.
    kCountFrames,
    kLastNumber,
};

struct Op {
    Call call = Call::kPull;
    std::vector<int32_t> numbers = {};  ///< A number, a count, a value, two sizes or a frame list.
    double fraction = 0.0;              ///< A rate, or seconds.
    uint32_t format = 0;                ///< Of direct output.
    bool giveBack = false;  ///< Pulls and steps back: the host gives the frame's slot back at once.
};
using Ops = std::vector<Op>;

/// Ops as "queue 1 3; seek-number 4; pull give; reduce 2; step-back".
std::string toText(const Ops& ops);
/// Throws std::invalid_argument for a word that names no op, or arguments that don't fit it.
Ops parseOps(std::string_view text);

/// What plain playback shows of a frame, at one ReduceCoefficient.
struct Picture {
    int type = 0;
    double time = 0.0;
    uint32_t width = 0, height = 0;
    uint32_t checksum = 0;
    uint32_t lumaChecksum = 0;
    test::Bytes planar;      ///< As planarBytes() lays it out.
    double chunkRate = 0.0;  ///< Its place in the source.
    size_t start = 0;        ///< The byte of its picture start code, the first field's.
};

/// A stream with all that a walk judges it by.
struct Clip {
    std::string name;
    test::Bytes bytes;
    std::vector<Picture> frames[4];  ///< At 1, 2, 4 and 8, in display order.
    double framesPerSecond = 0.0;
    int32_t codedPictures = 0;  ///< As kvdCountVideoFrames() counts them.
    int32_t lastNumber = 0;     ///< As kvdGetLastFrameNumber() gives it.
    std::string indexFile;      ///< Saved from a scan of the whole stream.
    /// temporal_reference rises in display order through each group of pictures. Where it doesn't, playback's
    /// times depend on all the frames before, which other routes can't know.
    bool referencesRise = true;
    std::vector<int> codingOrder;  ///< Frame numbers by the starts of their pictures.

    int count() const { return static_cast<int>(frames[0].size()); }
    const std::vector<Picture>& at(int reduce) const;
    /// The frame whose picture starts at `byte` or last before it, so a field stands for its frame; else 0.
    int frameAt(size_t byte) const;
    /// Each byte of the stream where `coded` begins.
    std::vector<size_t> find(std::span<const uint8_t> coded) const;
};

/// A fixture's name, or a path. Made once and kept for the process.
const Clip& loadClip(const std::string& stream);

/// The same walk for the same seed, stream and length.
Ops generateOps(const Clip& clip, uint32_t seed, int length);

struct Failure {
    size_t op = 0;  ///< Of the op that broke a promise.
    std::string what;
};

/// Runs ops on a new stream and gives the first promise broken. `trace` gets a line for each op.
std::optional<Failure> runOps(const Clip& clip, const Ops& ops, std::string* trace = nullptr);

/// The shortest sequence found within `runs` trials that still fails in the same way. `failure` becomes its.
Ops shrinkOps(const Clip& clip, Ops ops, Failure& failure, int runs = 400);

}  // namespace kvd::walk
