// AVX2 twins that use fused multiply-add. Compiled with AVX2 and FMA flags
// and only called when the processor has both (and the OS's AVX state).

#include "pixel/avx2_steps.h"
#include "pixel/avx2_twins.h"
#include "pixel/pixel_kernels.h"

namespace pixel {
namespace {

// Float to integer as the vector parts do it: NaN lanes become 0, then the
// value is clamped to 0..1 and v * M + 0.5 (one rounding) is truncated.
template <bool Opaque>
inline __m256i float_to_int_lanes(const uint8_t* src, __m256 m)
{
    __m256 v = _mm256_loadu_ps(reinterpret_cast<const float*>(src));
    // Mask 0x88 has bits 3 and 7 set, the fourth component of each of the two pixels, which
    // becomes 1.0 whatever the source holds there.
    if constexpr (Opaque)
        v = _mm256_blend_ps(v, _mm256_set1_ps(1.0f), 0x88);
    // An ordered compare of a value with itself fails only for NaN, so the mask clears just those
    // lanes. It has to precede the minimum, which returns its second operand for NaN and would
    // turn such a lane into 1.0.
    v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
    v = _mm256_min_ps(v, _mm256_set1_ps(1.0f));
    v = _mm256_max_ps(v, _mm256_setzero_ps());
    // With M = 255, 0.25 gives 63.75 + 0.5 = 64.25 and becomes 64, while 1.0 gives 255.5 and stays
    // at 255.
    return _mm256_cvttps_epi32(_mm256_fmadd_ps(v, m, _mm256_set1_ps(0.5f)));
}

template <bool Opaque>
inline void step_f32_to_u8(const uint8_t* src, uint8_t* dst)
{
    const __m256 m = _mm256_set1_ps(255.0f);
    const __m256i i0 = float_to_int_lanes<Opaque>(src, m);
    const __m256i i1 = float_to_int_lanes<Opaque>(src + 32, m);
    const __m256i i2 = float_to_int_lanes<Opaque>(src + 64, m);
    const __m256i i3 = float_to_int_lanes<Opaque>(src + 96, m);
    // Eight pixels, 128 bytes of floats, become 32 bytes. The packs work within 128-bit halves and
    // leave the pixels as 0, 2, 4, 6, 1, 3, 5, 7, hence the permute before the store.
    const __m256i w = _mm256_packus_epi16(_mm256_packus_epi32(i0, i1), _mm256_packus_epi32(i2, i3));
    storeu256(dst, _mm256_permutevar8x32_epi32(w, pack_order_bytes()));
}

template <bool Opaque>
inline void step_f32_to_u16(const uint8_t* src, uint8_t* dst)
{
    const __m256 m = _mm256_set1_ps(65535.0f);
    for (int k = 0; k < 2; ++k) {
        const __m256i a = float_to_int_lanes<Opaque>(src + 64 * k, m);
        const __m256i b = float_to_int_lanes<Opaque>(src + 64 * k + 32, m);
        // Packing leaves four 8-byte pixels as 0, 2, 1, 3; selector 0xD8 swaps the middle two
        // back.
        storeu256(dst + 32 * k, _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8));
    }
}

// Unpremultiply of two pixels (eight components already as floats):
// quotient by the pixel's alpha, q * M + 0.5 with one rounding, truncated
// and limited to M (an unsigned minimum, so overflowed lanes give M too).
inline __m256i unpremultiply_lanes(__m256 c, __m256 m, __m256i limit)
{
    // Selector 0xFF repeats the fourth component within each 128-bit half, so each pixel is
    // divided by its own alpha. A zero alpha yields infinity or NaN here; the callers blank those
    // pixels afterwards.
    const __m256 q = _mm256_div_ps(c, _mm256_permute_ps(c, 0xFF));
    const __m256i i = _mm256_cvttps_epi32(_mm256_fmadd_ps(q, m, _mm256_set1_ps(0.5f)));
    // Colour 200 over alpha 100 gives 510 and is limited to 255. A lane too large to convert holds
    // 0x80000000, which a signed minimum would keep as negative and the later pack would turn into
    // 0.
    return _mm256_min_epu32(i, limit);
}

inline void unpremultiply8_step(const uint8_t* src, uint8_t* dst)
{
    const __m256 m = _mm256_set1_ps(255.0f);
    const __m256i limit = _mm256_set1_epi32(255);
    __m256i i[4];
    for (int k = 0; k < 4; ++k)
        i[k] = unpremultiply_lanes(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(loadu64(src + 8 * k))), m, limit);
    const __m256i w = _mm256_packus_epi16(_mm256_packus_epi32(i[0], i[1]), _mm256_packus_epi32(i[2], i[3]));
    __m256i r = _mm256_permutevar8x32_epi32(w, pack_order_bytes());
    const __m256i v = loadu256(src);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    // Alpha divided by itself gives 255 for any nonzero alpha, so the source's alpha bytes are put
    // back over the result.
    r = _mm256_blendv_epi8(r, v, alpha);
    // Pixels with zero alpha are cleared whole: 10, 20, 30, 0 comes out as four zeros, not as the
    // limited quotients.
    const __m256i transparent = _mm256_cmpeq_epi32(_mm256_and_si256(v, alpha), _mm256_setzero_si256());
    storeu256(dst, _mm256_andnot_si256(transparent, r));
}

inline void unpremultiply16_step(const uint8_t* src, uint8_t* dst)
{
    const __m256 m = _mm256_set1_ps(65535.0f);
    const __m256i limit = _mm256_set1_epi32(65535);
    const __m256i alpha = _mm256_set1_epi64x(static_cast<long long>(0xFFFF000000000000ull));
    // Each pass handles four pixels of 8 bytes and finishes reading them before it stores.
    for (int k = 0; k < 2; ++k) {
        const uint8_t* s = src + 32 * k;
        const __m256i a = unpremultiply_lanes(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(loadu128(s))), m, limit);
        const __m256i b = unpremultiply_lanes(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(loadu128(s + 16))), m, limit);
        __m256i r = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
        const __m256i v = loadu256(s);
        // The 16-bit blend applies its mask to each 128-bit half, so 0x88 restores words 3 and 7,
        // the alphas of the two pixels there.
        r = _mm256_blend_epi16(r, v, 0x88);
        // The compare is 64 bits wide to match a whole pixel, so one zero alpha clears all four of
        // its components.
        const __m256i transparent = _mm256_cmpeq_epi64(_mm256_and_si256(v, alpha), _mm256_setzero_si256());
        storeu256(dst + 32 * k, _mm256_andnot_si256(transparent, r));
    }
}

} // namespace

namespace avx2 {

void rgba32f_to_rgba8(VANTOREL_KERNEL_PARAMS)
{
    // The Fourth value and the step's flag state the same choice, here and in the three functions
    // below, and have to change together.
    packed4_twin<LRgba32f, LRgba8, Fourth::Convert>(VANTOREL_KERNEL_ARGS, step_f32_to_u8<false>);
}

void rgbx32f_to_rgba8(VANTOREL_KERNEL_PARAMS)
{
    packed4_twin<LRgba32f, LRgba8, Fourth::Opaque>(VANTOREL_KERNEL_ARGS, step_f32_to_u8<true>);
}

void rgba32f_to_rgba16(VANTOREL_KERNEL_PARAMS)
{
    packed4_twin<LRgba32f, LRgba16, Fourth::Convert>(VANTOREL_KERNEL_ARGS, step_f32_to_u16<false>);
}

void rgbx32f_to_rgba16(VANTOREL_KERNEL_PARAMS)
{
    packed4_twin<LRgba32f, LRgba16, Fourth::Opaque>(VANTOREL_KERNEL_ARGS, step_f32_to_u16<true>);
}

} // namespace avx2

void unpremultiply_rgba8_avx2(VANTOREL_KERNEL_PARAMS)
{
    for_each_layout_row<LRgba8, LRgba8>(VANTOREL_KERNEL_ARGS, [width](const uint8_t* const* s, uint8_t* const* d) {
        uint32_t x = 0;
        // Whole groups of eight go through the vector step and the scalar routine finishes from x.
        // A width of 19 takes steps at 0 and 8, then pixels 16 to 18; a width under 8 is all
        // scalar.
        for (; x + 8 <= width; x += 8)
            unpremultiply8_step(s[0] + 4 * static_cast<size_t>(x), d[0] + 4 * static_cast<size_t>(x));
        unpremultiply_pixels<LRgba8, LRgba8>(s, d, x, width);
    });
}

void unpremultiply_rgba16_avx2(VANTOREL_KERNEL_PARAMS)
{
    for_each_layout_row<LRgba16, LRgba16>(VANTOREL_KERNEL_ARGS, [width](const uint8_t* const* s, uint8_t* const* d) {
        uint32_t x = 0;
        // The same split as for 8 bits, but a pixel takes 8 bytes, so each step covers 64 bytes.
        for (; x + 8 <= width; x += 8)
            unpremultiply16_step(s[0] + 8 * static_cast<size_t>(x), d[0] + 8 * static_cast<size_t>(x));
        unpremultiply_pixels<LRgba16, LRgba16>(s, d, x, width);
    });
}

void plane_depth_32f_to_8_avx2(uint8_t* dst, const uint8_t* src, int64_t dst_linesize,
                               int64_t src_linesize, uint32_t width, uint32_t height)
{
    // With the flag false the step treats all lanes alike, so the packed-pixel step also serves a
    // single plane, as 32 samples at a time.
    plane_twin<SF, S8>(dst, src, dst_linesize, src_linesize, width, height, step_f32_to_u8<false>);
}

void plane_depth_32f_to_16_avx2(uint8_t* dst, const uint8_t* src, int64_t dst_linesize,
                                int64_t src_linesize, uint32_t width, uint32_t height)
{
    plane_twin<SF, S16>(dst, src, dst_linesize, src_linesize, width, height, step_f32_to_u16<false>);
}

} // namespace pixel
