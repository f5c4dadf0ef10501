#pragma once
// Single-channel block steps on all 16 values at once: the endpoints of the
// six-value mode and the nearest entry of an eight-entry palette. Included
// only by the group files of this folder; every function is a template on
// the group's policy type.

#include <immintrin.h>

#include <cstdint>

#include "codec/simd/channel_gather.h"

namespace dxt_simd {

// Low endpoint: the smallest value other than 0 (255 when there is none);
// high endpoint: the largest value other than 255 (0 when there is none).
template <class Isa>
void alpha_endpoints_vec(const uint8_t* values, uint64_t* low, uint64_t* high)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    const __m128i zero = _mm_setzero_si128();
    const __m128i is_zero = _mm_cmpeq_epi8(v, zero);
    const __m128i is_full = _mm_cmpeq_epi8(v, _mm_set1_epi8(-1));
    uint64_t unused;
    byte_min_max<Isa>(_mm_or_si128(v, is_zero), low, &unused);     // 0 becomes 255
    byte_min_max<Isa>(_mm_andnot_si128(is_full, v), &unused, high); // 255 becomes 0
}

// Squared distances (at most 255 * 255, so they fit unsigned 16-bit lanes)
// of the values to each palette entry, the smallest per value, and the
// first entry that reaches it (the lowest index wins a tie); the error is the
// sum of the smallest distances. Two vectors of 8 values.
template <class Isa>
void alpha_match_vec(const uint8_t* values, const uint8_t* palette, uint8_t* indices, uint64_t* error)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    const __m128i zero = _mm_setzero_si128();
    const __m128i all = _mm_set1_epi16(-1);
    __m128i idx[2], best[2];
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
        const __m128i x = half ? _mm_unpackhi_epi8(v, zero) : _mm_unpacklo_epi8(v, zero);
        __m128i d[8];
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            const __m128i diff = _mm_sub_epi16(x, _mm_set1_epi16(palette[j]));
            d[j] = _mm_mullo_epi16(diff, diff);
        }
        __m128i m = d[0];
        for (int j = 1; j < 8; ++j)
            m = _mm_min_epu16(m, d[j]);
        __m128i first = all;
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j)
            first = _mm_min_epu16(first, _mm_blendv_epi8(all, _mm_set1_epi16(static_cast<int16_t>(j)),
                                                          _mm_cmpeq_epi16(d[j], m)));
        idx[half] = first;
        best[half] = m;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(indices), _mm_packus_epi16(idx[0], idx[1]));
    __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(best[0], zero), _mm_unpackhi_epi16(best[0], zero)),
                                _mm_add_epi32(_mm_unpacklo_epi16(best[1], zero), _mm_unpackhi_epi16(best[1], zero)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    *error = static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

// The same with the 16 values in one 256-bit vector (AVX2).
template <class Isa>
void alpha_match_wide(const uint8_t* values, const uint8_t* palette, uint8_t* indices, uint64_t* error)
{
    const __m256i x = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
    const __m256i all = _mm256_set1_epi16(-1);
    __m256i d[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        const __m256i diff = _mm256_sub_epi16(x, _mm256_set1_epi16(palette[j]));
        d[j] = _mm256_mullo_epi16(diff, diff);
    }
    __m256i m = d[0];
    for (int j = 1; j < 8; ++j)
        m = _mm256_min_epu16(m, d[j]);
    __m256i first = all;
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j)
        first = _mm256_min_epu16(first, _mm256_blendv_epi8(all, _mm256_set1_epi16(static_cast<int16_t>(j)),
                                                             _mm256_cmpeq_epi16(d[j], m)));
    const __m128i lo = _mm256_castsi256_si128(first), hi = _mm256_extracti128_si256(first, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(indices), _mm_packus_epi16(lo, hi));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i wide = _mm256_add_epi32(_mm256_unpacklo_epi16(m, zero), _mm256_unpackhi_epi16(m, zero));
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    *error = static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

} // namespace dxt_simd
