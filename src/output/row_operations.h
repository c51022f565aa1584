// One row of samples on its way into a host's YUV layout. The macroblock writers and the whole-frame
// conversions are both made of these. None reads or writes a byte beyond the samples it is given.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "output/formats.h"
#include "platform/vector.h"

namespace kvd {

/// Which of the Cb/Cr pairs that fall on one output pair stands for them all. Hosts compare these bytes,
/// so each output keeps its own rule.
enum class ChromaPick : uint8_t {
    kFirst,
    kFirstEvenCb,   ///< with the lowest bit of Cb cleared
    kSecondEvenCb,  ///< likewise
    kMean,          ///< of two, rounded down
};

/// Makes one Cb/Cr pair of every `Step` (1, 2 or 4) in a chroma row.
template <int Step, ChromaPick Pick = ChromaPick::kFirst>
struct ChromaSampler {
    static constexpr ptrdiff_t kSourceBytesPerPair = 2 * Step;

    /// `Pairs` output pairs, at most 8, in the low end of a vector.
    template <int Pairs>
    KVD_INLINE static U8x16 load(const uint8_t* chroma) {
        if constexpr (Step == 1) {
            return U8x16::load<2 * Pairs>(chroma);
        } else {
            using Finer = ChromaSampler<Step / 2>;
            if constexpr (Pairs == 8) {
                return halve(Finer::template load<8>(chroma),
                             Finer::template load<8>(chroma + 8 * Finer::kSourceBytesPerPair));
            } else {
                return halve(Finer::template load<2 * Pairs>(chroma), U8x16::zero());
            }
        }
    }

private:
    /// Pairs 0, 2, 4 ... (`Index` 0) or 1, 3, 5 ... (`Index` 1) of both vectors.
    template <int Index>
    KVD_INLINE static U8x16 everyOtherPair(U8x16 low, U8x16 high) {
        const auto pair = [](U8x16 pairs) { return (pairs.as<I32x4>() << (16 - 16 * Index)) >> 16; };
        return packSaturated(pair(low), pair(high)).template as<U8x16>();
    }

    KVD_INLINE static U8x16 halve(U8x16 low, U8x16 high) {
        const U8x16 first = everyOtherPair<0>(low, high);
        const U8x16 second = everyOtherPair<1>(low, high);
        const U8x16 evenCb = I16x8::splat(~1).as<U8x16>();
        switch (Pick) {
            case ChromaPick::kFirstEvenCb: return first & evenCb;
            case ChromaPick::kSecondEvenCb: return second & evenCb;
            case ChromaPick::kMean: return averageUp(first, second) - ((first ^ second) & U8x16::splat(1));
            default: return first;
        }
    }
};

/// The sampler that gives a pair for every `Spacing` luma samples. `Pick444` only concerns 4:4:4.
template <ChromaFormat Format, int Spacing, ChromaPick Pick444>
using ChromaSamplerFor = ChromaSampler<Spacing / chromaSpacingAcross(Format),
                                       Format == ChromaFormat::k444 ? Pick444 : ChromaPick::kFirst>;

/// The filter that leaves samples as they are. A filter may replace whole components by constants.
struct AllComponents {
    KVD_INLINE static U8x16 luma(U8x16 samples) { return samples; }
    KVD_INLINE static U8x16 chroma(U8x16 pairs) { return pairs; }
};

/// Covers `count` items, a multiple of `Unit`, with calls of `step(first, std::integral_constant<int, n>)`:
/// spans of n = `Widest` while they fit, then of halves of that.
template <int Widest, int Unit, class Step>
KVD_INLINE void forEachSpan(ptrdiff_t count, Step step, ptrdiff_t first = 0) {
    for (; first + Widest <= count; first += Widest) step(first, std::integral_constant<int, Widest>{});
    if constexpr (Widest > Unit) forEachSpan<Widest / 2, Unit>(count, step, first);
}

/// Interleaves `width` luma samples, a multiple of `Unit`, with their chroma as YUY2 or UYVY.
/// A `Streamed` row goes past the caches, and needs a `Unit` and an alignment of 16.
template <OutputConversion Conversion, class Sampler, int Unit, bool Streamed = false, class Filter>
KVD_INLINE void packRow(uint8_t* packed, const uint8_t* luma, const uint8_t* chroma, ptrdiff_t width,
                        Filter filter) {
    forEachSpan<16, Unit>(width, [=](ptrdiff_t x, auto span) {
        constexpr int kSamples = decltype(span)::value;
        const U8x16 samples = filter.luma(U8x16::load<kSamples>(luma + x));
        const U8x16 pairs = filter.chroma(
            Sampler::template load<kSamples / 2>(chroma + x * (Sampler::kSourceBytesPerPair / 2)));
        const U8x16 even = Conversion == OutputConversion::kYuy2 ? samples : pairs;
        const U8x16 odd = Conversion == OutputConversion::kYuy2 ? pairs : samples;
        if constexpr (Streamed) {
            interleaveLow<1>(even, odd).stream(packed + 2 * x);
            interleaveHigh<1>(even, odd).stream(packed + 2 * x + 16);
        } else {
            interleaveLow<1>(even, odd).store<std::min(2 * kSamples, 16)>(packed + 2 * x);
            if constexpr (kSamples == 16) interleaveHigh<1>(even, odd).store(packed + 2 * x + 16);
        }
    });
}

/// Copies `width` luma samples, a multiple of `Unit`.
template <int Unit, class Filter>
KVD_INLINE void copyLumaRow(uint8_t* to, const uint8_t* luma, ptrdiff_t width, Filter filter) {
    forEachSpan<16, Unit>(width, [=](ptrdiff_t x, auto span) {
        constexpr int kSamples = decltype(span)::value;
        filter.luma(U8x16::load<kSamples>(luma + x)).template store<kSamples>(to + x);
    });
}

/// Takes `count` pairs, a multiple of `Unit`, from a chroma row and parts them into a Cb and a Cr row.
template <class Sampler, int Unit, class Filter>
KVD_INLINE void splitChromaRow(uint8_t* cb, uint8_t* cr, const uint8_t* chroma, ptrdiff_t count,
                               Filter filter) {
    forEachSpan<8, Unit>(count, [=](ptrdiff_t x, auto span) {
        constexpr int kPairs = decltype(span)::value;
        const U8x16 pairs =
            filter.chroma(Sampler::template load<kPairs>(chroma + x * Sampler::kSourceBytesPerPair));
        const U8x16 parted = packClamped(evenBytes(pairs), oddBytes(pairs));
        parted.store<kPairs>(cb + x);
        dropLow<8>(parted).store<kPairs>(cr + x);
    });
}

}  // namespace kvd
