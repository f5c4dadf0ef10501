#pragma once
// Crop and alpha detection: finds the rectangle outside which a frame is fully
// transparent and whether the frame needs its alpha at all. Changes no pixel;
// the findings go into the node's result record (and, when asked, into the
// frame's visible-rectangle metadata and pixel format).

#include "media/filter_graph.h"

#include <cstdint>

namespace filters {

struct CropDetectParams {
    uint32_t mode; // 1: crop detection
    uint8_t align_to_4;
    uint8_t rgba_as_grey; // 1 is refused
    uint32_t alpha_need_mode; // 0: the format's alpha flag; 1: scan the alpha
    uint32_t pix_fmt;
    uint8_t apply_to_frame;
};

struct CropDetectResult {
    uint8_t fully_transparent;
    uint8_t alpha_needed;
    uint8_t crop_found;
    uint32_t left;
    uint32_t top;
    uint32_t right;
    uint32_t bottom;
};

struct RowExtent {
    uint32_t first; // first non-empty sample
    uint32_t end;   // one past the last non-empty sample; first = end = width when empty
};

using CornerAlphaTest = bool (*)(const VideoFrame* frame);
using RowExtentScanner = void (*)(RowExtent* rows, uint8_t* const* planes, const int64_t* linesizes, uint32_t width,
    uint32_t height);
using AlphaNeedTest = bool (*)(const VideoFrame* frame);

struct CropDetectContext {
    uint32_t mode;
    uint8_t rgba_as_grey;
    uint32_t alpha_need_mode;
    uint32_t pix_fmt;
    uint8_t apply_to_frame;
    uint8_t align_to_4;
    RowExtent* rows;
    uint32_t row_capacity;
    CornerAlphaTest corner_test;
    RowExtentScanner row_scanner;
    AlphaNeedTest alpha_need_test;
};

// Whether the crop detection (mode 1) scans frames of `pix_fmt` (a PixFmt):
// the formats with alpha whose alpha it reads.
bool crop_detect_takes_pix_fmt(uint32_t pix_fmt);

FilterNode* create_crop_detect_filter(const CropDetectParams& params);
void process_crop_detect_filter(FilterNode* node);
void close_crop_detect_filter(FilterNode* node);

// Addresses of the four corner pixels of each plane of the frame's format.
void frame_corner_pointers(uint8_t* top_left[4], uint8_t* top_right[4], uint8_t* bottom_left[4],
    uint8_t* bottom_right[4], const VideoFrame* frame);

bool format_has_alpha(const VideoFrame* frame);
bool alpha_not_opaque_rgba8(const VideoFrame* frame);
bool alpha_not_opaque_rgba16(const VideoFrame* frame);
bool alpha_not_opaque_rgba32f(const VideoFrame* frame);

} // namespace filters
