/// The things that the benchmark times. Each decodes a whole file on one thread, or throws.
#pragma once

#include <kvd/kvd.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kvd::bench {

enum class Output { kFrames, kDirectYuy2, kRgb32 };

struct Mode {
    int reduce = 1;
    int precision = KVD_PRECISION_INTEGER;
    Output output = Output::kFrames;
};

void runLibrary(const std::string& path, const Mode& mode);

/// Returns false if the command is not installed.
bool runCommand(std::vector<std::string> words);

struct Survey {
    int frames = 0;
    size_t peakBytes = 0;  ///< The most heap memory that the library held between two pulls.
};

/// Decodes at the full size, untimed.
Survey survey(const std::string& path);

}  // namespace kvd::bench
