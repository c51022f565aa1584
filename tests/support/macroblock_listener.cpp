/*
 * Turns the records of the user callback into events that carry their context. Header records only
 * update the one event_, while slice and macroblock records add their data and then pass it to the
 * handler. As event_ is reused, each event still holds what earlier ones left in it, and a handler
 * that wants to keep one must copy it, as recordEvents() does.
 */
#include "support/macroblock_listener.h"

#include <algorithm>
#include <utility>

#include "support/test_stream.h"

namespace kvd::test {

MacroblockListener::MacroblockListener(VideoStream* stream, Handler handler)
    : stream_(stream), handler_(std::move(handler)) {
    // A lambda without captures converts to a plain function pointer, so the object has to come
    // back through userPointer. Its address must not change while it is registered, hence no
    // copies.
    const UserCallback callback = [](const CallbackRecord* record) {
        auto& self = *static_cast<MacroblockListener*>(record->userPointer);
        const bool isHeader = record->code < EVENT_SLICE || record->code == EVENT_USER_DATA;
        isHeader ? self.noteHeader(*record) : self.noteMacroblock(*record);
        return 0;
    };
    kvdSetVideoUserCallback(stream, callback, this);
}

// Without this the stream would keep a pointer to a dead object. The stream must outlive the
// listener.
MacroblockListener::~MacroblockListener() { kvdSetVideoUserCallback(stream_, nullptr, nullptr); }

void MacroblockListener::noteHeader(const CallbackRecord& record) {
    if (record.code == EVENT_SEQUENCE_HEADER) {
        // Everything but the picture count starts afresh, so a sequence counts as MPEG-1 until a
        // sequence extension follows.
        event_ = {.picture = event_.picture};
    } else if (record.code == EVENT_SEQUENCE_EXTENSION) {
        const auto& fields =
            *static_cast<const SequenceExtensionRecord*>(record.headers[KVD_HEADER_SEQUENCE_EXTENSION]);
        event_.mpeg2 = true;
        event_.interlaced = !fields.progressiveSequence;
    } else if (record.code == EVENT_PICTURE_HEADER) {
        const auto& fields = *static_cast<const PictureHeaderRecord*>(record.headers[KVD_HEADER_PICTURE]);
        ++event_.picture;
        event_.pictureType = fields.pictureCodingType;
        event_.fullPel = {fields.fullPelForward != 0, fields.fullPelBackward != 0};
    } else if (record.code == EVENT_PICTURE_CODING_EXTENSION) {
        const auto& fields = *static_cast<const PictureCodingExtensionRecord*>(
            record.headers[KVD_HEADER_PICTURE_CODING_EXTENSION]);
        event_.structure = fields.pictureStructure;
        event_.topFieldFirst = fields.topFieldFirst != 0;
    }
}

void MacroblockListener::noteMacroblock(const CallbackRecord& record) {
    event_.code = record.code;
    if (record.code == EVENT_SLICE) {
        event_.slice = *record.header;
        firstInSlice_ = true;
    } else if (record.code == EVENT_MACROBLOCK_HEADER) {
        event_.macroblock = *record.blocks;
        const bool hasRun = !std::exchange(firstInSlice_, false) && event_.pictureType != KVD_PICTURE_I;
        event_.address = hasRun ? record.blocks->prevMbAddress + 1 : record.blocks->mbAddress;
    } else if (record.code == EVENT_MACROBLOCK_COEFFICIENTS) {
        event_.blockCount = static_cast<int>(record.blockCount);
        for (size_t block = 0; block < record.blockCount; ++block) {
            const auto [low, high] = record.bitPosition[block];
            // Joins two 32-bit halves: low 5 and high 1 give 4294967301. at() throws for a block
            // beyond the twelfth, before the coefficients are touched.
            event_.bitPositions.at(block) = uint64_t{high} << 32 | low;
            std::ranges::copy(record.coefficients[block], event_.coefficients[block].begin());
        }
    } else if (event_.reportsSamples()) {
        event_.slice = *record.header;
        event_.macroblock = *record.blocks;
        std::copy_n(record.motionVectors, event_.vectors.size(), event_.vectors.begin());
    }
    handler_(event_);
    // Steps only after the handler has seen the address of this macroblock.
    if (event_.reportsSamples()) ++event_.address;
}

std::vector<MacroblockEvent> recordEvents(TestStream& stream, int picture) {
    std::vector<MacroblockEvent> events;
    // Pictures are counted from 1, starting with the first header this listener sees, which leaves
    // 0 free to mean all.
    const MacroblockListener listener(stream, [&](const MacroblockEvent& event) {
        if (picture == 0 || event.picture == picture) events.push_back(event);
    });
    stream.playAll();
    return events;
}

}  // namespace kvd::test
