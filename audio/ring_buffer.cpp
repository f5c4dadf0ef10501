/*
 * Keeps one libsoundio ring per audio plane and moves them in step, counting in samples per plane.
 * A writer asks for the writable count and pointers, fills the planes and then advances by what it
 * wrote; a reader does the same on its side. Counts are the minimum over all planes, so a block
 * always fits, or is present, in every one. Space gained when a ring is rounded up is withheld
 * from the writer, which keeps the buffered amount within the requested size.
 */
#include "audio/ring_buffer.h"

#include "platform/log.h"
#include "platform/paths.h"

#include <soundio/soundio.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// libsoundio backs each ring with a memory file sized to the ring, so a
// file-size limit ("ulimit -f") below a ring's pages refuses the ring as it
// would refuse a write past the limit.
bool ring_over_file_size_limit(uint64_t bytes)
{
    rlimit limit{};
    // When the limit cannot be read it counts as no limit, and the caller then reports a plain
    // allocation failure.
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    // Rounds up to whole pages before comparing: with 4096-byte pages, 4097 bytes count as 8192.
    return (bytes + page - 1) / page * page > uint64_t(limit.rlim_cur);
}

} // namespace

void multi_plane_ring_buffer_init(MultiPlaneRingBuffer* buffer)
{
    buffer->bytes_per_sample = 0;
    buffer->plane_count = 0;
    buffer->frequency = 0;
    buffer->requested_samples = 0;
    buffer->planes = nullptr;
}

// Expects a buffer that holds no rings, because planes is overwritten without being released. If
// it throws after the array is allocated, the rings made so far stay in the buffer for
// multi_plane_ring_buffer_destroy.
void multi_plane_ring_buffer_create(SoundIo* soundio, MultiPlaneRingBuffer* buffer,
                                    uint32_t plane_count, uint32_t frequency, uint32_t samples,
                                    uint32_t bytes_per_sample)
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
    // libsoundio sizes rings with an int and rounds them up to whole pages;
    // a request near the int range would wrap.
    const uint64_t bytes = uint64_t(samples) * bytes_per_sample;
    if (bytes > uint64_t(INT_MAX) - (1u << 20))
        throw std::runtime_error("Invalid ring buffer size (too large)");

    buffer->bytes_per_sample = bytes_per_sample;
    buffer->plane_count = plane_count;
    buffer->frequency = frequency;
    buffer->requested_samples = samples;
    buffer->spare_samples = 0;
    // Zeroed slots let destroy tell created rings from those never reached after a failure.
    buffer->planes = static_cast<SoundIoRingBuffer**>(std::calloc(plane_count, sizeof(SoundIoRingBuffer*)));
    if (!buffer->planes)
        throw std::bad_alloc();

    uint64_t capacity_bytes = bytes;
    for (uint32_t p = 0; p < plane_count; ++p) {
        buffer->planes[p] = soundio_ring_buffer_create(soundio, int(bytes));
        if (!buffer->planes[p]) {
            platform::log_error("ERR : Fail to create ring buffer for : %u\n", uint32_t(bytes));
            if (ring_over_file_size_limit(bytes))
                throw std::runtime_error("Error file write. Audio ring buffer of " + std::to_string(bytes) +
                                         " bytes. Error : " + std::to_string(EFBIG) + ". " +
                                         platform::system_error_text(EFBIG));
            throw std::bad_alloc();
        }
        const int cap = soundio_ring_buffer_capacity(buffer->planes[p]);
        if (cap > 0 && uint64_t(cap) > capacity_bytes)
            capacity_bytes = uint64_t(cap);
    }
    const uint64_t capacity_samples = capacity_bytes / bytes_per_sample;
    // The excess over the request, in samples. Asking for 1000 samples of 4 bytes and getting
    // 4096-byte rings gives 1024 - 1000 = 24 spare samples.
    buffer->spare_samples = capacity_samples > samples ? uint32_t(capacity_samples - samples) : 0;
}

void multi_plane_ring_buffer_destroy(MultiPlaneRingBuffer* buffer)
{
    if (!buffer || !buffer->planes)
        return;
    for (uint32_t p = 0; p < buffer->plane_count; ++p)
        if (buffer->planes[p])
            soundio_ring_buffer_destroy(buffer->planes[p]);
    std::free(buffer->planes);
    // With planes null, a second destroy and the other calls on this buffer return early.
    buffer->planes = nullptr;
}

void multi_plane_ring_buffer_get_writable(MultiPlaneRingBuffer* buffer, uint32_t* count,
                                          uint8_t** pointers)
{
    *count = 0;
    if (!buffer->planes || buffer->plane_count == 0)
        return;
    int min_free = INT_MAX;
    for (uint32_t p = 0; p < buffer->plane_count; ++p) {
        if (!buffer->planes[p]) {
            // A missing ring forces the count to 0 and leaves its pointer unset, so pointers may
            // be used only when the count is not 0.
            min_free = 0;
            continue;
        }
        pointers[p] = reinterpret_cast<uint8_t*>(soundio_ring_buffer_write_ptr(buffer->planes[p]));
        const int free_bytes = soundio_ring_buffer_free_count(buffer->planes[p]);
        if (free_bytes < min_free)
            min_free = free_bytes;
    }
    const uint32_t free_samples = min_free > 0 ? uint32_t(min_free) / buffer->bytes_per_sample : 0;
    // The spare part is never offered. With 24 spare samples, an empty 1024-sample ring offers
    // 1000; once those are written, 24 remain free and the count is 0.
    if (free_samples == 0 || buffer->spare_samples >= free_samples)
        return;
    *count = free_samples - buffer->spare_samples;
}

// Publishes n samples in every plane after they have been written. n must not exceed the count
// from multi_plane_ring_buffer_get_writable; no check is made here.
void multi_plane_ring_buffer_advance_write(MultiPlaneRingBuffer* buffer, uint32_t n)
{
    if (!buffer->planes)
        return;
    const int bytes = int(uint64_t(n) * buffer->bytes_per_sample);
    for (uint32_t p = 0; p < buffer->plane_count; ++p)
        if (buffer->planes[p])
            soundio_ring_buffer_advance_write_ptr(buffer->planes[p], bytes);
}

void multi_plane_ring_buffer_get_readable(MultiPlaneRingBuffer* buffer, uint32_t* count,
                                          uint8_t** pointers)
{
    *count = 0;
    if (!buffer->planes || buffer->plane_count == 0 || !buffer->planes[0])
        return;
    int min_fill = INT_MAX;
    for (uint32_t p = 0; p < buffer->plane_count; ++p) {
        if (!buffer->planes[p]) {
            min_fill = 0;
            continue;
        }
        // libsoundio maps a ring's memory twice in a row, so the whole count can be read from this
        // pointer without handling a wrap at the end.
        pointers[p] = reinterpret_cast<uint8_t*>(soundio_ring_buffer_read_ptr(buffer->planes[p]));
        const int fill = soundio_ring_buffer_fill_count(buffer->planes[p]);
        if (fill < min_fill)
            min_fill = fill;
    }
    *count = min_fill > 0 ? uint32_t(min_fill) / buffer->bytes_per_sample : 0;
}

// Releases n samples in every plane for the writer to reuse, so it belongs after the data has been
// consumed. n must not exceed the readable count.
void multi_plane_ring_buffer_advance_read(MultiPlaneRingBuffer* buffer, uint32_t n)
{
    if (!buffer->planes)
        return;
    const int bytes = int(uint64_t(n) * buffer->bytes_per_sample);
    for (uint32_t p = 0; p < buffer->plane_count; ++p)
        if (buffer->planes[p])
            soundio_ring_buffer_advance_read_ptr(buffer->planes[p], bytes);
}
