/*
 * Builds frames from three separate allocations: the record, a luma plane and a chroma plane with
 * interleaved Cb and Cr. frmPlaneSizes gives the sizes, allocateFrame obtains the memory, and
 * frmInitialise or frmCopyWhole then fills in the record and the samples. The sizes in a record
 * leave out the slack behind each plane, so fills and copies don't touch it.
 */
#include "core/frame.h"

#include <algorithm>
#include <cstring>

#include "core/aligned_memory.h"
#include "core/rounding.h"

namespace kvd {
namespace {

constexpr uint64_t kPlaneUnit = 32;
constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kBlackChroma = 128;

// Bytes of chroma per luma sample along a row. Cb and Cr share the row, so at half horizontal
// resolution it is as long as a luma row, and in 4:4:4 twice as long.
uint32_t chromaScale(ChromaFormat format) { return format == ChromaFormat::k444 ? 2 : 1; }
uint32_t rowsPerChromaRow(ChromaFormat format) { return format == ChromaFormat::k420 ? 2 : 1; }

uint8_t* allocatePlane(uint64_t size, uint64_t stride) {
    const uint64_t bytes = size + planeSlack(stride);
    // The limit keeps sizes within the record's 32-bit fields and the cast to size_t lossless.
    return bytes > UINT32_MAX ? nullptr : static_cast<uint8_t*>(memAlignedAlloc(static_cast<size_t>(bytes)));
}

/// A zeroed record with planes of undefined contents.
OwnedFrame allocateFrame(uint64_t lumaSize, uint64_t chromaSize, uint64_t widestStride) {
    void* block = memAlignedAlloc(sizeof(VideoFrame));
    if (block == nullptr) return nullptr;
    // The record is zeroed and owned from here on. If a plane can't be had, the deleter frees what
    // exists, and the pointers still null do no harm.
    OwnedFrame frame(new (block) VideoFrame{});
    frame->lumaSize = static_cast<uint32_t>(lumaSize);
    frame->chromaSize = static_cast<uint32_t>(chromaSize);
    frame->lumaPlane = allocatePlane(lumaSize, widestStride);
    if (frame->lumaPlane != nullptr) frame->chromaPlane = allocatePlane(chromaSize, widestStride);
    return frame->chromaPlane != nullptr ? std::move(frame) : nullptr;
}

}  // namespace

// Only for frames whose record and planes were allocated one by one. Those of a FrameSet share one
// block and must not come here.
void frmRelease(VideoFrame* frame) {
    if (frame == nullptr) return;
    memAlignedFree(frame->lumaPlane);
    memAlignedFree(frame->chromaPlane);
    memAlignedFree(frame);
}

// The chroma rows are rounded up once more after halving. For 1280×720 in 4:2:0, 720 rows become
// 736, so luma takes 1280 × 736 = 942080 bytes; half of 736 is 368, which becomes 384, so chroma
// takes 491520.
PlaneSizes frmPlaneSizes(uint32_t width, uint32_t height, ChromaFormat format) {
    const uint64_t stride = roundUp<uint64_t>(width, kPlaneUnit);
    const uint64_t rows = roundUp<uint64_t>(height, kPlaneUnit);
    return {stride * rows,
            stride * chromaScale(format) * roundUp(rows / rowsPerChromaRow(format), kPlaneUnit),
            stride * chromaScale(format)};
}

void frmInitialise(VideoFrame& frame, uint32_t width, uint32_t height, ChromaFormat format) {
    const PlaneSizes sizes = frmPlaneSizes(width, height, format);
    frame.chromaFormat = static_cast<int32_t>(format);
    frame.reduceCoefficient = 1;
    // Width and height stay as given; only the strides and plane sizes are rounded up.
    frame.lumaWidth = width;
    frame.lumaHeight = height;
    frame.lumaStride = roundUp<uint32_t>(width, kPlaneUnit);
    frame.lumaSize = static_cast<uint32_t>(sizes.luma);
    frame.chromaWidth = width * chromaScale(format);
    frame.chromaHeight = height / rowsPerChromaRow(format);
    frame.chromaStride = frame.lumaStride * chromaScale(format);
    frame.chromaSize = static_cast<uint32_t>(sizes.chroma);
    // Comes last, as it writes as many bytes as the sizes just set, into planes that must already
    // exist.
    frmFillBlack(frame);
}

OwnedFrame frmAllocate(uint32_t width, uint32_t height, ChromaFormat format) {
    const PlaneSizes sizes = frmPlaneSizes(width, height, format);
    OwnedFrame frame = allocateFrame(sizes.luma, sizes.chroma, sizes.widestStride);
    if (frame) frmInitialise(*frame, width, height, format);
    return frame;
}

OwnedFrame frmDuplicate(const VideoFrame& source) {
    // A frame of coded bytes may count fewer of them than its picture has, which the copy must still hold.
    const uint64_t pictureSize = source.lumaStride * roundUp<uint64_t>(source.lumaHeight, kPlaneUnit);
    OwnedFrame copy = allocateFrame(std::max<uint64_t>(source.lumaSize, pictureSize), source.chromaSize,
                                    source.chromaStride);
    if (!copy) return nullptr;
    // Blackens what the source doesn't count. This must precede the copy, while copy->lumaSize
    // still tells how much was allocated.
    std::fill(copy->lumaPlane + source.lumaSize, copy->lumaPlane + copy->lumaSize, kBlackLuma);

    frmCopyWhole(source, *copy);
    return copy;
}

bool frmSameLayout(const VideoFrame& one, const VideoFrame& other) {
    return one.chromaFormat == other.chromaFormat && one.lumaSize == other.lumaSize &&
           one.chromaSize == other.chromaSize;
}

void frmCopy(const VideoFrame& source, VideoFrame& destination) {
    // The block copy below overwrites these members, so they are saved first and put back
    // afterwards. It stops at userDataKind, which leaves the destination's user data alone.
    const double chunkRate = destination.chunkRate;
    const PlaneRows planes = frmPlanes(destination);
    std::memmove(&destination, &source, offsetof(VideoFrame, userDataKind));
    destination.chunkRate = chunkRate;
    destination.lumaPlane = planes.luma.first;
    destination.chromaPlane = planes.chroma.first;
    // The host buffer stays with the source; a copy has none.
    destination.outputSlot = 0;
    destination.outputBuffer = nullptr;
    // The source's sizes govern, so the destination's planes must hold at least as much.
    std::memmove(destination.lumaPlane, source.lumaPlane, source.lumaSize);
    std::memmove(destination.chromaPlane, source.chromaPlane, source.chromaSize);
}

void frmCopyWhole(const VideoFrame& source, VideoFrame& destination) {
    frmCopy(source, destination);
    // Must follow frmCopy, which puts the destination's old rate back.
    destination.chunkRate = source.chunkRate;
    destination.userDataKind = source.userDataKind;
    destination.userDataLength = source.userDataLength;
    // The length is copied as it stands, but no more bytes than the array can hold.
    std::copy_n(source.userData, std::min<uint32_t>(source.userDataLength, KVD_USER_DATA_CAPACITY),
                destination.userData);
}

void frmFillBlack(VideoFrame& frame) {
    std::memset(frame.lumaPlane, kBlackLuma, frame.lumaSize);
    std::memset(frame.chromaPlane, kBlackChroma, frame.chromaSize);
}

// `size` must be at least lumaSize, which stays unchanged. Bytes behind the copied ones are
// undefined. On failure the frame keeps its old plane.
bool frmEnlargeLuma(VideoFrame& frame, size_t size) {
    uint8_t* plane = allocatePlane(size, frame.lumaStride);
    if (plane == nullptr) return false;
    std::memcpy(plane, frame.lumaPlane, frame.lumaSize);
    memAlignedFree(frame.lumaPlane);
    frame.lumaPlane = plane;
    return true;
}

}  // namespace kvd
