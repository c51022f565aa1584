// Plain playback of a stream at every size, and the answers that a walk compares with.
#include <kvd/kvd.h>

#include <map>
#include <stdexcept>

#include "support/fixtures.h"
#include "support/frames.h"
#include "support/stream_helpers.h"
#include "support/test_stream.h"
#include "walk/walk.h"

namespace kvd::walk {
namespace {

constexpr int kReductions[] = {1, 2, 4, 8};

std::vector<Picture> playAt(const test::Bytes& bytes, int reduce) {
    test::TestStream stream(bytes);
    stream.setMode(reduce);
    std::vector<Picture> pictures;
    while (const VideoFrame* frame = stream.next()) {
        test::Bytes planar = test::planarBytes(*frame);
        pictures.push_back({frame->pictureType, frame->time, frame->lumaWidth, frame->lumaHeight,
                            test::crc32(planar), test::crc32(test::planarLuma(*frame)), std::move(planar),
                            frame->chunkRate});
    }
    return pictures;
}

std::unique_ptr<Clip> makeClip(const std::string& stream, const test::TemporaryDirectory& folder) {
    auto clip = std::make_unique<Clip>();
    clip->name = stream;
    clip->bytes = stream.find('/') == std::string::npos ? test::loadFixture(stream) : test::readFile(stream);
    for (int i = 0; i < 4; ++i) clip->frames[i] = playAt(clip->bytes, kReductions[i]);
    if (clip->frames[0].empty()) throw std::runtime_error(stream + " has no frames");

    test::TestStream scanned(clip->bytes);
    if (kvdCountVideoFrames(scanned, &clip->codedPictures) != KVD_OK ||
        kvdGetLastFrameNumber(scanned, &clip->lastNumber) != KVD_OK)
        throw std::runtime_error(stream + " can't be counted");
    clip->indexFile = folder / (std::to_string(test::crc32(clip->bytes)) + ".idx");
    if (kvdCreateVideoIndexTable(scanned) != KVD_OK ||
        kvdWriteVideoIndexTable(scanned, clip->indexFile.c_str()) != KVD_OK)
        throw std::runtime_error(stream + " can't be indexed");
    clip->framesPerSecond = test::infoOf(scanned).framesPerSecond;
    return clip;
}

}  // namespace

const std::vector<Picture>& Clip::at(int reduce) const {
    for (int i = 0; i < 4; ++i)
        if (kReductions[i] == reduce) return frames[i];
    throw std::out_of_range("no ReduceCoefficient " + std::to_string(reduce));
}

const Clip& loadClip(const std::string& stream) {
    static const test::TemporaryDirectory folder;
    static std::map<std::string, std::unique_ptr<Clip>> clips;
    auto& clip = clips[stream];
    if (!clip) clip = makeClip(stream, folder);
    return *clip;
}

}  // namespace kvd::walk
