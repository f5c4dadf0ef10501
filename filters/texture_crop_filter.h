#pragma once
// Texture crop filter: cuts a block-aligned rectangle out of the textures of
// a HAP frame by copying whole rows of blocks, and can change the HAP variant
// on the way by rewriting blocks (no full decode or encode of the frame).

#include "media/filter_graph.h"
#include "media/hap_frame.h"

#include <cstdint>

struct DxtEncContext;

namespace filters {

enum HapCodecConversion : uint32_t {
    HapConversion_None = 0,
    HapConversion_DropAlpha = 1,      // HAP Alpha, HAP Q Alpha -> HAP, HAP Q
    HapConversion_KeepAlphaOnly = 2,  // HAP Alpha, HAP Q Alpha -> HAP Alpha-Only
    HapConversion_AddOpaqueAlpha = 3, // HAP, HAP Q -> HAP Alpha, HAP Q Alpha
    HapConversion_AlphaToWhite = 4,   // HAP Alpha-Only -> HAP Alpha
};

struct DxtCropParams {
    uint32_t width;
    uint32_t height;
    uint32_t codec; // HapFrameCodec of the source frames
    uint32_t left;  // multiple of 4
    uint32_t top;   // multiple of 4
    uint32_t right;
    uint32_t bottom;
    uint32_t conversion; // HapCodecConversion
};

// Re-encodes blocks whose colours cannot be carried over as they stand.
struct DxtBlockReencoder {
    DxtEncContext* encoder; // a 4x4 DXT5 encoder, made on first use
};

// Writes block_count output blocks from as many input blocks.
using DxtBlockConverter = void (*)(uint8_t* out, const uint8_t* in, uint32_t block_count,
    DxtBlockReencoder* reencoder);

void dxt1_to_dxt5_blocks(uint8_t* out, const uint8_t* in, uint32_t block_count, DxtBlockReencoder* reencoder);
void dxt5_to_dxt1_blocks(uint8_t* out, const uint8_t* in, uint32_t block_count, DxtBlockReencoder* reencoder);
void dxt5_to_rgtc1_blocks(uint8_t* out, const uint8_t* in, uint32_t block_count, DxtBlockReencoder* reencoder);
void rgtc1_to_dxt5_blocks(uint8_t* out, const uint8_t* in, uint32_t block_count, DxtBlockReencoder* reencoder);

void dxt_block_reencoder_free(DxtBlockReencoder* reencoder);

struct DxtCropContext {
    VideoFrame* output; // owned
    uint32_t src_codec;
    uint32_t out_codec;
    uint32_t conversion;
    uint32_t src_width, src_height;
    uint32_t out_width, out_height;
    uint32_t left, top, right, bottom;
    uint32_t use_converter;
    uint64_t src_offset[2];
    uint32_t row_bytes[2];
    uint32_t row_count;
    uint8_t texture_count;
    uint8_t first_texture;
    uint32_t converter_blocks;
    DxtBlockConverter converter;
    // Row geometry of each texture, used to keep reads inside the input.
    uint32_t src_linesize[2];
    uint32_t out_linesize[2];
    uint32_t src_block_bytes[2];
    DxtBlockReencoder reencoder;
};

void compute_dxt_crop_size(uint32_t* out_width, uint32_t* out_height, uint32_t width, uint32_t height, uint32_t left,
    uint32_t top, uint32_t right, uint32_t bottom);
void get_dxt_crop_output_size(uint32_t* out_width, uint32_t* out_height, const DxtCropParams& params);

FilterNode* create_dxt_crop_filter(const DxtCropParams& params);
void process_dxt_crop_filter(FilterNode* node);
void close_dxt_crop_filter(FilterNode* node);

} // namespace filters
