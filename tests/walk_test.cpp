// The walk of tests/walk on fixed seeds over every fixture, and the sequences that it has found, which
// walk/regressions.txt keeps. `scripts/walk` runs it on any seeds.
#include <gtest/gtest.h>

#include <fstream>

#include "support/fixtures.h"
#include "walk/walk.h"

namespace kvd::test {
namespace {

constexpr uint32_t kFirstSeed = 1;
constexpr uint32_t kSeeds = 100;
constexpr int kLength = 60;

class Walk : public testing::TestWithParam<std::string> {};

TEST_P(Walk, HandsOutPlaybacksFramesByEveryRoute) {
    const walk::Clip& clip = walk::loadClip(GetParam());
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

}  // namespace
}  // namespace kvd::test
