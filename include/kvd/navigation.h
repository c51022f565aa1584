/// Random access: the index, seeks, the frame queue, Edit pulls, and coded pictures as bytes.
///
/// Frame n has the same samples and the same number by every route that counts frames exactly.
#pragma once

#include <kvd/frame.h>
#include <kvd/source.h>

KVD_BEGIN_DECLS

// The index -------------------------------------------------------------------------------------------------
//
// One entry for each I picture, with the places of the headers that decoding needs there. An entry holds
// the place of one quant matrix extension, the latest: if earlier ones of the same sequence loaded other
// matrices, a seek doesn't restore those.
//
// Scans and counts stop at the first sequence_end_code. When the source has no data they ask again, and
// give up with ERR_NO_DATA after a bounded number of tries; a partial result is never called complete.
// Nor is one whose data ended between a picture start code and the picture's slices, where the data was
// cut short: Edit seeks reach the frames it settled, and the next scan reads it all again.

/// Builds the index by scanning the whole source, without decoding. Pulls then go on where they were.
/// @return ERR_NO_DATA; ERR_NO_MEMORY; or the status of the source's seek.
KVD_API int32_t kvdCreateVideoIndexTable(VideoStream* stream);

/// With 1, pulls in KVD_WORK_MODE_NORMAL begin to build the index as they go. It is complete at the end of
/// the sequence, unless a Bin pull or a seek has left pictures out, or pictures had been pulled before it was
/// switched on: such an index stays incomplete until a scan replaces it. 0 drops an unfinished index, and so
/// does a seek by rate, time or position. The getter is safe in callbacks.
KVD_API int32_t kvdSetVideoSP_Prescan(VideoStream* stream, int32_t prescan);
KVD_API int32_t kvdGetVideoSP_Prescan(VideoStream* stream, int32_t* prescan);

/// Safe in callbacks.
/// @return KVD_OK if the stream has a complete index, else ERR_NOT_INDEXED.
KVD_API int32_t kvdIsVideoStreamIndexed(VideoStream* stream);

/// Saves the index with the source's length and identity.
/// @return ERR_NOT_INDEXED; ERR_INDEX_WRITE; or a status of the source.
KVD_API int32_t kvdWriteVideoIndexTable(VideoStream* stream, const char* path);

/// Loads an index that was saved for the same source. A file that holds no I picture is refused like a
/// damaged one, even one saved from a stream that has none: no seek could use it.
/// @return ERR_INDEX_OPEN; ERR_INDEX_INVALID, which leaves no index; ERR_NO_MEMORY; or a status of the
///         source.
KVD_API int32_t kvdReadVideoIndexTable(VideoStream* stream, const char* path);

/// Counts coded pictures: 1 for a frame picture, 2 for a field pair. Seek before pulling again.
/// @return ERR_NO_DATA.
KVD_API int32_t kvdCountVideoFrames(VideoStream* stream, int32_t* count);

/// Reads from the start to the end and works out the last frame's number from the last GOP's time code, so
/// it answers the same wherever the stream stands. Seek before pulling again.
/// @return ERR_NO_GOP, with *number -1; ERR_NO_DATA.
KVD_API int32_t kvdGetLastFrameNumber(VideoStream* stream, int32_t* number);

// Seeks -----------------------------------------------------------------------------------------------------
//
// A seek makes the frame reached the current one: kvdGetVideoFrame() gives it, and pulls go on after it.
// One through the index that answers ERR_FRAME_OUT_OF_RANGE leaves the place as it was: pulls go on after
// the frame that was current, or from the start. So does one through the source that finds no I picture
// after its place: it answers ERR_END_OF_STREAM, or ERR_FAILED where nothing at all follows the place, and
// so does one that the source refuses. Such a seek leaves the frame queue's window as it was too, but frees
// the slots all the same: see kvdSetMemoryManager.
//
// Statuses: ERR_END_OF_STREAM; ERR_NO_DATA, after which the same seek, or a pull, goes on where it stopped;
// ERR_FAILED if the new place can't be reached or read; ERR_NO_MEMORY; or the status of the source's seek.

/// Goes to exactly this display number or, if FrameTypesToProcess leaves that frame out, the next one.
/// @return ERR_NOT_INDEXED; ERR_FRAME_OUT_OF_RANGE, also where FrameTypesToProcess leaves out every frame
///         from there to the end.
KVD_API int32_t kvdSetVideoFrameNumber(VideoStream* stream, int32_t number);

/// Steps back one frame, from the frame queue or through the index. *frame is null on failure. Under the
/// frame list it goes to the listed frame before the current one; in KVD_WORK_MODE_NORMAL to the frame
/// before it in display order, also after adjustable speed (see the frame queue).
/// @return ERR_NO_PREVIOUS_FRAME; ERR_NOT_INDEXED; ERR_FRAME_LIST_END at the start of the frame list, which
///         then starts again, or where no listed frame comes before the current one.
KVD_API int32_t kvdPrevVideoFrame(VideoStream* stream);
KVD_API int32_t kvdGetPrevVideoFrame(VideoStream* stream, VideoFrame** frame);

/// Goes to a fraction of the stream. With an index it is a fraction of the frames, and 1.0 lies past the
/// last one. Without, decoding resumes at an I picture, as kvdSetAbsVideoPosition() tells, and frame numbers
/// are estimates.
/// @return ERR_OUT_OF_RANGE outside 0.0 to 1.0; ERR_FRAME_OUT_OF_RANGE for 1.0 with an index.
KVD_API int32_t kvdSetRateVideoPosition(VideoStream* stream, double rate);

/// Goes to a time in seconds, through the index if there is one, else through the source. Through the
/// index it counts frame periods, not the frames' own times: it goes to the frame numbered seconds *
/// framesPerSecond + 1, rounded down, which is shown later than `seconds` where fields are repeated (as in
/// 3:2 pulldown).
/// @return ERR_OUT_OF_RANGE for a negative time; ERR_FRAME_OUT_OF_RANGE past the end of the index.
KVD_API int32_t kvdSetTimeVideoPosition(VideoStream* stream, double seconds);

/// Goes to the first I picture after a position of the source. The sequence header in force there may lie
/// before the position, so where another sequence header comes before the second I picture, the seek goes
/// on to the first I picture after that header. Else the headers in force are read from before the
/// position, through the source's seekRate; from a source that refuses it the seek goes on to the first I
/// picture after the next sequence header, and answers ERR_END_OF_STREAM where none follows. Frame numbers
/// are then estimates.
///
/// A source may grow, as a file still being written does, and a seek reads what it has gained since the
/// end of the data. The stream keeps in bytes what it knows of where the headers it holds are in force,
/// from each rate with the SRC_INFO_LENGTH that the source told then, so a seek after the source has grown
/// decodes under the headers in force at its place, as it would on a stream made afresh. Its frame numbers
/// are estimated at the length told at the seek; with an index made while the source was shorter, from the
/// frames that the index holds over the bytes that it covers. Of a source that doesn't tell its length,
/// rates are taken to mean the same bytes throughout.
KVD_API int32_t kvdSetAbsVideoPosition(VideoStream* stream, SourcePosition position);

/// Tell how far the stream has been read, which is ahead of the current frame. Safe in callbacks.
/// @return ERR_BAD_ARGUMENT for a null pointer; else the source's status.
KVD_API int32_t kvdGetRateVideoPosition(VideoStream* stream, double* rate);

KVD_API int32_t kvdGetAbsVideoPosition(VideoStream* stream, SourcePosition* position);

/// After a seek through the index, or a pull in stream order or at adjustable speed, gives the time up to
/// which the stream has been read. After other pulls it gives a stamp that still waits for its picture, which
/// is mostly KVD_NO_TIME: the time of the current frame is in the frame. Safe in callbacks.
KVD_API int32_t kvdGetTimeVideoPosition(VideoStream* stream, double* seconds);

// The frame queue -------------------------------------------------------------------------------------------
//
// A window of copies around the current frame, which has index 0; frames ahead have positive indices. The
// copies carry the frames' user data and chunkRate too, and under direct output the slot and the buffer of
// their pictures: give the slot back as for any frame. A copy whose slot has been given back, or freed (see
// kvdSetMemoryManager), comes again with KVD_NO_SLOT and no buffer, as its buffer may hold another picture by
// then; its planes hold its own. With a queue, a source without data makes pulls drain the window and then
// answer ERR_END_OF_STREAM; a later pull asks the source again. The end of the frame list, and steps back
// without an index, drain it in the same way. Frames of a new size or ReduceCoefficient join the window like
// any other: those decoded ahead at the old size are handed out first. The next pull after a change of
// FrameTypesToProcess, of the speed, of the kind of pull (display order, stream order, the frame list) or a
// new frame list empties the window: with an index it goes on after the current frame as the new settings
// choose; without one, the frames held ahead are lost, but for those that pulls in display order held after
// the current frame (or pulls at adjustable speed while it let every picture through), which pulls in
// display order under the same or a lower FrameTypesToProcess hand out as far as it admits them, with their
// times in display order. A step back goes through the window whatever kind of pull filled it, unless
// FrameTypesToProcess, the speed or the frame list changed since; past the window it goes on as the work mode
// does, and under the frame list to the listed frame before the current one. Leaving adjustable speed
// changes the speed in force: where a speed that left pictures out filled the window, a step back in another
// work mode goes through the index unless the window's frame behind is the one before the current frame;
// without an index, and at adjustable speed, the window's frame behind is the answer. Steps reach only the
// frames that the window shows, and pulls in display order pass a frame that a seek reached there though
// FrameTypesToProcess leaves it out. Where `behind` is 0, a step back goes through the index, or
// answers ERR_END_OF_STREAM without one; where `ahead` is 0, a pull after a step back decodes on after the
// current frame through the index, and without one hands out the frames held after it. With an index a step
// back also goes through the index where frames may be missing between the current frame and the one behind:
// that one has another size, or a new size or ReduceCoefficient dropped the frames held before the current
// one, after the last I picture. It frees no slot then, as the window showed a frame behind. A step back
// through the index gives up the frames held ahead that were decoded after such a drop, up to the next I
// picture, for they may be inexact: pulls decode them again after the frame that it reached. When memory is
// short the window holds fewer frames than asked, and a pull answers ERR_NO_MEMORY only if it has no frame
// to hand out, a step back without an index included. But a prescan that memory stops is told once, as
// without a queue: the pull that comes to the frame where it stopped answers ERR_NO_MEMORY, and the next one
// hands out that frame. The three getters are safe in callbacks, and answer ERR_NO_FRAME_BUFFER without a
// queue (but see kvdGetBufferedVideoFrame()).

/// Drops the queue and sets the size of the next one; 0 and 0 means none. Its frames are made as it fills.
/// The next pull hands out the frame after the current one: with an index it decodes it again; without,
/// pulls hand out the frames that the old window held after the current one first, at the ReduceCoefficient
/// in force (with a queue, at any), and those it held behind are lost. Under direct output each frame
/// decoded ahead keeps a slot, so the host needs `ahead` + 3 buffers beside those it holds, or frames come
/// with KVD_NO_SLOT and a null buffer. The frames that fill the window behind take no slot.
/// @return ERR_BAD_ARGUMENT for a negative count.
KVD_API int32_t kvdSetVideoFrameBufferSize(VideoStream* stream, int32_t ahead, int32_t behind);
KVD_API int32_t kvdGetVideoFrameBufferSize(VideoStream* stream, int32_t* ahead, int32_t* behind);

/// Gives the highest and the lowest index that hold a frame.
KVD_API int32_t kvdGetVideoFrameBufferUtilization(VideoStream* stream, int32_t* high, int32_t* low);

/// Gives a frame of the window. It belongs to the stream.
/// @return ERR_FRAME_OUT_OF_RANGE, with *frame null, for an index that holds none, with or without a
///         queue, as for every index right after a seek has emptied the window; ERR_NO_FRAME_BUFFER for
///         index 0 while no queue has made its frames: without one, or before its first pull.
KVD_API int32_t kvdGetBufferedVideoFrame(VideoStream* stream, int32_t index, VideoFrame** frame);

// Edit ------------------------------------------------------------------------------------------------------
//
// The Edit index can be built in steps, with pulls and seeks between them, and used before it is complete.
// Once complete, it is a plain index too.

/// Scans on until `frameCount` frames from the start are indexed, or to the end. Call it again with a
/// larger count to go on. The first call replaces any other index.
/// @return ERR_NO_DATA; ERR_NO_MEMORY; or the status of the source's seek.
KVD_API int32_t kvdCreateVideoIndexTableEdit(VideoStream* stream, int32_t frameCount);

/// Sets the same switch as kvdSetVideoSP_Prescan(). Under it, Edit pulls build the Edit index. One begun
/// after the first pull stays incomplete, but once the pulls have reached the end it serves Edit seeks to
/// every frame of the sequence.
KVD_API int32_t kvdSetVideoSP_PrescanEdit(VideoStream* stream, int32_t prescan);

/// A pull in display order, whatever the work mode.
KVD_API int32_t kvdGetNextVideoFrameEdit(VideoStream* stream, VideoFrame** frame);

/// Seeks to exactly this display number through the Edit index, whatever FrameTypesToProcess leaves out.
/// @return ERR_NOT_INDEXED beyond the frames indexed so far; ERR_FRAME_OUT_OF_RANGE below 1.
KVD_API int32_t kvdSetVideoFrameNumberEdit(VideoStream* stream, int32_t number);

/// The Edit form of kvdSetRateVideoPosition().
KVD_API int32_t kvdSetRateVideoPositionEdit(VideoStream* stream, double rate);

// Coded pictures ("Bin") ------------------------------------------------------------------------------------
//
// These decode nothing. They hand out a frame of the stream's own whose lumaPlane holds lumaSize coded
// bytes; it bypasses the frame queue, and its numbers, type and time are 0. Each pull is one coded picture,
// so one field of a frame coded as two field pictures. Their numbers count frames in stream order, from 1,
// as decodeNumber does: a field pair once. Frames that are decoded afterwards are numbered as if the copied
// pictures were not there, until the next seek, and keep the times of playback. A pull empties the frame
// queue's window, as the stream has moved past its frames. Until the next seek the index can't tell the
// frame before one of them: a step back answers ERR_NOT_INDEXED, with a frame queue too. A picture predicted
// from a copied one is left out, until the next I picture. The anchor that decoding had read ahead of the
// copies is predicted from none of them: the next pull in display order hands it out, also where a copy took
// the sequence_end_code after it. A seek that leaves the current frame's place without landing (one that
// fails, or a frame-list pull that waits for data before another kind of pull) comes back to that place
// through the index, decoding the copied pictures that frames after it need.

/// Pulls the next picture with the headers before it. Joined together, the pulls are the stream from its
/// first sequence header on, less the final sequence_end_code. After a step back that waits for data it is
/// the picture after the current frame's, in place of the step back; after a seek that waits, the picture
/// where the seek goes.
/// @return ERR_END_OF_STREAM; ERR_NO_DATA, which leaves the current frame, and a seek or step back that
///         waits for data, as they were; ERR_NO_MEMORY.
KVD_API int32_t kvdGetNextVideoFrameBin(VideoStream* stream, VideoFrame** frame);

/// Seeks to the first I picture at or after `number` and pulls it, from its GOP header if it has one. It
/// needs the Edit index, which kvdCreateVideoIndexTableEdit() builds; a plain one doesn't serve.
/// @return ERR_NOT_INDEXED beyond the pictures of the Edit index; ERR_FRAME_OUT_OF_RANGE below 1 or past
///         the last I picture.
KVD_API int32_t kvdSetVideoFrameNumberBin(VideoStream* stream, int32_t number);

/// The same as kvdGetVideoFrame().
KVD_API int32_t kvdGetVideoFrameBin(VideoStream* stream, VideoFrame** frame);

/// Moves a range of pictures inward onto I pictures of the index, where the stream can be cut: *start to
/// the first one after it and *end to the last one at or before it. The stream's first I picture is never
/// a start and always a possible end. 0 means that there is none. The cut runs from picture *start up to,
/// not including, picture *end, which begins the rest of the stream. Any index serves.
KVD_API int32_t kvdGetBinaryStartEnd(VideoStream* stream, int32_t* start, int32_t* end);

/// Pulls the next sequence header with its extensions. If the sequence or the data ends first, lumaSize is 0.
/// @return ERR_NO_DATA; ERR_NO_MEMORY.
KVD_API int32_t kvdGetSequenceHeader(VideoStream* stream, VideoFrame** frame);

/// Checks the handle and does nothing more. Chunks always stay in stream order, so a host can change
/// between Bin pulls and decoding with or without this call.
KVD_API int32_t kvdSwapBuffer(VideoStream* stream);

KVD_END_DECLS
