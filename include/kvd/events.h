/// The user callback, which sees every header, slice and macroblock as it is decoded.
///
/// Fields hold the syntax elements of ISO/IEC 11172-2 and 13818-2 of the same name, as read. A field
/// that a header leaves out keeps its earlier value.
#pragma once

#include <kvd/export.h>
#include <kvd/status.h>

KVD_BEGIN_DECLS

/// CallbackRecord.code. Each header event fills its entry of CallbackRecord.headers.
#define EVENT_SEQUENCE_HEADER 1u
#define EVENT_SEQUENCE_EXTENSION 2u
#define EVENT_SEQUENCE_DISPLAY_EXTENSION 3u
#define EVENT_QUANT_MATRIX_EXTENSION 4u
#define EVENT_COPYRIGHT_EXTENSION 5u
#define EVENT_GOP_HEADER 6u
#define EVENT_PICTURE_HEADER 7u
#define EVENT_PICTURE_CODING_EXTENSION 8u
#define EVENT_PICTURE_DISPLAY_EXTENSION 9u
/// A slice header was read. Fills `header`.
#define EVENT_SLICE 10u
/// A macroblock header was read, its coefficients not yet. Fills `blocks`.
#define EVENT_MACROBLOCK_HEADER 11u
/// Fills `blockCount`, `bitPosition` and `coefficients`. Never raised at an eighth size.
#define EVENT_MACROBLOCK_COEFFICIENTS 12u
/// User data was read, at any level. Fills `userData`.
#define EVENT_USER_DATA 13u
/// A coded macroblock, or a skipped one of a P picture, is being reconstructed. Fills `header`, `blocks`
/// and `motionVectors`. The events of a skipped run come between the coefficients and this event of the
/// coded macroblock that ends the run, and show that macroblock's record.
#define EVENT_MACROBLOCK_DONE 14u
/// The same for a skipped macroblock of a B picture. At half and quarter size, MPEG-1 and 4:2:0 frame
/// pictures raise EVENT_MACROBLOCK_DONE instead.
#define EVENT_SKIPPED_MACROBLOCK 15u
/// An invalid code: the rest of the slice, or of the macroblock's coefficients, is dropped.
#define EVENT_VLC_ERROR 0x80000001u

/// Indices of CallbackRecord.headers, with the record that each points to.
#define KVD_HEADER_SEQUENCE 0                    ///< SequenceHeaderRecord
#define KVD_HEADER_SEQUENCE_EXTENSION 1          ///< SequenceExtensionRecord
#define KVD_HEADER_SEQUENCE_DISPLAY_EXTENSION 2  ///< SequenceDisplayExtensionRecord
#define KVD_HEADER_QUANT_MATRIX 3                ///< QuantMatrixRecord
#define KVD_HEADER_COPYRIGHT_EXTENSION 4         ///< CopyrightExtensionRecord
#define KVD_HEADER_GOP 5                         ///< GopHeaderRecord
#define KVD_HEADER_PICTURE 6                     ///< PictureHeaderRecord
#define KVD_HEADER_PICTURE_CODING_EXTENSION 7    ///< PictureCodingExtensionRecord
#define KVD_HEADER_PICTURE_DISPLAY_EXTENSION 8   ///< PictureDisplayExtensionRecord
#define KVD_HEADER_COUNT 9

/// PictureCodingExtensionRecord.pictureStructure.
#define KVD_STRUCTURE_TOP_FIELD 1
#define KVD_STRUCTURE_BOTTOM_FIELD 2
#define KVD_STRUCTURE_FRAME 3

typedef struct SequenceHeaderRecord {
    uint32_t horizontalSize;  ///< With its extension bits once the sequence extension is read.
    uint32_t verticalSize;    ///< Likewise.
    uint32_t bitRate;         ///< Likewise; in bits per second.
    uint32_t vbvBufferSize;   ///< The ten bits of the header alone.
    uint8_t aspectRatioInformation;
    uint8_t frameRateCode;
    uint8_t sequenceHeaderMarker;
    uint8_t constrainedParametersFlag;
} SequenceHeaderRecord;

typedef struct SequenceExtensionRecord {
    uint32_t bitRateExtension;
    uint8_t profileAndLevelEscape;
    uint8_t profileIndication;
    uint8_t levelIndication;
    uint8_t progressiveSequence;
    uint8_t chromaFormat;
    uint8_t horizontalSizeExtension;
    uint8_t verticalSizeExtension;
    uint8_t sequenceExtensionMarker;
    uint8_t vbvBufferSizeExtension;
    uint8_t lowDelay;
    uint8_t frameRateExtensionN;
    uint8_t frameRateExtensionD;
} SequenceExtensionRecord;

typedef struct SequenceDisplayExtensionRecord {
    uint32_t displayHorizontalSize;
    uint32_t displayVerticalSize;
    uint8_t videoFormat;
    uint8_t colourDescription;
    uint8_t colourPrimaries;
    uint8_t transferCharacteristics;
    uint8_t matrixCoefficients;
    uint8_t displayMarker;
} SequenceDisplayExtensionRecord;

/// The matrices in force, column by column: horizontal frequency u and vertical v at 8u + v.
typedef struct QuantMatrixRecord {
    uint8_t loadIntraQuantiserMatrix;
    uint8_t intraMatrix[64];
    uint8_t loadNonIntraQuantiserMatrix;
    uint8_t nonIntraMatrix[64];
    uint8_t loadChromaIntraQuantiserMatrix;
    uint8_t chromaIntraMatrix[64];
    uint8_t loadChromaNonIntraQuantiserMatrix;
    uint8_t chromaNonIntraMatrix[64];
} QuantMatrixRecord;

typedef struct CopyrightExtensionRecord {
    uint32_t copyrightNumber1;
    uint32_t copyrightNumber2;
    uint32_t copyrightNumber3;
    uint8_t copyrightFlag;
    uint8_t copyrightIdentifier;
    uint8_t originalOrCopy;
    uint8_t copyrightReserved;
    uint8_t copyrightMarkers[3];
} CopyrightExtensionRecord;

typedef struct GopHeaderRecord {
    uint8_t dropFrameFlag;
    uint8_t timeCodeHours;
    uint8_t timeCodeMinutes;
    uint8_t gopMarker;
    uint8_t timeCodeSeconds;
    uint8_t timeCodePictures;
    uint8_t closedGop;
    uint8_t brokenLink;
    uint32_t timeCode;  ///< All 25 bits of time_code.
} GopHeaderRecord;

typedef struct PictureHeaderRecord {
    uint32_t temporalReference;
    uint32_t vbvDelay;
    uint8_t pictureCodingType;
    uint8_t fullPelForward;
    uint8_t forwardFCode;
    uint8_t fullPelBackward;
    uint8_t backwardFCode;
    uint8_t extraBitPicture;
    uint8_t extraInformationPicture[1024];  ///< Bytes beyond these are dropped.
} PictureHeaderRecord;

typedef struct PictureCodingExtensionRecord {
    int32_t fCodes[4];  ///< f_code - 1: forward horizontal and vertical, then backward.
    uint8_t intraDcPrecision;
    uint8_t pictureStructure;
    uint8_t topFieldFirst;
    uint8_t framePredFrameDct;
    uint8_t concealmentVectors;
    uint8_t qScaleType;
    uint8_t intraVlcFormat;
    uint8_t alternateScan;
    uint8_t repeatFirstField;
    uint8_t chroma420Type;
    uint8_t progressiveFrame;
    uint8_t compositeDisplayFlag;
    uint8_t compositeDisplay[5];  ///< v_axis, field_sequence, sub_carrier, burst_amplitude, its phase.
} PictureCodingExtensionRecord;

/// Up to three offsets, each as its 16 bits without sign extension; the fourth entry is reserved.
typedef struct PictureDisplayExtensionRecord {
    uint32_t frameCentreHorizontalOffsets[4];
    uint32_t frameCentreVerticalOffsets[4];
    uint8_t frameCentreMarkers[2];
} PictureDisplayExtensionRecord;

typedef struct UserDataRecord {
    const uint8_t* data;
    uint32_t length;
} UserDataRecord;

typedef struct SliceHeaderRecord {
    uint32_t startCode;  ///< 0x101 to 0x1AF.
    uint8_t verticalPositionExtension;
    uint8_t priorityBreakpoint;
    uint8_t intraSliceFlag;
    uint8_t intraSlice;
    uint8_t reservedBits;
    uint8_t extraBitSlice;
} SliceHeaderRecord;

/// The macroblock being decoded. Motion arrays are indexed [first or second vector][forward or
/// backward][horizontal or vertical].
typedef struct MacroblockRecord {
    /// The decoder's working blocks: coefficients column by column, then residuals row by row.
    int16_t blocks[12][64];
    int32_t motionCodes[2][2][2];
    int32_t motionResiduals[2][2][2];
    int32_t dmvector[2];
    uint8_t reserved[16];
    uint8_t fieldSelect[2][2];  ///< 0 top, 1 bottom.
    int32_t addressIncrement;   ///< Escapes included.
    int32_t mbAddress;
    int32_t prevMbAddress;
    uint32_t codedBlockMask;  ///< Bit 31 - b is set when block b is coded.
    uint32_t lowFreqMask;     ///< Bit 31 - b is set when block b ends at scan position 9 or before.
    uint32_t cbpExtraBits;    ///< Bits of coded_block_pattern beyond the first six: 0, 2 or 6.
    uint8_t quantiserScaleCode;
    uint8_t weightCode;       ///< spatial_temporal_weight_code.
    uint8_t frameMotionType;  ///< 1 field, 2 frame, 3 dual prime.
    uint8_t fieldMotionType;  ///< 1 field, 2 16x8, 3 dual prime.
    uint8_t dctType;          ///< 1 for field DCT.
    uint8_t mbQuant;
    uint8_t motionForward;
    uint8_t motionBackward;
    uint8_t mbPattern;
    uint8_t mbIntra;
    uint8_t weightCodeFlag;
    uint8_t weightClasses;  ///< The permitted spatial_temporal_weight_classes, as two bits.
    uint8_t motionType;     ///< Whichever of frameMotionType and fieldMotionType applies.
    uint8_t motionVectorCount;
    uint8_t mvFormat;       ///< 1 frame, 0 field.
    uint8_t dmv;            ///< 1 for dual prime.
    uint8_t weightWord[4];  ///< Spatial-temporal weights; the third byte is the class.
} MacroblockRecord;

/// What the callback receives. An event fills only the fields that its code names. The record and all
/// that it points to belong to the stream and are valid during the call.
typedef struct CallbackRecord {
    uint32_t code;                          ///< EVENT_*.
    const void* headers[KVD_HEADER_COUNT];  ///< Indexed by KVD_HEADER_*.
    const SliceHeaderRecord* header;
    const MacroblockRecord* blocks;
    const UserDataRecord* userData;  ///< Null in every event but EVENT_USER_DATA.
    uint32_t blockCount;             ///< Blocks in a macroblock: 6, 8 or 12.
    /// Where each block starts in the stream, in bits, rounded down to a whole byte: low word, high word.
    uint32_t bitPosition[12][2];
    int16_t coefficients[12][64];  ///< Each block's coefficients, free of the inverse DCT's scaling.
    void* userPointer;             ///< As given to kvdSetVideoUserCallback().
    /// [2][2][2] like motionCodes, in half samples of the full size (whole samples for MPEG-1 full_pel
    /// vectors). Field vectors of frame pictures hold their vertical part doubled, in frame lines. These are
    /// the decoder's vector predictors: a slot that the macroblock doesn't write holds what an earlier one
    /// left there, also from an earlier picture, and I pictures write none (not even concealment vectors).
    ///
    /// P pictures of 4:2:0 and 4:2:2 at the full size, and 4:2:0 P frame pictures at an eighth, show the
    /// derived dual-prime vectors in the backward slots, one for each field predicted: in half samples of
    /// the full size, with the vertical part in field lines, doubled into frame lines only in frame pictures
    /// at the full size.
    const int16_t* motionVectors;
} CallbackRecord;

/// Runs on the caller's thread, inside the pull, seek or scan that raised the event. The result is ignored.
typedef int32_t (*UserCallback)(const CallbackRecord* record);

/// Installs the callback, or removes it when null.
///
/// At the full size a callback changes the pictures: they are then made from the coefficients that it is
/// shown, in the scale of ISO/IEC 11172-2 and 13818-2, and come out a few levels off those decoded without
/// one. Under KVD_PRECISION_FLOAT they no longer follow ISO's mismatch control either. Pictures predicted
/// from them carry the difference on, up to the next I picture decoded without one. The reduced sizes give
/// the same frames with a callback as without.
/// @return ERR_CALLBACK_REDUCE at an eighth size; the callback is installed all the same.
KVD_API int32_t kvdSetVideoUserCallback(VideoStream* stream, UserCallback callback, void* userPointer);

KVD_END_DECLS
