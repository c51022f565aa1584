/// kvd-decode: a small host that turns an elementary stream into a Y4M video or into pictures.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "options.h"
#include "video_file.h"
#include "y4m_writer.h"

namespace kvd::decode {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

/// One line that rewrites itself, shown only on a terminal.
class Progress {
public:
    Progress() = default;
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // Ends the line, if one was begun, so that the next message starts on its own. This also holds
    // when an exception unwinds run(), before main() prints the error.
    ~Progress() {
        if (shownPercent_ >= 0) std::fputc('\n', stderr);
    }

    void show(int frames, double rate) {
        const int percent = static_cast<int>(100 * rate);
        // Draws only when the whole percentage changes. From 100 on it draws each time, so that
        // the closing call in run() still updates the frame count.
        if (!onTerminal_ || (percent == shownPercent_ && percent < 100)) return;
        shownPercent_ = percent;
        std::fprintf(stderr, "\r%3d%%  %d frames", percent, frames);
    }

private:
    bool onTerminal_ = isatty(STDERR_FILENO) != 0;
    int shownPercent_ = -1;
};

void savePicture(const VideoFrame& frame, const std::string& output, int number, uint32_t kind) {
    char suffix[16];
    // Pads to four digits and widens beyond: 7 gives -0007 and 12345 gives -12345. Sixteen bytes
    // hold the dash, the ten digits of the largest int and the final zero.
    std::snprintf(suffix, sizeof suffix, "-%04d", number);
    const std::string name = output + suffix;
    switch (const int32_t status = kvdSaveVideoFrameToFile(&frame, name.c_str(), kind)) {
        case KVD_OK: return;
        case ERR_OPEN_FAILED: throw std::runtime_error(name + ": can't create the picture file");
        case ERR_WRITE_FAILED: throw std::runtime_error(name + ": can't write the whole picture");
        default: throw std::runtime_error(name + ": saving failed with status " + std::to_string(status));
    }
}

void checkOutput(const Options& options) {
    if (options.output == "-" && isatty(STDOUT_FILENO))
        throw UsageError("standard output is a terminal; redirect it or name a file");
    // Receives the error that an output which does not exist yet may give; the overload without it
    // would throw. With pictures the output is only a prefix, so it is not compared.
    std::error_code missing;
    if (!options.saveKind && std::filesystem::equivalent(options.input, options.output, missing))
        throw UsageError("the output would overwrite the input");
}

void run(const Options& options) {
    checkOutput(options);
    VideoFile video(options.input, options.reduce, options.precision);

    std::optional<Y4mWriter> y4m;  // Opened at the first frame, so that a bad input leaves no file.
    const auto write = [&](const VideoFrame& frame, int number) {
        if (options.saveKind) return savePicture(frame, options.output, number, *options.saveKind);
        if (!y4m) y4m.emplace(options.output, frame, video.info(), video.aspectCode());
        y4m->write(frame);
    };

    if (options.frame) {
        write(video.seek(*options.frame), *options.frame);
    } else {
        Progress progress;
        int frames = 0;
        while (const VideoFrame* frame = video.next()) {
            write(*frame, ++frames);
            progress.show(frames, frame->outputRate);
        }
        if (frames > 0) progress.show(frames, 1.0);
    }
    // Comes before the writer's finish(), so that a read error or an input without video is
    // reported first. The writer needs its own call, since its destructor would drop the result of
    // a failed close.
    video.finish();
    if (y4m) y4m->finish();
}

}  // namespace
}  // namespace kvd::decode

int main(int argc, char** argv) {
    using namespace kvd::decode;
    // UsageError derives from std::runtime_error, so its handler has to come first, or a wrong
    // command line would end with status 1 instead of 2.
    try {
        const Options options = parseOptions({argv + 1, argv + argc});
        if (options.help)
            std::fputs(kHelp, stdout);
        else
            run(options);
        return 0;
    } catch (const UsageError& error) {
        std::fprintf(stderr, "kvd-decode: %s (see --help)\n", error.what());
        return kExitUsage;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kvd-decode: %s\n", error.what());
        return kExitFailure;
    }
}
