// BC7 subset fit: endpoints, p-bits and indices of one subset for one mode,
// and the single-colour tables of modes 1 and 7.

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "codec/bc7_tables.h"
#include "codec/bc7enc.h"

namespace {

// The products that least_squares sums per pixel, worked out ahead for one interpolation weight of
// 0..64. Weight 21 gives t = 0.328, and with it t squared 0.108, t(1 - t) 0.220 and (1 - t)
// squared 0.451.
constexpr bc7_weight_terms make_terms(uint32_t w)
{
    const float t = static_cast<float>(w) / 64.0f;
    return {t * t, t * (1.0f - t), (1.0f - t) * (1.0f - t), t};
}

// Marks a result that holds no endpoints yet. As the largest 64-bit value it loses to the total of
// the first evaluation, and bc7_quantize_endpoints tests for it before it compares against stored
// endpoints.
constexpr uint64_t kNoError = std::numeric_limits<uint64_t>::max();

} // namespace

// Row i belongs to palette index i, so least_squares can look a pixel's terms up by its index. In
// all three tables weight i and its mirror from the end add up to 64, such as 21 and 43.
const bc7_weight_terms kBc7WeightTerms2[4] = {make_terms(0), make_terms(21), make_terms(43), make_terms(64)};
const bc7_weight_terms kBc7WeightTerms3[8] = {make_terms(0),  make_terms(9),  make_terms(18), make_terms(27),
                                              make_terms(37), make_terms(46), make_terms(55), make_terms(64)};
const bc7_weight_terms kBc7WeightTerms4[16] = {
    make_terms(0),  make_terms(4),  make_terms(9),  make_terms(13), make_terms(17), make_terms(21),
    make_terms(26), make_terms(30), make_terms(34), make_terms(38), make_terms(43), make_terms(47),
    make_terms(51), make_terms(55), make_terms(60), make_terms(64)};

// Indexed by the 8-bit channel value, then by the shared p-bit. Until bc7_encode_init has run the
// entries are zero, which reads as a perfect match with endpoints 0 for every colour, so mode 1
// fits need that call first.
Bc7SolidEndpoint g_bc7_mode_1_optimal_endpoints[256][2];
// Indexed by the channel value, then by both p-bits packed into 0..3: bit 0 belongs to endpoint 0
// and bit 1 to endpoint 1. It needs bc7_encode_init just as the mode 1 table does.
Bc7SolidEndpoint g_bc7_mode7_solid_endpoints[256][4];

namespace {

std::once_flag g_tables_once;

// Tries every endpoint pair for each channel value and p-bit choice: 2 x 256 x 64 x 64 blends for
// mode 1 and 4 x 256 x 32 x 32 for mode 7. The strict comparison keeps the first pair found among
// equals, the one with the lowest first endpoint.
void build_tables()
{
    // Mode 1: 7-bit endpoints (6 bits and the shared p-bit), palette index 2.
    for (uint32_t p = 0; p < 2; ++p) {
        for (uint32_t v = 0; v < 256; ++v) {
            Bc7SolidEndpoint best{0xFFFF, 0, 0};
            uint32_t best_error = ~0u;
            for (uint32_t lo = 0; lo < 64; ++lo) {
                const uint32_t e_lo = bc7_widen(lo * 2 + p, 7);
                for (uint32_t hi = 0; hi < 64; ++hi) {
                    const uint32_t e_hi = bc7_widen(hi * 2 + p, 7);
                    // Index 2 of the 3-bit weights is 18 of 64, hence 46 and 18. The rounding has
                    // to match the palette of bc7_evaluate_endpoints: 100 and 200 give (4600 +
                    // 3600 + 32) >> 6 = 128.
                    const int colour = static_cast<int>((46 * e_lo + 18 * e_hi + 32) >> 6);
                    // The difference is taken in signed arithmetic because the blend may lie below
                    // v. Its square is at most 255 * 255 = 65025, so it fits the 16-bit error of
                    // the entry.
                    const uint32_t error = static_cast<uint32_t>((colour - static_cast<int>(v)) * (colour - static_cast<int>(v)));
                    if (error < best_error) {
                        best_error = error;
                        best = {static_cast<uint16_t>(error), static_cast<uint8_t>(lo), static_cast<uint8_t>(hi)};
                    }
                }
            }
            g_bc7_mode_1_optimal_endpoints[v][p] = best;
        }
    }
    // Mode 7: 6-bit endpoints (5 bits and a p-bit each), palette index 1.
    for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t p0 = j & 1, p1 = j >> 1;
        for (uint32_t v = 0; v < 256; ++v) {
            Bc7SolidEndpoint best{0xFFFF, 0, 0};
            uint32_t best_error = ~0u;
            for (uint32_t lo = 0; lo < 32; ++lo) {
                const uint32_t e_lo = bc7_widen(lo * 2 + p0, 6);
                for (uint32_t hi = 0; hi < 32; ++hi) {
                    const uint32_t e_hi = bc7_widen(hi * 2 + p1, 6);
                    // Index 1 of the 2-bit weights is 21 of 64, hence 43 and 21. bc7_solid_mode7
                    // repeats this formula and has to stay in step with it.
                    const int colour = static_cast<int>((43 * e_lo + 21 * e_hi + 32) >> 6);
                    const uint32_t error = static_cast<uint32_t>((colour - static_cast<int>(v)) * (colour - static_cast<int>(v)));
                    if (error < best_error) {
                        best_error = error;
                        best = {static_cast<uint16_t>(error), static_cast<uint8_t>(lo), static_cast<uint8_t>(hi)};
                    }
                }
            }
            g_bc7_mode7_solid_endpoints[v][j] = best;
        }
    }
}

inline float clamp01(float x)
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// bc7_saturate4
inline void bc7_saturate4(float* v)
{
    for (int c = 0; c < 4; ++c)
        v[c] = clamp01(v[c]);
}

// bc7_colour_distance: weighted squared difference of R, G, B (and A when
// `alpha`).
inline uint64_t bc7_colour_distance(const Bc7SubsetParams& params, const uint8_t* a, const uint8_t* b, bool alpha)
{
    uint64_t error = 0;
    // An opaque subset leaves alpha out, so whatever alpha its pixels or endpoints carry cannot
    // sway the choice of indices or endpoints.
    const int channels = alpha ? 4 : 3;
    for (int c = 0; c < channels; ++c) {
        const int d = static_cast<int>(a[c]) - static_cast<int>(b[c]);
        error += static_cast<uint64_t>(params.error_weights[c]) * static_cast<uint64_t>(d * d);
    }
    return error;
}

inline uint32_t pbit_bits(const Bc7SubsetParams& params)
{
    // The code width that bc7_widen needs: the p-bit adds one bit below the stored ones, so 6
    // stored bits with a p-bit make a 7-bit code.
    return params.endpoint_bits + (params.pbits ? 1u : 0u);
}

// bc7_expand_endpoint: the 8-bit R, G, B, A of a stored endpoint.
void bc7_expand_endpoint(const Bc7SubsetParams& params, const uint8_t* stored, uint32_t pbit, uint8_t* out)
{
    const uint32_t n = pbit_bits(params);
    for (int c = 0; c < 4; ++c) {
        // The p-bit is the lowest bit of all four components, alpha included. Stored 40 with p-bit
        // 1 becomes code 81.
        const uint32_t q = params.pbits ? (static_cast<uint32_t>(stored[c]) << 1) | pbit : stored[c];
        out[c] = static_cast<uint8_t>(bc7_widen(q, n));
    }
}

// bc7_evaluate_endpoints: indices by projection on the endpoint axis, kept
// when the total error beats the best so far.
uint64_t bc7_evaluate_endpoints(const Bc7SubsetParams& params, Bc7SubsetResult& result, const uint8_t* stored0,
                                const uint8_t* stored1, const uint32_t* pbits)
{
    const bool alpha = params.m_has_alpha;
    const int channels = alpha ? 4 : 3;
    // With a shared p-bit only pbits[0] is read, and the kept result repeats it in both slots.
    const uint32_t p1 = params.shared_pbit ? pbits[0] : pbits[1];
    uint8_t e0[4], e1[4];
    bc7_expand_endpoint(params, stored0, pbits[0], e0);
    bc7_expand_endpoint(params, stored1, p1, e1);

    const uint32_t w_count = params.weight_count;
    // Room for 16 entries, the size of the largest weight table; weight_count must not exceed it.
    uint8_t palette[16][4] = {};
    for (uint32_t i = 0; i < w_count; ++i) {
        const uint32_t w = params.index_weights[i];
        for (int c = 0; c < 4; ++c)
            palette[i][c] = static_cast<uint8_t>((e0[c] * (64 - w) + e1[c] * w + 32) >> 6);
    }

    int d[4] = {};
    int length2 = 0;
    for (int c = 0; c < channels; ++c) {
        d[c] = static_cast<int>(e1[c]) - static_cast<int>(e0[c]);
        length2 += d[c] * d[c];
    }
    // Scaling by the palette size, not by the last index, makes the guess land on the upper of the
    // two entries around the pixel. Halfway along 8 entries it is int(4.5) = 4, so indices 3 and 4
    // are tried, with weights 27 and 37 around 32. The tiny addend avoids a division by zero when
    // both endpoints are equal.
    const float f = static_cast<float>(w_count) / (static_cast<float>(length2) + 1.25e-6f);
    const int top = static_cast<int>(w_count) - 1;

    // Indices go to trial_indices while the total grows, so a trial that loses halfway leaves the
    // best indices untouched. Both buffers need room for pixel_count entries.
    uint64_t total = 0;
    for (uint32_t k = 0; k < params.pixel_count; ++k) {
        const uint8_t* px = params.pixels + 4 * k;
        int dot = 0;
        for (int c = 0; c < channels; ++c)
            dot += (static_cast<int>(px[c]) - static_cast<int>(e0[c])) * d[c];
        int t = static_cast<int>(static_cast<float>(dot) * f + 0.5f);
        // Keeps t - 1 and t inside the palette for pixels that project beyond either endpoint.
        // This needs at least two weights.
        t = t < 1 ? 1 : (t > top ? top : t);
        const uint64_t below = bc7_colour_distance(params, px, palette[t - 1], alpha);
        const uint64_t at = bc7_colour_distance(params, px, palette[t], alpha);
        if (below < at) {
            total += below;
            result.trial_indices[k] = static_cast<uint8_t>(t - 1);
        } else {
            total += at;
            result.trial_indices[k] = static_cast<uint8_t>(t);
        }
        // A total that cannot win is not kept; stop adding to it.
        if (total >= result.m_best_overall_err)
            return result.m_best_overall_err;
    }

    // Error, endpoints, p-bits and indices are replaced together, so the result always describes
    // one complete encoding. An equal total does not replace the earlier one.
    if (total < result.m_best_overall_err) {
        result.m_best_overall_err = total;
        std::memcpy(result.endpoint0, stored0, 4);
        std::memcpy(result.endpoint1, stored1, 4);
        result.pbits[0] = pbits[0];
        result.pbits[1] = p1;
        std::memcpy(result.indices, result.trial_indices, params.pixel_count);
    }
    return result.m_best_overall_err;
}

// bc7_fix_flat_channels (mode 1): keeps two distinct quantised endpoints in a
// channel whose float endpoints differ.
void bc7_fix_flat_channels(const Bc7SubsetParams& params, const float* x0, const float* x1, uint8_t* q0, uint8_t* q1)
{
    const int top = (1 << params.endpoint_bits) - 1;
    for (int c = 0; c < 3; ++c) {
        // Channels whose float endpoints are equal are meant to be flat and stay so. Only a
        // difference lost in quantising is restored, by one step.
        if (q0[c] != q1[c] || x0[c] == x1[c])
            continue;
        // The step goes toward the middle or away from the nearer end, so it cannot leave the
        // range. With 6 bits, 40/40 becomes 39/40 and 10/10 becomes 10/11.
        if (q0[c] > (top >> 1)) {
            --q0[c];
        } else if (q1[c] < top) {
            ++q1[c];
        } else if (q0[c] > 0) {
            --q0[c];
        }
    }
}

// Quantises one component with p-bit p: the (bits + 1)-bit code.
inline uint32_t quantise_with_pbit(float x, uint32_t s, uint32_t p)
{
    // Finds the nearest code whose lowest bit is p by rounding in steps of two. For 7-bit codes
    // and x = 0.5, p = 0 gives int(32.25) * 2 = 64 and p = 1 gives int(31.75) * 2 + 1 = 63.
    int q = static_cast<int>((x * static_cast<float>(s) - static_cast<float>(p)) * 0.5f + 0.5f) * 2 + static_cast<int>(p);
    const int lo = static_cast<int>(p);
    // The highest code with this parity: 126 for p = 0 and 127 for p = 1 with 7 bits. Without the
    // limit, x = 1 and p = 0 would give 128, one bit too wide.
    const int hi = static_cast<int>(s) - 1 + static_cast<int>(p);
    q = q < lo ? lo : (q > hi ? hi : q);
    return static_cast<uint32_t>(q);
}

// bc7_quantize_endpoints: float endpoints (0..1) to stored endpoints and
// p-bits, then evaluation unless the result already holds them.
uint64_t bc7_quantize_endpoints(uint32_t mode, const Bc7SubsetParams& params, Bc7SubsetResult& result,
                                const float* low_in, const float* high_in)
{
    // Works on clamped copies, since a least-squares solution can lie outside 0..1 and the
    // caller's endpoints must not change.
    float x0[4], x1[4];
    std::memcpy(x0, low_in, sizeof x0);
    std::memcpy(x1, high_in, sizeof x1);
    bc7_saturate4(x0);
    bc7_saturate4(x1);

    uint8_t q0[4], q1[4];
    uint32_t pbits[2] = {0, 0};
    const int looked_at = params.m_has_alpha ? 4 : 3;

    if (params.pbits) {
        const uint32_t bits = params.endpoint_bits + 1;
        const uint32_t s = (1u << bits) - 1;
        // Both p-bit values are quantised up front, because the p-bit moves the nearest code and
        // the choice needs the error of each.
        uint32_t codes[2][2][4]; // p, endpoint, component
        for (uint32_t p = 0; p < 2; ++p)
            for (int c = 0; c < 4; ++c) {
                codes[p][0][c] = quantise_with_pbit(x0[c], s, p);
                codes[p][1][c] = quantise_with_pbit(x1[c], s, p);
            }
        // One p-bit serves both endpoints here, so their errors are added before the two values
        // are compared. A tie gives 0.
        if (params.shared_pbit) {
            float errors[2];
            for (uint32_t p = 0; p < 2; ++p) {
                float e = 0.0f;
                for (int c = 0; c < looked_at; ++c) {
                    const float d0 = static_cast<float>(bc7_widen(codes[p][0][c], bits)) / 255.0f - x0[c];
                    const float d1 = static_cast<float>(bc7_widen(codes[p][1][c], bits)) / 255.0f - x1[c];
                    e += d0 * d0 + d1 * d1;
                }
                errors[p] = e;
            }
            pbits[0] = pbits[1] = errors[1] < errors[0] ? 1u : 0u;
        } else if (!params.m_has_alpha) {
            // Opaque subset with one p-bit per endpoint (mode 6 without
            // alpha): the p-bits also carry the endpoints' alpha, and only 1
            // widens the stored alpha to 255, so the block stays opaque.
            pbits[0] = pbits[1] = 1;
        } else {
            // Each endpoint has its own p-bit, so each picks the value that brings its four
            // components closest, independently of the other.
            const float* xs[2] = {x0, x1};
            for (int e = 0; e < 2; ++e) {
                float errors[2];
                for (uint32_t p = 0; p < 2; ++p) {
                    float err = 0.0f;
                    for (int c = 0; c < looked_at; ++c) {
                        const float d = static_cast<float>(bc7_widen(codes[p][e][c], bits)) - 255.0f * xs[e][c];
                        err += d * d;
                    }
                    errors[p] = err;
                }
                pbits[e] = errors[1] < errors[0] ? 1u : 0u;
            }
        }
        for (int c = 0; c < 4; ++c) {
            // The p-bit is stored apart from the component, so it is shifted out here;
            // bc7_expand_endpoint puts it back. Code 63 is stored as 31 with p-bit 1.
            q0[c] = static_cast<uint8_t>(codes[pbits[0]][0][c] >> 1);
            q1[c] = static_cast<uint8_t>(codes[pbits[1]][1][c] >> 1);
        }
    } else {
        // Without p-bits each component is simply rounded to the nearest step: with 5 bits, 0.5
        // becomes int(0.5 * 31 + 0.5) = 16.
        const float s = static_cast<float>((1u << params.endpoint_bits) - 1);
        for (int c = 0; c < 4; ++c) {
            int a = static_cast<int>(x0[c] * s + 0.5f);
            int b = static_cast<int>(x1[c] * s + 0.5f);
            q0[c] = static_cast<uint8_t>(a < 0 ? 0 : (a > 255 ? 255 : a));
            q1[c] = static_cast<uint8_t>(b < 0 ? 0 : (b > 255 ? 255 : b));
        }
    }

    if (mode == 1)
        bc7_fix_flat_channels(params, x0, x1, q0, q1);

    // The same endpoints and p-bits lead to the same indices and total, so a second evaluation
    // could not win. This matters because refits often come back to the stored endpoints. The
    // p-bits are compared only in modes that have them.
    if (result.m_best_overall_err != kNoError && std::memcmp(result.endpoint0, q0, 4) == 0 &&
        std::memcmp(result.endpoint1, q1, 4) == 0 &&
        (!params.pbits || (result.pbits[0] == pbits[0] && result.pbits[1] == pbits[1])))
        return result.m_best_overall_err;
    return bc7_evaluate_endpoints(params, result, q0, q1, pbits);
}

// Least squares over the channels [first, last): pixel i modelled as
// (1 - t) E0 + t E1 with t from its index.
void least_squares(const Bc7SubsetParams& params, const uint8_t* indices, int first, int last, float* e0, float* e1)
{
    // Sums of the 2 x 2 normal equations: a, b and cc hold t squared, t(1 - t) and (1 - t)
    // squared, x the pixel values and y the values times t. x - y is then the sum weighted by 1 -
    // t, so no second sum is needed.
    float a = 0.0f, b = 0.0f, cc = 0.0f;
    float x[4] = {}, y[4] = {};
    for (uint32_t i = 0; i < params.pixel_count; ++i) {
        const bc7_weight_terms& row = params.weight_terms[indices[i]];
        a += row.t_squared;
        b += row.t_one_minus_t;
        cc += row.one_minus_t_sq;
        const uint8_t* px = params.pixels + 4 * i;
        for (int c = first; c < last; ++c) {
            const float v = static_cast<float>(px[c]);
            x[c] += v;
            y[c] += row.t * v;
        }
    }
    // If all pixels share one index, the two equations are the same and the determinant vanishes.
    // On an exact zero r becomes 0 and both endpoints come out as 0 instead of infinite.
    const float det = cc * a - b * b;
    const float r = det == 0.0f ? 0.0f : 1.0f / det;
    for (int c = first; c < last; ++c) {
        // Cramer's rule per channel. Two pixels of 10 and 200 at weights 0 and 64 give a = cc = 1,
        // b = 0, x = 210 and y = 200, hence E1 = 200 and E0 = 10.
        e1[c] = r * (cc * y[c] - b * (x[c] - y[c]));
        e0[c] = r * (a * (x[c] - y[c]) - b * y[c]);
        // For a channel with one value throughout, an out-of-range solution is replaced by that
        // value at both ends. Other channels keep their solution, and bc7_quantize_endpoints
        // clamps it on the refit path.
        if (e1[c] < 0.0f || e0[c] > 255.0f) {
            const uint8_t first_value = params.pixels[c];
            bool same = true;
            for (uint32_t i = 1; i < params.pixel_count && same; ++i)
                same = params.pixels[4 * i + c] == first_value;
            if (same)
                e0[c] = e1[c] = static_cast<float>(first_value);
        }
    }
}

void bc7_least_squares_rgb(const Bc7SubsetParams& params, const uint8_t* indices, float* e0, float* e1)
{
    least_squares(params, indices, 0, 3, e0, e1);
    // An opaque subset does not solve for alpha; full alpha is set so that the later quantising
    // has a defined fourth component.
    e0[3] = e1[3] = 255.0f;
}

void bc7_least_squares_rgba(const Bc7SubsetParams& params, const uint8_t* indices, float* e0, float* e1)
{
    least_squares(params, indices, 0, 4, e0, e1);
}

// Least-squares refit from `indices`, quantised with E1 as endpoint 0.
uint64_t refit(uint32_t mode, const Bc7SubsetParams& params, Bc7SubsetResult& result, const uint8_t* indices)
{
    float e0[4], e1[4];
    if (params.m_has_alpha)
        bc7_least_squares_rgba(params, indices, e0, e1);
    else
        bc7_least_squares_rgb(params, indices, e0, e1);
    float low[4], high[4];
    for (int c = 0; c < 4; ++c) {
        // Swapping the ends is harmless because bc7_quantize_endpoints has the indices worked out
        // anew for the endpoints it gets; `indices` only steers the solution. The division brings
        // the 0..255 solution to the 0..1 scale expected there.
        low[c] = e1[c] / 255.0f;
        high[c] = e0[c] / 255.0f;
    }
    return bc7_quantize_endpoints(mode, params, result, low, high);
}

// bc7_solid_mode1: the subset as one colour at palette index 2 of mode 1.
uint64_t bc7_solid_mode1(const Bc7SubsetParams& params, Bc7SubsetResult& result, const uint8_t* rgb)
{
    // All three channels share the p-bit, so it is chosen by the sum of their table errors. Unlike
    // bc7_evaluate_endpoints, this function overwrites the result without comparing, so a caller
    // with a result to keep must pass another one.
    uint32_t best_p = 0;
    uint32_t best_sum = ~0u;
    for (uint32_t p = 0; p < 2; ++p) {
        const uint32_t sum = g_bc7_mode_1_optimal_endpoints[rgb[0]][p].error +
                             g_bc7_mode_1_optimal_endpoints[rgb[1]][p].error +
                             g_bc7_mode_1_optimal_endpoints[rgb[2]][p].error;
        if (sum < best_sum) {
            best_sum = sum;
            best_p = p;
            if (sum == 0)
                break;
        }
    }
    uint8_t colour[4] = {0, 0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        const Bc7SolidEndpoint& entry = g_bc7_mode_1_optimal_endpoints[rgb[c]][best_p];
        result.endpoint0[c] = entry.lo;
        result.endpoint1[c] = entry.m_hi;
        // Rebuilds the colour that index 2 yields from the chosen endpoints, since the table may
        // only come close to the colour asked for.
        const uint32_t e0 = bc7_widen(entry.lo * 2u + best_p, 7);
        const uint32_t e1 = bc7_widen(entry.m_hi * 2u + best_p, 7);
        colour[c] = static_cast<uint8_t>((46 * e0 + 18 * e1 + 32) >> 6);
    }
    result.endpoint0[3] = result.endpoint1[3] = 0;
    result.pbits[0] = best_p;
    // The shared p-bit lives in the first slot and holds for both endpoints.
    result.pbits[1] = 0;
    uint64_t error = 0;
    for (uint32_t k = 0; k < params.pixel_count; ++k) {
        result.indices[k] = 2;
        // Measured against the real pixels with the channel weights, not taken from the table.
        // This keeps the error comparable with other fits when the colour is only the mean of a
        // mixed subset.
        error += bc7_colour_distance(params, params.pixels + 4 * k, colour, false);
    }
    result.m_best_overall_err = error;
    return error;
}

// bc7_solid_mode7: the subset as one colour at palette index 1 of mode 7.
uint64_t bc7_solid_mode7(const Bc7SubsetParams& params, Bc7SubsetResult& result, const uint8_t* rgba)
{
    // As in mode 1, but alpha counts as a fourth channel and j covers the four pairs of p-bits. j
    // = 2 means p-bit 0 for endpoint 0 and 1 for endpoint 1. This also overwrites the result
    // without comparing.
    uint32_t best_j = 0;
    uint32_t best_sum = ~0u;
    for (uint32_t j = 0; j < 4; ++j) {
        uint32_t sum = 0;
        for (int c = 0; c < 4; ++c)
            sum += g_bc7_mode7_solid_endpoints[rgba[c]][j].error;
        if (sum < best_sum) {
            best_sum = sum;
            best_j = j;
            if (sum == 0)
                break;
        }
    }
    const uint32_t p0 = best_j & 1, p1 = best_j >> 1;
    uint8_t colour[4];
    for (int c = 0; c < 4; ++c) {
        const Bc7SolidEndpoint& entry = g_bc7_mode7_solid_endpoints[rgba[c]][best_j];
        result.endpoint0[c] = entry.lo;
        result.endpoint1[c] = entry.m_hi;
        const uint32_t e0 = bc7_widen(entry.lo * 2u + p0, 6);
        const uint32_t e1 = bc7_widen(entry.m_hi * 2u + p1, 6);
        colour[c] = static_cast<uint8_t>((43 * e0 + 21 * e1 + 32) >> 6);
    }
    result.pbits[0] = p0;
    result.pbits[1] = p1;
    uint64_t error = 0;
    for (uint32_t k = 0; k < params.pixel_count; ++k) {
        result.indices[k] = 1;
        error += bc7_colour_distance(params, params.pixels + 4 * k, colour, true);
    }
    result.m_best_overall_err = error;
    return error;
}

// Refits from index sets derived from the best indices so far.
void refinement_passes(uint32_t mode, const Bc7SubsetParams& params, Bc7SubsetResult& result, uint32_t level)
{
    const uint32_t n = params.pixel_count;
    // A copy of the starting indices: refits may replace result.indices, yet every set below is
    // derived from this same start.
    uint8_t s[16];
    std::memcpy(s, result.indices, n);
    int mn = 16, mx = 0;
    for (uint32_t k = 0; k < n; ++k) {
        mn = s[k] < mn ? s[k] : mn;
        mx = s[k] > mx ? s[k] : mx;
    }
    const int top = static_cast<int>(params.weight_count) - 1;
    uint8_t derived[16];

    // Pass 0 raises the lowest index by one, pass 1 lowers the highest and pass 2 does both. With
    // 8 weights, 0,3,7 becomes 1,3,7, then 0,3,6, then 1,3,6. Moving the extreme pixels inward
    // lets the least squares put the endpoints beyond them.
    for (int pass = 0; pass < 3; ++pass) {
        for (uint32_t k = 0; k < n; ++k) {
            int v = s[k];
            const bool raise = pass != 1 && mn < top && v == mn;
            if (raise)
                ++v;
            else if (pass != 0 && mx > 0 && v == mx)
                --v;
            derived[k] = static_cast<uint8_t>(v);
        }
        if (refit(mode, params, result, derived) == 0)
            return;
    }

    // The wider search costs many refits, so it runs only from level 2 and only while the error
    // exceeds 3.5 per pixel, which is 56 for 16 pixels.
    if (level < 2 || result.m_best_overall_err <= ((static_cast<uint64_t>(n) * 56) >> 4))
        return;
    // Levels 2 and 3 search i from -1 to 1 and l from top - 1 to top + 1, which makes 8 refits.
    // Level 4 widens this to 15, and each further level moves both outer limits by one.
    const int span = level >= 4 ? static_cast<int>(level) - 2 : 1;
    const int i0 = level >= 4 ? 2 - static_cast<int>(level) : -1;
    for (int i = i0; i <= 1; ++i) {
        for (int l = top - 1; l <= top + span; ++l) {
            // This pair maps each index to itself, so it would only repeat the starting set.
            if (i == 0 && l == top)
                continue;
            for (uint32_t k = 0; k < n; ++k) {
                // Stretches or shrinks the indices so that i lands on 0 and l on top. With top =
                // 7, i = 1 and l = 6, index 3 gives floor(2 * 7 / 5 + 0.5) = 3 and index 6 gives
                // 7; results outside 0..top are clamped. Even with 4 weights the divisor is at
                // least 2 - 1 = 1.
                const float v = std::floor(static_cast<float>(s[k] - i) * static_cast<float>(top) /
                                               static_cast<float>(l - i) + 0.5f);
                const int q = static_cast<int>(v);
                derived[k] = static_cast<uint8_t>(q < 0 ? 0 : (q > top ? top : q));
            }
            if (refit(mode, params, result, derived) == 0)
                return;
        }
    }
}

} // namespace

void bc7_encode_init()
{
    // Repeated and concurrent calls are fine: one thread builds the tables and the others wait
    // until they are complete.
    std::call_once(g_tables_once, build_tables);
}

void bc7_least_squares_alpha(const Bc7SubsetParams& params, const uint8_t* indices, float& e0, float& e1)
{
    // least_squares writes by channel number, so it needs four slots although only slot 3 is used.
    // The two values are on the 0..255 scale and are not clamped, so they can lie outside it.
    float lo[4] = {}, hi[4] = {};
    least_squares(params, indices, 3, 4, lo, hi);
    e0 = lo[3];
    e1 = hi[3];
}

uint64_t bc7_fit_subset(uint32_t mode, const Bc7SubsetParams& params, Bc7SubsetResult& result,
                        const Bc7BlockParams& block_params)
{
    // Start from no result, so the first evaluation is taken. The subset must hold 1 to 16 pixels
    // of four bytes each: the mean divides by the count and the local index buffers have 16
    // entries.
    result.m_best_overall_err = kNoError;
    const uint32_t n = params.pixel_count;
    const uint8_t* px = params.pixels;

    // A subset of one colour goes straight to the tables, which already hold the best endpoints
    // for each channel. Mode 1 ignores alpha in this test, so pixels that differ only there still
    // count as equal.
    if (mode == 1 || mode == 7) {
        const int channels = mode == 1 ? 3 : 4;
        bool same = true;
        for (uint32_t k = 1; k < n && same; ++k)
            same = std::memcmp(px + 4 * k, px, static_cast<size_t>(channels)) == 0;
        if (same)
            return mode == 1 ? bc7_solid_mode1(params, result, px) : bc7_solid_mode7(params, result, px);
    }

    // Mean, on the 0..255 scale and scaled to 0..1.
    float sum[4] = {};
    for (uint32_t k = 0; k < n; ++k)
        for (int c = 0; c < 4; ++c)
            sum[c] += static_cast<float>(px[4 * k + c]);
    const float inv_n = 1.0f / static_cast<float>(n);
    const float inv_255n = 1.0f / (255.0f * static_cast<float>(n));
    float mean[4], m[4];
    for (int c = 0; c < 4; ++c) {
        mean[c] = sum[c] * inv_n;
        m[c] = clamp01(sum[c] * inv_255n);
    }

    // Principal axis.
    float axis[4] = {};
    // Each pixel's offset from the mean is added after scaling by its projection on the axis so
    // far. Offsets on opposite sides then reinforce each other instead of cancelling: d and -d
    // both contribute d(d.v).
    if (params.m_has_alpha) {
        for (uint32_t k = 0; k < n; ++k) {
            float d[4], v[4];
            for (int c = 0; c < 4; ++c)
                d[c] = static_cast<float>(px[4 * k + c]) - mean[c];
            for (int c = 0; c < 4; ++c)
                v[c] = k == 0 ? d[c] : axis[c];
            const float len2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3];
            if (len2 != 0.0f) {
                const float len = std::sqrt(len2);
                for (int c = 0; c < 4; ++c)
                    v[c] /= len;
            }
            const float dv = d[0] * v[0] + d[1] * v[1] + d[2] * v[2] + d[3] * v[3];
            for (int c = 0; c < 4; ++c)
                axis[c] += d[c] * dv;
        }
        const float len2 = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2] + axis[3] * axis[3];
        if (len2 != 0.0f) {
            const float len = std::sqrt(len2);
            for (int c = 0; c < 4; ++c)
                axis[c] /= len;
        }
    } else {
        // Sums of the covariance matrix of R, G and B. They are not divided by the pixel count,
        // because only the direction of the axis matters.
        float rr = 0, rg = 0, rb = 0, gg = 0, gb = 0, bb = 0;
        for (uint32_t k = 0; k < n; ++k) {
            const float r = static_cast<float>(px[4 * k]) - mean[0];
            const float g = static_cast<float>(px[4 * k + 1]) - mean[1];
            const float b = static_cast<float>(px[4 * k + 2]) - mean[2];
            rr += r * r;
            rg += r * g;
            rb += r * b;
            gg += g * g;
            gb += g * b;
            bb += b * b;
        }
        // Power iteration: multiplying by the matrix three times turns the start vector toward the
        // direction of greatest spread.
        float v[3] = {0.9f, 1.0f, 0.7f};
        for (int iter = 0; iter < 3; ++iter) {
            const float x = rr * v[0] + rg * v[1] + rb * v[2];
            const float y = rg * v[0] + gg * v[1] + gb * v[2];
            const float z = rb * v[0] + gb * v[1] + bb * v[2];
            v[0] = x;
            v[1] = y;
            v[2] = z;
            float largest = std::fabs(v[0]);
            largest = std::fabs(v[1]) > largest ? std::fabs(v[1]) : largest;
            largest = std::fabs(v[2]) > largest ? std::fabs(v[2]) : largest;
            // Dividing by the largest component keeps the values in range between rounds. A
            // near-zero vector, as from a subset without colour spread, is left alone rather than
            // divided by almost nothing.
            if (largest > 1e-10f)
                for (float& e : v)
                    e /= largest;
        }
        const float len2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        if (len2 >= 1e-10f) {
            const float len = std::sqrt(len2);
            for (int c = 0; c < 3; ++c)
                axis[c] = v[c] / len;
        }
        // With no alpha part in the axis, alpha does not affect the extent, and both endpoints get
        // the mean alpha.
        axis[3] = 0.0f;
    }
    // The axis has length 1 or is still zero, so 0.5 tells the two apart. A zero axis is replaced
    // by the diagonal, again of length 1, so the steps below need no special case.
    if (axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2] + axis[3] * axis[3] < 0.5f) {
        if (params.m_has_alpha) {
            axis[0] = axis[1] = axis[2] = axis[3] = 0.5f;
        } else {
            const float k = 1.0f / std::sqrt(3.0f);
            axis[0] = axis[1] = axis[2] = k;
            axis[3] = 0.0f;
        }
    }

    // Extent of the pixels along the axis.
    float smin = 1e9f, smax = -1e9f;
    for (uint32_t k = 0; k < n; ++k) {
        float s = 0.0f;
        for (int c = 0; c < 4; ++c)
            s += (static_cast<float>(px[4 * k + c]) - mean[c]) * axis[c];
        smin = s < smin ? s : smin;
        smax = s > smax ? s : smax;
    }
    float low[4], high[4];
    // The extents are on the 0..255 scale and m on 0..1, hence the division. Opaque greys 100 and
    // 200 have mean 150 and extents of about -86.6 and 86.6; times the axis part 0.577 that is 50
    // either way, so the endpoints are 100/255 and 200/255.
    const float lo_step = smin * (1.0f / 255.0f), hi_step = smax * (1.0f / 255.0f);
    for (int c = 0; c < 4; ++c) {
        low[c] = clamp01(m[c] + axis[c] * lo_step);
        high[c] = clamp01(m[c] + axis[c] * hi_step);
    }
    // The sign of the axis is arbitrary, so the ends are ordered by component sum and the first
    // fit starts from the darker one.
    if (low[0] + low[1] + low[2] + low[3] > high[0] + high[1] + high[2] + high[3])
        for (int c = 0; c < 4; ++c) {
            const float t = low[c];
            low[c] = high[c];
            high[c] = t;
        }

    if (bc7_quantize_endpoints(mode, params, result, low, high) == 0)
        return 0;

    // Solves for the endpoints that suit the indices just found. The result changes only if the
    // quantised solution lowers the error, so this step cannot make the fit worse.
    if (block_params.least_squares) {
        uint8_t current[16];
        std::memcpy(current, result.indices, n);
        if (refit(mode, params, result, current) == 0)
            return 0;
    }

    if (block_params.refinement_level >= 1) {
        refinement_passes(mode, params, result, block_params.refinement_level);
        if (result.m_best_overall_err == 0)
            return 0;
    }

    // Last try for the modes with tables: the rounded mean as a single colour. It can win in a
    // nearly flat subset, where the tables hit the mean more closely than the quantised endpoints
    // did.
    if (mode == 1 || mode == 7) {
        uint8_t colour[4];
        for (int c = 0; c < 4; ++c)
            colour[c] = static_cast<uint8_t>(static_cast<int>(m[c] * 255.0f + 0.5f));
        uint8_t solid_indices[16];
        uint8_t scratch[16];
        // A separate result, because the solid fits overwrite theirs even when they are worse than
        // the best so far.
        Bc7SubsetResult solid{};
        solid.indices = solid_indices;
        solid.trial_indices = scratch;
        const uint64_t error =
            mode == 1 ? bc7_solid_mode1(params, solid, colour) : bc7_solid_mode7(params, solid, colour);
        if (error < result.m_best_overall_err) {
            // Copied field by field: assigning the whole struct would leave result.indices
            // pointing at the local solid_indices after the return.
            result.m_best_overall_err = error;
            std::memcpy(result.endpoint0, solid.endpoint0, 4);
            std::memcpy(result.endpoint1, solid.endpoint1, 4);
            result.pbits[0] = solid.pbits[0];
            result.pbits[1] = solid.pbits[1];
            std::memcpy(result.indices, solid_indices, n);
        }
    }
    return result.m_best_overall_err;
}
