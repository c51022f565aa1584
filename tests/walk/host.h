// The host's side of direct output in a walk, and what include/kvd/output.h promises it about slots.
#pragma once

#include <kvd/kvd.h>

#include <string>
#include <vector>

#include "support/bytes.h"

namespace kvd::walk {

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    /// A new memory manager with fresh buffers. The old ones stay allocated, so a frame that still points at
    /// one harms nothing, and is told apart by its pointer.
    void start(VideoStream* stream, uint32_t format, int slots);
    bool on() const { return !slots_.empty(); }

    /// What the library frees: every slot ("a seek, a new picture size or a change of parameters"). Only the
    /// host's claim goes where a change is not certain: what was announced may still be handed out.
    void freeAll();
    void releaseAll();

    /// Before and after a call that may change nothing.
    struct Memo;
    Memo remember() const;
    void restore(const Memo& memo);

    /// A frame handed out. `picture`, as planarBytes() lays it out, is what its buffer must show.
    /// `copies`: with a frame queue, a copy whose slot was given back or freed comes without one.
    void receive(const VideoFrame& frame, const test::Bytes* picture, bool copies = false);
    /// The luma in the frame's buffer.
    test::Bytes bufferLuma(const VideoFrame& frame) const;
    /// Whether the frame's buffer shows `picture` wherever the host's format keeps its samples.
    bool shows(const VideoFrame& frame, const test::Bytes& picture) const;

    /// Gives back the slot that the host has kept longest, if any.
    void giveBackOldest(VideoStream* stream);
    void giveBack(VideoStream* stream, int slot);

    /// Slots announced since the last call of this.
    std::vector<int> takeAnnounced();
    /// The first promise broken since the last call of this, or "".
    std::string takeProblem();
    /// Checks that nothing wrote into a buffer that the host holds.
    void checkHeldBuffers();

private:
    struct Slot {
        bool held = false;       ///< Handed out to the host, and neither given back nor freed since.
        bool announced = false;  ///< MEM_PICTURE_START since it was last handed out or freed.
        bool shows = false;      ///< Its buffer still holds the frame that was handed out last with it.
        int number = 0;
        int reduce = 0;
        uint32_t checksum = 0;  ///< Of the whole buffer, when it was handed out.
    };

    static int32_t onMemory(int32_t code, void* argument);
    void makeBuffers(const VideoFrame& frame);
    void announce(VideoFrame& frame);
    void problem(const std::string& what);
    uint32_t bufferChecksum(int slot) const;

    uint32_t format_ = KVD_FORMAT_YUY2;
    std::vector<Slot> slots_;
    std::vector<test::Bytes> buffers_;
    std::vector<test::Bytes> retired_;
    std::vector<int> kept_;  ///< Slots that the host keeps, oldest first, freed ones too.
    int givenBackLast_ = -1;
    std::vector<int> announced_;
    std::string problem_;
};

struct Host::Memo {
    std::vector<Slot> slots;
};

}  // namespace kvd::walk
