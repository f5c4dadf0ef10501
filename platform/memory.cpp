#include "platform/memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

// Buffers from this size up are frame planes, packets and whole textures,
// written from end to end right after they are made.
constexpr size_t kPopulateFrom = size_t(256) << 10;

// The pages mapped between two questions to a stop check: a few
// milliseconds of clearing pages on a slow machine.
constexpr uintptr_t kPopulatePiece = uintptr_t(16) << 20;

thread_local AllocationProbe* t_probe = nullptr;
thread_local ScopedStopCheck* t_stop_check = nullptr;

// Asks the system for every page of [p, p + size) at once. A page touched
// for the first time otherwise costs one fault of its own, and a frame plane
// has thousands of them; one request maps them all in one go. Where the
// system cannot (an old kernel), the pages come one fault at a time as
// before. Under a stop check the request goes piece by piece and ends once
// the work is no longer wanted.
void populate(void* p, size_t size)
{
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t begin = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(p) + size;
    const uintptr_t piece = t_stop_check ? kPopulatePiece : end - begin;
    while (begin < end && !stop_asked()) {
        const uintptr_t n = std::min(piece, end - begin);
        madvise(reinterpret_cast<void*>(begin), n, MADV_POPULATE_WRITE);
        begin += n;
    }
}

} // namespace

AllocationProbe::AllocationProbe() : outer(t_probe)
{
    t_probe = this;
}

AllocationProbe::~AllocationProbe()
{
    t_probe = outer;
}

ScopedStopCheck::ScopedStopCheck(Check check_, void* user_) : outer(t_stop_check), check(check_), user(user_)
{
    t_stop_check = this;
}

ScopedStopCheck::~ScopedStopCheck()
{
    t_stop_check = outer;
}

bool stop_asked()
{
    return t_stop_check && t_stop_check->check && t_stop_check->check(t_stop_check->user);
}

void* aligned_alloc64(size_t size)
{
    if (size == 0)
        return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, kPlaneAlignment, size) != 0)
        return nullptr;
    if (t_probe)
        t_probe->counted += size;
    else if (size >= kPopulateFrom)
        populate(p, size);
    return p;
}

void aligned_free64(void* ptr)
{
    std::free(ptr);
}

void* map_zeroed_pages(size_t size)
{
    if (size == 0)
        return nullptr;
    const int populate_flag = t_probe ? 0 : MAP_POPULATE;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate_flag, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    if (t_probe)
        t_probe->counted += size;
    return p;
}

void unmap_pages(void* ptr, size_t size)
{
    if (ptr)
        munmap(ptr, size);
}

} // namespace platform
