#pragma once
// A queue of decoded audio for one source track: one ring per plane (one per
// channel for planar samples, a single one for interleaved samples),
// advanced in lockstep. One writer thread and one reader thread at most. All
// counts exchanged with the caller are in samples of one plane.
//
// Each plane's ring is a whole number of pages mapped twice, end to end, so
// that every readable or writable run is one contiguous block. The pages are
// anonymous shared memory: no file holds them, so no file-size limit
// ("ulimit -f") applies to them.

#include <cstdint>

struct PlaneRing;

struct MultiPlaneRingBuffer {
    uint32_t bytes_per_sample;  // of one plane (interleaved: x channels)
    uint32_t plane_count;
    uint32_t frequency;
    uint32_t requested_samples;
    uint32_t spare_samples;     // capacity beyond the request, never written
    PlaneRing** planes;         // owned
};

void multi_plane_ring_buffer_init(MultiPlaneRingBuffer* buffer);
// Throws std::runtime_error for a size of zero or one past 2 GiB a plane,
// std::bad_alloc when the memory cannot be had.
void multi_plane_ring_buffer_create(MultiPlaneRingBuffer* buffer, uint32_t plane_count, uint32_t frequency,
                                    uint32_t samples, uint32_t bytes_per_sample);
void multi_plane_ring_buffer_destroy(MultiPlaneRingBuffer* buffer);

// `pointers` receives one write pointer per plane.
void multi_plane_ring_buffer_get_writable(MultiPlaneRingBuffer* buffer, uint32_t* count,
                                          uint8_t** pointers);
void multi_plane_ring_buffer_advance_write(MultiPlaneRingBuffer* buffer, uint32_t n);
// `pointers` receives one read pointer per plane.
void multi_plane_ring_buffer_get_readable(MultiPlaneRingBuffer* buffer, uint32_t* count,
                                          uint8_t** pointers);
void multi_plane_ring_buffer_advance_read(MultiPlaneRingBuffer* buffer, uint32_t n);

// One plane alone, in bytes: its capacity (the request rounded up to whole
// pages), what is free, and moving its write position by itself.
uint32_t plane_ring_capacity(const PlaneRing* ring);
uint32_t plane_ring_free_bytes(const PlaneRing* ring);
void plane_ring_advance_write(PlaneRing* ring, uint32_t bytes);
