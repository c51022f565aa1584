// The exports that set and get a stream's parameters and callbacks.
#include <kvd/kvd.h>

#include <bit>

#include "api/handles.h"
#include "output/formats.h"

using namespace kvd;

namespace {

// Stores the host's settings in a stream and reads them back. Setters built on `setting` first
// store the value and then run decSelectFunctions, which may free output slots and may answer
// ERR_CALLBACK_REDUCE. That status is a warning: the value is in force, whereas any other error
// from such a setter means it was refused. Getters run as readers, so callbacks may use them while
// the setters answer ERR_BUSY. The exports at the end give fixed answers for features that don't
// apply.
constexpr int kSmallestSize = 8;

/// Ends every setter that bears on decoding. The routines themselves are chosen at each picture.
Status decSelectFunctions(VideoStream& stream) {
    // Only direct output has slots to free, and a null callback means there is none.
    if (stream.driver.memory().callback != nullptr) stream.driver.freeSlots();
    // While events are active at a coefficient of 8, each setter that ends here answers with the
    // warning, even one that only stored new flags.
    const bool lacksEvents =
        stream.driver.events().active() && stream.parameters.reduceCoefficient == kSmallestSize;
    return lacksEvents ? ERR_CALLBACK_REDUCE : KVD_OK;
}

/// A setter: `store` refuses the value, or puts it in force and returns KVD_OK.
template <class Store>
Status setting(VideoStream* stream, Store&& store) {
    return changing(stream, [&] {
        // A refused value returns before decSelectFunctions, so it costs no slots and can't be
        // mistaken for the warning.
        const Status status = store();
        return status != KVD_OK ? status : decSelectFunctions(*stream);
    });
}

/// The setters that answer 0 whenever their value is in force.
Status withoutWarning(Status status) { return status == ERR_CALLBACK_REDUCE ? KVD_OK : status; }

// Leaves the parameter as it was when the value is refused. Both must have the same type, since
// `Value` is deduced from each, so no conversion can slip in between.
template <class Value>
Status storeIf(bool accepted, Value& parameter, Value value) {
    if (accepted) parameter = value;
    return accepted ? KVD_OK : ERR_BAD_ARGUMENT;
}

// Accepts strictly rising numbers from 1 up. For {3, 5, 5} the second 5 isn't above the previous
// one and gives ERR_FRAMELIST_ORDER; {4, -1} gives ERR_BAD_ARGUMENT, because the test for values
// below 1 comes first. An empty list would pass, so the caller rules it out.
Status checkFrameList(std::span<const int32_t> numbers) {
    int32_t previous = 0;
    for (const int32_t number : numbers) {
        if (number < 1) return ERR_BAD_ARGUMENT;
        if (number <= previous) return ERR_FRAMELIST_ORDER;
        previous = number;
    }
    return KVD_OK;
}

}  // namespace

// Decoding.

int32_t kvdSetVideoSP_ReduceCoefficient(VideoStream* stream, int32_t reduceCoefficient) {
    return setting(stream, [&] {
        Parameters& parameters = stream->parameters;
        // Reduction needs integer precision; with any other, 1 is the only coefficient left.
        // Together with the precision setter, this prevents a change to a reduced size without
        // integer precision.
        const int most = parameters.precision == Precision::kInteger ? kSmallestSize : 1;
        // Of 1 to 8 only 1, 2, 4 and 8 have a single bit, so 6 is refused. The lower bound is
        // needed as well: the smallest int32_t is below `most`, and cast to unsigned it has a
        // single bit.
        const bool accepted = reduceCoefficient >= 1 && reduceCoefficient <= most &&
                              std::has_single_bit(static_cast<uint32_t>(reduceCoefficient));
        return storeIf(accepted, parameters.reduceCoefficient, reduceCoefficient);
    });
}

int32_t kvdGetVideoSP_ReduceCoefficient(VideoStream* stream, int32_t* reduceCoefficient) {
    return getting(stream, reduceCoefficient, [&] { return stream->parameters.reduceCoefficient; });
}

int32_t kvdSetVideoSP_Precision(VideoStream* stream, int32_t precision) {
    return changing(stream, [&] {
        Parameters& parameters = stream->parameters;
        // The other half of the rule in the coefficient setter: at a coefficient of 4, say, asking
        // for integer is answered KVD_OK without storing anything, and asking for float is
        // refused. This early KVD_OK must skip decSelectFunctions, which is why the body runs
        // under `changing` and not `setting`.
        if (parameters.reduceCoefficient != 1)
            return precision == KVD_PRECISION_INTEGER ? KVD_OK : ERR_BAD_ARGUMENT;
        if (precision != KVD_PRECISION_FLOAT && precision != KVD_PRECISION_INTEGER) return ERR_BAD_ARGUMENT;
        parameters.precision = static_cast<Precision>(precision);
        return decSelectFunctions(*stream);
    });
}

int32_t kvdGetVideoSP_Precision(VideoStream* stream, int32_t* precision) {
    return getting(stream, precision, [&] { return static_cast<int32_t>(stream->parameters.precision); });
}

int32_t kvdSetVideoSP_FrameTypesToProcess(VideoStream* stream, int32_t frameTypes) {
    return setting(stream, [&] {
        const bool accepted = frameTypes >= KVD_PROCESS_I && frameTypes <= KVD_PROCESS_ALL;
        return storeIf(accepted, stream->parameters.frameTypesToProcess, frameTypes);
    });
}

int32_t kvdGetVideoSP_FrameTypesToProcess(VideoStream* stream, int32_t* frameTypes) {
    return getting(stream, frameTypes, [&] { return stream->parameters.frameTypesToProcess; });
}

int32_t kvdSetVideoUserCallback(VideoStream* stream, UserCallback callback, void* userPointer) {
    return setting(stream, [&] {
        // The callback and its user pointer change in one call, so no event can pair the new one
        // with the old other. At a coefficient of 8 the answer may be the warning, with the
        // callback in force all the same.
        EventSink& events = stream->driver.events();
        events.callback = callback;
        events.record.userPointer = userPointer;
        return KVD_OK;
    });
}

// Navigation.

int32_t kvdSetVideoSP_Flags(VideoStream* stream, uint32_t flags) {
    return setting(stream, [&] {
        // Unknown bits are dropped without an error, so the getter can return fewer bits than were
        // passed in.
        stream->parameters.flags = flags & (KVD_FLAG_FRAME_LIST_SEEK | KVD_FLAG_QUEUE_RESET_ON_SEEK);
        return KVD_OK;
    });
}

int32_t kvdGetVideoSP_Flags(VideoStream* stream, uint32_t* flags) {
    return getting(stream, flags, [&] { return stream->parameters.flags; });
}

int32_t kvdSetVideoWorkMode(VideoStream* stream, int32_t workMode) {
    return setting(stream, [&] {
        const bool accepted = workMode >= KVD_WORK_MODE_NORMAL && workMode <= KVD_WORK_MODE_FRAME_LIST;
        return storeIf(accepted, stream->parameters.workMode, workMode);
    });
}

int32_t kvdGetVideoWorkMode(VideoStream* stream, int32_t* workMode) {
    return getting(stream, workMode, [&] { return stream->parameters.workMode; });
}

int32_t kvdSetVideoAdjustableSpeed(VideoStream* stream, int32_t command) {
    // Like a parameter, it frees every slot, whatever it answers.
    return changing(stream, [&] {
        stream->driver.freeSlots();
        // The command reaches the speed control only in this work mode; in others the slots have
        // been freed but the speed is unchanged.
        if (stream->parameters.workMode != KVD_WORK_MODE_ADJUSTABLE_SPEED) return ERR_NOT_WORK_MODE_1;
        return stream->navigator.speed().command(command);
    });
}

int32_t kvdSetVideoSP_FrameList(VideoStream* stream, const int32_t* numbers, int32_t count) {
    return setting(stream, [&] {
        // A count below 1 must be refused before the cast to size_t, which would turn -1 into a
        // huge length.
        if (numbers == nullptr || count < 1) return ERR_BAD_ARGUMENT;
        const FrameList list{.numbers = {numbers, static_cast<size_t>(count)}};
        const Status status = checkFrameList(list.numbers);
        // A list that fails the check leaves the former one in force.
        if (status == KVD_OK) stream->navigator.setFrameList(list);
        return status;
    });
}

int32_t kvdGetVideoSP_FrameList(VideoStream* stream, const int32_t** numbers, int32_t* count) {
    return reading(stream, [&] {
        if (numbers == nullptr || count == nullptr) return ERR_BAD_ARGUMENT;
        // The host gets the address of the list's own numbers, not a copy of them.
        const FrameList& list = stream->navigator.frameList();
        *numbers = list.numbers.data();
        *count = static_cast<int32_t>(list.numbers.size());
        return KVD_OK;
    });
}

int32_t kvdSetVideoSP_Prescan(VideoStream* stream, int32_t prescan) {
    // A new value is reported as KVD_OK even when decSelectFunctions warns; refusals still come
    // through.
    return withoutWarning(setting(stream, [&] {
        // A running prescan is stopped before the setting is cleared. A value such as 2 stops
        // nothing and is refused in the next line.
        if (prescan == 0) stream->index.stopPrescan();
        return storeIf(prescan == 0 || prescan == 1, stream->index.prescan, prescan == 1);
    }));
}

int32_t kvdSetVideoSP_PrescanEdit(VideoStream* stream, int32_t prescan) {
    return kvdSetVideoSP_Prescan(stream, prescan);
}

int32_t kvdGetVideoSP_Prescan(VideoStream* stream, int32_t* prescan) {
    return getting(stream, prescan, [&] { return stream->index.prescan ? 1 : 0; });
}

int32_t kvdSetVideoFrameBufferSize(VideoStream* stream, int32_t ahead, int32_t behind) {
    return setting(stream, [&] {
        // Zero is allowed on either side. The queue is resized only after both sizes have passed.
        if (ahead < 0 || behind < 0) return ERR_BAD_ARGUMENT;
        stream->navigator.resizeQueue(ahead, behind);
        return KVD_OK;
    });
}

// Direct output.

int32_t kvdSetMemoryManager(VideoStream* stream, MemoryCallback callback, int32_t bufferCount) {
    return changing(stream, [&] {
        // Nothing is changed until the count has passed. The callback isn't tested, and null is
        // stored like any other, which decSelectFunctions then takes as no direct output.
        if (bufferCount < KVD_MIN_OUTPUT_BUFFERS || bufferCount > KVD_MAX_OUTPUT_BUFFERS)
            return ERR_BAD_ARGUMENT;
        MemoryManager& memory = stream->driver.memory();
        // The host's buffers may be other ones now: the frames still to be handed out take new slots.
        memory.callback = callback;
        memory.bufferCount = bufferCount;
        // Cleared with the new callback, so what the former one was told doesn't count for its
        // successor.
        memory.toldFrames = false;
        memory.freeSlots();
        return KVD_OK;
    });
}

int32_t kvdGetMemoryManager(VideoStream* stream, MemoryCallback* callback, int32_t* bufferCount) {
    return reading(stream, [&] {
        if (callback == nullptr || bufferCount == nullptr) return ERR_BAD_ARGUMENT;
        *callback = stream->driver.memory().callback;
        *bufferCount = stream->driver.memory().bufferCount;
        return KVD_OK;
    });
}

int32_t kvdSetMemoryAvailable(VideoStream* stream, int32_t slot) {
    // Only `reading`, so that the host can give a slot back from a callback while a pull keeps the
    // stream busy. The slot number is left for `release` to judge.
    return reading(stream, [&] { return stream->driver.memory().slots.release(slot); });
}

int32_t kvdSetVideoConversionType(VideoStream* stream, uint32_t fourcc) {
    // Runs under `changing` alone: a new conversion frees no slots and never gives the warning. A
    // code without a known conversion leaves the former one in force.
    return changing(stream, [&] {
        return storeIf(outputConversionOf(fourcc).has_value(), stream->parameters.outputFourcc, fourcc);
    });
}

int32_t kvdGetVideoConversionType(VideoStream* stream, uint32_t* fourcc) {
    return getting(stream, fourcc, [&] { return stream->parameters.outputFourcc; });
}

// What doesn't apply to MPEG-1 and MPEG-2.

int32_t kvdSetVideoSP_Threads(VideoStream* /*stream*/, int32_t /*threads*/) { return ERR_NOT_SUPPORTED; }

// Stores 1 although it answers with an error. The stream isn't looked at, so even a bad handle
// gets this answer.
int32_t kvdGetVideoSP_Threads(VideoStream* /*stream*/, int32_t* threads) {
    if (threads != nullptr) *threads = 1;
    return ERR_NOT_SUPPORTED;
}

// The handle is judged first: a dead stream gives ERR_BAD_HANDLE and a busy one ERR_BUSY, and only
// a usable one gets the fixed answer.
int32_t kvdSetVideoSP_VOPTypesToProcess(VideoStream* stream, int32_t /*types*/) {
    return changing(stream, [] { return ERR_VOP_NOT_SUPPORTED; });
}

// The host's output is left untouched, and a busy stream is no obstacle here, unlike in the
// setter.
int32_t kvdGetVideoSP_VOPTypesToProcess(VideoStream* stream, int32_t* /*types*/) {
    return reading(stream, [] { return ERR_VOP_NOT_SUPPORTED; });
}

int32_t kvdGetNextFAPPlain(VideoStream* stream, void* /*unused*/) {
    return changing(stream, [] { return ERR_WRONG_STREAM_KIND; });
}

int32_t kvdGetNextFAPSegment(VideoStream* stream, void* unused) { return kvdGetNextFAPPlain(stream, unused); }
