#include "audio/ring_buffer.h"

#include "platform/log.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

struct PlaneRing {
    uint8_t* memory = nullptr; // 2 x capacity bytes: the pages, then the same pages again
    uint32_t capacity = 0;
    // Bytes written and read since the start; only their difference and
    // their place modulo the capacity matter.
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> read{0};
};

namespace {

uint32_t fill_bytes(const PlaneRing* ring)
{
    // The reader's position first: the writer's, read second, is never
    // behind it.
    const uint64_t read = ring->read.load();
    return uint32_t(ring->written.load() - read);
}

void free_plane_ring(PlaneRing* ring)
{
    if (!ring)
        return;
    if (ring->memory)
        munmap(ring->memory, size_t(ring->capacity) * 2);
    delete ring;
}

// A ring of at least `bytes` bytes; null when the system has no memory or
// address space for it (errno tells which).
PlaneRing* new_plane_ring(uint32_t bytes)
{
    const long page = sysconf(_SC_PAGESIZE);
    const uint64_t page_size = page > 0 ? uint64_t(page) : 4096;
    const uint64_t capacity = (uint64_t(bytes) + page_size - 1) / page_size * page_size;
    auto* ring = new (std::nothrow) PlaneRing;
    if (!ring)
        return nullptr;
    // The address space of both halves, then the pages in the first half
    // and a second mapping of the same pages in the second.
    void* space = mmap(nullptr, size_t(capacity) * 2, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (space == MAP_FAILED) {
        delete ring;
        return nullptr;
    }
    ring->memory = static_cast<uint8_t*>(space);
    ring->capacity = uint32_t(capacity);
    void* first = mmap(space, size_t(capacity), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    void* second = first == MAP_FAILED ? MAP_FAILED
        : mremap(first, 0, size_t(capacity), MREMAP_MAYMOVE | MREMAP_FIXED, ring->memory + capacity);
    if (first != space || second != static_cast<void*>(ring->memory + capacity)) {
        const int err = errno;
        free_plane_ring(ring);
        errno = err;
        return nullptr;
    }
    return ring;
}

} // namespace

uint32_t plane_ring_capacity(const PlaneRing* ring)
{
    return ring ? ring->capacity : 0;
}

uint32_t plane_ring_free_bytes(const PlaneRing* ring)
{
    return ring ? ring->capacity - fill_bytes(ring) : 0;
}

void plane_ring_advance_write(PlaneRing* ring, uint32_t bytes)
{
    if (ring)
        ring->written.fetch_add(bytes);
}

void multi_plane_ring_buffer_init(MultiPlaneRingBuffer* buffer)
{
    buffer->bytes_per_sample = 0;
    buffer->plane_count = 0;
    buffer->frequency = 0;
    buffer->requested_samples = 0;
    buffer->spare_samples = 0;
    buffer->planes = nullptr;
}

void multi_plane_ring_buffer_create(MultiPlaneRingBuffer* buffer, uint32_t plane_count, uint32_t frequency,
                                    uint32_t samples, uint32_t bytes_per_sample)
{
    if (!buffer)
        throw std::runtime_error("Unallocated ring buffer p");
    if (plane_count == 0)
        throw std::runtime_error("Invalid plane count (0)");
    if (frequency == 0)
        throw std::runtime_error("Invalid frequency (0)");
    if (samples == 0)
        throw std::runtime_error("Invalid nb samples (0)");
    if (bytes_per_sample == 0)
        throw std::runtime_error("Invalid byte per sample (0)");
    // The counts handed out are ints of bytes, and the request is rounded up
    // to whole pages.
    const uint64_t bytes = uint64_t(samples) * bytes_per_sample;
    if (bytes > uint64_t(INT_MAX) - (1u << 20))
        throw std::runtime_error("Invalid ring buffer size (too large)");

    buffer->bytes_per_sample = bytes_per_sample;
    buffer->plane_count = plane_count;
    buffer->frequency = frequency;
    buffer->requested_samples = samples;
    buffer->spare_samples = 0;
    buffer->planes = static_cast<PlaneRing**>(std::calloc(plane_count, sizeof(PlaneRing*)));
    if (!buffer->planes)
        throw std::bad_alloc();

    uint64_t capacity_bytes = bytes;
    for (uint32_t p = 0; p < plane_count; ++p) {
        buffer->planes[p] = new_plane_ring(uint32_t(bytes));
        if (!buffer->planes[p]) {
            platform::log_debug("ERR : Fail to create ring buffer for : %u (%s)\n", uint32_t(bytes),
                                std::strerror(errno));
            throw std::bad_alloc();
        }
        const uint32_t cap = buffer->planes[p]->capacity;
        if (cap > capacity_bytes)
            capacity_bytes = cap;
    }
    const uint64_t capacity_samples = capacity_bytes / bytes_per_sample;
    buffer->spare_samples = capacity_samples > samples ? uint32_t(capacity_samples - samples) : 0;
}

void multi_plane_ring_buffer_destroy(MultiPlaneRingBuffer* buffer)
{
    if (!buffer || !buffer->planes)
        return;
    for (uint32_t p = 0; p < buffer->plane_count; ++p)
        free_plane_ring(buffer->planes[p]);
    std::free(buffer->planes);
    buffer->planes = nullptr;
}

void multi_plane_ring_buffer_get_writable(MultiPlaneRingBuffer* buffer, uint32_t* count,
                                          uint8_t** pointers)
{
    *count = 0;
    if (!buffer->planes || buffer->plane_count == 0)
        return;
    uint32_t min_free = UINT32_MAX;
    for (uint32_t p = 0; p < buffer->plane_count; ++p) {
        PlaneRing* ring = buffer->planes[p];
        if (!ring) {
            min_free = 0;
            continue;
        }
        pointers[p] = ring->memory + ring->written.load() % ring->capacity;
        const uint32_t free_bytes = plane_ring_free_bytes(ring);
        if (free_bytes < min_free)
            min_free = free_bytes;
    }
    const uint32_t free_samples = min_free / buffer->bytes_per_sample;
    if (free_samples == 0 || buffer->spare_samples >= free_samples)
        return;
    *count = free_samples - buffer->spare_samples;
}

void multi_plane_ring_buffer_advance_write(MultiPlaneRingBuffer* buffer, uint32_t n)
{
    if (!buffer->planes)
        return;
    const uint32_t bytes = uint32_t(uint64_t(n) * buffer->bytes_per_sample);
    for (uint32_t p = 0; p < buffer->plane_count; ++p)
        plane_ring_advance_write(buffer->planes[p], bytes);
}

void multi_plane_ring_buffer_get_readable(MultiPlaneRingBuffer* buffer, uint32_t* count,
                                          uint8_t** pointers)
{
    *count = 0;
    if (!buffer->planes || buffer->plane_count == 0 || !buffer->planes[0])
        return;
    uint32_t min_fill = UINT32_MAX;
    for (uint32_t p = 0; p < buffer->plane_count; ++p) {
        PlaneRing* ring = buffer->planes[p];
        if (!ring) {
            min_fill = 0;
            continue;
        }
        pointers[p] = ring->memory + ring->read.load() % ring->capacity;
        const uint32_t fill = fill_bytes(ring);
        if (fill < min_fill)
            min_fill = fill;
    }
    *count = min_fill / buffer->bytes_per_sample;
}

void multi_plane_ring_buffer_advance_read(MultiPlaneRingBuffer* buffer, uint32_t n)
{
    if (!buffer->planes)
        return;
    const uint32_t bytes = uint32_t(uint64_t(n) * buffer->bytes_per_sample);
    for (uint32_t p = 0; p < buffer->plane_count; ++p)
        if (buffer->planes[p])
            buffer->planes[p]->read.fetch_add(bytes);
}
