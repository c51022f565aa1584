/*
 * Serves a stream from memory while a test logs, refuses, delays or edits the calls made to it.
 * The library's own slots are kept in plain_, and wrappers take their places in the table. Each
 * wrapper goes through serve(), which does the bookkeeping and may refuse, and then gives its own
 * answer or hands over to plain_. Reads have the most logic: readChunk() decides whether the next
 * chunk is available before it fetches it.
 */
#include "support/memory_source.h"

#include <algorithm>
#include <utility>

namespace kvd::test {

MemorySource::MemorySource(Bytes bytes, SourceOptions sourceOptions)
    : ElementarySource{},
      options(std::move(sourceOptions)),
      bytes_(std::move(bytes)),
      pictureOffsets_(findStartCodes(bytes_, 0)) {
    elementarySourceInit(this, copyBytes, bytes_.size());
    // Must come between the two calls: a copy taken after the interception would hold the
    // wrappers, and relay() would call itself without end.
    plain_ = slots;
    interceptSlots();
}

MemorySource& MemorySource::of(SourceInterface* self) {
    // The first cast relies on `slots` lying at the very start of ElementarySource.
    return *static_cast<MemorySource*>(reinterpret_cast<ElementarySource*>(self));
}

size_t MemorySource::copyBytes(ElementarySource* self, uint64_t offset, uint8_t* bytes, size_t size) {
    // The range must lie within bytes_, as it isn't checked here.
    std::copy_n(of(&self->slots).bytes_.data() + offset, size, bytes);
    return size;
}

// A refusal is returned as the status, and `answer` doesn't run, but the call has been logged and
// its id checked by then.
template <class Answer>
int32_t MemorySource::serve(SourceCall call, uint32_t id, Answer answer) {
    if (options.logCalls) calls.push_back(call);
    if (id != kDecoderId) ++callsWithWrongId;
    // Set anew at each call, so a test can change bytesWritten between calls. The cap keeps the
    // length within bytes_.
    length = std::min(options.bytesWritten, bytes_.size());
    const std::optional<int32_t> refusal = options.refuse ? options.refuse(call) : std::nullopt;
    return refusal ? *refusal : answer();
}

// The slot and the member are template arguments, so each instance is an ordinary function that
// fits in the table without captured state.
template <Slot Called, auto Member, class... Arguments>
int32_t MemorySource::relay(SourceInterface* self, uint32_t id, Arguments... arguments) {
    return of(self).serve({Called}, id, [&] { return (of(self).plain_.*Member)(self, id, arguments...); });
}

void MemorySource::interceptSlots() {
    slots.getAbsPosition = relay<Slot::kGetAbsPosition, &SourceInterface::getAbsPosition>;
    slots.seekAbsolute = relay<Slot::kSeekAbsolute, &SourceInterface::seekAbsolute>;
    slots.getRate = relay<Slot::kGetRate, &SourceInterface::getRate>;
    slots.seekRate = relay<Slot::kSeekRate, &SourceInterface::seekRate>;
    slots.seekTime = relay<Slot::kSeekTime, &SourceInterface::seekTime>;
    // The count is set before serve(), so a refused read leaves a definite value in it too.
    slots.read = [](SourceInterface* self, uint32_t id, SourceChunk* chunk, int32_t* byteCount) {
        *byteCount = KVD_READ_END_OF_DATA;
        return of(self).serve({Slot::kRead}, id, [&] { return of(self).readChunk(*chunk, *byteCount); });
    };
    slots.describe = [](SourceInterface* self, SourceDescription* description) {
        // This slot gets no id, so the expected one is passed and callsWithWrongId stays as it is.
        return of(self).serve({Slot::kDescribe}, kDecoderId, [&] {
            const int32_t status = of(self).plain_.describe(self, description);
            if (of(self).options.editDescription) of(self).options.editDescription(*description);
            return status;
        });
    };
    slots.getInfo = [](SourceInterface* self, uint32_t id, int32_t code, void* out) {
        return of(self).serve({Slot::kGetInfo, code}, id, [&] {
            if (code != SRC_INFO_OWNS_BUFFER) return of(self).plain_.getInfo(self, id, code, out);
            *static_cast<uint32_t*>(out) = of(self).options.ownsBuffer;
            return KVD_OK;
        });
    };
    slots.control = [](SourceInterface* self, uint32_t id, int32_t code, void* in) {
        return of(self).serve({Slot::kControl, code}, id,
                              [&] { return of(self).plain_.control(self, id, code, in); });
    };
    slots.connect = [](SourceInterface* self, uint32_t* id, int32_t mode) {
        // When connecting, the caller has no id yet, so its value isn't checked. In the other
        // modes it is.
        return of(self).serve({Slot::kConnect, mode}, mode == SRC_CONNECT ? kDecoderId : *id, [&] {
            *id = kDecoderId;
            return KVD_OK;
        });
    };
}

int32_t MemorySource::readChunk(SourceChunk& chunk, int32_t& byteCount) {
    // With bytes still held, the call goes straight to the read: it isn't counted and can't stall.
    if (chunk.bytesHeld == 0) {
        ++reads;
        // A chunk ends just after the next picture start code. If the last one ended at 104, past
        // the code at 100, the search finds the next code, say at 300, and `end` is 304. The final
        // chunk runs to the end of the stream.
        const auto nextPicture = std::ranges::lower_bound(pictureOffsets_, chunkEnd);
        const size_t end = nextPicture == pictureOffsets_.end() ? bytes_.size() : *nextPicture + 4;
        // Tested before the stalls, so the end is reported even if some are pending.
        if (end > options.bytesEnd) {
            byteCount = KVD_READ_END_OF_DATA;
            return KVD_OK;
        }
        // Stalled attempts count as reads: with stallEvery 3, the third stalls and its retry is
        // the fourth.
        const bool stalls = options.stallsAhead > 0 || end > options.bytesArrived ||
                            (options.stallEvery > 0 && reads % options.stallEvery == 0);
        if (stalls) {
            // Clamped because a stall for another reason can come with none ahead.
            options.stallsAhead = std::max(options.stallsAhead - 1, 0);
            byteCount = KVD_READ_NO_DATA_NOW;
            return KVD_OK;
        }
    }
    const int32_t status = options.ownsBuffer ? readIntoOwnBuffer(chunk, byteCount)
                                              : plain_.read(&slots, kDecoderId, &chunk, &byteCount);
    // Stamped after the read, when chunkStart belongs to this chunk. The edit comes last and can
    // override the stamp and the count.
    if (options.timeStamp) chunk.timeStamp = stampOfChunk();
    if (options.editChunk) options.editChunk(chunk, byteCount);
    return status;
}

int32_t MemorySource::readIntoOwnBuffer(SourceChunk& chunk, int32_t& byteCount) {
    // As large as the whole stream, so whatever chunk comes will fit.
    scratch_.resize(bytes_.size());
    chunk.buffer = scratch_.data();
    chunk.bufferSize = static_cast<uint32_t>(scratch_.size());
    const int32_t status = plain_.read(&slots, kDecoderId, &chunk, &byteCount);

    // The copy has exactly the size of the chunk, with no stream data after it. It replaces the
    // previous chunk's buffer, so pointers from an earlier read are no longer valid.
    ownBuffer_ = Bytes(scratch_.begin(), scratch_.begin() + byteCount);
    chunk.buffer = ownBuffer_.data();
    chunk.bufferSize = static_cast<uint32_t>(ownBuffer_.size());
    return status;
}

/// A chunk has a picture of its own only if it begins right after a picture start code.
double MemorySource::stampOfChunk() const {
    // With a start code at 100, the chunk that starts at 104 matches. A chunk at 0 matches
    // nothing.
    const auto picture = std::ranges::find(pictureOffsets_, chunkStart - 4);
    if (picture == pictureOffsets_.end()) return KVD_NO_TIME;
    // The index counts pictures from 0 in stream order, each field picture on its own.
    return options.timeStamp(static_cast<int>(picture - pictureOffsets_.begin()));
}

}  // namespace kvd::test
