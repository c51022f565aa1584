// Small clips and questions that the tests of pulls, seeks and scans share.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "support/stream_builder.h"
#include "support/test_stream.h"

namespace kvd::test {

/// An MPEG-1 clip of flat pictures at 25 frames a second, from a script in stream order. S is a sequence
/// header, G a GOP header and E a sequence_end_code; I, P and B are pictures, each followed by a digit for
/// its temporal_reference. Spaces are ignored. The n-th picture, from 1, has the luma level 20 + n.
Bytes scriptedClip(std::string_view script);
/// The same clip, with the slices of each picture written by `slices`, which is given the picture's type.
Bytes scriptedClip(std::string_view script, const std::function<void(StreamBuilder&, int type)>& slices);

inline constexpr double kScriptedPeriod = 0.04;

/// A fixture of field pictures with a sequence_end_code before the second field of its last frame, where
/// some captures end.
Bytes withEndBetweenLastFields(std::string_view fixture);

/// Pulls to the end.
std::vector<int> displayNumbers(TestStream& stream, Pull pull = kvdGetNextVideoFrame);

/// The top left luma sample of each frame up to the end.
std::vector<int> lumaLevels(TestStream& stream);

StreamInfo infoOf(VideoStream* stream);

/// What kvdWriteVideoIndexTable() writes; nothing if it fails.
Bytes indexFileOf(VideoStream* stream);

/// Repeats a call while it answers ERR_NO_DATA, up to a limit.
template <class Call>
int32_t insist(Call call) {
    int32_t status = ERR_NO_DATA;
    for (int tries = 0; status == ERR_NO_DATA && tries < 1000; ++tries) status = call();
    return status;
}

}  // namespace kvd::test
