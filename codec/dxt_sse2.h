#pragma once
// Small SSE2 helpers of the DXT colour kernels (SSE2 is part of the x86-64
// base instruction set).

#include <emmintrin.h>

// Largest minus smallest of the 16 unsigned bytes of v.
inline int dxt_byte_range(__m128i v)
{
    __m128i mn = _mm_min_epu8(v, _mm_srli_si128(v, 8));
    __m128i mx = _mm_max_epu8(v, _mm_srli_si128(v, 8));
    mn = _mm_min_epu8(mn, _mm_srli_si128(mn, 4));
    mx = _mm_max_epu8(mx, _mm_srli_si128(mx, 4));
    mn = _mm_min_epu8(mn, _mm_srli_si128(mn, 2));
    mx = _mm_max_epu8(mx, _mm_srli_si128(mx, 2));
    mn = _mm_min_epu8(mn, _mm_srli_si128(mn, 1));
    mx = _mm_max_epu8(mx, _mm_srli_si128(mx, 1));
    return (_mm_cvtsi128_si32(mx) & 0xFF) - (_mm_cvtsi128_si32(mn) & 0xFF);
}
