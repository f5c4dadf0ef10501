#pragma once
// Crop filter: cuts a rectangle out of an uncompressed frame without copying
// a pixel. The output is a non-owning view into the input frame's planes.

#include "media/filter_graph.h"

#include <cstdint>

namespace filters {

struct CropParams {
    uint32_t pix_fmt; // PixFmt of the frames the node receives
    uint32_t width;
    uint32_t height;
    uint32_t top;
    uint32_t left;
    uint32_t bottom;
    uint32_t right;
};

struct CropContext {
    VideoFrame output; // a view, never owns planes
    uint32_t pix_fmt;
    uint32_t row_offset[4];
    uint32_t col_offset[4];
    uint32_t out_width;
    uint32_t out_height;
    pixel::PixFmtRow desc;
};

// True when the format's layout allows cutting these edges. May print lines.
bool crop_params_supported(const CropParams& params);

FilterNode* create_crop_filter(const CropParams& params);
void process_crop_filter(FilterNode* node);
void close_crop_filter(FilterNode* node);

} // namespace filters
