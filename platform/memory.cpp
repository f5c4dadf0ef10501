#include "platform/memory.h"

#include <cstdlib>

namespace platform {

void* aligned_alloc64(size_t size)
{
    if (size == 0)
        return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, kPlaneAlignment, size) != 0)
        return nullptr;
    return p;
}

void aligned_free64(void* ptr)
{
    std::free(ptr);
}

} // namespace platform
