/*
 * Blends packed four-component rows with a background or an alpha factor, and picks the function
 * that does it. Two families of templates do the pixel work: a general one for 8-bit, 16-bit and
 * float components, and a shorter 8-bit one for black, white and no background. The pick goes from
 * pixel format to family, then by alpha mode, background and factor, and ends in a function
 * pointer stored in the filter's context. That way the branches on format and background are
 * resolved at compile time rather than per pixel. A null pointer means there is nothing to run or
 * no support, and the caller has to tell these apart.
 */
#include "filters/bg_merge_kernels.h"

#include "filters/bg_merge_filter.h"
#include "pixel/pixel_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace filters {

namespace {

// How the fourth component is taken: Straight colours still have to be multiplied by it, Premult
// colours already are, and None ignores it as padding.
enum class Alpha { Straight, Premult, None };
// Nothing differs from Black in that the result keeps an alpha instead of becoming opaque.
enum class Bg { Black, White, Checker, Custom, CustomChecker, Nothing };

constexpr float kGrey07 = 0.7f;

// Component types and their normalisation.
template <typename T>
struct Comp;
template <>
struct Comp<uint8_t> {
    static constexpr bool normalised = true;
    static float k() { return 1.0f / 255.0f; }
    static constexpr float scale = 255.0f;
    static constexpr uint8_t full = 255;
};
template <>
struct Comp<uint16_t> {
    static constexpr bool normalised = true;
    // 65537 / 2^32 is exact in a float and is the float nearest to 1/65535. The full value 65535
    // comes out as 1.0 after rounding.
    static float k() { return 65537.0f / 4294967296.0f; }
    static constexpr float scale = 65535.0f;
    static constexpr uint16_t full = 65535;
};
template <>
struct Comp<float> {
    // Float components are neither scaled nor clamped, so values below 0 or above 1 pass through
    // the arithmetic.
    static constexpr bool normalised = false;
    static float k() { return 1.0f; }
    static constexpr float full = 1.0f;
};

// Copying the bytes lets a row start at any address; reading through a cast pointer would need an
// aligned one.
template <typename T>
inline T load(const uint8_t* p, uint32_t i)
{
    T v;
    std::memcpy(&v, p + sizeof(T) * i, sizeof(T));
    return v;
}

template <typename T>
inline void store(uint8_t* p, uint32_t i, T v)
{
    std::memcpy(p + sizeof(T) * i, &v, sizeof(T));
}

// Normalised value of a component (the value itself on the float path).
template <typename T>
inline float norm(T v)
{
    if constexpr (Comp<T>::normalised)
        return static_cast<float>(v) * Comp<T>::k();
    else
        return v;
}

// Result to component: clamp, scale, round half away from zero (N path);
// unchanged on the float path.
template <typename T>
inline T out_value(float r)
{
    if constexpr (Comp<T>::normalised) {
        // The operand order matters for NaN: both comparisons fail and std::max returns its first
        // argument, so the result is 0 rather than an undefined cast. In 8 bits 0.5 becomes 127.5
        // and rounds to 128.
        const float c = r >= 1.0f ? 1.0f : std::max(0.0f, r);
        return static_cast<T>(std::round(c * Comp<T>::scale));
    } else {
        return r;
    }
}

// Cells are 10 pixels wide and high and repeat every 20. (3, 4) and (12, 14) are even cells, (12,
// 4) is an odd one. Both coordinates count from the frame's corner, not the slice's.
inline bool even_cell(uint32_t x, uint32_t y)
{
    return ((x % 20) < 10) == ((y % 20) < 10);
}

// Background value of component c at (x, y).
template <Bg B>
inline float background(uint32_t x, uint32_t y, uint32_t c, const float* colors)
{
    if constexpr (B == Bg::White)
        return 1.0f;
    else if constexpr (B == Bg::Checker)
        return even_cell(x, y) ? 1.0f : kGrey07;
    else if constexpr (B == Bg::Custom)
        return colors[c];
    else if constexpr (B == Bg::CustomChecker)
        return even_cell(x, y) ? colors[c] : colors[4 + c];
    else
        return 0.0f;
}

template <typename T>
inline void advance(uint8_t*& d, const uint8_t*& s, int64_t dls, int64_t sls)
{
    // 16-bit rows advance by line sizes rounded to 2 bytes, float rows to 4.
    constexpr int64_t m = sizeof(T) == 1 ? 1 : static_cast<int64_t>(sizeof(T));
    // The division drops the remainder: with float components a line size of 4099 steps 4096
    // bytes.
    d += dls / m * m;
    s += sls / m * m;
}

// Kernels of the normalised (8 and 16-bit) and float paths.
template <typename T, Alpha A, Bg B, bool FactorOne, bool InPlace>
void merge_kernel(uint8_t* const* dst, const uint8_t* const* src, const int64_t* dls, const int64_t* sls,
    uint32_t width, uint32_t rows, float f, uint32_t first_row, const float* colors)
{
    // The general kernel: plane 0 only, four components to a pixel. FactorOne adds the shortcut
    // for opaque pixels; the formulas still multiply by f, so such a kernel has to be called with
    // f at 1.
    uint8_t* d = dst[0];
    const uint8_t* s = src[0];
    const T full = Comp<T>::full;
    for (uint32_t ry = 0; ry < rows; ++ry, advance<T>(d, s, dls[0], sls[0])) {
        // Row within the frame, which keeps the checkerboard continuous across slices.
        const uint32_t y = first_row + ry;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t i = 4 * x;
            // The colours are read before anything is stored, so dst and src may be the same row.
            const T c[3] = {load<T>(s, i), load<T>(s, i + 1), load<T>(s, i + 2)};
            if constexpr (A == Alpha::None) {
                // No alpha: only with a factor.
                if constexpr (B == Bg::Nothing) {
                    // With no alpha in the source the factor itself becomes the output alpha, and
                    // the colours are multiplied by it, which makes the result premultiplied.
                    for (uint32_t k = 0; k < 3; ++k)
                        store<T>(d, i + k, out_value<T>(norm<T>(c[k]) * f));
                    store<T>(d, i + 3, out_value<T>(f));
                } else {
                    // The factor acts as the opacity of the whole picture. In 8 bits, 100 at
                    // factor 0.25 over white gives 25 + 191.25, stored as 216.
                    for (uint32_t k = 0; k < 3; ++k)
                        store<T>(d, i + k,
                            out_value<T>((norm<T>(c[k]) * f) + (background<B>(x, y, k, colors) * (1.0f - f))));
                    store<T>(d, i + 3, full);
                }
                continue;
            }
            const T a = load<T>(s, i + 3);
            if constexpr (FactorOne) {
                // An opaque pixel hides the background, but only at factor 1; a lower factor would
                // let the background through. In place the pixel already holds the result and is
                // left untouched.
                if (a == full) {
                    if constexpr (InPlace)
                        continue;
                    if constexpr (Comp<T>::normalised) {
                        for (uint32_t k = 0; k < 3; ++k)
                            store<T>(d, i + k, c[k]);
                        store<T>(d, i + 3, full);
                    } else {
                        for (uint32_t k = 0; k < 4; ++k)
                            store<T>(d, i + k, load<T>(s, i + k));
                    }
                    continue;
                }
            }
            // A pixel with alpha 0 shows only the background. Colours stored under it are dropped,
            // even premultiplied ones above 0, and without a background all four components become
            // 0.
            if (a == T(0)) {
                if constexpr (B == Bg::Nothing) {
                    for (uint32_t k = 0; k < 4; ++k)
                        store<T>(d, i + k, T(0));
                } else {
                    for (uint32_t k = 0; k < 3; ++k)
                        store<T>(d, i + k, out_value<T>(background<B>(x, y, k, colors)));
                    store<T>(d, i + 3, full);
                }
                continue;
            }
            const float an = norm<T>(a);
            if constexpr (B == Bg::Nothing) {
                // Without a background straight colours keep their value and only alpha takes the
                // factor. Premultiplied colours take it too, or they would no longer match the
                // reduced alpha.
                if constexpr (A == Alpha::Straight) {
                    for (uint32_t k = 0; k < 3; ++k)
                        store<T>(d, i + k, out_value<T>(norm<T>(c[k])));
                } else {
                    for (uint32_t k = 0; k < 3; ++k)
                        store<T>(d, i + k, out_value<T>(norm<T>(c[k]) * f));
                }
                store<T>(d, i + 3, out_value<T>(an * f));
            } else {
                if constexpr (A == Alpha::Straight) {
                    // The weight of a straight pixel is alpha times factor. In 8 bits, 200 at
                    // alpha 128 and factor 1 over white is about 100.4 + 127, stored as 227.
                    const float w = an * f;
                    for (uint32_t k = 0; k < 3; ++k)
                        store<T>(d, i + k,
                            out_value<T>((norm<T>(c[k]) * w) + (background<B>(x, y, k, colors) * (1.0f - w))));
                } else {
                    // Premultiplied colours already contain alpha, so they take only the factor,
                    // while the background is still reduced by alpha times factor. In 8 bits, 100
                    // at alpha 128 over white is 100 + 127 = 227. A colour above its alpha can
                    // push the sum past 1; out_value clamps that for the integer types, not for
                    // float.
                    const float keep = 1.0f - (an * f);
                    for (uint32_t k = 0; k < 3; ++k)
                        store<T>(d, i + k,
                            out_value<T>((norm<T>(c[k]) * f) + (background<B>(x, y, k, colors) * keep)));
                }
                store<T>(d, i + 3, full);
            }
        }
    }
}

// Integer premultiplication of the 8-bit kernels.
inline uint32_t premul8(uint32_t c, uint32_t a)
{
    // Approximates c * a / 255 without a division. Below alpha 128 it rounds on bit 7: c 50 and a
    // 100 give 5000, which is 19 with 136 left over, so 20. From 128 up it adds 1 to c and
    // truncates, which makes a 255 return c exactly. The result never exceeds a.
    const uint32_t t = (c + (a >> 7)) * a;
    return (t >> 8) + ((a < 128 && (t & 0x80u)) ? 1u : 0u);
}

inline uint8_t byte_of(float v)
{
    // The results stay within 0 to 255 for factors within 0 to 1.
    return static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, v)));
}

// Names ending in 1 are for factor 1 and use integers only; those ending in F apply the factor in
// float.
enum class Rgba8Op { PremultWhite1, StraightWhite1, PremultBlackF, PremultWhiteF, PremultNoneF, StraightBlackF,
    StraightWhiteF, StraightNoneF };

// The integer and scaled 8-bit kernels.
template <Rgba8Op Op>
void rgba8_kernel(uint8_t* const* dst, const uint8_t* const* src, const int64_t* dls, const int64_t* sls,
    uint32_t width, uint32_t rows, float f, uint32_t, const float*)
{
    // Black, white and no background are the same at any position, so the row number and the
    // colours are not used. Unlike merge_kernel, alpha 0 gets no special treatment: StraightNoneF
    // keeps the colours of a transparent pixel.
    uint8_t* d = dst[0];
    const uint8_t* s = src[0];
    const float k8 = 1.0f / 255.0f;
    for (uint32_t y = 0; y < rows; ++y, d += dls[0], s += sls[0]) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = s + 4 * x;
            uint8_t* q = d + 4 * x;
            const uint32_t a = p[3];
            // The pixel is built here and copied at the end, since in place q is p and an early
            // store would overwrite components still to be read.
            uint8_t out[4];
            out[3] = 255;
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t c = p[k];
                const float cf = static_cast<float>(c);
                if constexpr (Op == Rgba8Op::PremultWhite1) {
                    // The clamp is needed for colours above their alpha: 200 at alpha 50 gives 200
                    // + 205 = 405.
                    out[k] = static_cast<uint8_t>(std::min<uint32_t>(c + (255 - a), 255));
                } else if constexpr (Op == Rgba8Op::StraightWhite1) {
                    // No clamp is needed: premul8 returns at most a, so the sum is at most 255.
                    out[k] = static_cast<uint8_t>(premul8(c, a) + (255 - a));
                } else if constexpr (Op == Rgba8Op::PremultBlackF || Op == Rgba8Op::PremultNoneF) {
                    out[k] = byte_of(std::round(cf * f));
                } else if constexpr (Op == Rgba8Op::PremultWhiteF) {
                    // For c 100, a 128 and factor 0.5 this is 50 + (255 - 64) = 241.
                    out[k] = byte_of(std::min(std::round((cf * f) + (255.0f - (static_cast<float>(a) * f))), 255.0f));
                } else if constexpr (Op == Rgba8Op::StraightBlackF) {
                    out[k] = byte_of(std::round((cf * (static_cast<float>(a) * f)) * k8));
                } else if constexpr (Op == Rgba8Op::StraightWhiteF) {
                    // o is the effective alpha on the 0 to 255 scale. With c 200, a 128 and factor
                    // 0.5 it is 64, giving 50.2 + 191, stored as 241.
                    const float o = static_cast<float>(a) * f;
                    out[k] = byte_of(std::round(((cf * o) * k8) + (255.0f - o)));
                } else {
                    // Reached by StraightNoneF only: the factor goes into alpha below and the
                    // colours stay.
                    out[k] = static_cast<uint8_t>(c);
                }
            }
            // Without a background the reduced alpha replaces the 255 set above.
            if constexpr (Op == Rgba8Op::PremultNoneF || Op == Rgba8Op::StraightNoneF)
                out[3] = byte_of(std::round(static_cast<float>(a) * f));
            std::memcpy(q, out, 4);
        }
    }
}

// Adapters to the premultiply-and-opaque kernels of the pixel library.
template <pixel::PixelConvertKernel K>
void premultiply_opaque(uint8_t* const* dst, const uint8_t* const* src, const int64_t* dls, const int64_t* sls,
    uint32_t width, uint32_t rows, float, uint32_t, const float*)
{
    // The factor, row number and colours are dropped, so this adapter fits only factor 1 over
    // black.
    K(dst, src, dls, sls, width, rows, nullptr);
}

// Turns the background value into a template argument. InPlace is false by default, which still
// works on a shared row: opaque pixels are just written back unchanged.
template <typename T, Alpha A, bool FactorOne, bool InPlace = false>
BgMergeRowKernel by_background(uint32_t background)
{
    switch (background) {
    case BgMerge_Black: return merge_kernel<T, A, Bg::Black, FactorOne, InPlace>;
    case BgMerge_White: return merge_kernel<T, A, Bg::White, FactorOne, InPlace>;
    case BgMerge_Checkerboard: return merge_kernel<T, A, Bg::Checker, FactorOne, InPlace>;
    case BgMerge_None: return merge_kernel<T, A, Bg::Nothing, FactorOne, InPlace>;
    case BgMerge_CustomColor: return merge_kernel<T, A, Bg::Custom, FactorOne, InPlace>;
    case BgMerge_CustomCheckerboard: return merge_kernel<T, A, Bg::CustomChecker, FactorOne, InPlace>;
    default: return nullptr;
    }
}

// Formats grouped by depth and by whether the fourth component is alpha. Other ends in a null
// kernel.
enum class Family { Rgba8, Rgbx8, Rgba16, Rgbx16, Rgba32f, Rgbx32f, Other };

Family family_of(uint32_t fmt)
{
    switch (fmt) {
    case PixFmt_PackedRGBA8: return Family::Rgba8;
    case PixFmt_PackedRGBX8: return Family::Rgbx8;
    case PixFmt_PackedRGBA16LE: return Family::Rgba16;
    case PixFmt_PackedRGBX16LE: return Family::Rgbx16;
    case PixFmt_PackedRGBA32fLE: return Family::Rgba32f;
    case PixFmt_PackedRGBX32fLE: return Family::Rgbx32f;
    default: return Family::Other;
    }
}

BgMergeRowKernel factor_one_kernel(Family fam, bool premult, uint32_t bg, bool in_place, bool avx2)
{
    // Pass combinations (premultiplied over black, no background, RGBX) have
    // no kernel.
    if (bg == BgMerge_None || bg > BgMerge_CustomCheckerboard)
        return nullptr;
    switch (fam) {
    // Black and white have shorter 8-bit functions, while the checkerboards and custom colours go
    // through the general float arithmetic.
    case Family::Rgba8:
        if (bg == BgMerge_Black) {
            if (premult)
                return nullptr;
            return avx2 ? premultiply_opaque<pixel::premultiply_opaque_rgba8_avx2>
                        : premultiply_opaque<pixel::premultiply_opaque_rgba8>;
        }
        if (bg == BgMerge_White)
            return premult ? rgba8_kernel<Rgba8Op::PremultWhite1> : rgba8_kernel<Rgba8Op::StraightWhite1>;
        // The one case with its own in-place variant, which skips opaque pixels instead of
        // rewriting them.
        if (bg == BgMerge_Checkerboard && in_place)
            return premult ? merge_kernel<uint8_t, Alpha::Premult, Bg::Checker, true, true>
                           : merge_kernel<uint8_t, Alpha::Straight, Bg::Checker, true, true>;
        return premult ? by_background<uint8_t, Alpha::Premult, true>(bg)
                       : by_background<uint8_t, Alpha::Straight, true>(bg);
    case Family::Rgba16:
        // The 16-bit case has a single function here, so avx2 makes no difference to it.
        if (bg == BgMerge_Black)
            return premult ? nullptr : premultiply_opaque<pixel::premultiply_opaque_rgba16>;
        return premult ? by_background<uint16_t, Alpha::Premult, true>(bg)
                       : by_background<uint16_t, Alpha::Straight, true>(bg);
    case Family::Rgba32f:
        if (bg == BgMerge_Black) {
            if (premult)
                return nullptr;
            return avx2 ? premultiply_opaque<pixel::premultiply_opaque_rgba32f_avx2>
                        : premultiply_opaque<pixel::premultiply_opaque_rgba32f>;
        }
        return premult ? by_background<float, Alpha::Premult, true>(bg)
                       : by_background<float, Alpha::Straight, true>(bg);
    // The RGBX families land here too: with no alpha and no factor the background can't show.
    default: return nullptr;
    }
}

// Unlike factor_one_kernel it accepts BgMerge_None and premultiplied over black, because the
// factor still changes those pixels.
BgMergeRowKernel factor_kernel(Family fam, bool premult, uint32_t bg)
{
    if (bg > BgMerge_CustomCheckerboard)
        return nullptr;
    switch (fam) {
    case Family::Rgba8:
        switch (bg) {
        case BgMerge_Black: return premult ? rgba8_kernel<Rgba8Op::PremultBlackF> : rgba8_kernel<Rgba8Op::StraightBlackF>;
        case BgMerge_White: return premult ? rgba8_kernel<Rgba8Op::PremultWhiteF> : rgba8_kernel<Rgba8Op::StraightWhiteF>;
        case BgMerge_None: return premult ? rgba8_kernel<Rgba8Op::PremultNoneF> : rgba8_kernel<Rgba8Op::StraightNoneF>;
        default:
            return premult ? by_background<uint8_t, Alpha::Premult, false>(bg)
                           : by_background<uint8_t, Alpha::Straight, false>(bg);
        }
    // premult is ignored for the RGBX families, which have no alpha for it to describe.
    case Family::Rgbx8: return by_background<uint8_t, Alpha::None, false>(bg);
    case Family::Rgba16:
        return premult ? by_background<uint16_t, Alpha::Premult, false>(bg)
                       : by_background<uint16_t, Alpha::Straight, false>(bg);
    case Family::Rgbx16: return by_background<uint16_t, Alpha::None, false>(bg);
    case Family::Rgba32f:
        return premult ? by_background<float, Alpha::Premult, false>(bg)
                       : by_background<float, Alpha::Straight, false>(bg);
    case Family::Rgbx32f: return by_background<float, Alpha::None, false>(bg);
    default: return nullptr;
    }
}

} // namespace

// Depends on its arguments alone, so a kernel can be looked up without a filter context. in_place
// and use_avx2 matter only at factor 1.
BgMergeRowKernel bg_merge_kernel_for(uint32_t pix_fmt, bool premultiplied, uint32_t background, bool factor_one,
    bool in_place, bool use_avx2)
{
    const Family fam = family_of(pix_fmt);
    return factor_one ? factor_one_kernel(fam, premultiplied, background, in_place, use_avx2)
                      : factor_kernel(fam, premultiplied, background);
}

// For an alpha_factor of exactly 1 only: the kernels chosen here may leave opaque pixels as they
// are. src_fmt, src_alpha_mode, background, in_place and avx2 must be set in the context before
// the call. Any alpha mode other than AlphaMode_PremultBlack is treated as straight.
void choose_bg_merge_kernel(BgMergeContext* ctx)
{
    ctx->kernel = bg_merge_kernel_for(ctx->src_fmt, ctx->src_alpha_mode == AlphaMode_PremultBlack, ctx->background,
        true, ctx->in_place == 1, ctx->avx2 == 1);
}

// The counterpart for any other factor, with the same fields needed beforehand. The kernel gets
// the factor itself at each call, so it is not part of the choice.
void choose_bg_merge_factor_kernel(BgMergeContext* ctx)
{
    ctx->kernel = bg_merge_kernel_for(ctx->src_fmt, ctx->src_alpha_mode == AlphaMode_PremultBlack, ctx->background,
        false, ctx->in_place == 1, ctx->avx2 == 1);
}

} // namespace filters
