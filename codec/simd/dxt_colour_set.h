#pragma once
// Colour-set builder of the cluster fit: the distinct colours of one block in
// the order of their first pixel, with the pixel map and the counts. Each
// pixel's key is compared with all sixteen at once; the colours are the
// pixels equal to no earlier one. Included only by the group files of this
// folder; every function is a template on the group's policy type.

#include <immintrin.h>

#include <cstdint>

#include "codec/simd/channel_gather.h"

namespace dxt_simd {

template <class Isa, int F>
void colour_set_vec(float (*colours)[4], uint64_t* count, int32_t* map_then_counts, const uint8_t* p0,
                    const uint8_t* p1, const uint8_t* p2, int64_t s0, int64_t s1, int64_t s2)
{
    // Keys red | green << 8 | blue << 16, four pixels (one row) a vector.
    __m128i ch[3];
    gather_rgb_bytes<Isa, F>(p0, p1, p2, s0, s1, s2, ch);
    const __m128i zero = _mm_setzero_si128();
    const __m128i rg_lo = _mm_unpacklo_epi8(ch[0], ch[1]), rg_hi = _mm_unpackhi_epi8(ch[0], ch[1]);
    const __m128i b_lo = _mm_unpacklo_epi8(ch[2], zero), b_hi = _mm_unpackhi_epi8(ch[2], zero);
    const __m128i keys[4] = {_mm_unpacklo_epi16(rg_lo, b_lo), _mm_unpackhi_epi16(rg_lo, b_lo),
                             _mm_unpacklo_epi16(rg_hi, b_hi), _mm_unpackhi_epi16(rg_hi, b_hi)};
    alignas(16) uint32_t key_of[16];
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r)
        _mm_store_si128(reinterpret_cast<__m128i*>(key_of + 4 * r), keys[r]);

    // equal[k]: bit j set when pixel j has pixel k's key.
    uint32_t equal[16];
    uint32_t leaders = 0; // the first pixel of each colour
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) {
        const __m128i key = _mm_set1_epi32(static_cast<int32_t>(key_of[k]));
        const __m128i low = _mm_packs_epi32(_mm_cmpeq_epi32(keys[0], key), _mm_cmpeq_epi32(keys[1], key));
        const __m128i high = _mm_packs_epi32(_mm_cmpeq_epi32(keys[2], key), _mm_cmpeq_epi32(keys[3], key));
        equal[k] = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        leaders |= static_cast<uint32_t>((equal[k] & ((1u << k) - 1u)) == 0) << k;
    }
    // Colours are numbered in the order of their first pixels.
    for (int k = 0; k < 16; ++k) {
        const int first = __builtin_ctz(equal[k]);
        map_then_counts[k] = __builtin_popcount(leaders & ((1u << first) - 1u));
    }
    int32_t* counts = map_then_counts + 16;
    const __m128 inverse_scale = _mm_set1_ps(255.0f);
    uint32_t colour = 0;
    for (uint32_t rest = leaders; rest != 0; rest &= rest - 1u, ++colour) {
        const int k = __builtin_ctz(rest);
        const __m128i key = _mm_cvtsi32_si128(static_cast<int32_t>(key_of[k]));
        _mm_store_ps(colours[colour],
                     _mm_div_ps(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(key)), inverse_scale)); // fourth: 0 / 255
        counts[colour] = __builtin_popcount(equal[k]);
    }
    *count = colour;
}

} // namespace dxt_simd
