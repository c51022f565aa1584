#pragma once

#include <kvd/kvd.h>

#include <functional>
#include <optional>
#include <vector>

#include "elementary_source.h"
#include "support/bytes.h"

namespace kvd::test {

enum class Slot {
    kRead,
    kDescribe,
    kGetAbsPosition,
    kSeekAbsolute,
    kGetRate,
    kSeekRate,
    kSeekTime,
    kGetInfo,
    kControl,
    kConnect,
};

/// One call from the library to its source.
struct SourceCall {
    Slot slot = Slot::kRead;
    int32_t code = 0;  ///< The code of getInfo and control, the mode of connect; else 0.

    bool operator==(const SourceCall&) const = default;
};

/// How a MemorySource departs from the plain case. All but `ownsBuffer` may change at any time.
struct SourceOptions {
    /// Hands out each chunk in an allocation of its exact size, so that sanitizers see any overrun.
    bool ownsBuffer = false;
    /// Every n-th read has no data for the moment; with 1, every read.
    int stallEvery = 0;
    /// So many of the next reads have no data for the moment; each one that does counts this down.
    int stallsAhead = 0;
    /// Chunks that would end beyond this offset have not arrived yet: reading them stalls.
    size_t bytesArrived = SIZE_MAX;
    /// The data ends before chunks that would end beyond this offset, as if cut short there.
    size_t bytesEnd = SIZE_MAX;
    /// The stream is only so long for now, as a file still being written: the data ends there, and rates,
    /// rate seeks and SRC_INFO_LENGTH count these bytes alone.
    size_t bytesWritten = SIZE_MAX;
    bool logCalls = false;
    /// The time stamp, or KVD_NO_TIME, of the n-th coded picture of the stream, from 0.
    std::function<double(int picture)> timeStamp = {};
    /// Asked before each call: a status given here is answered in its place. A refused read ends the data.
    std::function<std::optional<int32_t>(const SourceCall&)> refuse = {};
    /// These may falsify an answer.
    std::function<void(SourceDescription&)> editDescription = {};
    std::function<void(SourceChunk&, int32_t& byteCount)> editChunk = {};
};

/// An elementary stream in memory, served by the example source.
class MemorySource : private ElementarySource {
public:
    static constexpr uint32_t kDecoderId = 7;

    explicit MemorySource(Bytes bytes, SourceOptions sourceOptions = {});
    MemorySource(const MemorySource&) = delete;
    MemorySource& operator=(const MemorySource&) = delete;

    /// What kvdCreateVideoStream() takes.
    SourceInterface* get() { return &slots; }
    const Bytes& bytes() const { return bytes_; }

    SourceOptions options;
    std::vector<SourceCall> calls;  ///< Filled under `logCalls`.
    int reads = 0;                  ///< Stalled ones included.
    int callsWithWrongId = 0;

private:
    static MemorySource& of(SourceInterface* self);
    static size_t copyBytes(ElementarySource* self, uint64_t offset, uint8_t* bytes, size_t size);

    /// Logs a call, keeps the length to `bytesWritten`, and runs `answer` unless the call is refused.
    template <class Answer>
    int32_t serve(SourceCall call, uint32_t id, Answer answer);
    template <Slot Called, auto Member, class... Arguments>
    static int32_t relay(SourceInterface* self, uint32_t id, Arguments... arguments);

    void interceptSlots();
    int32_t readChunk(SourceChunk& chunk, int32_t& byteCount);
    int32_t readIntoOwnBuffer(SourceChunk& chunk, int32_t& byteCount);
    double stampOfChunk() const;

    Bytes bytes_;
    SourceInterface plain_{};  ///< The example source's own slots.
    std::vector<size_t> pictureOffsets_;
    Bytes scratch_;
    Bytes ownBuffer_;
};

}  // namespace kvd::test
