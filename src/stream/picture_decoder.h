// Decoding one picture: a frame or a field.
#pragma once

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
    void decDecodePicture(const Walk& walk, const FrameStore& frames);

private:
    DirectOutput askForBuffer(VideoFrame& frame);

    const Source& source_;
    const ChunkReader& reader_;
    const Parameters& parameters_;
    MemoryManager memory_;
    SliceContext context_;
};

}  // namespace kvd
