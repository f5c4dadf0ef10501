#pragma once
// 64-byte aligned allocation for frame planes and texture buffers.

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr size_t kPlaneAlignment = 64;

// Returns null when size is 0 or memory is exhausted. Buffers of 256 KiB
// and more come with their pages already mapped (see AllocationProbe and
// ScopedStopCheck for the two exceptions).
void* aligned_alloc64(size_t size);
void aligned_free64(void* ptr);

// Fresh zeroed pages from the system, all mapped at once (no fault on the
// first touch of each, no pass to clear them). Page aligned; null when size
// is 0 or memory is exhausted. unmap_pages takes the size that was asked
// for.
void* map_zeroed_pages(size_t size);
void unmap_pages(void* ptr, size_t size);

// Counts the bytes that aligned_alloc64 and map_zeroed_pages hand out on
// the calling thread while it lives, and maps none of their pages: buffers made under a probe
// cost address space only until they are written, so what a set of buffers
// would cost can be learnt by making it once before it is paid. Probes nest;
// the innermost one counts.
class AllocationProbe {
public:
    AllocationProbe();
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    uint64_t bytes() const { return counted; }

private:
    friend void* aligned_alloc64(size_t size);
    friend void* map_zeroed_pages(size_t size);
    AllocationProbe* outer;
    uint64_t counted = 0;
};

// What the calling thread's long work asks between two pieces of it: true
// once the work is no longer wanted (a conversion asked to stop). While a
// check is installed, the mapping of a big buffer's pages goes piece by
// piece and ends as soon as the check answers true (the pages left then
// come on first touch), so that a stop is not held up by gigabytes of pages
// being cleared. Checks nest; the innermost one answers.
class ScopedStopCheck {
public:
    using Check = bool (*)(void* user);
    ScopedStopCheck(Check check, void* user);
    ~ScopedStopCheck();
    ScopedStopCheck(const ScopedStopCheck&) = delete;
    ScopedStopCheck& operator=(const ScopedStopCheck&) = delete;

private:
    friend bool stop_asked();
    ScopedStopCheck* outer;
    Check check;
    void* user;
};

// The answer of the calling thread's innermost check; false without one.
bool stop_asked();

} // namespace platform
