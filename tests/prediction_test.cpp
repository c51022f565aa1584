// Prediction. At full size a host rebuilds every macroblock, sample by sample, from what its event shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/clip_builder.h"
#include "support/macroblock_listener.h"
#include "support/output_host.h"
#include "support/test_stream.h"

namespace kvd::test {
namespace {

/// A sample of a macroblock. Component 0 is luma, 1 is Cb and 2 is Cr.
struct Place {
    int component, x, y;
};

/// What a sample is predicted from: a frame (field -1) or one of its fields, and a luma vector in its lines.
struct Source {
    const VideoFrame* frame;
    // The vector counts half samples. For a field source, y counts half lines of that field, not
    // of the frame.
    int field, x, y;
};

/// Checks every non-intra macroblock of a stream while it is pulled.
class PlainPredictor {
public:
    explicit PlainPredictor(TestStream& stream)
        : host_(stream), listener_(stream, [this](const MacroblockEvent& event) { onEvent(event); }) {
        host_.givesBuffers = false;
        host_.onFrame = [this](const VideoFrame& frame) {
            // A new frame is announced while event_ still holds the last event of the frame
            // before, so the next picture number is the first of this frame. A second field
            // picture then differs from firstPicture_, which is how reference() recognises it.
            firstPicture_ = event_.picture + 1;
            if (frame.pictureType == KVD_PICTURE_B) return;
            // The frame enters as [1] before its own macroblocks are checked, so a P picture finds
            // the previous reference at [0]. B frames leave the pair alone and use [0] forward and
            // [1] backward. The first frame fills both places.
            references_ = {references_[1] != nullptr ? references_[1] : &frame, &frame};
        };
    }

    int checked = 0;

private:
    int format() const { return host_.decoding->chromaFormat; }
    int widthOf(int component) const { return component == 0 || format() == KVD_CHROMA_444 ? 16 : 8; }
    int heightOf(int component) const { return component == 0 || format() != KVD_CHROMA_420 ? 16 : 8; }
    int columns() const { return static_cast<int>(host_.decoding->lumaWidth + 15) / 16; }

    int frameRows() const {
        const auto height = static_cast<int>(host_.decoding->lumaHeight);
        // Interlaced heights round up to 32 lines so that both fields have whole macroblock rows:
        // 33 lines give 4 rows, against 3 for a progressive frame.
        return event_.interlaced ? (height + 31) / 32 * 2 : (height + 15) / 16;
    }

    /// The nearest sample inside the coded frame or field.
    int sampleAt(const VideoFrame& frame, int field, Place at) const {
        const int lines = frameRows() * heightOf(at.component);
        const int x = std::clamp(at.x, 0, columns() * widthOf(at.component) - 1);
        const int y =
            field < 0 ? std::clamp(at.y, 0, lines - 1) : 2 * std::clamp(at.y, 0, lines / 2 - 1) + field;
        return std::array{lumaAt, cbAt, crAt}[at.component](frame, x, y);
    }

    // The address counts macroblocks row by row within the picture, so in a field picture the
    // resulting y is a line of that field.
    Place inPicture(Place at) const {
        return {at.component, event_.address % columns() * widthOf(at.component) + at.x,
                event_.address / columns() * heightOf(at.component) + at.y};
    }

    // In the second field picture of a P frame, the opposite parity is the first field of the same
    // frame, while the same parity still comes from the previous reference. A frame picture has
    // the number firstPicture_, so its field of -1 cannot be mistaken for an opposite parity.
    const VideoFrame* reference(int direction, int field) const {
        const bool isFirstField = event_.pictureType == KVD_PICTURE_P && event_.picture != firstPicture_ &&
                                  field != event_.parity();
        return isFirstField ? host_.decoding : references_[direction];
    }

    std::vector<Source> dualPrimeSources(int parity) const {
        // A frame picture shows the vertical component in frame lines, and dual prime works in
        // field lines, hence the halving.
        const int x = event_.vectors[0], y = event_.vectors[1] / (event_.isField() ? 1 : 2);
        // Counts field periods from the opposite-parity field to the predicted one. With the top
        // field first, the top field lies 1 period after the reference's bottom field, and the
        // bottom field lies 3 after the reference's top field.
        const int distance = event_.isField() || (parity == 0) == event_.topFieldFirst ? 1 : 3;
        const auto derived = [&](int t, int value) {
            // lround takes halves away from zero: a value of 3 gives 2 at distance 1 and 5 at
            // distance 3, and -3 gives -2 at distance 1. The small differential is added after the
            // rounding.
            return static_cast<int>(std::lround(value * distance / 2.0)) + event_.macroblock.dmvector[t];
        };
        // The same parity uses the vector as it is. The opposite parity uses the derived one,
        // moved by half a field line for the offset between the fields: -1 for the top field and
        // +1 for the bottom.
        return {{reference(0, parity), parity, x, y},
                {reference(0, 1 - parity), 1 - parity, derived(0, x), derived(1, y) + 2 * parity - 1}};
    }

    std::vector<Source> sources(Place at) const {
        const bool isField = event_.isField();
        // This must come before directions_ is read, because a skipped macroblock leaves there
        // what the last coded one had. A P macroblock without a vector copies from the same place
        // in the frame, or in the field of its own parity.
        if (event_.pictureType == KVD_PICTURE_P && (event_.isSkipped() || !event_.macroblock.motionForward))
            return {{references_[0], isField ? event_.parity() : -1, 0, 0}};
        if (event_.motionType() == 3) return dualPrimeSources(isField ? event_.parity() : at.y % 2);

        // Type 1 in a frame picture gives each line parity its own vector; type 2 in a field
        // picture gives one to the upper and one to the lower half. Hence r is the line's parity
        // in the first case and the half in the second.
        const bool split = event_.motionType() == (isField ? 2 : 1);
        const int r = !split ? 0 : isField ? 2 * at.y / heightOf(at.component) : at.y % 2;
        std::vector<Source> found;
        for (const int s : {0, 1}) {
            // A skipped B macroblock arrives here with the directions of the last coded
            // macroblock, as it repeats that prediction.
            if (!directions_[s]) continue;
            const int field = isField || split ? event_.macroblock.fieldSelect[r][s] : -1;
            // Full-pel vectors count whole samples and are doubled to half samples.
            const int scale = !event_.mpeg2 && !split && event_.fullPel[s] ? 2 : 1;
            // The components are ordered by region, then direction, then x before y: region 1
            // backward is at 6 and 7. Field vectors of a frame picture are shown in frame lines,
            // so y is halved.
            found.push_back({reference(s, field), field, event_.vectors[4 * r + 2 * s] * scale,
                             event_.vectors[4 * r + 2 * s + 1] * scale / (split && !isField ? 2 : 1)});
        }
        return found;
    }

    int prediction(Place at) const {
        const Place place = inPicture(at);
        int sum = 0, weight = 0;
        for (const Source& source : sources(at)) {
            const int line = source.field >= 0 && !event_.isField() ? place.y / 2 : place.y;
            // Positions are in half samples. The division shrinks a luma vector for subsampled
            // chroma and truncates toward zero: -3 becomes -3 * 8 / 16 = -1.
            const int x = 2 * place.x + source.x * widthOf(at.component) / 16;
            const int y = 2 * line + source.y * heightOf(at.component) / 16;
            // Four taps are taken even at whole positions, where they hit the same sample: x = 6
            // reads column 3 twice, and x = 7 reads columns 3 and 4. The weight is thus 4 per
            // source, whatever the vector.
            for (int tap = 0; tap < 4; ++tap, ++weight)
                sum += sampleAt(*source.frame, source.field,
                                {at.component, (x + tap % 2) >> 1, (y + tap / 2) >> 1});
        }
        // 4:4:4 rounds the mean to nearest, and the other formats round any fraction up. A sum of
        // 1 over four taps gives (1 + 2) / 4 = 0 in the first case and (1 + 3) / 4 = 1 in the
        // second.
        return (sum + (format() == KVD_CHROMA_444 ? weight / 2 : weight - 1)) / std::max(weight, 1);
    }

    /// Field pictures show it block by block; frame pictures show each component in strips of 8 columns.
    int residual(Place at) const {
        const auto [component, x, y] = at;
        const int blocksOfCb = widthOf(1) * heightOf(1) / 64;
        // Cb and Cr blocks alternate from 4 on. In 4:2:2 the lower Cb block is 3 + 1 + 2 = 6.
        const int inField = component == 0 ? y / 8 * 2 + x / 8 : 3 + component + y / 8 * 2 + x / 8 * 4;
        // Cr follows after all blocks of Cb, and the two blocks of a strip are neighbours. In
        // 4:2:2 the lower Cb block is 4 + 1 = 5; luma at x = 9, y = 10 is in block 3.
        const int inFrame = (component == 0 ? 0 : 4 + (component - 1) * blocksOfCb) + x / 8 * 2 + y / 8;
        return event_.isSkipped()
                   ? 0
                   : event_.macroblock.blocks[event_.isField() ? inField : inFrame][y % 8 * 8 + x % 8];
    }

    void onEvent(const MacroblockEvent& event) {
        // The event is kept even if nothing is checked, since the frame callback takes the picture
        // number from it.
        event_ = event;
        // An ASSERT leaves just this callback while decoding goes on, so later macroblocks are
        // passed over after the first failure.
        if (!event.reportsSamples() || testing::Test::HasFailure()) return;
        if (!event.isSkipped()) {
            // Set before the intra test, so that an intra macroblock clears both directions.
            // Skipped macroblocks leave them for sources() to reuse.
            directions_ = {event.macroblock.motionForward != 0, event.macroblock.motionBackward != 0};
            if (event.macroblock.mbIntra) return;
        }
        for (int component = 0; component < 3; ++component) {
            for (int i = 0; i < widthOf(component) * heightOf(component); ++i) {
                const Place at = {component, i % widthOf(component), i / widthOf(component)};
                ASSERT_EQ(sampleAt(*host_.decoding, event.isField() ? event.parity() : -1, inPicture(at)),
                          std::clamp(prediction(at) + residual(at), 0, 255))
                    << "picture " << event.picture << ", macroblock " << event.address << ", motion type "
                    << event.motionType() << ", component " << component << " at " << at.x << ", " << at.y;
            }
        }
        ++checked;
    }

    OutputHost host_;
    MacroblockListener listener_;
    MacroblockEvent event_;
    std::array<const VideoFrame*, 2> references_ = {};
    std::array<bool, 2> directions_ = {};
    int firstPicture_ = 0;  ///< Of the frame being decoded.
};

TEST(Prediction, FollowsFromTheVectorsSelectsAndResidualsThatEventsShow) {
    for (const char* clip : {"mpeg1-fullpel.m1v", "420-mixed.m2v", "422-mixed.m2v", "444-mixed.m2v",
                             "420-dual-field.m2v", "422-dual-frame.m2v", "444-dual-field.m2v"}) {
        SCOPED_TRACE(clip);
        TestStream stream(clip);
        PlainPredictor predictor(stream);
        stream.playAll();
        // Keeps the test from passing when hardly any macroblock was compared.
        ASSERT_GT(predictor.checked, 200);
    }
}

/// The slices of a P or B picture with every motion type, and vectors from just inside to far outside it.
void addWildMotion(ClipBuilder& clip, int type, bool hasMotionTypes, std::mt19937& random) {
    const auto below = [&](unsigned limit) { return static_cast<int>(random() % limit); };
    for (int row = 0; row < clip.rows; ++row) {
        // The reach is drawn once per slice, so some rows stay near their own place while others
        // run far past the edges.
        const int reach = std::array{2, 20, 200}[below(3)];
        const auto delta = [&] { return below(2 * reach + 1) - reach; };
        clip.slice(row);
        for (int column = 0; column < clip.columns; ++column) {
            MacroblockFields fields{.dmvector = {below(3) - 1, below(3) - 1}};
            // An increment of 2 skips column 1, and the extra step keeps the loop in line with the
            // stream. In the three-column clips, column 2 is then coded, so a slice neither begins
            // nor ends with a skipped macroblock.
            if (column == 1 && below(2) == 0) fields.increment = 2, ++column;
            // Type 3, dual prime, is drawn for P pictures alone.
            if (hasMotionTypes) fields.motionType = 1 + below(type == KVD_PICTURE_P ? 3 : 2);
            const int directions = type == KVD_PICTURE_P ? 1 : 1 + below(3);
            // A split motion type carries two vectors per direction: type 2 in field pictures,
            // type 1 in frame pictures.
            for (int r = fields.motionType == (clip.coding.fields ? 2 : 1) ? 2 : 1; r > 0; --r) {
                if (directions & 1) fields.forward.push_back({delta(), delta(), below(2)});
                if (directions & 2) fields.backward.push_back({delta(), delta(), below(2)});
            }
            clip.macroblock(fields);
        }
    }
}

/// No block of the clip may have a residual: the samples are then the same with and without a callback.
void expectPlainPredictions(const ClipBuilder& clip) {
    TestStream observed(clip.bytes());
    PlainPredictor predictor(observed);
    // Pulling the observed stream for its checksums is what runs the predictor, so this must come
    // before checked is read.
    EXPECT_EQ(observed.checksums(), TestStream(clip.bytes()).checksums());
    EXPECT_GT(predictor.checked, 0);
}

TEST(Prediction, TakesTheNearestSampleOfTheCodedPictureForTapsOutsideIt) {
    std::mt19937 random(1);
    for (const Coding& coding : kCodings) {
        SCOPED_TRACE(coding.name);
        // The size is no multiple of 16: 41 × 50 is coded as 48 × 64. Taps must be clamped at the
        // coded edge, not at the displayed one.
        ClipBuilder clip(coding, 41, 50);
        for (int round = 0; round < 6; ++round) {
            clip.noiseFrame(random);
            for (const int type : {KVD_PICTURE_P, KVD_PICTURE_B}) {
                for (int picture = 0; picture < (coding.fields ? 2 : 1); ++picture) {
                    clip.picture(type, {.fCode = 5}, round % 2 == 1);  // MPEG-2 ignores full_pel
                    addWildMotion(clip, type, coding.mpeg2, random);
                }
            }
        }
        expectPlainPredictions(clip);
    }
}

TEST(Prediction, LetsALowerHalfPointUpFromTheTopRow) {
    std::mt19937 random(2);
    for (const Coding& coding : {k420Fields, k422Fields, k444Fields}) {
        SCOPED_TRACE(coding.name);
        ClipBuilder clip(coding, 32, 32);
        clip.noiseFrame(random).picture(KVD_PICTURE_P).slice(0);
        clip.macroblock({.motionType = 2, .forward = {{0, 0, 0}, {0, -16, 0}}});
        clip.macroblock({.motionType = 2, .forward = {{0, 0, 1}, {-3, 3, 1}}});
        expectPlainPredictions(clip.endFrame(0));
    }
}

/// Rows of 48 macroblocks: runs of 3, 6 and 34 skipped ones after a vector that is zero in most rows.
void addSkippedRuns(ClipBuilder& clip, int type, std::mt19937& random) {
    for (int row = 0; row < clip.rows; ++row) {
        const unsigned directions = type == KVD_PICTURE_P ? 1 : 1 + random() % 3;
        clip.slice(row);
        // The increments add up to 1 + 4 + 7 + 35 + 1 = 48, one full row.
        for (const int increment : {1, 4, 7, 35, 1}) {
            const VectorFields vector = {increment == 1 && random() % 4 == 0 ? 3 : 0, 0,
                                         static_cast<int>(random() % 2)};
            MacroblockFields fields{.increment = increment};
            if (directions & 1) fields.forward = {vector};
            if (directions & 2) fields.backward = {vector};
            clip.macroblock(fields);
        }
    }
}

/// The checksums of each frame and, under direct output, of its packed picture in the host's buffer.
std::vector<uint32_t> checksumsOf(const ClipBuilder& clip, int reduce, bool direct, bool observed) {
    TestStream stream(clip.bytes());
    stream.setMode(reduce);
    OutputHost host(stream, KVD_FORMAT_YUY2);
    host.givesBuffers = direct;
    if (observed)
        kvdSetVideoUserCallback(
            stream, [](const CallbackRecord*) { return 0; }, nullptr);
    std::vector<uint32_t> sums;
    while (const VideoFrame* frame = stream.next()) {
        sums.push_back(checksum(*frame));
        // A YUY2 picture takes 2 bytes per luma sample.
        if (direct)
            sums.push_back(crc32({frame->outputBuffer, size_t{2} * frame->lumaStride * frame->lumaHeight}));
        // The slot goes back after both sums are taken, because the decoder may then write to it
        // again.
        kvdSetMemoryAvailable(stream, frame->outputSlot);
    }
    return sums;
}

// A host that listens gets every macroblock on its own; otherwise a run may be filled as a whole.
TEST(Prediction, FillsLongSkippedRunsAsItDoesSingleMacroblocks) {
    std::mt19937 random(4);
    for (const Coding& coding : kCodings) {
        SCOPED_TRACE(coding.name);
        ClipBuilder clip(coding, 48 * 16, 64);
        // Two different noise frames give the B pictures distinct forward and backward references.
        clip.noiseFrame(random).noiseFrame(random);
        for (const int type : {KVD_PICTURE_B, KVD_PICTURE_B, KVD_PICTURE_B, KVD_PICTURE_P}) {
            for (int picture = 0; picture < (coding.fields ? 2 : 1); ++picture) {
                clip.picture(type);
                addSkippedRuns(clip, type, random);
            }
        }
        for (const int reduce : {1, 2, 4, 8})
            for (const bool direct : {false, true})
                EXPECT_EQ(checksumsOf(clip, reduce, direct, false), checksumsOf(clip, reduce, direct, true))
                    << "size 1 / " << reduce << ", direct " << direct;
    }
}

TEST(Prediction, FollowsAPictureCodingExtensionInMpeg1) {
    std::mt19937 random(3);
    ClipBuilder clip(kMpeg1, 48, 64);
    clip.noiseFrame(random);
    for (const int type : {KVD_PICTURE_P, KVD_PICTURE_B}) {
        clip.picture(type, {.fCode = 5}, true)
            .pictureCodingExtension({.fCode = 5, .framePredFrameDct = false});
        // With framePredFrameDct off, macroblocks carry a motion type even though the stream is
        // MPEG-1.
        addWildMotion(clip, type, true, random);
    }
    expectPlainPredictions(clip);
}

}  // namespace
}  // namespace kvd::test
