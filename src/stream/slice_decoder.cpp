/*
 * Decodes the slices of a picture, macroblock by macroblock, with routines chosen once per
 * picture. decPreparePicture has to come first: it puts the picture's size in macroblocks, the
 * block routines, the driver and a cleared macroblock record into the SliceContext, which the
 * steps below share. decDecodeSlice then reads a slice header, finds the row and runs the loop
 * made for the picture type. For each macroblock the loop parses the header, has coefficients
 * decoded where needed and calls the driver.
 */
#include "stream/slice_decoder.h"

#include <algorithm>
#include <bit>

#include "block/block_routines.h"
#include "block/coefficients.h"
#include "recon/driver_tables.h"
#include "recon/driver_traits.h"
#include "recon/pending_output.h"
#include "stream/macroblock_header.h"

namespace kvd {
namespace {

/// By size: full, half, quarter and eighth.
constexpr std::array InterMacroblockTable = {&kFullSizeDrivers, &kHalfSizeDrivers, &kQuarterSizeDrivers,
                                             &kEighthSizeDrivers};
// Indexed by the same level as the drivers above, so the order of sizes must match.
constexpr std::array kBlockRoutines = {fullSizeBlockRoutines, halfSizeBlockRoutines, quarterSizeBlockRoutines,
                                       eighthSizeBlockRoutines};

// Entries 0 and 1 of `inter` are MPEG-1 P and B. After them each chroma format has four: P frame,
// P field, B frame, B field. A B field at format 1 takes 2 + 4 + 2 + 1 = 9. The picture's chroma
// format must be at least 1.
MacroblockDriver decSelectInterDriver(const SizeDrivers& drivers, const PictureParameters& picture) {
    const int format = static_cast<int>(picture.chromaFormat) - 1;
    const int isB = picture.type == PictureType::kB ? 1 : 0;
    if (picture.type == PictureType::kI) return drivers.intra[format];
    if (!picture.mpeg2) return drivers.inter[isB];
    return drivers.inter[2 + 4 * format + 2 * isB + (picture.isField() ? 1 : 0)];
}

void parseSliceHeader(BitReader& reader, SliceContext& context) {
    const PictureParameters& picture = context.picture;
    SliceHeaderRecord& header = context.sliceHeader;
    header.startCode = bsGetBits32(reader);
    // Assigned for every slice, as the row is worked out from it whether or not the picture has
    // the extension.
    header.verticalPositionExtension = bsGetBits(reader, picture.hasRowExtension ? 3 : 0);
    if (picture.hasPriorityBreakpoint) header.priorityBreakpoint = bsGetBits(reader, 7);
    context.macroblock.quantiserScaleCode = bsGetBits(reader, 5);

    // A clear flag also ends the header. After a set one, each extra byte is announced by a 1 bit.
    header.intraSliceFlag = bsGetBits(reader, 1);
    header.intraSlice = 0;
    if (header.intraSliceFlag) {
        header.intraSlice = bsGetBits(reader, 1);
        header.reservedBits = bsGetBits(reader, 7);
        while (bsGetFlag(reader)) bsSkipBits(reader, 8);  // extra_information_slice
    }
}

/// Returns false after an invalid code.
template <PictureType Type, bool Progressive>
KVD_FLATTEN KVD_NOINLINE bool decodeMacroblocks(SliceContext& context, BitReader reader) {
    constexpr unsigned kStartCodeZeros = 23;
    MacroblockRecord& macroblock = context.macroblock;
    const bool observed = context.events.active();

    // A start code opens with 23 zero bits, which no macroblock does. The first macroblock is
    // parsed without that test.
    for (bool first = true; first || bsShowBits(reader, kStartCodeZeros) != 0; first = false) {
        if (!mbParseHeader<Type, Progressive>(reader, context)) [[unlikely]]
            return false;
        if (first) context.sliceFirstMb = macroblock.mbAddress;
        if (macroblock.mbAddress >= context.macroblockCount) [[unlikely]] {
            // The slice has left the picture; only the skipped run that leads there is still inside.
            context.driver(context, first);
            // Still counts as a valid slice. prevMbAddress keeps its value, so the address outside
            // isn't counted as decoded.
            break;
        }
        if (observed) [[unlikely]] {
            context.events.record.blocks = &macroblock;
            context.events.raise(EVENT_MACROBLOCK_HEADER);
        }
        // The coefficient decoder and the driver get only the context, so the position travels
        // through it and is fetched back after both.
        context.reader = reader;
        if (context.routines.coefDecoder != nullptr && (macroblock.codedBlockMask != 0 || observed))
            context.routines.coefDecoder(context);
        context.driver(context, first);
        reader = context.reader;
        macroblock.prevMbAddress = macroblock.mbAddress;
    }
    return true;
}

/// Most pictures leave a macroblock no choice of modes, and get a loop that doesn't ask.
template <PictureType Type>
bool decodeMacroblocks(SliceContext& context, BitReader reader) {
    const PictureParameters& picture = context.picture;
    // Each of these conditions, if it fails, brings in syntax or modes that the shorter loop
    // leaves out.
    const bool progressive = !picture.isField() && picture.framePredFrameDct && !picture.concealmentVectors &&
                             picture.scalableMode == ScalableMode::kNone;
    return progressive ? decodeMacroblocks<Type, true>(context, reader)
                       : decodeMacroblocks<Type, false>(context, reader);
}

}  // namespace

void decPreparePicture(SliceContext& context, bool keepsFrame) {
    const PictureParameters& picture = context.picture;
    const int pictureHeight = picture.isField() ? picture.codedHeight / 2 : picture.codedHeight;
    context.mbColumns = picture.codedWidth / kMacroblockSize;
    // Rows round up: a coded height of 1072 gives fields of 536 lines, which is 33.5 macroblocks
    // and counts as 34.
    context.macroblockCount = context.mbColumns * ((pictureHeight + kMacroblockSize - 1) / kMacroblockSize);
    context.destination =
        picture.isField() ? context.planes.current.field(picture.fieldParity()) : context.planes.current;
    context.bypassesFrame = context.output.writer != nullptr && !keepsFrame &&
                            mayBypassFrame(picture.reduceCoefficient, picture.type, picture.chromaFormat);

    // Turns 1, 2, 4 and 8 into the table index 0 to 3. Zero or a larger power would index past the
    // tables.
    const int level = std::countr_zero(static_cast<unsigned>(picture.reduceCoefficient));
    context.routines = kBlockRoutines[level](picture, context.events.active());
    context.driver = decSelectInterDriver(*InterMacroblockTable[level], picture);

    context.macroblock = {};
    context.macroblocksDecoded = 0;
    // Set after the record is cleared, or it would be lost. 4:2:2 has 8 blocks against 6, so 2
    // extra bits.
    context.macroblock.cbpExtraBits =
        blocksPerMacroblock(picture.chromaFormat) - blocksPerMacroblock(ChromaFormat::k420);
    context.motionDeltas = {};
    mbPrepareScanWeights(context);
}

void decDecodeSlice(SliceContext& context, BitReader reader) {
    parseSliceHeader(reader, context);
    const SliceHeaderRecord& header = context.sliceHeader;
    // Start codes count rows from 1, and the extension adds 128 rows a step: extension 1 with code
    // 5 is row 132.
    const int row = (header.verticalPositionExtension << 7) + static_cast<int>(header.startCode & 0xFF) - 1;
    if (row < 0) return;  // the source's table named something that is no slice
    const int start = row * context.mbColumns;
    // One before the row, so that an increment of 1 lands on its first macroblock: with 45
    // columns, row 2 starts at 90 and this is 89.
    context.macroblock.prevMbAddress = start - 1;
    // Replaced once a first macroblock is parsed. If that fails, the count below comes to 0.
    context.sliceFirstMb = start;
    mbResetDcPredictors(context);
    if (context.events.active()) {
        context.events.record.header = &header;
        context.events.raise(EVENT_SLICE);
    }

    const PictureType type = context.picture.type;
    const bool valid = type == PictureType::kI   ? decodeMacroblocks<PictureType::kI>(context, reader)
                       : type == PictureType::kP ? decodeMacroblocks<PictureType::kP>(context, reader)
                                                 : decodeMacroblocks<PictureType::kB>(context, reader);
    // Runs after an invalid code too, ahead of the error event.
    mbFlushOutput(context);
    // A slice of MPEG-1 may begin inside its row, behind another one.
    context.macroblocksDecoded += std::max(context.macroblock.prevMbAddress + 1 - context.sliceFirstMb, 0);
    if (!valid) context.events.raise(EVENT_VLC_ERROR);
}

}  // namespace kvd
