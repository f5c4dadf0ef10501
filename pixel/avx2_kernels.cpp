// AVX2 twins that need no fused multiply-add. Compiled with AVX2 flags and
// only called after the processor check.

#include "pixel/avx2_steps.h"
#include "pixel/avx2_twins.h"
#include "pixel/pixel_kernels.h"

namespace pixel {

// ---------------------------------------------------------------------------
// Straight conversions between packed four-component formats.

namespace avx2 {

void rgba8_to_rgba16(VANTOREL_KERNEL_PARAMS)
{
    packed4_twin<LRgba8, LRgba16, Fourth::Convert>(VANTOREL_KERNEL_ARGS, step_u8_to_u16<false>);
}

void rgbx8_to_rgba16(VANTOREL_KERNEL_PARAMS)
{
    // Fourth::Opaque governs the tail pixels and the step's true governs the vector part, so the
    // two have to be changed together. If they differed, alpha would switch rule partway along a
    // row.
    packed4_twin<LRgba8, LRgba16, Fourth::Opaque>(VANTOREL_KERNEL_ARGS, step_u8_to_u16<true>);
}

void rgba8_to_rgba32f(VANTOREL_KERNEL_PARAMS)
{
    packed4_twin<LRgba8, LRgba32f, Fourth::Convert>(VANTOREL_KERNEL_ARGS, step_u8_to_f32<false>);
}

void rgbx8_to_rgba32f(VANTOREL_KERNEL_PARAMS)
{
    packed4_twin<LRgba8, LRgba32f, Fourth::Opaque>(VANTOREL_KERNEL_ARGS, step_u8_to_f32<true>);
}

void rgba16_to_rgba8(VANTOREL_KERNEL_PARAMS)
{
    packed4_twin<LRgba16, LRgba8, Fourth::Convert>(VANTOREL_KERNEL_ARGS, step_u16_to_u8<false>);
}

void rgbx16_to_rgba8(VANTOREL_KERNEL_PARAMS)
{
    packed4_twin<LRgba16, LRgba8, Fourth::Opaque>(VANTOREL_KERNEL_ARGS, step_u16_to_u8<true>);
}

void rgba16_to_rgba32f(VANTOREL_KERNEL_PARAMS)
{
    packed4_twin<LRgba16, LRgba32f, Fourth::Convert>(VANTOREL_KERNEL_ARGS, step_u16_to_f32<false>);
}

void rgbx16_to_rgba32f(VANTOREL_KERNEL_PARAMS)
{
    packed4_twin<LRgba16, LRgba32f, Fourth::Opaque>(VANTOREL_KERNEL_ARGS, step_u16_to_f32<true>);
}

// ---------------------------------------------------------------------------
// Packed UYVY to planar 4:2:2.

namespace {

// Per 128-bit lane of 8 pixels: the 8 Y bytes, then 4 U, then 4 V.
inline __m256i uyvy_split_mask()
{
    return _mm256_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, 0, 4, 8, 12, 2, 6, 10, 14,
                            1, 3, 5, 7, 9, 11, 13, 15, 0, 4, 8, 12, 2, 6, 10, 14);
}

// Repeats the top two bits of each 8-bit value at the bottom, so both ends of the range map
// exactly: 255 gives 1020 | 3 = 1023, 128 gives 512 | 2 = 514 and 0 stays 0. The 16-bit lanes must
// hold at most 255, as they do after zero extension.
inline __m256i widen_8_to_10(__m256i v)
{
    return _mm256_or_si256(_mm256_slli_epi16(v, 2), _mm256_srli_epi16(v, 6));
}

} // namespace

void uyvy_to_yuv422(VANTOREL_KERNEL_PARAMS)
{
    for_each_row<uint8_t, 1, uint8_t, 3>(
        VANTOREL_KERNEL_ARGS, [width](const uint8_t* const* s, uint8_t* const* d) {
            const __m256i split = uyvy_split_mask();
            const __m256i uv_order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
            const uint32_t pairs = width / 2;
            uint32_t p = 0;
            // A step takes 16 pairs, which is 64 source bytes or 32 pixels, and runs only while
            // that many whole pairs are left.
            for (; p + 16 <= pairs; p += 16) {
                const uint8_t* q = s[0] + 4 * static_cast<size_t>(p);
                // Quadword order 0, 2, 1, 3 moves the 16 Y bytes of both lanes into the low half
                // and leaves U0-3 V0-3 U4-7 V4-7 in the high half.
                const __m256i a = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(loadu256(q), split), 0xD8);
                const __m256i b = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(loadu256(q + 32), split), 0xD8);
                const __m256i y = _mm256_permute2x128_si256(a, b, 0x20);
                // The joined high halves alternate four U and four V bytes. Taking the even 32-bit
                // groups first, then the odd ones, gives 16 U bytes in the low lane and 16 V bytes
                // in the high lane.
                const __m256i uv = _mm256_permutevar8x32_epi32(_mm256_permute2x128_si256(a, b, 0x31), uv_order);
                storeu256(d[0] + 2 * static_cast<size_t>(p), y);
                storeu128(d[1] + p, _mm256_castsi256_si128(uv));
                storeu128(d[2] + p, _mm256_extracti128_si256(uv, 1));
            }
            // An odd width leaves a pixel outside width / 2. With width 35 there are 17 pairs: the
            // vector step covers pairs 0 to 15, this call pair 16, and pixel 34 is left to the
            // call after it.
            uyvy_to_planar_pairs<S8>(s, d, p, pairs);
            uyvy_to_planar_last_odd<S8>(s, d, width);
        });
}

void uyvy_to_yuv422p10(VANTOREL_KERNEL_PARAMS)
{
    for_each_row<uint8_t, 1, uint16_t, 3>(
        VANTOREL_KERNEL_ARGS, [width](const uint8_t* const* s, uint8_t* const* d) {
            const __m256i split = uyvy_split_mask();
            const uint32_t pairs = width / 2;
            uint32_t p = 0;
            // Half the pairs of the 8-bit kernel per step, because the samples double in size: 32
            // source bytes become 32 bytes of Y and 16 bytes each of U and V.
            for (; p + 8 <= pairs; p += 8) {
                const uint8_t* q = s[0] + 4 * static_cast<size_t>(p);
                const __m256i a = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(loadu256(q), split), 0xD8);
                const __m256i y = widen_8_to_10(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(a)));
                // The high half is U0-3 V0-3 U4-7 V4-7. Swapping its middle 32-bit groups puts all
                // U before all V, so after widening each 128-bit lane holds the samples of one
                // plane.
                const __m128i uv8 = _mm_shuffle_epi32(_mm256_extracti128_si256(a, 1), 0xD8);
                const __m256i uv = widen_8_to_10(_mm256_cvtepu8_epi16(uv8));
                storeu256(d[0] + 4 * static_cast<size_t>(p), y);
                storeu128(d[1] + 2 * static_cast<size_t>(p), _mm256_castsi256_si128(uv));
                storeu128(d[2] + 2 * static_cast<size_t>(p), _mm256_extracti128_si256(uv, 1));
            }
            uyvy_to_planar_pairs<S10>(s, d, p, pairs);
            uyvy_to_planar_last_odd<S10>(s, d, width);
        });
}

} // namespace avx2

// ---------------------------------------------------------------------------
// Premultiply.

namespace {

// Scales colour by alpha without dividing by 255. With h = 1 from alpha 128 up, the high byte of a
// * (c + h) is the result; below 128, h is 0 and bit 7 of the product is added to round. Alpha 255
// and colour 200 give 255 * 201 = 51255, high byte 200; alpha 64 and colour 255 give 16320, high
// byte 63, plus 1 = 64. The source is read whole before the store, so src and dst may be the same
// address.
template <bool Opaque>
inline void premultiply8_step(const uint8_t* src, uint8_t* dst)
{
    const __m256i alpha_of_pixel = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,
                                                    6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i v = loadu256(src);
    auto half = [&](__m256i c) {
        const __m256i a = _mm256_shuffle_epi8(c, alpha_of_pixel);
        const __m256i h = _mm256_srli_epi16(a, 7);
        // The product is at most 255 * 256 = 65280, which fits 16 bits only as an unsigned value,
        // so the shifts after it have to be logical ones.
        const __m256i p = _mm256_mullo_epi16(a, _mm256_add_epi16(c, h));
        const __m256i low_alpha_round = _mm256_and_si256(_mm256_srli_epi16(p, 7), _mm256_xor_si256(h, one));
        return _mm256_add_epi16(_mm256_srli_epi16(p, 8), low_alpha_round);
    };
    const __m256i lo = half(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
    const __m256i hi = half(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
    __m256i r = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    // The lambda has multiplied alpha by itself too, so that byte must be replaced: by 255 when
    // Opaque, otherwise by the source's own alpha. The colours are scaled by the source's fourth
    // byte in both cases.
    r = Opaque ? _mm256_or_si256(r, alpha) : _mm256_blendv_epi8(r, v, alpha);
    storeu256(dst, r);
}

template <bool Opaque>
void premultiply8_twin(VANTOREL_KERNEL_PARAMS)
{
    for_each_layout_row<LRgba8, LRgba8>(VANTOREL_KERNEL_ARGS, [width](const uint8_t* const* s, uint8_t* const* d) {
        uint32_t x = 0;
        for (; x + 8 <= width; x += 8)
            premultiply8_step<Opaque>(s[0] + 4 * static_cast<size_t>(x), d[0] + 4 * static_cast<size_t>(x));
        premultiply_pixels<LRgba8, LRgba8, Opaque>(s, d, x, width);
    });
}

// Two float pixels per vector, each lane times its pixel's alpha.
template <bool Opaque>
inline void premultiply32f_vec(const uint8_t* src, uint8_t* dst)
{
    const __m256 v = _mm256_loadu_ps(reinterpret_cast<const float*>(src));
    const __m256 r = _mm256_mul_ps(v, _mm256_permute_ps(v, 0xFF));
    const __m256 a = Opaque ? _mm256_set1_ps(1.0f) : v;
    // Mask 0x88 picks elements 3 and 7, the two alphas, which the multiplication has squared.
    _mm256_storeu_ps(reinterpret_cast<float*>(dst), _mm256_blend_ps(r, a, 0x88));
}

template <bool Opaque>
void premultiply32f_twin(VANTOREL_KERNEL_PARAMS)
{
    for_each_layout_row<LRgba32f, LRgba32f>(VANTOREL_KERNEL_ARGS, [width](const uint8_t* const* s, uint8_t* const* d) {
        uint32_t x = 0;
        // A pixel takes 16 bytes and a vector 32, so four vectors make up 8 pixels. A row of 15
        // pixels runs this loop once, the 4-pixel loop once and leaves 3 pixels to
        // premultiply_pixels.
        for (; x + 8 <= width; x += 8)
            for (int k = 0; k < 4; ++k)
                premultiply32f_vec<Opaque>(s[0] + 16 * static_cast<size_t>(x) + 32 * k,
                                           d[0] + 16 * static_cast<size_t>(x) + 32 * k);
        for (; x + 4 <= width; x += 4)
            for (int k = 0; k < 2; ++k)
                premultiply32f_vec<Opaque>(s[0] + 16 * static_cast<size_t>(x) + 32 * k,
                                           d[0] + 16 * static_cast<size_t>(x) + 32 * k);
        premultiply_pixels<LRgba32f, LRgba32f, Opaque>(s, d, x, width);
    });
}

// Two float pixels per vector divided by their alpha; transparent pixels get
// colour +0 and every pixel keeps its source alpha.
inline void unpremultiply32f_vec(const uint8_t* src, uint8_t* dst)
{
    const __m256 v = _mm256_loadu_ps(reinterpret_cast<const float*>(src));
    const __m256 a = _mm256_permute_ps(v, 0xFF);
    // The ordered compare is true for +0 and -0 and false for NaN, so only a zero alpha is masked.
    // The division still runs on those lanes and yields infinity or NaN, which the andnot then
    // clears to +0.
    const __m256 transparent = _mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_EQ_OQ);
    const __m256 q = _mm256_andnot_ps(transparent, _mm256_div_ps(v, a));
    _mm256_storeu_ps(reinterpret_cast<float*>(dst), _mm256_blend_ps(q, v, 0x88));
}

} // namespace

void premultiply_rgba8_avx2(VANTOREL_KERNEL_PARAMS)
{
    // VANTOREL_KERNEL_ARGS stands for the six plane, linesize and size arguments; nullptr fills
    // the last parameter of the kernel signature, a void pointer that the twin does not use.
    premultiply8_twin<false>(VANTOREL_KERNEL_ARGS, nullptr);
}

void premultiply_opaque_rgba8_avx2(VANTOREL_KERNEL_PARAMS)
{
    premultiply8_twin<true>(VANTOREL_KERNEL_ARGS, nullptr);
}

void premultiply_rgba32f_avx2(VANTOREL_KERNEL_PARAMS)
{
    premultiply32f_twin<false>(VANTOREL_KERNEL_ARGS, nullptr);
}

void premultiply_opaque_rgba32f_avx2(VANTOREL_KERNEL_PARAMS)
{
    premultiply32f_twin<true>(VANTOREL_KERNEL_ARGS, nullptr);
}

void unpremultiply_rgba32f_avx2(VANTOREL_KERNEL_PARAMS)
{
    for_each_layout_row<LRgba32f, LRgba32f>(VANTOREL_KERNEL_ARGS, [width](const uint8_t* const* s, uint8_t* const* d) {
        uint32_t x = 0;
        for (; x + 8 <= width; x += 8)
            for (int k = 0; k < 4; ++k)
                unpremultiply32f_vec(s[0] + 16 * static_cast<size_t>(x) + 32 * k,
                                     d[0] + 16 * static_cast<size_t>(x) + 32 * k);
        for (; x + 4 <= width; x += 4)
            for (int k = 0; k < 2; ++k)
                unpremultiply32f_vec(s[0] + 16 * static_cast<size_t>(x) + 32 * k,
                                     d[0] + 16 * static_cast<size_t>(x) + 32 * k);
        unpremultiply_pixels<LRgba32f, LRgba32f>(s, d, x, width);
    });
}

// ---------------------------------------------------------------------------
// Plane depth converters.

namespace {

inline void step_8_to_10(const uint8_t* src, uint8_t* dst)
{
    const __m256i v = loadu256(src);
    const __m256i lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
    const __m256i hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
    storeu256(dst, _mm256_or_si256(_mm256_slli_epi16(lo, 2), _mm256_srli_epi16(lo, 6)));
    storeu256(dst + 32, _mm256_or_si256(_mm256_slli_epi16(hi, 2), _mm256_srli_epi16(hi, 6)));
}

// Drops the two low bits without rounding, so 515 gives 128. Samples above 1023 count as 1023 and
// give 255, and after the shift no lane exceeds 255, so the pack does not saturate.
inline void step_10_to_8(const uint8_t* src, uint8_t* dst)
{
    const __m256i max = _mm256_set1_epi16(1023);
    const __m256i a = _mm256_srli_epi16(_mm256_min_epu16(loadu256(src), max), 2);
    const __m256i b = _mm256_srli_epi16(_mm256_min_epu16(loadu256(src + 32), max), 2);
    storeu256(dst, _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
}

} // namespace

// The three arguments from, to and step have to agree: step must read 32 source samples and write
// 32 target samples, because plane_twin moves both pointers on by that much.
#define VANTOREL_PLANE_TWIN_DEF(name, from, to, step)                                         \
    void name(uint8_t* dst, const uint8_t* src, int64_t dst_linesize, int64_t src_linesize,   \
              uint32_t width, uint32_t height)                                                \
    {                                                                                         \
        plane_twin<from, to>(dst, src, dst_linesize, src_linesize, width, height, step);      \
    }
// The shared steps are used with Opaque false, since a plane has no fourth component and true
// would overwrite every fourth sample.
VANTOREL_PLANE_TWIN_DEF(plane_depth_8_to_10_avx2, S8, S10, step_8_to_10)
VANTOREL_PLANE_TWIN_DEF(plane_depth_8_to_16_avx2, S8, S16, step_u8_to_u16<false>)
VANTOREL_PLANE_TWIN_DEF(plane_depth_8_to_32f_avx2, S8, SF, step_u8_to_f32<false>)
VANTOREL_PLANE_TWIN_DEF(plane_depth_10_to_8_avx2, S10, S8, step_10_to_8)
VANTOREL_PLANE_TWIN_DEF(plane_depth_16_to_8_avx2, S16, S8, step_u16_to_u8<false>)
VANTOREL_PLANE_TWIN_DEF(plane_depth_16_to_32f_avx2, S16, SF, step_u16_to_f32<false>)
#undef VANTOREL_PLANE_TWIN_DEF

// ---------------------------------------------------------------------------
// Half size: 8 target pixels from 16 source pixels of two rows per step.

namespace {

// Rounded 2x2 averages of source pixels 0..7 of both rows, as 16-bit lanes:
// lane half 0 holds target pixels 0 and 2, lane half 1 pixels 1 and 3.
inline __m256i half_size_quad(const uint8_t* r0, const uint8_t* r1)
{
    const __m256i a = loadu256(r0);
    const __m256i b = loadu256(r1);
    __m256i v = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(a)),
                                 _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)));
    __m256i w = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1)),
                                 _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)));
    // Shifting a lane by 8 bytes lines up the odd pixel with the even one before it, so the low
    // half ends up with the sum of a 2x2 block, at most 4 * 255 = 1020.
    v = _mm256_add_epi16(v, _mm256_srli_si256(v, 8));
    w = _mm256_add_epi16(w, _mm256_srli_si256(w, 8));
    const __m256i s = _mm256_unpacklo_epi64(v, w);
    // Adding bit 1 before the shift rounds to nearest with halves going down: a sum of 7 becomes 8
    // >> 2 = 2, while 6 becomes 7 >> 2 = 1.
    const __m256i bit1 = _mm256_and_si256(_mm256_srli_epi16(s, 1), _mm256_set1_epi16(1));
    return _mm256_srli_epi16(_mm256_add_epi16(s, bit1), 2);
}

template <bool OpaqueAlpha>
void half_size_twin(VANTOREL_KERNEL_PARAMS)
{
    half_size_rows(VANTOREL_KERNEL_ARGS, [](const uint8_t* r0, const uint8_t* r1, uint8_t* d, uint32_t ow) {
        uint32_t i = 0;
        for (; i + 8 <= ow; i += 8) {
            const size_t so = 8 * static_cast<size_t>(i);
            const __m256i lo = half_size_quad(r0 + so, r1 + so);
            const __m256i hi = half_size_quad(r0 + so + 32, r1 + so + 32);
            // The pack leaves the target pixels in the order 0 2 4 6 1 3 5 7, which
            // pack_order_bytes sorts.
            __m256i r = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), pack_order_bytes());
            if constexpr (OpaqueAlpha)
                r = _mm256_or_si256(r, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
            storeu256(d + 4 * static_cast<size_t>(i), r);
        }
        half_size_pixels<OpaqueAlpha>(r0, r1, d, i, ow);
    });
}

} // namespace

void half_size_rgba8_avx2(VANTOREL_KERNEL_PARAMS)
{
    half_size_twin<false>(VANTOREL_KERNEL_ARGS, nullptr);
}

void half_size_rgbx8_to_rgba8_avx2(VANTOREL_KERNEL_PARAMS)
{
    half_size_twin<true>(VANTOREL_KERNEL_ARGS, nullptr);
}

} // namespace pixel
