#pragma once
// The steps of the scaled YCoCg-DXT5 encoder as templates on a rounding
// policy R: the candidates, their order and the ties are written once here;
// R says only how the few steps round that a build may compute otherwise
// (a division or a multiplication by a reciprocal, a fused multiply-add, the
// order in which 16 terms are summed, the rounding to integers).
//
// The encoder's portable kernels are these templates with
// YcocgPortableRounding (codec/ycocg_emit.cpp, codec/ycocg_search.cpp); the
// tests instantiate them with the rounding of each vector build as the
// reference of its kernels.
//
// A policy provides (all static):
//   int32_t to_byte(float v)                    v * 255 to an integer
//   int32_t to_code(float v, float n)           v * n to 0..n
//   float dequantise(float e)                   e / 255 - 128 / 255
//   float lerp(float h, float d, float t)       h + d * t
//   float dist_q1(float dco, float dcg)         dcg^2 + dco^2 (quality-1 colour indices)
//   float decode(int s, int32_t q, float k)     code to chroma at scale 1 << s
//   float sum_covariance(const float* p)        sums of 16 terms: the diagonal
//   float sum_y_error(const float* m)           test, the Y error and a
//   float sum_pair_error(const float* m)        chroma candidate's error
//   float sum_cocg_error(const float* m)        quality 1's chroma error

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "codec/ycocg_block.h"

namespace ycocg_steps {

constexpr float kCentre = 0.50196081f;   // 128 / 255
constexpr float kHalfLevel = 0.0019607844f; // 0.5 / 255
constexpr float kCoStep = 0.032258064f; // 1 / 31
constexpr float kCgStep = 0.015873017f; // 1 / 63

inline float clamp01(float v)
{
    if (v < 0.0f)
        v = 0.0f;
    if (v > 1.0f)
        v = 1.0f;
    return v;
}

inline float sq(float v)
{
    return v * v;
}

inline float min4(float a, float b, float c, float d)
{
    float m = a;
    if (b < m)
        m = b;
    if (c < m)
        m = c;
    if (d < m)
        m = d;
    return m;
}

// Rounds a value in 0..2^31 to the nearest integer, halves up (away from
// zero, as the C library's rounding does), without a library call.
inline int32_t round_int(float v)
{
    const int32_t t = static_cast<int32_t>(v);
    return t + static_cast<int32_t>(v - static_cast<float>(t) >= 0.5f);
}

// The encoder's own rounding: divisions, steps rounded one by one, sums in a
// fixed order, integers rounded half away from zero after a clamp to 0..1.
struct YcocgPortableRounding {
    static int32_t to_byte(float v) { return round_int(v * 255.0f); }
    static int32_t to_code(float v, float n) { return round_int(clamp01(v) * n); }
    static float dequantise(float e) { return e * 0.003921569f - kCentre; }
    static float lerp(float h, float d, float t) { return h + d * t; }
    static float dist_q1(float dco, float dcg) { return sq(dcg) + sq(dco); }
    static float decode(int s, int32_t q, float k)
    {
        return (static_cast<float>(q) * k - kCentre) * (1.0f / static_cast<float>(1 << s)) + kCentre;
    }
    static float sum16(const float* v)
    {
        float sum = 0.0f;
        for (int i = 0; i < 16; ++i)
            sum += v[i];
        return sum;
    }
    // Pixels i and i + 8, then those sums j and j + 4, then (0 + 2) +
    // (1 + 3): the order in which a 256-bit vector of pixels 0..7 and one of
    // 8..15 fold, so that the vector builds add as fast as they can and
    // still give the same sum.
    static float sum_tree(const float* v)
    {
        float lane[8], half[4];
        for (int j = 0; j < 8; ++j)
            lane[j] = v[j] + v[j + 8];
        for (int j = 0; j < 4; ++j)
            half[j] = lane[j] + lane[j + 4];
        return (half[0] + half[2]) + (half[1] + half[3]);
    }
    static float sum_covariance(const float* p) { return sum_tree(p); }
    static float sum_y_error(const float* m) { return sum_tree(m); }
    static float sum_cocg_error(const float* m) { return sum_tree(m); }
    // The chroma searches add a candidate's terms in pixel order: their
    // partial sums never fall, which lets them stop a candidate early.
    static float sum_pair_error(const float* m) { return sum16(m); }
};

// ---------------------------------------------------------------------------
// Y half

// Y range moved inward by 1/32 of its width less half a level at each end.
inline void inset_y_range(float y_low, float y_high, float* lo, float* hi)
{
    const float inset = (y_high - y_low) * 0.03125f - kHalfLevel;
    *lo = clamp01(y_low + inset);
    *hi = clamp01(y_high - inset);
}

// The level of the range lo..hi each of the 16 values rounds to, and the
// sum of the squared distances to those levels in steps of the range: with
// u = (y - lo) * 7 / (hi - lo), level k is u + 1/2 clamped to 0..7 and cut
// to a whole number (0 is lo, 7 is hi, ties go up), its distance u - k. The
// distances in whole levels are these times (hi - lo) / 7. hi is above lo.
template <class R>
float y_range_error(const float* y, float lo, float hi, float* levels)
{
    const float to_step = 7.0f / (hi - lo);
    float m[16];
    for (int i = 0; i < 16; ++i) {
        const float u = (y[i] - lo) * to_step;
        float v = u + 0.5f;
        v = v < 0.0f ? 0.0f : v;
        v = v > 7.0f ? 7.0f : v;
        const float k = static_cast<float>(static_cast<int32_t>(v));
        const float d = u - k;
        levels[i] = k;
        m[i] = d * d;
    }
    return R::sum_y_error(m);
}

// The 48-bit index field of the levels (0 is lo, endpoint 1, index 1; 7 is
// hi, endpoint 0, index 0; k in between index 8 - k).
inline uint64_t y_indices(const float* levels)
{
    static constexpr uint8_t kIndexOfLevel[8] = {1, 7, 6, 5, 4, 3, 2, 0};
    uint64_t field = 0;
    for (int i = 0; i < 16; ++i)
        field |= static_cast<uint64_t>(kIndexOfLevel[static_cast<int32_t>(levels[i])]) << (3 * i);
    return field;
}

inline uint64_t y_word(int32_t alpha0, int32_t alpha1, uint64_t indices)
{
    return static_cast<uint64_t>(static_cast<uint8_t>(alpha0)) |
           static_cast<uint64_t>(static_cast<uint8_t>(alpha1)) << 8 | indices << 16;
}

// Every quality: the inset range unless it leaves a larger error than the
// plain range (ties keep the inset range), each value on the level it rounds
// to. The errors of the two ranges are compared in whole levels squared (in
// steps times the squared step, both over 49). Returns the 8 bytes as a
// little-endian word and the range it used.
template <class R>
uint64_t emit_y(const YcocgBlock& block, float* lo_out, float* hi_out)
{
    float lo, hi;
    inset_y_range(block.y_low, block.y_high, &lo, &hi);
    float inset_levels[16], plain_levels[16];
    const float inset_error = y_range_error<R>(block.y, lo, hi, inset_levels) * ((hi - lo) * (hi - lo));
    const float plain_error = y_range_error<R>(block.y, block.y_low, block.y_high, plain_levels) *
                              ((block.y_high - block.y_low) * (block.y_high - block.y_low));
    const bool plain = inset_error > plain_error;
    if (plain) {
        lo = block.y_low;
        hi = block.y_high;
    }
    *lo_out = lo;
    *hi_out = hi;
    return y_word(R::to_byte(hi), R::to_byte(lo), y_indices(plain ? plain_levels : inset_levels));
}

// ---------------------------------------------------------------------------
// Chroma half, quality 1

// Exchanges the Cg values of the box when Co and Cg vary against each other
// over the block.
template <class R>
void choose_diagonal(YcocgChroma* chroma)
{
    const float centre_co = (chroma->cocg_low[0] + chroma->cocg_high[0]) * 0.5f;
    const float centre_cg = (chroma->cocg_low[1] + chroma->cocg_high[1]) * 0.5f;
    float p[16];
    for (int i = 0; i < 16; ++i)
        p[i] = (chroma->co[i] - centre_co) * (chroma->cg[i] - centre_cg);
    if (R::sum_covariance(p) < 0.0f) {
        const float t = chroma->cocg_low[1];
        chroma->cocg_low[1] = chroma->cocg_high[1];
        chroma->cocg_high[1] = t;
    }
}

// 4, 2 or 1 from the largest distance of the four box values to neutral.
inline int choose_scale(const float* cocg_low, const float* cocg_high)
{
    const float values[4] = {cocg_low[0], cocg_low[1], cocg_high[0], cocg_high[1]};
    float m = 0.0f;
    for (float v : values) {
        float d = v - kCentre;
        if (d < 0.0f)
            d = -d;
        if (d > m)
            m = d;
    }
    if (m < 0.1254902f)
        return 4;
    if (m < 0.2509804f)
        return 2;
    return 1;
}

// Moves both endpoint pairs inward by 1/16 of their range less half a level.
inline void inset_cocg_unclamped(float* low, float* high)
{
    const float d_co = (high[0] - low[0]) * 0.0625f - kHalfLevel;
    const float d_cg = (high[1] - low[1]) * 0.0625f - kHalfLevel;
    low[0] = low[0] + d_co;
    low[1] = low[1] + d_cg;
    high[0] = high[0] - d_co;
    high[1] = high[1] - d_cg;
}

// Decoded value of a quantised chroma code (bit replication to 8 bits), back
// on the unscaled chroma axis.
template <class R>
float decode_code5(int q, float scale)
{
    return R::dequantise(static_cast<float>((q << 3) | (q >> 2))) / scale + kCentre;
}

template <class R>
float decode_code6(int q, float scale)
{
    return R::dequantise(static_cast<float>((q << 2) | (q >> 4))) / scale + kCentre;
}

// Scales, insets (unless Plain) and quantises the box; replaces it with the
// values its codes decode to and returns colour 0 | colour 1 << 16.
template <class R, bool Plain = false>
uint32_t quantize_cocg_endpoints(YcocgChroma* chroma, int scale)
{
    float* low = chroma->cocg_low;
    float* high = chroma->cocg_high;
    const float s = static_cast<float>(scale);
    for (float* v : {&low[0], &low[1], &high[0], &high[1]})
        *v = (*v - kCentre) * s + kCentre;
    if constexpr (!Plain)
        inset_cocg_unclamped(low, high);
    const int q0 = R::to_code(low[0], 31.0f);
    const int q1 = R::to_code(low[1], 63.0f);
    const int q2 = R::to_code(high[0], 31.0f);
    const int q3 = R::to_code(high[1], 63.0f);
    low[0] = decode_code5<R>(q0, s);
    low[1] = decode_code6<R>(q1, s);
    high[0] = decode_code5<R>(q2, s);
    high[1] = decode_code6<R>(q3, s);
    const uint32_t code = static_cast<uint32_t>(scale - 1);
    const uint32_t colour0 = static_cast<uint32_t>(q2 << 11 | q3 << 5) | code;
    const uint32_t colour1 = static_cast<uint32_t>(q0 << 11 | q1 << 5) | code;
    return colour0 | colour1 << 16;
}

// The colour-block index rule: the nearest of the four palette points from
// the squared distances to colour 0, colour 1, entry 2 and entry 3;
// endpoints win ties over inner points and entry 2 over entry 3.
inline uint32_t cocg_index(float d0, float d1, float d2, float d3)
{
    // Bitwise operators rather than && and ||: no branches to mispredict.
    const uint32_t bit1 = static_cast<uint32_t>((d1 > d2) & (d0 > d2)) | static_cast<uint32_t>((d1 > d3) & (d0 > d3));
    const uint32_t bit0 = static_cast<uint32_t>((d2 > d3) & (d0 > d3));
    return (bit1 << 1) | bit0;
}

// Index of (co, cg) against colour 0 (h), colour 1 (l) and the inner entries.
template <class R, bool Q1Distance>
uint32_t palette_index(float co, float cg, const float* h, const float* l)
{
    const float p2co = R::lerp(h[0], l[0] - h[0], 0.33333334f);
    const float p2cg = R::lerp(h[1], l[1] - h[1], 0.33333334f);
    const float p3co = R::lerp(h[0], l[0] - h[0], 0.6666667f);
    const float p3cg = R::lerp(h[1], l[1] - h[1], 0.6666667f);
    auto dist = [](float dco, float dcg) { return Q1Distance ? R::dist_q1(dco, dcg) : sq(dcg) + sq(dco); };
    return cocg_index(dist(co - h[0], cg - h[1]), dist(co - l[0], cg - l[1]), dist(co - p2co, cg - p2cg),
                      dist(co - p3co, cg - p3cg));
}

// The index word of the pixels against colour 0 (h) and colour 1 (l), and
// the sum of their squared distances to the entries they take.
template <class R>
uint32_t cocg_indices_q1(const YcocgChroma& chroma, const float* h, const float* l, float* error)
{
    const float p2co = R::lerp(h[0], l[0] - h[0], 0.33333334f);
    const float p2cg = R::lerp(h[1], l[1] - h[1], 0.33333334f);
    const float p3co = R::lerp(h[0], l[0] - h[0], 0.6666667f);
    const float p3cg = R::lerp(h[1], l[1] - h[1], 0.6666667f);
    float m[16];
    uint32_t word = 0;
    for (int i = 0; i < 16; ++i) {
        const float co = chroma.co[i], cg = chroma.cg[i];
        const float d0 = R::dist_q1(co - h[0], cg - h[1]), d1 = R::dist_q1(co - l[0], cg - l[1]);
        const float d2 = R::dist_q1(co - p2co, cg - p2cg), d3 = R::dist_q1(co - p3co, cg - p3cg);
        word |= cocg_index(d0, d1, d2, d3) << (2 * i);
        m[i] = min4(d0, d1, d2, d3);
    }
    *error = R::sum_cocg_error(m);
    return word;
}

// Quality 1, a box that is not a point: the colour half as a word, from the
// inset box unless the plain box fits the pixels closer (ties keep the inset
// box). The box is replaced with the values the chosen codes decode to.
template <class R>
uint64_t emit_cocg(YcocgChroma* chroma)
{
    choose_diagonal<R>(chroma);
    const int scale = choose_scale(chroma->cocg_low, chroma->cocg_high);
    YcocgChroma plain = *chroma;
    const uint32_t colours = quantize_cocg_endpoints<R>(chroma, scale);
    const uint32_t plain_colours = quantize_cocg_endpoints<R, true>(&plain, scale);
    float error, plain_error;
    const uint32_t word = cocg_indices_q1<R>(*chroma, chroma->cocg_high, chroma->cocg_low, &error);
    const uint32_t plain_word = cocg_indices_q1<R>(plain, plain.cocg_high, plain.cocg_low, &plain_error);
    if (plain_error < error) {
        *chroma = plain;
        return plain_colours | static_cast<uint64_t>(plain_word) << 32;
    }
    return colours | static_cast<uint64_t>(word) << 32;
}

// Quality 1, one chroma value: the index of pixel 0 in all 16 positions.
template <class R>
uint64_t emit_cocg_flat(YcocgChroma* chroma)
{
    const int scale = choose_scale(chroma->cocg_low, chroma->cocg_high);
    const uint32_t colours = quantize_cocg_endpoints<R>(chroma, scale);
    const uint32_t index = palette_index<R, false>(chroma->co[0], chroma->cg[0], chroma->cocg_high, chroma->cocg_low);
    return colours | static_cast<uint64_t>(index * 0x55555555u) << 32;
}

// ---------------------------------------------------------------------------
// Chroma endpoint search, qualities 2 and 3 (S: log2 of the chroma scale)

template <int S>
inline float scale_value(float v)
{
    if constexpr (S == 0)
        return v;
    else
        return (v - kCentre) * static_cast<float>(1 << S) + kCentre;
}

inline int32_t min_code(int32_t v, int32_t cap)
{
    return v < cap ? v : cap;
}

// A code lowered by `step`, stopping at 0. Static, as the walk counts below:
// the quality-3 search compiled for each kernel set keeps its own copy.
static inline int32_t lowered(int32_t code, int32_t step)
{
    return code - step > 0 ? code - step : 0;
}

// How many codes the searches try from `code` down (lowered by 0..5): six,
// fewer where the walk reaches 0 and its next codes would repeat it.
static inline int32_t codes_down(int32_t code)
{
    return code < 5 ? (code > 0 ? code + 1 : 1) : 6;
}

// How many codes the searches try from `code` up to `cap` (raised by 0..5).
static inline int32_t codes_up(int32_t code, int32_t cap)
{
    return codes_down(cap - code);
}

// The searches move each endpoint away from the other one, from the inset
// start codes back toward and past the box. Co always runs from the low
// pair up to the high pair. Cg does too, unless the diagonal choice gave the
// low pair the larger Cg (Co and Cg vary against each other): then the low
// Cg code walks up and the high one down. Told apart by the codes of the
// walk's start, which keep their order as they move apart.
static inline bool cg_runs_down(const CocgEndpoints& e)
{
    return e.cg_lo > e.cg_hi;
}

// The low Cg code moved `step` codes away from the high one.
static inline int32_t low_cg_step(int32_t cg_lo, int32_t step, bool down)
{
    return down ? min_code(cg_lo + step, 63) : lowered(cg_lo, step);
}

// The high Cg code moved `step` codes away from the low one.
static inline int32_t high_cg_step(int32_t cg_hi, int32_t step, bool down)
{
    return down ? lowered(cg_hi, step) : min_code(cg_hi + step, 63);
}

// How many codes the walk of the low (high) Cg code tries.
static inline int32_t low_cg_codes(int32_t cg_lo, bool down)
{
    return down ? codes_up(cg_lo, 63) : codes_down(cg_lo);
}

static inline int32_t high_cg_codes(int32_t cg_hi, bool down)
{
    return down ? codes_down(cg_hi) : codes_up(cg_hi, 63);
}

// The start of the general-case walks: the inset box's codes moved `co_in`
// (Co) and `cg_in` (Cg) codes further toward each other, at most so far that
// their order stays, so that the walks away from each other try codes on
// both sides of the inset box. Noisy blocks fit best inside it, and sharp
// edges between two colours at the box's corners or just past them.
inline CocgEndpoints walk_start(const CocgEndpoints& e, int32_t co_in, int32_t cg_in)
{
    auto move = [](int32_t& lo, int32_t& hi, int32_t in) {
        const bool rising = lo <= hi;
        const int32_t gap = rising ? hi - lo : lo - hi;
        const int32_t m = in < (gap - 1) / 2 ? in : (gap - 1) / 2;
        if (m <= 0)
            return;
        lo += rising ? m : -m;
        hi += rising ? -m : m;
    };
    CocgEndpoints out = e;
    move(out.co_lo, out.co_hi, co_in);
    move(out.cg_lo, out.cg_hi, cg_in);
    return out;
}

// Start codes from the box (low Co, low Cg, high Co, high Cg): the first
// quantisation of quality 1.
template <class R, int S>
void cocg_start(const float* pairs, CocgEndpoints* start)
{
    float low[2] = {scale_value<S>(pairs[0]), scale_value<S>(pairs[1])};
    float high[2] = {scale_value<S>(pairs[2]), scale_value<S>(pairs[3])};
    inset_cocg_unclamped(low, high);
    start->co_lo = R::to_code(low[0], 31.0f);
    start->cg_lo = R::to_code(low[1], 63.0f);
    start->co_hi = R::to_code(high[0], 31.0f);
    start->cg_hi = R::to_code(high[1], 63.0f);
}

// Codes of the box itself, without the inset.
template <class R, int S>
void cocg_box_codes(const float* pairs, CocgEndpoints* codes)
{
    codes->co_lo = R::to_code(scale_value<S>(pairs[0]), 31.0f);
    codes->cg_lo = R::to_code(scale_value<S>(pairs[1]), 63.0f);
    codes->co_hi = R::to_code(scale_value<S>(pairs[2]), 31.0f);
    codes->cg_hi = R::to_code(scale_value<S>(pairs[3]), 63.0f);
}

// Start codes of a uniform chroma: half a level either side of the value.
template <class R, int S>
void cocg_start_flat(const float* pairs, CocgEndpoints* start)
{
    start->co_lo = R::to_code(scale_value<S>(pairs[0]) - kHalfLevel, 31.0f);
    start->cg_lo = R::to_code(scale_value<S>(pairs[1]) - kHalfLevel, 63.0f);
    start->co_hi = R::to_code(scale_value<S>(pairs[2]) + kHalfLevel, 31.0f);
    start->cg_hi = R::to_code(scale_value<S>(pairs[3]) + kHalfLevel, 63.0f);
}

// Distances of (co, cg) to the palette of high h and low l.
template <class R>
void point_distances(float co, float cg, float h_co, float h_cg, float l_co, float l_cg, float* d0, float* d2,
                     float* d3)
{
    const float p2co = R::lerp(h_co, l_co - h_co, 0.33333334f);
    const float p2cg = R::lerp(h_cg, l_cg - h_cg, 0.33333334f);
    const float p3co = R::lerp(h_co, l_co - h_co, 0.6666667f);
    const float p3cg = R::lerp(h_cg, l_cg - h_cg, 0.6666667f);
    *d0 = sq(cg - h_cg) + sq(co - h_co);
    *d2 = sq(cg - p2cg) + sq(co - p2co);
    *d3 = sq(cg - p3cg) + sq(co - p3co);
}

// Uniform chroma: the trials k = 0..5 raise the high codes (quality 2: both,
// quality 3: Cg only).
template <class R, int S, int Q>
void cocg_flat_search(const YcocgChroma* chroma, float* best_error, const CocgEndpoints* candidate,
                      float* distances, CocgEndpoints* best)
{
    const float co = chroma->co[0], cg = chroma->cg[0];
    const float l_co = R::decode(S, candidate->co_lo, kCoStep);
    const float l_cg = R::decode(S, candidate->cg_lo, kCgStep);
    const float d1 = sq(cg - l_cg) + sq(co - l_co);
    for (int32_t k = 0; k < 6; ++k) {
        CocgEndpoints trial = *candidate;
        if constexpr (Q == 2)
            trial.co_hi = min_code(candidate->co_hi + k, 31);
        trial.cg_hi = min_code(candidate->cg_hi + k, 63);
        float d0, d2, d3;
        point_distances<R>(co, cg, R::decode(S, trial.co_hi, kCoStep), R::decode(S, trial.cg_hi, kCgStep), l_co,
                           l_cg, &d0, &d2, &d3);
        const float error = sq(min4(d0, d1, d2, d3));
        if (error < *best_error) {
            *best_error = error;
            *best = trial;
            distances[0] = d0;
            distances[1] = d1;
            distances[2] = d2;
            distances[3] = d3;
        }
    }
}

// One trial of the general case against the low point of the scratch area;
// fills the 64 distances and returns the error.
template <class R>
float evaluate_trial(const YcocgChroma* chroma, const CocgSearchScratch* scratch, float h_co, float h_cg,
                     float* table)
{
    const float l_co = scratch->low[0], l_cg = scratch->low[1];
    float terms[16];
    for (int i = 0; i < 16; ++i) {
        float d0, d2, d3;
        point_distances<R>(chroma->co[i], chroma->cg[i], h_co, h_cg, l_co, l_cg, &d0, &d2, &d3);
        const float d1 = scratch->d1[i];
        table[i] = d0;
        table[16 + i] = d1;
        table[32 + i] = d2;
        table[48 + i] = d3;
        terms[i] = sq(min4(d0, d1, d2, d3));
    }
    return R::sum_pair_error(terms);
}

// Two trials at high offsets `first` and `first + 1` from the candidate's
// high codes (Cg away from the low code); the candidate's high codes end at
// offset `first + 1`.
template <class R, int S, int Q>
void search_pair(const YcocgChroma* chroma, float* best_error, CocgEndpoints* candidate, CocgDistTable* table,
                 CocgEndpoints* best, const CocgSearchScratch* scratch, int32_t first)
{
    CocgEndpoints trial[2] = {*candidate, *candidate};
    const bool down = cg_runs_down(*candidate);
    float h_co[2];
    for (int t = 0; t < 2; ++t) {
        if constexpr (Q == 2)
            trial[t].co_hi = min_code(candidate->co_hi + first + t, 31);
        trial[t].cg_hi = high_cg_step(candidate->cg_hi, first + t, down);
        if constexpr (Q == 2)
            h_co[t] = R::decode(S, trial[t].co_hi, kCoStep);
        else
            h_co[t] = scratch->high[0];
    }
    float distances[2][64];
    const float e0 = evaluate_trial<R>(chroma, scratch, h_co[0], R::decode(S, trial[0].cg_hi, kCgStep), distances[0]);
    const float e1 = evaluate_trial<R>(chroma, scratch, h_co[1], R::decode(S, trial[1].cg_hi, kCgStep), distances[1]);
    const int winner = e1 < e0 ? 1 : 0;
    const float error = winner ? e1 : e0;
    if (error < *best_error) {
        *best_error = error;
        *best = trial[winner];
        std::memcpy(table->d, distances[winner], sizeof table->d);
    }
    candidate->co_hi = trial[1].co_hi;
    candidate->cg_hi = trial[1].cg_hi;
}

// General case: decodes the fixed low endpoint (and the high codes as
// passed) into the scratch area, then the high offsets 0 and 1.
template <class R, int S, int Q>
void cocg_search(const YcocgChroma* chroma, float* best_error, CocgEndpoints* candidate, CocgDistTable* table,
                 CocgEndpoints* best, CocgSearchScratch* scratch)
{
    const float l_co = R::decode(S, candidate->co_lo, kCoStep);
    const float l_cg = R::decode(S, candidate->cg_lo, kCgStep);
    scratch->low[0] = l_co;
    scratch->low[1] = l_cg;
    scratch->high[0] = R::decode(S, candidate->co_hi, kCoStep);
    scratch->high[1] = R::decode(S, candidate->cg_hi, kCgStep);
    for (int i = 0; i < 16; ++i)
        scratch->d1[i] = sq(chroma->cg[i] - l_cg) + sq(chroma->co[i] - l_co);
    search_pair<R, S, Q>(chroma, best_error, candidate, table, best, scratch, 0);
}

// Two further high offsets, reusing the low endpoint of the scratch area.
template <class R, int S, int Q>
void cocg_search_more(const YcocgChroma* chroma, float* best_error, CocgEndpoints* candidate, CocgDistTable* table,
                      CocgEndpoints* best, CocgSearchScratch* scratch)
{
    search_pair<R, S, Q>(chroma, best_error, candidate, table, best, scratch, 1);
}

} // namespace ycocg_steps
