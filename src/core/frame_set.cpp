/*
 * Carves the records and planes of a whole set of frames out of one allocation, which block_ owns.
 * The constructor adds up the room needed, allocates it, then hands out parts in turn. If memory
 * is short it returns early and leaves the set empty, which callers must check.
 */
#include "core/frame_set.h"

#include "core/aligned_memory.h"
#include "core/frame.h"
#include "core/rounding.h"
#include "platform/pages.h"

namespace kvd {
namespace {

/// What a record or a plane takes of the block, with a gap behind it in which a sanitizer sees overruns.
uint64_t roomFor(uint64_t size) { return roundUp<uint64_t>(size, kBlockAlignment) + kBlockAlignment; }

}  // namespace

FrameSet::FrameSet(uint32_t width, uint32_t height, ChromaFormat format) {
    const PlaneSizes sizes = frmPlaneSizes(width, height, format);
    const uint64_t lumaBytes = sizes.luma + planeSlack(sizes.widestStride);
    const uint64_t chromaBytes = sizes.chroma + planeSlack(sizes.widestStride);
    const uint64_t needed =
        frames_.size() * (roomFor(sizeof(VideoFrame)) + roomFor(lumaBytes) + roomFor(chromaBytes));
    // From a quarter of a large page upwards, the block is aligned to large pages and rounded up
    // to whole ones.
    const bool large = needed >= kLargePageSize / 4;
    const size_t alignment = large ? kLargePageSize : kBlockAlignment;
    const uint64_t size = roundUp<uint64_t>(needed, alignment);
    if (size > PTRDIFF_MAX) return;

    // Aligned delete must be given the alignment used by new, so the deleter carries it.
    const Deleter deleter{std::align_val_t{alignment}};
    block_ = {
        static_cast<uint8_t*>(::operator new(static_cast<size_t>(size), deleter.alignment, std::nothrow)),
        deleter};
    if (empty()) return;
    if (large) preferLargePages(block_.get(), static_cast<size_t>(size));

    uint8_t* next = block_.get();
    // Advances by the same roomFor that `needed` was summed from, so the parts always fit. A part
    // of 1000 bytes takes 1536, of which the last 536 are poisoned.
    const auto take = [&](uint64_t bytes) {
        uint8_t* const part = next;
        next += roomFor(bytes);
        poisonBytes(part + bytes, next - part - static_cast<size_t>(bytes));
        return part;
    };
    for (VideoFrame*& frame : frames_) {
        frame = new (take(sizeof(VideoFrame))) VideoFrame{};
        frame->lumaPlane = take(lumaBytes);
        frame->chromaPlane = take(chromaBytes);
        // Needs both planes in place, since it paints them black.
        frmInitialise(*frame, width, height, format);
    }
}

}  // namespace kvd
