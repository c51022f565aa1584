// Whole frames into YUY2, UYVY, YV12 and YVU9. Chroma samples are picked, never interpolated.
#pragma once

#include <algorithm>

#include "core/rounding.h"
#include "output/conversion_params.h"
#include "output/row_operations.h"

namespace kvd {

/// The row filter that replaces the components which the host has switched off.
class YuvConstants {
public:
    // A kept component gets mask 0xFF and fill 0, so its bytes pass unchanged; a switched-off one
    // gets mask 0 and its neutral value. The row loops thus run the same instructions for every
    // setting, without a branch.
    explicit YuvConstants(const ConversionParams& params)
        : lumaKeepMask_(U8x16::splat(params.keepLuma ? 0xFF : 0)),
          lumaFill_(U8x16::splat(params.keepLuma ? 0 : kNeutralLuma)),
          chromaKeepMask_(pairs(params.keepCb ? 0xFF : 0, params.keepCr ? 0xFF : 0)),
          chromaFill_(pairs(params.keepCb ? 0 : kNeutralChroma, params.keepCr ? 0 : kNeutralChroma)) {}

    KVD_INLINE U8x16 luma(U8x16 samples) const { return (samples & lumaKeepMask_) | lumaFill_; }
    KVD_INLINE U8x16 chroma(U8x16 pairs) const { return (pairs & chromaKeepMask_) | chromaFill_; }

private:
    // Repeats Cb, Cr, Cb, Cr over the register, the byte order in which the samplers deliver
    // chroma.
    static U8x16 pairs(uint8_t cb, uint8_t cr) {
        return interleaveLow<1>(U8x16::splat(cb), U8x16::splat(cr));
    }

    U8x16 lumaKeepMask_, lumaFill_, chromaKeepMask_, chromaFill_;
};

template <OutputConversion Conversion, ChromaFormat Format>
void ccFrameToPacked(const ConversionParams& params) {
    constexpr ChromaPick kPick =
        Conversion == OutputConversion::kUyvy ? ChromaPick::kFirstEvenCb : ChromaPick::kFirst;
    using Sampler = ChromaSamplerFor<Format, chromaSpacing(Conversion), kPick>;
    constexpr int kRowsPerChromaRow = chromaSpacingDown(Format);
    // The span loop leaves out any remainder below this unit, so the pitch must be a multiple of
    // 16 bytes wherever it limits the width.
    constexpr int kPitchUnit = 8;  // pixels in 16 bytes

    // In an interlaced 4:2:0 frame a chroma row serves two rows of its own field.
    const int fields = Format == ChromaFormat::k420 && !params.progressive ? 2 : 1;
    // Rounds up to whole chroma rows of each field, but stays inside the destination: an
    // interlaced 4:2:0 height of 1082 gives 1084 rows if dstHeight allows.
    const int rows = std::min(roundUp(params.height, fields * kRowsPerChromaRow), params.dstHeight);
    const ptrdiff_t width = std::min(roundUp<ptrdiff_t>(params.width, 16), params.dstPitch / 2);
    const SampleRows packed{params.dst0, params.dstPitch};
    const YuvConstants constants(params);
    for (int row = 0; row < rows; ++row) {
        // Interlaced 4:2:0 rows 0 to 7 take chroma rows 0, 1, 0, 1, 2, 3, 2, 3, which keeps the
        // parity of the row; progressive ones take 0, 0, 1, 1, 2, 2, 3, 3.
        const int chromaRow = fields == 2 ? row / 4 * 2 + row % 2 : row / kRowsPerChromaRow;
        packRow<Conversion, Sampler, kPitchUnit>(packed[row], params.luma[row], params.chroma[chromaRow],
                                                 width, constants);
    }
}

template <OutputConversion Conversion, ChromaFormat Format>
void ccFrameToPlanar(const ConversionParams& params) {
    constexpr ChromaPick kPick =
        Conversion == OutputConversion::kYv12 ? ChromaPick::kSecondEvenCb : ChromaPick::kFirst;
    constexpr int kSpacing = chromaSpacing(Conversion);
    using Sampler = ChromaSamplerFor<Format, kSpacing, kPick>;
    constexpr int kPitchUnit = 16;

    // Rows are copied by pitch, padding included, up to the smaller of the two; that width must be
    // a multiple of 16 for the spans to cover it.
    const ptrdiff_t width = std::min(params.luma.step, params.dstPitch);
    const YuvConstants constants(params);
    const SampleRows luma{params.dst0, params.dstPitch};
    for (int row = 0; row < params.height; ++row) {
        copyLumaRow<kPitchUnit>(luma[row], params.luma[row], width, constants);
    }

    // Cr goes to the first chroma plane and Cb to the second. Their pitch is derived from the luma
    // pitch.
    const SampleRows cr{params.dst1, params.dstPitch / kSpacing};
    const SampleRows cb{params.dst2, params.dstPitch / kSpacing};
    for (int row = 0; row < params.height / kSpacing; ++row) {
        // Goes through the luma row: for YVU9 from 4:2:0, output row 3 starts at luma row 12 and
        // takes chroma row 6, so the odd chroma rows are passed over.
        const int chromaRow = row * kSpacing / chromaSpacingDown(Format);
        splitChromaRow<Sampler, kPitchUnit / kSpacing>(cb[row], cr[row], params.chroma[chromaRow],
                                                       width / kSpacing, constants);
    }
}

}  // namespace kvd
