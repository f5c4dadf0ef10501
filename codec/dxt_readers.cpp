// Colour block readers of the DXT1/DXT5 encoders: the planar 8-bit block of
// the fast fit and the distinct-colour set of the cluster fit.

#include <cstdio>
#include <cstring>

#include "codec/dxt_sse2.h"
#include "codec/dxtenc_format.h"
#include "codec/dxtenc_internal.h"

namespace {

// Formats with 4 bytes per pixel: the 16 pixels as 32-bit lanes of 4 rows,
// each channel shifted down, masked and packed to 16 bytes.
template <int F, int Mode>
void to_planar_rgb_packed32(uint8_t* planar, const uint8_t* p0, int64_t s0, uint64_t* result)
{
    // Byte offsets of red, green and blue inside a pixel. In a little-endian 32-bit lane the byte
    // at offset n sits in bits 8n to 8n + 7, so the offset alone decides the shift below.
    constexpr int kOffset[3] = {F == kDxtEncArgb8 ? 1 : F == kDxtEncRgba8 ? 0 : 2,
                                F == kDxtEncArgb8 ? 2 : 1,
                                F == kDxtEncArgb8 ? 3 : F == kDxtEncRgba8 ? 2 : 0};
    __m128i rows[4];
    // Unaligned loads, so the rows may start at any address. Each load takes exactly the 16 bytes
    // of four pixels.
    for (int y = 0; y < 4; ++y)
        rows[y] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + y * s0));
    const __m128i byte = _mm_set1_epi32(0xFF);
    __m128i ch[3];
    for (int c = 0; c < 3; ++c) {
        __m128i lanes[4];
        for (int y = 0; y < 4; ++y) {
            __m128i v = rows[y];
            // The shift intrinsic wants an immediate count, so each offset gets its own case with
            // a literal instead of a computed 8 * offset.
            switch (kOffset[c]) {
            case 1: v = _mm_srli_epi32(v, 8); break;
            case 2: v = _mm_srli_epi32(v, 16); break;
            case 3: v = _mm_srli_epi32(v, 24); break;
            default: break;
            }
            lanes[y] = _mm_and_si128(v, byte);
        }
        // After the mask every lane is 0..255, so neither saturating pack alters a value. The
        // packs keep operand order, which puts pixel x of row y at byte 4 * y + x, the same layout
        // the pixel-by-pixel reader writes.
        ch[c] = _mm_packus_epi16(_mm_packs_epi32(lanes[0], lanes[1]), _mm_packs_epi32(lanes[2], lanes[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(planar + 16 * c), ch[c]);
    }
    if constexpr (Mode == 0) {
        // A byte of the mask stays set only if red, green and blue all match pixel 0 there, so
        // 0xFFFF means one single colour.
        __m128i same = _mm_set1_epi8(-1);
        for (int c = 0; c < 3; ++c) {
            const __m128i first = _mm_set1_epi8(static_cast<char>(planar[16 * c]));
            same = _mm_and_si128(same, _mm_cmpeq_epi8(ch[c], first));
        }
        *result = _mm_movemask_epi8(same) == 0xFFFF ? 1 : 0;
    } else {
        // The widest single channel counts, not the sum: red 10..30, green 5..60 and a constant
        // blue give 55.
        int range = 0;
        for (int c = 0; c < 3; ++c) {
            const int r = dxt_byte_range(ch[c]);
            range = r > range ? r : range;
        }
        *result = static_cast<uint64_t>(range);
    }
}

// Any format, pixel by pixel.
template <int F, int Mode>
void to_planar_rgb_rows(uint8_t* planar, const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int64_t s0,
                        int64_t s1, int64_t s2, uint64_t* result)
{
    // The second and third planes get a step only for planar formats. For the others p1 and p2 are
    // handed to the pixel reader but never advanced.
    const int64_t st0 = dxtfmt::row_step<F>(s0);
    const int64_t st1 = dxtfmt::is_planar(F) ? dxtfmt::row_step<F>(s1) : 0;
    const int64_t st2 = dxtfmt::is_planar(F) ? dxtfmt::row_step<F>(s2) : 0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint8_t rgb[3];
            dxtfmt::rgb8<F>(p0, p1, p2, x, rgb);
            const int k = 4 * y + x;
            planar[k] = rgb[0];
            planar[16 + k] = rgb[1];
            planar[32 + k] = rgb[2];
        }
        p0 += st0;
        if constexpr (dxtfmt::is_planar(F)) {
            p1 += st1;
            p2 += st2;
        }
    }
    // Both modes must agree with the vector reader above, since the caller can't tell which of the
    // two it was given.
    if constexpr (Mode == 0) {
        uint64_t same = 1;
        // Pixel 0 trivially equals itself, so the scan starts at 1, and it ends at the first
        // difference.
        for (int k = 1; k < 16 && same; ++k)
            if (planar[k] != planar[0] || planar[16 + k] != planar[16] || planar[32 + k] != planar[32])
                same = 0;
        *result = same;
    } else {
        int range = 0;
        for (int c = 0; c < 3; ++c) {
            int lo = planar[16 * c], hi = lo;
            for (int k = 1; k < 16; ++k) {
                const int v = planar[16 * c + k];
                lo = v < lo ? v : lo;
                hi = v > hi ? v : hi;
            }
            range = hi - lo > range ? hi - lo : range;
        }
        *result = static_cast<uint64_t>(range);
    }
}

// Reads the block as 8-bit red, green, blue planes (16 bytes each). Mode 0:
// result 1 when all pixels have pixel 0's colour; mode 1: the largest channel
// range.
template <int F, int Mode>
void to_planar_rgb(uint8_t* planar, const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int64_t s0,
                   int64_t s1, int64_t s2, uint64_t* result)
{
    // This relies on the enumerators from kDxtEncArgb8 to kDxtEncRgba8 being exactly the formats
    // with four 8-bit channels per pixel. A format of another layout inserted between them would
    // be read by the vector path with the wrong offsets.
    if constexpr (F >= kDxtEncArgb8 && F <= kDxtEncRgba8) {
        to_planar_rgb_packed32<F, Mode>(planar, p0, s0, result);
    } else {
        to_planar_rgb_rows<F, Mode>(planar, p0, p1, p2, s0, s1, s2, result);
    }
}

// Distinct colours of the block, in first-seen order.
template <int F>
void cs_template(float (*points)[4], uint64_t* count, int32_t* remap_then_counts, const uint8_t* p0,
                 const uint8_t* p1, const uint8_t* p2, int64_t s0, int64_t s1, int64_t s2)
{
    // Each colour becomes one 24-bit key with a zero top byte, so a single integer comparison
    // covers all three channels.
    uint32_t pixels[16];
    const int64_t st0 = dxtfmt::row_step<F>(s0);
    const int64_t st1 = dxtfmt::is_planar(F) ? dxtfmt::row_step<F>(s1) : 0;
    const int64_t st2 = dxtfmt::is_planar(F) ? dxtfmt::row_step<F>(s2) : 0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint8_t rgb[3];
            dxtfmt::rgb8<F>(p0, p1, p2, x, rgb);
            pixels[4 * y + x] = rgb[0] | (uint32_t{rgb[1]} << 8) | (uint32_t{rgb[2]} << 16);
        }
        p0 += st0;
        if constexpr (dxtfmt::is_planar(F)) {
            p1 += st1;
            p2 += st2;
        }
    }
    // One array of 32 entries holds both tables: the point index of each pixel, then the number of
    // pixels per point. Only the first n counts are written; the rest keep what the caller had
    // there.
    int32_t* remap = remap_then_counts;
    int32_t* counts = remap_then_counts + 16;
    uint64_t n = 0;
    for (int k = 0; k < 16; ++k) {
        // Finds the earliest pixel of the same colour; its remap entry is already filled because j
        // < k. Colours A, B, A give remap 0, 1, 0 and counts 2, 1 with n = 2.
        int j = 0;
        while (j < k && pixels[j] != pixels[k])
            ++j;
        if (j < k) {
            remap[k] = remap[j];
            ++counts[remap[j]];
        } else {
            remap[k] = static_cast<int32_t>(n);
            counts[n] = 1;
            // Channels are scaled to 0..1. The fourth float of a point is not written. With 16
            // different colours n reaches 16, so points needs room for that many.
            points[n][0] = static_cast<float>(pixels[k] & 0xFF) / 255.0f;
            points[n][1] = static_cast<float>((pixels[k] >> 8) & 0xFF) / 255.0f;
            points[n][2] = static_cast<float>((pixels[k] >> 16) & 0xFF) / 255.0f;
            ++n;
        }
    }
    *count = n;
}

} // namespace

// Quality 1 selects the one-colour test and any other quality the channel range, so the caller
// must interpret the reader's result by the same quality. The float format has no planar reader
// and gives null.
DxtGatherPlanarFn dxtenc_planar_reader(DxtEncPixelFormat format, int quality)
{
    if (format == kDxtEncArgb32f)
        return nullptr;
    return dxtfmt::dispatch(format, DxtGatherPlanarFn{}, [quality]<int F>() -> DxtGatherPlanarFn {
        // The test has to be made at compile time here as well: the run-time return above does not
        // keep the readers from being instantiated for the float format.
        if constexpr (F == kDxtEncArgb32f)
            return nullptr;
        else
            return quality == 1 ? to_planar_rgb<F, 0> : to_planar_rgb<F, 1>;
    });
}

// Gives null for the float format, so the caller has to check before calling the reader.
DxtLoadRgbxFn dxtenc_colour_set_reader(DxtEncPixelFormat format)
{
    return dxtfmt::dispatch(format, DxtLoadRgbxFn{}, []<int F>() -> DxtLoadRgbxFn {
        if constexpr (F == kDxtEncArgb32f)
            return nullptr;
        else
            return cs_template<F>;
    });
}
