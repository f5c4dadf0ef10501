// DXT1/DXT5 colour blocks: the fast fit of qualities 1 and 2 (single-colour
// tables and range fit), the colour-block writers and the single-colour
// block of the cluster fit.

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "codec/cluster_fit.h"
#include "codec/dxt_range_fit.h"
#include "codec/dxt_readings.h"
#include "codec/dxt_sse2.h"
#include "codec/dxtenc_internal.h"
#include "codec/flat_blocks.h"

namespace {

constexpr int expand5(int v) { return (v << 3) | (v >> 2); }
constexpr int expand6(int v) { return (v << 2) | (v >> 4); }

// (high, low) code pair per 8-bit value whose two-thirds point is nearest the
// value, with a small penalty on distant endpoints: of the pairs of least
// error, the first in the order low code, then high code.
struct PairTable {
    uint8_t high[256];
    uint8_t low[256];
};

constexpr int distance(int a, int b) { return a < b ? b - a : a - b; }

constexpr PairTable build_pairs(int bits)
{
    const int n = 1 << bits;
    // Per two-thirds point: the least penalty of the pairs that reach it and
    // the first of them. A value's best pair is then the one of these whose
    // distance plus penalty is least, the first on a tie.
    int penalty[256] = {};
    int first[256] = {};
    for (int m = 0; m < 256; ++m)
        penalty[m] = -1;
    for (int lo = 0; lo < n; ++lo) {
        for (int hi = 0; hi < n; ++hi) {
            const int eh = bits == 5 ? expand5(hi) : expand6(hi);
            const int el = bits == 5 ? expand5(lo) : expand6(lo);
            const int m = (2 * eh + el) / 3;
            const int p = distance(eh, el) * 3 / 100;
            if (penalty[m] < 0 || p < penalty[m]) {
                penalty[m] = p;
                first[m] = lo * n + hi;
            }
        }
    }
    PairTable t{};
    for (int v = 0; v < 256; ++v) {
        int best = -1;
        int pair = 0;
        for (int m = 0; m < 256; ++m) {
            if (penalty[m] < 0)
                continue;
            const int err = distance(m, v) + penalty[m];
            if (best < 0 || err < best || (err == best && first[m] < pair)) {
                best = err;
                pair = first[m];
            }
        }
        t.high[v] = static_cast<uint8_t>(pair % n);
        t.low[v] = static_cast<uint8_t>(pair / n);
    }
    return t;
}

constexpr PairTable kPairs5 = build_pairs(5);
constexpr PairTable kPairs6 = build_pairs(6);

// Per 8-bit target, (start, end, error) for palette position 0 and for
// palette position 2.
struct DxtSingleColourSource {
    uint8_t start, end, error;
};
struct LookupTable {
    DxtSingleColourSource entry[256][2];
};

LookupTable build_lookup(int bits)
{
    const int n = 1 << bits;
    struct Source {
        int start, end, error;
    };
    Source src[4][256];
    for (auto& row : src)
        for (auto& s : row)
            s = {0, 0, 255};
    for (int first = 0; first < n; ++first) {
        for (int second = 0; second < n; ++second) {
            const int a = bits == 5 ? expand5(first) : expand6(first);
            const int b = bits == 5 ? expand5(second) : expand6(second);
            const int codes[4] = {a, b, (2 * a + b) / 3, (a + 2 * b) / 3};
            for (int p = 0; p < 4; ++p) {
                Source& s = src[p][codes[p]];
                if (s.error != 0)
                    s = {first, second, 0};
            }
        }
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (int p = 0; p < 4; ++p) {
            for (int t = 0; t < 256; ++t) {
                Source& s = src[p][t];
                if (t < 255 && s.error > src[p][t + 1].error + 1) {
                    s = {src[p][t + 1].start, src[p][t + 1].end, src[p][t + 1].error + 1};
                    changed = true;
                }
                if (t > 0 && s.error > src[p][t - 1].error + 1) {
                    s = {src[p][t - 1].start, src[p][t - 1].end, src[p][t - 1].error + 1};
                    changed = true;
                }
            }
        }
    }
    LookupTable out{};
    for (int t = 0; t < 256; ++t) {
        for (int c = 0; c < 2; ++c) {
            const Source& s = src[c == 0 ? 0 : 2][t];
            out.entry[t][c] = {static_cast<uint8_t>(s.start), static_cast<uint8_t>(s.end),
                               static_cast<uint8_t>(s.error)};
        }
    }
    return out;
}

// The lookup tables are cheap to build: before main.
const LookupTable lookup_5 = build_lookup(5);
const LookupTable lookup_6 = build_lookup(6);

uint32_t to565(int v, int scale)
{
    const uint32_t t = static_cast<uint32_t>(v * scale + 128);
    return (t + (t >> 8)) >> 8;
}

uint64_t pack_planar_pixel(const uint8_t* planar, int k)
{
    return (to565(planar[k], 31) << 11) | (to565(planar[16 + k], 63) << 5) | to565(planar[32 + k], 31);
}

void write_fast(uint8_t* out, uint64_t high, uint64_t low, uint32_t w)
{
    uint64_t block;
    if (w == 0)
        block = high & 0xFFFF;
    else if (high < low)
        block = low | (high << 16) | (uint64_t{w ^ 0x55555555u} << 32);
    else
        block = high | (low << 16) | (uint64_t{w} << 32);
    std::memcpy(out, &block, 8);
}

void single_colour_pair(int r, int g, int b, uint64_t* high, uint64_t* low)
{
    const PairTable& p5 = kPairs5;
    const PairTable& p6 = kPairs6;
    *high = (uint64_t{p5.high[r]} << 11) | (uint64_t{p6.high[g]} << 5) | p5.high[b];
    *low = (uint64_t{p5.low[r]} << 11) | (uint64_t{p6.low[g]} << 5) | p5.low[b];
}

void write_indices_block(uint16_t a, uint16_t b, const uint8_t* indices, uint8_t* out)
{
    uint64_t block;
    if (a == b) {
        block = a;
    } else {
        const bool swap = a < b;
        uint32_t w = 0;
        for (int k = 0; k < 16; ++k)
            w |= uint32_t((swap ? indices[k] ^ 1 : indices[k]) & 3) << (2 * k);
        const uint16_t c0 = swap ? b : a;
        const uint16_t c1 = swap ? a : b;
        block = c0 | (uint64_t{c1} << 16) | (uint64_t{w} << 32);
    }
    std::memcpy(out, &block, 8);
}

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

} // namespace

const uint8_t dxt_expand_tables[96] = {
#define E5(v) static_cast<uint8_t>(((v) << 3) | ((v) >> 2))
#define E6(v) static_cast<uint8_t>(((v) << 2) | ((v) >> 4))
    E5(0), E5(1), E5(2), E5(3), E5(4), E5(5), E5(6), E5(7), E5(8), E5(9), E5(10), E5(11), E5(12), E5(13), E5(14),
    E5(15), E5(16), E5(17), E5(18), E5(19), E5(20), E5(21), E5(22), E5(23), E5(24), E5(25), E5(26), E5(27), E5(28),
    E5(29), E5(30), E5(31),
    E6(0), E6(1), E6(2), E6(3), E6(4), E6(5), E6(6), E6(7), E6(8), E6(9), E6(10), E6(11), E6(12), E6(13), E6(14),
    E6(15), E6(16), E6(17), E6(18), E6(19), E6(20), E6(21), E6(22), E6(23), E6(24), E6(25), E6(26), E6(27), E6(28),
    E6(29), E6(30), E6(31), E6(32), E6(33), E6(34), E6(35), E6(36), E6(37), E6(38), E6(39), E6(40), E6(41), E6(42),
    E6(43), E6(44), E6(45), E6(46), E6(47), E6(48), E6(49), E6(50), E6(51), E6(52), E6(53), E6(54), E6(55), E6(56),
    E6(57), E6(58), E6(59), E6(60), E6(61), E6(62), E6(63),
#undef E5
#undef E6
};

uint16_t pack_565(const float* colour)
{
    // A negative component, or one that is not a number, counts as 0.
    const int r = range_fit::limit_code(colour[0] * 31.0f + 0.5f, 31);
    const int g = range_fit::limit_code(colour[1] * 63.0f + 0.5f, 63);
    const int b = range_fit::limit_code(colour[2] * 31.0f + 0.5f, 31);
    return static_cast<uint16_t>((r << 11) | (g << 5) | b);
}

void write_colour_block(const float* start, const float* end, const uint8_t* indices, uint8_t* out)
{
    write_indices_block(pack_565(start), pack_565(end), indices, out);
}

void write_colour_block_565(const uint8_t* start, const uint8_t* end, const uint8_t* indices, uint8_t* out)
{
    const auto pack = [](const uint8_t* c) { return static_cast<uint16_t>((c[0] << 11) | (c[1] << 5) | c[2]); };
    write_indices_block(pack(start), pack(end), indices, out);
}

void colour_set_remap_indices(const DxtColourSet* set, const uint8_t* colour_indices, uint8_t* out)
{
    for (int k = 0; k < 16; ++k)
        out[k] = colour_indices[set->remap[k]];
}

void cluster_fit_single_colour(const DxtEncKernelSlots* slots, const DxtColourSet* set, uint8_t* out)
{
    int rgb[3];
    for (int c = 0; c < 3; ++c)
        rgb[c] = clamp_int(static_cast<int>(set->points[0][c] * 255.0f + 0.5f), 0, 255);
    if (slots->dxt1_flat_codes) {
        // Every pixel is this colour: the block needs no remapped indices.
        dxt1_flat_block(*slots->dxt1_flat_codes, static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]),
                        static_cast<uint8_t>(rgb[2]), out);
        return;
    }
    int best_error = 2147483647;
    int column = 0;
    for (int c = 0; c < 2; ++c) {
        const int er = lookup_5.entry[rgb[0]][c].error;
        const int eg = lookup_6.entry[rgb[1]][c].error;
        const int eb = lookup_5.entry[rgb[2]][c].error;
        const int error = er * er + eg * eg + eb * eb;
        if (error < best_error) {
            best_error = error;
            column = c;
        }
    }
    const uint8_t start[4] = {lookup_5.entry[rgb[0]][column].start, lookup_6.entry[rgb[1]][column].start,
                              lookup_5.entry[rgb[2]][column].start, 0};
    const uint8_t end[4] = {lookup_5.entry[rgb[0]][column].end, lookup_6.entry[rgb[1]][column].end,
                            lookup_5.entry[rgb[2]][column].end, 0};
    uint8_t colour_indices[16];
    std::memset(colour_indices, column == 0 ? 0 : 2, sizeof colour_indices);
    uint8_t indices[16];
    colour_set_remap_indices(set, colour_indices, indices);
    slots->write_colour_block_565(start, end, indices, out);
}

// The range-fit kernels work on the 16 pixels at once with SSE2 (part of the
// x86-64 base instruction set); every value they produce is an exact integer
// or the float sequence of the rules, so they give the same results as
// straightforward per-pixel loops.

namespace {

struct Planar16 {
    __m128i lo[3]; // channels red, green, blue of pixels 0..7 as 16-bit lanes
    __m128i hi[3]; // pixels 8..15
};

inline Planar16 widen(const uint8_t* planar)
{
    const __m128i zero = _mm_setzero_si128();
    Planar16 p;
    for (int c = 0; c < 3; ++c) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planar + 16 * c));
        p.lo[c] = _mm_unpacklo_epi8(v, zero);
        p.hi[c] = _mm_unpackhi_epi8(v, zero);
    }
    return p;
}

inline int32_t hsum32(__m128i v)
{
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}

// Sum over the 16 pixels of a * b (16-bit lanes, products added in 32 bits).
inline int32_t dot16(__m128i alo, __m128i ahi, __m128i blo, __m128i bhi)
{
    return hsum32(_mm_add_epi32(_mm_madd_epi16(alo, blo), _mm_madd_epi16(ahi, bhi)));
}

// r * dr + g * dg + b * db of the 16 pixels, 4 pixels per vector. The
// direction components fit 16 bits.
inline void pixel_dots(const Planar16& p, int dr, int dg, int db, __m128i* dots)
{
    const __m128i rg = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(dg) << 16) | (dr & 0xFFFF)));
    const __m128i b0 = _mm_set1_epi32(db & 0xFFFF);
    const __m128i zero = _mm_setzero_si128();
    for (int half = 0; half < 2; ++half) {
        const __m128i r = half ? p.hi[0] : p.lo[0];
        const __m128i g = half ? p.hi[1] : p.lo[1];
        const __m128i b = half ? p.hi[2] : p.lo[2];
        dots[2 * half] = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r, g), rg),
                                       _mm_madd_epi16(_mm_unpacklo_epi16(b, zero), b0));
        dots[2 * half + 1] = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r, g), rg),
                                           _mm_madd_epi16(_mm_unpackhi_epi16(b, zero), b0));
    }
}

inline __m128i select(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// One bit per 32-bit lane of four masks: bit k for pixel k.
inline uint32_t mask_bits(const __m128i* m)
{
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(m[i]))) << (4 * i);
    return bits;
}

// Bit k of a 16-bit value to bit 2k.
inline uint32_t spread_bits(uint32_t x)
{
    x = (x | (x << 8)) & 0x00FF00FFu;
    x = (x | (x << 4)) & 0x0F0F0F0Fu;
    x = (x | (x << 2)) & 0x33333333u;
    x = (x | (x << 1)) & 0x55555555u;
    return x;
}

} // namespace

void range_fit_optimize(const uint8_t* planar, uint64_t* high, uint64_t* low, RangeFitStats* stats)
{
    const __m128i zero = _mm_setzero_si128();
    int sum[3], extent[3], mean[3];
    for (int c = 0; c < 3; ++c) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planar + 16 * c));
        const __m128i sad = _mm_sad_epu8(v, zero);
        sum[c] = _mm_cvtsi128_si32(sad) + _mm_extract_epi16(sad, 4);
        extent[c] = dxt_byte_range(v);
        stats->sum[c] = sum[c];
        mean[c] = (sum[c] + 8) >> 4;
        stats->mean[c] = mean[c];
    }
    stats->sum[3] = 0;
    stats->mean[3] = 0;

    // Covariance: sum((c - mc)(d - md)) = sum(cd) - md sum(c) - mc sum(d) + 16 mc md, exactly.
    // The six sums of products are reduced together.
    const Planar16 p = widen(planar);
    const auto products = [&p](int c, int d) {
        return _mm_add_epi32(_mm_madd_epi16(p.lo[c], p.lo[d]), _mm_madd_epi16(p.hi[c], p.hi[d]));
    };
    const __m128i prr = products(0, 0), prg = products(0, 1), prb = products(0, 2);
    const __m128i pgg = products(1, 1), pgb = products(1, 2), pbb = products(2, 2);
    // Transposing adds: lane i of `first` is the sum of rr, rg, rb, gg (i = 0..3).
    const __m128i a = _mm_add_epi32(_mm_unpacklo_epi32(prr, prg), _mm_unpackhi_epi32(prr, prg));
    const __m128i b = _mm_add_epi32(_mm_unpacklo_epi32(prb, pgg), _mm_unpackhi_epi32(prb, pgg));
    const __m128i c = _mm_add_epi32(_mm_unpacklo_epi32(pgb, pbb), _mm_unpackhi_epi32(pgb, pbb));
    alignas(16) int32_t cd[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(cd),
                    _mm_add_epi32(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)));
    _mm_store_si128(reinterpret_cast<__m128i*>(cd + 4), _mm_add_epi32(c, _mm_shuffle_epi32(c, 0x4E)));
    const auto centred = [&](int32_t sum_cd, int i, int j) {
        return static_cast<float>(sum_cd - mean[j] * sum[i] - mean[i] * sum[j] + 16 * mean[i] * mean[j]) / 255.0f;
    };
    const float cxx = centred(cd[0], 0, 0), cxy = centred(cd[1], 0, 1), cxz = centred(cd[2], 0, 2);
    const float cyy = centred(cd[3], 1, 1), cyz = centred(cd[4], 1, 2), czz = centred(cd[5], 2, 2);

    float v0 = static_cast<float>(extent[0]);
    float v1 = static_cast<float>(extent[1]);
    float v2 = static_cast<float>(extent[2]);
    for (int i = 0; i < 4; ++i) {
        const float x = cxx * v0 + cxy * v1 + cxz * v2;
        const float y = cxy * v0 + cyy * v1 + cyz * v2;
        const float z = cxz * v0 + cyz * v1 + czz * v2;
        v0 = x;
        v1 = y;
        v2 = z;
    }

    double magnitude = std::fabs(static_cast<double>(v0));
    if (std::fabs(static_cast<double>(v1)) > magnitude)
        magnitude = std::fabs(static_cast<double>(v1));
    if (std::fabs(static_cast<double>(v2)) > magnitude)
        magnitude = std::fabs(static_cast<double>(v2));
    int dr = 299, dg = 587, db = 114;
    if (!(magnitude < 4.0)) {
        const double scale = 512.0 / magnitude;
        dr = static_cast<int>(static_cast<double>(v0) * scale);
        dg = static_cast<int>(static_cast<double>(v1) * scale);
        db = static_cast<int>(static_cast<double>(v2) * scale);
    }

    // Extreme dots; the first pixel wins ties.
    __m128i dots[4];
    pixel_dots(p, dr, dg, db, dots);
    __m128i mn = dots[0], mx = dots[0];
    for (int i = 1; i < 4; ++i) {
        mn = select(_mm_cmpgt_epi32(mn, dots[i]), dots[i], mn);
        mx = select(_mm_cmpgt_epi32(dots[i], mx), dots[i], mx);
    }
    const auto reduce = [&](__m128i sn, __m128i sx) {
        mn = select(_mm_cmpgt_epi32(mn, sn), sn, mn);
        mx = select(_mm_cmpgt_epi32(sx, mx), sx, mx);
    };
    reduce(_mm_shuffle_epi32(mn, 0x4E), _mm_shuffle_epi32(mx, 0x4E));
    reduce(_mm_shuffle_epi32(mn, 0xB1), _mm_shuffle_epi32(mx, 0xB1));
    __m128i eq_min[4], eq_max[4];
    for (int i = 0; i < 4; ++i) {
        eq_min[i] = _mm_cmpeq_epi32(dots[i], mn);
        eq_max[i] = _mm_cmpeq_epi32(dots[i], mx);
    }
    const int min_k = __builtin_ctz(mask_bits(eq_min));
    const int max_k = __builtin_ctz(mask_bits(eq_max));
    *high = pack_planar_pixel(planar, max_k);
    *low = pack_planar_pixel(planar, min_k);
}

void range_fit_match(const uint8_t* planar, uint64_t high, uint64_t low, uint64_t* index_word,
                     const uint8_t* expand_tables)
{
    const uint8_t* e5 = expand_tables;
    const uint8_t* e6 = expand_tables + 32;
    // Plain scalars: the palette arithmetic is a short dependent chain.
    const int r0 = e5[(high >> 11) & 31], g0 = e6[(high >> 5) & 63], b0 = e5[high & 31];
    const int r1 = e5[(low >> 11) & 31], g1 = e6[(low >> 5) & 63], b1 = e5[low & 31];
    const auto third = [](int x) { return (x * 0xAAAB) >> 17; }; // floor(x / 3) for x <= 765
    const int r2 = third(2 * r0 + r1), g2 = third(2 * g0 + g1), b2 = third(2 * b0 + b1);
    const int r3 = third(r0 + 2 * r1), g3 = third(g0 + 2 * g1), b3 = third(b0 + 2 * b1);
    const int dr = r0 - r1, dg = g0 - g1, db = b0 - b1;
    const int32_t s0 = r0 * dr + g0 * dg + b0 * db;
    const int32_t s1 = r1 * dr + g1 * dg + b1 * db;
    const int32_t s2 = r2 * dr + g2 * dg + b2 * db;
    const int32_t s3 = r3 * dr + g3 * dg + b3 * db;
    // p >= t is tested as p > t - 1.
    const __m128i ta = _mm_set1_epi32(((s2 + s0) >> 1) - 1);
    const __m128i th = _mm_set1_epi32(((s3 + s2) >> 1) - 1);
    const __m128i tb = _mm_set1_epi32(((s3 + s1) >> 1) - 1);

    __m128i dots[4], bit0[4], bit1[4];
    pixel_dots(widen(planar), dr, dg, db, dots);
    for (int i = 0; i < 4; ++i) {
        const __m128i above_h = _mm_cmpgt_epi32(dots[i], th);
        const __m128i above_a = _mm_cmpgt_epi32(dots[i], ta);
        const __m128i above_b = _mm_cmpgt_epi32(dots[i], tb);
        // Index: above Th: 0 above Ta, else 2; below Th: 3 above Tb, else 1.
        bit0[i] = _mm_xor_si128(above_h, _mm_set1_epi32(-1));
        bit1[i] = select(above_h, _mm_xor_si128(above_a, _mm_set1_epi32(-1)), above_b);
    }
    *index_word = spread_bits(mask_bits(bit0)) | (spread_bits(mask_bits(bit1)) << 1);
}

void range_fit_refine(const uint8_t* planar, uint64_t* high, uint64_t* low, uint64_t index_word,
                      const RangeFitStats* stats)
{
    // Index of pixel k in lane k: the 16-bit half of the word shifted so that
    // the pixel's two bits come first (a multiplication by a power of two per
    // lane), then brought down.
    const __m128i scale = _mm_setr_epi16(1 << 14, 1 << 12, 1 << 10, 1 << 8, 1 << 6, 1 << 4, 1 << 2, 1);
    const __m128i ilo = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(index_word & 0xFFFF)), scale), 14);
    const __m128i ihi = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>((index_word >> 16) & 0xFFFF)), scale), 14);
    // Weight of the high endpoint by index 0, 1, 2, 3: 3, 0, 2, 1, that is
    // 3 - 3 x for x below 2 and 4 - x above.
    const __m128i three = _mm_set1_epi16(3);
    const auto weight = [&three](__m128i x) {
        const __m128i upper = _mm_cmpgt_epi16(x, _mm_set1_epi16(1));
        const __m128i w_upper = _mm_sub_epi16(_mm_set1_epi16(4), x);
        const __m128i w_lower = _mm_sub_epi16(three, _mm_mullo_epi16(x, three));
        return _mm_or_si128(_mm_and_si128(upper, w_upper), _mm_andnot_si128(upper, w_lower));
    };
    const __m128i wlo = weight(ilo);
    const __m128i whi = weight(ihi);
    const __m128i vlo = _mm_sub_epi16(three, wlo), vhi = _mm_sub_epi16(three, whi);
    const Planar16 p = widen(planar);
    int32_t at1[3], at2[3];
    for (int c = 0; c < 3; ++c) {
        at1[c] = dot16(wlo, whi, p.lo[c], p.hi[c]);
        at2[c] = 3 * stats->sum[c] - at1[c];
    }
    const int xx = dot16(wlo, whi, wlo, whi);
    const int yy = dot16(vlo, vhi, vlo, vhi);
    const int xy = dot16(wlo, whi, vlo, vhi);

    range_fit::refine_solve<range_fit::PortableRounding>(at1, at2, xx, yy, xy, high, low);
}

void dxt_single_colour_pair(int r, int g, int b, uint64_t* high, uint64_t* low)
{
    single_colour_pair(r, g, b, high, low);
}

void dxt_single_colour_block(const DxtEncKernelSlots* slots, const uint8_t* planar, uint8_t* out)
{
    if (slots->dxt1_flat_codes) {
        dxt1_flat_block(*slots->dxt1_flat_codes, planar[0], planar[16], planar[32], out);
        return;
    }
    uint64_t high = 0, low = 0;
    single_colour_pair(planar[0], planar[16], planar[32], &high, &low);
    const uint32_t w = (high == low && (high == 0 || high == 0xFFFF)) ? 0 : 0xAAAAAAAAu;
    write_fast(out, high, low, w);
}

namespace {

// 5- and 6-bit endpoint channels widened to 8 bits as the texture decoder
// widens them (and FFmpeg's): 255 x / 31 and 255 x / 63 by shifts, one level
// off the bit copies of dxt_expand_tables for some codes (5 bits: 3, 7, 20,
// 24, 25, 28, 29; 6 bits: 11-15, 48-53).
struct ReaderWidening {
    uint8_t five[32];
    uint8_t six[64];
};

constexpr ReaderWidening make_reader_widening()
{
    ReaderWidening r{};
    for (int x = 0; x < 32; ++x) {
        const int t = 255 * x + 16;
        r.five[x] = static_cast<uint8_t>((t + (t >> 5)) >> 5);
    }
    for (int x = 0; x < 64; ++x) {
        const int t = 255 * x + 32;
        r.six[x] = static_cast<uint8_t>((t + (t >> 6)) >> 6);
    }
    return r;
}

constexpr ReaderWidening kReaderWidening = make_reader_widening();

} // namespace

namespace {

// The pixels of one block set up for weighing colour halves against them:
// the channel bytes.
struct HalfErrorPixels {
    __m128i bytes[3];
};

inline HalfErrorPixels half_error_pixels(const uint8_t* planar)
{
    HalfErrorPixels px;
    for (int c = 0; c < 3; ++c)
        px.bytes[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planar + 16 * c));
    return px;
}

// Sum over the pixels of their squared channels.
inline int32_t pixel_squares(const HalfErrorPixels& px)
{
    __m128i squares = _mm_setzero_si128();
    for (int c = 0; c < 3; ++c) {
        const __m128i lo = _mm_unpacklo_epi8(px.bytes[c], _mm_setzero_si128());
        const __m128i hi = _mm_unpackhi_epi8(px.bytes[c], _mm_setzero_si128());
        squares = _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    return hsum32(squares);
}

// Sum over the pixels of |P_i|^2 - 2 P_i . x for the palette `entries`
// (16-bit lanes red, green, blue, 0, twice) and the index word `w`.
inline int32_t entries_error_offset(const HalfErrorPixels& px, const __m128i* entries, uint32_t w)
{
    // Index of pixel k in byte k.
    const __m128i scale = _mm_setr_epi16(1 << 14, 1 << 12, 1 << 10, 1 << 8, 1 << 6, 1 << 4, 1 << 2, 1);
    const __m128i index = _mm_packus_epi16(
        _mm_srli_epi16(_mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(w & 0xFFFF)), scale), 14),
        _mm_srli_epi16(_mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(w >> 16)), scale), 14));

    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    for (int i = 0; i < 4; ++i) {
        const __m128i is = _mm_cmpeq_epi8(index, _mm_set1_epi8(static_cast<char>(i)));
        // psadbw leaves each half's sum in words 0 and 4: the channels'
        // sums are moved to words (0, 1, 2) and (4, 5, 6).
        const __m128i s = _mm_or_si128(
            _mm_or_si128(_mm_sad_epu8(_mm_and_si128(px.bytes[0], is), zero),
                         _mm_slli_epi64(_mm_sad_epu8(_mm_and_si128(px.bytes[1], is), zero), 16)),
            _mm_slli_epi64(_mm_sad_epu8(_mm_and_si128(px.bytes[2], is), zero), 32));
        const __m128i count = _mm_sad_epu8(_mm_and_si128(is, _mm_set1_epi8(1)), zero);
        const __m128i n = _mm_shufflehi_epi16(_mm_shufflelo_epi16(count, 0), 0);
        const __m128i v = _mm_sub_epi16(_mm_mullo_epi16(n, entries[i]), _mm_add_epi16(s, s));
        acc = _mm_add_epi32(acc, _mm_madd_epi16(v, entries[i]));
    }
    return hsum32(acc);
}

// The squared error of a colour half less the pixels' own sum of squares:
// over the pixels, |p|^2 - 2 p.x with p the decoded colour of the pixel's
// index and x the pixel. Grouped by index i and by half of the block, that
// is P_i . (n P_i - 2 S), with n the pixels of index i in the half and S
// their channel sums; every term is an exact integer (n P - 2 S and the
// products fit their 16- and 32-bit lanes).
inline int32_t half_error_offset(const HalfErrorPixels& px, const uint8_t* block)
{
    const uint32_t c0 = block[0] | (uint32_t{block[1]} << 8);
    const uint32_t c1 = block[2] | (uint32_t{block[3]} << 8);
    uint32_t w;
    std::memcpy(&w, block + 4, 4);
    const uint8_t* e5 = kReaderWidening.five;
    const uint8_t* e6 = kReaderWidening.six;
    // Palette entries as 16-bit lanes (red, green, blue, 0): entries 0 and 1
    // side by side, then entries 2 and 3.
    const __m128i p01 = _mm_setr_epi16(e5[c0 >> 11], e6[(c0 >> 5) & 63], e5[c0 & 31], 0, e5[c1 >> 11],
                                       e6[(c1 >> 5) & 63], e5[c1 & 31], 0);
    const __m128i p10 = _mm_shuffle_epi32(p01, 0x4E);
    __m128i p23;
    if (c0 > c1) {
        // (2 a + b) / 3 and (a + 2 b) / 3 as x * 43691 >> 17 (x <= 765).
        p23 = _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(p01, p01), p10),
                                             _mm_set1_epi16(static_cast<int16_t>(43691))),
                             1);
    } else {
        // (a + b) / 2 and black.
        p23 = _mm_unpacklo_epi64(_mm_srli_epi16(_mm_add_epi16(p01, p10), 1), _mm_setzero_si128());
    }
    const __m128i entries[4] = {_mm_unpacklo_epi64(p01, p01), _mm_unpackhi_epi64(p01, p01),
                                _mm_unpacklo_epi64(p23, p23), _mm_unpackhi_epi64(p23, p23)};
    return entries_error_offset(px, entries, w);
}

// The same under the exact or the replicated reading (codec/dxt_readings.h):
// the palette worked out channel by channel.
inline int32_t half_error_offset(const HalfErrorPixels& px, const uint8_t* block, DxtReading reading)
{
    const uint32_t c0 = block[0] | (uint32_t{block[1]} << 8);
    const uint32_t c1 = block[2] | (uint32_t{block[3]} << 8);
    uint32_t w;
    std::memcpy(&w, block + 4, 4);
    static constexpr int kShift[3] = {11, 5, 0}, kBits[3] = {5, 6, 5};
    alignas(16) int16_t pal[4][8] = {};
    for (int c = 0; c < 3; ++c) {
        const int max = (1 << kBits[c]) - 1;
        const int a = static_cast<int>(c0 >> kShift[c]) & max, b = static_cast<int>(c1 >> kShift[c]) & max;
        pal[0][c] = static_cast<int16_t>(dxt_entry_level(reading, a, b, kBits[c], 0));
        pal[1][c] = static_cast<int16_t>(dxt_entry_level(reading, a, b, kBits[c], 1));
        if (c0 > c1) {
            pal[2][c] = static_cast<int16_t>(dxt_entry_level(reading, a, b, kBits[c], 2));
            pal[3][c] = static_cast<int16_t>(dxt_entry_level(reading, a, b, kBits[c], 3));
        } else {
            // The midpoint, halves up (exact: 255 (a + b) / 2 max rounded once).
            pal[2][c] = static_cast<int16_t>(reading == DxtReading::Exact
                                                 ? (255 * (a + b) + max) / (2 * max)
                                                 : (pal[0][c] + pal[1][c] + 1) >> 1);
        }
    }
    __m128i entries[4];
    for (int e = 0; e < 4; ++e) {
        std::memcpy(&pal[e][4], &pal[e][0], 8);
        entries[e] = _mm_load_si128(reinterpret_cast<const __m128i*>(pal[e]));
    }
    return entries_error_offset(px, entries, w);
}

} // namespace

uint32_t dxt_colour_half_error(const uint8_t* planar, const uint8_t* block)
{
    const HalfErrorPixels px = half_error_pixels(planar);
    return static_cast<uint32_t>(pixel_squares(px) + half_error_offset(px, block));
}

void dxt_colour_half_range_fit(const DxtEncKernelSlots* slots, const uint8_t* planar, uint8_t* out)
{
    uint64_t high = 0, low = 0, word = 0;
    alignas(16) RangeFitStats stats{};
    slots->range_fit_optimize(planar, &high, &low, &stats);
    if (high != low)
        slots->range_fit_match(planar, high, low, &word, dxt_expand_tables);
    const uint64_t old_high = high, old_low = low;
    const uint32_t w = static_cast<uint32_t>(word);
    if ((w ^ (w << 2)) < 4)
        single_colour_pair(stats.mean[0], stats.mean[1], stats.mean[2], &high, &low);
    else
        slots->range_fit_refine(planar, &high, &low, word, &stats);
    if (high != old_high || low != old_low) {
        word = 0;
        if (high != low)
            slots->range_fit_match(planar, high, low, &word, dxt_expand_tables);
    }
    write_fast(out, high, low, static_cast<uint32_t>(word));
}

void dxt_colour_half_keep_closer(const DxtEncKernelSlots* slots, const uint8_t* planar, bool single, uint8_t* out)
{
    const HalfErrorPixels px = half_error_pixels(planar);
    const int32_t own = half_error_offset(px, out);
    // A half that decodes to the pixels exactly under every reading cannot
    // be bettered.
    const int32_t squares = pixel_squares(px);
    if (squares + own == 0 && squares + half_error_offset(px, out, DxtReading::Exact) == 0 &&
        squares + half_error_offset(px, out, DxtReading::Replicated) == 0)
        return;
    uint8_t fast[8];
    if (single)
        dxt_single_colour_block(slots, planar, fast);
    else
        dxt_colour_half_range_fit(slots, planar, fast);
    if (std::memcmp(fast, out, 8) == 0)
        return;
    // The search's half stays only where no reading finds it farther than
    // the fast one (FFmpeg's first, the cheapest and most often decisive).
    if (half_error_offset(px, fast) < own ||
        half_error_offset(px, fast, DxtReading::Exact) < half_error_offset(px, out, DxtReading::Exact) ||
        half_error_offset(px, fast, DxtReading::Replicated) < half_error_offset(px, out, DxtReading::Replicated))
        std::memcpy(out, fast, 8);
}

void dxt_colour_block_fast(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                           const int64_t* line_sizes, int quality)
{
    alignas(16) uint8_t planar[48];
    uint64_t result = 0;
    const DxtGatherPlanarFn gather = quality == 1 ? slots->gather_planar_q1 : slots->gather_planar_q2;
    gather(planar, planes[0], planes[1], planes[2], line_sizes[0], line_sizes[1], line_sizes[2], &result);

    const bool single = quality == 1 ? result != 0 : result == 0;
    if (single) {
        dxt_single_colour_block(slots, planar, out);
        return;
    }
    // A largest channel range of 15 or more at quality 2 takes the cluster
    // fit, weighed against the range fit of these same pixels.
    if (quality == 2 && result >= 15) {
        cluster_fit_colour_half(slots, out, planes, line_sizes, planar);
        return;
    }
    dxt_colour_half_range_fit(slots, planar, out);
}

void dxt_colour_run_fast_q1(const DxtEncKernelSlots* slots, uint8_t* out, int64_t out_step,
                            const uint8_t* const* planes, const int64_t* line_sizes, int64_t step, uint32_t count)
{
    const uint8_t* p[4] = {planes[0], planes[1], planes[2], planes[3]};
    for (uint32_t i = 0; i < count; ++i) {
        dxt_colour_block_fast(slots, out, p, line_sizes, 1);
        out += out_step;
        // Planes a format does not have stay null.
        for (int j = 0; j < 4; ++j)
            if (p[j])
                p[j] += step;
    }
}
