#include "stream/picture_decoder.h"

#include <algorithm>
#include <span>

#include "core/rounding.h"
#include "output/formats.h"
#include "output/macroblock_writers.h"
#include "stream/slice_decoder.h"

namespace kvd {
namespace {

/// In taller MPEG-2 pictures, slices carry slice_vertical_position_extension.
constexpr uint32_t kTallestPlainPicture = 2800;

bool isDecodable(const Headers& headers) {
    const int type = headers.pictureType();
    const PictureCodingExtensionRecord& coding = headers.coding;
    if (type < KVD_PICTURE_I || type > KVD_PICTURE_B) return false;
    if (coding.pictureStructure != KVD_STRUCTURE_FRAME && !(headers.isMpeg2() && headers.isFieldPicture()))
        return false;

    const size_t directions = type == KVD_PICTURE_B ? 2 : type == KVD_PICTURE_P || coding.concealmentVectors;
    return std::ranges::all_of(std::span(coding.fCodes, 2 * directions),
                               [](int rSize) { return rSize >= 0; });
}

void latchSequence(PictureParameters& picture, const Headers& headers, const FrameFormat& format) {
    picture.mpeg2 = headers.isMpeg2();
    picture.chromaFormat = format.chromaFormat;
    picture.codedWidth = roundUp(static_cast<int>(format.width), kMacroblockSize);
    // A progressive sequence must not have field pictures, but the frames have room for their last row.
    picture.codedHeight =
        headers.isFieldPicture() ? roundUp(format.codedHeight, 2 * kMacroblockSize) : format.codedHeight;
    picture.hasRowExtension = picture.mpeg2 && format.height > kTallestPlainPicture;
    picture.scalableMode = picture.mpeg2 ? headers.scalableMode : ScalableMode::kNone;
    picture.hasPriorityBreakpoint = picture.scalableMode == ScalableMode::kDataPartitioning;

    const QuantMatrixRecord& matrices = headers.matrices;
    picture.quantMatrices = {std::to_array(matrices.intraMatrix), std::to_array(matrices.nonIntraMatrix),
                             std::to_array(matrices.chromaIntraMatrix),
                             std::to_array(matrices.chromaNonIntraMatrix)};
}

void latchPicture(PictureParameters& picture, const Headers& headers) {
    const PictureCodingExtensionRecord& coding = headers.coding;
    picture.type = static_cast<PictureType>(headers.pictureType());
    picture.structure = static_cast<PictureStructure>(coding.pictureStructure);
    picture.topFieldFirst = coding.topFieldFirst;
    picture.framePredFrameDct = coding.framePredFrameDct;
    picture.concealmentVectors = coding.concealmentVectors;
    picture.qScaleType = coding.qScaleType;
    picture.intraVlcFormat = coding.intraVlcFormat;
    picture.alternateScan = coding.alternateScan;
    picture.intraDcPrecision = coding.intraDcPrecision;
    picture.weightCodeTableIndex = headers.weightCodeTableIndex;
    for (int code = 0; code < 4; ++code)
        picture.rSizes[code / 2][code % 2] = std::max(coding.fCodes[code], 0);
    picture.fullPel[kForward] = !headers.isMpeg2() && headers.picture.fullPelForward;
    picture.fullPel[kBackward] = !headers.isMpeg2() && headers.picture.fullPelBackward;
}

/// A frame picture of the frame's size and format, to write what its planes hold.
PictureParameters framePictureOf(const VideoFrame& frame, int codedWidth, int codedHeight) {
    PictureParameters picture;
    picture.reduceCoefficient = static_cast<int>(frame.reduceCoefficient);
    picture.chromaFormat = static_cast<ChromaFormat>(frame.chromaFormat);
    picture.codedWidth = codedWidth;
    picture.codedHeight = codedHeight;
    picture.type = static_cast<PictureType>(frame.pictureType);
    return picture;
}

/// The field that follows a frame's first field picture.
PictureParameters secondFieldOf(PictureParameters picture) {
    picture.structure = picture.structure == PictureStructure::kTopField ? PictureStructure::kBottomField
                                                                         : PictureStructure::kTopField;
    picture.secondField = true;
    return picture;
}

}  // namespace

void PictureDecoder::decDecodePicture(const Walk& walk, const FrameStore& frames, bool mayBeWithheld) {
    VideoFrame& frame = *frames.current();
    Held& held = *heldIn(frame, frames);
    const bool secondField = walk.picture().secondField;
    if (!secondField) held = {};
    if (frames.backward() == nullptr || !isDecodable(walk.headers())) return;

    PictureParameters& picture = context_.picture;
    picture.reduceCoefficient = frames.format().reduceCoefficient;
    picture.precision = parameters_.precision;
    picture.secondField = secondField;
    latchSequence(picture, walk.headers(), frames.format());
    latchPicture(picture, walk.headers());
    context_.planes = {frmPlanes(frame), frmPlanes(*frames.forward()), frmPlanes(*frames.backward())};
    context_.events.source = source_.slots();
    context_.events.decoderId = source_.decoderId();
    if (!secondField) held.picture = picture;
    // A second field follows the first into its buffer, unless that has been freed in between.
    const bool reachesHost = secondField ? hasBuffer(frame, held) : !mayBeWithheld && !memory_.withholds;
    if (reachesHost) tellFrames(frames);
    context_.output = reachesHost ? askForBuffer(frame, held, picture) : DirectOutput{};

    decPreparePicture(context_, memory_.framesAreCopied);
    held.inPlanes = held.inPlanes && !context_.bypassesFrame;
    reader_.forEachSlice([&](BitReader slice) { decDecodeSlice(context_, slice); });
    // Where slices are missing, the frame keeps what it held: so does the host's buffer.
    const bool lacksMacroblocks = context_.macroblocksDecoded < context_.macroblockCount;
    if (context_.output.writer != nullptr && lacksMacroblocks && !context_.bypassesFrame)
        ccWritePicture(context_.output, frame, picture);
    if (context_.output.writer != nullptr) ccFinishDirectOutput();
    held.lacksSecondField = !secondField && picture.isField() && context_.output.writer != nullptr;
    if (reachesHost) memory_.notify(MEM_PICTURE_DONE, &frame);
}

void PictureDecoder::handOut(VideoFrame& frame, const FrameStore& frames, bool exact) {
    Held* held = heldIn(frame, frames);
    if (held == nullptr || memory_.callback == nullptr) return;
    if (hasBuffer(frame, *held) && held->lacksSecondField && held->inPlanes) {
        // The data ended between the fields: the frame shows the other field as it was, and so does the
        // buffer.
        writeSecondField(frame, *held);
    } else if (!hasBuffer(frame, *held)) {
        // Its buffer was withheld, freed or given back: a new one takes the picture from the planes. With no
        // slot to be had, the frame goes without, and the host reads its planes. A frame withheld on the way
        // to the host's tells it nothing yet.
        const bool reachesHost = held->inPlanes && !memory_.withholds;
        if (reachesHost) tellFrames(frames);
        const int slot = reachesHost ? memory_.slots.take() : KVD_NO_SLOT;
        frame.outputSlot = slot;
        frame.outputBuffer = nullptr;
        held->tenure = memory_.slots.tenureOf(slot);
        if (slot != KVD_NO_SLOT) writeFromPlanes(frame, *held, frames);
    }
    memory_.slots.handOut(frame, held->tenure, exact);
    held->handedOut = true;
}

void PictureDecoder::handOutCopy(VideoFrame& copy, SlotRing::Tenure& tenure, const FrameStore& frames) {
    if (memory_.callback == nullptr || memory_.slots.holds(copy.outputSlot, tenure)) return;
    // The host's buffers have the layout of the frames made last: a copy of another size fits none, and
    // tells the host of no new size.
    const VideoFrame* made = frames.frames()[0];
    const bool fits = made != nullptr && made->lumaWidth == copy.lumaWidth &&
                      made->lumaStride == copy.lumaStride && made->lumaHeight == copy.lumaHeight &&
                      made->chromaFormat == copy.chromaFormat;
    if (fits) tellFrames(frames);
    copy.outputSlot = fits ? memory_.slots.take() : KVD_NO_SLOT;
    copy.outputBuffer = nullptr;
    tenure = memory_.slots.tenureOf(copy.outputSlot);
    if (copy.outputSlot == KVD_NO_SLOT) return;
    // A copy tells its size, not its coded picture: it is written as a frame picture.
    const int reduce = static_cast<int>(copy.reduceCoefficient);
    writeIntoBuffer(copy,
                    framePictureOf(copy, roundUp(static_cast<int>(copy.lumaWidth) * reduce, kMacroblockSize),
                                   roundUp(static_cast<int>(copy.lumaHeight) * reduce, kMacroblockSize)));
    memory_.slots.handOut(copy, tenure, true);
}

bool PictureDecoder::holdsPicture(const VideoFrame& frame, const FrameStore& frames) const {
    const Held* held = heldIn(frame, frames);
    return held == nullptr || held->inPlanes || hasBuffer(frame, *held);
}

void PictureDecoder::leaveSlotToHost(const VideoFrame& frame, const FrameStore& frames) {
    if (Held* held = heldIn(frame, frames)) held->tenure = 0;
}

void PictureDecoder::releaseSlot(const VideoFrame& frame, const FrameStore& frames) {
    // A frame keeps its last picture's slot and tenure while later pictures pass it over.
    const Held* held = heldIn(frame, frames);
    if (held != nullptr && !held->handedOut) memory_.slots.drop(frame.outputSlot, held->tenure);
}

void PictureDecoder::takeBack(const VideoFrame& frame, const FrameStore& frames) {
    if (Held* held = heldIn(frame, frames)) held->handedOut = false;
    releaseSlot(frame, frames);
}

void PictureDecoder::dropFrames(const FrameStore& frames) {
    for (const VideoFrame* frame : frames.frames())
        if (frame != nullptr) releaseSlot(*frame, frames);
}

void PictureDecoder::writeSecondField(VideoFrame& frame, Held& held) {
    held.lacksSecondField = false;
    const auto conversion = outputConversionOf(parameters_.outputFourcc);
    if (!conversion) return;
    const PictureParameters field = secondFieldOf(*held.picture);
    const DirectOutput output = ccDirectOutput(*conversion, frame, field);
    if (output.writer != nullptr) writePlanes(output, frame, field);
}

void PictureDecoder::writeFromPlanes(VideoFrame& frame, const Held& held, const FrameStore& frames) {
    // A frame that took no picture since its references were dropped shows what its planes hold.
    const FrameFormat& format = frames.format();
    PictureParameters picture = held.picture.value_or(
        framePictureOf(frame, roundUp(static_cast<int>(format.width), kMacroblockSize), format.codedHeight));
    // As its pictures would have gone, a field at a time.
    for (int pictures = picture.isField() ? 2 : 1; pictures > 0; --pictures) {
        writeIntoBuffer(frame, picture);
        picture = secondFieldOf(picture);
    }
}

void PictureDecoder::writeIntoBuffer(VideoFrame& frame, const PictureParameters& picture) {
    writePlanes(announceBuffer(frame, picture), frame, picture);
}

void PictureDecoder::writePlanes(const DirectOutput& output, VideoFrame& frame,
                                 const PictureParameters& picture) {
    if (output.writer != nullptr) {
        ccWritePicture(output, frame, picture);
        ccFinishDirectOutput();
    }
    memory_.notify(MEM_PICTURE_DONE, &frame);
}

void PictureDecoder::tellFrames(const FrameStore& frames) {
    if (!memory_.toldFrames && frames.format() != FrameFormat{}) memory_.tellFrames(frames.frames()[0]);
}

DirectOutput PictureDecoder::askForBuffer(VideoFrame& frame, Held& held, const PictureParameters& picture) {
    if (memory_.callback == nullptr) return {};
    if (!picture.secondField) {
        frame.outputSlot = memory_.slots.take();
        held.tenure = memory_.slots.tenureOf(frame.outputSlot);
    }
    // Without a slot no buffer of the last picture is written, unless the host gives one all the same.
    if (frame.outputSlot == KVD_NO_SLOT) frame.outputBuffer = nullptr;
    return announceBuffer(frame, picture);
}

DirectOutput PictureDecoder::announceBuffer(VideoFrame& frame, const PictureParameters& picture) {
    memory_.notify(MEM_PICTURE_START, &frame);
    const auto conversion = outputConversionOf(parameters_.outputFourcc);
    return conversion ? ccDirectOutput(*conversion, frame, picture) : DirectOutput{};
}

std::optional<size_t> PictureDecoder::placeOf(const VideoFrame& frame, const FrameStore& frames) {
    const auto all = frames.frames();
    const auto place = std::ranges::find(all, &frame);
    if (place == all.end()) return std::nullopt;
    return static_cast<size_t>(place - all.begin());
}

}  // namespace kvd
