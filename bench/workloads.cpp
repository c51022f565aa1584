/*
 * Runs the decoders that the benchmark times: the library inside this process, and commands as
 * silent child processes. runLibrary() and survey() share decodeFile(), which opens a file, sets
 * up a stream, pulls frames to the end and hands each to a visitor. In runLibrary() the mode
 * decides whether that visitor gives back a lent buffer, converts to RGB32 or does nothing more.
 * The buffers of lendBuffer() outlive a run and are shared by all direct runs, so two of these
 * must not overlap.
 */
#include "workloads.h"

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "file_source.h"

namespace kvd::bench {
namespace {

void require(int32_t status) {
    if (status != KVD_OK) throw std::runtime_error("the library answered " + std::to_string(status));
}

template <class Visit>
void decodeFile(const std::string& path, const Mode& mode, MemoryCallback memoryCallback, Visit visit) {
    const std::unique_ptr<SourceInterface, int (*)(SourceInterface*)> source(fileSourceOpen(path.c_str()),
                                                                             fileSourceClose);
    if (!source) throw std::runtime_error("can't read " + path);
    VideoStream* stream = nullptr;
    require(kvdCreateVideoStream(&stream, source.get()));
    // Declared after the source, so it is destroyed first: the stream goes before the source that
    // it was created on is closed.
    const std::unique_ptr<VideoStream, int32_t (*)(VideoStream*)> owner(stream, kvdDestroyVideoStream);

    require(kvdSetVideoSP_Precision(stream, mode.precision));
    require(kvdSetVideoSP_ReduceCoefficient(stream, mode.reduce));
    require(kvdSetMemoryManager(stream, memoryCallback, KVD_MIN_OUTPUT_BUFFERS));
    VideoFrame* frame = nullptr;
    int32_t status = KVD_OK;
    while ((status = kvdGetNextVideoFrame(stream, &frame)) == KVD_OK) visit(stream, *frame);
    if (status != ERR_END_OF_STREAM) require(status);
}

// Rounds up to whole macroblocks of 16 rows: 1080 gives 1095 / 16 * 16 = 1088, and 480 stays 480.
size_t paddedHeight(const VideoFrame& frame) { return (size_t{frame.lumaHeight} + 15) / 16 * 16; }

/// Gives each slot a YUY2 buffer. The callback carries no user pointer, so they are static.
int32_t lendBuffer(int32_t code, void* argument) {
    static std::array<std::vector<uint8_t>, KVD_MIN_OUTPUT_BUFFERS> buffers;
    if (code != MEM_PICTURE_START) return 0;
    VideoFrame& frame = *static_cast<VideoFrame*>(argument);
    std::vector<uint8_t>& buffer = buffers.at(std::max(frame.outputSlot, 0));
    // YUY2 takes two bytes per pixel: a stride of 720 and 480 rows need 691200 bytes. Resizing may
    // move the data, so the pointer is taken afterwards.
    buffer.resize(2 * paddedHeight(frame) * frame.lumaStride);
    frame.outputBuffer = buffer.data();
    return 0;
}

void convertToRgb32(const VideoFrame& frame, std::vector<uint8_t>& pixels) {
    const size_t pitch = size_t{4} * frame.lumaStride;
    pixels.resize(pitch * paddedHeight(frame));
    require(kvdConvertVideoFrame(&frame, KVD_FORMAT_RGB32, pixels.data(), static_cast<int32_t>(pitch),
                                 static_cast<int32_t>(paddedHeight(frame)), KVD_CONVERT_ALL_COMPONENTS));
}

size_t heapInUse() {
    const auto heap = mallinfo2();
    // Blocks that malloc maps on their own, as it does with large ones, are counted in hblkhd;
    // uordblks alone would miss them.
    return heap.uordblks + heap.hblkhd;
}

}  // namespace

void runLibrary(const std::string& path, const Mode& mode) {
    const bool direct = mode.output == Output::kDirectYuy2;
    std::vector<uint8_t> pixels;
    decodeFile(path, mode, direct ? lendBuffer : nullptr, [&](VideoStream* stream, const VideoFrame& frame) {
        if (direct) kvdSetMemoryAvailable(stream, frame.outputSlot);
        if (mode.output == Output::kRgb32) convertToRgb32(frame, pixels);
    });
}

bool runCommand(std::vector<std::string> words) {
    // One element more than the words, left null, ends the argument list as exec requires.
    std::vector<char*> arguments(words.size() + 1);
    std::ranges::transform(words, arguments.begin(), [](std::string& word) { return word.data(); });

    posix_spawn_file_actions_t silence;
    posix_spawn_file_actions_init(&silence);
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&silence, descriptor, "/dev/null", O_RDWR, 0);
    pid_t child = 0;
    const int error = posix_spawnp(&child, arguments[0], &silence, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&silence);
    if (error != 0) return false;

    int status = 0;
    // A status other than 0 covers both a failing exit code and death by a signal.
    if (waitpid(child, &status, 0) < 0 || status != 0) throw std::runtime_error(words[0] + " failed");
    return true;
}

Survey survey(const std::string& path) {
    // What the heap already holds is taken off, so the peak counts only the growth since this
    // point.
    const size_t before = heapInUse();
    Survey result;
    decodeFile(path, {}, nullptr, [&](VideoStream*, const VideoFrame&) {
        ++result.frames;
        result.peakBytes = std::max(result.peakBytes, heapInUse() - before);
    });
    return result;
}

}  // namespace kvd::bench
