// Single-channel 8-byte blocks: the DXT5 alpha half and RGTC1 (of alpha or of
// luma), with their block readers.

#include <cstring>

#include "codec/dxtenc_format.h"
#include "codec/dxtenc_internal.h"

namespace {

// Seeding both bounds from the first sample means they always belong to the block, so equal
// results prove that all 16 samples are the same. The callers rely on that for their one-value
// shortcut.
void min_max(const uint8_t* samples, uint64_t* minimum, uint64_t* maximum)
{
    uint8_t lo = samples[0], hi = samples[0];
    for (int i = 1; i < 16; ++i) {
        lo = samples[i] < lo ? samples[i] : lo;
        hi = samples[i] > hi ? samples[i] : hi;
    }
    *minimum = lo;
    *maximum = hi;
}

// Alpha samples of one block.
template <int F>
void to_alpha(uint8_t* samples, const uint8_t* p0, const uint8_t* p3, int64_t s0, int64_t s3, uint64_t* minimum,
              uint64_t* maximum)
{
    const int64_t st0 = dxtfmt::row_step<F>(s0);
    const int64_t st3 = dxtfmt::plane_count(F) == 4 ? dxtfmt::row_step<F>(s3) : 0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            samples[4 * y + x] = dxtfmt::alpha8<F>(p0, p3, x);
        // A four-plane format keeps alpha in its own plane, so only p3 moves down a row; otherwise
        // alpha is read through p0 and p3 is left alone.
        if constexpr (dxtfmt::plane_count(F) == 4)
            p3 += st3;
        else
            p0 += st0;
    }
    min_max(samples, minimum, maximum);
}

// Luma floor((R + G + B) / 3) of the 8-bit reduced colour of each pixel.
template <int F>
void to_luma(uint8_t* samples, const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, int64_t s0, int64_t s1,
             int64_t s2, uint64_t* minimum, uint64_t* maximum)
{
    const int64_t st0 = dxtfmt::row_step<F>(s0);
    const int64_t st1 = dxtfmt::is_planar(F) ? dxtfmt::row_step<F>(s1) : 0;
    const int64_t st2 = dxtfmt::is_planar(F) ? dxtfmt::row_step<F>(s2) : 0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint8_t rgb[3];
            dxtfmt::rgb8<F>(p0, p1, p2, x, rgb);
            samples[4 * y + x] = static_cast<uint8_t>((rgb[0] + rgb[1] + rgb[2]) / 3);
        }
        p0 += st0;
        if constexpr (dxtfmt::is_planar(F)) {
            p1 += st1;
            p2 += st2;
        }
    }
    min_max(samples, minimum, maximum);
}

// Packs 16 three-bit indices, first pixel in the lowest bits, into bytes 2 to 7. Eight indices
// fill exactly 24 bits, so each half of the block takes three whole bytes. Bytes 0 and 1 are left
// for the endpoints, which the callers write.
void pack_indices(const uint8_t* indices, uint8_t* out)
{
    for (int half = 0; half < 2; ++half) {
        uint32_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= uint32_t{indices[8 * half + i]} << (3 * i);
        out[2 + 3 * half] = static_cast<uint8_t>(bits);
        out[3 + 3 * half] = static_cast<uint8_t>(bits >> 8);
        out[4 + 3 * half] = static_cast<uint8_t>(bits >> 16);
    }
}

// Takes v in 0 to 255. On a little-endian machine the copy puts v in the first endpoint and zero
// in the second endpoint and all index bits, and index 0 decodes to the first endpoint, so every
// pixel gets exactly v.
void one_value_block(uint8_t* out, uint64_t v)
{
    std::memcpy(out, &v, 8);
}

// Gathers through the slots, so the reader must match the pixel format of the planes. The alpha
// path reads entry 3 of planes and line_sizes whatever the format, so both arrays need four
// entries.
template <bool Luma>
void rgtc1_block(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                 const int64_t* line_sizes)
{
    alignas(16) uint8_t samples[16];
    uint64_t minimum = 0, maximum = 0;
    if constexpr (Luma)
        slots->gather_luma(samples, planes[0], planes[1], planes[2], line_sizes[0], line_sizes[1], line_sizes[2],
                           &minimum, &maximum);
    else
        slots->gather_alpha(samples, planes[0], planes[3], line_sizes[0], line_sizes[3], &minimum, &maximum);
    if (minimum == maximum)
        one_value_block(out, minimum);
    else
        alpha_block_encode(slots, samples, static_cast<int32_t>(minimum), static_cast<int32_t>(maximum), out);
}

} // namespace

// Stands in for formats without alpha and never touches the planes. Equal bounds of 255 send the
// block functions down their one-value path.
void alpha_gather_opaque(uint8_t* samples, const uint8_t*, const uint8_t*, int64_t, int64_t, uint64_t* minimum,
                         uint64_t* maximum)
{
    std::memset(samples, 255, 16);
    *minimum = 255;
    *maximum = 255;
}

// The float format yields a null pointer, so test the result before calling it.
DxtGatherAlphaFn dxtenc_alpha_reader(DxtEncPixelFormat format)
{
    return dxtfmt::dispatch(format, DxtGatherAlphaFn{}, []<int F>() -> DxtGatherAlphaFn {
        if constexpr (F == kDxtEncArgb32f)
            return nullptr;
        else if constexpr (!dxtfmt::has_alpha(F))
            return alpha_gather_opaque;
        else
            return to_alpha<F>;
    });
}

DxtGatherLumaFn dxtenc_luma_reader(DxtEncPixelFormat format)
{
    return dxtfmt::dispatch(format, DxtGatherLumaFn{}, []<int F>() -> DxtGatherLumaFn {
        if constexpr (F == kDxtEncArgb32f)
            return nullptr;
        else
            return to_luma<F>;
    });
}

// Finds the range of the samples other than 0 and 255, which the six-value palette holds as fixed
// entries. If no other value occurs, the result is inverted, low 255 and high 0, and
// alpha_block_encode has to repair it.
void alpha_endpoints_6(const uint8_t* samples, uint64_t* low, uint64_t* high)
{
    uint8_t lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i) {
        const uint8_t v = samples[i];
        if (v != 0 && v < lo)
            lo = v;
        if (v != 255 && v > hi)
            hi = v;
    }
    *low = lo;
    *high = hi;
}

void alpha_palette_match(const uint8_t* samples, const uint8_t* palette, uint8_t* indices, uint64_t* error)
{
    uint64_t total = 0;
    for (int i = 0; i < 16; ++i) {
        int best = 0;
        int best_d = 1 << 30;
        for (int k = 0; k < 8; ++k) {
            const int diff = int{samples[i]} - int{palette[k]};
            const int d = diff * diff;
            // The strict comparison gives ties to the lowest index, which matters when a palette
            // repeats a value.
            if (d < best_d) {
                best_d = d;
                best = k;
            }
        }
        indices[i] = static_cast<uint8_t>(best);
        total += static_cast<uint64_t>(best_d);
    }
    *error = total;
}

// Tries both block modes and keeps the one with the smaller squared error; a tie goes to the
// six-value mode. The decoder tells the modes apart by endpoint order alone: first above second
// means eight values, otherwise six.
void alpha_block_encode(const DxtEncKernelSlots* slots, const uint8_t* samples, int32_t minimum, int32_t maximum,
                        uint8_t* out)
{
    uint64_t lo_raw = 0, hi_raw = 0;
    slots->alpha_endpoints_6(samples, &lo_raw, &hi_raw);
    int lo6 = static_cast<int>(lo_raw), hi6 = static_cast<int>(hi_raw);
    // Widens the range to at least 5, upwards first and then downwards at the 255 limit. The
    // inverted 255 and 0 of a block of pure extremes becomes 250 and 255.
    if (hi6 - lo6 < 5) {
        hi6 = lo6 + 5 < 255 ? lo6 + 5 : 255;
        if (hi6 - lo6 < 5)
            lo6 = hi6 - 5 > 0 ? hi6 - 5 : 0;
    }
    int lo8 = minimum, hi8 = maximum;
    // With a span of 7 the eight entries are consecutive integers, so a narrower block is matched
    // exactly: 10 to 12 becomes 10 to 17.
    if (hi8 - lo8 < 7) {
        hi8 = lo8 + 7 < 255 ? lo8 + 7 : 255;
        if (hi8 - lo8 < 7)
            lo8 = hi8 - 7 > 0 ? hi8 - 7 : 0;
    }

    uint8_t palette6[8], palette8[8];
    palette6[0] = static_cast<uint8_t>(lo6);
    palette6[1] = static_cast<uint8_t>(hi6);
    for (int k = 2; k <= 5; ++k)
        palette6[k] = static_cast<uint8_t>(((6 - k) * lo6 + (k - 1) * hi6) / 5);
    palette6[6] = 0;
    palette6[7] = 255;
    palette8[0] = static_cast<uint8_t>(lo8);
    palette8[1] = static_cast<uint8_t>(hi8);
    for (int k = 2; k <= 7; ++k)
        palette8[k] = static_cast<uint8_t>(((8 - k) * lo8 + (k - 1) * hi8) / 7);

    uint8_t indices6[16], indices8[16];
    uint64_t error6 = 0, error8 = 0;
    slots->alpha_palette_match(samples, palette6, indices6, &error6);
    slots->alpha_palette_match(samples, palette8, indices8, &error8);

    if (error6 > error8) {
        out[0] = static_cast<uint8_t>(hi8);
        out[1] = static_cast<uint8_t>(lo8);
        // The indices were matched with the low endpoint first, but this mode stores the high one
        // first. Swapping 0 with 1 and mapping x to 9 - x mirrors the ramp, so 2 becomes 7 and
        // still names the entry next to the low end.
        for (int i = 0; i < 16; ++i) {
            const uint8_t x = indices8[i];
            indices8[i] = static_cast<uint8_t>(x < 2 ? x ^ 1 : 9 - x);
        }
        pack_indices(indices8, out);
    } else {
        out[0] = static_cast<uint8_t>(lo6);
        out[1] = static_cast<uint8_t>(hi6);
        pack_indices(indices6, out);
    }
}

// Uses the sample bounds directly as endpoints of the eight-value mode and computes each index
// without a palette search.
void dxt5_alpha_block_fast(uint8_t* out, const uint8_t* samples, int minimum, int maximum)
{
    out[0] = static_cast<uint8_t>(maximum);
    out[1] = static_cast<uint8_t>(minimum);
    const int dist = maximum - minimum;
    // The rounding bias stays below dist, so t stays below 8 * dist and the three steps below can
    // produce the quotient t / dist as 0 to 7.
    int bias = dist < 8 ? dist - 1 : dist / 2 + 2;
    bias -= 7 * minimum;
    uint8_t indices[16];
    for (int i = 0; i < 16; ++i) {
        int t = 7 * samples[i] + bias;
        int ind = 0;
        if (t >= 4 * dist) {
            ind = 4;
            t -= 4 * dist;
        }
        if (t >= 2 * dist) {
            ind += 2;
            t -= 2 * dist;
        }
        if (t >= dist)
            ind += 1;
        // Turns the ramp position, 0 at the minimum and 7 at the maximum, into the stored code.
        // With bounds 10 and 24, sample 12 gives t = 23 and position 1, hence code 7, which
        // decodes to 12. Positions 0 and 7 become 0 and 1 here, and the swap below makes them 1
        // for the minimum and 0 for the maximum.
        ind = -ind & 7;
        if (ind < 2)
            ind ^= 1;
        indices[i] = static_cast<uint8_t>(ind);
    }
    pack_indices(indices, out);
}

// Unlike the RGTC1 functions, this never tries the six-value mode, trading accuracy for speed.
void dxt5_alpha_half_fast(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                          const int64_t* line_sizes)
{
    alignas(16) uint8_t samples[16];
    uint64_t minimum = 0, maximum = 0;
    slots->gather_alpha(samples, planes[0], planes[3], line_sizes[0], line_sizes[3], &minimum, &maximum);
    if (minimum == maximum)
        one_value_block(out, minimum);
    else
        dxt5_alpha_block_fast(out, samples, static_cast<int>(minimum), static_cast<int>(maximum));
}

void rgtc1_block_alpha(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                       const int64_t* line_sizes)
{
    rgtc1_block<false>(slots, out, planes, line_sizes);
}

void rgtc1_block_luma(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                      const int64_t* line_sizes)
{
    rgtc1_block<true>(slots, out, planes, line_sizes);
}
