/// kvd-bench: the library's speed on one core, beside the ffmpeg and mpeg2dec commands, as Markdown tables.
///
/// Every decoder runs on the stream and on a longer file that repeats it. The difference in processor time
/// is pure decoding, whatever a program spends on starting.
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <span>
#include <stdexcept>

#include "support/bytes.h"
#include "workloads.h"

namespace kvd::bench {
namespace {

constexpr int kRounds = 5;
// writeRepeated() divides this by the time of one decode to get the number of extra copies: a
// stream that takes 0.02 s gets about 20 more, so that the timed difference is near 0.4 s.
constexpr double kSecondsPerRun = 0.4;  ///< For the library at the full size.
constexpr int kMaxRepeats = 2000;
constexpr int kSizes = 4;  ///< Size n divides each side by 2^n.
// Stands for a decoder that is not installed. Infinity loses to every measured time in std::min
// and carries through a ratio, until printRatios() shows it as a dash.
constexpr double kNever = std::numeric_limits<double>::infinity();

/// Decodes a file; false if that decoder is not installed.
using Decoder = std::function<bool(const std::string& path)>;

/// Of this process and its finished children, in user and kernel mode.
double processorSeconds() {
    double seconds = 0.0;
    for (const auto who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        for (const timeval& time : {usage.ru_utime, usage.ru_stime})
            seconds += static_cast<double>(time.tv_sec) + 1e-6 * static_cast<double>(time.tv_usec);
    }
    return seconds;
}

double secondsOf(const Decoder& decoder, const std::string& path) {
    const double start = processorSeconds();
    return decoder(path) ? processorSeconds() - start : kNever;
}

/// The best times of one decoder so far.
struct Timing {
    double once = kNever;
    double repeated = kNever;

    // Takes the single run off the repeated one, so the start-up cancels out: 0.45 s less 0.05 s
    // leaves 0.40 s. The check is needed because infinity less infinity is NaN.
    double seconds() const { return repeated == kNever ? kNever : repeated - once; }
};

struct Result {
    std::string name;
    int frames = 0;  ///< Decoded in each Timing::seconds().
    size_t peakBytes = 0;
    std::array<Timing, kSizes> library, ffmpeg;
    Timing mpeg2dec, floatingPoint, directYuy2, rgb32;
};

Decoder library(Mode mode) {
    return [mode](const std::string& path) {
        runLibrary(path, mode);
        return true;
    };
}

// Here -lowres takes the exponent n, where the library's reduce takes 2^n. One thread keeps the
// comparison on one core.
Decoder ffmpeg(int size) {
    return [size](const std::string& path) {
        return runCommand({"ffmpeg", "-nostdin", "-threads", "1", "-lowres", std::to_string(size), "-f",
                           "mpegvideo", "-i", path, "-f", "null", "-"});
    };
}

bool mpeg2dec(const std::string& path) { return runCommand({"mpeg2dec", "-o", "null", path}); }

void writeRepeated(const std::string& path, const std::string& copyPath) {
    // A run too short for the clock gives a division by zero, thus infinity, which the cap turns
    // into 2000.
    const double repeats = std::min<double>(kSecondsPerRun / secondsOf(library({}), path), kMaxRepeats);
    std::ofstream copy(copyPath, std::ios::binary);
    // The bound may be a fraction: 12.5 repeats let i run from 0 to 13, which makes 14 copies.
    // There are at least two, so the repeated file is longer than the stream.
    for (int i = 0; i < repeats + 1; ++i) copy << std::ifstream(path, std::ios::binary).rdbuf();
    if (!copy.flush()) throw std::runtime_error("can't write " + copyPath);
}

Result measure(const std::string& path) {
    const Survey stream = survey(path);
    if (stream.frames == 0) throw std::runtime_error("no video in " + path);
    const test::TemporaryDirectory directory;
    const std::string repeatedPath = directory / "repeated.m2v";
    writeRepeated(path, repeatedPath);

    Result result;
    result.name = std::filesystem::path(path).filename().string();
    // Counted by decoding the repeated file rather than by multiplying. The single stream's frames
    // come off, just as its time does in Timing::seconds().
    result.frames = survey(repeatedPath).frames - stream.frames;
    result.peakBytes = stream.peakBytes;
    const auto time = [&](Timing& timing, const Decoder& decoder) {
        // Other load on the machine tends to add time, so the least of the rounds is nearest to
        // the decoder's own cost. The two minima may come from different rounds.
        timing.once = std::min(timing.once, secondsOf(decoder, path));
        timing.repeated = std::min(timing.repeated, secondsOf(decoder, repeatedPath));
    };
    // The decoders take turns, so that a busy spell of the machine hits them all.
    for (int round = 0; round < kRounds; ++round) {
        for (int size = 0; size < kSizes; ++size) {
            time(result.library[size], library({.reduce = 1 << size}));
            time(result.ffmpeg[size], ffmpeg(size));
        }
        time(result.mpeg2dec, mpeg2dec);
        time(result.floatingPoint, library({.precision = KVD_PRECISION_FLOAT}));
        time(result.directYuy2, library({.output = Output::kDirectYuy2}));
        time(result.rgb32, library({.output = Output::kRgb32}));
    }
    return result;
}

using Ratios = std::array<double, 1 + kSizes>;

void printRatios(const std::string& name, const Ratios& ratios) {
    std::printf("| %s |", name.c_str());
    for (const double ratio : ratios) {
        if (std::isfinite(ratio))
            std::printf(" %.2f |", ratio);
        else
            std::printf(" - |");
    }
    std::printf("\n");
}

void printComparison(std::span<const Result> results) {
    std::printf("Times as fast as the other decoder (- where it is not installed):\n\n");
    std::printf("| stream | mpeg2dec | ffmpeg | ffmpeg, 1/2 | ffmpeg, 1/4 | ffmpeg, 1/8 |\n");
    std::printf("|---|--:|--:|--:|--:|--:|\n");
    Ratios means;
    means.fill(1.0);
    for (const Result& result : results) {
        Ratios ratios{result.mpeg2dec.seconds() / result.library[0].seconds()};
        for (int size = 0; size < kSizes; ++size)
            ratios[1 + size] = result.ffmpeg[size].seconds() / result.library[size].seconds();
        printRatios(result.name, ratios);
        // Takes the root of each factor before multiplying: ratios 2 and 8 give about 1.41 * 2.83
        // = 4. One infinite ratio makes the mean infinite, so that column ends in a dash.
        for (size_t i = 0; i < means.size(); ++i)
            means[i] *= std::pow(ratios[i], 1.0 / static_cast<double>(results.size()));
    }
    printRatios("geometric mean", means);
}

void printLibrary(std::span<const Result> results) {
    std::printf("\nThe library alone, in frames per second; the last columns are at the full size:\n\n");
    std::printf("| stream | full | 1/2 | 1/4 | 1/8 | Precision 1 | direct YUY2 | then to RGB32 | memory |\n");
    std::printf("|---|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    for (const Result& result : results) {
        // The default mode at the full size is the base for the percentages below: 0.5 s against
        // 0.4 s prints +25% time.
        const double plain = result.library[0].seconds();
        std::printf("| %s |", result.name.c_str());
        for (const Timing& timing : result.library) std::printf(" %.0f |", result.frames / timing.seconds());
        for (const Timing& timing : {result.floatingPoint, result.directYuy2, result.rgb32})
            std::printf(" %.0f (%+.0f%% time) |", result.frames / timing.seconds(),
                        100 * (timing.seconds() / plain - 1));
        std::printf(" %.1f MB |\n", static_cast<double>(result.peakBytes) / 1e6);
    }
}

}  // namespace
}  // namespace kvd::bench

int main(int argc, char** argv) {
    using namespace kvd::bench;
    if (argc < 2 || argv[1][0] == '-') {
        std::fputs("Usage: kvd-bench STREAM...\nTimes MPEG video elementary streams, half a minute each.\n",
                   stderr);
        return 2;
    }
    try {
        std::vector<Result> results;
        // All streams are measured before a table is printed, so one that fails leaves no tables
        // and ends the program with status 1.
        for (const char* path : std::span(argv + 1, argv + argc)) {
            std::fprintf(stderr, "Timing %s\n", path);
            results.push_back(measure(path));
        }
        printComparison(results);
        printLibrary(results);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kvd-bench: %s\n", error.what());
        return 1;
    }
}
