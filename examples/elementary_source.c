#include "elementary_source.h"

#include <stdbool.h>
#include <string.h>

enum {
    kStartCodeBytes = 4,
    kPictureCode = 0x100,
    kFirstSliceCode = 0x101,
    kLastSliceCode = 0x1AF,
    /// Bytes fetched at a time. What lies beyond the chunk's end is fetched again with the next chunk.
    kReadStep = 8192,
    /// Entries of a chunk's table that slices may not take, so that the headers after them still fit.
    kRoomForHeaders = 64,
    /// The identity is a hash of this many bytes from the start.
    kIdentityBytes = 4096,
    /// A run of bytes without a start code that grows this long is no video: zeros before the stream, as in
    /// a disk image, or after it. It is passed over up to the next start code, so that no chunk nears the
    /// library's largest (4 MiB), which it would take for the end of the data. No slice is nearly as long.
    kLongestRun = 1 << 20,
    /// Bytes fetched at a time while passing over such a run.
    kPassStep = 1 << 16,
};

static ElementarySource* sourceOf(SourceInterface* slots) { return (ElementarySource*)slots; }

static uint64_t smaller(uint64_t a, uint64_t b) { return a < b ? a : b; }

/// Offset of the first whole start code in data[from, size), or `size`. Its byte 01 is rare in coded video,
/// and memchr() looks for it many bytes at a time.
static size_t findStartCode(const uint8_t* data, size_t from, size_t size) {
    while (from + kStartCodeBytes <= size) {
        const uint8_t* one = memchr(data + from + 2, 1, size - from - 3);
        if (!one) break;
        if (one[-1] == 0 && one[-2] == 0) return (size_t)(one - 2 - data);
        from = (size_t)(one + 1 - data);
    }
    return size;
}

/// Enters a start code in the table. When that runs full, slices are left out first and the picture start
/// code never, so the damage stays within one picture.
static void listStartCode(SourceChunk* chunk, uint32_t code, size_t offset) {
    const bool isSlice = code >= kFirstSliceCode && code <= kLastSliceCode;
    const int keptFree = isSlice ? kRoomForHeaders : code != kPictureCode;
    if (chunk->count >= KVD_MAX_START_CODES - keptFree) return;

    // The picture's slices are the first unbroken run.
    if (isSlice && chunk->sliceCount == 0) chunk->firstSlice = chunk->count;
    if (isSlice && chunk->firstSlice + chunk->sliceCount == chunk->count) {
        chunk->lastSlice = chunk->count;
        chunk->sliceCount++;
    }
    chunk->codes[chunk->count] = code;
    chunk->offsets[chunk->count] = (uint32_t)offset;
    chunk->count++;
}

/// Lists the new start codes among the first `held` bytes. Returns true when it has met a picture start
/// code; `scanned` is then the chunk's length.
static bool scanChunk(ElementarySource* source, SourceChunk* chunk, size_t held) {
    size_t at;
    while ((at = findStartCode(chunk->buffer, source->scanned, held)) < held) {
        const uint32_t code = kPictureCode | chunk->buffer[at + 3];
        listStartCode(chunk, code, at);
        source->scanned = source->runStart = (uint32_t)(at + kStartCodeBytes);
        if (code == kPictureCode) return true;
    }
    // The last three bytes may be the beginning of a start code.
    if (held > source->scanned + 3) source->scanned = (uint32_t)(held - 3);
    return false;
}

/// The offset of the first start code at or after `from`, or the length if none follows. The stretch passed
/// over is remembered, so that seeking into it again costs no reading.
static uint64_t nextStartCode(ElementarySource* source, uint64_t from) {
    if (source->passedFrom <= from && from < source->passedTo) return source->passedTo;
    uint8_t bytes[kPassStep];
    uint64_t at = from;
    while (at < source->length) {
        const size_t wanted = (size_t)smaller(sizeof bytes, source->length - at);
        const size_t got = source->readBytes(source, at, bytes, wanted);
        const size_t found = findStartCode(bytes, 0, got);
        if (found < got) {
            at += found;
            break;
        }
        if (got < wanted) return source->length;  // A failed read ends the data.
        // The last three bytes may begin a start code.
        at = at + got < source->length ? at + got - (kStartCodeBytes - 1) : source->length;
    }
    source->passedFrom = from;
    source->passedTo = at;
    return at;
}

/// Passes over a run without start codes that has grown too long to be video, up to the next start code.
/// A chunk that holds start codes ends before it, with what it holds; returns whether it did. One that
/// holds none goes on at that start code: the bytes that the library already holds stand for those just
/// before it.
static bool passOverRun(ElementarySource* source, const SourceChunk* chunk, size_t* held) {
    const uint64_t next = nextStartCode(source, source->chunkStart + source->scanned);
    if (chunk->count == 0) {
        *held = chunk->bytesHeld;
        source->chunkStart = next - *held;
        source->scanned = source->runStart = 0;
        return false;
    }
    *held = (size_t)smaller(*held, next - source->chunkStart);
    source->chunkEnd = next;
    return true;
}

static void beginChunk(ElementarySource* source, SourceChunk* chunk) {
    source->chunkStart = source->chunkEnd;
    source->scanned = source->runStart = 0;
    chunk->count = chunk->firstSlice = chunk->sliceCount = 0;
    chunk->lastSlice = -1;
    chunk->timeStamp = KVD_NO_TIME;
}

static int32_t readChunk(SourceInterface* slots, uint32_t id, SourceChunk* chunk, int32_t* byteCount) {
    (void)id;
    ElementarySource* source = sourceOf(slots);
    if (chunk->bytesHeld == 0) beginChunk(source, chunk);

    int32_t status = KVD_OK;
    size_t held = chunk->bytesHeld;
    bool runEnds = false;
    while (source->chunkStart + held < source->length) {
        if (held == chunk->bufferSize) {
            status = SRC_BUFFER_TOO_SMALL;
            break;
        }
        const uint64_t offset = source->chunkStart + held;
        const uint64_t room = smaller(kReadStep, chunk->bufferSize - held);
        const size_t wanted = (size_t)smaller(room, source->length - offset);
        const size_t got = source->readBytes(source, offset, chunk->buffer + held, wanted);
        held += got;
        if (scanChunk(source, chunk, held)) {
            held = source->scanned;
            break;
        }
        if (got < wanted) break;
        // The bytes that the library holds stay, so a run is cut only among those added by this call.
        const bool isLongRun = source->scanned - source->runStart >= kLongestRun;
        if (isLongRun && source->scanned >= chunk->bytesHeld && passOverRun(source, chunk, &held)) {
            runEnds = true;
            break;
        }
    }
    if (!runEnds) source->chunkEnd = source->chunkStart + held;

    // Last bytes without a start code make no chunk.
    const bool isEmpty = status == KVD_OK && chunk->count == 0;
    *byteCount = isEmpty ? KVD_READ_END_OF_DATA : (int32_t)(held - chunk->bytesHeld);
    return status;
}

static int32_t describe(SourceInterface* slots, SourceDescription* description) {
    (void)slots;
    description->rateSource = KVD_RATE_FROM_SEQUENCE_HEADER;
    description->kind = KVD_SOURCE_ELEMENTARY;
    description->videoStreamCount = 1;
    description->entriesFilled = 0;
    if (description->entryCapacity > 0) {
        const SourceStreamEntry video = {KVD_FIRST_VIDEO_STREAM_ID, 0, KVD_STREAM_TYPE_VIDEO};
        description->entries[description->entriesFilled++] = video;
    }
    return KVD_OK;
}

/// `first` and `second` are the high and low words of the byte's offset in the stream. `third` takes its
/// offset in the chunk off again, modulo 2^32, which is what the callback's bit positions need.
static int32_t getAbsPosition(SourceInterface* slots, uint32_t id, int32_t offset, SourcePosition* position) {
    (void)id;
    const uint64_t byte = sourceOf(slots)->chunkStart + (uint64_t)offset;
    position->first = (uint32_t)(byte >> 32);
    position->second = (uint32_t)byte;
    position->third = 0u - (uint32_t)offset;
    return KVD_OK;
}

static int32_t getRate(SourceInterface* slots, uint32_t id, int32_t offset, double* rate) {
    (void)id;
    const ElementarySource* source = sourceOf(slots);
    const uint64_t byte = source->chunkStart + (uint64_t)offset;
    *rate = byte < source->length ? (double)byte / (double)source->length : 1.0;
    return KVD_OK;
}

/// A double holds every offset up to 8 PiB exactly.
static int32_t seekToByte(ElementarySource* source, double byte) {
    if (!(byte >= 0.0)) return ERR_OUT_OF_RANGE;
    source->chunkStart = source->chunkEnd = byte < (double)source->length ? (uint64_t)byte : source->length;
    return KVD_OK;
}

static int32_t seekAbsolute(SourceInterface* slots, uint32_t id, const SourcePosition* position) {
    (void)id;
    return seekToByte(sourceOf(slots), (double)((uint64_t)position->first << 32 | position->second));
}

static int32_t seekRate(SourceInterface* slots, uint32_t id, const double* rate) {
    (void)id;
    ElementarySource* source = sourceOf(slots);
    return seekToByte(source, *rate * (double)source->length);
}

/// An elementary stream has no time stamps, so this is an estimate from the bit rate.
static int32_t seekTime(SourceInterface* slots, uint32_t id, const double* seconds) {
    (void)id;
    ElementarySource* source = sourceOf(slots);
    if (source->bitRate == 0 && *seconds > 0.0) return ERR_FAILED;
    return seekToByte(source, *seconds * source->bitRate / 8);
}

/// The 64-bit FNV-1a hash of the stream's first bytes.
static void hashIdentity(ElementarySource* source, void* identity) {
    uint8_t bytes[kIdentityBytes];
    const size_t size = source->readBytes(source, 0, bytes, (size_t)smaller(sizeof bytes, source->length));
    uint64_t hash = 0xCBF29CE484222325u;
    for (size_t i = 0; i < size; i++) hash = (hash ^ bytes[i]) * 0x100000001B3u;
    memcpy(identity, &hash, sizeof hash);
}

static int32_t getInfo(SourceInterface* slots, uint32_t id, int32_t code, void* out) {
    (void)id;
    ElementarySource* source = sourceOf(slots);
    uint32_t* words = out;
    switch (code) {
        case SRC_INFO_IDENTITY: hashIdentity(source, out); return KVD_OK;
        case SRC_INFO_OWNS_BUFFER: words[0] = 0; return KVD_OK;
        case SRC_INFO_ACTIVE_STREAM: words[0] = KVD_FIRST_VIDEO_STREAM_ID; return KVD_OK;
        case SRC_INFO_LENGTH:
            words[0] = (uint32_t)(source->length >> 32);
            words[1] = (uint32_t)source->length;
            return KVD_OK;
        default: return ERR_NOT_SUPPORTED;
    }
}

static int32_t control(SourceInterface* slots, uint32_t id, int32_t code, void* in) {
    (void)id;
    const uint32_t* word = in;
    switch (code) {
        case SRC_CONTROL_SELECT_STREAM: return *word == KVD_FIRST_VIDEO_STREAM_ID ? KVD_OK : ERR_OUT_OF_RANGE;
        case SRC_CONTROL_BIT_RATE: sourceOf(slots)->bitRate = *word; return KVD_OK;
        default: return ERR_NOT_SUPPORTED;
    }
}

static int32_t connectStream(SourceInterface* slots, uint32_t* id, int32_t mode) {
    (void)slots;
    if (mode == SRC_CONNECT) *id = 1;
    return KVD_OK;
}

void elementarySourceInit(ElementarySource* source, ReadBytes readBytes, uint64_t length) {
    const SourceInterface slots = {
        .read = readChunk,
        .describe = describe,
        .getAbsPosition = getAbsPosition,
        .seekAbsolute = seekAbsolute,
        .getRate = getRate,
        .seekRate = seekRate,
        .seekTime = seekTime,
        .getInfo = getInfo,
        .control = control,
        .connect = connectStream,
    };
    *source = (ElementarySource){.slots = slots, .readBytes = readBytes, .length = length};
}
