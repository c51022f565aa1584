// Writes the fuzzers' first inputs into DIRECTORY/stream and DIRECTORY/index.
#include <algorithm>
#include <cstdio>
#include <random>

#include "scripted_host.h"
#include "support/clip_builder.h"
#include "targets.h"

namespace kvd::fuzz {
namespace {

using test::Bytes;

/// The first pictures of a stream, cut down to their top 32 lines.
Bytes shortened(const Bytes& stream) {
    constexpr int kPictures = 10;
    constexpr size_t kLongestSlice = 300;
    constexpr std::array<uint8_t, 3> kPrefix = {0, 0, 1};
    Bytes cut;
    int pictures = 0;
    // Each unit runs from one start code to the next. The search begins four bytes on, past the
    // unit's own prefix and code, so the stream has to begin with a start code.
    for (auto unit = stream.begin(); unit != stream.end();) {
        const auto next = std::search(unit + 4, stream.end(), kPrefix.begin(), kPrefix.end());
        Bytes bytes(unit, next);
        unit = next;
        const uint8_t code = bytes[3];
        if (code == 0x00 && ++pictures > kPictures) break;
        // In a sequence header the height is the low half of byte 5 and all of byte 6; the width
        // before it is kept.
        if (code == 0xB3) bytes[5] &= 0xF0, bytes[6] = 32;
        // Slices 1 and 2 cover the two macroblock rows that 32 lines hold. Later ones are emptied,
        // and long ones are cut off in mid-slice.
        if (code >= 0x01 && code <= 0xAF) bytes.resize(code > 2 ? 0 : std::min(bytes.size(), kLongestSlice));
        cut = test::joined(std::move(cut), bytes);
    }
    return cut;
}

/// The headers that the fixtures lack, and a change of size and format.
Bytes rareHeaders() {
    test::ClipBuilder clip(test::k422Frames, 17, 33);
    const auto addExtensions = [&](std::initializer_list<int> identifiers) {
        // Each extension carries 96 bits of filler after its identifier.
        for (const int identifier : identifiers)
            clip.extension(identifier).put(0xD5555555, 32).put(~0U, 32).put(~0U, 32);
        clip.userData("text");
    };
    addExtensions({2, 5});
    clip.gop();
    clip.picture(KVD_PICTURE_I, {.repeatFirstField = true});
    addExtensions({4, 7, 9, 10});
    clip.flatSlices(100).sequenceEnd();
    return test::joined(clip.bytes(), indexedClip());
}

/// Rows that are skipped but for their ends, with and without motion.
Bytes longSkippedRuns(test::Coding coding) {
    // 36 macroblocks wide: an increment of 35 leads from column 0 to column 35, the last, and
    // skips the 34 between. Row 0 has zero motion, row 1 doesn't.
    test::ClipBuilder clip(coding, 36 * 16, 32);
    for (const int type : {KVD_PICTURE_P, KVD_PICTURE_P, KVD_PICTURE_B, KVD_PICTURE_B}) {
        clip.picture(type);
        for (int row = 0; row < clip.rows; ++row)
            clip.slice(row).macroblock({.forward = {{row, row}}}).macroblock({.increment = 35, .intra = 200});
    }
    return clip.bytes();
}

// Goes through a scratch file, which the next call overwrites, so the bytes are read back at once.
Bytes indexFile(bool edit) {
    test::TestStream stream(indexedClip());
    edit ? kvdCreateVideoIndexTableEdit(stream, 1000) : kvdCreateVideoIndexTable(stream);
    kvdWriteVideoIndexTable(stream, scratchPath("seed").c_str());
    return test::readFile(scratchPath("seed"));
}

/// Each file under `count` scripts: random ones, ever shorter, and last one that only pulls.
void writeSeeds(const std::filesystem::path& directory, const std::string& name, const Bytes& file,
                int count) {
    std::filesystem::create_directories(directory);
    // Seeded from the file's contents, so the same file gets the same scripts in each run.
    std::mt19937 random(test::crc32(file));
    for (int seed = count - 1; seed >= 0; --seed) {
        Bytes script(kScriptBytes);
        // `count` must be at least 2. With 12, seed 11 is random throughout and seed 0 stays all
        // zeros, which ScriptedHost plays as plain pulls. The script keeps its full length, so the
        // file starts at a fixed offset.
        std::generate_n(script.begin(), kScriptBytes * seed / (count - 1),
                        [&] { return static_cast<uint8_t>(random()); });
        test::writeFile(directory / (name + "-" + std::to_string(seed)), test::joined(script, file));
    }
}

}  // namespace
}  // namespace kvd::fuzz

// The try block spans the whole body, so a wrong argument count and a failed file operation that
// throws both end in a message and exit code 1.
int main(int argc, char** argv) try {
    using namespace kvd::fuzz;
    if (argc != 2) throw std::runtime_error("usage: kvd_fuzz_seeds DIRECTORY");
    const std::filesystem::path corpus = argv[1];
    for (const std::string& name : kvd::test::fixtureNames())
        writeSeeds(corpus / "stream", name, shortened(kvd::test::loadFixture(name)), 12);
    for (size_t coding = 0; coding < kvd::test::kCodings.size(); ++coding)
        writeSeeds(corpus / "stream", "skips" + std::to_string(coding),
                   longSkippedRuns(kvd::test::kCodings[coding]), 20);
    writeSeeds(corpus / "stream", "headers", rareHeaders(), 40);
    writeSeeds(corpus / "stream", "gops", indexedClip(), 100);
    writeSeeds(corpus / "index", "scan", indexFile(false), 50);
    writeSeeds(corpus / "index", "edit", indexFile(true), 50);
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
}
