// Reporting to the host's user callback.
#pragma once

#include <kvd/events.h>
#include <kvd/source.h>

#include <cstdint>

namespace kvd {

/// The user callback with the one record that it ever receives.
struct EventSink {
    UserCallback callback = nullptr;
    CallbackRecord record{};

    /// Asked where in the stream a block's coefficients lie.
    SourceInterface* source = nullptr;
    uint32_t decoderId = 0;

    bool active() const { return callback != nullptr; }

    /// Calls the host, if it listens. What the event carries must be in the record already.
    void raise(uint32_t code) {
        if (!active()) return;
        record.code = code;
        callback(&record);
    }
};

}  // namespace kvd
