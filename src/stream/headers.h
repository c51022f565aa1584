// The headers in force, and their parsers.
#pragma once

#include <kvd/events.h>
#include <kvd/frame.h>
#include <kvd/stream.h>

#include <cstdint>

#include "core/bit_reader.h"
#include "core/events.h"
#include "core/picture.h"

namespace kvd {

/// Fields are kept as read, forbidden values too. The records are the ones that the host's callback sees.
struct Headers {
    Headers();

    int mpegVersion = KVD_MPEG_UNKNOWN;
    bool hasSequenceHeader = false;
    double framePeriod = 0.0;  ///< in seconds; 0 before the first picture
    float framesPerSecond = 30.0F;

    SequenceHeaderRecord sequence{};
    SequenceExtensionRecord sequenceExtension{};
    SequenceDisplayExtensionRecord sequenceDisplay{};
    QuantMatrixRecord matrices{};
    CopyrightExtensionRecord copyright{};
    GopHeaderRecord gop{};
    PictureHeaderRecord picture{};
    PictureCodingExtensionRecord coding{};
    PictureDisplayExtensionRecord pictureDisplay{};

    // All that the slices need of the scalable extensions.
    ScalableMode scalableMode = ScalableMode::kNone;
    uint8_t weightCodeTableIndex = 0;

    bool isMpeg2() const { return mpegVersion == KVD_MPEG_2; }
    int pictureType() const { return picture.pictureCodingType; }

    bool isFieldPicture() const {
        return coding.pictureStructure == KVD_STRUCTURE_TOP_FIELD ||
               coding.pictureStructure == KVD_STRUCTURE_BOTTOM_FIELD;
    }

    /// The seconds by which a repeated field lengthens the picture.
    double repeatTime() const;
};

/// Whether later pictures are predicted from pictures of this type.
constexpr bool isAnchor(int pictureType) {
    return pictureType == KVD_PICTURE_I || pictureType == KVD_PICTURE_P;
}

/// The EVENT_* code of a parsed header, or kNoEvent for one that hosts don't get to see.
using HeaderEvent = uint32_t;
inline constexpr HeaderEvent kNoEvent = 0;

// Each parser starts just after the start code, or after an extension's identifier. None can fail.
HeaderEvent hdrParseSequenceHeader(BitReader& bits, Headers& headers);
HeaderEvent hdrParseSequenceExtension(BitReader& bits, Headers& headers);
HeaderEvent hdrParseSequenceDisplayExtension(BitReader& bits, Headers& headers);
HeaderEvent hdrParseQuantMatrixExtension(BitReader& bits, Headers& headers);
HeaderEvent hdrParseCopyrightExtension(BitReader& bits, Headers& headers);
HeaderEvent hdrParseGopHeader(BitReader& bits, Headers& headers);
HeaderEvent hdrParsePictureHeader(BitReader& bits, Headers& headers);

/// Reads an extension's identifier and parses what it names.
HeaderEvent hdrParseExtension(BitReader& bits, Headers& headers);

/// Gives every field of the picture coding extension the value that MPEG-1 implies.
void hdrResetPictureCoding(Headers& headers);

/// Works out the frame period and rate from the sequence header and its extension.
void hdrSetFramePeriod(Headers& headers);

/// Shows the host the record that a header event names.
void hdrReport(HeaderEvent event, const Headers& headers, EventSink& events);

}  // namespace kvd
