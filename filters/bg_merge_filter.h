#pragma once
// Background merge filter: makes a frame with alpha opaque by laying it over
// a background, and/or applies an overall alpha factor.

#include "media/alpha_mode.h"
#include "filters/bg_merge_kernels.h"
#include "media/filter_graph.h"
#include "media/slice_threading.h"
#include "platform/cpu_features.h"

#include <cstdint>

namespace filters {

enum BgMergeBackground : uint32_t {
    BgMerge_Black = 0,
    BgMerge_White = 1,
    BgMerge_Checkerboard = 2, // white and 0.7 grey, 10 x 10 cells
    BgMerge_None = 3,         // only the alpha factor applies
    BgMerge_CustomColor = 4,
    BgMerge_CustomCheckerboard = 5,
};

struct BgMergeParams {
    uint32_t pix_fmt;
    uint32_t width;
    uint32_t height;
    float alpha_factor; // exactly 1.0: none
    uint32_t src_alpha_mode; // AlphaMode; 0 premultiplied, anything else straight
    uint32_t background;
    float color1[4];
    float color2[4];
    uint8_t in_place;
    uint8_t slice_threading;
    uint8_t use_avx2;
};

enum BgMergeMode : uint32_t {
    BgMergeMode_Pass = 0,
    BgMergeMode_Merge = 1,
    BgMergeMode_Factor = 2,
    BgMergeMode_Unset = 3,
};

struct BgMergeContext {
    VideoFrame* output; // owned
    uint32_t src_fmt;
    uint32_t dst_fmt;
    uint32_t width;
    uint32_t height;
    uint32_t background;
    uint32_t src_alpha_mode;
    float alpha_factor;
    uint8_t in_place;
    uint8_t slice_threading;
    uint32_t mode;
    SliceThreadingInfo slices;
    float color1[4];
    float color2[4];
    BgMergeRowKernel kernel;
    uint8_t avx2;
};

// The processor test of the AVX2 kernels: AVX and AVX2 reported, with the OS
// saving both the SSE and the AVX register state.
bool bg_merge_avx2_available();
bool bg_merge_avx2_usable(const platform::CpuFeatures& features);

FilterNode* create_bg_merge_filter(const BgMergeParams& params);
void process_bg_merge_filter(FilterNode* node);
void close_bg_merge_filter(FilterNode* node);
void bg_merge_slice(uint32_t first_row, uint32_t row_count, void* user);

} // namespace filters
