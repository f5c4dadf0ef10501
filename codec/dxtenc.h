#pragma once
// Texture block encoder ("DxtEnc"): DXT1, DXT5, RGTC1, scaled YCoCg-DXT5 and
// BC7 blocks from frames in sixteen input formats.
//
// Usage: set `no_alpha` in a DxtEncContext, call dxtenc_init once, allocate
// dxtenc_output_size bytes, then call dxtenc_encode_frame per frame. Every
// choice by codec, quality, input format and processor is made by dxtenc_init,
// which stores function pointers in the context's kernel slot table; block
// routines only call through that table.

#include <cstdint>

#include "codec/texture_types.h" // DxtEncCodec, the texture kinds
#include "codec/ycocg_block.h"

// 1 fastest, 2 medium, 3 best.
using DxtEncQuality = uint8_t;

// Input pixel format (see dxtenc_is_packed_format and friends). Packed
// formats first, then planar ones; 16-bit samples are little-endian.
using DxtEncPixelFormat = int32_t;
enum : DxtEncPixelFormat {
    kDxtEncArgb8 = 0,
    kDxtEncBgra8 = 1,
    kDxtEncBgra8BottomUp = 2, // bottom row first
    kDxtEncRgba8 = 3,
    kDxtEncArgb16 = 4,
    kDxtEncArgb16Half = 5, // 32768 is full scale
    kDxtEncRgba16 = 6,
    kDxtEncArgb32f = 7,
    kDxtEncRgb8 = 8,
    kDxtEncBgr8 = 9,
    kDxtEncPlanarRgba8 = 10,
    kDxtEncPlanarRgb8 = 11,
    kDxtEncPlanarRgb10 = 12,
    kDxtEncPlanarRgb12 = 13,
    kDxtEncPlanarRgba16 = 14,
    kDxtEncPlanarRgb16 = 15,
};
constexpr int kDxtEncPixelFormatCount = 16;

// Partial blocks at the right and bottom edges. Any other value pads with
// zero.
using DxtEncPadMode = int32_t;
enum : DxtEncPadMode {
    kDxtEncPadRepeat = 0,      // repeat the last pixel and row
    kDxtEncPadOpaqueBlack = 1,
    kDxtEncPadZero = 2,
    kDxtEncPadNone = 3,        // partial blocks are not encoded
};

// Processor feature mask: 0x08 vector kernels allowed, 0x20 AVX, 0x40 FMA,
// 0x80 AVX2.
using SimdMask = uint32_t;
enum : SimdMask {
    kSimdAllowed = 0x08,
    kSimdAvx = 0x20,
    kSimdFma = 0x40,
    kSimdAvx2 = 0x80,
};

// ---------------------------------------------------------------------------
// Records passed to the kernels

// Statistics of a planar block, filled by range_fit_optimize: two 16-byte
// rows the vector kernels store whole, each with a zero in its last entry.
struct alignas(16) RangeFitStats {
    int32_t sum[4];  // red, green, blue sums over the 16 pixels, then 0
    int32_t mean[4]; // (sum + 8) >> 4 of each, then 0
};

// Distinct colours of one 4x4 block, in first-seen order. The points and the
// weights start on 32-byte boundaries for the vector kernels.
struct alignas(32) DxtColourSet {
    uint64_t count;                  // 1..16
    alignas(32) float points[16][4]; // red, green, blue / 255; fourth float unused
    float weights[16];               // sqrt(pixel count), filled by the cluster fit
    int32_t remap[16];               // per pixel, the index of its colour
    int32_t pixel_counts[16];
};

// Best result of the cluster search so far.
struct alignas(16) ClusterBestFit {
    float start[4];
    float end[4];
    float error;
};

struct DxtEncKernelSlots;
struct Dxt1FlatCodes;

// Block routine: encodes the 4x4 block whose top-left samples the 4 plane
// pointers address into one output block.
using DxtBlockRoutine = void (*)(const DxtEncKernelSlots* slots, uint8_t* out,
                                 const uint8_t* const* planes, const int64_t* line_sizes);

// ---------------------------------------------------------------------------
// Kernel slot types

using DxtPadBlockFn = void (*)(uint8_t* pad, const uint8_t* const* planes, const int64_t* line_sizes,
                               uint16_t columns, uint16_t rows);
using DxtGatherAlphaFn = void (*)(uint8_t* samples, const uint8_t* p0, const uint8_t* p3, int64_t s0,
                                  int64_t s3, uint64_t* minimum, uint64_t* maximum);
using DxtGatherLumaFn = void (*)(uint8_t* samples, const uint8_t* p0, const uint8_t* p1, const uint8_t* p2,
                                 int64_t s0, int64_t s1, int64_t s2, uint64_t* minimum, uint64_t* maximum);
using DxtAlphaEndpointsFn = void (*)(const uint8_t* samples, uint64_t* low, uint64_t* high);
using DxtAlphaPaletteMatchFn = void (*)(const uint8_t* samples, const uint8_t* palette, uint8_t* indices,
                                        uint64_t* error);

using YcocgLoadPackedFn = void (*)(YcocgBlock* block, const uint8_t* pixels, int64_t line_size,
                                   uint64_t* all_black);
using YcocgLoadPlanarFn = void (*)(YcocgBlock* block, const uint8_t* p0, const uint8_t* p1, const uint8_t* p2,
                                   int64_t s0, int64_t s1, int64_t s2, uint64_t* all_black);
using YcocgEmitYFn = void (*)(uint8_t* out, YcocgBlock* block);
using YcocgEmitCocgFn = void (*)(uint8_t* out, YcocgChroma* chroma); // out = byte 8 of the block
using YcocgCocgStartFn = void (*)(const float* pairs /* low Co, low Cg, high Co, high Cg */,
                                  CocgEndpoints* start);
using YcocgCocgFlatSearchFn = void (*)(const YcocgChroma* chroma, float* best_error, const CocgEndpoints* candidate,
                                       float* distances /* D0..D3 */, CocgEndpoints* best);
using YcocgCocgIndicesFn = void (*)(const CocgDistTable* table, uint32_t* index_word);
using YcocgCocgSearchFn = void (*)(const YcocgChroma* chroma, float* best_error, CocgEndpoints* candidate,
                                   CocgDistTable* table, CocgEndpoints* best, CocgSearchScratch* scratch);
// The lane (0..7) of `palettes` whose error improves on *best_error, which it
// then holds, or -1; d1: the pixels' distances to the low endpoint, d0 (16 x
// 8): to each lane's high endpoint.
using YcocgCocgLanesFn = int32_t (*)(const YcocgChroma* chroma, const float* d1, const float (*d0)[8],
                                     const CocgLanePalettes* palettes, float* best_error);
// Quality 3, a block of more than one chroma value: the search from the
// start codes at scale entry `entry`; *best_error and *best are the best
// error and candidate, in and out.
using YcocgCocgQ3SearchFn = void (*)(const YcocgChroma* chroma, int32_t entry, const CocgEndpoints* start,
                                     float* best_error, CocgEndpoints* best);

using DxtGatherPlanarFn = void (*)(uint8_t* planar /* 48 bytes */, const uint8_t* p0, const uint8_t* p1,
                                   const uint8_t* p2, int64_t s0, int64_t s1, int64_t s2, uint64_t* result);
using RangeFitMatchFn = void (*)(const uint8_t* planar, uint64_t high, uint64_t low, uint64_t* index_word,
                                 const uint8_t* expand_tables);
using RangeFitOptimizeFn = void (*)(const uint8_t* planar, uint64_t* high, uint64_t* low, RangeFitStats* stats);
using RangeFitRefineFn = void (*)(const uint8_t* planar, uint64_t* high, uint64_t* low, uint64_t index_word,
                                  const RangeFitStats* stats);
// Colour halves of `count` whole blocks side by side at quality 1: block i
// reads the planes at i * `step` bytes and writes its 8 bytes at
// out + i * `out_step`.
using DxtColourRunFn = void (*)(const DxtEncKernelSlots* slots, uint8_t* out, int64_t out_step,
                                const uint8_t* const* planes, const int64_t* line_sizes, int64_t step,
                                uint32_t count);
using DxtLoadRgbxFn = void (*)(float (*points)[4], uint64_t* count, int32_t* remap_then_counts,
                               const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int64_t s0, int64_t s1,
                               int64_t s2);
using DxtWriteColourBlockFn = void (*)(const float* start, const float* end, const uint8_t* indices,
                                       uint8_t* out);
using DxtWriteColourBlock565Fn = void (*)(const uint8_t* start, const uint8_t* end, const uint8_t* indices,
                                          uint8_t* out);
using ClusterPrincipalAxisFn = void (*)(float* axis, const float (*points)[4], const float* weights, uint64_t n);
using ClusterProjectFn = void (*)(float* projections, const float (*points)[4], const float* axis);
using ClusterSortFn = void (*)(const float* projections, uint8_t* order);
using ClusterPartialSumsFn = void (*)(const float (*weighted_points)[4], float* sums);
using ClusterSearchTableFn = void (*)(ClusterBestFit* best, uint8_t* best_triple, const float* sums,
                                      const uint64_t* records, const uint8_t* triples);
using ClusterSearchSplitFn = void (*)(ClusterBestFit* best, uint8_t* best_triple, const float* sums);
using ClusterSearch16Fn = void (*)(ClusterBestFit* best, uint8_t* best_triple, const float* sums,
                                   const float* reciprocal_determinants, const uint64_t* records,
                                   const uint8_t* triples);
using Bc7LoadBlockFn = void (*)(uint8_t* pixels /* 16 x RGBA */, const uint8_t* p0, const uint8_t* p1,
                                const uint8_t* p2, const uint8_t* p3, int64_t s0, int64_t s1, int64_t s2,
                                int64_t s3);

// Number of entries of the per-count slot arrays.
constexpr int kClusterCounts = 15;      // n = 2..16, entry n - 2
constexpr int kClusterTableCounts = 14; // n = 2..15, entry n - 2
constexpr int kYcocgScales = 3;         // scale 1, 2, 4: entry scale >> 1

// The kernel slot table. A slot is filled only for the configurations that
// use it; the others keep whatever the context held and are never called.
struct DxtEncKernelSlots {
    DxtPadBlockFn pad_block;
    DxtGatherAlphaFn gather_alpha;
    DxtGatherLumaFn gather_luma;
    DxtAlphaEndpointsFn alpha_endpoints_6;
    DxtAlphaPaletteMatchFn alpha_palette_match;
    YcocgLoadPackedFn ycocg_load_packed;
    YcocgLoadPlanarFn ycocg_load_planar;
    YcocgEmitYFn ycocg_emit_y;
    YcocgEmitCocgFn ycocg_emit_cocg;
    YcocgEmitCocgFn ycocg_emit_cocg_flat;
    YcocgCocgStartFn ycocg_cocg_start[kYcocgScales];
    YcocgCocgStartFn ycocg_cocg_start_flat[kYcocgScales];
    YcocgCocgFlatSearchFn ycocg_cocg_flat_search[kYcocgScales];
    YcocgCocgIndicesFn ycocg_cocg_indices;
    YcocgCocgSearchFn ycocg_cocg_search[kYcocgScales];
    YcocgCocgSearchFn ycocg_cocg_search_more[kYcocgScales];
    DxtGatherPlanarFn gather_planar_q1;
    DxtGatherPlanarFn gather_planar_q2;
    RangeFitMatchFn range_fit_match;
    RangeFitOptimizeFn range_fit_optimize;
    RangeFitRefineFn range_fit_refine;
    DxtLoadRgbxFn load_rgbx_block;
    DxtWriteColourBlockFn write_colour_block;
    DxtWriteColourBlock565Fn write_colour_block_565;
    ClusterPrincipalAxisFn principal_axis[kClusterCounts];
    ClusterProjectFn project_on_axis[kClusterCounts];
    ClusterSortFn sort_projections[kClusterCounts];
    ClusterPartialSumsFn cluster_partial_sums[kClusterCounts];
    ClusterSearchTableFn cluster_search_a[kClusterTableCounts];
    ClusterSearchTableFn cluster_search_b[kClusterTableCounts];
    ClusterSearchTableFn cluster_search_c[kClusterTableCounts];
    ClusterSearchTableFn cluster_search_d[kClusterTableCounts];
    ClusterSearchSplitFn cluster_search_e[kClusterCounts];
    ClusterSearch16Fn cluster_search_16[4];
    Bc7LoadBlockFn bc7_load_block;
    // After the slots above, whose order is the documented one: DXT1 and
    // DXT5 at quality 1 encode the colour halves of a block row's whole
    // blocks through this slot (the portable kernel drives the range-fit
    // slots block by block; the vector ones run the fit on batches of
    // blocks).
    DxtColourRunFn colour_run_q1;
    // YCoCg at quality 2 with the portable pair steps or vector lanes: the
    // candidates of one low endpoint side by side.
    YcocgCocgLanesFn ycocg_cocg_lanes;
    // YCoCg at quality 3: the search of a block of more than one chroma value.
    YcocgCocgQ3SearchFn ycocg_cocg_q3_search;
    // Blocks of one 8-bit colour, chosen for every common reading of the
    // codes (codec/flat_blocks.h): DXT1 of an 8-bit format through this
    // table (null otherwise, and the single-colour pairs hold), scaled YCoCg
    // of an 8-bit format where the flag is set.
    const Dxt1FlatCodes* dxt1_flat_codes;
    bool ycocg_flat_every_reading;
};

constexpr int kDxtEncMaxSlices = 64;

struct DxtEncContext {
    DxtEncKernelSlots slots;
    DxtBlockRoutine block_routine;
    DxtBlockRoutine second_block_routine; // codec 5 only: the RGTC1 alpha texture
    uint8_t no_alpha;                     // set by the caller before dxtenc_init
    DxtEncCodec codec;
    DxtEncPixelFormat pixel_format;
    DxtEncPadMode pad_mode;
    uint16_t slice_count; // 0 or 1: one slice
    uint16_t width;
    uint16_t height;
    uint16_t slice_start_row[kDxtEncMaxSlices];
    uint16_t slice_row_count[kDxtEncMaxSlices];
    // Set-up inputs kept for the installation steps of each codec family.
    DxtEncQuality quality;
    SimdMask simd_mask; // after dxtenc_cpu_features and the quality-3 rule
};

// Returns 0 when the context is ready, 1 when the configuration is rejected
// (one line has then gone to the log sink as an error). `threads` 0 means
// one slice per logical processor.
int32_t dxtenc_init(DxtEncContext* ctx, uint16_t width, uint16_t height, DxtEncCodec codec, DxtEncQuality quality,
                    DxtEncPixelFormat pixel_format, DxtEncPadMode pad_mode, int32_t threads, SimdMask simd_mask);

// Byte size of one encoded frame (for codec 5 both textures).
uint32_t dxtenc_output_size(uint16_t width, uint16_t height, DxtEncCodec codec, DxtEncPadMode pad_mode);

// Encodes one frame. `planes` and `line_sizes` have 4 entries each; formats
// without a plane pass null and 0. `out` holds dxtenc_output_size bytes.
void dxtenc_encode_frame(const DxtEncContext* ctx, uint8_t* out, const uint8_t* const* planes,
                         const int64_t* line_sizes);

// `mask` with the bits of instruction sets this processor lacks cleared.
SimdMask dxtenc_cpu_features(SimdMask mask);

// Sets `slice_count` (and the slice rows) from a thread count and the height.
void dxtenc_set_threads(DxtEncContext* ctx, int32_t threads);

int dxtenc_is_packed_format(DxtEncPixelFormat format);
