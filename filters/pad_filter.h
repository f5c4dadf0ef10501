#pragma once
// Pad filter: places an uncompressed frame inside a larger frame and fills the
// border with black, opaque or transparent.

#include "media/filter_graph.h"

#include <cstdint>

namespace filters {

struct PadParams {
    uint32_t transparent; // not 0: zero alpha border where the format has alpha
    uint32_t pix_fmt;
    uint32_t src_width;
    uint32_t src_height;
    uint32_t dst_width;  // centred mode
    uint32_t dst_height; // centred mode
    uint8_t explicit_margins;
    uint32_t left;
    uint32_t top;
    uint32_t right;
    uint32_t bottom;
};

// Writes `count` pixels of the fill at `row`.
using PadFill = void (*)(uint8_t* row, const void* fill, uint32_t count);

struct PadContext {
    VideoFrame output; // owns its planes
    uint32_t src_width;
    uint32_t src_height;
    pixel::PixFmtRow desc;
    uint32_t top, bottom, left, right;
    uint32_t plane_count;
    uint32_t src_row_bytes[4];
    uint64_t fill_value[4];
    float fill_pixel[4];
    PadFill fill;
};

FilterNode* create_pad_filter(const PadParams& params);
void process_pad_filter(FilterNode* node);
void close_pad_filter(FilterNode* node);

} // namespace filters
