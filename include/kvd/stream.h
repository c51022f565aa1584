/// A stream's life cycle, its parameters, and pulling frames from it.
///
/// A stream is used by one thread at a time. Separate streams share nothing and may run in parallel.
#pragma once

#include <kvd/frame.h>
#include <kvd/source.h>

KVD_BEGIN_DECLS

// Life cycle ------------------------------------------------------------------------------------------------

/// Makes a stream and connects it to `source`, which stays the host's and must outlive the stream.
/// Nothing is read yet. On failure *stream is null.
/// @return ERR_WRONG_STREAM_KIND if the source has no video; ERR_UNSUPPORTED_SOURCE; ERR_NO_MEMORY; or a
///         status of the source.
KVD_API int32_t kvdCreateVideoStream(VideoStream** stream, SourceInterface* source);

/// Disconnects the stream and frees it with every frame that it has handed out.
KVD_API int32_t kvdDestroyVideoStream(VideoStream* stream);

/// Connects to the source again, or disconnects from it, unless that is already so.
/// @return The source's status.
KVD_API int32_t kvdConnectVideoStream(VideoStream* stream);
KVD_API int32_t kvdDisconnectVideoStream(VideoStream* stream);

/// Has the source fill the host's description.
/// @return ERR_BAD_ARGUMENT for a null description; else the source's status.
KVD_API int32_t kvdTestVideoStream(VideoStream* stream, SourceDescription* description);

/// Asks the source to deliver the video stream with this id.
/// @return ERR_OUT_OF_RANGE outside KVD_FIRST_VIDEO_STREAM_ID to KVD_LAST_VIDEO_STREAM_ID, or the
///         source's status.
KVD_API int32_t kvdSetActiveVideoLayer(VideoStream* stream, int32_t streamId);

// Information: all safe in callbacks ------------------------------------------------------------------------

#define KVD_MPEG_UNKNOWN 0  ///< No sequence header has been read yet.
#define KVD_MPEG_1 1
#define KVD_MPEG_2 2

/// What the index says or, without one, what decoding has shown so far.
typedef struct StreamInfo {
    int32_t mpegVersion;  ///< KVD_MPEG_*.
    int32_t width;
    int32_t height;
    int32_t chromaFormat;  ///< KVD_CHROMA_*.
    int32_t frameCount;    ///< Without an index, an estimate from length and bit rate.
    float framesPerSecond;
    int32_t bitRate;       ///< Bits per second.
    int32_t longestGap;    ///< The most frames from one I picture of the index to the next.
    int32_t indexEntries;  ///< I pictures in the index; 0 without one.
    /// Their display numbers. The stream owns the array, which is valid until the index changes.
    const int32_t* indexDisplayNumbers;
} StreamInfo;

typedef struct VersionInfo {
    uint32_t version;
    uint32_t revision;
    const char* buildDate;
    const char* code;
} VersionInfo;

KVD_API int32_t kvdGetVideoStreamInfo(VideoStream* stream, StreamInfo* info);

/// Gives a KVD_MPEG_* value.
KVD_API int32_t kvdGetVideoStreamType(VideoStream* stream, int32_t* mpegVersion);

/// Asks the source which video stream it delivers.
/// @return The source's status.
KVD_API int32_t kvdGetActiveVideoLayer(VideoStream* stream, int32_t* streamId);

/// Gives the value that the source wrote when the stream connected.
KVD_API int32_t kvdGetVideoDecoderID(VideoStream* stream, uint32_t* decoderId);

/// Gives the library's one version record, which is never freed.
KVD_API int32_t kvdGetVideoLibraryVersion(const VersionInfo** version);

// Parameters ------------------------------------------------------------------------------------------------
//
// They may change between any two calls. A setter refuses a value that is not listed with ERR_BAD_ARGUMENT
// and changes nothing. ERR_CALLBACK_REDUCE from a setter is a warning: the value is in force. Every getter
// is safe in callbacks.

/// Decodes at the full size (1, the default), or with each side divided by 2, 4 or 8. The reduced sizes
/// need KVD_PRECISION_INTEGER.
///
/// A new value, like a new picture size in the stream, drops the frames held: the next frame has the new
/// size, or the pull answers ERR_END_OF_STREAM; a frame queue first hands out the frames that it holds
/// ahead. Pictures are exact again from the next I picture on, apart from the B pictures that are shown
/// before it.
KVD_API int32_t kvdSetVideoSP_ReduceCoefficient(VideoStream* stream, int32_t reduceCoefficient);
KVD_API int32_t kvdGetVideoSP_ReduceCoefficient(VideoStream* stream, int32_t* reduceCoefficient);

#define KVD_PRECISION_FLOAT 1    ///< Slower, and closer to the ideal inverse DCT.
#define KVD_PRECISION_INTEGER 2  ///< The default.

/// Chooses the inverse DCT. It can be changed only at the full size.
KVD_API int32_t kvdSetVideoSP_Precision(VideoStream* stream, int32_t precision);
KVD_API int32_t kvdGetVideoSP_Precision(VideoStream* stream, int32_t* precision);

#define KVD_PROCESS_I 1
#define KVD_PROCESS_I_P 2
#define KVD_PROCESS_ALL 3  ///< The default.

/// Chooses the picture types that are decoded. A picture predicted from one that was left out is left out
/// too, until the next I picture: a higher value between pulls hands out no frame that lacks a reference.
KVD_API int32_t kvdSetVideoSP_FrameTypesToProcess(VideoStream* stream, int32_t frameTypes);
KVD_API int32_t kvdGetVideoSP_FrameTypesToProcess(VideoStream* stream, int32_t* frameTypes);

#define KVD_FLAG_FRAME_LIST_SEEK 1u      ///< Serve I pictures in place of the frames of the frame list.
#define KVD_FLAG_QUEUE_RESET_ON_SEEK 2u  ///< A seek that lands empties the frame queue. Set by default.

/// Other bits are ignored.
KVD_API int32_t kvdSetVideoSP_Flags(VideoStream* stream, uint32_t flags);
KVD_API int32_t kvdGetVideoSP_Flags(VideoStream* stream, uint32_t* flags);

#define KVD_WORK_MODE_NORMAL 0            ///< Every frame. The default.
#define KVD_WORK_MODE_ADJUSTABLE_SPEED 1  ///< The frames that kvdSetVideoAdjustableSpeed() lets through.
#define KVD_WORK_MODE_FRAME_LIST 2        ///< The frames named by kvdSetVideoSP_FrameList().

/// Chooses the frames that pulls in display order hand out.
KVD_API int32_t kvdSetVideoWorkMode(VideoStream* stream, int32_t workMode);
KVD_API int32_t kvdGetVideoWorkMode(VideoStream* stream, int32_t* workMode);

#define KVD_SPEED_I_ONLY 1  ///< I pictures.
#define KVD_SPEED_SOME_P 2  ///< I pictures, and five P pictures after each.
#define KVD_SPEED_SOME_B 3  ///< I and P pictures, and two B pictures after each.
#define KVD_SPEED_ALL 4     ///< Every picture. The default.
#define KVD_SPEED_FEWER 5   ///< One step towards fewer pictures; past I only, every second I, and so on.
#define KVD_SPEED_MORE 6    ///< One step back.

/// @return ERR_NOT_WORK_MODE_1 outside KVD_WORK_MODE_ADJUSTABLE_SPEED.
KVD_API int32_t kvdSetVideoAdjustableSpeed(VideoStream* stream, int32_t command);

/// Names the wanted frames: one or more display numbers, from 1. The array is not copied, and must stay
/// valid while KVD_WORK_MODE_FRAME_LIST reads it. Without an index, a frame that has been passed, or that a
/// new ReduceCoefficient or a higher FrameTypesToProcess lost before it was handed out, is
/// ERR_FRAME_OUT_OF_RANGE; a pull that finds its frame passed so leaves the frame queue as it was. Where
/// FrameTypesToProcess leaves a listed frame out, the next frame that it admits comes, and stands for the
/// listed numbers up to its own. Through the index, a pull of the list that waits for data leaves a seek of
/// the host's that waits as it was for pulls of other kinds; once the list hands out a frame, that seek is
/// over.
///
/// Under KVD_FLAG_FRAME_LIST_SEEK, each number gets the last I picture up to it. Without an index, pulls
/// then give every I picture until the list is passed, and FrameTypesToProcess becomes KVD_PROCESS_I.
/// @return ERR_FRAMELIST_ORDER unless each number is greater than the one before.
KVD_API int32_t kvdSetVideoSP_FrameList(VideoStream* stream, const int32_t* numbers, int32_t count);
KVD_API int32_t kvdGetVideoSP_FrameList(VideoStream* stream, const int32_t** numbers, int32_t* count);

// Pulls -----------------------------------------------------------------------------------------------------
//
// A pull makes another frame the current one. The kvdGet forms also give that frame, or null on failure.
// It belongs to the stream (see frame.h). Damage in the stream shows in the pictures, not in the status.
//
// A frame's time is the source's stamp for its picture. Without one it follows from temporal_reference,
// repeated fields and the last known time; the first picture coded is at 0, so B pictures shown before it
// have negative times. In stream order and at adjustable speed, times only count the pictures read.
//
// Statuses: ERR_END_OF_STREAM; ERR_NO_DATA, after which the next pull resumes with nothing lost (after
// one at a speed that leaves pictures out, a pull of another kind goes on after the current frame, with an
// index); ERR_FRAME_LIST_END; ERR_NO_MEMORY. The end of the data is final: pulls then answer
// ERR_END_OF_STREAM without reading, and data that the source gains later is read only by seeks, scans and
// counts.

/// Pulls the next frame in display order. Pulls go on past a sequence_end_code when more data follows. One
/// that comes between the two fields of a frame ends the sequence after the second.
KVD_API int32_t kvdNextVideoFrame(VideoStream* stream);
KVD_API int32_t kvdGetNextVideoFrame(VideoStream* stream, VideoFrame** frame);

/// Pulls the next frame in the order of coding. An I or P picture comes before its place in display order,
/// where pulls in display order hand it out again, with its time there and a slot of its own.
KVD_API int32_t kvdNextVideoFrameStreamOrder(VideoStream* stream);
KVD_API int32_t kvdGetNextVideoFrameStreamOrder(VideoStream* stream, VideoFrame** frame);

/// Gives the current frame: the one that the last pull or seek reached.
/// @return ERR_NO_FRAME_YET until a picture has been decoded; ERR_END_OF_STREAM if no frame is current.
KVD_API int32_t kvdGetVideoFrame(VideoStream* stream, VideoFrame** frame);

// Calls that don't apply to MPEG-1 and MPEG-2 ---------------------------------------------------------------

/// The library starts no threads. The getter writes 1 unless `threads` is null; neither reads the handle.
/// @return Always ERR_NOT_SUPPORTED.
KVD_API int32_t kvdSetVideoSP_Threads(VideoStream* stream, int32_t threads);
KVD_API int32_t kvdGetVideoSP_Threads(VideoStream* stream, int32_t* threads);

/// @return ERR_VOP_NOT_SUPPORTED.
KVD_API int32_t kvdSetVideoSP_VOPTypesToProcess(VideoStream* stream, int32_t types);
KVD_API int32_t kvdGetVideoSP_VOPTypesToProcess(VideoStream* stream, int32_t* types);

/// @return ERR_WRONG_STREAM_KIND.
KVD_API int32_t kvdGetNextFAPPlain(VideoStream* stream, void* unused);
KVD_API int32_t kvdGetNextFAPSegment(VideoStream* stream, void* unused);

KVD_END_DECLS
