#pragma once
// YCoCg block loaders with 256-bit float arithmetic: the 16 pixels of one
// block as two 8-lane vectors (rows 0 and 1, rows 2 and 3), converted to Y,
// Co and Cg in 0..1 with the same operations in the same order as the
// portable loader, their extremes by min/max trees, and the black test.
//
// The instruction-set policy Isa says how the integers are unpacked:
// Isa::kInt256 false joins two rows after unpacking them with 128-bit
// integer instructions (AVX), true joins them first and unpacks with 256-bit
// integer instructions (AVX2). The float arithmetic is the same for both, so
// both give the same record. Included only by the group files; every
// function is a template on the policy.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "codec/dxtenc.h"
#include "codec/dxtenc_format.h"
#include "codec/ycocg_block.h"

namespace dxt_simd {

// R, G and B of pixels 0..7 (h = 0) and 8..15 (h = 1) as 32-bit integers on
// the format's own scale (after the 10/12-bit reduction to 8 bits), and the OR
// of all of them.
struct YcocgRgbInts {
    __m256i c[3][2];
    bool nonzero;
};

// A pshufb control taking, for each of the 32-bit lanes Lane0 .. Lane0 +
// Lanes - 1, Count bytes from source byte First + l * Step (zero-extended
// into the lane); the other lanes zero. A compile-time constant.
template <class Isa, int First, int Step, int Count, int Lane0, int Lanes>
struct YcocgLanePick {
    struct Bytes {
        alignas(16) int8_t v[16];
    };
    static constexpr Bytes make()
    {
        Bytes c{};
        for (int i = 0; i < 16; ++i)
            c.v[i] = -1;
        for (int l = 0; l < Lanes; ++l)
            for (int b = 0; b < Count; ++b)
                c.v[4 * (Lane0 + l) + b] = static_cast<int8_t>(First + Step * l + b);
        return c;
    }
    static constexpr Bytes kBytes = make();
    static __m128i get() { return _mm_load_si128(reinterpret_cast<const __m128i*>(kBytes.v)); }
};

template <class Isa>
inline __m256i ycocg_join(__m128i lo, __m128i hi)
{
    return _mm256_insertf128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// 12 bytes of a row of 3-byte pixels without touching the bytes after it.
template <class Isa>
inline __m128i ycocg_load12(const uint8_t* p)
{
    int32_t tail;
    std::memcpy(&tail, p + 8, 4);
    return _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), tail, 2);
}

// Four 4-byte rows as one vector, row 0 first.
template <class Isa>
inline __m128i ycocg_rows_of_4(const uint8_t* p, int64_t step)
{
    int32_t r[4];
    #pragma GCC unroll 4
    for (int y = 0; y < 4; ++y)
        std::memcpy(&r[y], p + y * step, 4);
    return _mm_setr_epi32(r[0], r[1], r[2], r[3]);
}

// Two 8-byte rows as one vector.
template <class Isa>
inline __m128i ycocg_rows_of_8(const uint8_t* a, const uint8_t* b)
{
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
}

// Byte offsets of R, G and B in a pixel of the packed formats (16-bit
// formats: offsets of the words).
template <int F>
constexpr int ycocg_offset(int c)
{
    if constexpr (F == kDxtEncArgb8)
        return 1 + c;
    else if constexpr (F == kDxtEncBgra8 || F == kDxtEncBgra8BottomUp || F == kDxtEncBgr8)
        return 2 - c;
    else if constexpr (F == kDxtEncRgba8 || F == kDxtEncRgb8)
        return c;
    else if constexpr (F == kDxtEncArgb16 || F == kDxtEncArgb16Half)
        return 2 * (1 + c);
    else
        return 2 * c; // 6
}

template <class Isa, int F>
inline YcocgRgbInts ycocg_read_ints(const uint8_t* const* planes, const int64_t* strides)
{
    YcocgRgbInts out;
    __m128i any = _mm_setzero_si128();
    __m256i any256 = _mm256_setzero_si256();
    if constexpr (F <= kDxtEncRgba8 || F == kDxtEncRgb8 || F == kDxtEncBgr8) {
        // One row's bytes fit in 16 bytes: one pshufb per channel and row.
        constexpr int size = dxtfmt::pixel_bytes(F);
        const int64_t step = dxtfmt::row_step<F>(strides[0]);
        __m128i row[4];
        #pragma GCC unroll 4
        for (int y = 0; y < 4; ++y) {
            const uint8_t* p = planes[0] + y * step;
            row[y] = size == 4 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)) : ycocg_load12<Isa>(p);
        }
        auto channel = [&]<int C>() {
            const __m128i pick = YcocgLanePick<Isa, ycocg_offset<F>(C), size, 1, 0, 4>::get();
            #pragma GCC unroll 4
            for (int h = 0; h < 2; ++h) {
                const int c = C;
                if constexpr (Isa::kInt256) {
                    const __m256i both = ycocg_join<Isa>(row[2 * h], row[2 * h + 1]);
                    out.c[c][h] = _mm256_shuffle_epi8(both, _mm256_broadcastsi128_si256(pick));
                    any256 = _mm256_or_si256(any256, out.c[c][h]);
                } else {
                    const __m128i a = _mm_shuffle_epi8(row[2 * h], pick);
                    const __m128i b = _mm_shuffle_epi8(row[2 * h + 1], pick);
                    any = _mm_or_si128(any, _mm_or_si128(a, b));
                    out.c[c][h] = ycocg_join<Isa>(a, b);
                }
            }
        };
        channel.template operator()<0>();
        channel.template operator()<1>();
        channel.template operator()<2>();
    } else if constexpr (F >= kDxtEncArgb16 && F <= kDxtEncRgba16) {
        // 32 bytes a row: pixels 0 and 1 in the first 16, 2 and 3 in the
        // second; each half gives two lanes of the row's four.
        const int64_t step = dxtfmt::row_step<F>(strides[0]);
        auto channel = [&]<int C>() {
            constexpr int w = ycocg_offset<F>(C);
            const __m128i pick_lo = YcocgLanePick<Isa, w, 8, 2, 0, 2>::get();
            const __m128i pick_hi = YcocgLanePick<Isa, w, 8, 2, 2, 2>::get();
            #pragma GCC unroll 4
            for (int h = 0; h < 2; ++h) {
                const int c = C;
                const uint8_t* a = planes[0] + (2 * h) * step;
                const uint8_t* b = planes[0] + (2 * h + 1) * step;
                if constexpr (Isa::kInt256) {
                    const __m256i ra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
                    const __m256i rb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
                    const __m256i first = _mm256_permute2x128_si256(ra, rb, 0x20);  // a.p01 | b.p01
                    const __m256i second = _mm256_permute2x128_si256(ra, rb, 0x31); // a.p23 | b.p23
                    const __m256i v = _mm256_or_si256(_mm256_shuffle_epi8(first, _mm256_broadcastsi128_si256(pick_lo)),
                                                      _mm256_shuffle_epi8(second, _mm256_broadcastsi128_si256(pick_hi)));
                    any256 = _mm256_or_si256(any256, v);
                    out.c[c][h] = v;
                } else {
                    __m128i r[2];
                    const uint8_t* rows[2] = {a, b};
                    #pragma GCC unroll 4
                    for (int k = 0; k < 2; ++k) {
                        const __m128i p01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k]));
                        const __m128i p23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + 16));
                        r[k] = _mm_or_si128(_mm_shuffle_epi8(p01, pick_lo), _mm_shuffle_epi8(p23, pick_hi));
                    }
                    any = _mm_or_si128(any, _mm_or_si128(r[0], r[1]));
                    out.c[c][h] = ycocg_join<Isa>(r[0], r[1]);
                }
            }
        };
        channel.template operator()<0>();
        channel.template operator()<1>();
        channel.template operator()<2>();
    } else if constexpr (F == kDxtEncPlanarRgba8 || F == kDxtEncPlanarRgb8) {
        #pragma GCC unroll 4
        for (int c = 0; c < 3; ++c) {
            const __m128i v = ycocg_rows_of_4<Isa>(planes[c], dxtfmt::row_step<F>(strides[c]));
            if constexpr (Isa::kInt256) {
                out.c[c][0] = _mm256_cvtepu8_epi32(v);
                out.c[c][1] = _mm256_cvtepu8_epi32(_mm_srli_si128(v, 8));
                any256 = _mm256_or_si256(any256, _mm256_or_si256(out.c[c][0], out.c[c][1]));
            } else {
                any = _mm_or_si128(any, v);
                out.c[c][0] = ycocg_join<Isa>(_mm_cvtepu8_epi32(v), _mm_cvtepu8_epi32(_mm_srli_si128(v, 4)));
                out.c[c][1] = ycocg_join<Isa>(_mm_cvtepu8_epi32(_mm_srli_si128(v, 8)),
                                              _mm_cvtepu8_epi32(_mm_srli_si128(v, 12)));
            }
        }
    } else {
        static_assert(F >= kDxtEncPlanarRgb10 && F <= kDxtEncPlanarRgb16, "format without a vector YCoCg reader");
        #pragma GCC unroll 4
        for (int c = 0; c < 3; ++c) {
            const int64_t step = dxtfmt::row_step<F>(strides[c]);
            #pragma GCC unroll 4
            for (int h = 0; h < 2; ++h) {
                __m128i v = ycocg_rows_of_8<Isa>(planes[c] + 2 * h * step, planes[c] + (2 * h + 1) * step);
                if constexpr (F == kDxtEncPlanarRgb10 || F == kDxtEncPlanarRgb12) {
                    // Bits 2..9 (10-bit) or 4..11 (12-bit): the 8 bits kept.
                    v = _mm_srli_epi16(_mm_and_si128(v, _mm_set1_epi16(F == kDxtEncPlanarRgb10 ? 0x3FF : 0xFFF)), F == kDxtEncPlanarRgb10 ? 2 : 4);
                }
                if constexpr (Isa::kInt256) {
                    out.c[c][h] = _mm256_cvtepu16_epi32(v);
                    any256 = _mm256_or_si256(any256, out.c[c][h]);
                } else {
                    any = _mm_or_si128(any, v);
                    out.c[c][h] = ycocg_join<Isa>(_mm_cvtepu16_epi32(v), _mm_cvtepu16_epi32(_mm_srli_si128(v, 8)));
                }
            }
        }
    }
    if constexpr (Isa::kInt256)
        out.nonzero = !_mm256_testz_si256(any256, any256);
    else
        out.nonzero = !_mm_testz_si128(any, any);
    (void)any;
    (void)any256;
    return out;
}

// Samples on the 8-bit scale: 8-bit levels as they are, 16-bit samples
// divided by 257 (65535 gives 255), format 5 times 255 / 32768 after
// saturating at its full scale (the conversion of 0..65535 is exact, so the
// float minimum serves the AVX and AVX2 groups alike).
template <class Isa, int F>
inline __m256 ycocg_level(__m256i v)
{
    const __m256 f = _mm256_cvtepi32_ps(v);
    if constexpr (F == kDxtEncArgb16Half)
        return _mm256_mul_ps(_mm256_min_ps(f, _mm256_set1_ps(32768.0f)), _mm256_set1_ps(0.007781982421875f));
    else if constexpr (F == kDxtEncArgb16 || F == kDxtEncRgba16 || F == kDxtEncPlanarRgba16 || F == kDxtEncPlanarRgb16)
        return _mm256_div_ps(f, _mm256_set1_ps(257.0f));
    else
        return f;
}

// Clamped to 0..top (255 for Y, 255.5 for Co and Cg) and divided by 255.
template <class Isa>
inline __m256 ycocg_unit(__m256 v, float top = 255.0f)
{
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(top));
    return _mm256_div_ps(clamped, _mm256_set1_ps(255.0f));
}

// Lane 0 of the result: the smallest (largest) of the 8 lanes.
template <class Isa>
inline __m128 ycocg_min8(__m256 v)
{
    __m128 m = _mm_min_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    m = _mm_min_ps(m, _mm_movehl_ps(m, m));
    return _mm_min_ss(m, _mm_shuffle_ps(m, m, 1));
}

template <class Isa>
inline __m128 ycocg_max8(__m256 v)
{
    __m128 m = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    return _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
}

// Lanes 0 and 1 of the result: the extreme of all 8 lanes of a (Co) and of
// b (Cg), found side by side.
template <class Isa, bool Max>
inline __m128 ycocg_pair_extreme(__m256 a, __m256 b)
{
    auto op = [](__m128 x, __m128 y) { return Max ? _mm_max_ps(x, y) : _mm_min_ps(x, y); };
    const __m128 ca = op(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1)); // 4 Co
    const __m128 cb = op(_mm256_castps256_ps128(b), _mm256_extractf128_ps(b, 1)); // 4 Cg
    const __m128 t = op(_mm_unpacklo_ps(ca, cb), _mm_unpackhi_ps(ca, cb));       // Co Cg Co Cg
    return op(t, _mm_movehl_ps(t, t));
}

// (2r - 2b) / 4 of Co. Samples that are whole levels give it exactly in
// floats; the 16-bit ones (and format 5's) take it in double precision,
// rounded once to float, as the portable loader does.
template <class Isa, int F>
inline __m256 ycocg_co_quarter(__m256 r, __m256 b)
{
    if constexpr (F == kDxtEncArgb16 || F == kDxtEncArgb16Half || F == kDxtEncRgba16 || F == kDxtEncPlanarRgba16 ||
                  F == kDxtEncPlanarRgb16) {
        const __m256d two = _mm256_set1_pd(2.0), quarter = _mm256_set1_pd(0.25);
        __m128 part[2];
        for (int k = 0; k < 2; ++k) {
            const __m256d rd = _mm256_cvtps_pd(k ? _mm256_extractf128_ps(r, 1) : _mm256_castps256_ps128(r));
            const __m256d bd = _mm256_cvtps_pd(k ? _mm256_extractf128_ps(b, 1) : _mm256_castps256_ps128(b));
            const __m256d v = _mm256_sub_pd(_mm256_mul_pd(two, rd), _mm256_mul_pd(two, bd));
            part[k] = _mm256_cvtpd_ps(_mm256_mul_pd(v, quarter));
        }
        return _mm256_insertf128_ps(_mm256_castps128_ps256(part[0]), part[1], 1);
    } else {
        const __m256 v = _mm256_sub_ps(_mm256_add_ps(r, r), _mm256_add_ps(b, b));
        return _mm256_mul_ps(v, _mm256_set1_ps(0.25f));
    }
}

template <class Isa, int F>
inline void ycocg_load_vec(YcocgBlock* block, const uint8_t* const* planes, const int64_t* strides,
                           uint64_t* all_black)
{
    const YcocgRgbInts in = ycocg_read_ints<Isa, F>(planes, strides);
    if (!in.nonzero) {
        *all_black = 1;
        return;
    }
    *all_black = 0;
    const __m256 quarter = _mm256_set1_ps(0.25f);
    const __m256 centre = _mm256_set1_ps(128.0f);
    __m256 y[2], co[2], cg[2];
    #pragma GCC unroll 4
    for (int h = 0; h < 2; ++h) {
        const __m256 r = ycocg_level<Isa, F>(in.c[0][h]);
        const __m256 g = ycocg_level<Isa, F>(in.c[1][h]);
        const __m256 b = ycocg_level<Isa, F>(in.c[2][h]);
        const __m256 g2 = _mm256_add_ps(g, g);
        const __m256 vy = _mm256_add_ps(_mm256_add_ps(g2, r), b);
        const __m256 vcg = _mm256_sub_ps(_mm256_sub_ps(g2, r), b);
        y[h] = ycocg_unit<Isa>(_mm256_mul_ps(vy, quarter));
        cg[h] = ycocg_unit<Isa>(_mm256_add_ps(_mm256_mul_ps(vcg, quarter), centre), 255.5f);
        co[h] = ycocg_unit<Isa>(_mm256_add_ps(ycocg_co_quarter<Isa, F>(r, b), centre), 255.5f);
    }
    _mm256_store_ps(block->y, y[0]);
    _mm256_store_ps(block->y + 8, y[1]);
    _mm256_store_ps(block->chroma.co, co[0]);
    _mm256_store_ps(block->chroma.co + 8, co[1]);
    _mm256_store_ps(block->chroma.cg, cg[0]);
    _mm256_store_ps(block->chroma.cg + 8, cg[1]);
    _mm_store_ss(&block->y_low, ycocg_min8<Isa>(_mm256_min_ps(y[0], y[1])));
    _mm_store_ss(&block->y_high, ycocg_max8<Isa>(_mm256_max_ps(y[0], y[1])));
    const __m128 lo = ycocg_pair_extreme<Isa, false>(_mm256_min_ps(co[0], co[1]), _mm256_min_ps(cg[0], cg[1]));
    const __m128 hi = ycocg_pair_extreme<Isa, true>(_mm256_max_ps(co[0], co[1]), _mm256_max_ps(cg[0], cg[1]));
    // Co min, Cg min, Co max, Cg max: the record's chroma box.
    _mm_store_ps(block->chroma.cocg_low, _mm_movelh_ps(lo, hi));
}

// The ycocg_load_packed slot (formats 0 to 6, 8, 9; format 2 is format 1
// read with a negative stride).
template <class Isa, int F>
void ycocg_load_packed_vec(YcocgBlock* block, const uint8_t* pixels, int64_t line_size, uint64_t* all_black)
{
    static_assert((F >= kDxtEncArgb8 && F <= kDxtEncRgba16) || F == kDxtEncRgb8 || F == kDxtEncBgr8, "not a packed format with a vector YCoCg reader");
    const uint8_t* planes[3] = {pixels, nullptr, nullptr};
    const int64_t strides[3] = {line_size, 0, 0};
    ycocg_load_vec<Isa, F>(block, planes, strides, all_black);
}

// The ycocg_load_planar slot (formats 10 to 15; the alpha plane is not read).
template <class Isa, int F>
void ycocg_load_planar_vec(YcocgBlock* block, const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int64_t s0,
                           int64_t s1, int64_t s2, uint64_t* all_black)
{
    static_assert(F >= kDxtEncPlanarRgba8 && F <= kDxtEncPlanarRgb16, "not a planar format");
    const uint8_t* planes[3] = {p0, p1, p2};
    const int64_t strides[3] = {s0, s1, s2};
    ycocg_load_vec<Isa, F>(block, planes, strides, all_black);
}

} // namespace dxt_simd
