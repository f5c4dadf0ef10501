#pragma once
// DXT colour gathers: the 16 pixels of one block as planar red, green and
// blue bytes (48 bytes, stored aligned), with either the single-colour flag
// (quality 1) or the largest channel range (quality 2). Included only by the
// group files of this folder; every function is a template on the group's
// policy type.

#include <immintrin.h>

#include <cstdint>

#include "codec/simd/channel_gather.h"

namespace dxt_simd {

// Mode 0: *result = 1 when all pixels carry pixel 0's colour, else 0.
// Mode 1: *result = the largest of the three channel ranges.
template <class Isa, int F, int Mode>
void gather_planar_vec(uint8_t* planar, const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int64_t s0,
                       int64_t s1, int64_t s2, uint64_t* result)
{
    __m128i ch[3];
    gather_rgb_bytes<Isa, F>(p0, p1, p2, s0, s1, s2, ch);
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
        _mm_store_si128(reinterpret_cast<__m128i*>(planar + 16 * c), ch[c]);
    if constexpr (Mode == 0) {
        const __m128i first = _mm_setzero_si128(); // shuffle control: byte 0 everywhere
        __m128i same = _mm_cmpeq_epi8(ch[0], _mm_shuffle_epi8(ch[0], first));
        same = _mm_and_si128(same, _mm_cmpeq_epi8(ch[1], _mm_shuffle_epi8(ch[1], first)));
        same = _mm_and_si128(same, _mm_cmpeq_epi8(ch[2], _mm_shuffle_epi8(ch[2], first)));
        *result = _mm_movemask_epi8(same) == 0xFFFF ? 1 : 0;
    } else {
        uint64_t range = 0;
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            uint64_t lo, hi;
            byte_min_max<Isa>(ch[c], &lo, &hi);
            range = hi - lo > range ? hi - lo : range;
        }
        *result = range;
    }
}

} // namespace dxt_simd
