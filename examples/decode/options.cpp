/*
 * Turns the command line into an Options value, or throws UsageError with a line for the user.
 * parseOptions() walks the arguments once, collects the paths and hands each option with its value
 * to setOption(), which checks that value alone. Rules that join several settings are checked
 * after the walk, since options and paths may come in any order. When an option is repeated, the
 * last one wins.
 */
#include "options.h"

#include <bit>
#include <charconv>
#include <vector>

namespace kvd::decode {

const char* const kHelp = R"(Usage: kvd-decode [OPTION]... INPUT OUTPUT
Decodes an MPEG-1 or MPEG-2 video elementary stream (.m1v, .m2v).

  --format FORMAT  y4m (default): one video, to the file OUTPUT, or to standard output if that is -
                   bmp, jpeg: a picture for each frame, as OUTPUT-0001.bmp and so on
                   raw: the planes of each frame, as OUTPUT-0001.y, .u and .v, with their size in .i
  --frame N        only frame N, counted from 1 in display order
  --reduce N       divide width and height by 1 (default), 2, 4 or 8
  --precision N    inverse DCT: 2 integer (default), 1 floating-point (full size only)
  --help           show this text

Examples:
  kvd-decode film.m2v film.y4m
  kvd-decode --frame 250 --reduce 4 --format jpeg film.m2v thumbnail
)";

namespace {

/// 0 unless the whole text is a number.
int toNumber(const std::string& text) {
    int number = 0;
    const char* end = text.data() + text.size();
    // Trailing text stops the scan early, so 12x gives 0. An overflowing or empty text leaves the
    // number at its initial 0. The numeric options all refuse 0, so it can stand for an error.
    return std::from_chars(text.data(), end, number).ptr == end ? number : 0;
}

std::optional<uint32_t> toSaveKind(const std::string& format) {
    if (format == "y4m") return std::nullopt;
    if (format == "bmp") return SAVE_KIND_BMP;
    if (format == "jpeg") return SAVE_KIND_JPEG;
    if (format == "raw") return SAVE_KIND_RAW;
    throw UsageError("--format takes y4m, bmp, jpeg or raw");
}

void setOption(Options& options, const std::string& name, const std::string& value) {
    const int number = toNumber(value);
    if (name == "--format") {
        options.saveKind = toSaveKind(value);
    } else if (name == "--frame") {
        if (number < 1) throw UsageError("--frame takes a number from 1");
        options.frame = number;
    } else if (name == "--reduce") {
        // A power of two has one bit set, so 6 fails and 8 passes. The range check comes first
        // because the cast would turn a negative number into a large one.
        if (number < 1 || number > 8 || !std::has_single_bit(static_cast<unsigned>(number)))
            throw UsageError("--reduce takes 1, 2, 4 or 8");
        options.reduce = number;
    } else if (name == "--precision") {
        if (number != KVD_PRECISION_FLOAT && number != KVD_PRECISION_INTEGER)
            throw UsageError("--precision takes 1 or 2");
        options.precision = number;
    } else {
        throw UsageError("unknown option " + name);
    }
}

}  // namespace

Options parseOptions(std::span<char* const> arguments) {
    Options options;
    std::vector<std::string> paths;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string argument = arguments[i];
        // Returns at once, so help needs no paths and later arguments go unchecked.
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            return options;
        }
        // A lone dash counts as a path. --frame=250 splits at the first equals sign, while --frame
        // 250 uses up the next argument, even one that begins with a dash. A missing value at the
        // end becomes an empty text, which setOption() rejects.
        if (argument == "-" || !argument.starts_with('-'))
            paths.push_back(argument);
        else if (const size_t equals = argument.find('='); equals != std::string::npos)
            setOption(options, argument.substr(0, equals), argument.substr(equals + 1));
        else
            setOption(options, argument, ++i < arguments.size() ? arguments[i] : "");
    }
    if (paths.size() != 2) throw UsageError("an input and an output are needed");
    options.input = paths[0];
    options.output = paths[1];

    if (options.input == "-") throw UsageError("the input must be a file");
    if (options.output == "-" && options.saveKind) throw UsageError("only y4m can go to standard output");
    if (options.precision == KVD_PRECISION_FLOAT && options.reduce != 1)
        throw UsageError("--precision 1 works at the full size only");
    return options;
}

}  // namespace kvd::decode
