#include "stream/frame_store.h"

#include "core/rounding.h"

namespace kvd {

std::optional<FrameFormat> FrameFormat::of(const Headers& headers, int reduceCoefficient) {
    const SequenceHeaderRecord& sequence = headers.sequence;
    const SequenceExtensionRecord& extension = headers.sequenceExtension;
    if (sequence.horizontalSize == 0 || sequence.verticalSize == 0 || extension.chromaFormat == 0)
        return std::nullopt;
    const int rowUnit = extension.progressiveSequence ? kMacroblockSize : 2 * kMacroblockSize;
    return FrameFormat{.width = sequence.horizontalSize,
                       .height = sequence.verticalSize,
                       .codedHeight = roundUp(static_cast<int>(sequence.verticalSize), rowUnit),
                       .chromaFormat = static_cast<ChromaFormat>(extension.chromaFormat),
                       .reduceCoefficient = reduceCoefficient};
}

OwnedFrame FrameFormat::makeFrame() const {
    OwnedFrame frame = frmAllocate(reduced(width), reduced(height), chromaFormat);
    if (frame) frame->reduceCoefficient = reduceCoefficient;
    return frame;
}

bool FrameStore::remake(const FrameFormat& format) {
    FrameSet frames(format.reduced(format.width), format.reduced(format.height), format.chromaFormat);
    if (frames.empty()) return false;
    for (VideoFrame* frame : frames.frames()) frame->reduceCoefficient = format.reduceCoefficient;

    // Of several sets replaced within one call, the host can have seen only the first.
    if (retired_.empty()) retired_ = std::move(frames_);
    frames_ = std::move(frames);
    format_ = format;
    // After a jump the new frames still hold no picture of this place.
    dropReferences();
    lacksAnchorBefore_ = false;
    return true;
}

VideoFrame* FrameStore::rotate(int pictureType) {
    if (!isAnchor(pictureType)) return current_ = frames()[2];
    lacksAnchorBefore_ = holdsOtherPlace_ && pictureType == KVD_PICTURE_I;
    if (pictureType == KVD_PICTURE_I) holdsOtherPlace_ = false;

    VideoFrame* const previous = backward_;
    anchorToggle_ = 1 - anchorToggle_;
    current_ = backward_ = frames()[anchorToggle_];
    forward_ = previous != nullptr ? previous : current_;
    return previous;
}

VideoFrame* FrameStore::firstHeld(int highestType) const {
    // The first of these is held only if the data ended between the two fields of the current frame.
    for (VideoFrame* frame : {current_ == backward_ ? forward_ : current_, backward_})
        if (frame != nullptr && frame->state == KVD_FRAME_DECODED && frame->pictureType <= highestType)
            return frame;
    return nullptr;
}

bool FrameStore::hasReferencesFor(int pictureType) const {
    // The first anchor after the references were dropped refers to itself, and a B picture before it to none:
    // they take what the frames hold, as at the start of the stream.
    const auto holdsPicture = [&](const VideoFrame* reference) {
        if (reference == nullptr || reference == current_) return !holdsOtherPlace_;
        return reference->state != KVD_FRAME_DECODING;
    };
    switch (pictureType) {
        case KVD_PICTURE_P: return holdsPicture(forward_);
        case KVD_PICTURE_B: return !lacksAnchorBefore_ && holdsPicture(forward_) && holdsPicture(backward_);
        default: return true;
    }
}

void FrameStore::passOverAnchor() {
    rotate(KVD_PICTURE_P);
    for (VideoFrame* anchor : {forward_, backward_})
        if (anchor != nullptr) anchor->state = KVD_FRAME_DECODING;
}

void FrameStore::fillBlack() {
    anchorToggle_ = 0;
    holdsOtherPlace_ = lacksAnchorBefore_ = false;
    for (VideoFrame* frame : frames())
        if (frame != nullptr) frmFillBlack(*frame);
}

}  // namespace kvd
