// Reading the source chunk by chunk, and a chunk unit by unit.
#pragma once

#include <kvd/source.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "core/aligned_memory.h"
#include "core/bit_reader.h"
#include "stream/source.h"
#include "stream/start_codes.h"

namespace kvd {

/// A unit is a start code and the bytes up to the next one. Whatever a source delivers, every unit that
/// this class shows lies inside a buffer of its own, which kReadPadding zero bytes follow.
class ChunkReader {
public:
    explicit ChunkReader(const Source& source) : source_(&source) {}

    /// Makes the buffer. Call it once, after connecting.
    Status bsCreate();

    /// Replaces the chunk by the next one. After ERR_NO_DATA the next call goes on with the same chunk;
    /// ERR_END_OF_STREAM stands for the end of the data and for a chunk that can't be held.
    Status bsRefill();

    /// Whether anything has been asked of the source, so that it may stand anywhere.
    bool hasMoved() const { return hasMoved_; }

    // The chunk.
    std::span<const uint32_t> codes() const { return {chunk_.codes, unitCount_}; }
    double timeStamp() const { return chunk_.timeStamp; }

    /// The bytes from the start of the chunk up to unit `last`; all of them if there is no such unit.
    std::span<const uint8_t> bytesBefore(size_t last) const;

    /// Calls `visit` with a reader on the start code of each slice that the source counts to the picture.
    template <class Visit>
    void forEachSlice(Visit&& visit) const;

    // Its units, in turn.
    size_t unitsTaken() const { return unitsTaken_; }
    bool exhausted() const { return unitsTaken_ == unitCount_; }

    /// Takes the next unit of a chunk that is not exhausted, and leaves `bits` just after its start code.
    uint32_t bsNextStartCode();

    /// The bytes of the unit taken last, with its start code.
    std::span<const uint8_t> unit() const { return bytesBefore(unitsTaken_).subspan(unitOffset_); }

    BitReader& bits() { return bits_; }

    // Places in the source.
    Status srcGetAbsPosition(SourcePosition* position) const;
    Status srcRateOfCurrentByte(double* rate) const;
    std::optional<SourcePosition> positionOfUnit() const { return positionOf(unitOffset_); }

    double srcRateOfLastStartCode() const;

    /// A rate that the source gave just now, as a place: it means the same byte once the source has grown.
    SourcePlace placeAt(double rate) const { return source_->placeAt(rate); }
    /// The two above as places; that of the current byte is unknown where its rate is not one.
    SourcePlace srcPlaceOfCurrentByte() const;
    SourcePlace srcPlaceOfLastStartCode() const { return placeAt(srcRateOfLastStartCode()); }

    /// The position to seek in order to read on from here.
    std::optional<SourcePosition> bookmark() const {
        return unreadPosition_ ? unreadPosition_ : positionOf(currentByte());
    }

    // Seeks tell the source the bit rate first, and leave the reader exhausted even when they fail.
    Status srcSeekAbsolute(SourcePosition position, uint32_t bitRate);
    Status srcSeekRate(double rate, uint32_t bitRate);
    Status srcSeekTime(double seconds, uint32_t bitRate);

private:
    Status readIntoOwnBuffer();
    Status copyFromSourceBuffer();
    bool enlargeBuffer();
    void adoptChunk();
    void prepareSeek(uint32_t bitRate);
    uint32_t currentByte() const;
    std::optional<SourcePosition> positionOf(uint32_t offset) const;

    const Source* source_;
    bool sourceOwnsBuffer_ = false;
    bool hasMoved_ = false;
    std::optional<SourcePosition> unreadPosition_;  ///< sought last, with nothing read there yet

    AlignedBytes buffer_;
    const uint8_t* fence_ = nullptr;  ///< where reading must have stopped, in `buffer_`
    uint32_t capacity_ = 0;           ///< without the padding
    uint32_t bytesHeld_ = 0;          ///< of a chunk that is still being read
    uint32_t size_ = 0;               ///< of the last complete chunk

    size_t unitCount_ = 0;  ///< the entries of the source's table that proved true
    size_t unitsTaken_ = 0;
    uint32_t unitOffset_ = 0;
    BitReader bits_;

    SourceChunk chunk_{};
};

template <class Visit>
void ChunkReader::forEachSlice(Visit&& visit) const {
    if (chunk_.firstSlice < 0 || chunk_.sliceCount < 0) return;
    const auto first = static_cast<size_t>(chunk_.firstSlice);
    const size_t end = std::min(first + static_cast<size_t>(chunk_.sliceCount), unitCount_);
    for (size_t entry = first; entry < end; ++entry)
        if (isSlice(chunk_.codes[entry])) visit(bsOpen(buffer_.get(), chunk_.offsets[entry]));
}

}  // namespace kvd
