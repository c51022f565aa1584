// Whole frames into packed RGB: ITU-R BT.601, from studio range to full range.
//
// Chroma is replicated. Every product is truncated to quarter levels on its own and nothing is rounded,
// so white comes out as 254; hosts compare these bytes.
//
// rgb_kernels_avx2.cpp compiles this file for AVX2 as well, and uses it with wide vectors only: code that
// the narrow form runs must not be reached from there except through templates of the vector type.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>

#include "core/rounding.h"
#include "output/conversion_params.h"
#include "output/row_operations.h"

namespace kvd {

/// Bytes of a pixel in memory.
template <int Depth>
inline constexpr int kRgbBytesPerPixel = (Depth + 7) / 8;

/// The matrix, in units of 1/4096, and the scaling that makes the high half of a product count quarter
/// levels.
struct RgbMatrix {
    static constexpr int16_t kLumaScale = 4769;
    static constexpr int16_t kCrToR = 6537;
    static constexpr int16_t kCrToG = -3338;
    static constexpr int16_t kCbToG = -1597;
    static constexpr int16_t kCbToB = 8258;
    static constexpr int kOperandShift = 6;

    /// The factors, or 0 for a component that the host has switched off.
    template <class Words>
    struct Factors {
        explicit Factors(const ConversionParams& params)
            : lumaScale(Words::splat(params.keepLuma ? kLumaScale : 0)),
              crToR(Words::splat(params.keepCr ? kCrToR : 0)),
              crToG(Words::splat(params.keepCr ? kCrToG : 0)),
              cbToG(Words::splat(params.keepCb ? kCbToG : 0)),
              cbToB(Words::splat(params.keepCb ? kCbToB : 0)) {}

        Words lumaScale, crToR, crToG, cbToG, cbToB;
    };
};

/// What chroma adds to some pixels' red, green and blue, in quarter levels.
template <class Words>
struct RgbTerms {
    Words red, green, blue;
};

/// As many pixels as `Bytes` has lanes.
template <class Bytes>
struct RgbPixels {
    Bytes red, green, blue;
};

/// The colour arithmetic on 128-bit vectors. A neutral component adds nothing, so switching one off only
/// changes a constant.
class RgbColours {
public:
    using Bytes = U8x16;
    /// For the left and the right eight of sixteen pixels.
    using Terms = std::array<RgbTerms<I16x8>, 2>;

    explicit RgbColours(const ConversionParams& params) : factors_(params) {}

    /// What eight Cb/Cr pairs add to their sixteen pixels.
    KVD_INLINE Terms chromaTerms(U8x16 pairs) const {
        constexpr int kShift = RgbMatrix::kOperandShift;
        const U8x16 centred = pairs ^ U8x16::splat(kNeutralChroma);
        const I16x8 cb = (centred.as<I16x8>() << 8) >> (8 - kShift);
        const I16x8 cr = (centred.as<I16x8>() >> 8) << kShift;
        const I16x8 red = multiplyHigh(cr, factors_.crToR);
        const I16x8 green = multiplyHigh(cr, factors_.crToG) + multiplyHigh(cb, factors_.cbToG);
        const I16x8 blue = multiplyHigh(cb, factors_.cbToB);
        return {
            {{interleaveLow<2>(red, red), interleaveLow<2>(green, green), interleaveLow<2>(blue, blue)},
             {interleaveHigh<2>(red, red), interleaveHigh<2>(green, green), interleaveHigh<2>(blue, blue)}}};
    }

    KVD_INLINE RgbPixels<U8x16> pixels(U8x16 luma, const Terms& chroma) const {
        constexpr int kShift = RgbMatrix::kOperandShift;
        const U8x16 aboveBlack = subtractSaturated(luma, U8x16::splat(kNeutralLuma));
        const I16x8 left = multiplyHigh(widenLow(aboveBlack) << kShift, factors_.lumaScale);
        const I16x8 right = multiplyHigh(widenHigh(aboveBlack) << kShift, factors_.lumaScale);
        const auto channel = [&](I16x8 RgbTerms<I16x8>::*term) {
            return packClamped((left + chroma[0].*term) >> 2, (right + chroma[1].*term) >> 2);
        };
        return {channel(&RgbTerms<I16x8>::red), channel(&RgbTerms<I16x8>::green),
                channel(&RgbTerms<I16x8>::blue)};
    }

private:
    RgbMatrix::Factors<I16x8> factors_;
};

/// Stores sixteen pixels in words, with 5 bits of red and blue, and 5 or 6 of green.
template <int Depth>
KVD_INLINE void storeRgbWords(uint8_t* to, const RgbPixels<U8x16>& pixels) {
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
template <int Depth>
inline constexpr int kRgbSpill = Depth == 24 ? 2 : 0;

/// Stores the four vectors that interleaving made of pixels: each 128-bit half of `quads[i]` holds pixels
/// 4i to 4i + 3 of that half's sixteen.
template <class Bytes>
KVD_INLINE void storeQuads(uint8_t* to, const std::array<Bytes, 4>& quads) {
    if constexpr (sizeof(Bytes) == 16) {
        for (size_t i = 0; i < quads.size(); ++i) quads[i].store(to + 16 * i);
    } else {
        joinLowHalves(quads[0], quads[1]).store(to);
        joinLowHalves(quads[2], quads[3]).store(to + 32);
        joinHighHalves(quads[0], quads[1]).store(to + 64);
        joinHighHalves(quads[2], quads[3]).store(to + 96);
    }
}

/// Stores the pixels, with blue in the lowest place. Only 32 bits a pixel have a wide form.
template <int Depth, class Bytes>
KVD_INLINE void storeRgb(uint8_t* to, const RgbPixels<Bytes>& pixels) {
    static_assert(Depth == 32 || sizeof(Bytes) == 16);
    if constexpr (Depth <= 16) {
        storeRgbWords<Depth>(to, pixels);
    } else {
        const auto quadsOf = [](Bytes blueGreen, Bytes red) {
            return std::array{interleaveLow<2>(blueGreen, red), interleaveHigh<2>(blueGreen, red)};
        };
        const auto [first, second] =
            quadsOf(interleaveLow<1>(pixels.blue, pixels.green), widenLow(pixels.red).template as<Bytes>());
        const auto [third, fourth] =
            quadsOf(interleaveHigh<1>(pixels.blue, pixels.green), widenHigh(pixels.red).template as<Bytes>());
        const std::array quads{first, second, third, fourth};
        if constexpr (Depth == 32) {
            storeQuads(to, quads);
        } else {
            // In each half, the second pixel moves down onto the first one's empty byte.
            const U8x16 evenPixels = interleaveLow<4>(U8x16::splat(0xFF), U8x16::zero());
            for (size_t i = 0; i < quads.size(); ++i) {
                const U8x16 staying = quads[i] & evenPixels;
                (staying | dropLow<1>(quads[i] ^ staying)).storeHalves(to + 12 * i, to + 12 * i + 6);
            }
        }
    }
}

/// The Cb/Cr pairs of `Columns` pixels, 16 or 32, at most as many as `Bytes` has lanes.
template <class Bytes, class Sampler, int Columns>
KVD_INLINE Bytes loadChromaPairs(const uint8_t* chroma) {
    const U8x16 low = Sampler::template load<8>(chroma);
    if constexpr (sizeof(Bytes) == 16) {
        return low;
    } else if constexpr (Columns == 16) {
        return Bytes::fromHalves(low, U8x16::zero());
    } else {
        return Bytes::fromHalves(low, Sampler::template load<8>(chroma + 8 * Sampler::kSourceBytesPerPair));
    }
}

/// Converts `Columns` columns, from `x` on, of the rows that share a chroma row; a narrower step than `Bytes`
/// leaves the rest of its pixels undefined.
template <int Depth, ChromaFormat Format, bool SwapRB, int Columns, class Colours>
KVD_INLINE void convertRgbColumns(SampleRows to, ConstSampleRows luma, const uint8_t* chroma, ptrdiff_t x,
                                  const Colours& colours) {
    using Bytes = typename Colours::Bytes;
    using Sampler = ChromaSamplerFor<Format, 2, ChromaPick::kSecondEvenCb>;
    const auto terms = colours.chromaTerms(
        loadChromaPairs<Bytes, Sampler, Columns>(chroma + x * (Sampler::kSourceBytesPerPair / 2)));
    for (int row = 0; row < chromaSpacingDown(Format); ++row) {
        RgbPixels<Bytes> pixels = colours.pixels(Bytes::template load<Columns>(luma[row] + x), terms);
        if constexpr (SwapRB) std::swap(pixels.red, pixels.blue);
        storeRgb<Depth>(to[row], pixels);
    }
}

/// 4:2:0 rows are paired as in a progressive frame, whether the frame is one or not. `Colours` does the
/// arithmetic, on vectors of its `Bytes`.
template <int Depth, ChromaFormat Format, bool SwapRB, class Colours = RgbColours>
void ccFrameToRgb(const ConversionParams& params) {
    using Bytes = typename Colours::Bytes;
    constexpr int kRows = chromaSpacingDown(Format);
    constexpr int kColumns = sizeof(Bytes);
    constexpr ptrdiff_t kPixelBytes = kRgbBytesPerPixel<Depth>;
    constexpr ptrdiff_t kStepBytes = kColumns * kPixelBytes;
    constexpr ptrdiff_t kSpill = kRgbSpill<Depth>;

    const Colours colours(params);
    const ptrdiff_t rowBytes = std::min(roundUp<ptrdiff_t>(params.width, 8) * kPixelBytes, params.dstPitch);
    const ptrdiff_t directWidth = (rowBytes - kSpill) / kStepBytes * kColumns;
    const size_t tailBytes = rowBytes - directWidth * kPixelBytes;
    for (int row = 0; row < params.height; row += kRows) {
        const SampleRows rgb = SampleRows{params.dst0, params.dstPitch}.from(0, row);
        const ConstSampleRows luma = params.luma.from(0, row);
        const uint8_t* chroma = params.chroma[row / kRows];
        for (ptrdiff_t x = 0; x < directWidth; x += kColumns) {
            convertRgbColumns<Depth, Format, SwapRB, kColumns>(rgb.from(x * kPixelBytes, 0), luma, chroma, x,
                                                               colours);
        }
        if (tailBytes == 0) continue;

        // A tail of sixteen pixels or fewer reads no further than the narrow form does.
        std::array<uint8_t, kRows*(kStepBytes + kSpill)> staging;
        const SampleRows tail{staging.data(), std::ssize(staging) / kRows};
        if (tailBytes > size_t{16} * kPixelBytes) {
            convertRgbColumns<Depth, Format, SwapRB, kColumns>(tail, luma, chroma, directWidth, colours);
        } else {
            convertRgbColumns<Depth, Format, SwapRB, 16>(tail, luma, chroma, directWidth, colours);
        }
        for (int i = 0; i < kRows; ++i) std::memcpy(rgb[i] + directWidth * kPixelBytes, tail[i], tailBytes);
    }
}

}  // namespace kvd
