/*
 * Builds test sequences on top of StreamBuilder, the same calls serving MPEG-1, frame pictures and
 * field pictures. The constructor writes the sequence headers, and then each picture() writes the
 * headers of one frame or field. With fields, secondFieldDue_ flips at each picture(), so top and
 * bottom alternate, and endFrame() or the loop in noiseFrame() supplies the second field.
 */
#include "support/clip_builder.h"

namespace kvd::test {

// An interlaced frame needs an even number of macroblock rows, half of them in each field. A
// height of 48 gives 4 rows in a frame picture, 2 in a field and 3 in MPEG-1. `rows` reads
// `coding`, which must therefore stay declared before it.
ClipBuilder::ClipBuilder(Coding clipCoding, int width, int height)
    : coding(clipCoding),
      columns((width + 15) / 16),
      rows(coding.mpeg2 ? (height + 31) / 32 * (coding.fields ? 1 : 2) : (height + 15) / 16) {
    sequenceHeader({.width = width, .height = height});
    if (coding.mpeg2) sequenceExtension({.chromaFormat = coding.chromaFormat, .progressive = false});
}

StreamBuilder& ClipBuilder::picture(int type, PictureExtensionFields extension, bool fullPel) {
    type_ = type;
    pictureHeader({.type = type, .fCode = extension.fCode, .fullPel = fullPel});
    if (!coding.mpeg2) return *this;

    if (coding.fields) {
        extension.structure = secondFieldDue_ ? KVD_STRUCTURE_BOTTOM_FIELD : KVD_STRUCTURE_TOP_FIELD;
        secondFieldDue_ = !secondFieldDue_;
    }
    // MPEG-2 wants this flag clear in field pictures.
    extension.topFieldFirst = !coding.fields;
    extension.framePredFrameDct = extension.progressiveFrame = false;
    return pictureCodingExtension(extension);
}

ClipBuilder& ClipBuilder::endFrame(int luma) {
    // The second field repeats the type of the first, but takes default extension fields. After a
    // frame picture nothing is due and nothing is written.
    if (secondFieldDue_) picture(type_).flatSlices(luma);
    return *this;
}

ClipBuilder& ClipBuilder::flatFrame(int luma) {
    picture(KVD_PICTURE_I).flatSlices(luma);
    return endFrame(luma);
}

ClipBuilder& ClipBuilder::noiseFrame(std::mt19937& random) {
    // Gives 1 to 4 or the negative of it, never zero.
    const auto level = [&] { return static_cast<int>(1 + random() % 4) * (random() % 2 == 0 ? 1 : -1); };
    // Runs once for a frame picture and twice for fields, as picture() sets the flag for the first
    // and clears it for the second.
    do {
        picture(KVD_PICTURE_I);
        for (int row = 0; row < rows; ++row) {
            // At scale 16 inverse quantisation is exact, and every block ends at a high frequency.
            slice(row, 8);
            for (int column = 0; column < columns; ++column) {
                MacroblockFields fields{.intra = static_cast<int>(64 + random() % 128)};
                for (int block = 0; block < 12; ++block)
                    for (int count = 0; count < 8; ++count)
                        fields.blocks[block].push_back({static_cast<int>(1 + random() % 6), level()});
                macroblock(fields);
            }
        }
    } while (secondFieldDue_);
    return *this;
}

}  // namespace kvd::test
