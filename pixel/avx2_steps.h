/*
 * Widens, narrows and scales pixel components with AVX2 and drives those steps along rows. Control
 * runs from packed4_twin or plane_twin through a row walker to a step while 8 pixels or 32 samples
 * remain, and then to the per-pixel rule, which starts where the vectors stopped. A step's output
 * therefore has to match that rule, or the last pixels of a row would differ from the rest. The
 * steps keep no state between calls, and the loads and stores need no alignment.
 */
#pragma once
// Vector steps shared by the AVX2 sources: each converts 32 consecutive
// components (8 packed four-component pixels, or 32 plane samples). With
// Opaque set, every fourth component receives the opaque maximum instead.
// Internal linkage, like kernel_rules.h; include only from AVX2 sources.

#include <immintrin.h>

#include "pixel/kernel_rules.h"

namespace pixel {
namespace {

inline __m256i loadu256(const uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline void storeu256(uint8_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

inline __m128i loadu128(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void storeu128(uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Reads 8 bytes only, so the last turn of step_u8_to_f32 stays within its 32 source bytes.
inline __m128i loadu64(const uint8_t* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// 32-bit lane orders that undo the lane interleaving of the pack instructions.
inline __m256i pack_order_bytes()
{
    return _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
}

template <bool Opaque>
inline void step_u8_to_u16(const uint8_t* src, uint8_t* dst)
{
    const __m256i v = loadu256(src);
    __m256i lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
    __m256i hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
    // OR-ing in the value shifted by 8 equals multiplying by 257, which maps the full range
    // exactly: 0x80 becomes 0x8080 and 255 becomes 65535.
    lo = _mm256_or_si256(lo, _mm256_slli_epi16(lo, 8));
    hi = _mm256_or_si256(hi, _mm256_slli_epi16(hi, 8));
    if constexpr (Opaque) {
        // Bits 48 to 63 of each 64-bit pixel are its fourth component.
        const __m256i a = _mm256_set1_epi64x(static_cast<long long>(0xFFFF000000000000ull));
        lo = _mm256_or_si256(lo, a);
        hi = _mm256_or_si256(hi, a);
    }
    storeu256(dst, lo);
    storeu256(dst + 32, hi);
}

template <bool Opaque>
inline void step_u8_to_f32(const uint8_t* src, uint8_t* dst)
{
    const __m256 scale = _mm256_set1_ps(kScale8);
    for (int k = 0; k < 4; ++k) {
        // Integers up to 255 are exact as floats, so only the multiplication below can round.
        __m256 f = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(loadu64(src + 8 * k)));
        f = _mm256_mul_ps(f, scale);
        if constexpr (Opaque)
            f = _mm256_blend_ps(f, _mm256_set1_ps(1.0f), 0x88);
        _mm256_storeu_ps(reinterpret_cast<float*>(dst + 32 * k), f);
    }
}

// Keeps the high byte and drops the low one without rounding, so 0x80FF gives 0x80 and 65535 gives
// 255.
template <bool Opaque>
inline void step_u16_to_u8(const uint8_t* src, uint8_t* dst)
{
    const __m256i a = _mm256_srli_epi16(loadu256(src), 8);
    const __m256i b = _mm256_srli_epi16(loadu256(src + 32), 8);
    // The pack works per 128-bit lane and leaves the quarters as a0 b0 a1 b1; 0xD8 puts them back
    // as a0 a1 b0 b1.
    __m256i r = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    if constexpr (Opaque)
        r = _mm256_or_si256(r, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    storeu256(dst, r);
}

template <bool Opaque>
inline void step_u16_to_f32(const uint8_t* src, uint8_t* dst)
{
    const __m256 scale = _mm256_set1_ps(kScale16);
    for (int k = 0; k < 4; ++k) {
        __m256 f = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(loadu128(src + 16 * k)));
        f = _mm256_mul_ps(f, scale);
        if constexpr (Opaque)
            f = _mm256_blend_ps(f, _mm256_set1_ps(1.0f), 0x88);
        _mm256_storeu_ps(reinterpret_cast<float*>(dst + 32 * k), f);
    }
}

// Runs a packed four-component twin: 8-pixel vector steps, then the
// baseline's per-pixel rule for the rest of each row.
template <class SL, class DL, Fourth F, class Step>
inline void packed4_twin(uint8_t* const* dst_planes, const uint8_t* const* src_planes,
                         const int64_t* dst_linesizes, const int64_t* src_linesizes,
                         uint32_t width, uint32_t height, Step step)
{
    // Bytes per pixel. Being size_t, these constants also make x * sb and x * db size_t products.
    constexpr size_t sb = 4 * sizeof(typename SL::type);
    constexpr size_t db = 4 * sizeof(typename DL::type);
    for_each_layout_row<SL, DL>(dst_planes, src_planes, dst_linesizes, src_linesizes, width, height,
                                [&](const uint8_t* const* s, uint8_t* const* d) {
                                    uint32_t x = 0;
                                    for (; x + 8 <= width; x += 8)
                                        step(s[0] + x * sb, d[0] + x * db);
                                    straight_pixels<SL, DL, F>(s, d, x, width);
                                });
}

// Runs a plane depth twin: 32-sample vector steps, then the baseline rule.
template <class From, class To, class Step>
inline void plane_twin(uint8_t* dst, const uint8_t* src, int64_t dst_linesize,
                       int64_t src_linesize, uint32_t width, uint32_t height, Step step)
{
    constexpr size_t sb = sizeof(typename From::type);
    constexpr size_t db = sizeof(typename To::type);
    plane_rows<From, To>(dst, src, dst_linesize, src_linesize, height,
                         [&](const uint8_t* s, uint8_t* d) {
                             uint32_t x = 0;
                             for (; x + 32 <= width; x += 32)
                                 step(s + x * sb, d + x * db);
                             plane_depth_samples<From, To>(s, d, x, width);
                         });
}

} // namespace
} // namespace pixel
