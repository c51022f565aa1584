// Plain playback of a stream at every size, and the answers that a walk compares with.
#include <kvd/kvd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "support/fixtures.h"
#include "support/frames.h"
#include "support/stream_helpers.h"
#include "support/test_stream.h"
#include "walk/walk.h"

namespace kvd::walk {
namespace {

constexpr int kReductions[] = {1, 2, 4, 8};

constexpr uint8_t kPictureStart = 0x00, kUserDataStart = 0xB2, kExtensionStart = 0xB5;
constexpr uint8_t kSequenceEnd = 0xB7, kGroupStart = 0xB8;
constexpr int kPictureCodingExtension = 8;
constexpr int kFramePicture = 3;

/// The offset of the next start code from `from`, or the size.
size_t nextStartCode(const test::Bytes& bytes, size_t from) {
    // The bound leaves room for the byte after the 00 00 01 prefix, so a caller may read bytes[at
    // + 3] of any code found. A prefix that ends the data is not reported.
    for (; from + 4 <= bytes.size(); ++from)
        if (bytes[from] == 0 && bytes[from + 1] == 0 && bytes[from + 2] == 1) return from;
    return bytes.size();
}

/// Whether the picture whose start code is at `picture` is a field, by its picture coding extension.
bool isField(const test::Bytes& bytes, size_t picture) {
    // The search starts behind the picture's own start code. The bound of 7 covers bytes[at + 6],
    // the last byte read below.
    for (size_t at = nextStartCode(bytes, picture + 4); at + 7 <= bytes.size();
         at = nextStartCode(bytes, at + 4)) {
        const uint8_t code = bytes[at + 3];
        // The top four bits after the start code name the extension, and the low two bits two
        // bytes later hold the picture structure: 3 is a frame, 1 and 2 are single fields.
        if (code == kExtensionStart && bytes[at + 4] >> 4 == kPictureCodingExtension)
            return (bytes[at + 6] & 3) != kFramePicture;
        // Only extensions and user data can stand between the picture header and its slices, so
        // any other code ends the search. A picture without the extension, as in MPEG-1, counts as
        // a frame.
        if (code != kExtensionStart && code != kUserDataStart) break;
    }
    return false;
}

/// Whether temporal_reference rises through the frames of each group of pictures in display order, where
/// an anchor comes after the B pictures that follow it in the stream.
bool referencesRise(const test::Bytes& bytes) {
    std::map<int, std::vector<int>> shown;  // temporal_reference in display order, by group
    struct Held {
        int group, reference;
    };
    // It keeps the group it was coded in, because it may be shown only after the next group header
    // has raised the counter.
    std::optional<Held> anchor;  // held back by display order
    const auto showAnchor = [&] {
        if (anchor) shown[anchor->group].push_back(anchor->reference);
        anchor.reset();
    };
    int group = 0;
    bool secondFieldDue = false;
    for (size_t at = nextStartCode(bytes, 0); at + 6 <= bytes.size(); at = nextStartCode(bytes, at + 4)) {
        const uint8_t code = bytes[at + 3];
        if (code == kGroupStart) ++group;
        // Nothing after the end code may be shown before the held anchor, so it comes out here.
        if (code == kSequenceEnd) showAnchor();
        if (code != kPictureStart) continue;
        // The second field of a frame is shown with the first.
        const bool field = isField(bytes, at);
        // Of two fields in a row, the first sets the flag and gets false back, so it is counted;
        // the second gets true back, clears the flag and is skipped.
        if (std::exchange(secondFieldDue, field && !secondFieldDue)) continue;
        // temporal_reference has ten bits, eight in the first byte and two in the next, and the
        // type is the three bits after them. Bytes 0x01 0x50 give reference 5 and type 2.
        const int reference = bytes[at + 4] << 2 | bytes[at + 5] >> 6, type = bytes[at + 5] >> 3 & 7;
        if (type == KVD_PICTURE_B) {
            shown[group].push_back(reference);
        } else {
            // A new anchor releases the one before. The stream order I2 B0 B1 P5 B3 B4 is thus
            // listed as 0 1 2 3 4 5.
            showAnchor();
            anchor = Held{group, reference};
        }
    }
    showAnchor();
    // greater_equal finds a neighbour that fails to rise, so a repeated reference within a group
    // also gives false.
    return std::ranges::all_of(shown, [](const auto& references) {
        return std::ranges::adjacent_find(references.second, std::greater_equal{}) == references.second.end();
    });
}

std::vector<Picture> playAt(const test::Bytes& bytes, int reduce) {
    test::TestStream stream(bytes);
    stream.setMode(reduce);
    std::vector<Picture> pictures;
    while (const VideoFrame* frame = stream.next()) {
        test::Bytes planar = test::planarBytes(*frame);
        // chunkRate is the picture's place as a fraction of the stream. Rounding matters, since
        // cutting off a product just below a whole number would land one byte early.
        const auto start =
            static_cast<size_t>(std::llround(frame->chunkRate * static_cast<double>(bytes.size())));
        // The elements of a braced list are evaluated in order, so the checksum of planar is taken
        // before planar is moved away.
        pictures.push_back({frame->pictureType, frame->time, frame->lumaWidth, frame->lumaHeight,
                            test::crc32(planar), test::crc32(test::planarLuma(*frame)), std::move(planar),
                            frame->chunkRate, start});
    }
    return pictures;
}

std::unique_ptr<Clip> makeClip(const std::string& stream, const test::TemporaryDirectory& folder) {
    auto clip = std::make_unique<Clip>();
    clip->name = stream;
    clip->bytes = stream.find('/') == std::string::npos ? test::loadFixture(stream) : test::readFile(stream);
    // frames[i] belongs to kReductions[i]; at() relies on the same pairing.
    for (int i = 0; i < 4; ++i) clip->frames[i] = playAt(clip->bytes, kReductions[i]);
    if (clip->frames[0].empty()) throw std::runtime_error(stream + " has no frames");

    test::TestStream scanned(clip->bytes);
    if (kvdCountVideoFrames(scanned, &clip->codedPictures) != KVD_OK ||
        kvdGetLastFrameNumber(scanned, &clip->lastNumber) != KVD_OK)
        throw std::runtime_error(stream + " can't be counted");
    // Named by content, so that different streams sharing the folder don't overwrite each other's
    // index.
    clip->indexFile = folder / (std::to_string(test::crc32(clip->bytes)) + ".idx");
    if (kvdCreateVideoIndexTable(scanned) != KVD_OK ||
        kvdWriteVideoIndexTable(scanned, clip->indexFile.c_str()) != KVD_OK)
        throw std::runtime_error(stream + " can't be indexed");
    clip->framesPerSecond = test::infoOf(scanned).framesPerSecond;
    clip->referencesRise = referencesRise(clip->bytes);
    // The place of a picture is that of its start code, so a Bin pull's copy can be found in the stream.
    for (int number = 1; number <= clip->count(); ++number) {
        const size_t start = clip->frames[0][number - 1].start;
        if (nextStartCode(clip->bytes, start) != start || clip->bytes[start + 3] != kPictureStart)
            throw std::runtime_error(stream + ": frame " + std::to_string(number) + " starts at no picture");
        clip->codingOrder.push_back(number);
    }
    // Frame numbers were entered in display order from 1. Sorting them by start gives the coding
    // order that the binary search in frameAt() needs.
    std::ranges::sort(clip->codingOrder, {}, [&](int number) { return clip->frames[0][number - 1].start; });
    return clip;
}

}  // namespace

const std::vector<Picture>& Clip::at(int reduce) const {
    for (int i = 0; i < 4; ++i)
        if (kReductions[i] == reduce) return frames[i];
    throw std::out_of_range("no ReduceCoefficient " + std::to_string(reduce));
}

// The last frame that starts at or before the byte. With starts at 100, 300 and 500, byte 300
// belongs to the frame at 300; byte 50 lies before them all and gives 0.
int Clip::frameAt(size_t byte) const {
    const auto after = std::ranges::upper_bound(codingOrder, byte, {},
                                                [&](int number) { return frames[0][number - 1].start; });
    return after == codingOrder.begin() ? 0 : *std::prev(after);
}

std::vector<size_t> Clip::find(std::span<const uint8_t> coded) const {
    std::vector<size_t> places;
    // An empty pattern would match at every offset.
    if (coded.empty()) return places;
    const std::boyer_moore_horspool_searcher searcher(coded.begin(), coded.end());
    // Each search resumes one byte after the last match, so overlapping matches are found too.
    for (auto at = bytes.begin();; ++at) {
        at = std::search(at, bytes.end(), searcher);
        if (at == bytes.end()) return places;
        places.push_back(static_cast<size_t>(at - bytes.begin()));
    }
}

// Clips are made once and kept until the program ends, so the references stay valid. folder is
// declared first and therefore outlives the clips that name files in it. If makeClip throws, the
// entry stays null and the next call tries again.
const Clip& loadClip(const std::string& stream) {
    static const test::TemporaryDirectory folder;
    static std::map<std::string, std::unique_ptr<Clip>> clips;
    auto& clip = clips[stream];
    if (!clip) clip = makeClip(stream, folder);
    return *clip;
}

}  // namespace kvd::walk
