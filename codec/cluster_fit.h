#pragma once
// Colour cluster fit of DXT1 and DXT5 colour blocks: the colour fit of
// quality 3, and of quality-2 blocks whose largest channel range is 15 or
// more. The block's distinct colours are sorted along their principal axis
// and every cut of the sorted list into the four palette entries is solved by
// least squares, snapped to 5:6:5 and scored; the best cut is written.

#include <cstdint>

#include "codec/dxtenc.h"

// Fills the per-count cluster-fit slots (axis, projection, sort, partial
// sums and the search kernels) with the portable kernels.
void dxtenc_setup_cluster_slots(DxtEncKernelSlots* slots);

// Cluster fit of one block. `alpha` 0: writes the 8-byte colour block;
// `alpha` 1 (DXT5): writes the alpha half (as RGTC1 of alpha) in bytes 0-7 and
// the colour block in bytes 8-15.
void dxt_colour_block_cluster(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                              const int64_t* line_sizes, int alpha);

// Colour half of one block by the cluster fit, or the block quality 1 writes
// for the same pixels where a reader decodes that one closer. `planar`: the
// block's pixels as the planar reader gave them (a block of channel range 15
// or more), or null to read them through the gather_planar_q1 slot; without
// that slot (the float format) the cluster fit's block stays.
void cluster_fit_colour_half(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                             const int64_t* line_sizes, const uint8_t* planar);

// Block routines of DXT1 and DXT5 at quality 3.
void dxt1_block_cluster(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                        const int64_t* line_sizes);
void dxt5_block_cluster(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                        const int64_t* line_sizes);

// Cluster fit of a colour set of n = 2..16 colours whose weights are filled;
// writes the 8-byte colour block.
void cluster_fit_search(const DxtEncKernelSlots* slots, const DxtColourSet* set, uint8_t* out, uint64_t n);

// Indices of the sorted positions from the best partition (i, j, k), spread
// to the pixels, and the block written through the write_colour_block slot.
void cluster_assign_indices(const DxtEncKernelSlots* slots, const DxtColourSet* set, uint8_t* out,
                            const ClusterBestFit* best, const uint8_t* triple, uint64_t n, const uint8_t* order);
