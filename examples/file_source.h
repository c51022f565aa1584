/// A source over an elementary-stream file (.m1v, .m2v) of any size. To use it in a program of your own,
/// copy file_source.* and elementary_source.*.
#pragma once

#include <kvd/kvd.h>

KVD_BEGIN_DECLS

/// Returns null, with errno set, if the file can't be read or doesn't allow seeking (ESPIPE). A pipe is
/// turned away before it is opened, so that nothing waits for a writer.
SourceInterface* fileSourceOpen(const char* path);

/// Call it after the stream has been destroyed. Returns 0, or the errno of a read that failed: to the
/// library that looked like the end of the data.
int fileSourceClose(SourceInterface* source);

KVD_END_DECLS
