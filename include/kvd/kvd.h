/// The KVD Video Library: an MPEG-1 and MPEG-2 video decoder. This header brings in the whole interface.
///
/// Start with stream.h. The statuses that every function can return are in status.h.
#pragma once

#include <kvd/events.h>
#include <kvd/frame.h>
#include <kvd/navigation.h>
#include <kvd/output.h>
#include <kvd/source.h>
#include <kvd/status.h>
#include <kvd/stream.h>
