#include "api/handles.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

namespace kvd {
namespace {

using HandleSlot = std::atomic<const VideoStream*>;

/// One cache line of handles that share a hash. A bucket that overflows gets a successor, which is kept
/// for good: another thread may be looking through it at any time.
struct Bucket {
    std::array<HandleSlot, 7> slots{};
    std::atomic<Bucket*> next{};
};

constexpr unsigned kHashBits = 6;

/// The library's only state outside its streams.
constinit std::array<Bucket, 1U << kHashBits> liveHandles;

Bucket& bucketOf(const VideoStream* stream) {
    constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;
    return liveHandles[reinterpret_cast<uintptr_t>(stream) * kGoldenRatio >> (64 - kHashBits)];
}

HandleSlot* findSlot(const VideoStream* stream) {
    for (Bucket* bucket = &bucketOf(stream); bucket != nullptr; bucket = bucket->next)
        for (HandleSlot& slot : bucket->slots)
            if (slot == stream) return &slot;
    return nullptr;
}

Bucket* successorOf(Bucket& bucket) {
    Bucket* next = bucket.next;
    if (next != nullptr) return next;
    std::unique_ptr<Bucket> added(new (std::nothrow) Bucket);
    return added && bucket.next.compare_exchange_strong(next, added.get()) ? added.release() : next;
}

}  // namespace

bool registerHandle(const VideoStream* stream) {
    for (Bucket* bucket = &bucketOf(stream); bucket != nullptr; bucket = successorOf(*bucket))
        for (HandleSlot& slot : bucket->slots)
            if (const VideoStream* none = nullptr; slot.compare_exchange_strong(none, stream)) return true;
    return false;
}

void unregisterHandle(const VideoStream* stream) {
    if (HandleSlot* slot = findSlot(stream)) *slot = nullptr;
}

Status vsCheckHandleRead(const VideoStream* stream) {
    if (stream == nullptr) return ERR_BAD_ARGUMENT;
    return findSlot(stream) != nullptr && stream->tag == VideoStream::kTag ? KVD_OK : ERR_BAD_HANDLE;
}

Status vsCheckHandle(const VideoStream* stream) {
    if (const Status status = vsCheckHandleRead(stream)) return status;
    return stream->busy ? ERR_BUSY : KVD_OK;
}

}  // namespace kvd
