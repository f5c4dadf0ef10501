#include "platform/memory.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

// Buffers from this size up are frame planes, packets and whole textures,
// written from end to end right after they are made.
constexpr size_t kPopulateFrom = size_t(256) << 10;

// Asks the system for every page of [p, p + size) at once. A page touched
// for the first time otherwise costs one fault of its own, and a frame plane
// has thousands of them; one request maps them all in one go. Where the
// system cannot (an old kernel), the pages come one fault at a time as
// before.
void populate(void* p, size_t size)
{
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(p) + size;
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

} // namespace

void* aligned_alloc64(size_t size)
{
    if (size == 0)
        return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, kPlaneAlignment, size) != 0)
        return nullptr;
    if (size >= kPopulateFrom)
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
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void unmap_pages(void* ptr, size_t size)
{
    if (ptr)
        munmap(ptr, size);
}

} // namespace platform
