#pragma once
// Alpha and luma gathers of one 4x4 block with 128-bit vector operations:
// the 16 values in pixel order, then their minimum and maximum by a
// reduction tree. Included only by the group files of this folder; every function is
// a template on the group's policy type.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "codec/dxtenc.h"

namespace dxt_simd {

// Bytes a row step moves: 16-bit formats step in whole samples.
template <class Isa, int F>
inline int64_t gather_row_step(int64_t stride)
{
    if constexpr ((F >= kDxtEncArgb16 && F <= kDxtEncRgba16) || (F >= kDxtEncPlanarRgb10 && F <= kDxtEncPlanarRgb16))
        return (stride / 2) * 2;
    else
        return stride;
}

// A shuffle control that takes byte `first + step * i` of the source into
// byte `at + i` (i = 0..count-1) and zeroes the others. Called with
// constants (the loops around the calls are unrolled), it folds to one
// constant vector.
template <class Isa>
[[gnu::always_inline]] inline __m128i pick_bytes(int at, int count, int first, int step)
{
    const auto b = [=](int i) {
        return static_cast<char>(i >= at && i < at + count ? first + step * (i - at) : -1);
    };
    return _mm_setr_epi8(b(0), b(1), b(2), b(3), b(4), b(5), b(6), b(7), b(8), b(9), b(10), b(11), b(12), b(13),
                         b(14), b(15));
}

// Byte `first + step * i` of a 16-byte row into byte 4 * row + i.
template <class Isa>
[[gnu::always_inline]] inline __m128i pick_row(__m128i bytes, int row, int first, int step)
{
    return _mm_shuffle_epi8(bytes, pick_bytes<Isa>(4 * row, 4, first, step));
}

// Four bytes of each of four rows as one vector, row 0 first.
template <class Isa>
[[gnu::always_inline]] inline __m128i four_rows_of_4(const uint8_t* p, int64_t step)
{
    alignas(16) int32_t rows[4];
    for (int y = 0; y < 4; ++y)
        std::memcpy(&rows[y], p + y * step, 4);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(rows));
}

// The 16-bit samples of four rows of 4 (8 bytes a row) as two vectors of
// words: rows 0 and 1, rows 2 and 3.
template <class Isa>
[[gnu::always_inline]] inline void four_rows_of_4_words(const uint8_t* p, int64_t step, __m128i* rows01, __m128i* rows23)
{
    const __m128i r0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i r1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + step));
    const __m128i r2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2 * step));
    const __m128i r3 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 3 * step));
    *rows01 = _mm_unpacklo_epi64(r0, r1);
    *rows23 = _mm_unpacklo_epi64(r2, r3);
}

// Smallest and largest byte of a vector, zero-extended.
template <class Isa>
[[gnu::always_inline]] inline void byte_min_max(__m128i v, uint64_t* minimum, uint64_t* maximum)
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
    static_assert((F >= kDxtEncArgb8 && F <= kDxtEncRgba16) || F == kDxtEncPlanarRgba8 || F == kDxtEncPlanarRgba16, "format without 8- or 16-bit alpha");
    __m128i all = _mm_setzero_si128();
    if constexpr (F <= kDxtEncRgba8) {
        const int64_t step = gather_row_step<Isa, F>(s0);
#pragma GCC unroll 4
        for (int y = 0; y < 4; ++y) {
            const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + y * step));
            all = _mm_or_si128(all, pick_row<Isa>(row, y, F == kDxtEncArgb8 ? 0 : 3, 4));
        }
    } else if constexpr (F <= kDxtEncRgba16) {
        // Two pixels of 8 bytes per load; the alpha word is word 0 (4, 5) or
        // word 3 (6), taken by its high byte.
        const int64_t step = gather_row_step<Isa, F>(s0);
        constexpr int high = F == kDxtEncRgba16 ? 7 : 1;
#pragma GCC unroll 4
        for (int y = 0; y < 4; ++y) {
            const uint8_t* r = p0 + y * step;
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 16));
            if constexpr (F == kDxtEncArgb16Half) {
                a = half_scale_high_bytes<Isa>(a);
                b = half_scale_high_bytes<Isa>(b);
            }
            // a holds pixels 0 and 1, b pixels 2 and 3: two from each.
            all = _mm_or_si128(all, _mm_shuffle_epi8(a, pick_bytes<Isa>(4 * y, 2, high, 8)));
            all = _mm_or_si128(all, _mm_shuffle_epi8(b, pick_bytes<Isa>(4 * y + 2, 2, high, 8)));
        }
    } else if constexpr (F == kDxtEncPlanarRgba8) {
        all = four_rows_of_4<Isa>(p3, gather_row_step<Isa, F>(s3));
    } else {
        // Planar 16-bit alpha: the high byte of each of the row's 4 words.
        const int64_t step = gather_row_step<Isa, F>(s3);
#pragma GCC unroll 4
        for (int y = 0; y < 4; ++y) {
            const __m128i row = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p3 + y * step));
            all = _mm_or_si128(all, pick_row<Isa>(row, y, 1, 2));
        }
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(values), all);
    byte_min_max<Isa>(all, minimum, maximum);
}

// Red, green and blue of the 16 pixels as bytes in pixel order, reduced to
// 8 bits as the format's portable reader does.
template <class Isa, int F>
[[gnu::always_inline]] inline void gather_rgb_bytes(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int64_t s0, int64_t s1,
                             int64_t s2, __m128i* ch)
{
    ch[0] = ch[1] = ch[2] = _mm_setzero_si128();
    if constexpr (F <= kDxtEncRgba8) {
        constexpr int off[3] = {F == kDxtEncArgb8 ? 1 : F == kDxtEncRgba8 ? 0 : 2, F == kDxtEncArgb8 ? 2 : 1, F == kDxtEncArgb8 ? 3 : F == kDxtEncRgba8 ? 2 : 0};
        const int64_t step = gather_row_step<Isa, F>(s0);
#pragma GCC unroll 4
        for (int y = 0; y < 4; ++y) {
            const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + y * step));
#pragma GCC unroll 3
            for (int c = 0; c < 3; ++c)
                ch[c] = _mm_or_si128(ch[c], pick_row<Isa>(row, y, off[c], 4));
        }
    } else if constexpr (F <= kDxtEncRgba16) {
        // Word w of each 8-byte pixel, by its high byte.
        constexpr int first_word = F == kDxtEncRgba16 ? 0 : 1;
        const int64_t step = gather_row_step<Isa, F>(s0);
#pragma GCC unroll 4
        for (int y = 0; y < 4; ++y) {
            const uint8_t* r = p0 + y * step;
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 16));
            if constexpr (F == kDxtEncArgb16Half) {
                a = half_scale_high_bytes<Isa>(a);
                b = half_scale_high_bytes<Isa>(b);
            }
#pragma GCC unroll 3
            for (int c = 0; c < 3; ++c) {
                const int high = 2 * (first_word + c) + 1;
                ch[c] = _mm_or_si128(ch[c], _mm_shuffle_epi8(a, pick_bytes<Isa>(4 * y, 2, high, 8)));
                ch[c] = _mm_or_si128(ch[c], _mm_shuffle_epi8(b, pick_bytes<Isa>(4 * y + 2, 2, high, 8)));
            }
        }
    } else if constexpr (F == kDxtEncRgb8 || F == kDxtEncBgr8) {
        // 12 bytes a row: 8, then 4.
        const int64_t step = gather_row_step<Isa, F>(s0);
#pragma GCC unroll 4
        for (int y = 0; y < 4; ++y) {
            const uint8_t* r = p0 + y * step;
            int32_t tail;
            std::memcpy(&tail, r + 8, 4);
            const __m128i row = _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r)), tail, 2);
#pragma GCC unroll 3
            for (int c = 0; c < 3; ++c)
                ch[c] = _mm_or_si128(ch[c], pick_row<Isa>(row, y, F == kDxtEncBgr8 ? 2 - c : c, 3));
        }
    } else if constexpr (F == kDxtEncPlanarRgba8 || F == kDxtEncPlanarRgb8) {
        ch[0] = four_rows_of_4<Isa>(p0, gather_row_step<Isa, F>(s0));
        ch[1] = four_rows_of_4<Isa>(p1, gather_row_step<Isa, F>(s1));
        ch[2] = four_rows_of_4<Isa>(p2, gather_row_step<Isa, F>(s2));
    } else {
        static_assert(F >= kDxtEncPlanarRgb10 && F <= kDxtEncPlanarRgb16, "format without an 8- or 16-bit colour reader");
        const uint8_t* planes[3] = {p0, p1, p2};
        const int64_t strides[3] = {s0, s1, s2};
        for (int c = 0; c < 3; ++c) {
            __m128i lo, hi;
            four_rows_of_4_words<Isa>(planes[c], gather_row_step<Isa, F>(strides[c]), &lo, &hi);
            if constexpr (F == kDxtEncPlanarRgb10 || F == kDxtEncPlanarRgb12) {
                // Bits 2..9 (10-bit) or 4..11 (12-bit) of each word.
                const __m128i keep = _mm_set1_epi16(F == kDxtEncPlanarRgb10 ? 0x3FF : 0xFFF);
                lo = _mm_srli_epi16(_mm_and_si128(lo, keep), F == kDxtEncPlanarRgb10 ? 2 : 4);
                hi = _mm_srli_epi16(_mm_and_si128(hi, keep), F == kDxtEncPlanarRgb10 ? 2 : 4);
                ch[c] = _mm_packus_epi16(lo, hi);
            } else {
                ch[c] = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
            }
        }
    }
}

// floor((r + g + b) / 3) of 16 pixels: the sum s (0..765) times 43691,
// shifted right by 17, which is floor(s / 3) exactly over that range (the
// high half of the 16-bit product is the product shifted by 16).
template <class Isa>
[[gnu::always_inline]] inline __m128i mean_of_three(const __m128i* ch)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i third = _mm_set1_epi16(static_cast<int16_t>(43691));
    __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(ch[0], zero), _mm_unpacklo_epi8(ch[1], zero)),
                               _mm_unpacklo_epi8(ch[2], zero));
    __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(ch[0], zero), _mm_unpackhi_epi8(ch[1], zero)),
                               _mm_unpackhi_epi8(ch[2], zero));
    lo = _mm_srli_epi16(_mm_mulhi_epu16(lo, third), 1);
    hi = _mm_srli_epi16(_mm_mulhi_epu16(hi, third), 1);
    return _mm_packus_epi16(lo, hi);
}

// Luma of every format but the float one (BGRA top-down and bottom-up, RGB
// and BGR, planar RGB with and without alpha read alike).
template <class Isa, int F>
void gather_luma_vec(uint8_t* values, const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int64_t s0,
                     int64_t s1, int64_t s2, uint64_t* minimum, uint64_t* maximum)
{
    __m128i ch[3];
    gather_rgb_bytes<Isa, F>(p0, p1, p2, s0, s1, s2, ch);
    const __m128i luma = mean_of_three<Isa>(ch);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values), luma);
    byte_min_max<Isa>(luma, minimum, maximum);
}

} // namespace dxt_simd
