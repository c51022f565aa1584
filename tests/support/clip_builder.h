#pragma once

#include <random>

#include "support/stream_builder.h"

namespace kvd::test {

/// A way of coding pictures. Each has macroblock drivers of its own.
struct Coding {
    const char* name;
    bool mpeg2;
    int chromaFormat;
    bool fields;
};

inline constexpr Coding kMpeg1 = {"MPEG-1", false, KVD_CHROMA_420, false};
inline constexpr Coding k420Frames = {"4:2:0 frames", true, KVD_CHROMA_420, false};
inline constexpr Coding k420Fields = {"4:2:0 fields", true, KVD_CHROMA_420, true};
inline constexpr Coding k422Frames = {"4:2:2 frames", true, KVD_CHROMA_422, false};
inline constexpr Coding k422Fields = {"4:2:2 fields", true, KVD_CHROMA_422, true};
inline constexpr Coding k444Frames = {"4:4:4 frames", true, KVD_CHROMA_444, false};
inline constexpr Coding k444Fields = {"4:4:4 fields", true, KVD_CHROMA_444, true};
inline constexpr std::array kCodings = {kMpeg1,     k420Frames, k420Fields, k422Frames,
                                        k422Fields, k444Frames, k444Fields};

/// Writes a sequence in one Coding, so that a test can be run in all of them. MPEG-2 is interlaced, with
/// the top field first and the motion and DCT types chosen by each macroblock.
class ClipBuilder : public StreamBuilder {
public:
    ClipBuilder(Coding clipCoding, int width, int height);

    /// The headers of the next frame or field. `structure` and the flags of progressive frames are set here.
    StreamBuilder& picture(int type, PictureExtensionFields extension = {}, bool fullPel = false);
    /// Completes the frame, if it lacks its second field, with one of a single level.
    ClipBuilder& endFrame(int luma);
    /// An I frame of a single level.
    ClipBuilder& flatFrame(int luma);
    /// An I frame of noise. It decodes to the same samples with and without a user callback.
    ClipBuilder& noiseFrame(std::mt19937& random);

    const Coding coding;
    const int columns;  ///< Macroblocks in a row.
    const int rows;     ///< Macroblock rows in a picture.

private:
    int type_ = KVD_PICTURE_I;
    bool secondFieldDue_ = false;
};

}  // namespace kvd::test
