// Decoding one picture: a frame or a field.
#pragma once

#include <array>
#include <optional>

#include "core/slice_context.h"
#include "stream/chunk_reader.h"
#include "stream/frame_store.h"
#include "stream/parameters.h"
#include "stream/slot_ring.h"
#include "stream/walk.h"

namespace kvd {

class PictureDecoder {
public:
    PictureDecoder(const Source& source, const ChunkReader& reader, const Parameters& parameters)
        : source_(source), reader_(reader), parameters_(parameters) {}

    EventSink& events() { return context_.events; }
    MemoryManager& memory() { return memory_; }

    /// Decodes the picture at whose first slice the walk stands into the current frame, and into the host's
    /// buffer if there is one. A picture that lacks a reference or has forbidden values is left out.
    /// `mayBeWithheld`: the frame may never be handed out, so it waits for handOut() to reach the host.
    /// The second field of a frame goes where the first went.
    void decDecodePicture(const Walk& walk, const FrameStore& frames, bool mayBeWithheld);

    /// Due for each frame handed out: the pictures that were withheld from the host now go to its buffer.
    void handOut(VideoFrame& frame, const FrameStore& frames);

    /// Frees every slot. The anchors that are still to be handed out take new ones then.
    void freeSlots(const FrameStore& frames);

private:
    /// What a frame of the store holds.
    struct Held {
        std::optional<PictureParameters> picture;  ///< the first or only one decoded into it
        bool withheld = false;                     ///< from the host's buffer
    };

    /// Takes a slot for the frame, unless `picture` is its second field, and the host's buffer for it.
    DirectOutput askForBuffer(VideoFrame& frame, const PictureParameters& picture);
    /// Null for a frame that is not one of the store's.
    Held* heldIn(const VideoFrame& frame, const FrameStore& frames);

    const Source& source_;
    const ChunkReader& reader_;
    const Parameters& parameters_;
    MemoryManager memory_;
    SliceContext context_;
    std::array<Held, 3> held_;  ///< by the frame's place in the store
};

}  // namespace kvd
