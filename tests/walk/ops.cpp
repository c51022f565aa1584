// The ops of a walk: their names and arguments, and how a seed chooses them.
#include <kvd/kvd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <sstream>
#include <stdexcept>

#include "walk/walk.h"

namespace kvd::walk {
namespace {

// Turns walks into text and back, and makes them up from a seed. One table ties each call to its
// name, the shape of its arguments and its weight; the writer, the parser and the generator all
// work from it. Text is split at semicolons into items and each item into words, and a misfit
// throws. The generator seeds one engine, fixes the walk's character and output format, then draws
// ops by weight until the length is reached. As all choices come in turn from that engine, an
// added, dropped or reordered draw changes what a seed yields from there on.
enum class Arguments { kNone, kNumber, kTwo, kList, kFraction, kFormat };

struct Kind {
    Call call;
    const char* name;
    Arguments arguments;
    int weight;  ///< How often a walk draws it.
};

// Row order and weights are part of what a seed means, since drawOp counts through the rows. An op
// written as text doesn't depend on either, only on its name and argument shape.
constexpr std::array kKinds = {
    Kind{Call::kPull, "pull", Arguments::kNone, 30},
    Kind{Call::kPullStreamOrder, "pull-stream-order", Arguments::kNone, 4},
    Kind{Call::kPullEdit, "pull-edit", Arguments::kNone, 5},
    Kind{Call::kPullBin, "pull-bin", Arguments::kNone, 2},
    Kind{Call::kSeekNumber, "seek-number", Arguments::kNumber, 8},
    Kind{Call::kSeekEdit, "seek-edit", Arguments::kNumber, 4},
    Kind{Call::kSeekRate, "seek-rate", Arguments::kFraction, 3},
    Kind{Call::kSeekRateEdit, "seek-rate-edit", Arguments::kFraction, 1},
    Kind{Call::kSeekTime, "seek-time", Arguments::kFraction, 3},
    Kind{Call::kSeekPosition, "seek-position", Arguments::kNumber, 2},
    Kind{Call::kStepBack, "step-back", Arguments::kNone, 6},
    Kind{Call::kIndex, "index", Arguments::kNone, 3},
    Kind{Call::kIndexEdit, "index-edit", Arguments::kNumber, 3},
    Kind{Call::kSaveIndex, "save-index", Arguments::kNone, 1},
    Kind{Call::kLoadIndex, "load-index", Arguments::kNone, 2},
    Kind{Call::kPrescan, "prescan", Arguments::kNumber, 2},
    Kind{Call::kFrameTypes, "frame-types", Arguments::kNumber, 4},
    Kind{Call::kReduce, "reduce", Arguments::kNumber, 3},
    Kind{Call::kQueue, "queue", Arguments::kTwo, 4},
    Kind{Call::kWindow, "window", Arguments::kNone, 2},
    Kind{Call::kDirect, "direct", Arguments::kFormat, 1},
    Kind{Call::kGiveBack, "give-back", Arguments::kNone, 3},
    Kind{Call::kStall, "stall", Arguments::kNumber, 3},
    Kind{Call::kWorkMode, "mode", Arguments::kNumber, 1},
    Kind{Call::kFrameList, "list", Arguments::kList, 2},
    Kind{Call::kSpeed, "speed", Arguments::kNumber, 2},
    Kind{Call::kCurrent, "current", Arguments::kNone, 2},
    Kind{Call::kCountFrames, "count-frames", Arguments::kNone, 1},
    Kind{Call::kLastNumber, "last-number", Arguments::kNone, 1},
};

// Dereferences the search result unchecked, so each Call needs a row in kKinds.
const Kind& kindOf(Call call) { return *std::ranges::find(kKinds, call, &Kind::call); }

constexpr std::array<std::pair<uint32_t, const char*>, 3> kFormats = {
    {{KVD_FORMAT_YUY2, "YUY2"}, {KVD_FORMAT_UYVY, "UYVY"}, {KVD_FORMAT_YV12, "YV12"}}};

// Writes the form that parseOp reads: name, format, numbers or fraction, then "give". A direct op
// for YV12 with 6 buffers becomes "direct YV12 6".
std::string opText(const Op& op) {
    const Kind& kind = kindOf(op.call);
    std::string text = kind.name;
    if (kind.arguments == Arguments::kFormat) {
        for (const auto& [format, name] : kFormats)
            if (format == op.format) text += std::string(" ") + name;
    }
    if (kind.arguments == Arguments::kFraction) {
        char fraction[32];
        // Four decimals keep a drawn rate exactly, as it is a multiple of 1/10000. A drawn time is
        // rounded by at most 0.00005 s, little beside the half frame that drawOp leaves around it.
        std::snprintf(fraction, sizeof fraction, " %.4f", op.fraction);
        text += fraction;
    } else {
        for (const int32_t number : op.numbers) text += " " + std::to_string(number);
    }
    if (op.giveBack) text += " give";
    return text;
}

// Throws on an unknown name or a wrong number of arguments; std::stoi and std::stod throw on words
// that don't start with a number. "give" may stand anywhere after the name.
Op parseOp(const std::string& item) {
    std::istringstream words(item);
    std::string name;
    words >> name;
    const auto kind = std::ranges::find(kKinds, name, &Kind::name);
    if (kind == kKinds.end()) throw std::invalid_argument("no op is called \"" + name + "\"");
    Op op{kind->call};
    std::vector<std::string> rest;
    for (std::string word; words >> word;) {
        if (word == "give")
            op.giveBack = true;
        else
            rest.push_back(word);
    }
    // The format name is taken out of the words here, so that only the buffer count is left to be
    // read as a number.
    if (kind->arguments == Arguments::kFormat && !rest.empty()) {
        const auto format = std::ranges::find(kFormats, rest.front(),
                                              [](const auto& entry) { return std::string(entry.second); });
        if (format == kFormats.end()) throw std::invalid_argument("no format is called " + rest.front());
        op.format = format->first;
        rest.erase(rest.begin());
    }
    if (kind->arguments == Arguments::kFraction) {
        if (rest.size() != 1) throw std::invalid_argument("wrong arguments in \"" + item + "\"");
        op.fraction = std::stod(rest.front());
        return op;
    }
    for (const std::string& word : rest) op.numbers.push_back(std::stoi(word));
    const size_t count = op.numbers.size();
    // kNumber and kFormat share the last case: one number each.
    const bool fits = kind->arguments == Arguments::kNone   ? count == 0
                      : kind->arguments == Arguments::kTwo  ? count == 2
                      : kind->arguments == Arguments::kList ? count > 0
                                                            : count == 1;
    if (!fits) throw std::invalid_argument("wrong arguments in \"" + item + "\"");
    return op;
}

/// Draws from a seed without the distributions of the standard library, which differ between libraries.
class Draw {
public:
    explicit Draw(std::seed_seq& seeds) : engine_(seeds) {}
    // Gives 0 to bound - 1, and 0 for a bound below 1, where the remainder would otherwise divide
    // by zero. Each call takes one value from the engine, whatever the bound.
    int below(int bound) { return static_cast<int>(engine_() % static_cast<uint32_t>(std::max(bound, 1))); }
    bool chance(int percent) { return below(100) < percent; }

private:
    std::mt19937 engine_;
};

/// A walk has a character: with direct output or without, with stalls or without, queues often or rarely.
struct Character {
    // Without direct, drawOp yields no direct or give-back op and sets no giveBack; without
    // stalls, no stall op. Without queues, 70 in 100 queue draws are thrown away.
    bool direct, stalls, queues;
};

// An op that the character rules out is not replaced by a fixed one: "continue" starts a new
// weighted draw, so the loop ends only with an op that fits.
Op drawOp(Draw& draw, const Clip& clip, const Character& character, uint32_t format) {
    constexpr int kTotal = [] {
        int total = 0;
        for (const Kind& kind : kKinds) total += kind.weight;
        return total;
    }();
    const int frames = clip.count();
    for (;;) {
        int pick = draw.below(kTotal);
        // Takes off weights row by row until the rest falls inside one. A pick of 35 loses 30 for
        // pull and 4 for pull-stream-order, and the 1 left is below 5, so it is pull-edit.
        size_t k = 0;
        while (pick >= kKinds[k].weight) pick -= kKinds[k++].weight;
        Op op{kKinds[k].call};
        switch (op.call) {
            case Call::kPull:
            case Call::kPullEdit:
            case Call::kPullStreamOrder:
            case Call::kStepBack: op.giveBack = character.direct && draw.chance(60); break;
            case Call::kSeekNumber:
            // Covers 0 to frames + 1, so a seek may also miss by one at either end.
            case Call::kSeekEdit: op.numbers = {draw.below(frames + 2)}; break;
            case Call::kSeekRate:
            case Call::kSeekRateEdit: op.fraction = draw.below(10000) / 10000.0; break;
            // Aims at the middle of a frame, so that rounding can't tip it into a neighbour. At 25
            // frames a second a draw of 3 gives 3.5 / 25 = 0.14 s, which is frame 4. The highest
            // draw lies just past the last frame.
            case Call::kSeekTime: op.fraction = (draw.below(frames + 1) + 0.5) / clip.framesPerSecond; break;
            case Call::kSeekPosition: op.numbers = {draw.below(static_cast<int>(clip.bytes.size()))}; break;
            // The highest value, frames + 1, is the one for which the runner demands a complete
            // index.
            case Call::kIndexEdit: op.numbers = {1 + draw.below(frames + 1)}; break;
            case Call::kPrescan: op.numbers = {draw.below(2)}; break;
            case Call::kFrameTypes: op.numbers = {1 + draw.below(3)}; break;
            case Call::kReduce: op.numbers = {1 << draw.below(4)}; break;
            case Call::kQueue:
                if (!character.queues && draw.chance(70)) continue;
                // A quarter of these turn the queue off. The braces fix the order of the two
                // draws, left to right, which function arguments would not.
                op.numbers = draw.chance(25) ? std::vector{0, 0} : std::vector{draw.below(6), draw.below(5)};
                break;
            case Call::kDirect:
                if (!character.direct) continue;
                op.format = format, op.numbers = {KVD_MIN_OUTPUT_BUFFERS + draw.below(5)};
                break;
            case Call::kGiveBack:
                if (!character.direct) continue;
                break;
            case Call::kStall:
                if (!character.stalls) continue;
                op.numbers = {1 + draw.below(3)};
                break;
            case Call::kWorkMode: op.numbers = {draw.below(2)}; break;
            case Call::kFrameList:
                // Numbers go in rising and without duplicates; the runner searches the list as
                // sorted and expects its frames to rise.
                for (int number = 1; number <= frames; ++number)
                    if (draw.chance(25)) op.numbers.push_back(number);
                // A list needs at least one number, or parseOp would refuse its text.
                if (op.numbers.empty()) op.numbers = {1 + draw.below(frames)};
                break;
            case Call::kSpeed: op.numbers = {KVD_SPEED_I_ONLY + draw.below(6)}; break;
            default: break;
        }
        return op;
    }
}

}  // namespace

std::string toText(const Ops& ops) {
    std::string text;
    for (const Op& op : ops) text += (text.empty() ? "" : "; ") + opText(op);
    return text;
}

// Blank items are skipped, so a trailing semicolon does no harm and an empty text gives no ops.
Ops parseOps(std::string_view text) {
    Ops ops;
    std::istringstream items{std::string(text)};
    for (std::string item; std::getline(items, item, ';');) {
        if (item.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        ops.push_back(parseOp(item));
    }
    return ops;
}

// The checksum of the clip goes into the seed, so one seed gives different walks on different
// streams. For the same clip and seed, a longer walk begins with the shorter one.
Ops generateOps(const Clip& clip, uint32_t seed, int length) {
    std::seed_seq seeds{seed, test::crc32(clip.bytes)};
    Draw draw(seeds);
    const Character character{draw.chance(50), draw.chance(50), draw.chance(50)};
    // Drawn even if the walk has no direct output, and kept for the whole walk, so later direct
    // ops change only the buffer count.
    const uint32_t format = kFormats[draw.below(kFormats.size())].first;
    Ops ops;
    // Direct output starts before the first pull, and this op counts towards the length.
    if (character.direct)
        ops.push_back({Call::kDirect, {KVD_MIN_OUTPUT_BUFFERS + draw.below(5)}, 0.0, format});
    while (static_cast<int>(ops.size()) < length) ops.push_back(drawOp(draw, clip, character, format));
    return ops;
}

}  // namespace kvd::walk
