// Block readers of the scaled YCoCg-DXT5 encoder: one 4x4 block of any input
// format into Y, Co and Cg floats in 0..1 with their extremes.

#include <cstdio>
#include <cstring>

#include "codec/ycocg.h"

#include "platform/log.h"

namespace {

inline uint16_t read_u16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline float read_f32(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Colour sample of a float pixel: below 0 (and NaN) becomes 0, above 1 becomes 1.
inline float clamp_unit(float v)
{
    if (!(v > 0.0f))
        v = 0.0f;
    if (v > 1.0f)
        v = 1.0f;
    return v;
}

// 16-bit full-range sample on the 0..255 scale (65535 gives exactly 255).
inline float deep_sample(uint16_t v)
{
    return static_cast<float>(v) / 257.0f;
}

// Sample whose full scale is 32768 on the 0..255 scale. Samples above full
// scale saturate at 255, as they do in the DXT colour and alpha readers.
inline float half_scale_sample(uint16_t v)
{
    constexpr float k = 0.007781982421875f; // 255 / 32768
    return static_cast<float>(v < 32768 ? v : 32768) * k;
}

// A pixel on the 0..255 scale, with whether any colour sample is non-zero.
struct Rgb {
    float r, g, b;
    bool nonzero;
};

// Byte samples keep their integer levels, which lets them take the table path.
struct Bytes {
    int32_t r, g, b;
    bool nonzero;
};

inline Bytes from_bytes(uint32_t r, uint32_t g, uint32_t b)
{
    return {static_cast<int32_t>(r), static_cast<int32_t>(g), static_cast<int32_t>(b), (r | g | b) != 0};
}

inline Rgb from_deep(uint16_t r, uint16_t g, uint16_t b)
{
    return {deep_sample(r), deep_sample(g), deep_sample(b), (r | g | b) != 0};
}

// Pixel `col` of the current row of a format. `rows` are the row pointers of
// planes 0, 1 and 2.
template <int F>
inline auto read_pixel(const uint8_t* const* rows, int col)
{
    const uint8_t* p = rows[0];
    if constexpr (F == kDxtEncArgb8) {
        p += 4 * col;
        return from_bytes(p[1], p[2], p[3]);
    } else if constexpr (F == kDxtEncBgra8 || F == kDxtEncBgra8BottomUp) {
        p += 4 * col;
        return from_bytes(p[2], p[1], p[0]);
    } else if constexpr (F == kDxtEncRgba8) {
        p += 4 * col;
        return from_bytes(p[0], p[1], p[2]);
    } else if constexpr (F == kDxtEncArgb16) {
        p += 8 * col;
        return from_deep(read_u16(p + 2), read_u16(p + 4), read_u16(p + 6));
    } else if constexpr (F == kDxtEncArgb16Half) {
        p += 8 * col;
        const uint16_t r = read_u16(p + 2), g = read_u16(p + 4), b = read_u16(p + 6);
        return Rgb{half_scale_sample(r), half_scale_sample(g), half_scale_sample(b), (r | g | b) != 0};
    } else if constexpr (F == kDxtEncRgba16) {
        p += 8 * col;
        return from_deep(read_u16(p), read_u16(p + 2), read_u16(p + 4));
    } else if constexpr (F == kDxtEncArgb32f) {
        p += 16 * col;
        const float r = clamp_unit(read_f32(p + 4)), g = clamp_unit(read_f32(p + 8)),
                    b = clamp_unit(read_f32(p + 12));
        return Rgb{r * 255.0f, g * 255.0f, b * 255.0f, r != 0.0f || g != 0.0f || b != 0.0f};
    } else if constexpr (F == kDxtEncRgb8) {
        p += 3 * col;
        return from_bytes(p[0], p[1], p[2]);
    } else if constexpr (F == kDxtEncBgr8) {
        p += 3 * col;
        return from_bytes(p[2], p[1], p[0]);
    } else if constexpr (F == kDxtEncPlanarRgba8 || F == kDxtEncPlanarRgb8) {
        return from_bytes(rows[0][col], rows[1][col], rows[2][col]);
    } else if constexpr (F == kDxtEncPlanarRgb10 || F == kDxtEncPlanarRgb12) {
        constexpr int shift = F == kDxtEncPlanarRgb10 ? 2 : 4;
        const uint32_t r = (read_u16(rows[0] + 2 * col) >> shift) & 0xFFu;
        const uint32_t g = (read_u16(rows[1] + 2 * col) >> shift) & 0xFFu;
        const uint32_t b = (read_u16(rows[2] + 2 * col) >> shift) & 0xFFu;
        return from_bytes(r, g, b);
    } else {
        static_assert(F == kDxtEncPlanarRgba16 || F == kDxtEncPlanarRgb16);
        return from_deep(read_u16(rows[0] + 2 * col), read_u16(rows[1] + 2 * col), read_u16(rows[2] + 2 * col));
    }
}

constexpr bool is_planar(int f)
{
    return f >= 10;
}

// Line size actually stepped: whole samples only.
template <int F>
constexpr int64_t row_step(int64_t line_size)
{
    if constexpr (F == kDxtEncArgb32f)
        return line_size - line_size % 4;
    else if constexpr (F == kDxtEncArgb16 || F == kDxtEncArgb16Half || F == kDxtEncRgba16 || F >= kDxtEncPlanarRgb10)
        return line_size - line_size % 2;
    else
        return line_size;
}

// Written as selects so that they compile to min/max instructions.
inline float min_f(float a, float b)
{
    return b < a ? b : a;
}

inline float max_f(float a, float b)
{
    return b > a ? b : a;
}

inline float clamp255(float v)
{
    return min_f(max_f(v, 0.0f), 255.0f);
}

// Co and Cg reach 255.5 (pure red, pure green): kept, so that the encoder
// aims at the colour itself and not at one half a level off.
inline float clamp_chroma(float v)
{
    return min_f(max_f(v, 0.0f), 255.5f);
}

inline void start_record(YcocgBlock* block)
{
    block->y_low = 1.0f;
    block->y_high = 0.0f;
    block->chroma.cocg_low[0] = block->chroma.cocg_low[1] = 2.0f; // above any Co or Cg
    block->chroma.cocg_high[0] = block->chroma.cocg_high[1] = 0.0f;
}

inline void store_pixel(YcocgBlock* block, int i, float y, float co, float cg)
{
    YcocgChroma& c = block->chroma;
    block->y[i] = y;
    c.co[i] = co;
    c.cg[i] = cg;
    block->y_low = min_f(block->y_low, y);
    block->y_high = max_f(block->y_high, y);
    c.cocg_low[0] = min_f(c.cocg_low[0], co);
    c.cocg_low[1] = min_f(c.cocg_low[1], cg);
    c.cocg_high[0] = max_f(c.cocg_high[0], co);
    c.cocg_high[1] = max_f(c.cocg_high[1], cg);
}

inline void store_rgb(YcocgBlock* block, int i, const Rgb& px)
{
    const float r = px.r, g = px.g, b = px.b;
    // The exact inverse of the decoder's reconstruction (R = Y + Co - Cg,
    // G = Y + Cg, B = Y - Co - Cg about neutral 128): grey v gives Y = v and
    // Co = Cg = 128, nothing rounded to a level here.
    const float co = static_cast<float>((2.0 * r - 2.0 * b) * 0.25) + 128.0f;
    const float cg = ((2.0f * g - r) - b) * 0.25f + 128.0f;
    const float y = ((2.0f * g + r) + b) * 0.25f;
    store_pixel(block, i, clamp255(y) / 255.0f, clamp_chroma(co) / 255.0f, clamp_chroma(cg) / 255.0f);
}

// With byte samples every value of the conversion above is a whole number of
// quarters: 4Y = 2g + r + b, 4Co = 2r - 2b + 512, 4Cg = 2g - r - b + 512.
// The table holds (q / 4) / 255 for q = 0..1022, so the result is the same
// float as the float path gives. 4Y stays within 0..1020 and 4Co, 4Cg within
// 2..1022, inside both clamps.
struct QuarterLevels {
    float v[1023];
};

constexpr QuarterLevels make_quarter_levels()
{
    QuarterLevels t{};
    for (int q = 0; q <= 1022; ++q)
        t.v[q] = static_cast<float>(q) * 0.25f / 255.0f;
    return t;
}

constexpr QuarterLevels kQuarterLevels = make_quarter_levels();

inline void store_rgb(YcocgBlock* block, int i, const Bytes& px)
{
    const int32_t y4 = 2 * px.g + px.r + px.b;
    const int32_t co4 = 2 * px.r - 2 * px.b + 512;
    const int32_t cg4 = 2 * px.g - px.r - px.b + 512;
    store_pixel(block, i, kQuarterLevels.v[y4], kQuarterLevels.v[co4], kQuarterLevels.v[cg4]);
}

template <int F>
void read_block(YcocgBlock* block, const uint8_t* const* planes, const int64_t* line_sizes, uint64_t* all_black)
{
    constexpr int plane_count = is_planar(F) ? 3 : 1;
    const uint8_t* rows[3] = {planes[0], nullptr, nullptr};
    int64_t steps[3] = {row_step<F>(line_sizes[0]), 0, 0};
    for (int k = 1; k < plane_count; ++k) {
        rows[k] = planes[k];
        steps[k] = row_step<F>(line_sizes[k]);
    }
    start_record(block);
    bool nonzero = false;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            const auto px = read_pixel<F>(rows, col);
            nonzero |= px.nonzero;
            store_rgb(block, 4 * row + col, px);
        }
        for (int k = 0; k < plane_count; ++k)
            rows[k] += steps[k];
    }
    *all_black = nonzero ? 0 : 1;
}

template <int F>
void load_packed(YcocgBlock* block, const uint8_t* pixels, int64_t line_size, uint64_t* all_black)
{
    const uint8_t* planes[3] = {pixels, nullptr, nullptr};
    const int64_t sizes[3] = {line_size, 0, 0};
    read_block<F>(block, planes, sizes, all_black);
}

template <int F>
void load_planar(YcocgBlock* block, const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int64_t s0,
                 int64_t s1, int64_t s2, uint64_t* all_black)
{
    const uint8_t* planes[3] = {p0, p1, p2};
    const int64_t sizes[3] = {s0, s1, s2};
    read_block<F>(block, planes, sizes, all_black);
}

} // namespace

void to_ycocg_template(YcocgBlock* block, const uint8_t* const* planes, const int64_t* line_sizes,
                      uint64_t* all_black, DxtEncPixelFormat format)
{
    switch (format) {
    case 0: return read_block<0>(block, planes, line_sizes, all_black);
    case 1: return read_block<1>(block, planes, line_sizes, all_black);
    case 2: return read_block<2>(block, planes, line_sizes, all_black);
    case 3: return read_block<3>(block, planes, line_sizes, all_black);
    case 4: return read_block<4>(block, planes, line_sizes, all_black);
    case 5: return read_block<5>(block, planes, line_sizes, all_black);
    case 6: return read_block<6>(block, planes, line_sizes, all_black);
    case 7: return read_block<7>(block, planes, line_sizes, all_black);
    case 8: return read_block<8>(block, planes, line_sizes, all_black);
    case 9: return read_block<9>(block, planes, line_sizes, all_black);
    case 10: return read_block<10>(block, planes, line_sizes, all_black);
    case 11: return read_block<11>(block, planes, line_sizes, all_black);
    case 12: return read_block<12>(block, planes, line_sizes, all_black);
    case 13: return read_block<13>(block, planes, line_sizes, all_black);
    case 14: return read_block<14>(block, planes, line_sizes, all_black);
    case 15: return read_block<15>(block, planes, line_sizes, all_black);
    default: break;
    }
    start_record(block);
    for (int i = 0; i < 16; ++i) {
        platform::log_debug("Unsupported pix fmt ycocg : %d\n", static_cast<int>(format));
        store_pixel(block, i, 0.0f, 0.0f, 0.0f);
    }
    *all_black = 1;
}

YcocgLoadPackedFn ycocg_packed_reader(DxtEncPixelFormat format)
{
    switch (format) {
    case kDxtEncArgb8: return load_packed<kDxtEncArgb8>;
    case kDxtEncBgra8:
    case kDxtEncBgra8BottomUp: return load_packed<kDxtEncBgra8>; // bottom-up arrives as a negative line size
    case kDxtEncRgba8: return load_packed<kDxtEncRgba8>;
    case kDxtEncArgb16: return load_packed<kDxtEncArgb16>;
    case kDxtEncArgb16Half: return load_packed<kDxtEncArgb16Half>;
    case kDxtEncRgba16: return load_packed<kDxtEncRgba16>;
    case kDxtEncArgb32f: return load_packed<kDxtEncArgb32f>;
    case kDxtEncRgb8: return load_packed<kDxtEncRgb8>;
    case kDxtEncBgr8: return load_packed<kDxtEncBgr8>;
    default: return nullptr;
    }
}

YcocgLoadPlanarFn ycocg_planar_reader(DxtEncPixelFormat format)
{
    switch (format) {
    case kDxtEncPlanarRgba8:
    case kDxtEncPlanarRgb8: return load_planar<kDxtEncPlanarRgba8>; // the alpha plane is never read
    case kDxtEncPlanarRgb10: return load_planar<kDxtEncPlanarRgb10>;
    case kDxtEncPlanarRgb12: return load_planar<kDxtEncPlanarRgb12>;
    case kDxtEncPlanarRgba16:
    case kDxtEncPlanarRgb16: return load_planar<kDxtEncPlanarRgba16>;
    default: return nullptr;
    }
}
