#pragma once
// BC7 (BPTC) encoder: one 4x4 block of RGBA pixels into one 16-byte block,
// written in modes 1, 5, 6 and 7. The block routines are installed by
// dxtenc_init for texture kind 6; the block-level functions are public so
// they can be driven directly.

#include <cstdint>

#include "codec/dxtenc.h"

// Least-squares terms of one interpolation weight w, with t = w / 64.
struct bc7_weight_terms {
    float t_squared;     // t^2
    float t_one_minus_t; // t (1 - t)
    float one_minus_t_sq; // (1 - t)^2
    float t;
};

extern const bc7_weight_terms kBc7WeightTerms2[4];
extern const bc7_weight_terms kBc7WeightTerms3[8];
extern const bc7_weight_terms kBc7WeightTerms4[16];

// Settings of one block encode.
struct Bc7BlockParams {
    uint32_t partition_limit;    // two-subset partitions to try, at most 64
    uint32_t error_weights[4];   // R, G, B, A
    uint32_t refinement_level;   // extra endpoint refits, mode-5 alpha iterations
    bool luma_metric;            // always false
    bool least_squares;          // one least-squares refit per subset fit
    bool partition_prefilter;    // skip partitions by the filter masks
    bool alpha_mode5;            // blocks with alpha try mode 5
    bool alpha_mode7;            // blocks with alpha try mode 7
};

// Block settings of quality 1, 2 or 3.
Bc7BlockParams bc7_block_params(uint32_t refinement_level, uint32_t partition_limit);

// Input of one subset fit.
struct Bc7SubsetParams {
    uint32_t pixel_count;          // 1 to 16
    const uint8_t* pixels;         // pixel_count x R, G, B, A
    uint32_t weight_count;         // 4, 8 or 16
    const uint32_t* index_weights; // interpolation weights of the index width
    const bc7_weight_terms* weight_terms;
    uint32_t endpoint_bits;        // 5, 6 or 7, without the p-bit
    uint32_t error_weights[4];
    bool m_has_alpha;
    bool pbits;
    bool shared_pbit;
    bool luma_metric;
};

// Output of one subset fit.
struct Bc7SubsetResult {
    uint64_t m_best_overall_err;
    uint8_t endpoint0[4];  // R, G, B, A at endpoint precision, without p-bit
    uint8_t endpoint1[4];
    uint32_t pbits[2];     // with a shared p-bit only the first counts
    uint8_t* indices;      // best indices, one per pixel
    uint8_t* trial_indices; // scratch
};

// Description of one block for the packer.
struct Bc7BlockRecord {
    uint32_t mode;
    uint32_t partition;
    uint8_t colour_indices[16];
    uint8_t alpha_indices[16];
    uint8_t low_endpoints[3][4];
    uint8_t high_endpoints[3][4];
    uint32_t pbits[3][2];
    uint32_t m_rotation;
    uint32_t m_index_selector;
};

// Single-colour table entry.
struct Bc7SolidEndpoint {
    uint16_t error;
    uint8_t lo;
    uint8_t m_hi;
};

// Built by bc7_encode_init; read-only afterwards.
extern Bc7SolidEndpoint g_bc7_mode_1_optimal_endpoints[256][2];
extern Bc7SolidEndpoint g_bc7_mode7_solid_endpoints[256][4];

// Order in which the partition choice tries the two-subset partitions, and
// the masks of its prefilter (indexed by partition 0..34).
extern const uint8_t bc7_partition_order[64];
extern const uint32_t bc7_partition_filter_masks[35];

// Builds the single-colour tables. Thread-safe; the work is done once per
// process, later calls return at once.
void bc7_encode_init();

// Fits one subset for mode 1, 5, 6 or 7 and returns its error.
uint64_t bc7_fit_subset(uint32_t mode, const Bc7SubsetParams& params, Bc7SubsetResult& result,
                        const Bc7BlockParams& block_params);

// Least-squares endpoints from per-pixel indices, on the 0..255 scale.
void bc7_least_squares_alpha(const Bc7SubsetParams& params, const uint8_t* indices, float& e0, float& e1);

// Writes a record as a 16-byte block. Supports every mode.
void bc7_pack_block(uint8_t* out, const Bc7BlockRecord& record);

// Writes the mode-5 block of a block whose 16 pixels all equal `rgba`.
void bc7_encode_solid_block(uint8_t* out, const uint8_t* rgba);

// Encodes 16 RGBA pixels that are not all the same colour.
void bc7_encode_block(uint8_t* out, const uint8_t* pixels, const Bc7BlockParams& params);

// Encodes any 16 RGBA pixels (single-colour blocks included).
void bc7_encode_pixels(uint8_t* out, const uint8_t* pixels, const Bc7BlockParams& params);

// Partition choice for mode 1 or 7 (0..63).
uint32_t bc7_pick_partition(const uint8_t* pixels, const Bc7BlockParams& params, const uint32_t* error_weights,
                            uint32_t mode);

uint64_t bc7_estimate_mode1_error(uint32_t count, const uint8_t* pixels, bool luma_metric,
                                  const uint32_t* error_weights, uint64_t bound);
uint64_t bc7_estimate_mode7_error(uint32_t count, const uint8_t* pixels, bool luma_metric,
                                  const uint32_t* error_weights, uint64_t bound);

// Block routines of qualities 1, 2 and 3, and the common one.
void bc7_block_routine_q1(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                          const int64_t* line_sizes);
void bc7_block_routine_q2(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                          const int64_t* line_sizes);
void bc7_block_routine_q3(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                          const int64_t* line_sizes);
void bc7_block_routine(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                       const int64_t* line_sizes, uint32_t refinement_level, uint32_t partition_limit);

// Block loader of an input format (null for kDxtEncArgb32f and unknown
// formats).
// `opaque` picks the variant that writes alpha 255 without reading alpha.
Bc7LoadBlockFn bc7_loader_for_format(DxtEncPixelFormat format, bool opaque);
