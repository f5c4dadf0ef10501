#pragma once
// A queue of decoded audio for one source track: one libsoundio ring per
// plane (one per channel for planar samples, a single one for interleaved
// samples), advanced in lockstep. One writer thread and one reader thread at
// most. All counts exchanged with the caller are in samples of one plane.

#include <cstdint>

struct SoundIo;
struct SoundIoRingBuffer;

struct MultiPlaneRingBuffer {
    uint32_t bytes_per_sample;  // of one plane (interleaved: x channels)
    uint32_t plane_count;
    uint32_t frequency;
    uint32_t requested_samples;
    uint32_t spare_samples;     // capacity beyond the request, never written
    SoundIoRingBuffer** planes; // owned
};

void multi_plane_ring_buffer_init(MultiPlaneRingBuffer* buffer);
void multi_plane_ring_buffer_create(SoundIo* soundio, MultiPlaneRingBuffer* buffer,
                                    uint32_t plane_count, uint32_t frequency, uint32_t samples,
                                    uint32_t bytes_per_sample);
void multi_plane_ring_buffer_destroy(MultiPlaneRingBuffer* buffer);

// `pointers` receives one write pointer per plane.
void multi_plane_ring_buffer_get_writable(MultiPlaneRingBuffer* buffer, uint32_t* count,
                                          uint8_t** pointers);
void multi_plane_ring_buffer_advance_write(MultiPlaneRingBuffer* buffer, uint32_t n);
// `pointers` receives one read pointer per plane.
void multi_plane_ring_buffer_get_readable(MultiPlaneRingBuffer* buffer, uint32_t* count,
                                          uint8_t** pointers);
void multi_plane_ring_buffer_advance_read(MultiPlaneRingBuffer* buffer, uint32_t n);
