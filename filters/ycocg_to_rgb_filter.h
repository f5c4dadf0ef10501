#pragma once
// Turns frames whose planes carry YCoCg (chroma at quarter resolution) into
// packed RGB: Planar YUV 420 into Packed RGBX8, Planar YUVA 422 (4:2:0 with a
// full-size alpha plane) into Packed RGBA8. swscale brings the chroma to full
// size, then integer row kernels convert each pixel.

#include "media/filter_graph.h"

#include <cstdint>

struct YcocgToRgbParams {
    uint32_t source_pix_fmt; // PixFmt 22 or 25
    uint32_t width;
    uint32_t height;
    uint8_t slice_threading;
};

FilterNode* create_ycocg_to_rgb_filter(const YcocgToRgbParams& params);
void process_ycocg_to_rgb_filter(FilterNode* node);
void close_ycocg_to_rgb_filter(FilterNode* node);

using YcocgRowKernel = void (*)(uint8_t* const target[4], const uint8_t* const source[4], uint32_t width);
// Plane 1 is Cg and plane 2 Co.
void ycocg_row_to_rgbx8(uint8_t* const target[4], const uint8_t* const source[4], uint32_t width);
// Plane 1 is Co and plane 2 Cg; alpha comes from plane 3.
void ycocg_row_to_rgba8(uint8_t* const target[4], const uint8_t* const source[4], uint32_t width);

struct YcocgRowJob {
    const VideoFrame* source; // full-resolution intermediate frame
    VideoFrame* target;
    YcocgRowKernel kernel;
};
void convert_ycocg_rows(uint32_t first_row, uint32_t row_count, void* job);
