/// A source over an MPEG video elementary stream that can be read at any offset. It cuts the stream into
/// chunks and answers the library's questions; where the bytes come from is left to one function. Runs of a
/// MiB or more without a start code, such as the zeros around a stream in a disk image, are passed over.
#pragma once

#include <kvd/kvd.h>

#include <stddef.h>

KVD_BEGIN_DECLS

typedef struct ElementarySource ElementarySource;

/// Copies `size` bytes from `offset` of the stream, all within its length. Returns the number copied;
/// fewer than `size` ends the data.
typedef size_t (*ReadBytes)(ElementarySource* source, uint64_t offset, uint8_t* bytes, size_t size);

/// Make this the first member of a record that holds what `readBytes` needs. It serves one stream.
struct ElementarySource {
    SourceInterface slots;  ///< What kvdCreateVideoStream() takes.
    ReadBytes readBytes;
    uint64_t length;
    uint64_t chunkStart;  ///< Stream offset of the chunk read last.
    uint64_t chunkEnd;    ///< Where the next read goes on.
    uint32_t scanned;     ///< Offset in the chunk where the search for start codes goes on.
    uint32_t runStart;    ///< Offset in the chunk after its last start code: bytes since then hold none.
    uint32_t bitRate;     ///< As the library last told it; 0 if unknown.
    /// The stretch without start codes passed over last, up to the start code or the end that follows it.
    uint64_t passedFrom;
    uint64_t passedTo;
};

void elementarySourceInit(ElementarySource* source, ReadBytes readBytes, uint64_t length);

KVD_END_DECLS
