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

    /// Due for each frame handed out. Under direct output the frame then carries a slot that the ring holds
    /// for its picture, whose buffer holds that picture, or KVD_NO_SLOT and no buffer. A picture whose
    /// buffer was withheld, freed or given back since it was decoded is written into a new one from its
    /// planes.
    /// `exact`: decoding it again gives the same picture.
    void handOut(VideoFrame& frame, const FrameStore& frames, bool exact);

    /// Hands out a frame queue's copy as a frame of its own: if its slot no longer holds its picture, it
    /// takes a new one, into which its planes are written whole, or KVD_NO_SLOT.
    void handOutCopy(VideoFrame& copy, SlotRing::Tenure& tenure, const FrameStore& frames);

    /// Whether the frame's planes or its buffer hold its picture, so that it can be handed out again.
    bool holdsPicture(const VideoFrame& frame, const FrameStore& frames) const;

    /// For a frame whose picture will not be handed out after all: the slot that it took is free again.
    void releaseSlot(const VideoFrame& frame, const FrameStore& frames);
    /// The same for a frame handed out that reaches no host after all.
    void takeBack(const VideoFrame& frame, const FrameStore& frames);

    /// For a frame handed out that comes again under another number: the slot that the host holds stays
    /// the host's, and the frame takes a new one.
    void leaveSlotToHost(const VideoFrame& frame, const FrameStore& frames);

    /// The frames are about to be dropped: the slots of the pictures that were never handed out are free.
    void dropFrames(const FrameStore& frames);

    /// Frees every slot. The frames still to be handed out take new ones then.
    void freeSlots() { memory_.freeSlots(); }

private:
    /// What a frame of the store holds.
    struct Held {
        std::optional<PictureParameters> picture;  ///< the first or only one decoded into it
        SlotRing::Tenure tenure = 0;               ///< of the slot whose buffer took it; 0 for none
        bool inPlanes = true;                      ///< the planes hold it, for it didn't bypass them
        bool handedOut = false;
        bool lacksSecondField = false;  ///< the first of two field pictures went to the host's buffer alone
    };

    /// Whether the host's buffer of the frame still holds its picture.
    bool hasBuffer(const VideoFrame& frame, const Held& held) const {
        return held.tenure != 0 && memory_.slots.holds(frame.outputSlot, held.tenure);
    }
    /// A memory manager that came after the frames were made learns their size before its first buffer.
    void tellFrames(const FrameStore& frames);
    /// Takes a slot for the frame, unless `picture` is its second field, and the host's buffer for it.
    DirectOutput askForBuffer(VideoFrame& frame, Held& held, const PictureParameters& picture);
    /// Has the host put the buffer of the frame's slot in the frame, for this picture.
    DirectOutput announceBuffer(VideoFrame& frame, const PictureParameters& picture);
    /// Completes a buffer that took only the first of two field pictures, from the frame's planes.
    void writeSecondField(VideoFrame& frame, Held& held);
    /// Announces the buffer of the slot that the frame has just taken, and writes this picture of its planes.
    void writeIntoBuffer(VideoFrame& frame, const PictureParameters& picture);
    /// Writes this picture of the frame's planes through `output`, if it has a writer, and tells the host
    /// that the picture is complete.
    void writePlanes(const DirectOutput& output, VideoFrame& frame, const PictureParameters& picture);
    /// Writes what the frame's planes hold into the buffer of the slot that it has just taken.
    void writeFromPlanes(VideoFrame& frame, const Held& held, const FrameStore& frames);
    /// Null for a frame that is not one of the store's.
    Held* heldIn(const VideoFrame& frame, const FrameStore& frames) {
        const auto place = placeOf(frame, frames);
        return place ? &held_[*place] : nullptr;
    }
    const Held* heldIn(const VideoFrame& frame, const FrameStore& frames) const {
        const auto place = placeOf(frame, frames);
        return place ? &held_[*place] : nullptr;
    }
    static std::optional<size_t> placeOf(const VideoFrame& frame, const FrameStore& frames);

    const Source& source_;
    const ChunkReader& reader_;
    const Parameters& parameters_;
    MemoryManager memory_;
    SliceContext context_;
    std::array<Held, 3> held_;  ///< by the frame's place in the store
};

}  // namespace kvd
