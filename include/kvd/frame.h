/// Decoded frames, and frames that the host makes for itself.
///
/// A frame that a stream hands out belongs to the stream: it is valid until the next call that decodes,
/// seeks or reconfigures, and must not be destroyed. To keep it, copy or duplicate it.
#pragma once

#include <kvd/export.h>
#include <kvd/status.h>

KVD_BEGIN_DECLS

/// VideoFrame.chromaFormat, as chroma_format in ISO/IEC 13818-2.
#define KVD_CHROMA_420 1
#define KVD_CHROMA_422 2
#define KVD_CHROMA_444 3

/// VideoFrame.pictureType, as picture_coding_type.
#define KVD_PICTURE_I 1
#define KVD_PICTURE_P 2
#define KVD_PICTURE_B 3
#define KVD_PICTURE_D 4

/// VideoFrame.state.
#define KVD_FRAME_DECODING 0
#define KVD_FRAME_HANDED_OUT 1
#define KVD_FRAME_DECODED 2

/// VideoFrame.userDataKind.
#define KVD_USER_DATA_NONE 0
#define KVD_USER_DATA_PICTURE 3

#define KVD_USER_DATA_CAPACITY 65540  ///< Bytes of VideoFrame.userData.
#define KVD_NO_TIME (-1.0)            ///< Stands for "unknown" wherever a time is given.
#define KVD_NO_SLOT (-1)              ///< VideoFrame.outputSlot when every slot was in use.

/// One picture: a luma plane, and one chroma plane in which Cb and Cr alternate byte by byte.
typedef struct VideoFrame {
    int32_t chromaFormat;       ///< KVD_CHROMA_*.
    int32_t pictureType;        ///< KVD_PICTURE_*; 0 in a new frame.
    int32_t reduceCoefficient;  ///< The planes are this many times smaller than the coded picture.
    /// Place in display order, from 1. A field pair counts once. A pull in stream order hands out an I or P
    /// picture before its place is known: it then holds decodeNumber.
    int32_t displayNumber;
    int32_t decodeNumber;  ///< Place in stream order, from 1.
    int32_t state;         ///< KVD_FRAME_*.
    double chunkRate;      ///< Where the picture lies in the source, from 0.0 to 1.0.
    double outputRate;     ///< How far the source had been read when the frame was handed out.
    double time;           ///< Presentation time in seconds.

    uint32_t lumaWidth;   ///< Samples in a row.
    uint32_t lumaHeight;  ///< Rows.
    uint32_t lumaStride;  ///< Bytes from one row to the next; a multiple of 32.
    uint32_t lumaSize;    ///< Bytes of the plane; after a Bin pull, the number of coded bytes in it.
    uint8_t* lumaPlane;

    /// Bytes in a row, Cb and Cr together: lumaWidth, or twice that in 4:4:4. At an odd width, as the
    /// reduced sizes can give, a 4:2:0 or 4:2:2 row has (lumaWidth + 1) / 2 pairs, and the Cr sample of the
    /// last one is the byte just after chromaWidth.
    uint32_t chromaWidth;
    /// Rows; in 4:2:0, half of lumaHeight rounded down. At an odd height the plane holds the row below too.
    uint32_t chromaHeight;
    uint32_t chromaStride;
    uint32_t chromaSize;
    uint8_t* chromaPlane;  ///< Cb at even offsets, Cr at odd ones.

    int32_t outputSlot;     ///< Direct output: the slot taken for this picture, or KVD_NO_SLOT.
    uint8_t* outputBuffer;  ///< Direct output: the host's buffer, stored here by its memory callback.

    int32_t progressiveFrame;  ///< 1 in MPEG-1.
    int32_t topFieldFirst;     ///< 0 in MPEG-1.
    int32_t repeatFirstField;  ///< 0 in MPEG-1.

    int32_t userDataKind;  ///< KVD_USER_DATA_*.
    uint32_t userDataLength;
    uint8_t userData[KVD_USER_DATA_CAPACITY];  ///< The picture's user data; 00 00 01 B2 separates pieces.
} VideoFrame;

/// Makes a black frame of the size and format that the stream now decodes to. The host owns it.
/// Safe in callbacks.
/// @return ERR_NO_PICTURE before the first sequence header; ERR_NO_MEMORY. On failure *frame is null.
KVD_API int32_t kvdCreateVideoFrame(VideoStream* stream, VideoFrame** frame);

/// Makes a black frame of the given size and KVD_CHROMA_* format. The host owns it.
/// @return ERR_BAD_ARGUMENT for a side below 1 or an unknown format; ERR_NO_MEMORY.
KVD_API int32_t kvdCreateVideoFrameWHC(VideoFrame** frame, int32_t width, int32_t height,
                                       int32_t chromaFormat);

/// Copies samples, sizes, numbers, flags, time and outputRate. The destination keeps its chunkRate and
/// its user data; its outputSlot and outputBuffer become 0.
/// @return ERR_BAD_ARGUMENT unless both have the same chromaFormat, lumaSize and chromaSize.
KVD_API int32_t kvdCopyVideoFrame(const VideoFrame* source, VideoFrame* destination);

/// Makes a new frame with the contents of `source`, user data included. The host owns it.
/// @return ERR_NO_MEMORY, with *copy null.
KVD_API int32_t kvdDuplicateVideoFrame(const VideoFrame* source, VideoFrame** copy);

/// The same as the two functions above; `context` is never read.
KVD_API int32_t kvdCopyVideoFrameMT(void* context, const VideoFrame* source, VideoFrame* destination);
KVD_API int32_t kvdDuplicateVideoFrameMT(void* context, const VideoFrame* source, VideoFrame** copy);

/// Frees a frame that the host owns.
KVD_API int32_t kvdDestroyVideoFrame(VideoFrame* frame);

KVD_END_DECLS
