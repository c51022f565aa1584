/// The source: the host's side of a stream, which delivers the coded video and moves within it.
///
/// The library opens no video file and demultiplexes nothing. It calls the source only from inside its
/// own functions, on the caller's thread, one call at a time.
#pragma once

#include <kvd/export.h>

KVD_BEGIN_DECLS

/// Modes of SourceInterface.connect.
#define SRC_CONNECT 1
#define SRC_DISCONNECT 2

/// Codes of SourceInterface.getInfo, with what `out` points to.
#define SRC_INFO_IDENTITY 0       ///< 8 bytes that tie an index file to this source.
#define SRC_INFO_OWNS_BUFFER 8    ///< uint32_t: nonzero if the source supplies SourceChunk.buffer.
#define SRC_INFO_ACTIVE_STREAM 9  ///< uint32_t: the id of the stream being delivered.
#define SRC_INFO_BIT_RATE 11      ///< uint32_t: bits per second.
#define SRC_INFO_LENGTH 14        ///< uint32_t[2]: the length in bytes, high word first.

/// Codes of SourceInterface.control, with what `in` points to.
#define SRC_CONTROL_SELECT_STREAM 9  ///< int32_t: the id of the stream to deliver.
#define SRC_CONTROL_BIT_RATE 12      ///< uint32_t: the sequence header's bit rate, sent before each seek.

/// Status of SourceInterface.read when the chunk needs a larger buffer.
#define SRC_BUFFER_TOO_SMALL (-1009)

/// Byte counts of SourceInterface.read that deliver nothing. The end of the data is final: after it, only a
/// seek, a scan or a count reads again. A source without data for now is asked again by the next call.
#define KVD_READ_END_OF_DATA 0
#define KVD_READ_NO_DATA_NOW (-1)

/// SourceDescription.kind.
#define KVD_SOURCE_ELEMENTARY 0
#define KVD_SOURCE_MULTIPLEXED_1 1
#define KVD_SOURCE_MULTIPLEXED_2 2

/// SourceDescription.rateSource: the bit rate that, with the length, estimates the number of frames.
#define KVD_RATE_UNKNOWN 0
#define KVD_RATE_FROM_SEQUENCE_HEADER 1
#define KVD_RATE_FROM_SOURCE 2

#define KVD_STREAM_TYPE_VIDEO 1        ///< SourceStreamEntry.type.
#define KVD_FIRST_VIDEO_STREAM_ID 480  ///< 0x1E0.
#define KVD_LAST_VIDEO_STREAM_ID 495   ///< 0x1EF.
#define KVD_MAX_START_CODES 4096       ///< Room in a chunk's table.

/// A place in the source. The library stores it whole, also in index files; its meaning is the source's.
/// Three zero words can stand only for the start of the stream.
/// For CallbackRecord.bitPosition to count from the start of the stream, `second` + `third` must be the
/// stream offset of the first byte of the chunk that holds the place.
typedef struct SourcePosition {
    uint32_t first;
    uint32_t second;
    uint32_t third;
} SourcePosition;

typedef struct SourceStreamEntry {
    uint32_t streamId;
    uint32_t reserved;
    uint32_t type;
} SourceStreamEntry;

typedef struct SourceDescription {
    uint32_t rateSource;       ///< KVD_RATE_*.
    int32_t kind;              ///< KVD_SOURCE_*.
    int32_t videoStreamCount;  ///< A stream can be created only when this is 1.
    uint32_t reserved;
    int32_t entriesFilled;
    int32_t entryCapacity;       ///< Set by the caller; may be 0.
    SourceStreamEntry* entries;  ///< Set by the caller.
} SourceDescription;

/// A run of the elementary stream with a table of its start codes.
///
/// A chunk ends right after a picture start code (00 00 01 00), which is its table's last entry, or at
/// the end of the data. So every chunk but the first after a seek begins with a picture header. Each
/// holds at least one start code.
typedef struct SourceChunk {
    uint32_t codes[KVD_MAX_START_CODES];    ///< 0x100 to 0x1FF, in stream order.
    uint32_t offsets[KVD_MAX_START_CODES];  ///< Of each code's first zero byte in `buffer`.
    int32_t count;                          ///< Entries in the table.
    int32_t next;                           ///< The library's.
    int32_t firstSlice;                     ///< Entry of the first slice of the chunk's picture.
    int32_t lastSlice;                      ///< Entry of its last slice.
    int32_t sliceCount;
    /// The library's buffer, unless the source answers SRC_INFO_OWNS_BUFFER. Then the source sets this and
    /// bufferSize at every read and keeps the bytes until the next read or seek; they are only read.
    uint8_t* buffer;
    uint32_t bufferSize;
    uint32_t bytesHeld;  ///< Set by the library: bytes of this chunk that are already in `buffer`.
    double timeStamp;    ///< Presentation time of the chunk's picture in seconds, or exactly -1.0.
    uint8_t reserved[8];
} SourceChunk;

typedef struct SourceInterface SourceInterface;

/// The host's functions. Each returns 0 or a negative status of the host's choice. `id` is the value
/// that `connect` wrote. The record must outlive the streams made over it.
struct SourceInterface {
    void* reserved0;

    /// Fills the next chunk and sets *byteCount to the bytes written, or to KVD_READ_*.
    ///
    /// If the chunk doesn't fit, write what fits and return SRC_BUFFER_TOO_SMALL. The library enlarges
    /// its buffer, up to 4 MiB, and calls again: go on after `bytesHeld`, count only the bytes added, and
    /// complete the table for the whole chunk. From a source that owns the buffer that status ends the data.
    int32_t (*read)(SourceInterface* self, uint32_t id, SourceChunk* chunk, int32_t* byteCount);

    /// Tells what the source holds. Also called while no stream is connected.
    int32_t (*describe)(SourceInterface* self, SourceDescription* description);

    /// Gives the position of the byte at `offset` in the chunk read last. With the chunk's length for
    /// `offset`, or with 0 before the first read, that is where the next chunk begins.
    int32_t (*getAbsPosition)(SourceInterface* self, uint32_t id, int32_t offset, SourcePosition* position);
    int32_t (*seekAbsolute)(SourceInterface* self, uint32_t id, const SourcePosition* position);

    /// The same pair for a rate: the fraction of the stream, 0.0 to 1.0, that lies before a byte. A source
    /// that grows gives rates of the length that it has now, and SRC_INFO_LENGTH tells that length: the
    /// library takes each rate with it (see kvdSetAbsVideoPosition).
    int32_t (*getRate)(SourceInterface* self, uint32_t id, int32_t offset, double* rate);
    int32_t (*seekRate)(SourceInterface* self, uint32_t id, const double* rate);

    void* reserved1;

    int32_t (*seekTime)(SourceInterface* self, uint32_t id, const double* seconds);

    /// Answers a SRC_INFO_* code.
    int32_t (*getInfo)(SourceInterface* self, uint32_t id, int32_t code, void* out);

    /// Takes a SRC_CONTROL_* code.
    int32_t (*control)(SourceInterface* self, uint32_t id, int32_t code, void* in);

    void* reserved2[3];

    /// With SRC_CONNECT, writes a value of the source's choice to *id; SRC_DISCONNECT ends its use.
    int32_t (*connect)(SourceInterface* self, uint32_t* id, int32_t mode);
};

KVD_END_DECLS
