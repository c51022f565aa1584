/*
 * Writes small MPEG clips from scripts, edits fixtures, and reads back what a stream says about
 * them. The one-argument scriptedClip passes the other one a slice writer that counts the
 * pictures; the bytes of either can go into a TestStream. displayNumbers and lumaLevels pull until
 * next() gives null, so they start from wherever the stream stands.
 */
#include "support/stream_helpers.h"

namespace kvd::test {

Bytes scriptedClip(std::string_view script) {
    int level = 20;
    return scriptedClip(script, [&](StreamBuilder& builder, int) { builder.flatSlices(++level); });
}

Bytes scriptedClip(std::string_view script, const std::function<void(StreamBuilder&, int type)>& slices) {
    constexpr std::string_view kTypes = "?IPB";
    StreamBuilder builder;
    for (size_t at = 0; at < script.size(); ++at) {
        const size_t type = kTypes.find(script[at]);
        if (script[at] == 'S') builder.sequenceHeader();
        if (script[at] == 'G') builder.gop({.closed = false});
        if (script[at] == 'E') builder.sequenceEnd();
        if (type == std::string_view::npos) continue;
        // ++at consumes the digit, so a picture letter needs one after it: "P2" gives type 2 and
        // temporal_reference 2.
        builder.pictureHeader({.type = static_cast<int>(type), .temporalReference = script[++at] - '0'});
        slices(builder, static_cast<int>(type));
    }
    return builder.bytes();
}

Bytes withEndBetweenLastFields(std::string_view fixture) {
    constexpr uint8_t kSequenceEnd[] = {0, 0, 1, 0xB7};
    Bytes bytes = loadFixture(fixture);
    // back() needs a match, so the fixture must have at least one start code of the kind sought.
    const auto lastField = static_cast<ptrdiff_t>(findStartCodes(bytes, 0).back());
    bytes.insert(bytes.begin() + lastField, std::begin(kSequenceEnd), std::end(kSequenceEnd));
    return bytes;
}

std::vector<int> displayNumbers(TestStream& stream, Pull pull) {
    std::vector<int> numbers;
    while (const VideoFrame* frame = stream.next(pull)) numbers.push_back(frame->displayNumber);
    return numbers;
}

std::vector<int> lumaLevels(TestStream& stream) {
    std::vector<int> levels;
    while (const VideoFrame* frame = stream.next()) levels.push_back(lumaAt(*frame, 0, 0));
    return levels;
}

StreamInfo infoOf(VideoStream* stream) {
    StreamInfo info{};
    kvdGetVideoStreamInfo(stream, &info);
    return info;
}

Bytes indexFileOf(VideoStream* stream) {
    const TemporaryDirectory directory;
    const std::string path = directory / "index";
    return kvdWriteVideoIndexTable(stream, path.c_str()) == KVD_OK ? readFile(path) : Bytes();
}

}  // namespace kvd::test
