/// The statuses that the exported functions return.
///
/// Every function returns KVD_OK or a negative status, and gives its results through pointers. Where a
/// function is said to pass on a status of the source, that value can be anything the source answered.
///
/// These hold for every function and are not repeated with each:
///  - ERR_BAD_ARGUMENT for a null handle or a null pointer that the function needs;
///  - ERR_BAD_HANDLE for a handle that is not a live stream, even one that points at unreadable memory;
///  - ERR_BUSY for a call from inside one of the stream's own callbacks, unless the function is marked
///    "Safe in callbacks".
#pragma once

#define KVD_OK 0
#define ERR_FAILED (-1)               ///< A step failed and no other status describes it.
#define ERR_NO_MEMORY (-2)            ///< An allocation failed.
#define ERR_NOT_SUPPORTED (-3)        ///< The library has no threads to configure.
#define ERR_BAD_ARGUMENT (-7)         ///< A null pointer, or a value outside its range.
#define ERR_CALLBACK_REDUCE (-8)      ///< A user callback at an eighth size gets no coefficient events.
#define ERR_OUT_OF_RANGE (-9)         ///< A stream id, rate or time outside its range.
#define ERR_OPEN_FAILED (-11)         ///< A picture file can't be created.
#define ERR_WRITE_FAILED (-12)        ///< A picture file was not written completely.
#define ERR_UNSUPPORTED_SOURCE (-13)  ///< The source is of an unknown kind, or has several video streams.
#define ERR_WRONG_STREAM_KIND (-14)   ///< The source has no video, or the call is for another kind of stream.
#define ERR_BAD_HANDLE (-15)          ///< The handle is not a live stream.
#define ERR_BUSY (-16)                ///< The stream is in the middle of another call.
#define ERR_NO_PICTURE (-17)          ///< No sequence header has given a picture size yet.
#define ERR_VOP_NOT_SUPPORTED (-18)   ///< MPEG-1 and MPEG-2 have no video object planes.
#define ERR_END_OF_STREAM (-20)       ///< Nothing is left to hand out.
#define ERR_INDEX_WRITE (-22)         ///< The index file was not written completely.
#define ERR_INDEX_OPEN (-23)          ///< The index file can't be opened for reading.
#define ERR_INDEX_INVALID (-24)       ///< The index file is damaged, or belongs to another source.
#define ERR_NOT_INDEXED (-25)         ///< The call needs an index that the stream doesn't have.
#define ERR_BAD_CHROMA (-26)          ///< The frame's chroma format is none of KVD_CHROMA_*.

#define ERR_NO_GOP (-1001)              ///< No GOP header was found.
#define ERR_FRAMELIST_ORDER (-2001)     ///< The frame list is not strictly increasing.
#define ERR_NOT_WORK_MODE_1 (-2002)     ///< A speed command outside KVD_WORK_MODE_ADJUSTABLE_SPEED.
#define ERR_NO_PREVIOUS_FRAME (-2003)   ///< There is no frame before the current one.
#define ERR_FRAME_OUT_OF_RANGE (-2004)  ///< No frame has that number or place.
#define ERR_NO_FRAME_BUFFER (-2005)     ///< The stream has no frame queue.
#define ERR_NO_FRAME_YET (-2007)        ///< No picture has been decoded yet.
#define ERR_FRAME_LIST_END (-2008)      ///< The frame list is used up.
#define ERR_NO_DATA (-2009)             ///< The source has no data for the moment; repeat the call later.
