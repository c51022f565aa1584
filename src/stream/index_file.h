// Index files.
//
// Little-endian: the magic text, the source's identity and length, an IndexSummary, and then one array for
// each member of the entries: four of positions, the display numbers, the stream numbers and the times.
#pragma once

#include "stream/index_table.h"
#include "stream/source.h"

namespace kvd {

Status idxWriteIndexFile(const IndexTable& table, const Source& source, const char* path);

/// A file that is damaged or belongs to another source leaves `table` empty; other failures leave it alone.
Status idxReadIndexFile(IndexTable& table, const Source& source, const char* path);

}  // namespace kvd
