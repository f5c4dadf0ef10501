#pragma once
// Alpha gathers of one 4x4 block with 128-bit vector operations: the 16
// alpha values in pixel order, then their minimum and maximum by a reduction
// tree. Included only by the group files of this folder; every function is
// a template on the group's policy type.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace dxt_simd {

// Bytes a row step moves: 16-bit formats step in whole samples.
template <class Isa, int F>
inline int64_t alpha_row_step(int64_t stride)
{
    if constexpr ((F >= 4 && F <= 6) || F == 14)
        return (stride / 2) * 2;
    else
        return stride;
}

// A shuffle control that takes byte `first + step * i` of the source into
// bytes 4 * row + i (i = 0..3) and zeroes the others.
template <class Isa>
inline __m128i alpha_pick(int row, int first, int step)
{
    alignas(16) int8_t c[16];
    for (int i = 0; i < 16; ++i)
        c[i] = -1;
    for (int i = 0; i < 4; ++i)
        c[4 * row + i] = static_cast<int8_t>(first + step * i);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(c));
}

// Smallest and largest byte of a vector, zero-extended.
template <class Isa>
inline void byte_min_max(__m128i v, uint64_t* minimum, uint64_t* maximum)
{
    __m128i lo = _mm_min_epu8(v, _mm_srli_si128(v, 8));
    __m128i hi = _mm_max_epu8(v, _mm_srli_si128(v, 8));
    lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 4));
    hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 4));
    lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 2));
    hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 2));
    lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 1));
    hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 1));
    *minimum = static_cast<uint64_t>(_mm_cvtsi128_si32(lo) & 0xFF);
    *maximum = static_cast<uint64_t>(_mm_cvtsi128_si32(hi) & 0xFF);
}

// 16-bit samples whose full scale is 32768, to 8 bits in the high byte of
// each word: (value * 2, or 0xFFFF when bit 15 is set) >> 8.
template <class Isa>
inline __m128i half_scale_high_bytes(__m128i words)
{
    return _mm_or_si128(_mm_slli_epi16(words, 1), _mm_srai_epi16(words, 15));
}

// Alpha of formats 0 to 6, 10 and 14 (formats 1, 2 and 3 share one
// instance's code: alpha is byte 3 of each pixel in all of them).
template <class Isa, int F>
void gather_alpha_vec(uint8_t* values, const uint8_t* p0, const uint8_t* p3, int64_t s0, int64_t s3,
                      uint64_t* minimum, uint64_t* maximum)
{
    static_assert((F >= 0 && F <= 6) || F == 10 || F == 14, "format without 8- or 16-bit alpha");
    __m128i all = _mm_setzero_si128();
    if constexpr (F <= 3) {
        const int64_t step = alpha_row_step<Isa, F>(s0);
        for (int y = 0; y < 4; ++y) {
            const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + y * step));
            all = _mm_or_si128(all, _mm_shuffle_epi8(row, alpha_pick<Isa>(y, F == 0 ? 0 : 3, 4)));
        }
    } else if constexpr (F <= 6) {
        // Two pixels of 8 bytes per load; the alpha word is word 0 (4, 5) or
        // word 3 (6), taken by its high byte.
        const int64_t step = alpha_row_step<Isa, F>(s0);
        constexpr int high = F == 6 ? 7 : 1;
        for (int y = 0; y < 4; ++y) {
            const uint8_t* r = p0 + y * step;
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 16));
            if constexpr (F == 5) {
                a = half_scale_high_bytes<Isa>(a);
                b = half_scale_high_bytes<Isa>(b);
            }
            // a holds pixels 0 and 1, b pixels 2 and 3: pick two from each.
            alignas(16) int8_t ca[16], cb[16];
            for (int i = 0; i < 16; ++i)
                ca[i] = cb[i] = -1;
            ca[4 * y] = high;
            ca[4 * y + 1] = 8 + high;
            cb[4 * y + 2] = high;
            cb[4 * y + 3] = 8 + high;
            all = _mm_or_si128(all, _mm_shuffle_epi8(a, _mm_load_si128(reinterpret_cast<const __m128i*>(ca))));
            all = _mm_or_si128(all, _mm_shuffle_epi8(b, _mm_load_si128(reinterpret_cast<const __m128i*>(cb))));
        }
    } else if constexpr (F == 10) {
        const int64_t step = alpha_row_step<Isa, F>(s3);
        alignas(16) int32_t rows[4];
        for (int y = 0; y < 4; ++y)
            std::memcpy(&rows[y], p3 + y * step, 4);
        all = _mm_load_si128(reinterpret_cast<const __m128i*>(rows));
    } else {
        // Planar 16-bit alpha: the high byte of each of the row's 4 words.
        const int64_t step = alpha_row_step<Isa, F>(s3);
        for (int y = 0; y < 4; ++y) {
            const __m128i row = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p3 + y * step));
            all = _mm_or_si128(all, _mm_shuffle_epi8(row, alpha_pick<Isa>(y, 1, 2)));
        }
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(values), all);
    byte_min_max<Isa>(all, minimum, maximum);
}

} // namespace dxt_simd
