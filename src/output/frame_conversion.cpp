/*
 * Turns a frame into a host's RGB or YUV layout by looking up a kernel and calling it once for the
 * whole frame. Compile-time tables, one for each pairing of red-blue order and kernel form, hold
 * the layouts and kernels; a format number picks the entry and the frame's chroma format the
 * kernel within it. The two public entry points differ in where the planes come from, then meet in
 * `convert`, which makes the last checks and fills in the kernel's parameters. The only state kept
 * between calls is the detected kernel form.
 */
#include "output/frame_conversion.h"

#include <array>
#include <limits>
#include <optional>
#include <utility>

#include "core/frame.h"
#include "output/formats.h"
#include "output/rgb_kernels.h"
#include "output/rgb_kernels_avx2.h"
#include "output/yuv_kernels.h"

namespace kvd {
namespace {

constexpr int kPitchAlignment = 16;

/// An output format's layout and its kernels.
struct OutputFormat {
    // Sets the least pitch that `convert` accepts for a given width.
    int bytesPerPixel;  ///< in the first plane
    int planeSpacing;   ///< how many times narrower and lower the chroma planes are; 0 without them
    // Indexed by `chromaFormat - KVD_CHROMA_420`, so the order must follow the chroma format's
    // numbers.
    std::array<ConversionKernel, 3> kernels;  ///< for 4:2:0, 4:2:2 and 4:4:4 frames
};

// The format numbers of the RGB layouts double as the `Depth` argument.
template <int Depth, bool SwapRB>
constexpr OutputFormat kRgb = {
    kRgbBytesPerPixel<Depth>,
    0,
    {ccFrameToRgb<Depth, ChromaFormat::k420, SwapRB>, ccFrameToRgb<Depth, ChromaFormat::k422, SwapRB>,
     ccFrameToRgb<Depth, ChromaFormat::k444, SwapRB>}};

#if KVD_HAS_AVX2
template <bool SwapRB>
constexpr OutputFormat kRgb32Avx2 = {
    kRgbBytesPerPixel<32>,
    0,
    {ccFrameToRgb32Avx2<ChromaFormat::k420, SwapRB>, ccFrameToRgb32Avx2<ChromaFormat::k422, SwapRB>,
     ccFrameToRgb32Avx2<ChromaFormat::k444, SwapRB>}};
#else
// Without AVX2 in the build the name still exists, so a request for that form gets the ordinary
// 32-bit kernels.
template <bool SwapRB>
constexpr OutputFormat kRgb32Avx2 = kRgb<KVD_FORMAT_RGB32, SwapRB>;
#endif

template <OutputConversion Conversion>
constexpr OutputFormat kPacked = {
    2,
    0,
    {ccFrameToPacked<Conversion, ChromaFormat::k420>, ccFrameToPacked<Conversion, ChromaFormat::k422>,
     ccFrameToPacked<Conversion, ChromaFormat::k444>}};

// One byte a pixel describes the Y plane alone; the chroma planes follow from the spacing.
template <OutputConversion Conversion>
constexpr OutputFormat kPlanar = {
    1,
    chromaSpacing(Conversion),
    {ccFrameToPlanar<Conversion, ChromaFormat::k420>, ccFrameToPlanar<Conversion, ChromaFormat::k422>,
     ccFrameToPlanar<Conversion, ChromaFormat::k444>}};

/// The four RGB depths, then the YUV formats in the order of `OutputConversion`.
template <bool SwapRB, KernelForm Form>
constexpr std::array<OutputFormat, 8> FrameConversionKernelTable = {
    kRgb<KVD_FORMAT_RGB15, SwapRB>,
    kRgb<KVD_FORMAT_RGB16, SwapRB>,
    kRgb<KVD_FORMAT_RGB24, SwapRB>,
    Form == KernelForm::kAvx2 ? kRgb32Avx2<SwapRB> : kRgb<KVD_FORMAT_RGB32, SwapRB>,
    kPacked<OutputConversion::kYuy2>,
    kPacked<OutputConversion::kUyvy>,
    kPlanar<OutputConversion::kYv12>,
    kPlanar<OutputConversion::kYvu9>};

// Returns a reference to a table with static storage, which is why `findFormat` may hand out
// pointers into it.
template <KernelForm Form>
const auto& tableFor(uint32_t flags) {
    return (flags & CONVERT_FLAG_SWAP_RB) != 0 ? FrameConversionKernelTable<true, Form>
                                               : FrameConversionKernelTable<false, Form>;
}

// Null for a format number that names no output.
const OutputFormat* findFormat(int32_t format, uint32_t flags, KernelForm form) {
    constexpr size_t kFirstYuv = 4;
    const auto& table =
        form == KernelForm::kAvx2 ? tableFor<KernelForm::kAvx2>(flags) : tableFor<KernelForm::kSse2>(flags);
    switch (format) {
        case KVD_FORMAT_RGB15: return &table[0];
        case KVD_FORMAT_RGB16: return &table[1];
        case KVD_FORMAT_RGB24: return &table[2];
        case KVD_FORMAT_RGB32: return &table[3];
        default:
            const auto conversion = outputConversionOf(format);
            // The YUV entries follow the four RGB ones, so the enumerator with value 1 lands at
            // index 5. Reordering the table or the enumeration breaks this.
            return conversion ? &table[kFirstYuv + static_cast<size_t>(*conversion)] : nullptr;
    }
}

Status convert(const VideoFrame& frame, const OutputFormat& format, DestinationPlanes planes, int32_t pitch,
               int32_t height, uint32_t flags) {
    const bool planesGiven = format.planeSpacing == 0 || (planes.cr != nullptr && planes.cb != nullptr);
    // The product is taken in 64 bits because a huge width would wrap in 32. For RGB24 at width
    // 100, a row has 300 bytes, yet the pitch must be at least 304, the next multiple of 16.
    const bool pitchFits =
        pitch > 0 && pitch % kPitchAlignment == 0 && pitch >= int64_t{frame.lumaWidth} * format.bytesPerPixel;
    // The chroma format has to pass here before it serves as an array index below.
    if (!planesGiven || !pitchFits || !chromaFormatOf(frame) || (flags & KVD_CONVERT_ALL_COMPONENTS) == 0) {
        return ERR_BAD_ARGUMENT;
    }
    format.kernels[frame.chromaFormat - KVD_CHROMA_420]({
        .luma = frmPlanes(frame).luma,
        .chroma = frmPlanes(frame).chroma,
        .width = static_cast<int>(frame.lumaWidth),
        .height = static_cast<int>(frame.lumaHeight),
        .progressive = frame.progressiveFrame != 0,
        .dst0 = planes.first,
        .dst1 = planes.cr,
        .dst2 = planes.cb,
        .dstPitch = pitch,
        .dstHeight = height,
        .keepLuma = (flags & CONVERT_FLAG_LUMA) != 0,
        .keepCb = (flags & CONVERT_FLAG_CB) != 0,
        .keepCr = (flags & CONVERT_FLAG_CR) != 0,
    });
    return KVD_OK;
}

}  // namespace

KernelForm ccWidestKernelForm() {
    static const KernelForm widest = hasAvx2() ? KernelForm::kAvx2 : KernelForm::kSse2;
    return widest;
}

Status ccConvertFrame(const VideoFrame& frame, int32_t format, uint8_t* buffer, int32_t pitch, int32_t height,
                      uint32_t flags, KernelForm form) {
    const OutputFormat* output = findFormat(format, flags, form);
    const int64_t size = int64_t{pitch} * height;
    // `cmp_greater_equal` keeps a negative height from turning into a huge unsigned one. A 4:2:0
    // frame of 479 rows needs a height of 480.
    const bool heightFits = std::cmp_greater_equal(height, frame.lumaHeight) &&
                            (frame.chromaFormat != KVD_CHROMA_420 || height % 2 == 0);
    if (output == nullptr || !heightFits || size <= 0 || !std::in_range<ptrdiff_t>(size)) {
        return ERR_BAD_ARGUMENT;
    }

    DestinationPlanes planes{buffer, nullptr, nullptr};
    // Cr comes first, then Cb. With pitch 720 and height 480, Y takes 345600 bytes; at spacing 2
    // Cr starts there and Cb 86400 bytes later, at 432000. Packed formats have spacing 0 and must
    // skip the division.
    if (const int64_t spacing = output->planeSpacing; spacing != 0) {
        planes.cr = buffer + size;
        planes.cb = planes.cr + size / (spacing * spacing);
    }
    return convert(frame, *output, planes, pitch, height, flags);
}

Status ccConvertFrameToPlanes(const VideoFrame& frame, int32_t format, DestinationPlanes planes,
                              int32_t pitch, uint32_t flags, KernelForm form) {
    const OutputFormat* output = findFormat(format, flags, form);
    if (output == nullptr) return ERR_BAD_ARGUMENT;
    // No height is known here, so the limit is put out of reach and the kernel's own row count
    // decides where writing ends.
    return convert(frame, *output, planes, pitch, std::numeric_limits<int32_t>::max(), flags);
}

}  // namespace kvd
