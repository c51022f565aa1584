// Handing finished macroblocks to the direct-output writer.
#pragma once

#include "core/slice_context.h"

namespace kvd {

/// Writes the macroblocks that wait. Due at the end of every slice.
inline void mbFlushOutput(SliceContext& context) {
    PendingOutput& pending = context.pendingOutput;
    if (pending.run.count == 0) return;
    context.output.writer(context.output.buffer, pending.source, pending.run);
    pending.run.count = 0;
}

/// The next free place in the macroblock buffer.
inline PlaneRows mbOutBufferRows(PendingOutput& pending) {
    const SampleRows rows{pending.mbOutBuffer.data(), PendingOutput::kStep};
    const int column = pending.run.count * kMacroblockSize;
    return {rows.from(column, 0), rows.from(column, kMacroblockSize)};
}

/// Adds `count` macroblocks from `context.target` on to the run that waits. A host that listens to events
/// could see the delay, so it gets each macroblock at once.
KVD_INLINE void mbWriteOutput(SliceContext& context, int count = 1) {
    if (context.output.writer == nullptr) return;
    PendingOutput& pending = context.pendingOutput;
    if (pending.run.count == 0) {
        pending.run = {context.mbX, context.mbY, 0, context.picture.fieldParity()};
        pending.source = context.target;
    }
    pending.run.count += count;
    if (pending.run.count >= PendingOutput::kMostMacroblocks || context.mbX + count == context.mbColumns ||
        context.events.active())
        mbFlushOutput(context);
}

}  // namespace kvd
