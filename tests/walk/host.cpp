/*
 * Plays the application that lends its buffers to the library, and notes where the library breaks
 * its promises about slots. The library calls onMemory, which has makeBuffers size the buffers and
 * announce lend one to a picture; receive then checks the finished frame against that slot, and
 * giveBack returns it. start() must come before these, as it makes the slots. A broken promise
 * throws nothing: problem() stores it until takeProblem() collects it.
 */
#include "walk/host.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace kvd::walk {
namespace {

// onMemory is static and gets no pointer to its Host, so it finds it here. Callbacks must
// therefore arrive on the thread that made the Host, and a second Host on that thread would take
// them over.
thread_local Host* activeHost = nullptr;

/// Whole macroblock rows, as output.h lays a buffer out.
size_t paddedHeight(const VideoFrame& frame) { return (frame.lumaHeight + 15) / 16 * 16; }

// YV12 adds two quarter-size chroma planes to the luma; the packed formats take two bytes a pixel.
// With stride 64 and height 40, padded to 48 rows, the area is 3072, so YV12 needs 4608 bytes and
// the others 6144.
size_t bufferSize(const VideoFrame& frame, uint32_t format) {
    const size_t area = size_t{frame.lumaStride} * paddedHeight(frame);
    return format == KVD_FORMAT_YV12 ? area + area / 2 : 2 * area;
}

struct Sample {
    size_t offset;   ///< In the buffer.
    size_t picture;  ///< In planarBytes().
};

/// Where each sample of the frame lies in the buffer. Chroma is listed only where the format keeps the
/// frame's own samples: YV12 from 4:2:0 and the packed formats from 4:2:2. Elsewhere it is resampled as
/// the macroblock writers choose, which macroblock_writers_test.cpp pins.
std::vector<Sample> layout(const VideoFrame& frame, uint32_t format) {
    const size_t width = frame.lumaWidth, height = frame.lumaHeight, stride = frame.lumaStride;
    const bool packed = format != KVD_FORMAT_YV12;
    // In the packed formats luma is every second byte, from byte 0 in YUY2 and from byte 1 in
    // UYVY: the pixel at x = 3 is at byte 6 or 7 of its row.
    const size_t lumaStep = packed ? 2 : 1, lumaFirst = format == KVD_FORMAT_UYVY ? 1 : 0;
    std::vector<Sample> samples;
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x)
            samples.push_back({y * stride * lumaStep + x * lumaStep + lumaFirst, y * width + x});

    const size_t pairs = (frame.chromaWidth + 1) / 2, rows = frame.chromaHeight;
    // In the planar picture the whole Cb plane follows the luma, and the Cr plane follows Cb.
    const size_t cbStart = width * height, crStart = cbStart + pairs * rows;
    const bool copies = packed ? frame.chromaFormat == KVD_CHROMA_422 : frame.chromaFormat == KVD_CHROMA_420;
    if (!copies) return samples;
    for (size_t y = 0; y < rows; ++y) {
        for (size_t x = 0; x < pairs; ++x) {
            const size_t picture = y * pairs + x;
            if (packed) {
                // Two pixels share four bytes, with Cr two bytes after Cb. For x = 1, YUY2 has
                // them at bytes 5 and 7 of the row and UYVY at 4 and 6.
                const size_t cb = y * 2 * stride + 4 * x + (format == KVD_FORMAT_UYVY ? 0 : 1);
                samples.push_back({cb, cbStart + picture});
                samples.push_back({cb + 2, crStart + picture});
            } else {
                // YV12 stores Cr before Cb. With stride 64 and 48 rows, Cr starts at 3072 and Cb
                // at 3840.
                const size_t crPlane = stride * paddedHeight(frame), cbPlane = crPlane + crPlane / 4;
                samples.push_back({cbPlane + y * (stride / 2) + x, cbStart + picture});
                samples.push_back({crPlane + y * (stride / 2) + x, crStart + picture});
            }
        }
    }
    return samples;
}

/// The first sample where the buffer doesn't show the picture, if any.
std::optional<Sample> firstDifference(const std::vector<Sample>& samples, const uint8_t* buffer,
                                      const test::Bytes& picture) {
    for (const Sample& sample : samples)
        if (buffer[sample.offset] != picture[sample.picture]) return sample;
    return std::nullopt;
}

}  // namespace

Host::Host() { activeHost = this; }

Host::~Host() { activeHost = nullptr; }

void Host::start(VideoStream* stream, uint32_t format, int slots) {
    for (test::Bytes& buffer : buffers_) retired_.push_back(std::move(buffer));
    format_ = format;
    slots_.assign(slots, {});
    buffers_.assign(slots, {});
    kept_.clear();
    givenBackLast_ = -1;
    // The slots and buffers are already in place here, so a callback made during these calls would
    // find them.
    if (kvdSetVideoConversionType(stream, format) != KVD_OK) problem("kvdSetVideoConversionType refused");
    if (kvdSetMemoryManager(stream, onMemory, slots) != KVD_OK) problem("kvdSetMemoryManager refused");
}

// shows and the checksum survive, so that receive() can still recognise a queued copy of a freed
// frame. kept_ survives too, so the host may still give a freed slot back.
void Host::freeAll() {
    for (Slot& slot : slots_) slot.held = slot.announced = false;
}

void Host::makeBuffers(const VideoFrame& frame) {
    freeAll();
    const size_t size = bufferSize(frame, format_);
    for (test::Bytes& buffer : buffers_) {
        retired_.push_back(std::move(buffer));
        buffer.assign(size, 0);
    }
}

void Host::releaseAll() {
    for (Slot& slot : slots_) slot.held = false;
}

Host::Memo Host::remember() const { return {slots_}; }

// Only the slots are put back. Buffers, kept_, givenBackLast_ and the announced list keep what
// happened in between.
void Host::restore(const Memo& memo) { slots_ = memo.slots; }

int32_t Host::onMemory(int32_t code, void* argument) {
    if (!activeHost) return 0;
    // "A new picture size ... frees every slot", and the host makes buffers of that size.
    if (code == MEM_FRAMES_MADE) activeHost->makeBuffers(*static_cast<VideoFrame*>(argument));
    // The argument is taken for a frame under these two codes only; any other code is answered
    // without touching it.
    if (code == MEM_PICTURE_START) activeHost->announce(*static_cast<VideoFrame*>(argument));
    return 0;
}

void Host::announce(VideoFrame& frame) {
    // Cleared first, so that each early return below leaves the picture without a buffer.
    frame.outputBuffer = nullptr;
    const int slot = frame.outputSlot;
    if (slot == KVD_NO_SLOT) return;
    if (slot < 0 || slot >= static_cast<int>(slots_.size()))
        return problem("MEM_PICTURE_START with slot " + std::to_string(slot) + " of " +
                       std::to_string(slots_.size()));
    // "Each frame takes a slot ... until kvdSetMemoryAvailable() gives it back."
    if (slots_[slot].held) problem("slot " + std::to_string(slot) + " taken while the host holds it");
    // "The slot given back last is never the next one taken".
    if (slot == givenBackLast_)
        problem("slot " + std::to_string(slot) + ", given back last, is the next one taken");
    // The rule covers only the very next slot taken. After slot 2 is given back, taking slot 0 and
    // then slot 2 is fine.
    givenBackLast_ = -1;

    test::Bytes& buffer = buffers_[slot];
    const size_t size = bufferSize(frame, format_);
    // A picture of another size than the frames made last would overrun the host's buffer.
    if (buffer.size() < size && !buffer.empty())
        return problem("MEM_PICTURE_START for a picture larger than the buffers made for the frames");
    // After start() the buffers are empty and get their size here. One that is too large is
    // replaced as well, because the layout and the checksum go by the exact size.
    if (buffer.size() != size) {
        retired_.push_back(std::move(buffer));
        buffer.assign(size, 0);
    }
    frame.outputBuffer = buffer.data();
    slots_[slot].announced = true;
    // The new picture will overwrite the buffer, so the old frame may no longer pass as a repeat
    // from the queue.
    slots_[slot].shows = false;
    announced_.push_back(slot);
}

void Host::receive(const VideoFrame& frame, const test::Bytes* picture, bool copies) {
    const int slot = frame.outputSlot;
    const std::string name = "frame " + std::to_string(frame.displayNumber);
    if (slot == KVD_NO_SLOT) {
        if (frame.outputBuffer) problem(name + " has KVD_NO_SLOT and a buffer");
        // Without a queue, the host needs three slots beside those it holds.
        const auto held = std::ranges::count_if(slots_, [](const Slot& s) { return s.held; });
        // With four slots, one held leaves three free, so a missing slot is reported; with two
        // held it is accepted.
        if (!copies && held + 3 <= std::ssize(slots_))
            problem(name + " has KVD_NO_SLOT while the host holds " + std::to_string(held) + " of " +
                    std::to_string(slots_.size()) + " slots");
        return;
    }
    if (slot < 0 || slot >= static_cast<int>(slots_.size()))
        return problem(name + " has slot " + std::to_string(slot) + " of " + std::to_string(slots_.size()));
    Slot& state = slots_[slot];
    const std::string where = name + " in slot " + std::to_string(slot);
    // The pointer tells a current buffer from a retired one. Returning here also keeps the
    // comparison below from running on the wrong memory.
    if (frame.outputBuffer != buffers_[slot].data() || frame.outputBuffer == nullptr)
        return problem(where + (frame.outputBuffer ? " points at another buffer" : " has a null buffer"));
    // A copy from the frame queue may come again with its slot while its buffer still shows it.
    const bool sameAsShown = state.shows && state.number == frame.displayNumber &&
                             state.reduce == frame.reduceCoefficient &&
                             state.checksum == bufferChecksum(slot);
    // A repeat of the same frame is accepted in either state. Otherwise a slot must have been
    // announced, and must not be in the host's hands.
    if (state.held && !sameAsShown)
        problem(where + ", while the host holds that slot for frame " + std::to_string(state.number));
    else if (!state.held && !state.announced && !sameAsShown)
        problem(where + " without MEM_PICTURE_START");
    const test::Bytes& buffer = buffers_[slot];
    // Without a picture to compare with, only the slot rules are checked.
    const auto sample =
        picture ? firstDifference(layout(frame, format_), buffer.data(), *picture) : std::nullopt;
    if (sample)
        problem(where + ": its buffer has " + std::to_string(buffer[sample->offset]) + " at byte " +
                std::to_string(sample->offset) + ", where the picture has " +
                std::to_string((*picture)[sample->picture]));
    // The slot is now held and its announcement used up, so handing out another frame takes a new
    // MEM_PICTURE_START. The checksum covers the padding and resampled chroma too, which the
    // sample comparison leaves out.
    state = {true, false, true, frame.displayNumber, frame.reduceCoefficient, bufferChecksum(slot)};
    // A repeated frame keeps its old place, so kept_ stays ordered by age and has each slot once.
    if (std::ranges::find(kept_, slot) == kept_.end()) kept_.push_back(slot);
}

test::Bytes Host::bufferLuma(const VideoFrame& frame) const {
    test::Bytes luma;
    const size_t lumaSamples = size_t{frame.lumaWidth} * frame.lumaHeight;
    for (const Sample& sample : layout(frame, format_)) {
        // layout() lists the luma first, in picture order, so the first chroma sample ends the
        // copy.
        if (sample.picture >= lumaSamples) break;
        luma.push_back(frame.outputBuffer[sample.offset]);
    }
    return luma;
}

bool Host::shows(const VideoFrame& frame, const test::Bytes& picture) const {
    return !firstDifference(layout(frame, format_), frame.outputBuffer, picture);
}

void Host::giveBackOldest(VideoStream* stream) {
    if (!kept_.empty()) giveBack(stream, kept_.front());
}

void Host::giveBack(VideoStream* stream, int slot) {
    const auto kept = std::ranges::find(kept_, slot);
    // A slot that isn't kept is ignored, so giving one back twice reaches the library once.
    if (kept == kept_.end()) return;
    kept_.erase(kept);
    // A slot that was freed since may already hold a picture on its way; the host's word changes nothing.
    if (slots_[slot].held) slots_[slot] = {};
    // Noted before the call, so that an announcement made during it is checked too.
    givenBackLast_ = slot;
    const int32_t status = kvdSetMemoryAvailable(stream, slot);
    if (status != KVD_OK)
        problem("kvdSetMemoryAvailable(" + std::to_string(slot) + ") answered " + std::to_string(status));
}

std::vector<int> Host::takeAnnounced() { return std::exchange(announced_, {}); }

std::string Host::takeProblem() { return std::exchange(problem_, {}); }

void Host::checkHeldBuffers() {
    // Slots that are not held are skipped, since the library may be writing a picture into them.
    for (size_t slot = 0; slot < slots_.size(); ++slot)
        if (slots_[slot].held && bufferChecksum(static_cast<int>(slot)) != slots_[slot].checksum)
            problem("the buffer of slot " + std::to_string(slot) + ", which the host holds for frame " +
                    std::to_string(slots_[slot].number) + ", was written");
}

void Host::problem(const std::string& what) {
    // Later findings may only follow from the first, so they are dropped until takeProblem()
    // empties the text.
    if (problem_.empty()) problem_ = what;
}

uint32_t Host::bufferChecksum(int slot) const { return test::crc32(buffers_[slot]); }

}  // namespace kvd::walk
