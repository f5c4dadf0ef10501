#pragma once
// Rotate and flip filter: quarter, half and three-quarter turns clockwise and
// mirrors, on uncompressed frames (plane by plane) and on DXT-family textures
// (blocks moved and their index bits permuted, no decoding).

#include "media/filter_graph.h"

#include <cstdint>

namespace filters {

enum RotateFlipMode : uint32_t {
    RotateFlip_None = 0,
    RotateFlip_Rotate90 = 1,
    RotateFlip_Rotate180 = 2,
    RotateFlip_Rotate270 = 3,
    RotateFlip_FlipH = 4,
    RotateFlip_FlipV = 5,
};

// Whether the filter turns uncompressed frames of `pix_fmt`.
bool rotate_flip_takes_pix_fmt(uint32_t pix_fmt);
// Whether the filter turns texture frames of `data_kind` (every block type of
// its codec's textures has a turn; BPTC blocks have none).
bool rotate_flip_takes_texture_kind(uint32_t data_kind);

struct RotateFlipParams {
    uint32_t width;
    uint32_t height;
    uint8_t is_texture;
    uint32_t pix_fmt;   // uncompressed frames
    uint32_t data_kind; // texture frames (13 to 17)
    uint32_t mode;      // RotateFlipMode
    uint8_t flip_by_view;
};

// Writes the whole output plane from the input plane; width and height are
// those of the input plane, in pixels or in 4x4 blocks; line sizes in bytes.
using RotateFlipKernel = void (*)(uint8_t* out, const uint8_t* in, uint32_t width, uint32_t height,
    int64_t in_linesize, int64_t out_linesize);

struct RotateFlipContext {
    uint8_t is_texture;
    VideoFrame* output; // owned
    uint32_t width;
    uint32_t height;
    uint8_t by_view;
    uint32_t kernel_width;
    uint32_t kernel_height;
    uint32_t pix_fmt;
    uint32_t data_kind;
    RotateFlipKernel kernels[4];
    uint32_t mode;
};

FilterNode* create_rotate_flip_filter(const RotateFlipParams& params);
void select_pixel_rotate_kernels(RotateFlipContext* ctx, uint32_t mode);
void select_texture_rotate_kernels(RotateFlipContext* ctx, uint32_t mode);
void process_rotate_flip_filter(FilterNode* node);
void close_rotate_flip_filter(FilterNode* node);

// Permutes the index fields inside one block for a mode (1 to 5).
void rotate_dxt1_block(uint8_t* out, const uint8_t* in, uint32_t mode);

} // namespace filters
