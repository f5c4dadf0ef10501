#pragma once
// Split of a frame's rows into at most 64 slices run in parallel.

#include <cstdint>

constexpr uint32_t kMaxSlices = 64;

struct SliceThreadingInfo {
    uint32_t start_row[kMaxSlices];
    uint32_t row_count[kMaxSlices];
    uint32_t slice_count;
};

using SliceCallback = void (*)(uint32_t start_row, uint32_t row_count, void* user);

void clear_slice_threading(SliceThreadingInfo* info);

// Splits `height` rows over `processor_count` slices (0: the processors of the
// machine; at most 64) of at least `min_slice_height` rows where possible.
void compute_slice_threading(SliceThreadingInfo* info, uint32_t height, uint32_t min_slice_height,
    uint32_t processor_count);

// Calls callback once per slice with rows, in parallel; returns when all have returned.
void process_slice_threading(const SliceThreadingInfo* info, SliceCallback callback, void* user);
