#pragma once

#include <kvd/kvd.h>

#include <array>
#include <optional>
#include <span>

#include "support/output_host.h"
#include "support/test_stream.h"

namespace kvd::fuzz {

/// A host whose calls are read from a script: two bytes each, the call and its argument. It keeps its side
/// of every contract of memory, with buffers of the exact size, and reads what it is handed.
class ScriptedHost {
public:
    ScriptedHost(test::Bytes bytes, bool sourceOwnsBuffer);

    void run(std::span<const uint8_t> script);
    /// Aborts if pulls with data don't come to an end.
    void playToEnd();

    VideoStream* stream() { return stream_; }

private:
    void call(uint8_t kind, uint8_t argument);
    int32_t pull(test::Pull function);
    void pullOrStep(uint8_t argument);
    void setParameter(uint8_t argument);
    void setWorkMode(uint8_t argument);
    void setDirectOutput(uint8_t argument);
    void buildIndex(uint8_t argument);
    void seek(uint8_t argument);
    void query(uint8_t argument);
    void useFrame(uint8_t argument);
    void disturbSource(uint8_t argument);

    static int32_t onEvent(const CallbackRecord* record);

    test::TestStream stream_;
    std::optional<test::OutputHost> output_;
    std::array<int32_t, 4> frameList_ = {};
    SourcePosition position_ = {};
    std::optional<int> lie_;  ///< How the source will falsify its next chunk.
};

/// A scratch file's path, the same for each name while the process lives.
std::string scratchPath(std::string_view name);

}  // namespace kvd::fuzz
