#pragma once

#include <kvd/kvd.h>

#include <array>
#include <functional>
#include <vector>

namespace kvd::test {

/// What a host knows at an event of the slice layer or below.
struct MacroblockEvent {
    uint32_t code = 0;

    // From the events before it.
    bool mpeg2 = false;
    bool interlaced = false;
    int picture = 0;  ///< Frame and field pictures so far, this one included.
    int pictureType = 0;
    int structure = KVD_STRUCTURE_FRAME;
    bool topFieldFirst = false;
    std::array<bool, 2> fullPel = {};
    int address = 0;  ///< Of the macroblock concerned. For a skipped one, the record has another.

    // Copies, each from the last event that filled it.
    SliceHeaderRecord slice = {};
    MacroblockRecord macroblock = {};
    std::array<int16_t, 8> vectors = {};
    int blockCount = 0;
    std::array<uint64_t, 12> bitPositions = {};
    std::array<std::array<int16_t, 64>, 12> coefficients = {};

    bool reportsSamples() const { return code == EVENT_MACROBLOCK_DONE || code == EVENT_SKIPPED_MACROBLOCK; }
    bool isSkipped() const { return address != macroblock.mbAddress; }
    bool isField() const { return structure != KVD_STRUCTURE_FRAME; }
    int parity() const { return structure == KVD_STRUCTURE_BOTTOM_FIELD ? 1 : 0; }
    int motionType() const { return isField() ? macroblock.fieldMotionType : macroblock.frameMotionType; }
};

/// Is the stream's user callback for as long as it lives.
class MacroblockListener {
public:
    using Handler = std::function<void(const MacroblockEvent&)>;

    MacroblockListener(VideoStream* stream, Handler handler);
    ~MacroblockListener();
    MacroblockListener(const MacroblockListener&) = delete;
    MacroblockListener& operator=(const MacroblockListener&) = delete;

private:
    void noteHeader(const CallbackRecord& record);
    void noteMacroblock(const CallbackRecord& record);

    VideoStream* stream_;
    Handler handler_;
    MacroblockEvent event_;
    bool firstInSlice_ = false;
};

class TestStream;

/// Pulls to the end, and gives the events of the n-th frame or field picture, or of all for 0.
std::vector<MacroblockEvent> recordEvents(TestStream& stream, int picture = 0);

}  // namespace kvd::test
