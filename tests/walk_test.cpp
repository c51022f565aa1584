// The walk of tests/walk on fixed seeds over every fixture, and the sequences that it has found, which
// walk/regressions.txt keeps. `scripts/walk` runs it on any seeds.
#include <gtest/gtest.h>

#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fixtures.h"
#include "support/stream_builder.h"
#include "support/stream_helpers.h"
#include "walk/walk.h"

namespace kvd::test {
namespace {

constexpr uint32_t kFirstSeed = 1;
constexpr uint32_t kSeeds = 100;
constexpr int kLength = 60;

class Walk : public testing::TestWithParam<std::string> {};

TEST_P(Walk, HandsOutPlaybacksFramesByEveryRoute) {
    const walk::Clip& clip = walk::loadClip(GetParam());
    // The fixtures' temporal_reference rises, so that their times are judged too.
    EXPECT_TRUE(clip.referencesRise);
    for (uint32_t seed = kFirstSeed; seed < kFirstSeed + kSeeds; ++seed) {
        const walk::Ops ops = walk::generateOps(clip, seed, kLength);
        auto failure = walk::runOps(clip, ops);
        if (!failure) continue;
        // The first failure hides what comes after it, so one is told, in a form to keep.
        const walk::Ops shortest = walk::shrinkOps(clip, ops, *failure);
        FAIL() << "seed " << seed << ": " << failure->what << "\n"
               << GetParam() << " " << walk::toText(shortest);
    }
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Walk, testing::ValuesIn(fixtureNames()), testName);

TEST(WalkRegressions, HoldOnTheirStreams) {
    std::ifstream file(KVD_WALK_REGRESSIONS);
    ASSERT_TRUE(file) << KVD_WALK_REGRESSIONS;
    int replayed = 0;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' ');
        const walk::Clip& clip = walk::loadClip(line.substr(0, space));
        const auto failure = walk::runOps(clip, walk::parseOps(line.substr(space + 1)));
        EXPECT_FALSE(failure) << line << "\n" << (failure ? failure->what : "");
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

/// An MPEG-1 clip of 32x32 samples from a script in stream order as scriptedClip() reads it, where each I
/// picture is flat in the next of `colours` (luma, then both chroma) and P and B pictures copy their forward
/// reference. After a new ReduceCoefficient has dropped that, they copy what the new frames hold.
Bytes copyingClip(std::string_view script, const std::vector<std::pair<int, int>>& colours) {
    auto colour = colours.begin();
    return scriptedClip(script, [&](StreamBuilder& builder, int type) {
        if (type == KVD_PICTURE_I) {
            builder.flatSlices(colour->first, colour->second, colour->second);
            ++colour;
            return;
        }
        for (int row = 0; row < 2; ++row) {
            builder.slice(row);
            for (int column = 0; column < 2; ++column) builder.macroblock({.forward = {{}}});
        }
    });
}

// Sequences on which the walk failed a library that kept its promises, on clips made to show them.
TEST(WalkRegressions, HoldOnClipsThatTheWalkMisjudged) {
    const struct {
        const char* what;
        Bytes clip;
        const char* ops;
    } cases[] = {
        {"After Bin pulls, the B pictures that a new size leaves inexact show the black I picture after them",
         copyingClip("S G I0 P1 G I0 P3 B1 B2 G I0 E", {{60, 128}, {100, 128}, {16, 128}}),
         "pull-bin; pull; reduce 2; pull; pull"},
        {"A B picture of the host's buffer that a new size leaves inexact has playback's luma, not chroma",
         copyingClip("S G I0 P3 B1 B2 E", {{16, 90}}), "direct YV12 4; reduce 2; pull; reduce 1; pull"},
        {"After Bin pulls, such a picture has the luma of the I picture after it, not its chroma",
         copyingClip("S G I0 P1 G I0 P3 B1 B2 G I0 E", {{60, 128}, {100, 128}, {16, 90}}),
         "direct YV12 4; reduce 2; pull-bin; pull; reduce 1; pull"},
        // Where temporal_reference doesn't rise, playback's times depend on all the frames before, which a
        // seek or a new size doesn't see.
        {"temporal_reference repeats", scriptedClip("S G I0 P3 B1 B1 P6 B4 B5 G I2 B0 B1 E"),
         "load-index; seek-number 3"},
        {"temporal_reference falls", scriptedClip("S G I0 P3 B2 B1 P6 B5 B4 G I2 B1 B0 E"),
         "index; seek-number 3"},
        {"an anchor and the B picture after it share a temporal_reference",
         scriptedClip("S G I0 P1 B0 I3 B2 P4 E"), "pull; pull; reduce 8; pull"},
    };
    const TemporaryDirectory folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / (std::to_string(&c - cases) + ".m1v");
        writeFile(path, c.clip);
        const auto failure = walk::runOps(walk::loadClip(path), walk::parseOps(c.ops));
        EXPECT_FALSE(failure) << c.ops << "\n" << (failure ? failure->what : "");
    }
}

}  // namespace
}  // namespace kvd::test
