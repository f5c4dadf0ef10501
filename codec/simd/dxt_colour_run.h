#pragma once
// Colour halves of a run of whole DXT blocks at quality 1: the range fit of
// codec/simd/dxt_range_fit.h over several blocks at a time. Each step runs
// over a batch of blocks before the next starts, so the long dependent chains
// of one block (the power steps, the divisions, the table look-ups) overlap
// with those of the other blocks of the batch. Every block goes through the
// very steps of the single-block kernels, in their order, so the output is
// theirs bit for bit. Included only by the group files of this folder; every
// function is a template on the group's policy type.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "codec/dxtenc.h"
#include "codec/dxtenc_internal.h"
#include "codec/simd/channel_gather.h"
#include "codec/simd/dxt_range_fit.h"

namespace dxt_simd {

// The 8 bytes of a colour half from its endpoints and index word (the block
// writer of the portable driver).
template <class Isa>
[[gnu::always_inline]] inline void write_colour_half(uint8_t* out, uint64_t high, uint64_t low, uint32_t w)
{
    uint64_t block;
    if (w == 0)
        block = high & 0xFFFF;
    else if (high < low)
        block = low | (high << 16) | (uint64_t{w ^ 0x55555555u} << 32);
    else
        block = high | (low << 16) | (uint64_t{w} << 32);
    std::memcpy(out, &block, 8);
}

template <class Isa, int F, bool Wide>
void colour_run_q1_vec(const DxtEncKernelSlots* slots, uint8_t* out, int64_t out_step, const uint8_t* const* planes,
                       const int64_t* line_sizes, int64_t step, uint32_t count)
{
    constexpr int kBatch = 8;
    constexpr bool kPlanar = F >= kDxtEncPlanarRgba8;
    alignas(32) uint8_t planar[kBatch][48];
    alignas(16) RangeFitStats stats[kBatch];
    uint64_t high[kBatch], low[kBatch], word[kBatch];
    uint8_t* target[kBatch];
    __m128i cov_a[kBatch], cov_b[kBatch], dir[kBatch], limits[kBatch];
    __m128 extents[kBatch];

    const uint8_t* p0 = planes[0];
    const uint8_t* p1 = kPlanar ? planes[1] : nullptr;
    const uint8_t* p2 = kPlanar ? planes[2] : nullptr;
    const int64_t s0 = line_sizes[0], s1 = kPlanar ? line_sizes[1] : 0, s2 = kPlanar ? line_sizes[2] : 0;

    uint32_t left = count;
    while (left > 0) {
        const int n = left < kBatch ? static_cast<int>(left) : kBatch;
        left -= static_cast<uint32_t>(n);

        // Gather; blocks of one colour are written at once, the others queue.
        int m = 0;
        for (int b = 0; b < n; ++b) {
            __m128i ch[3];
            gather_rgb_bytes<Isa, F>(p0, p1, p2, s0, s1, s2, ch);
            p0 += step;
            if constexpr (kPlanar) {
                p1 += step;
                p2 += step;
            }
            uint8_t* dst = planar[m];
#pragma GCC unroll 3
            for (int c = 0; c < 3; ++c)
                _mm_store_si128(reinterpret_cast<__m128i*>(dst + 16 * c), ch[c]);
            const __m128i first = _mm_setzero_si128(); // shuffle control: byte 0 everywhere
            __m128i same = _mm_cmpeq_epi8(ch[0], _mm_shuffle_epi8(ch[0], first));
            same = _mm_and_si128(same, _mm_cmpeq_epi8(ch[1], _mm_shuffle_epi8(ch[1], first)));
            same = _mm_and_si128(same, _mm_cmpeq_epi8(ch[2], _mm_shuffle_epi8(ch[2], first)));
            if (_mm_movemask_epi8(same) == 0xFFFF) {
                dxt_single_colour_block(slots, dst, out);
            } else {
                target[m] = out;
                ++m;
            }
            out += out_step;
        }

        // The endpoint estimate: sums per block, directions four blocks at a
        // time (the lanes past the queue hold zeros), extreme pixels per block.
        for (int i = 0; i < m; ++i) {
            const __m128i* c8 = reinterpret_cast<const __m128i*>(planar[i]);
            optimize_sums<Isa, Wide>(c8, &stats[i], &cov_a[i], &cov_b[i]);
            extents[i] = channel_extents<Isa>(c8);
        }
        for (int i = m; i < ((m + 3) & ~3); ++i) {
            cov_a[i] = cov_b[i] = _mm_setzero_si128();
            extents[i] = _mm_setzero_ps();
        }
        for (int i = 0; i < m; i += 4)
            optimize_direction_x4<Isa>(&cov_a[i], &cov_b[i], &extents[i], &dir[i]);
        for (int i = 0; i < m; ++i)
            optimize_extremes<Isa, Wide>(reinterpret_cast<const __m128i*>(planar[i]), dir[i], &high[i], &low[i]);
        // The match: palettes first, then the indices.
        for (int i = 0; i < m; ++i)
            match_palette<Isa, Wide>(high[i], low[i], &dir[i], &limits[i]);
        for (int i = 0; i < m; ++i)
            word[i] = high[i] != low[i]
                          ? match_indices<Isa, Wide>(reinterpret_cast<const __m128i*>(planar[i]), dir[i], limits[i])
                          : 0;
        // The refinement (its sums, then its floating-point solve), then a
        // new match where it moved an endpoint. Blocks whose indices are all
        // alike take the single-colour endpoints of their mean instead.
        uint64_t new_high[kBatch], new_low[kBatch];
        __m128i num_h[kBatch], num_l[kBatch];
        int32_t determinant[kBatch];
        bool uniform[kBatch];
        for (int i = 0; i < m; ++i) {
            const uint32_t w = static_cast<uint32_t>(word[i]);
            uniform[i] = (w ^ (w << 2)) < 4;
            if (!uniform[i])
                refine_sums<Isa, Wide>(reinterpret_cast<const __m128i*>(planar[i]), word[i], &stats[i], &num_h[i],
                                       &num_l[i], &determinant[i]);
        }
        for (int i = 0; i < m; ++i) {
            if (uniform[i])
                dxt_single_colour_pair(stats[i].mean[0], stats[i].mean[1], stats[i].mean[2], &new_high[i],
                                       &new_low[i]);
            else
                refine_codes<Isa>(num_h[i], num_l[i], determinant[i], &new_high[i], &new_low[i]);
        }
        for (int i = 0; i < m; ++i)
            match_palette<Isa, Wide>(new_high[i], new_low[i], &dir[i], &limits[i]);
        for (int i = 0; i < m; ++i) {
            if (new_high[i] != high[i] || new_low[i] != low[i])
                word[i] = new_high[i] != new_low[i] ? match_indices<Isa, Wide>(
                                                          reinterpret_cast<const __m128i*>(planar[i]), dir[i], limits[i])
                                                    : 0;
            write_colour_half<Isa>(target[i], new_high[i], new_low[i], static_cast<uint32_t>(word[i]));
        }
    }
}

} // namespace dxt_simd
