// Colour cluster fit: the block entry, the search driver and the portable
// slot set-up.

#include "codec/cluster_fit.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "codec/cluster_fit_kernels.h"
#include "codec/dxtenc_internal.h"
#include "codec/simd/cluster_search.h"

namespace {

// Lanes of the portable cluster searches: the vector searches' template on
// SSE2 (part of the x86-64 base), W candidates of four floats each, every
// operation the one the AVX lanes perform (nothing fused, products and sums
// rounded one by one, scaled endpoints rounded to the nearest integer with
// ties to even), so every build chooses the same endpoints and indices.
template <int W>
struct PortableLanes {
    static constexpr int kWidth = W;
    using R = __m128;
    struct V {
        __m128 v[W];
    };

    template <class F>
    static V each(F f)
    {
        V r;
        for (int w = 0; w < W; ++w)
            r.v[w] = f(w);
        return r;
    }

    static R load(const float* p) { return _mm_load_ps(p); }
    static R add_r(R a, R b) { return _mm_add_ps(a, b); }
    static V join(const R* r)
    {
        return each([&](int w) { return r[w]; });
    }
    static V splat(float x)
    {
        return each([&](int) { return _mm_set1_ps(x); });
    }
    static V splat_each(const float* x)
    {
        return each([&](int w) { return _mm_set1_ps(x[w]); });
    }
    static V constant(float a, float b, float c, float d)
    {
        return each([&](int) { return _mm_setr_ps(a, b, c, d); });
    }
    static void store(float* out, V a)
    {
        for (int w = 0; w < W; ++w)
            _mm_storeu_ps(out + 4 * w, a.v[w]);
    }

    static V add(V a, V b)
    {
        return each([&](int w) { return _mm_add_ps(a.v[w], b.v[w]); });
    }
    static V sub(V a, V b)
    {
        return each([&](int w) { return _mm_sub_ps(a.v[w], b.v[w]); });
    }
    static V mul(V a, V b)
    {
        return each([&](int w) { return _mm_mul_ps(a.v[w], b.v[w]); });
    }
    static V div(V a, V b)
    {
        return each([&](int w) { return _mm_div_ps(a.v[w], b.v[w]); });
    }
    static V neg(V a)
    {
        return each([&](int w) { return _mm_xor_ps(a.v[w], _mm_set1_ps(-0.0f)); });
    }
    // a < b ? a : b, and a > b ? a : b (the second operand on NaN).
    static V min(V a, V b)
    {
        return each([&](int w) { return _mm_min_ps(a.v[w], b.v[w]); });
    }
    static V max(V a, V b)
    {
        return each([&](int w) { return _mm_max_ps(a.v[w], b.v[w]); });
    }
    static V lane3(V a)
    {
        return each([&](int w) { return _mm_shuffle_ps(a.v[w], a.v[w], 0xFF); });
    }
    static V lane2(V a)
    {
        return each([&](int w) { return _mm_shuffle_ps(a.v[w], a.v[w], 0xAA); });
    }
    static V swap_pairs(V a)
    {
        return each([&](int w) { return _mm_shuffle_ps(a.v[w], a.v[w], 0xB1); });
    }
    // The values rounded are scaled endpoints in 0 .. 63, where the
    // conversion in the processor's rounding mode (to nearest, ties to even)
    // is exact.
    static V round_even(V a)
    {
        return each([&](int w) { return _mm_cvtepi32_ps(_mm_cvtps_epi32(a.v[w])); });
    }
    static V trunc(V a)
    {
        return each([&](int w) { return _mm_cvtepi32_ps(_mm_cvttps_epi32(a.v[w])); });
    }
};

// The portable searches tell nobody about their candidates.
struct QuietSearch {
    static void candidate(const uint8_t*, float) {}
};

// The floats nearest the square roots of the pixel counts 0..16.
struct WeightTable {
    float w[17];
    WeightTable()
    {
        for (int c = 0; c <= 16; ++c)
            w[c] = std::sqrt(static_cast<float>(c));
    }
};

const WeightTable colour_weights;

} // namespace

void dxtenc_setup_cluster_slots(DxtEncKernelSlots* slots)
{
    cluster_fit::install_cluster_slots<cluster_fit::NoTrace>(slots);
    // The searches are the vector searches' own steps on SSE2 lanes.
    cluster_search::install<PortableLanes<1>, PortableLanes<2>, false, QuietSearch>(*slots);
}

void cluster_assign_indices(const DxtEncKernelSlots* slots, const DxtColourSet* set, uint8_t* out,
                            const ClusterBestFit* best, const uint8_t* triple, uint64_t n, const uint8_t* order)
{
    uint8_t colour_indices[16] = {};
    for (uint64_t p = 0; p < n; ++p) {
        uint8_t index = 1;
        if (p < triple[0])
            index = 0;
        else if (p < triple[1])
            index = 2;
        else if (p < triple[2])
            index = 3;
        colour_indices[order[p]] = index;
    }
    uint8_t indices[16];
    colour_set_remap_indices(set, colour_indices, indices);
    slots->write_colour_block(best->start, best->end, indices, out);
}

void cluster_fit_search(const DxtEncKernelSlots* slots, const DxtColourSet* set, uint8_t* out, uint64_t n)
{
    const int x = static_cast<int>(n) - 2;
    uint8_t order[16];
    for (int c = 0; c < 16; ++c)
        order[c] = static_cast<uint8_t>(c);
    alignas(16) ClusterBestFit best{};
    best.error = FLT_MAX;
    uint8_t triple[3] = {0, 0, 1};

    // The vector kernels store the axis and the projections with aligned
    // stores (up to 32 bytes).
    alignas(16) float axis[4] = {0, 0, 0, 0};
    slots->principal_axis[x](axis, set->points, set->weights, n);
    alignas(32) float projections[16];
    slots->project_on_axis[x](projections, set->points, axis);
    slots->sort_projections[x](projections, order);

    alignas(32) float weighted[16][4];
    for (uint64_t p = 0; p < n; ++p) {
        const float* point = set->points[order[p]];
        if (n == 16) {
            weighted[p][0] = point[0];
            weighted[p][1] = point[1];
            weighted[p][2] = point[2];
            weighted[p][3] = 1.0f;
        } else {
            const float w = set->weights[order[p]];
            weighted[p][0] = point[0] * w;
            weighted[p][1] = point[1] * w;
            weighted[p][2] = point[2] * w;
            weighted[p][3] = w;
        }
    }
    alignas(32) float sums[cluster_tables::kMaxPartialSumFloats];
    slots->cluster_partial_sums[x](weighted, sums);

    const cluster_fit::CountTables& t = cluster_fit::kCountTables.count[x];
    if (n == 16) {
        const float* dets = cluster_reciprocal_determinants.value;
        slots->cluster_search_e[x](&best, triple, sums);
        for (int k = 0; k < 4; ++k)
            slots->cluster_search_16[k](&best, triple, sums, dets, t.kind[k].records, t.kind[k].triples);
    } else {
        if (n >= 3)
            slots->cluster_search_e[x](&best, triple, sums);
        if (t.kind[0].records) {
            slots->cluster_search_a[x](&best, triple, sums, t.kind[0].records, t.kind[0].triples);
            slots->cluster_search_b[x](&best, triple, sums, t.kind[1].records, t.kind[1].triples);
        }
        slots->cluster_search_c[x](&best, triple, sums, t.kind[2].records, t.kind[2].triples);
        if (t.kind[3].records)
            slots->cluster_search_d[x](&best, triple, sums, t.kind[3].records, t.kind[3].triples);
    }
    cluster_assign_indices(slots, set, out, &best, triple, n, order);
}

void cluster_fit_colour_half(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                             const int64_t* line_sizes, const uint8_t* planar)
{
    alignas(32) DxtColourSet set;
    slots->load_rgbx_block(set.points, &set.count, set.remap, planes[0], planes[1], planes[2], line_sizes[0],
                           line_sizes[1], line_sizes[2]);
    // The vector axis kernels read whole vectors of weights past the count,
    // which must be zero there.
    for (float& w : set.weights)
        w = 0.0f;
    for (uint64_t c = 0; c < set.count; ++c)
        set.weights[c] = colour_weights.w[set.pixel_counts[c]];
    if (set.count <= 1)
        cluster_fit_single_colour(slots, &set, out);
    else
        cluster_fit_search(slots, &set, out, set.count);

    // The search scores its cuts before the endpoints are rounded to 5:6:5,
    // so its block can come back farther from the pixels than the one
    // quality 1 writes for them. That block is made too, and the closer of
    // the two as a reader decodes them is kept (the cluster fit's on a tie).
    if (planar) {
        dxt_colour_half_keep_closer(slots, planar, false, out);
        return;
    }
    if (!slots->gather_planar_q1)
        return;
    alignas(16) uint8_t own[48];
    uint64_t single = 0;
    slots->gather_planar_q1(own, planes[0], planes[1], planes[2], line_sizes[0], line_sizes[1], line_sizes[2],
                            &single);
    dxt_colour_half_keep_closer(slots, own, single != 0, out);
}

void dxt_colour_block_cluster(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                              const int64_t* line_sizes, int alpha)
{
    if (alpha) {
        rgtc1_block_alpha(slots, out, planes, line_sizes);
        out += 8;
    }
    cluster_fit_colour_half(slots, out, planes, line_sizes, nullptr);
}

void dxt1_block_cluster(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                        const int64_t* line_sizes)
{
    dxt_colour_block_cluster(slots, out, planes, line_sizes, 0);
}

void dxt5_block_cluster(const DxtEncKernelSlots* slots, uint8_t* out, const uint8_t* const* planes,
                        const int64_t* line_sizes)
{
    dxt_colour_block_cluster(slots, out, planes, line_sizes, 1);
}
