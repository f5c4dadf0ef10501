#pragma once
// The DXT1 colour block from the cluster fit's two float endpoints and 16
// palette indices, both endpoints in one 256-bit vector (AVX2). Included only
// by the group files of this folder; every function is a template on the
// group's policy type.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace dxt_simd {

template <class Isa>
void write_colour_block_wide(const float* start, const float* end, const uint8_t* indices, uint8_t* out)
{
    // Components as 5:6:5 codes: max with 0 (a value that is not a number
    // counts as 0 too), times 31, 63, 31, plus 0.5, truncated, limited.
    const __m256 e = _mm256_setr_m128(_mm_loadu_ps(start), _mm_loadu_ps(end));
    const __m256 scaled = _mm256_add_ps(
        _mm256_mul_ps(_mm256_max_ps(e, _mm256_setzero_ps()), _mm256_setr_ps(31, 63, 31, 0, 31, 63, 31, 0)),
        _mm256_set1_ps(0.5f));
    __m256i codes = _mm256_min_epi32(_mm256_cvttps_epi32(scaled), _mm256_setr_epi32(31, 63, 31, 0, 31, 63, 31, 0));
    codes = _mm256_max_epi32(codes, _mm256_setzero_si256());
    codes = _mm256_sllv_epi32(codes, _mm256_setr_epi32(11, 5, 0, 0, 11, 5, 0, 0));
    codes = _mm256_or_si256(codes, _mm256_shuffle_epi32(codes, _MM_SHUFFLE(1, 0, 3, 2)));
    codes = _mm256_or_si256(codes, _mm256_shuffle_epi32(codes, _MM_SHUFFLE(2, 3, 0, 1)));
    const uint32_t c0 = static_cast<uint32_t>(_mm256_cvtsi256_si32(codes));
    const uint32_t c1 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(codes, 1)));
    uint64_t block;
    if (c0 == c1) {
        block = c0;
    } else {
        // Indices to 2 bits each: pixel k shifted left by 2k (lanes of
        // pixels 8-15 by 2(k - 8), then the two halves joined).
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices));
        const __m256i flip = _mm256_set1_epi32(c0 < c1 ? 1 : 0);
        const __m256i shift = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
        const __m256i three = _mm256_set1_epi32(3);
        const auto pack8 = [&](__m128i bytes) {
            __m256i v = _mm256_and_si256(_mm256_xor_si256(_mm256_cvtepu8_epi32(bytes), flip), three);
            v = _mm256_sllv_epi32(v, shift);
            __m128i x = _mm_or_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
            x = _mm_or_si128(x, _mm_shuffle_epi32(x, 0x4E));
            x = _mm_or_si128(x, _mm_shuffle_epi32(x, 0xB1));
            return static_cast<uint32_t>(_mm_cvtsi128_si32(x));
        };
        const uint32_t word = pack8(raw) | (pack8(_mm_srli_si128(raw, 8)) << 16);
        block = c0 < c1 ? c1 | (uint64_t{c0} << 16) | (uint64_t{word} << 32)
                        : c0 | (uint64_t{c1} << 16) | (uint64_t{word} << 32);
    }
    std::memcpy(out, &block, 8);
}

} // namespace dxt_simd
