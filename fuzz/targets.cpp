/*
 * Splits a fuzzer input in two: the first kScriptBytes drive a ScriptedHost, and the rest is the
 * stream to decode or an index to load over one fixed clip. Streams have their picture sizes
 * capped before the host gets them. Both entry points drop inputs shorter than the script first,
 * as choosing the buffer's owner reads byte 0.
 */
#include "targets.h"

#include "scripted_host.h"
#include "support/clip_builder.h"

namespace kvd::fuzz {
namespace {

using test::Bytes;

/// Larger pictures would spend the fuzzer's time on clearing memory. Long, thin ones stay possible.
constexpr size_t kMostSamples = size_t{1} << 19;

// Adding 31 allows for rounding each side up to a multiple of 32: 4096 by 96 passes (4127 * 127 =
// 524129), 4096 by 97 doesn't.
bool isTooLarge(size_t width, size_t height) { return (width + 31) * (height + 31) > kMostSamples; }

/// Clears the high bits of the sizes in sequence headers and extensions that ask for too much.
Bytes withModestSizes(std::span<const uint8_t> stream) {
    Bytes bytes(stream.begin(), stream.end());
    size_t width = 0, height = 0;
    for (size_t at = 0; at + 7 <= bytes.size(); ++at) {
        if (bytes[at] != 0 || bytes[at + 1] != 0 || bytes[at + 2] != 1) continue;
        uint8_t* const fields = &bytes[at + 4];
        if (bytes[at + 3] == 0xB3) {
            const auto readSize = [&] {
                width = fields[0] << 4 | fields[1] >> 4;
                height = (fields[1] & 0x0F) << 8 | fields[2];
            };
            readSize();
            // Leaves at most 511 a side, which passes: 542 * 542 = 293764.
            if (isTooLarge(width, height)) fields[0] &= 0x1F, fields[1] &= 0xF1;
            // A later extension is judged with the sizes now in the header.
            readSize();
        } else if (bytes[at + 3] == 0xB5 && fields[0] >> 4 == 1) {
            // Two bits of width, then two of height, which go above the header's 12. Clearing all
            // four falls back to the header's size, which has already passed.
            const size_t extensions = (fields[1] & 1) << 3 | fields[2] >> 5;
            if (isTooLarge(width | extensions / 4 << 12, height | extensions % 4 << 12))
                fields[1] &= 0xFE, fields[2] &= 0x1F;
        }
    }
    return bytes;
}

/// The script's first call has a bit to spare.
bool sourceOwnsBuffer(std::span<const uint8_t> input) { return input[0] >= 128; }

}  // namespace

const Bytes& indexedClip() {
    static const Bytes kClip = [] {
        Bytes bytes;
        for (const test::Coding& coding : {test::k420Frames, test::k420Fields}) {
            test::ClipBuilder clip(coding, 16, 32);
            for (int gop = 0; gop < 2; ++gop) {
                clip.gop({.seconds = gop, .closed = gop == 0});
                for (const int type : {KVD_PICTURE_I, KVD_PICTURE_B, KVD_PICTURE_P, KVD_PICTURE_B}) {
                    clip.picture(type);
                    if (type == KVD_PICTURE_P) clip.quantMatrixExtension({.intra = test::flatMatrix(20)});
                    clip.flatSlices(40 * type);
                    clip.endFrame(100);
                }
            }
            bytes = test::joined(bytes, clip.bytes());
        }
        return bytes;
    }();
    return kClip;
}

void fuzzStream(std::span<const uint8_t> input) {
    if (input.size() < kScriptBytes) return;
    ScriptedHost host(withModestSizes(input.subspan(kScriptBytes)), sourceOwnsBuffer(input));
    host.run(input.first(kScriptBytes));
    host.playToEnd();
}

void fuzzIndex(std::span<const uint8_t> input) {
    constexpr size_t kBeforeLoading = 4;
    if (input.size() < kScriptBytes) return;
    const std::string path = scratchPath("fuzzed");
    test::writeFile(path, input.subspan(kScriptBytes));

    ScriptedHost host(indexedClip(), sourceOwnsBuffer(input));
    host.run(input.first(kBeforeLoading));
    // The status is ignored, so the rest of the script also runs after a refused index.
    kvdReadVideoIndexTable(host.stream(), path.c_str());
    host.run(input.subspan(kBeforeLoading, kScriptBytes - kBeforeLoading));
    host.playToEnd();
}

}  // namespace kvd::fuzz
