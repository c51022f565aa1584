/// Pictures in other formats: direct output while decoding, conversion of whole frames, and files.
#pragma once

#include <kvd/frame.h>

KVD_BEGIN_DECLS

/// Four characters in memory order.
#define KVD_FOURCC(a, b, c, d) ((a) | (b) << 8 | (c) << 16 | (d) << 24)

/// YUV formats, for direct output and conversion. The same letters in lower case are accepted too.
#define KVD_FORMAT_YUY2 KVD_FOURCC('Y', 'U', 'Y', '2')  ///< Packed: Y0 Cb Y1 Cr.
#define KVD_FORMAT_UYVY KVD_FOURCC('U', 'Y', 'V', 'Y')  ///< Packed: Cb Y0 Cr Y1.
#define KVD_FORMAT_YV12 KVD_FOURCC('Y', 'V', '1', '2')  ///< Planes Y, Cr, Cb; chroma sides halved.
#define KVD_FORMAT_YVU9 KVD_FOURCC('Y', 'V', 'U', '9')  ///< Planes Y, Cr, Cb; chroma sides quartered.

/// RGB formats, for conversion: little-endian pixels with blue in the lowest bits, top row first.
#define KVD_FORMAT_RGB15 15
#define KVD_FORMAT_RGB16 16
#define KVD_FORMAT_RGB24 24
#define KVD_FORMAT_RGB32 32

// Direct output ---------------------------------------------------------------------------------------------
//
// Each finished macroblock is also written into a buffer of the host. With W the frame's lumaStride and H
// its lumaHeight rounded up to 16, a buffer holds H rows of 2W bytes (packed formats), or H rows of W luma
// bytes followed without gaps by the Cr and Cb planes. Two field pictures fill one buffer. Any
// alignment will do, but large packed pictures are written fastest at a multiple of 16.
//
// Under direct output, full-size 4:2:0 and 4:2:2 B pictures go only to the host's buffer: they don't
// reach the frame's own planes, except with a frame queue, which copies them.
//
// Only a frame that is handed out goes to a buffer. The anchors that a seek or a step back decodes on the
// way to its frame take no slot and raise no MEM_PICTURE_START; if a later pull hands one out, it is
// written into its buffer then, from its planes.

/// Codes of the memory callback, with what its argument points to.
#define MEM_FRAMES_MADE 0      ///< VideoFrame: the picture size is known, has changed, or is new here.
#define MEM_FRAMES_RELEASED 1  ///< VideoFrame*[3]: the stream is being destroyed.
#define MEM_PICTURE_START 2    ///< VideoFrame: set its outputBuffer to the buffer of its outputSlot.
#define MEM_PICTURE_DONE 3     ///< VideoFrame: the picture, a frame or one field, is complete.

#define KVD_MIN_OUTPUT_BUFFERS 4
#define KVD_MAX_OUTPUT_BUFFERS 256

/// Runs on the caller's thread, inside pulls, seeks and destruction. The result is ignored.
typedef int32_t (*MemoryCallback)(int32_t code, void* argument);

/// Turns direct output on, or off with a null callback. The host keeps `bufferCount` buffers, which stay
/// its own. Each frame takes a slot, 0 to bufferCount - 1, until kvdSetMemoryAvailable() gives it back.
/// A frame that finds none free comes with KVD_NO_SLOT and a null buffer: its planes hold its picture. The
/// library keeps up to 3 slots for the pictures it decodes, and a frame queue one more for each frame
/// ahead (see kvdSetVideoFrameBufferSize()); the host can hold the rest.
/// A seek (one that fails too, unless it answers ERR_NOT_INDEXED or ERR_OUT_OF_RANGE), a step back that the
/// frame queue's window can't serve (unless it finds no frame to go to: ERR_NO_PREVIOUS_FRAME,
/// ERR_NOT_INDEXED, ERR_FRAME_LIST_END), a count of the frames, a new picture size, a change of parameters
/// or of the speed, or a new call of this function frees every slot; a frame that was decoded before and is
/// handed out after takes a new one then, but for a frame queue's copy, which comes without one. A new size
/// takes effect with the first frame of that size that is made for the host, which MEM_FRAMES_MADE tells
/// first: not in a call that fails, nor at the pictures that a seek decodes on the way to its frame. Frames
/// of coded pictures and sequence headers take none.
/// @return ERR_BAD_ARGUMENT for a count outside KVD_MIN_OUTPUT_BUFFERS to KVD_MAX_OUTPUT_BUFFERS.
KVD_API int32_t kvdSetMemoryManager(VideoStream* stream, MemoryCallback callback, int32_t bufferCount);

/// Safe in callbacks.
KVD_API int32_t kvdGetMemoryManager(VideoStream* stream, MemoryCallback* callback, int32_t* bufferCount);

/// Gives a slot back. The slot given back last is never the next one taken, across seeks and resets too, so
/// it can stay on screen. A slot that a picture has taken since the last reset, and that no frame handed out
/// carries yet, is not the host's: giving it back, say late for a frame from before a seek, changes nothing.
/// Safe in callbacks.
/// @return ERR_BAD_ARGUMENT for a slot that doesn't exist; none does before the first picture.
KVD_API int32_t kvdSetMemoryAvailable(VideoStream* stream, int32_t slot);

/// Sets the YUV format of direct output from the next picture on. The default is KVD_FORMAT_YUY2.
/// @return ERR_BAD_ARGUMENT for any other format.
KVD_API int32_t kvdSetVideoConversionType(VideoStream* stream, uint32_t fourcc);

/// Safe in callbacks.
KVD_API int32_t kvdGetVideoConversionType(VideoStream* stream, uint32_t* fourcc);

// Conversion and files --------------------------------------------------------------------------------------
//
// These take any frame that the library made, only read it, and may run on any thread.

/// Flags of a conversion. A component left out becomes neutral: 16 for luma, 128 for chroma.
#define CONVERT_FLAG_LUMA 1u
#define CONVERT_FLAG_CB 2u
#define CONVERT_FLAG_CR 4u
#define CONVERT_FLAG_SWAP_RB 8u  ///< Exchanges red and blue in RGB formats.
#define KVD_CONVERT_ALL_COMPONENTS (CONVERT_FLAG_LUMA | CONVERT_FLAG_CB | CONVERT_FLAG_CR)

/// Converts a frame to a KVD_FORMAT_*, into `height` rows that lie `pitch` bytes apart. In planar formats
/// the Cr and Cb planes follow those rows, with a half (YV12) or a quarter (YVU9) of the pitch and height.
/// Padding inside the pitch may be overwritten; nothing beyond the pitch or the height is.
/// @return ERR_BAD_ARGUMENT for an unknown format; flags without a component; a pitch that is too small
///         or no multiple of 16; a height that is too small, or odd for a 4:2:0 frame; a frame whose
///         chroma format is none of KVD_CHROMA_*.
KVD_API int32_t kvdConvertVideoFrame(const VideoFrame* frame, int32_t format, void* destination,
                                     int32_t pitch, int32_t height, uint32_t flags);

/// The same into separate planes; `crPlane` and `cbPlane` are needed only for planar formats. It is given
/// no height, and may write up to three rows past the frame's.
/// @return As kvdConvertVideoFrame(), and ERR_BAD_ARGUMENT for a null Cr or Cb plane in a planar format.
KVD_API int32_t kvdConvertVideoFrameEx(const VideoFrame* frame, int32_t format, void* destination,
                                       void* crPlane, void* cbPlane, int32_t pitch, uint32_t flags);

/// The same as kvdConvertVideoFrame(); `context` is never read.
KVD_API int32_t kvdConvertVideoFrameMT(void* context, const VideoFrame* frame, int32_t format,
                                       void* destination, int32_t pitch, int32_t height, uint32_t flags);

/// Kinds of file, with the suffixes that are added to the base name.
#define KVD_SAVE_KIND_NONE 0u  ///< Only checks the arguments.
#define SAVE_KIND_BMP 1u       ///< ".bmp": 24 bits a pixel, both sides rounded up to even.
#define SAVE_KIND_RAW 2u       ///< ".y", ".u", ".v": the planes; ".i": chroma format and size as text.
#define SAVE_KIND_JPEG 3u      ///< ".jpg": baseline, at the frame's own chroma format and sample range.

/// Saves a frame. After a failure, what was written stays on disk.
/// @return ERR_BAD_ARGUMENT for an empty name, an unknown kind, a JPEG side above 65535 or a BMP of
///         4 GiB; ERR_OPEN_FAILED; ERR_WRITE_FAILED; ERR_NO_MEMORY; ERR_BAD_CHROMA from raw and JPEG files,
///         before any file is made, for a chroma format that is none of KVD_CHROMA_* (a BMP answers
///         ERR_BAD_ARGUMENT, as its conversion does).
KVD_API int32_t kvdSaveVideoFrameToFile(const VideoFrame* frame, const char* baseName, uint32_t kind);

KVD_END_DECLS
