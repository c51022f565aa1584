#include "output/macroblock_writers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "core/frame.h"
#include "core/rounding.h"
#include "output/row_operations.h"

namespace kvd {
namespace {

/// How the writers thin out 4:4:4 chroma.
constexpr ChromaPick writerPick444(OutputConversion conversion, int reduce) {
    if (conversion == OutputConversion::kYuy2) return ChromaPick::kMean;
    const bool evenCb = (conversion == OutputConversion::kUyvy && reduce <= 4) ||
                        (conversion == OutputConversion::kYv12 && reduce <= 2);
    return evenCb ? ChromaPick::kFirstEvenCb : ChromaPick::kFirst;
}

/// A large packed picture would push the reference frames out of the caches, and be read from memory only to
/// be overwritten. Streaming avoids both, where a run is long enough to fill whole cache lines.
bool isWorthStreaming(const HostBuffer& buffer, MacroblockRun run) {
    constexpr int kLeastMacroblocks = 8;
    constexpr ptrdiff_t kLeastPixels = ptrdiff_t{1280} * 720;
    return run.count >= kLeastMacroblocks && buffer.outputWidth * buffer.outputHeight >= kLeastPixels &&
           reinterpret_cast<uintptr_t>(buffer.outputFrame) % sizeof(U8x16) == 0;
}

/// Writes runs of macroblocks of one size, chroma format and picture structure in one output format.
template <OutputConversion Conversion, int Reduce, ChromaFormat Format, bool IsField>
class RunWriter {
public:
    static void write(const HostBuffer& buffer, const PlaneRows& source, MacroblockRun run) {
        // An interlaced sequence may code 16 lines more than the buffer has.
        const int rows = std::min(kRows, buffer.outputHeight / kLineStep - run.mbY * kRows);
        if (rows <= 0) return;
        const PlaneRows rowsWritten = kSharesRows ? source.withBothFields(run.fieldParity) : source;
        if constexpr (isPlanar(Conversion)) {
            writeLuma(buffer, rowsWritten.luma, run, rows);
            writeChroma(buffer, rowsWritten.chroma, run, rows);
        } else if (Reduce == 1 && isWorthStreaming(buffer, run)) {
            writePacked<Reduce == 1>(buffer, rowsWritten, run, rows);
        } else {
            writePacked<false>(buffer, rowsWritten, run, rows);
        }
    }

private:
    static constexpr int kSide = kMacroblockSize / Reduce;
    /// At an eighth both fields share the frame's rows, and the second blends into what the first stored. So
    /// a field macroblock is written there as the rows of both fields that it covers, as in a frame picture.
    static constexpr bool kSharesRows = IsField && Reduce == 8;
    static constexpr bool kWritesOneField = IsField && !kSharesRows;
    static constexpr int kLineStep = kWritesOneField ? 2 : 1;
    static constexpr int kRows = kSharesRows ? 2 * kSide : kSide;  ///< of a macroblock, in the rows written
    static constexpr int kSpacing = chromaSpacing(Conversion);
    using Sampler = ChromaSamplerFor<Format, kSpacing, writerPick444(Conversion, Reduce)>;

    /// The run's place in a plane where a macroblock covers `width` bytes of `height` rows.
    KVD_INLINE static SampleRows place(SampleRows plane, MacroblockRun run, ptrdiff_t width,
                                       ptrdiff_t height) {
        return (kWritesOneField ? plane.field(run.fieldParity) : plane)
            .from(run.mbX * width, run.mbY * height);
    }

    template <bool Streamed>
    KVD_INLINE static void writePacked(const HostBuffer& buffer, PlaneRows source, MacroblockRun run,
                                       int rows) {
        const SampleRows packed = place({buffer.outputFrame, 2 * buffer.outputWidth}, run, 2 * kSide, kRows);
        for (int row = 0; row < rows; ++row) {
            packRow<Conversion, Sampler, kSide, Streamed>(packed[row], source.luma[row],
                                                          source.chroma[row / chromaSpacingDown(Format)],
                                                          ptrdiff_t{run.count} * kSide, AllComponents{});
        }
    }

    KVD_INLINE static void writeLuma(const HostBuffer& buffer, ConstSampleRows source, MacroblockRun run,
                                     int rows) {
        const SampleRows luma = place({buffer.outputFrame, buffer.outputWidth}, run, kSide, kRows);
        for (int row = 0; row < rows; ++row) {
            copyLumaRow<kSide>(luma[row], source[row], ptrdiff_t{run.count} * kSide, AllComponents{});
        }
    }

    KVD_INLINE static void writeChroma(const HostBuffer& buffer, ConstSampleRows source, MacroblockRun run,
                                       int lumaRows) {
        const SampleRows cbPlane{buffer.outputPlaneCb, buffer.outputWidth / kSpacing};
        const SampleRows crPlane{buffer.outputPlaneCr, buffer.outputWidth / kSpacing};
        if constexpr (kSide >= kSpacing) {
            constexpr int kChromaSide = kSide / kSpacing;
            const SampleRows cb = place(cbPlane, run, kChromaSide, kRows / kSpacing);
            const SampleRows cr = place(crPlane, run, kChromaSide, kRows / kSpacing);
            for (int row = 0; row < lumaRows / kSpacing; ++row) {
                splitChromaRow<Sampler, kChromaSide>(cb[row], cr[row],
                                                     source[row * (kSpacing / chromaSpacingDown(Format))],
                                                     ptrdiff_t{run.count} * kChromaSide, AllComponents{});
            }
        } else {
            // YVU9 at an eighth: a sample stands for two macroblocks of each of two rows, and the one written
            // last prevails. A field macroblock covers two rows, and takes the chroma of the lower one.
            constexpr int kLastRow = (kRows - kSide) / chromaSpacingDown(Format);
            const int row = run.mbY * kRows / kSpacing;
            for (int i = 0; i < run.count; ++i) {
                const uint8_t* pair = source[kLastRow] + ptrdiff_t{i} * (chromaBytesPerRow(Format) / Reduce);
                const int column = (run.mbX + i) * kSide / kSpacing;
                cbPlane[row][column] = pair[0];
                crPlane[row][column] = pair[1];
            }
        }
    }
};

// An entry's index counts, from the slowest to the fastest: the output format, the size, frame or field
// picture, the chroma format, and I or P against B picture.
constexpr size_t kEntriesPerChromaFormat = 2;
constexpr size_t kEntriesPerStructure = 3 * kEntriesPerChromaFormat;
constexpr size_t kEntriesPerSize = 2 * kEntriesPerStructure;
constexpr size_t kEntriesPerConversion = 4 * kEntriesPerSize;
constexpr size_t kEntries = 4 * kEntriesPerConversion;

size_t writerIndex(OutputConversion conversion, const PictureParameters& picture) {
    const size_t level = std::countr_zero(static_cast<unsigned>(picture.reduceCoefficient));
    return static_cast<size_t>(conversion) * kEntriesPerConversion + level * kEntriesPerSize +
           (picture.isField() ? kEntriesPerStructure : 0) +
           (static_cast<size_t>(picture.chromaFormat) - 1) * kEntriesPerChromaFormat +
           (picture.type == PictureType::kB ? 1 : 0);
}

/// A writer is told where its samples lie, so B pictures, which may bypass the frame, need none of their own.
template <size_t Index>
constexpr MacroblockWriter kWriterAt =
    RunWriter<static_cast<OutputConversion>(Index / kEntriesPerConversion),
              1 << (Index % kEntriesPerConversion / kEntriesPerSize),
              static_cast<ChromaFormat>(Index % kEntriesPerStructure / kEntriesPerChromaFormat + 1),
              Index % kEntriesPerSize >= kEntriesPerStructure>::write;

constexpr auto MacroblockWriterTable = []<size_t... Index>(std::index_sequence<Index...>) {
    return std::array<MacroblockWriter, kEntries>{kWriterAt<Index>...};
}
(std::make_index_sequence<kEntries>{});

}  // namespace

DirectOutput ccDirectOutput(OutputConversion conversion, const VideoFrame& frame,
                            const PictureParameters& picture) {
    if (frame.outputBuffer == nullptr) return {};

    HostBuffer buffer;
    buffer.outputFrame = frame.outputBuffer;
    buffer.outputWidth = static_cast<ptrdiff_t>(roundUp(frame.lumaWidth, 32));
    buffer.outputHeight = static_cast<int>(roundUp(frame.lumaHeight, 16));
    if (isPlanar(conversion)) {
        const ptrdiff_t size = buffer.outputWidth * buffer.outputHeight;
        const ptrdiff_t spacing = chromaSpacing(conversion);
        buffer.outputPlaneCr = buffer.outputFrame + size;
        buffer.outputPlaneCb = buffer.outputPlaneCr + size / (spacing * spacing);
    }
    return {MacroblockWriterTable[writerIndex(conversion, picture)], buffer};
}

void ccWritePicture(const DirectOutput& output, const VideoFrame& frame, const PictureParameters& picture) {
    const int reduce = picture.reduceCoefficient;
    const int parity = picture.fieldParity();
    const PlaneRows planes = picture.isField() ? frmPlanes(frame).field(parity) : frmPlanes(frame);
    const int height = picture.isField() ? picture.codedHeight / 2 : picture.codedHeight;
    const int columns = picture.codedWidth / kMacroblockSize;
    for (int mbY = 0; mbY < (height + kMacroblockSize - 1) / kMacroblockSize; ++mbY) {
        const PlaneRows source{planes.luma.from(0, mbY * kMacroblockSize / reduce),
                               planes.chroma.from(0, mbY * chromaRows(picture.chromaFormat) / reduce)};
        output.writer(output.buffer, source, {0, mbY, columns, parity});
    }
}

void ccFinishDirectOutput() { finishStreaming(); }

}  // namespace kvd
