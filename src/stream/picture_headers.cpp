// The picture header and its extensions (ISO/IEC 13818-2, 6.2.3), and what all extensions share.
#include <algorithm>
#include <array>

#include "stream/headers.h"

namespace kvd {
namespace {

// The values are the 4-bit identifiers that open an extension. Values without a name here, such as
// 6, match no case in hdrParseExtension and give no event.
enum class ExtensionId : uint8_t {
    kSequence = 1,
    kSequenceDisplay = 2,
    kQuantMatrix = 3,
    kCopyright = 4,
    kSequenceScalable = 5,
    kPictureDisplay = 7,
    kPictureCoding = 8,
    kPictureSpatialScalable = 9,
};

/// The picture header's f_code serves both components of a direction.
void parseVectorRange(BitReader& bits, uint8_t& fullPel, uint8_t& fCode, int32_t* rSizes) {
    fullPel = bsGetBits(bits, 1);
    fCode = bsGetBits(bits, 3);
    // The element type is signed, so an f_code of 0 becomes -1, which the picture decoder takes as
    // forbidden in a direction that the picture uses. An f_code of 3 gives 2 for both components.
    rSizes[0] = rSizes[1] = fCode - 1;
}

// Must come after the picture header of the same picture: both write coding.fCodes, and in MPEG-2
// the four separate values read here have to replace the header's shared ones.
HeaderEvent hdrParsePictureCodingExtension(BitReader& bits, Headers& headers) {
    PictureCodingExtensionRecord& coding = headers.coding;
    // Stored as forward horizontal, forward vertical, backward horizontal, backward vertical. The
    // cast precedes the subtraction so that 0 becomes -1 and not a huge unsigned number.
    for (int32_t& rSize : coding.fCodes) rSize = static_cast<int32_t>(bsGetBits(bits, 4)) - 1;
    coding.intraDcPrecision = bsGetBits(bits, 2);
    coding.pictureStructure = bsGetBits(bits, 2);
    coding.topFieldFirst = bsGetBits(bits, 1);
    coding.framePredFrameDct = bsGetBits(bits, 1);
    coding.concealmentVectors = bsGetBits(bits, 1);
    coding.qScaleType = bsGetBits(bits, 1);
    coding.intraVlcFormat = bsGetBits(bits, 1);
    coding.alternateScan = bsGetBits(bits, 1);
    coding.repeatFirstField = bsGetBits(bits, 1);
    coding.chroma420Type = bsGetBits(bits, 1);
    coding.progressiveFrame = bsGetBits(bits, 1);
    coding.compositeDisplayFlag = bsGetBits(bits, 1);
    // These 20 bits are in the stream only when the flag is set; without it the fields keep what
    // they held.
    if (coding.compositeDisplayFlag) {
        uint8_t* field = coding.compositeDisplay;
        for (const unsigned width : {1, 3, 1, 7, 8}) *field++ = bsGetBits(bits, width);
    }
    return EVENT_PICTURE_CODING_EXTENSION;
}

/// number_of_frame_centre_offsets (6.3.12).
int frameCentreOffsetCount(const Headers& headers) {
    const PictureCodingExtensionRecord& coding = headers.coding;
    // Relies on the coding extension of this picture having been parsed. In a progressive
    // sequence, repeatFirstField with topFieldFirst gives 3 and without it 2; otherwise a field
    // picture has 1 and a frame picture 2 or 3.
    if (headers.sequenceExtension.progressiveSequence)
        return coding.repeatFirstField ? 2 + coding.topFieldFirst : 1;
    return headers.isFieldPicture() ? 1 : 2 + coding.repeatFirstField;
}

HeaderEvent hdrParsePictureDisplayExtension(BitReader& bits, Headers& headers) {
    PictureDisplayExtensionRecord& display = headers.pictureDisplay;
    // Entries past the count keep earlier values, so a reader needs the same count. The two
    // markers are overwritten on each pass and end as the last offset's.
    for (int offset = 0; offset < frameCentreOffsetCount(headers); ++offset) {
        display.frameCentreHorizontalOffsets[offset] = bsGetBits(bits, 16);
        display.frameCentreMarkers[0] = bsGetBits(bits, 1);
        display.frameCentreVerticalOffsets[offset] = bsGetBits(bits, 16);
        display.frameCentreMarkers[1] = bsGetBits(bits, 1);
    }
    return EVENT_PICTURE_DISPLAY_EXTENSION;
}

HeaderEvent hdrParseSequenceScalableExtension(BitReader& bits, Headers& headers) {
    // Only the mode is taken, and the extension's later fields stay unread. Data partitioning
    // matters most to slices, which then carry a priority breakpoint.
    headers.scalableMode = static_cast<ScalableMode>(bsGetBits(bits, 2));
    return kNoEvent;
}

HeaderEvent hdrParsePictureSpatialScalableExtension(BitReader& bits, Headers& headers) {
    // 10 + 16 + 16 = 42 bits lie before the index; each 16 is a marker bit and a 15-bit offset.
    bsSkipBits(bits, 10);      // lower_layer_temporal_reference
    bsSkipBits(bits, 1 + 15);  // lower_layer_horizontal_offset
    bsSkipBits(bits, 1 + 15);  // lower_layer_vertical_offset
    headers.weightCodeTableIndex = bsGetBits(bits, 2);
    return kNoEvent;
}

}  // namespace

double Headers::repeatTime() const {
    const bool repeats = coding.pictureStructure == KVD_STRUCTURE_FRAME && coding.repeatFirstField &&
                         coding.progressiveFrame &&
                         (!sequenceExtension.progressiveSequence || coding.topFieldFirst);
    // Half a frame period is the time of one field: a period of 40 adds 20.
    return repeats ? 0.5 * framePeriod : 0.0;
}

// Gives the values that MPEG-1 implies but never codes: whole progressive frames with frame
// prediction. It also clears fCodes, so it has to run before the picture header stores its own
// there.
void hdrResetPictureCoding(Headers& headers) {
    headers.coding = {};
    headers.coding.pictureStructure = KVD_STRUCTURE_FRAME;
    headers.coding.framePredFrameDct = 1;
    headers.coding.progressiveFrame = 1;
}

HeaderEvent hdrParsePictureHeader(BitReader& bits, Headers& headers) {
    // A stray extension in an MPEG-1 sequence must not outlast its picture.
    if (!headers.isMpeg2()) hdrResetPictureCoding(headers);

    PictureHeaderRecord& picture = headers.picture;
    picture.temporalReference = bsGetBits(bits, 10);
    picture.pictureCodingType = bsGetBits(bits, 3);
    picture.vbvDelay = bsGetBits(bits, 16);
    const int type = headers.pictureType();
    // The type is stored before this return, so the picture decoder can still see that it is not
    // I, P or B and leave the picture out.
    if (type < KVD_PICTURE_I || type > KVD_PICTURE_B) return kNoEvent;

    int32_t* rSizes = headers.coding.fCodes;
    // P pictures carry one range and B pictures two: the forward pair goes to entries 0 and 1, the
    // backward pair to 2 and 3.
    if (type != KVD_PICTURE_I) parseVectorRange(bits, picture.fullPelForward, picture.forwardFCode, rSizes);
    if (type == KVD_PICTURE_B)
        parseVectorRange(bits, picture.fullPelBackward, picture.backwardFCode, rSizes + 2);
    // A set flag announces each further byte and a clear one ends the list. Bytes beyond the
    // array's room are still read, to keep the bit position right, but dropped.
    for (size_t kept = 0; bsGetFlag(bits);) {
        const auto byte = static_cast<uint8_t>(bsGetBits(bits, 8));
        if (kept < std::size(picture.extraInformationPicture)) picture.extraInformationPicture[kept++] = byte;
    }
    return EVENT_PICTURE_HEADER;
}

HeaderEvent hdrParseExtension(BitReader& bits, Headers& headers) {
    switch (static_cast<ExtensionId>(bsGetBits(bits, 4))) {
        case ExtensionId::kSequence: return hdrParseSequenceExtension(bits, headers);
        case ExtensionId::kSequenceDisplay: return hdrParseSequenceDisplayExtension(bits, headers);
        case ExtensionId::kQuantMatrix: return hdrParseQuantMatrixExtension(bits, headers);
        case ExtensionId::kCopyright: return hdrParseCopyrightExtension(bits, headers);
        case ExtensionId::kSequenceScalable: return hdrParseSequenceScalableExtension(bits, headers);
        case ExtensionId::kPictureDisplay: return hdrParsePictureDisplayExtension(bits, headers);
        case ExtensionId::kPictureCoding: return hdrParsePictureCodingExtension(bits, headers);
        case ExtensionId::kPictureSpatialScalable:
            return hdrParsePictureSpatialScalableExtension(bits, headers);
    }
    return kNoEvent;
}

void hdrReport(HeaderEvent event, const Headers& headers, EventSink& events) {
    if (event == kNoEvent || !events.active()) return;
    // In the order of the events' codes, which is that of the record's pointers too.
    const std::array<const void*, KVD_HEADER_COUNT> records = {
        &headers.sequence,        &headers.sequenceExtension,
        &headers.sequenceDisplay, &headers.matrices,
        &headers.copyright,       &headers.gop,
        &headers.picture,         &headers.coding,
        &headers.pictureDisplay};
    // The codes are consecutive, so the picture header, seventh in the list, gets slot 6.
    const size_t slot = event - EVENT_SEQUENCE_HEADER;
    // Set before the event is raised, so that the host finds the record during the call. It points
    // into the live headers, which later parsing overwrites.
    events.record.headers[slot] = records[slot];
    events.raise(event);
}

}  // namespace kvd
