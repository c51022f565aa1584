// The three frames that decoding works in, and the roles that they take in turn.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/frame.h"
#include "core/frame_set.h"
#include "stream/headers.h"

namespace kvd {

/// All that decides whether frames can take a picture.
struct FrameFormat {
    uint32_t width = 0;  ///< at full size
    uint32_t height = 0;
    int codedHeight = 0;  ///< in whole macroblocks; in whole pairs of them in an interlaced sequence
    ChromaFormat chromaFormat = ChromaFormat::k420;
    int reduceCoefficient = 1;

    bool operator==(const FrameFormat&) const = default;

    /// None if the sequence has no size or a forbidden chroma_format.
    static std::optional<FrameFormat> of(const Headers& headers, int reduceCoefficient);

    uint32_t reduced(uint32_t side) const { return (side + reduceCoefficient - 1) / reduceCoefficient; }

    OwnedFrame makeFrame() const;
};

/// Two frames alternate as anchors; the third takes the B pictures.
class FrameStore {
public:
    /// That of the frames; empty before there are any.
    const FrameFormat& format() const { return format_; }

    /// Replaces the frames by black ones. The host may still hold an old one, so those stay until
    /// `releaseRetired`. When memory is short, nothing changes.
    [[nodiscard]] bool remake(const FrameFormat& format);
    void releaseRetired() { retired_ = {}; }

    std::array<VideoFrame*, 3> frames() const { return frames_.frames(); }

    VideoFrame* current() const { return current_; }
    VideoFrame* forward() const { return forward_; }
    VideoFrame* backward() const { return backward_; }

    /// Makes a frame the current one for a picture of this type. Returns the frame that is shown next: a
    /// B picture's own, else the previous anchor's, if there is one.
    VideoFrame* rotate(int pictureType);

    /// The first in display order of the frames that are decoded but not handed out, up to this type.
    VideoFrame* firstHeld(int highestType) const;

    /// Whether the current picture, of this type, can be predicted from what its references hold. An anchor
    /// left out holds an older picture, and so does each one predicted from it up to an I picture.
    bool hasReferencesFor(int pictureType) const;

    void dropReferences() { current_ = forward_ = backward_ = nullptr; }

    /// The same where decoding goes on in the middle of the stream: the frames hold pictures of another
    /// place, so until an I picture, nothing predicted can be decoded, nor the B pictures that follow that
    /// I picture before the next anchor, which an open GOP predicts from the anchor before it.
    void loseReferences() {
        dropReferences();
        holdsOtherPlace_ = true;
    }

    /// For an anchor that was walked over without being decoded: it is left out, and the anchors held before
    /// it are no longer shown, for the frames that follow them in display order are gone.
    void passOverAnchor();

    /// Makes the frames as they were when new.
    void fillBlack();

private:
    FrameFormat format_;
    FrameSet frames_;
    FrameSet retired_;
    int anchorToggle_ = 0;  ///< the frame that holds the latest anchor
    bool holdsOtherPlace_ = false;
    bool lacksAnchorBefore_ = false;  ///< the latest anchor is the first I picture after such a place
    VideoFrame* current_ = nullptr;
    VideoFrame* forward_ = nullptr;
    VideoFrame* backward_ = nullptr;
};

}  // namespace kvd
