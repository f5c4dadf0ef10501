#pragma once
// Pieces of the texture encoder shared between its source files: the
// installation steps of each codec family and the block routines and kernels
// that more than one family uses.

#include <cstdint>

#include "codec/dxtenc.h"
#include "codec/texture_types.h"

// One texture kind of the encoder: the textures it writes, by their block
// types (one, or scaled YCoCg colours then their alpha), and its own set-up,
// run by dxtenc_init after the common validation: it fills the block
// routine(s) and the slots of its kind and returns 0, or 1 after one line to
// the log when it cannot serve the request.
struct DxtEncCodecRow {
    DxtEncCodec codec;
    const char* name;
    uint32_t texture_count;
    TextureBlock blocks[2];
    int32_t (*setup)(DxtEncContext* ctx);
};

// The row of a kind; null for a value that is none.
const DxtEncCodecRow* dxtenc_codec_row(DxtEncCodec codec);

// Installation steps run by dxtenc_init once the common validation passed
// (quality 1 to 3, and for codec 6 an input format other than 7). They read
// ctx->codec, ctx->quality, ctx->pixel_format, ctx->no_alpha and
// ctx->simd_mask, fill the block routine(s) and the slots of their family and
// return 0, or 1 after printing one line when they cannot serve the request.
int dxtenc_setup_ycocg(DxtEncContext* ctx); // codecs 4 and 5
int dxtenc_setup_bc7(DxtEncContext* ctx);   // codec 6

// --- DXT5 alpha and RGTC1 blocks -------------------------------------------

// Block routines of RGTC1 of alpha (also the second texture of codec 5) and of
// RGTC1 of luma.
void rgtc1_block_alpha(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                       const int64_t* line_sizes);
void rgtc1_block_luma(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                      const int64_t* line_sizes);

// Encodes 16 samples with minimum < maximum into an 8-byte alpha/RGTC1 block,
// through the alpha_endpoints_6 and alpha_palette_match slots.
void alpha_block_encode(const DxtEncKernelSlots* slots, const uint8_t* samples, int32_t minimum, int32_t maximum,
                        uint8_t* out);

// Portable alpha kernels.
void alpha_endpoints_6(const uint8_t* samples, uint64_t* low, uint64_t* high);
void alpha_palette_match(const uint8_t* samples, const uint8_t* palette, uint8_t* indices, uint64_t* error);
void alpha_gather_opaque(uint8_t* samples, const uint8_t* p0, const uint8_t* p3, int64_t s0, int64_t s3,
                         uint64_t* minimum, uint64_t* maximum);
// DXT5 alpha half of the fast quality 1: the samples with minimum < maximum,
// and the whole half read through the gather_alpha slot.
void dxt5_alpha_block_fast(uint8_t* out, const uint8_t* samples, int minimum, int maximum);
void dxt5_alpha_half_fast(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                          const int64_t* line_sizes);
// Alpha (or luma) reader of a format; null for a format it does not serve.
DxtGatherAlphaFn dxtenc_alpha_reader(DxtEncPixelFormat format);
DxtGatherLumaFn dxtenc_luma_reader(DxtEncPixelFormat format);

// --- DXT1/DXT5 colour blocks -------------------------------------------------

// 5-bit expansion table (32 bytes) directly followed by the 6-bit one (64).
extern const uint8_t dxt_expand_tables[96];

uint16_t pack_565(const float* colour);
void write_colour_block(const float* start, const float* end, const uint8_t* indices, uint8_t* out);
void write_colour_block_565(const uint8_t* start, const uint8_t* end, const uint8_t* indices, uint8_t* out);
void colour_set_remap_indices(const DxtColourSet* set, const uint8_t* colour_indices, uint8_t* out);
void cluster_fit_single_colour(const DxtEncKernelSlots* slots, const DxtColourSet* set, uint8_t* out);

// Colour-set builder (cs_template instance) of a format; null for
// kDxtEncArgb32f and unknown formats.
DxtLoadRgbxFn dxtenc_colour_set_reader(DxtEncPixelFormat format);

// Planar colour reader of a format for quality 1 (single-colour flag) or 2
// (largest channel range); null for kDxtEncArgb32f and unknown formats.
DxtGatherPlanarFn dxtenc_planar_reader(DxtEncPixelFormat format, int quality);

// Portable range-fit kernels.
void range_fit_optimize(const uint8_t* planar, uint64_t* high, uint64_t* low, RangeFitStats* stats);
void range_fit_match(const uint8_t* planar, uint64_t high, uint64_t low, uint64_t* index_word,
                     const uint8_t* expand_tables);
void range_fit_refine(const uint8_t* planar, uint64_t* high, uint64_t* low, uint64_t index_word,
                      const RangeFitStats* stats);

// The single-colour endpoints of one 8-bit colour, and the whole colour half
// of a block whose 16 pixels (planar, 48 bytes) carry one colour: the block
// of codec/flat_blocks.h where the slots hold its table (DXT1 of 8-bit
// formats).
void dxt_single_colour_pair(int r, int g, int b, uint64_t* high, uint64_t* low);
void dxt_single_colour_block(const DxtEncKernelSlots* slots, const uint8_t* planar, uint8_t* out);

// Colour halves of a run of whole blocks at quality 1, block by block through
// the slots (the portable colour_run_q1).
void dxt_colour_run_fast_q1(const DxtEncKernelSlots* slots, uint8_t* out, int64_t out_step,
                            const uint8_t* const* planes, const int64_t* line_sizes, int64_t step, uint32_t count);

// Colour half of 16 planar pixels (48 bytes) that are not all one colour, by
// the range fit of quality 1.
void dxt_colour_half_range_fit(const DxtEncKernelSlots* slots, const uint8_t* planar, uint8_t* out);

// Squared error of an 8-byte colour half as a reader decodes it, against 16
// planar pixels: red, green and blue differences squared and added up. The
// half is read as DXT1 reads it (three colours and black when the first
// endpoint is not above the second); the halves these encoders write have
// the first endpoint above the second, or both equal with every index 0 or 2,
// so DXT5's reading (always four colours) gives them the same pixels.
uint32_t dxt_colour_half_error(const uint8_t* planar, const uint8_t* block);

// Replaces colour half `out` of 16 planar pixels by the half quality 1 writes
// for them (the single-colour block where `single`, else the range fit)
// where any of the common readings (codec/dxt_readings.h) decodes that one
// strictly closer: the half kept is never farther than quality 1's under
// any of them.
void dxt_colour_half_keep_closer(const DxtEncKernelSlots* slots, const uint8_t* planar, bool single, uint8_t* out);

// Colour half of a DXT1/DXT5 block at quality 1 or 2.
void dxt_colour_block_fast(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                           const int64_t* line_sizes, int quality);
