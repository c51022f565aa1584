// Replays fuzz/regressions: a few seeds, and every input with which a fuzzer has found a fault. A relapse
// aborts, or shows under the sanitizers.
#include <gtest/gtest.h>

#include "targets.h"

namespace kvd::test {
namespace {

TEST(FuzzRegressions, RunToTheirEnd) {
    int replayed = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(KVD_REGRESSION_DIR)) {
        if (!entry.is_regular_file()) continue;
        const bool isIndex = entry.path().parent_path().filename() == "index";
        EXPECT_NO_THROW((isIndex ? fuzz::fuzzIndex : fuzz::fuzzStream)(readFile(entry.path())))
            << entry.path();
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace kvd::test
