#include "output/rgb_kernels_avx2.h"

#include "platform/compiler.h"

#if KVD_HAS_AVX2

// What the narrow form shares is included first, so that it keeps the baseline instructions; the kernel's
// templates, instantiated here with wide vectors only, take AVX2.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/rounding.h"
#include "output/row_operations.h"
#include "platform/vector_avx2.h"

KVD_BEGIN_AVX2
#include "output/rgb_kernels.h"

namespace kvd {
namespace {

/// The colour arithmetic of `RgbColours` on 256-bit vectors, with its products and sums unchanged but
/// arranged for fewer shuffles: pixels are taken apart into even and odd ones by multiplying pairs of bytes,
/// so each pair's chroma lines up with both of its pixels, and put back in order only once, as bytes.
class RgbColoursAvx2 {
public:
    using Bytes = U8x32;
    using Terms = RgbTerms<I16x16>;

    explicit RgbColoursAvx2(const ConversionParams& params) : factors_(params) {}

    /// What sixteen Cb/Cr pairs add to each of their pixels.
    KVD_INLINE Terms chromaTerms(U8x32 pairs) const {
        const U8x32 centred = pairs ^ U8x32::splat(kNeutralChroma);
        const I16x16 cb = multiplyAddBytes(kScaleFirst.load(), centred);
        const I16x16 cr = multiplyAddBytes(kScaleSecond.load(), centred);
        return {multiplyHigh(cr, factors_.crToR),
                multiplyHigh(cr, factors_.crToG) + multiplyHigh(cb, factors_.cbToG),
                multiplyHigh(cb, factors_.cbToB)};
    }

    KVD_INLINE RgbPixels<U8x32> pixels(U8x32 luma, const Terms& chroma) const {
        const U8x32 aboveBlack = subtractSaturated(luma, U8x32::splat(kNeutralLuma));
        const I16x16 even =
            multiplyHigh(multiplyAddBytes(aboveBlack, kScaleFirst.load()), factors_.lumaScale);
        const I16x16 odd =
            multiplyHigh(multiplyAddBytes(aboveBlack, kScaleSecond.load()), factors_.lumaScale);
        const auto channel = [&](I16x16 term) {
            return shuffleBytes(packClamped((even + term) >> 2, (odd + term) >> 2), kInOrder.load());
        };
        return {channel(chroma.red), channel(chroma.green), channel(chroma.blue)};
    }

private:
    /// The first or the second byte of every pair, shifted to count quarter levels in a product's high half.
    static constexpr ByteLanes kScaleFirst{1 << RgbMatrix::kOperandShift, 0};
    static constexpr ByteLanes kScaleSecond{0, 1 << RgbMatrix::kOperandShift};
    /// Eight even pixels, then eight odd ones, back in order.
    static constexpr ByteLanes kInOrder{0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15};

    RgbMatrix::Factors<I16x16> factors_;
};

}  // namespace
}  // namespace kvd
KVD_END_AVX2

namespace kvd {

template <ChromaFormat Format, bool SwapRB>
void ccFrameToRgb32Avx2(const ConversionParams& params) {
    ccFrameToRgb<32, Format, SwapRB, RgbColoursAvx2>(params);
}

template void ccFrameToRgb32Avx2<ChromaFormat::k420, false>(const ConversionParams&);
template void ccFrameToRgb32Avx2<ChromaFormat::k422, false>(const ConversionParams&);
template void ccFrameToRgb32Avx2<ChromaFormat::k444, false>(const ConversionParams&);
template void ccFrameToRgb32Avx2<ChromaFormat::k420, true>(const ConversionParams&);
template void ccFrameToRgb32Avx2<ChromaFormat::k422, true>(const ConversionParams&);
template void ccFrameToRgb32Avx2<ChromaFormat::k444, true>(const ConversionParams&);

}  // namespace kvd

#endif
