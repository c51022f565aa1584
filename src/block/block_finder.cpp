#include "block/block_finder.h"

namespace kvd {
namespace {

/// The bits of a table index from bit `offset` on, followed by zeros.
BitReader indexBits(uint32_t index, unsigned offset) {
    return {.cache = uint64_t{index} << (64 - kSkipBits) << offset};
}

/// The entry that passes over the first `length` bits of the index, and all whole codes after them. A code
/// counts as whole without its sign bit.
unsigned skipCodes(const CoefficientTable& table, uint32_t index, unsigned length) {
    while (length < kSkipBits) {
        BitReader reader = indexBits(index, length);
        CoefficientEntry code = table.shortCodes[bsShowBits(reader, kShortCodeBits)];
        const bool isRare = code.length == 0;
        if (isRare && length == 0) {
            const bool isEscape = bsShowBits(reader, kEscapeBits) != 0;
            code = readRareCode<true>(reader, table, true);
            return code.advance == 0 ? kSkipInvalid : code.length | (isEscape ? kSkipEscape : 0);
        }

        const bool endsBlock = code.advance == 0;
        if (isRare || length + code.length > kSkipBits + (endsBlock ? 0 : 1)) break;
        length += code.length;
        if (endsBlock) return length | kSkipEndsBlock;
    }
    return length;
}

/// The length of what begins a block and is no ordinary code: a DC differential, or the short form of ±1.
unsigned openingLength(SkipState state, const BitReader& reader) {
    if (state == kInsideBlock) return 0;
    if (state == kNonIntraStart) return 2 * bsShowBits(reader, 1);
    const VlcEntry size =
        state == kIntraLumaStart ? VlcDcSizeLuma.lookUp(reader) : VlcDcSizeChroma.lookUp(reader);
    return size.length + size.value;
}

SkipTable buildSkipTable(const CoefficientTable& codes) {
    SkipTable table;
    for (uint32_t place = 0; place < table.size(); ++place) {
        const auto state = static_cast<SkipState>(place >> kSkipBits);
        const uint32_t index = place % (1U << kSkipBits);
        table[place] =
            static_cast<int8_t>(skipCodes(codes, index, openingLength(state, indexBits(index, 0))));
    }
    return table;
}

}  // namespace

std::array<SkipTable, 2> buildSkipTables() {
    return {buildSkipTable(VlcCoefTableZero), buildSkipTable(VlcCoefTableOne)};
}

}  // namespace kvd
