// Walks from the command line:
//
//   kvd-walk run STREAM FIRST COUNT [LENGTH]   seeds FIRST to FIRST + COUNT - 1; for each that fails, its
//                                              failure and its shortest sequence, as regressions.txt keeps it
//   kvd-walk replay STREAM "OPS"               one sequence, with what each op answered and handed out
//
// STREAM is a fixture's name or a path.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "walk/walk.h"

namespace {

constexpr int kDefaultLength = 60;

int usage() {
    std::fputs("usage: kvd-walk run STREAM FIRST COUNT [LENGTH] | replay STREAM \"OPS\"\n", stderr);
    return 2;
}

int runSeeds(const kvd::walk::Clip& clip, uint32_t first, uint32_t count, int length) {
    int failed = 0;
    for (uint32_t seed = first; seed - first < count; ++seed) {
        const kvd::walk::Ops ops = kvd::walk::generateOps(clip, seed, length);
        auto failure = kvd::walk::runOps(clip, ops);
        if (!failure) continue;
        const kvd::walk::Ops shortest = kvd::walk::shrinkOps(clip, ops, *failure);
        std::printf("%s seed %u: %s\n%s %s\n", clip.name.c_str(), seed, failure->what.c_str(),
                    clip.name.c_str(), kvd::walk::toText(shortest).c_str());
        std::fflush(stdout);
        ++failed;
    }
    std::printf("%s: %d of %u seeds failed\n", clip.name.c_str(), failed, count);
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const std::string verb = argv[1];
    try {
        const kvd::walk::Clip& clip = kvd::walk::loadClip(argv[2]);
        if (verb == "run" && (argc == 5 || argc == 6)) {
            const int length = argc == 6 ? std::atoi(argv[5]) : kDefaultLength;
            return runSeeds(clip, std::strtoul(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10),
                            length);
        }
        if (verb == "replay" && argc == 4) {
            std::string trace;
            const auto failure = kvd::walk::runOps(clip, kvd::walk::parseOps(argv[3]), &trace);
            std::printf("%s%s\n", trace.c_str(), failure ? failure->what.c_str() : "holds");
            return failure ? 1 : 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kvd-walk: %s\n", error.what());
        return 2;
    }
    return usage();
}
