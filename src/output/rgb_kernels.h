// Whole frames into packed RGB: ITU-R BT.601, from studio range to full range.
//
// Chroma is replicated. Every product is truncated to quarter levels on its own and nothing is rounded,
// so white comes out as 254; hosts compare these bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>

#include "core/rounding.h"
#include "output/conversion_params.h"
#include "output/row_operations.h"

namespace kvd {

constexpr int rgbBytesPerPixel(int depth) { return (depth + 7) / 8; }

/// Eight pixels' red, green and blue, or a share of them, in quarter levels.
struct RgbTerms {
    I16x8 red, green, blue;
};

/// Sixteen pixels.
struct RgbPixels {
    U8x16 red, green, blue;
};

/// The colour arithmetic. A neutral component adds nothing, so switching one off only changes a constant.
class RgbConstants {
public:
    explicit RgbConstants(const ConversionParams& params)
        : lumaScale_(I16x8::splat(params.keepLuma ? kLumaScale : 0)),
          crToR_(I16x8::splat(params.keepCr ? kCrToR : 0)),
          crToG_(I16x8::splat(params.keepCr ? kCrToG : 0)),
          cbToG_(I16x8::splat(params.keepCb ? kCbToG : 0)),
          cbToB_(I16x8::splat(params.keepCb ? kCbToB : 0)) {}

    /// What eight Cb/Cr pairs add to the left and the right half of their sixteen pixels.
    KVD_INLINE std::array<RgbTerms, 2> chromaTerms(U8x16 pairs) const {
        const U8x16 centred = pairs ^ U8x16::splat(kNeutralChroma);
        const I16x8 cb = (centred.as<I16x8>() << 8) >> (8 - kOperandShift);
        const I16x8 cr = (centred.as<I16x8>() >> 8) << kOperandShift;
        const I16x8 red = multiplyHigh(cr, crToR_);
        const I16x8 green = multiplyHigh(cr, crToG_) + multiplyHigh(cb, cbToG_);
        const I16x8 blue = multiplyHigh(cb, cbToB_);
        return {
            {{interleaveLow<2>(red, red), interleaveLow<2>(green, green), interleaveLow<2>(blue, blue)},
             {interleaveHigh<2>(red, red), interleaveHigh<2>(green, green), interleaveHigh<2>(blue, blue)}}};
    }

    KVD_INLINE RgbPixels pixels(U8x16 luma, const std::array<RgbTerms, 2>& chroma) const {
        const U8x16 aboveBlack = subtractSaturated(luma, U8x16::splat(kNeutralLuma));
        const I16x8 left = multiplyHigh(widenLow(aboveBlack) << kOperandShift, lumaScale_);
        const I16x8 right = multiplyHigh(widenHigh(aboveBlack) << kOperandShift, lumaScale_);
        const auto channel = [&](I16x8 RgbTerms::*term) {
            return packClamped((left + chroma[0].*term) >> 2, (right + chroma[1].*term) >> 2);
        };
        return {channel(&RgbTerms::red), channel(&RgbTerms::green), channel(&RgbTerms::blue)};
    }

private:
    // The matrix, in units of 1/4096.
    static constexpr int16_t kLumaScale = 4769;
    static constexpr int16_t kCrToR = 6537;
    static constexpr int16_t kCrToG = -3338;
    static constexpr int16_t kCbToG = -1597;
    static constexpr int16_t kCbToB = 8258;

    /// Makes the high half of a product count quarter levels.
    static constexpr int kOperandShift = 6;

    I16x8 lumaScale_, crToR_, crToG_, cbToG_, cbToB_;
};

/// Stores sixteen pixels in words, with 5 bits of red and blue, and 5 or 6 of green.
template <int Depth>
KVD_INLINE void storeRgbWords(uint8_t* to, RgbPixels pixels) {
    constexpr int kGreenBits = Depth - 10;
    const auto topBits = [](U8x16 channel, int bits) {
        return channel & U8x16::splat(static_cast<uint8_t>(0xFF << (8 - bits)));
    };
    const U8x16 red =
        shiftRightUnsigned(topBits(pixels.red, 5).template as<I16x8>(), 16 - Depth).template as<U8x16>();
    const U8x16 blue =
        shiftRightUnsigned(topBits(pixels.blue, 5).template as<I16x8>(), 3).template as<U8x16>();
    const U8x16 green = topBits(pixels.green, kGreenBits);
    (interleaveLow<1>(blue, red) | (widenLow(green) << (kGreenBits - 3)).template as<U8x16>()).store(to);
    (interleaveHigh<1>(blue, red) | (widenHigh(green) << (kGreenBits - 3)).template as<U8x16>())
        .store(to + 16);
}

/// Bytes that `storeRgb` may spoil behind its pixels.
constexpr int rgbSpill(int depth) { return depth == 24 ? 2 : 0; }

/// Stores sixteen pixels, with blue in the lowest place.
template <int Depth>
KVD_INLINE void storeRgb(uint8_t* to, RgbPixels pixels) {
    if constexpr (Depth <= 16) {
        storeRgbWords<Depth>(to, pixels);
    } else {
        const auto storeFour = [to](ptrdiff_t first, U8x16 quads) {
            if constexpr (Depth == 32) {
                quads.store(to + 4 * first);
            } else {
                // In each half, the second pixel moves down onto the first one's empty byte.
                const U8x16 evenPixels = interleaveLow<4>(U8x16::splat(0xFF), U8x16::zero());
                const U8x16 staying = quads & evenPixels;
                (staying | dropLow<1>(quads ^ staying)).storeHalves(to + 3 * first, to + 3 * first + 6);
            }
        };
        const auto storeEight = [&](ptrdiff_t first, U8x16 blueGreen, I16x8 red) {
            storeFour(first, interleaveLow<2>(blueGreen, red.as<U8x16>()));
            storeFour(first + 4, interleaveHigh<2>(blueGreen, red.as<U8x16>()));
        };
        storeEight(0, interleaveLow<1>(pixels.blue, pixels.green), widenLow(pixels.red));
        storeEight(8, interleaveHigh<1>(pixels.blue, pixels.green), widenHigh(pixels.red));
    }
}

/// Converts sixteen columns, from `x` on, of the rows that share a chroma row.
template <int Depth, ChromaFormat Format, bool SwapRB>
KVD_INLINE void convertRgbColumns(SampleRows to, ConstSampleRows luma, const uint8_t* chroma, ptrdiff_t x,
                                  const RgbConstants& constants) {
    using Sampler = ChromaSamplerFor<Format, 2, ChromaPick::kSecondEvenCb>;
    const auto terms =
        constants.chromaTerms(Sampler::template load<8>(chroma + x * (Sampler::kSourceBytesPerPair / 2)));
    const auto convertRow = [&](int row) __attribute__((always_inline)) {
        RgbPixels pixels = constants.pixels(U8x16::load(luma[row] + x), terms);
        if constexpr (SwapRB) std::swap(pixels.red, pixels.blue);
        storeRgb<Depth>(to[row], pixels);
    };
    unrolled<chromaSpacingDown(Format)>(convertRow);
}

/// 4:2:0 rows are paired as in a progressive frame, whether the frame is one or not.
template <int Depth, ChromaFormat Format, bool SwapRB>
void ccFrameToRgb(const ConversionParams& params) {
    constexpr int kRows = chromaSpacingDown(Format);
    constexpr ptrdiff_t kPixelBytes = rgbBytesPerPixel(Depth);
    constexpr ptrdiff_t kStepBytes = 16 * kPixelBytes;

    const RgbConstants constants(params);
    const ptrdiff_t rowBytes = std::min(roundUp<ptrdiff_t>(params.width, 8) * kPixelBytes, params.dstPitch);
    const ptrdiff_t directWidth = (rowBytes - rgbSpill(Depth)) / kStepBytes * 16;
    const size_t tailBytes = rowBytes - directWidth * kPixelBytes;
    for (int row = 0; row < params.height; row += kRows) {
        const SampleRows rgb = SampleRows{params.dst0, params.dstPitch}.from(0, row);
        const ConstSampleRows luma = params.luma.from(0, row);
        const uint8_t* chroma = params.chroma[row / kRows];
        for (ptrdiff_t x = 0; x < directWidth; x += 16) {
            convertRgbColumns<Depth, Format, SwapRB>(rgb.from(x * kPixelBytes, 0), luma, chroma, x,
                                                     constants);
        }
        if (tailBytes == 0) continue;

        std::array<uint8_t, kRows*(kStepBytes + rgbSpill(Depth))> staging;
        const SampleRows tail{staging.data(), std::ssize(staging) / kRows};
        convertRgbColumns<Depth, Format, SwapRB>(tail, luma, chroma, directWidth, constants);
        for (int i = 0; i < kRows; ++i) std::memcpy(rgb[i] + directWidth * kPixelBytes, tail[i], tailBytes);
    }
}

}  // namespace kvd
