#pragma once
// Colour-set builder of the cluster fit: the distinct colours of one block in
// the order of their first pixel, with the pixel map and the counts. One
// colour is compared with whole rows of keys at once, and the walk ends as
// soon as every pixel is assigned. Included only by the group files of this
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

    __m128i map[4] = {zero, zero, zero, zero};
    int32_t* counts = map_then_counts + 16;
    const __m128 inverse_scale = _mm_set1_ps(255.0f);
    uint32_t assigned = 0; // bit k: pixel k belongs to a colour already
    uint32_t colour = 0;
    while (assigned != 0xFFFFu) {
        const int first = __builtin_ctz(~assigned);
        const __m128i key = _mm_set1_epi32(static_cast<int32_t>(key_of[first]));
        _mm_store_ps(colours[colour],
                     _mm_div_ps(_mm_cvtepi32_ps(_mm_cvtepu8_epi32(key)), inverse_scale)); // fourth: 0 / 255
        const __m128i label = _mm_set1_epi32(static_cast<int32_t>(colour));
        uint32_t members = 0;
        for (int r = first >> 2; r < 4; ++r) {
            const __m128i eq = _mm_cmpeq_epi32(keys[r], key);
            const uint32_t bits = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(eq))) << (4 * r);
            // No pixel before `first` has this key (it would have taken
            // `first` along), so every equal pixel joins now.
            map[r] = _mm_blendv_epi8(map[r], label, eq);
            members |= bits;
        }
        counts[colour] = __builtin_popcount(members);
        assigned |= members;
        ++colour;
    }
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r)
        _mm_store_si128(reinterpret_cast<__m128i*>(map_then_counts + 4 * r), map[r]);
    *count = colour;
}

} // namespace dxt_simd
