/*
 * Plays a script of byte pairs as calls on a video stream. run() cuts the script into pairs,
 * call() picks a handler from the first byte, and the handler splits the second into small fields
 * with % and /. Some handlers only change state that later calls meet: the source's options, the
 * pending lie, the saved position, the frame list and the direct output. Most statuses are
 * dropped, since wrong calls are part of the play; faults show as a broken require() or as a bad
 * read in touch(). playToEnd() then drains the stream.
 */
#include "scripted_host.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kvd::fuzz {
namespace {

using test::Bytes;

// The order is shared with kPixelBytes in convert(). setParameter() and setDirectOutput() index it
// with two bits, so they reach only the first four formats.
constexpr std::array<uint32_t, 8> kFormats = {KVD_FORMAT_YUY2,  KVD_FORMAT_UYVY,  KVD_FORMAT_YV12,
                                              KVD_FORMAT_YVU9,  KVD_FORMAT_RGB15, KVD_FORMAT_RGB16,
                                              KVD_FORMAT_RGB24, KVD_FORMAT_RGB32};

// Aborting makes libFuzzer report the input as a crash and keep it.
void require(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

/// Reads both ends of a range, for the address sanitizer to check.
void touch(const void* first, size_t size) {
    // With a size of 0, `size - 1` would wrap round to the largest size_t.
    if (size == 0) return;
    // Through a volatile pointer the two reads have to happen, although nothing uses their sum.
    const auto* const bytes = static_cast<const volatile uint8_t*>(first);
    [[maybe_unused]] const int sum = bytes[0] + bytes[size - 1];
}

// Null is accepted, so callers can pass on what a failed call left behind.
void inspect(const VideoFrame* frame) {
    if (frame == nullptr) return;
    touch(frame->lumaPlane, frame->lumaSize);
    touch(frame->lumaPlane, size_t{frame->lumaStride} * frame->lumaHeight);
    touch(frame->chromaPlane, size_t{frame->chromaStride} * frame->chromaHeight);
    require(frame->userDataLength <= KVD_USER_DATA_CAPACITY, "user data fits in its frame");
}

/// Into the least pitch that is allowed, and a height that is barely enough or, for some formats, not.
void convert(const VideoFrame& frame, int format, int spareRows, uint32_t flags) {
    // Bytes per pixel in the order of kFormats. The planar YV12 and YVU9 count 1, for their luma
    // plane alone.
    constexpr std::array<size_t, 8> kPixelBytes = {2, 2, 1, 1, 2, 2, 3, 4};
    // Rounds up to a multiple of 16: a width of 33 in RGB24 takes 99 bytes and gets a pitch of
    // 112.
    const size_t pitch = (frame.lumaWidth * kPixelBytes[format] + 15) / 16 * 16;
    const size_t height = frame.lumaHeight + spareRows;
    // How many times smaller each of the two chroma planes is than the luma plane; 0 marks the
    // packed formats. A YV12 picture of pitch 48 and height 32 takes 1536 + 2 * 1536 / 4 = 2304
    // bytes. The buffer has no slack, so the address sanitizer sees a write past it.
    const size_t divisor = kFormats[format] == KVD_FORMAT_YV12   ? 4
                           : kFormats[format] == KVD_FORMAT_YVU9 ? 16
                                                                 : 0;
    Bytes picture(pitch * height + (divisor == 0 ? 0 : 2 * pitch * height / divisor));
    kvdConvertVideoFrame(&frame, static_cast<int32_t>(kFormats[format]), picture.data(),
                         static_cast<int32_t>(pitch), static_cast<int32_t>(height), flags);
}

// `lie` runs from 0 to 31: its low two bits choose the value, the next three the field. A lie of
// 22 puts KVD_MAX_START_CODES + 1 (22 % 4 = 2) into codes[1] (22 / 4 = 5, 22 % 3 = 1). Lies 28 to
// 31 divide the byte count by 1, 4, 7 or 10 instead, so 28 changes nothing.
void falsify(SourceChunk& chunk, int32_t& byteCount, int lie) {
    constexpr std::array<int32_t, 4> kValues = {-1, 0, KVD_MAX_START_CODES + 1, INT32_MAX};
    const int32_t value = kValues[lie % 4];
    switch (lie / 4 % 8) {
        case 0: chunk.count = value; break;
        case 1: chunk.firstSlice = value; break;
        case 2: chunk.lastSlice = value; break;
        case 3: chunk.sliceCount = value; break;
        case 4: chunk.offsets[lie % 3] = value; break;
        case 5: chunk.codes[lie % 3] = value; break;
        case 6: byteCount = value; break;
        default: byteCount /= 1 + lie % 4 * 3; break;
    }
}

}  // namespace

// The directory is made on the first call and shared by all later ones, so a file written under a
// name is found again under it.
std::string scratchPath(std::string_view name) {
    static const test::TemporaryDirectory kDirectory;
    return kDirectory / name;
}

ScriptedHost::ScriptedHost(Bytes bytes, bool sourceOwnsBuffer)
    : stream_(std::move(bytes), {.ownsBuffer = sourceOwnsBuffer}) {
    // The hook holds `this`, so the host must stay where it was built. Taking the lie out with
    // exchange() limits it to one chunk.
    stream_.source.options.editChunk = [this](SourceChunk& chunk, int32_t& byteCount) {
        if (const auto lie = std::exchange(lie_, std::nullopt)) falsify(chunk, byteCount, *lie);
    };
}

void ScriptedHost::run(std::span<const uint8_t> script) {
    // A last byte without a partner is ignored. Writing `at + 1 < size` also keeps an empty script
    // from wrapping below zero.
    for (size_t at = 0; at + 1 < script.size(); at += 2) call(script[at], script[at + 1]);
}

// Lifts the limits on stalls and on the bytes arrived and written. Time stamps, refusals and a
// pending lie stay as the script left them, and any failing status ends the loop.
void ScriptedHost::playToEnd() {
    stream_.source.options.stallEvery = 0;
    stream_.source.options.bytesArrived = SIZE_MAX;
    stream_.source.options.bytesWritten = SIZE_MAX;
    // A picture start code takes four bytes; the rest covers the frames that are held.
    size_t pullsLeft = stream_.source.bytes().size() / 4 + 32;
    // A stream of 4000 bytes starts with 1032 pulls left, and the 1032nd that yields a frame
    // aborts.
    while (pull(kvdGetNextVideoFrame) == KVD_OK)
        require(--pullsLeft > 0, "pulls reach the end of the stream");
}

// Kinds 0, 13, 14 and 15 fall to the default, so a pair of zeros is one plain
// kvdGetNextVideoFrame().
void ScriptedHost::call(uint8_t kind, uint8_t argument) {
    switch (kind % 16) {
        case 1: kvdSetVideoSP_ReduceCoefficient(stream_, 1 << argument % 4); break;
        // onEvent() gets the stream back from this user pointer. One argument in four removes the
        // callback.
        case 2: kvdSetVideoUserCallback(stream_, argument % 4 != 0 ? onEvent : nullptr, stream()); break;
        case 3: setDirectOutput(argument); break;
        case 4: setParameter(argument); break;
        case 5: setWorkMode(argument); break;
        case 6: kvdSetVideoFrameBufferSize(stream_, argument % 4, argument / 4 % 4); break;
        case 7: buildIndex(argument); break;
        case 8:
        case 9: seek(argument); break;
        case 10: query(argument); break;
        case 11: useFrame(argument); break;
        case 12: disturbSource(argument); break;
        default: pullOrStep(argument); break;
    }
}

int32_t ScriptedHost::pull(test::Pull function) {
    VideoFrame* frame = nullptr;
    const int32_t status = function(stream_, &frame);
    require(status <= 0 && (status == KVD_OK) == (frame != nullptr), "a pull gives a frame or a failure");
    inspect(frame);
    // The slot is handed back only after inspect() has read the frame, as the library may then
    // fill it anew.
    if (frame != nullptr && output_) kvdSetMemoryAvailable(stream_, frame->outputSlot);
    return status;
}

void ScriptedHost::pullOrStep(uint8_t argument) {
    constexpr std::array<test::Pull, 8> kPulls = {
        kvdGetNextVideoFrame, kvdGetNextVideoFrame,     kvdGetNextVideoFrameStreamOrder,
        kvdGetPrevVideoFrame, kvdGetNextVideoFrameEdit, kvdGetNextVideoFrameBin,
        kvdGetSequenceHeader, kvdGetVideoFrame};
    // One to four pulls of the same kind: argument 27 steps back (27 % 8 = 3) four times (27 / 8 =
    // 3).
    for (int count = argument / 8 % 4; count >= 0; --count) pull(kPulls[argument % 8]);
}

void ScriptedHost::setParameter(uint8_t argument) {
    const int value = argument / 8 % 4;
    switch (argument % 8) {
        case 0:
        case 1: kvdSetVideoSP_Precision(stream_, 1 + value % 2); break;
        case 2: kvdSetVideoSP_FrameTypesToProcess(stream_, value); break;
        case 3: kvdSetVideoSP_Flags(stream_, value); break;
        case 4: kvdSetVideoSP_Prescan(stream_, value % 2); break;
        case 5: kvdSetVideoSP_PrescanEdit(stream_, value % 2); break;
        case 6: kvdSetVideoConversionType(stream_, kFormats[value]); break;
        default: value == 0 ? kvdDisconnectVideoStream(stream_) : kvdConnectVideoStream(stream_); break;
    }
}

void ScriptedHost::setWorkMode(uint8_t argument) {
    const int value = argument / 4;
    if (argument % 4 == 3) {
        // The list stays in ascending order whatever the argument: at most 4, then 5 to 8, then 9,
        // then 10 to 40. It is kept in a member so that the array outlives this call.
        frameList_ = {1 + value % 4, 5 + value / 4 % 4, 9, 10 + value / 16 * 10};
        kvdSetVideoSP_FrameList(stream_, frameList_.data(), static_cast<int32_t>(frameList_.size()));
    } else {
        kvdSetVideoWorkMode(stream_, argument % 4);
        kvdSetVideoAdjustableSpeed(stream_, value % 8);
    }
}

void ScriptedHost::setDirectOutput(uint8_t argument) {
    // The old output goes before a new one is attached. A low field of 7 leaves direct output off,
    // and 6 attaches a host that gives no buffers.
    output_.reset();
    if (argument % 8 == 7) return;
    output_.emplace(stream_, kFormats[argument / 8 % 4]);
    output_->givesBuffers = argument % 8 != 6;
}

void ScriptedHost::buildIndex(uint8_t argument) {
    int32_t result = 0;
    switch (argument % 8) {
        case 0: kvdCountVideoFrames(stream_, &result); break;
        case 1: kvdGetLastFrameNumber(stream_, &result); break;
        case 2:
        case 3: kvdCreateVideoIndexTableEdit(stream_, argument / 8); break;
        case 4:
            // Reads back the table just written, and only if the write succeeded.
            if (kvdWriteVideoIndexTable(stream_, scratchPath("saved").c_str()) == KVD_OK)
                kvdReadVideoIndexTable(stream_, scratchPath("saved").c_str());
            break;
        default: kvdCreateVideoIndexTable(stream_); break;
    }
}

void ScriptedHost::seek(uint8_t argument) {
    const int step = argument / 8;
    // Steps 0 to 30 give -1 to 29, so a number before the start is tried too; 31 gives the largest
    // one.
    const int32_t number = step == 31 ? INT32_MAX : step - 1;
    switch (argument % 8) {
        case 0: kvdSetVideoFrameNumberEdit(stream_, number); break;
        case 1: kvdSetVideoFrameNumberBin(stream_, number); break;
        case 2: kvdSetRateVideoPosition(stream_, step / 30.0); break;
        case 3: kvdSetRateVideoPositionEdit(stream_, step / 30.0); break;
        case 4: kvdSetTimeVideoPosition(stream_, number / 30.0); break;
        // The position comes from the last query(), and is all zeros before the first.
        case 5: kvdSetAbsVideoPosition(stream_, position_); break;
        default: kvdSetVideoFrameNumber(stream_, number); break;
    }
    // Pulls even if the seek failed, to see what state it left.
    pull(kvdGetVideoFrame);
}

void ScriptedHost::query(uint8_t argument) {
    StreamInfo info{};
    if (kvdGetVideoStreamInfo(stream_, &info) == KVD_OK)
        touch(info.indexDisplayNumbers, info.indexEntries * sizeof(int32_t));
    double ignored = 0;
    kvdGetRateVideoPosition(stream_, &ignored);
    kvdGetTimeVideoPosition(stream_, &ignored);
    kvdGetAbsVideoPosition(stream_, &position_);

    // Argument 53 asks for 4 (53 % 16 - 1) and 6 (53 / 16 * 2). The pair may also be negative or
    // reversed.
    int32_t first = argument % 16 - 1, last = argument / 16 * 2;
    kvdGetBinaryStartEnd(stream_, &first, &last);
    if (kvdGetVideoFrameBufferUtilization(stream_, &last, &first) != KVD_OK) return;
    // Goes one index beyond each end; a frame that isn't given stays null, which inspect()
    // accepts.
    for (int32_t index = first - 1; index <= last + 1; ++index) {
        VideoFrame* frame = nullptr;
        kvdGetBufferedVideoFrame(stream_, index, &frame);
        inspect(frame);
    }
}

void ScriptedHost::useFrame(uint8_t argument) {
    VideoFrame *frame = nullptr, *made = nullptr;
    if (kvdGetVideoFrame(stream_, &frame) != KVD_OK) return;
    if (argument % 8 == 0) {
        kvdDuplicateVideoFrame(frame, &made);
    } else if (argument % 8 == 1) {
        if (kvdCreateVideoFrame(stream_, &made) == KVD_OK) kvdCopyVideoFrame(frame, made);
    } else if (argument % 8 == 2) {
        kvdSaveVideoFrameToFile(frame, scratchPath("picture").c_str(), argument / 8 % 4);
    }
    // `made` is still null where nothing was copied, and the conversion then reads the stream's
    // own frame.
    const test::HostFrame copy(made);
    inspect(made);
    convert(copy ? *copy : *frame, argument / 8 % 8, argument / 64, argument % 8 * 2 + 1);
}

void ScriptedHost::disturbSource(uint8_t argument) {
    test::SourceOptions& options = stream_.source.options;
    const int value = argument / 8;
    switch (argument % 8) {
        case 0: options.bytesArrived = stream_.source.bytes().size() * value / 16; break;
        case 1: lie_ = value; break;
        case 2:
            // With a value of 1, pictures 0 to 3 get 0.04, none, 0.12 and 0.08 s: gaps and steps
            // backwards. If value % 4 is 3, no stamp is left out.
            options.timeStamp = [=](int picture) {
                return picture % 3 == value % 4 ? KVD_NO_TIME : (picture ^ value) / 25.0;
            };
            break;
        case 3:
            options.refuse = [=](const test::SourceCall& call) {
                // A value that matches no slot refuses nothing, which also lifts an earlier
                // refusal.
                return static_cast<int>(call.slot) == value ? std::optional(ERR_FAILED) : std::nullopt;
            };
            break;
        case 7:  // a file still being written, which grows back to its whole length at 0
            options.bytesWritten = value == 0 ? SIZE_MAX : stream_.source.bytes().size() * value / 32;
            break;
        default: options.stallEvery = value % 8; break;
    }
}

int32_t ScriptedHost::onEvent(const CallbackRecord* record) {
    if (record->code == EVENT_USER_DATA) touch(record->userData->data, record->userData->length);
    if (record->code == EVENT_MACROBLOCK_DONE) touch(record->blocks, sizeof *record->blocks);
    if (record->code != EVENT_PICTURE_HEADER && record->code != EVENT_SLICE) return 0;

    auto* const stream = static_cast<VideoStream*>(record->userPointer);
    StreamInfo info{};
    kvdGetVideoStreamInfo(stream, &info);
    // Both calls must be turned down while a picture is being decoded, or the decoder would go on
    // in a stream that has moved or is gone.
    require(kvdNextVideoFrame(stream) == ERR_BUSY && kvdDestroyVideoStream(stream) == ERR_BUSY,
            "a callback can't pull the stream from under the decoder");
    return 0;
}

}  // namespace kvd::fuzz
