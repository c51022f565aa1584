/// Pins the binary layout of the records that hosts see, so that no edit can move a field unnoticed.
#include <kvd/kvd.h>

#include <cstddef>
#include <cstdint>

// Records without pointers are the same on every target.

static_assert(sizeof(SourcePosition) == 12);

// An offset check guards what lies in front of it: a field inserted or widened there shifts it,
// unless padding takes up the change. A size check covers the end of the record as well.
static_assert(sizeof(SourceStreamEntry) == 12);
static_assert(offsetof(SourceStreamEntry, type) == 8);

// constrainedParametersFlag at 19 is the last of the 20 bytes, so it is one byte wide and no
// padding follows it. A field appended here always changes the size.
static_assert(sizeof(SequenceHeaderRecord) == 20);
static_assert(offsetof(SequenceHeaderRecord, aspectRatioInformation) == 16);
static_assert(offsetof(SequenceHeaderRecord, constrainedParametersFlag) == 19);

static_assert(sizeof(SequenceExtensionRecord) == 16);
static_assert(offsetof(SequenceExtensionRecord, chromaFormat) == 8);
static_assert(offsetof(SequenceExtensionRecord, frameRateExtensionD) == 15);

// The odd offset of displayMarker means that its type needs no alignment. A two-byte type would
// move it to 14, a four-byte type to 16.
static_assert(offsetof(SequenceDisplayExtensionRecord, videoFormat) == 8);
static_assert(offsetof(SequenceDisplayExtensionRecord, displayMarker) == 13);

// The matrices start 65 bytes apart, room for 64 one-byte weights and one byte in front: 1, 66,
// 131, 196, and 196 + 64 = 260 is the size. A wider member would open gaps and break this spacing.
static_assert(sizeof(QuantMatrixRecord) == 260);
static_assert(offsetof(QuantMatrixRecord, intraMatrix) == 1);
static_assert(offsetof(QuantMatrixRecord, nonIntraMatrix) == 66);
static_assert(offsetof(QuantMatrixRecord, chromaIntraMatrix) == 131);
static_assert(offsetof(QuantMatrixRecord, chromaNonIntraMatrix) == 196);

static_assert(offsetof(CopyrightExtensionRecord, copyrightFlag) == 12);
static_assert(offsetof(CopyrightExtensionRecord, copyrightMarkers) == 16);

// timeCode takes the last four bytes, 8 to 11.
static_assert(sizeof(GopHeaderRecord) == 12);
static_assert(offsetof(GopHeaderRecord, closedGop) == 6);
static_assert(offsetof(GopHeaderRecord, timeCode) == 8);

static_assert(offsetof(PictureHeaderRecord, pictureCodingType) == 8);
static_assert(offsetof(PictureHeaderRecord, extraInformationPicture) == 14);

static_assert(offsetof(PictureCodingExtensionRecord, intraDcPrecision) == 16);
static_assert(offsetof(PictureCodingExtensionRecord, progressiveFrame) == 26);
static_assert(offsetof(PictureCodingExtensionRecord, compositeDisplay) == 28);

static_assert(offsetof(PictureDisplayExtensionRecord, frameCentreVerticalOffsets) == 16);
static_assert(offsetof(PictureDisplayExtensionRecord, frameCentreMarkers) == 32);

static_assert(offsetof(SliceHeaderRecord, verticalPositionExtension) == 4);
static_assert(offsetof(SliceHeaderRecord, extraBitSlice) == 9);

// The blocks take 12 × 64 coefficients × 2 bytes = 1536, which is where motionCodes begins. That
// space is there for every chroma format, so the offsets behind it don't depend on the stream.
static_assert(sizeof(MacroblockRecord) == 1672);
static_assert(offsetof(MacroblockRecord, motionCodes) == 1536);
static_assert(offsetof(MacroblockRecord, motionResiduals) == 1568);
static_assert(offsetof(MacroblockRecord, dmvector) == 1600);
static_assert(offsetof(MacroblockRecord, fieldSelect) == 1624);
static_assert(offsetof(MacroblockRecord, addressIncrement) == 1628);
static_assert(offsetof(MacroblockRecord, codedBlockMask) == 1640);
static_assert(offsetof(MacroblockRecord, quantiserScaleCode) == 1652);
// Again an odd offset: mbIntra has to stay one byte wide.
static_assert(offsetof(MacroblockRecord, mbIntra) == 1661);
static_assert(offsetof(MacroblockRecord, weightWord) == 1668);

// The others are fixed for 32-bit pointers. Every double lies at a multiple of 8, so it makes no
// difference that Linux aligns doubles to 4 bytes there and Windows to 8.
#if UINTPTR_MAX == UINT32_MAX

static_assert(sizeof(VideoFrame) == 65656);
// A 64-bit build skips this whole section, so a change to a record with pointers is tested only by
// building for a 32-bit target.
static_assert(offsetof(VideoFrame, state) == 20);
static_assert(offsetof(VideoFrame, chunkRate) == 24);
static_assert(offsetof(VideoFrame, time) == 40);
static_assert(offsetof(VideoFrame, lumaWidth) == 48);
// The plane pointers take four bytes: chromaWidth follows at 64 + 4 = 68, and outputSlot at 84 + 4
// = 88. Eight-byte pointers would move both.
static_assert(offsetof(VideoFrame, lumaPlane) == 64);
static_assert(offsetof(VideoFrame, chromaWidth) == 68);
static_assert(offsetof(VideoFrame, chromaPlane) == 84);
static_assert(offsetof(VideoFrame, outputSlot) == 88);
static_assert(offsetof(VideoFrame, outputBuffer) == 92);
static_assert(offsetof(VideoFrame, progressiveFrame) == 96);
static_assert(offsetof(VideoFrame, userDataKind) == 108);
// From here to the end are 65656 - 116 = 65540 bytes, 64 KiB and four more. The size is 8 × 8207,
// and a record with doubles needs such a multiple where they are aligned to 8.
static_assert(offsetof(VideoFrame, userData) == 116);

// Sixty bytes are 15 slots of four. The library calls through them, as srcGetAbsBitPosition does
// with getAbsPosition, so if two members of the same type changed places, the code would still
// compile but call the wrong function.
static_assert(sizeof(SourceInterface) == 60);
static_assert(offsetof(SourceInterface, read) == 4);
static_assert(offsetof(SourceInterface, describe) == 8);
static_assert(offsetof(SourceInterface, getAbsPosition) == 12);
static_assert(offsetof(SourceInterface, seekAbsolute) == 16);
static_assert(offsetof(SourceInterface, getRate) == 20);
static_assert(offsetof(SourceInterface, seekRate) == 24);
static_assert(offsetof(SourceInterface, seekTime) == 32);
static_assert(offsetof(SourceInterface, getInfo) == 36);
static_assert(offsetof(SourceInterface, control) == 40);
static_assert(offsetof(SourceInterface, connect) == 56);

static_assert(sizeof(SourceDescription) == 28);
static_assert(offsetof(SourceDescription, videoStreamCount) == 8);
static_assert(offsetof(SourceDescription, entriesFilled) == 16);
static_assert(offsetof(SourceDescription, entries) == 24);

static_assert(sizeof(SourceChunk) == 32816);
// Two areas of equal size come before count: 2 × 16384 = 32768.
static_assert(offsetof(SourceChunk, offsets) == 16384);
static_assert(offsetof(SourceChunk, count) == 32768);
static_assert(offsetof(SourceChunk, firstSlice) == 32776);
static_assert(offsetof(SourceChunk, buffer) == 32788);
static_assert(offsetof(SourceChunk, bytesHeld) == 32796);
static_assert(offsetof(SourceChunk, timeStamp) == 32800);

static_assert(sizeof(StreamInfo) == 40);
// 20 is no multiple of 8, so this field can't become a double: Windows would move it to 24.
static_assert(offsetof(StreamInfo, framesPerSecond) == 20);
static_assert(offsetof(StreamInfo, indexDisplayNumbers) == 36);

static_assert(sizeof(VersionInfo) == 16);
static_assert(offsetof(VersionInfo, buildDate) == 8);

static_assert(sizeof(UserDataRecord) == 8);
static_assert(offsetof(UserDataRecord, length) == 4);

static_assert(sizeof(CallbackRecord) == 1696);
static_assert(offsetof(CallbackRecord, headers) == 4);
static_assert(offsetof(CallbackRecord, header) == 40);
static_assert(offsetof(CallbackRecord, blocks) == 44);
static_assert(offsetof(CallbackRecord, userData) == 48);
static_assert(offsetof(CallbackRecord, blockCount) == 52);
static_assert(offsetof(CallbackRecord, bitPosition) == 56);
// Each of the 12 blocks has two 32-bit words of bit position, so 56 + 12 × 8 = 152. The
// coefficients then take 12 × 128 = 1536 bytes, which puts userPointer at 1688.
static_assert(offsetof(CallbackRecord, coefficients) == 152);
static_assert(offsetof(CallbackRecord, userPointer) == 1688);
static_assert(offsetof(CallbackRecord, motionVectors) == 1692);

#endif
