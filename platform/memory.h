#pragma once
// 64-byte aligned allocation for frame planes and texture buffers.

#include <cstddef>

namespace platform {

constexpr size_t kPlaneAlignment = 64;

// Returns null when size is 0 or memory is exhausted.
void* aligned_alloc64(size_t size);
void aligned_free64(void* ptr);

} // namespace platform
