/*
 * Pulls chunks from a source into a padded buffer of the reader's own and hands out their units by
 * start code. A refill reads or copies the bytes, then adopts the chunk: it clears the padding,
 * checks the source's table of start codes and puts the bit reader at the front. Taking units
 * moves through that checked table, and position and rate queries turn the current byte or unit
 * offset into questions to the source. Seeks empty all of this state, so a refill must follow
 * before units can be taken.
 */
#include "stream/chunk_reader.h"

#include <cstring>
#include <utility>

#include "platform/sanitizer.h"

namespace kvd {
namespace {

constexpr uint32_t kFirstCapacity = 1 << 20;

/// A chunk that still needs more room with this many bytes held ends the data.
constexpr uint32_t kLargestChunk = 4 << 20;

/// Bytes after the padding that the address sanitizer guards. Readers move in short steps, so few will do.
constexpr size_t kFenceBytes = 64;

}  // namespace

// Whether the source owns its buffer is asked once here and decides which read path later refills
// take.
Status ChunkReader::bsCreate() {
    sourceOwnsBuffer_ = source_->ownsBuffer();
    return enlargeBuffer() ? KVD_OK : ERR_NO_MEMORY;
}

Status ChunkReader::bsRefill() {
    hasMoved_ = true;
    unitCount_ = unitsTaken_ = 0;
    // The old fence must be lifted first, as the coming read may write over it.
    if (fence_ != nullptr) markAccessible(std::exchange(fence_, nullptr), kFenceBytes, true);
    const Status status = sourceOwnsBuffer_ ? copyFromSourceBuffer() : readIntoOwnBuffer();
    if (status == KVD_OK) adoptChunk();
    // After ERR_NO_DATA the count stays, so that the next call appends to the bytes already held.
    if (status != ERR_NO_DATA) bytesHeld_ = chunk_.bytesHeld = 0;
    return status;
}

Status ChunkReader::readIntoOwnBuffer() {
    for (;;) {
        chunk_.buffer = buffer_.get();
        chunk_.bufferSize = capacity_;
        chunk_.bytesHeld = bytesHeld_;
        int32_t count = 0;
        const Status status = source_->call(&SourceInterface::read, &chunk_, &count);
        if (count == KVD_READ_NO_DATA_NOW) return ERR_NO_DATA;
        if (count < 0 || bytesHeld_ >= kLargestChunk) return ERR_END_OF_STREAM;

        // A count larger than the free room is cut to it: with a capacity of 1048576 and 1000000
        // bytes held, a count of 100000 adds 48576.
        bytesHeld_ += std::min(static_cast<uint32_t>(count), capacity_ - bytesHeld_);
        if (status != SRC_BUFFER_TOO_SMALL) return bytesHeld_ > 0 ? KVD_OK : ERR_END_OF_STREAM;
        // Capacities run 1, 2, 4, 8 MiB; a source that still wants more at 8 MiB ends the data, so
        // the loop stops even if no bytes arrive.
        if (capacity_ > kLargestChunk || !enlargeBuffer()) return ERR_END_OF_STREAM;
    }
}

Status ChunkReader::copyFromSourceBuffer() {
    int32_t count = 0;
    const Status status = source_->call(&SourceInterface::read, &chunk_, &count);
    if (count == KVD_READ_NO_DATA_NOW) return ERR_NO_DATA;
    // More room in our buffer would not help a source that fills its own, so that status ends the
    // data here.
    if (count <= 0 || status == SRC_BUFFER_TOO_SMALL || chunk_.buffer == nullptr) return ERR_END_OF_STREAM;

    const uint32_t size = std::min(static_cast<uint32_t>(count), chunk_.bufferSize);
    while (capacity_ < size)
        if (!enlargeBuffer()) return ERR_END_OF_STREAM;
    std::memcpy(buffer_.get(), chunk_.buffer, size);
    bytesHeld_ = size;
    return size > 0 ? KVD_OK : ERR_END_OF_STREAM;
}

// Doubles the capacity, starting from kFirstCapacity, and keeps the bytes held. If allocation
// fails, the old buffer and capacity stay as they were.
bool ChunkReader::enlargeBuffer() {
    const uint32_t capacity = std::max(2 * capacity_, kFirstCapacity);
    AlignedBytes buffer = allocateBytes(capacity + kReadPadding + kFenceBytes);
    if (!buffer) return false;
    std::copy_n(buffer_.get(), bytesHeld_, buffer.get());
    buffer_ = std::move(buffer);
    capacity_ = capacity;
    return true;
}

/// The table counts up to its first entry that is out of order or that the data doesn't bear out.
void ChunkReader::adoptChunk() {
    size_ = bytesHeld_;
    std::memset(buffer_.get() + size_, 0, kReadPadding);
    fence_ = buffer_.get() + size_ + kReadPadding;
    markAccessible(fence_, kFenceBytes, false);

    const auto listed = static_cast<size_t>(std::clamp(chunk_.count, 0, KVD_MAX_START_CODES));
    for (uint32_t earliest = 0; unitCount_ < listed; ++unitCount_) {
        const uint32_t offset = chunk_.offsets[unitCount_];
        // Entries may not overlap. The sum is taken in 64 bits because an offset near the 32-bit
        // limit would wrap to a small number and pass.
        if (offset < earliest || uint64_t{offset} + kStartCodeBytes > size_) break;
        if (bsShowBits(bsOpen(buffer_.get(), offset), 32) != chunk_.codes[unitCount_]) break;
        earliest = offset + kStartCodeBytes;
    }
    chunk_.next = 0;
    unitOffset_ = 0;
    bits_ = bsOpen(buffer_.get(), 0);
    // From here on a bookmark comes from the current byte, no longer from the position sought.
    unreadPosition_.reset();
}

std::span<const uint8_t> ChunkReader::bytesBefore(size_t last) const {
    return {buffer_.get(), last < unitCount_ ? chunk_.offsets[last] : size_};
}

uint32_t ChunkReader::bsNextStartCode() {
    // The offset stays on the start code while the bit reader goes past it, so unit() includes the
    // code. The table is read unchecked, hence the need for a unit left to take.
    unitOffset_ = chunk_.offsets[unitsTaken_];
    bsSetBytePosition(bits_, unitOffset_ + kStartCodeBytes);
    return chunk_.codes[unitsTaken_++];
}

/// A truncated header is read on into the padding, of which the source knows nothing.
uint32_t ChunkReader::currentByte() const {
    return static_cast<uint32_t>(std::min<size_t>(bsBytePosition(bits_), size_));
}

Status ChunkReader::srcGetAbsPosition(SourcePosition* position) const {
    return source_->call(&SourceInterface::getAbsPosition, static_cast<int32_t>(currentByte()), position);
}

Status ChunkReader::srcRateOfCurrentByte(double* rate) const {
    return source_->call(&SourceInterface::getRate, static_cast<int32_t>(currentByte()), rate);
}

SourcePlace ChunkReader::srcPlaceOfCurrentByte() const {
    double rate = -1.0;
    // Written as a negated range so that NaN is refused too.
    if (srcRateOfCurrentByte(&rate) != KVD_OK || !(rate >= 0.0 && rate <= 1.0)) return {};
    return source_->placeAt(rate);
}

std::optional<SourcePosition> ChunkReader::positionOf(uint32_t offset) const {
    SourcePosition position{};
    if (source_->call(&SourceInterface::getAbsPosition, static_cast<int32_t>(offset), &position) != KVD_OK)
        return std::nullopt;
    return position;
}

double ChunkReader::srcRateOfLastStartCode() const {
    // The status is not looked at; -1 remains if the source writes no rate.
    double rate = -1.0;
    source_->call(&SourceInterface::getRate, static_cast<int32_t>(unitOffset_), &rate);
    return rate;
}

void ChunkReader::prepareSeek(uint32_t bitRate) {
    source_->announceBitRate(bitRate);
    hasMoved_ = true;
    unreadPosition_.reset();
    chunk_.count = 0;
    // Bytes of a half-read chunk are dropped, or the next refill would join them to data from the
    // new place.
    chunk_.bytesHeld = bytesHeld_ = size_ = unitOffset_ = 0;
    unitCount_ = unitsTaken_ = 0;
    bits_ = {};
}

Status ChunkReader::srcSeekAbsolute(SourcePosition position, uint32_t bitRate) {
    prepareSeek(bitRate);
    const Status status = source_->call(&SourceInterface::seekAbsolute, &position);
    // Until a chunk is read there, bookmark() returns this position without asking the source.
    // Seeks by rate or time leave it empty, so bookmark() then asks for the position of byte 0.
    if (status == KVD_OK) unreadPosition_ = position;
    return status;
}

Status ChunkReader::srcSeekRate(double rate, uint32_t bitRate) {
    prepareSeek(bitRate);
    return source_->call(&SourceInterface::seekRate, &rate);
}

Status ChunkReader::srcSeekTime(double seconds, uint32_t bitRate) {
    prepareSeek(bitRate);
    return source_->call(&SourceInterface::seekTime, &seconds);
}

}  // namespace kvd
