// What stands behind a stream handle.
#pragma once

#include <kvd/stream.h>

#include <array>

#include "stream/chunk_reader.h"
#include "stream/frame_driver.h"
#include "stream/index_table.h"
#include "stream/navigator.h"
#include "stream/parameters.h"
#include "stream/source.h"

/// Only the exports see the whole. Each group is given the ones above it that it works with.
struct VideoStream {
    using Tag = std::array<char, 4>;
    static constexpr Tag kTag = {'k', 'v', 'd', '2'};

    explicit VideoStream(SourceInterface& slots) : source(slots) {}

    Tag tag = kTag;
    bool busy = false;  ///< inside a call that may change the stream, and so perhaps in a callback

    kvd::Source source;
    kvd::Parameters parameters;
    kvd::StreamIndex index;
    kvd::ChunkReader reader{source};
    kvd::FrameDriver driver{source, reader, parameters, index};
    kvd::Navigator navigator{source, reader, parameters, index, driver};

    kvd::Headers& headers() { return driver.walk().headers(); }
};
