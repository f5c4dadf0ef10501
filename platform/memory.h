#pragma once
// 64-byte aligned allocation for frame planes and texture buffers.

#include <cstddef>

namespace platform {

constexpr size_t kPlaneAlignment = 64;

// Returns null when size is 0 or memory is exhausted. Buffers of 256 KiB
// and more come with their pages already mapped.
void* aligned_alloc64(size_t size);
void aligned_free64(void* ptr);

// Fresh zeroed pages from the system, all mapped at once (no fault on the
// first touch of each, no pass to clear them). Page aligned; null when size
// is 0 or memory is exhausted. unmap_pages takes the size that was asked
// for.
void* map_zeroed_pages(size_t size);
void unmap_pages(void* ptr, size_t size);

} // namespace platform
