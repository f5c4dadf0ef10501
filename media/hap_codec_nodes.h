#pragma once
// The nodes that turn pixels into HAP frames and back:
//  - DXT encoder (kind 37): pixels -> the textures of a HAP codec;
//  - HAP encoder (kind 38): textures -> one HAP frame;
//  - HAP decoder (kind 25): one HAP frame -> its textures, still compressed;
//  - DXT decoder (kind 26): textures -> 4-byte pixels.
// Every node keeps one output buffer for its whole life: its output frame is
// valid until the node runs again.

#include "media/filter_graph.h"
#include "media/hap_frame.h"

#include <cstdint>

struct DxtEncoderParams {
    uint32_t codec;          // HapFrameCodec to produce
    uint32_t width, height;  // picture size of the incoming frames
    uint32_t pix_fmt;        // PixFmt of the incoming frames
    uint8_t quality;         // 1, 2 or 3 (anything else is 3)
    uint8_t alpha_from_luma; // HAP Alpha-Only: 1 = the texture holds luma, else alpha
};

struct HapEncoderParams {
    uint32_t codec;         // HapFrameCodec
    uint32_t width, height; // picture size
    uint32_t chunk_count;   // chunks per texture; 0 = no snappy, one chunk
    uint32_t compressor;    // HapCompressor_Snappy or HapCompressor_None
};

struct HapDecoderParams {
    int32_t codec;          // HapFrameCodec of the frames to expect
    uint32_t width, height;
    int32_t hqa_textures;   // HAP Q Alpha only: 0 both, 1 colour only, other alpha only
    uint8_t parallel_chunks; // decode chunked textures in parallel
};

struct DxtDecoderParams {
    int32_t codec; // HapFrameCodec of the input textures
    uint32_t width, height;
    uint8_t threads;        // the texture decoder is told whether it differs from 1
    int32_t out_pix_fmt;    // a packed 4-byte format (Packed RGBA8 or RGBX8)
};

// Whether the DXT encoder node takes frames of `pix_fmt` (a PixFmt): 8- and
// 16-bit integer RGB(A), packed or planar.
bool dxt_encoder_takes_pix_fmt(uint32_t pix_fmt);

FilterNode* create_dxt_encoder_node(const DxtEncoderParams& params);
FilterNode* create_hap_encoder_node(const HapEncoderParams& params);
FilterNode* create_hap_decoder_node(const HapDecoderParams& params);
FilterNode* create_dxt_decoder_node(const DxtDecoderParams& params);

void hap_decoder_process(FilterNode* node);
void dxt_decoder_process(FilterNode* node);
