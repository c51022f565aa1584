#pragma once

#include <kvd/kvd.h>

#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace kvd::decode {

struct Options {
    std::string input;
    std::string output;
    std::optional<uint32_t> saveKind;  ///< SAVE_KIND_* for a file per frame; none for Y4M.
    std::optional<int> frame;          ///< The only frame wanted.
    int reduce = 1;
    int precision = KVD_PRECISION_INTEGER;
    bool help = false;
};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

extern const char* const kHelp;

/// Takes the arguments after the program's name. Throws UsageError.
Options parseOptions(std::span<char* const> arguments);

}  // namespace kvd::decode
