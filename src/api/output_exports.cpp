// The exports that convert and save frames. They need no stream.
#include <kvd/output.h>

#include <new>

#include "output/frame_conversion.h"
#include "output/frame_files.h"

using namespace kvd;

// Checks the host's pointers and passes a frame on to the converters or the file writers, which
// judge the rest, such as format, pitch and flags. No handle or busy flag is involved, so these
// calls work on any frame the host can reach, whether or not a stream is busy.
int32_t kvdConvertVideoFrame(const VideoFrame* frame, int32_t format, void* destination, int32_t pitch,
                             int32_t height, uint32_t flags) {
    if (frame == nullptr || destination == nullptr) return ERR_BAD_ARGUMENT;
    return ccConvertFrame(*frame, format, static_cast<uint8_t*>(destination), pitch, height, flags);
}

int32_t kvdConvertVideoFrameEx(const VideoFrame* frame, int32_t format, void* destination, void* crPlane,
                               void* cbPlane, int32_t pitch, uint32_t flags) {
    // Only the first plane is required here; null Cr and Cb pointers are passed on for the
    // converter to judge.
    if (frame == nullptr || destination == nullptr) return ERR_BAD_ARGUMENT;
    // Cr comes before Cb, as in the argument list.
    const DestinationPlanes planes{static_cast<uint8_t*>(destination), static_cast<uint8_t*>(crPlane),
                                   static_cast<uint8_t*>(cbPlane)};
    return ccConvertFrameToPlanes(*frame, format, planes, pitch, flags);
}

int32_t kvdConvertVideoFrameMT(void* /*context*/, const VideoFrame* frame, int32_t format, void* destination,
                               int32_t pitch, int32_t height, uint32_t flags) {
    return kvdConvertVideoFrame(frame, format, destination, pitch, height, flags);
}

int32_t kvdSaveVideoFrameToFile(const VideoFrame* frame, const char* baseName, uint32_t kind) {
    if (frame == nullptr || baseName == nullptr || *baseName == '\0') return ERR_BAD_ARGUMENT;
    // Running out of memory becomes a status here, so that std::bad_alloc doesn't leave the
    // exported call.
    try {
        switch (kind) {
            // Succeeds without writing a file, though the frame and the name must still pass the
            // test above.
            case KVD_SAVE_KIND_NONE: return KVD_OK;
            case SAVE_KIND_BMP: return imgSaveBmp(*frame, baseName);
            case SAVE_KIND_RAW: return imgSaveRawPlanes(*frame, baseName);
            case SAVE_KIND_JPEG: return imgSaveJpeg(*frame, baseName);
            default: return ERR_BAD_ARGUMENT;
        }
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    }
}
