// Saves the first three frames of a video as frame-1.bmp, frame-2.bmp and frame-3.bmp.
#include <kvd/kvd.h>
#include <stdio.h>

#include "file_source.h"

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "examples/demo.m2v";
    SourceInterface* source = fileSourceOpen(path);
    if (!source) {
        perror(path);
        return 1;
    }

    VideoStream* stream = NULL;
    int32_t status = kvdCreateVideoStream(&stream, source);
    for (int number = 1; number <= 3 && status == KVD_OK; number++) {
        VideoFrame* frame;  // The stream's own, valid until the next pull.
        status = kvdGetNextVideoFrame(stream, &frame);
        if (status != KVD_OK) break;
        printf("frame %d: %ux%u at %.2f s\n", number, frame->lumaWidth, frame->lumaHeight, frame->time);

        char name[32];
        snprintf(name, sizeof name, "frame-%d", number);
        status = kvdSaveVideoFrameToFile(frame, name, SAVE_KIND_BMP);
    }
    if (status != KVD_OK) fprintf(stderr, "%s: status %d\n", path, status);

    kvdDestroyVideoStream(stream);
    fileSourceClose(source);
    return status != KVD_OK;
}
