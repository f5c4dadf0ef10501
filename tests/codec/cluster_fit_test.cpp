// Colour cluster fit: partition coverage and order, table layout, partial
// sums, the search arithmetic on small known cases, and the encoder paths
// that use the fit.

#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "codec/cluster_fit.h"
#include "codec/cluster_fit_kernels.h"
#include "codec/cluster_tables.h"
#include "codec/dxtenc.h"
#include "codec/dxtenc_internal.h"
#include "tests/codec/dxt_test_util.h"

namespace {

using Triple = std::array<int, 3>;

// Candidates seen by the traced kernels on this thread, with their errors.
thread_local std::vector<Triple>* g_seen = nullptr;
// Filled in step with g_seen, so entry c of one list belongs to entry c of the other only when
// both pointers are set for the same encode. Both are null outside a capture.
thread_local std::vector<float>* g_errors = nullptr;

// The trace policy handed to install_cluster_slots. Each list is optional: the coverage test sets
// only g_seen, while the error test sets both. The triple is copied out of t, so the recorded
// value does not depend on that pointer afterwards.
struct Recorder {
    static void candidate(const uint8_t* t, float error)
    {
        if (g_seen)
            g_seen->push_back({t[0], t[1], t[2]});
        if (g_errors)
            g_errors->push_back(error);
    }
};

// Builds the smallest slot table the fit can run on. The reader and the two block writers are set
// by hand, and the search kernels come from either the recording or the plain installer. Clearing
// the table first leaves no slot with an indeterminate value.
DxtEncKernelSlots cluster_slots(bool traced)
{
    DxtEncKernelSlots s;
    std::memset(&s, 0, sizeof s);
    s.load_rgbx_block = dxtenc_colour_set_reader(3); // RGBA8
    s.write_colour_block = write_colour_block;
    s.write_colour_block_565 = write_colour_block_565;
    if (traced)
        cluster_fit::install_cluster_slots<Recorder>(&s);
    else
        dxtenc_setup_cluster_slots(&s);
    return s;
}

// A 4x4 RGBA8 block.
struct Block {
    uint8_t rgba[64] = {};
    // k counts pixels row by row, so pixel k starts at byte 4 * k. The components must lie in 0 to
    // 255, because the casts would wrap anything else.
    void set(int k, int r, int g, int b, int a = 255)
    {
        rgba[4 * k] = static_cast<uint8_t>(r);
        rgba[4 * k + 1] = static_cast<uint8_t>(g);
        rgba[4 * k + 2] = static_cast<uint8_t>(b);
        rgba[4 * k + 3] = static_cast<uint8_t>(a);
    }
};

// The block is passed as one interleaved plane with 16 bytes per row (4 pixels of 4 bytes), and
// the other planes stay null. out must have room for the 8 bytes of a colour block.
void encode_block(const DxtEncKernelSlots& s, const Block& b, uint8_t* out, int alpha = 0)
{
    const uint8_t* planes[4] = {b.rgba, nullptr, nullptr, nullptr};
    const int64_t lines[4] = {16, 0, 0, 0};
    dxt_colour_block_cluster(&s, out, planes, lines, alpha);
}

// Decodes a DXT1 colour block to 16 RGB pixels.
std::array<std::array<int, 3>, 16> decode_colour_block(const uint8_t* block)
{
    // The endpoints are stored low byte first, red in the top five bits. Their order as 16-bit
    // numbers matters later, since it selects the palette mode.
    const int c0 = block[0] | (block[1] << 8);
    const int c1 = block[2] | (block[3] << 8);
    const auto expand = [](int c) {
        const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
        // Repeating the top bits in the low ones makes both ends of the range exact: red 31 gives
        // 248 | 7 = 255 and green 63 gives 252 | 3 = 255. In between, red 16 gives 128 | 4 = 132.
        return std::array<int, 3>{(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
    };
    std::array<std::array<int, 3>, 4> palette{expand(c0), expand(c1), {}, {}};
    for (int ch = 0; ch < 3; ++ch) {
        // Only c0 > c1 gives four colours. With endpoints 255 and 0 the two middle entries are 170
        // and 85. Otherwise, equal endpoints included, entry 2 is the average and entry 3 is
        // black.
        if (c0 > c1) {
            palette[2][ch] = (2 * palette[0][ch] + palette[1][ch]) / 3;
            palette[3][ch] = (palette[0][ch] + 2 * palette[1][ch]) / 3;
        } else {
            palette[2][ch] = (palette[0][ch] + palette[1][ch]) / 2;
            palette[3][ch] = 0;
        }
    }
    // The index word holds two bits per pixel with pixel 0 lowest. Copying it straight into an
    // integer relies on a little-endian host, as the other tests that read the word do.
    uint32_t w;
    std::memcpy(&w, block + 4, 4);
    std::array<std::array<int, 3>, 16> out{};
    for (int k = 0; k < 16; ++k)
        out[k] = palette[(w >> (2 * k)) & 3];
    return out;
}

// Multiplying before dividing keeps every step whole, because after step t the value is itself a
// binomial coefficient. For n = 5 and k = 3 it runs 3, 6, 10.
int binomial(int n, int k)
{
    int r = 1;
    for (int t = 1; t <= k; ++t)
        r = r * (n - k + t) / t;
    return r;
}

// A block with n distinct pseudo-random colours (pixel k has colour k mod n).
Block block_with_colours(int n, uint32_t seed)
{
    Block b;
    uint32_t s = seed * 2654435761u + 7u;
    std::vector<std::array<int, 3>> colours;
    // Duplicates are drawn again, so the block has exactly n colours; this needs n between 1 and
    // 16. The pixel counts can differ: with n = 5, colour 0 covers pixels 0, 5, 10 and 15 and the
    // others cover three each, which gives the fit unequal weights.
    while (static_cast<int>(colours.size()) < n) {
        // Unsigned arithmetic wraps by definition, so a seed gives the same colours everywhere.
        // The channels come from the upper three bytes because the low bits of such a generator
        // repeat after short periods.
        s = s * 1664525u + 1013904223u;
        const std::array<int, 3> c{static_cast<int>(s >> 24), static_cast<int>((s >> 16) & 255),
                                   static_cast<int>((s >> 8) & 255)};
        if (std::find(colours.begin(), colours.end(), c) == colours.end())
            colours.push_back(c);
    }
    for (int k = 0; k < 16; ++k)
        b.set(k, colours[k % n][0], colours[k % n][1], colours[k % n][2]);
    return b;
}

// The tables start at two colours, hence n - 2. Triples are packed as three bytes per candidate in
// evaluation order, so the position in the result is the candidate's number within its table.
std::vector<Triple> table_triples(int n, int kind)
{
    const cluster_fit::TableRef& t = cluster_fit::kCountTables.count[n - 2].kind[kind];
    std::vector<Triple> out;
    const int count = cluster_tables::candidate_count(n, kind);
    for (int c = 0; c < count; ++c)
        out.push_back({t.triples[3 * c], t.triples[3 * c + 1], t.triples[3 * c + 2]});
    return out;
}

// ---------------------------------------------------------------------------
// Coverage and order

TEST(ClusterFit, EveryPartitionIsTriedOncePerColourCount)
{
    const DxtEncKernelSlots s = cluster_slots(true);
    // Listed repeats that keep the vector tables in whole steps.
    const std::map<int, Triple> repeats = {{6, {2, 3, 5}}, {14, {10, 11, 13}}};
    for (int n = 2; n <= 16; ++n) {
        SCOPED_TRACE(n);
        std::vector<Triple> seen;
        g_seen = &seen;
        uint8_t out[8];
        encode_block(s, block_with_colours(n, static_cast<uint32_t>(n)), out);
        g_seen = nullptr;

        std::map<Triple, int> times;
        for (const Triple& t : seen)
            ++times[t];
        // There are C(n + 3, 3) triples with 0 <= i <= j <= k <= n. Four of them put every colour
        // into one run: (0,0,0), (0,0,n), (0,n,n) and (n,n,n). For n = 2 that leaves 10 - 4 = 6,
        // and for n = 16 it leaves 969 - 4 = 965.
        const int expected = binomial(n + 3, 3) - 4;
        EXPECT_EQ(static_cast<int>(times.size()), expected);
        // The map counts distinct triples while seen also holds repeats, so 6 and 14 colours each
        // show one evaluation more. For n = 6 that is 80 distinct triples and 81 evaluations.
        EXPECT_EQ(seen.size(), static_cast<size_t>(expected) + repeats.count(n));
        for (int i = 0; i <= n; ++i) {
            for (int j = i; j <= n; ++j) {
                for (int k = j; k <= n; ++k) {
                    const Triple t{i, j, k};
                    // These are the partitions whose colours all share one palette position. Their
                    // determinant is zero, so there is no unique pair of endpoints to solve for,
                    // and the search must not evaluate them.
                    const bool one_run = (i == 0 && j == 0 && (k == 0 || k == n)) || (i == 0 && j == n) || i == n;
                    const auto it = repeats.find(n);
                    const int want = one_run ? 0 : (it != repeats.end() && it->second == t) ? 2 : 1;
                    EXPECT_EQ(times.count(t) ? times[t] : 0, want) << i << "," << j << "," << k;
                }
            }
        }

        // The evaluation order is the splits, then the tables a, b, c, d.
        std::vector<Triple> order;
        // A split (i, i, i) uses the two endpoints only. With two colours the single split (1, 1,
        // 1) is listed in table d instead, so nothing comes before the tables. With 16 colours the
        // outermost splits 1 and 15 are evaluated ahead of 2 to 14.
        if (n >= 3) {
            if (n == 16) {
                order.push_back({1, 1, 1});
                order.push_back({15, 15, 15});
                for (int i = 2; i <= 14; ++i)
                    order.push_back({i, i, i});
            } else {
                for (int i = 1; i < n; ++i)
                    order.push_back({i, i, i});
            }
        }
        for (int kind = 0; kind < 4; ++kind) {
            const std::vector<Triple> t = table_triples(n, kind);
            order.insert(order.end(), t.begin(), t.end());
        }
        // Comparing whole sequences fixes the order as well as the set. Order has an effect on the
        // output, because of two candidates with equal errors the earlier one is kept.
        EXPECT_EQ(seen, order);
    }
}

// Errors of partition (i, j, k) of the sorted weighted points, computed
// directly from the points in double precision, with the same clamping and
// grid as the search. A value whose grid position lies within a hair of a
// half step may round either way against the single-precision search, so
// every such choice gives one possible error.
std::vector<double> direct_errors(const float (*wp)[4], int n, const Triple& t)
{
    // The first three entries of ax and bx are weighted colour sums. The fourth ones, with ab, are
    // the coefficients of the 2 by 2 least-squares system whose solution is the pair of endpoints.
    double ax[4] = {}, bx[4] = {}, ab = 0.0;
    for (int p = 0; p < n; ++p) {
        // alpha is a colour's share of the start endpoint: 1 before i, 2/3 up to j, 1/3 up to k
        // and 0 after it. An empty run simply matches no p.
        const double alpha = p < t[0] ? 1.0 : p < t[1] ? 2.0 / 3.0 : p < t[2] ? 1.0 / 3.0 : 0.0;
        const double beta = 1.0 - alpha;
        for (int c = 0; c < 3; ++c) {
            ax[c] += alpha * wp[p][c];
            bx[c] += beta * wp[p][c];
        }
        ax[3] += alpha * alpha * wp[p][3];
        bx[3] += beta * beta * wp[p][3];
        ab += alpha * beta * wp[p][3];
    }
    // The determinant is zero exactly when all colours have the same alpha, which is why the
    // triple must not be one of the four single-run partitions.
    const double r = 1.0 / (ax[3] * bx[3] - ab * ab);
    // Returns one grid value, or two when the position is within 0.001 of a half step. For 14.5 /
    // 31 on the 31 grid, std::round picks 15 and the extra entry is 14, so both 15/31 and 14/31
    // are accepted. Clamping comes first, so an endpoint outside 0 to 1 lands exactly on the end
    // of the grid.
    const auto snaps = [](double v, double grid) {
        v = std::min(std::max(v, 0.0), 1.0) * grid;
        std::vector<double> out{std::round(v) / grid};
        const double f = v - std::floor(v);
        if (std::fabs(f - 0.5) < 1e-3)
            out.push_back((f < 0.5 ? std::floor(v) + 1.0 : std::floor(v)) / grid);
        return out;
    };
    std::vector<double> errors{0.0};
    for (int c = 0; c < 3; ++c) {
        // Green has six bits in a 5:6:5 endpoint, red and blue five.
        const double grid = c == 1 ? 63.0 : 31.0;
        std::vector<double> terms;
        // The squared error is expanded and its constant part, the weighted sum of squared
        // colours, is left out because it is the same for every partition. Errors are therefore
        // normally negative, and a perfect fit gives minus that constant.
        for (const double a : snaps((bx[3] * ax[c] - bx[c] * ab) * r, grid))
            for (const double b : snaps((ax[3] * bx[c] - ax[c] * ab) * r, grid))
                terms.push_back(a * a * ax[3] + b * b * bx[3] + 2.0 * (a * b * ab - a * ax[c] - b * bx[c]));
        // The channels round independently, so each possible term of this channel is added to each
        // total so far. With both endpoints near a half step in all three channels this grows to 4
        // * 4 * 4 = 64 values.
        std::vector<double> next;
        for (const double e : errors)
            for (const double term : terms)
                next.push_back(e + term);
        errors = next;
    }
    return errors;
}

TEST(ClusterFit, EveryCandidateErrorMatchesADirectComputation)
{
    // Catches a wrong offset anywhere in the tables or a wrong sum layout:
    // each candidate's error must be that of its own partition.
    const DxtEncKernelSlots traced = cluster_slots(true);
    for (int n = 2; n <= 16; ++n) {
        SCOPED_TRACE(n);
        const Block b = block_with_colours(n, 1000u + static_cast<uint32_t>(n));
        const uint8_t* planes[4] = {b.rgba, nullptr, nullptr, nullptr};
        const int64_t lines[4] = {16, 0, 0, 0};

        // The sorted weighted points, as the fit builds them.
        alignas(32) DxtColourSet set;
        traced.load_rgbx_block(set.points, &set.count, set.remap, planes[0], planes[1], planes[2], lines[0],
                               lines[1], lines[2]);
        ASSERT_EQ(set.count, static_cast<uint64_t>(n));
        // Zero past the count, as the fit keeps them (the axis reads them).
        for (int c = 0; c < 16; ++c)
            set.weights[c] = c < n ? std::sqrt(static_cast<float>(set.pixel_counts[c])) : 0.0f;
        float axis[4], projections[16];
        uint8_t order[16];
        for (int c = 0; c < 16; ++c)
            order[c] = static_cast<uint8_t>(c);
        // The three kernels run in this order because each needs the result of the one before: the
        // axis gives the projections, and the projections give the order. The order array must
        // start as a permutation, since the sort rearranges colour numbers and not the points.
        traced.principal_axis[n - 2](axis, set.points, set.weights, static_cast<uint64_t>(n));
        traced.project_on_axis[n - 2](projections, set.points, axis);
        traced.sort_projections[n - 2](projections, order);
        float wp[16][4];
        for (int p = 0; p < n; ++p) {
            // With 16 distinct colours each one covers a single pixel, so every weight is 1. Below
            // that the weight is the square root of the pixel count, and it multiplies the colour
            // once; direct_errors relies on points that already carry it.
            const float w = n == 16 ? 1.0f : set.weights[order[p]];
            for (int c = 0; c < 3; ++c)
                wp[p][c] = set.points[order[p]][c] * w;
            wp[p][3] = w;
        }

        std::vector<Triple> seen;
        std::vector<float> errors;
        g_seen = &seen;
        g_errors = &errors;
        uint8_t out[8];
        // The encoder repeats the preparation on its own copy of the block. The recorded triples
        // therefore only mean the same partitions as wp if both arrive at the same colour order.
        encode_block(traced, b, out);
        g_seen = nullptr;
        g_errors = nullptr;
        ASSERT_EQ(seen.size(), errors.size());
        for (size_t c = 0; c < seen.size(); ++c) {
            const std::vector<double> want = direct_errors(wp, n, seen[c]);
            // The search works in single precision, so the match is relative, with the added 1
            // keeping a usable margin for errors near zero. Any of the possible roundings may
            // match; the failure message prints just the first.
            const bool found = std::any_of(want.begin(), want.end(), [&](double e) {
                return std::fabs(errors[c] - e) <= 1e-4 * (1.0 + std::fabs(e));
            });
            ASSERT_TRUE(found) << seen[c][0] << "," << seen[c][1] << "," << seen[c][2] << ": " << errors[c]
                               << " against " << want[0];
        }
    }
}

TEST(ClusterFit, CandidatesPerSearchKernel)
{
    // e, a, b, c, d per colour count.
    struct Case {
        int n, e, a, b, c, d;
    };
    // A row adds up to the number of evaluations for its count. For 16 colours 15 + 60 + 412 + 476
    // + 2 = 965, and for 6 colours 5 + 20 + 40 + 16 = 81, one above the 80 distinct partitions
    // because of the listed repeat. Column e is the splits, which have no table for the loop below
    // to measure.
    const Case cases[] = {
        {2, 0, 0, 0, 4, 2},     {3, 2, 0, 0, 12, 2},     {4, 3, 0, 0, 28, 0},     {5, 4, 20, 16, 12, 0},
        {6, 5, 20, 40, 16, 0},  {7, 6, 20, 48, 40, 2},   {8, 7, 20, 76, 56, 2},   {9, 8, 40, 112, 56, 0},
        {10, 9, 40, 144, 88, 1}, {11, 10, 40, 176, 132, 2}, {12, 11, 40, 208, 192, 0}, {13, 12, 60, 256, 228, 0},
        {14, 13, 60, 312, 292, 0}, {15, 14, 60, 352, 384, 2}, {16, 15, 60, 412, 476, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(cluster_tables::candidate_count(c.n, cluster_tables::kKindA), c.a);
        EXPECT_EQ(cluster_tables::candidate_count(c.n, cluster_tables::kKindB), c.b);
        EXPECT_EQ(cluster_tables::candidate_count(c.n, cluster_tables::kKindC), c.c);
        EXPECT_EQ(cluster_tables::candidate_count(c.n, cluster_tables::kKindD), c.d);
    }
}

TEST(ClusterFit, FixedStretchesOfTheCandidateOrder)
{
    // first is a candidate's position in its table, not a float or byte offset. The triples must
    // then follow one another from there without a gap.
    struct Case {
        int n, kind, first;
        std::vector<Triple> triples;
    };
    using cluster_tables::kKindA;
    using cluster_tables::kKindB;
    using cluster_tables::kKindC;
    using cluster_tables::kKindD;
    // The stretches sit mostly where the order changes its pattern. The one for 14 colours starts
    // at 288 of 292 candidates, so it reaches the end of the table and shows the repeated (10, 11,
    // 13) standing right after its first listing.
    const Case cases[] = {
        {2, kKindC, 0, {{0, 0, 1}, {1, 1, 2}, {0, 1, 1}, {1, 2, 2}}},
        {2, kKindD, 0, {{0, 1, 2}, {1, 1, 1}}},
        {3, kKindC, 0, {{0, 0, 1}, {0, 0, 2}, {0, 1, 1}, {0, 2, 2}, {0, 1, 3}, {0, 2, 3}, {1, 1, 3}, {2, 2, 3},
                        {1, 1, 2}, {1, 2, 2}, {0, 1, 2}, {1, 2, 3}}},
        {3, kKindD, 0, {{1, 3, 3}, {2, 3, 3}}},
        {11, kKindA, 16, {{0, 1, 11}, {0, 2, 11}, {0, 3, 11}, {0, 4, 11}}},
        {11, kKindB, 40, {{1, 1, 10}, {3, 3, 10}, {5, 5, 10}, {7, 7, 10}, {1, 2, 2}}},
        {10, kKindB, 32, {{0, 0, 9}, {9, 9, 10}, {2, 2, 9}, {4, 4, 9}, {1, 2, 2}}},
        {10, kKindB, 104, {{0, 9, 10}, {0, 2, 9}, {0, 4, 9}, {0, 6, 9}}},
        {6, kKindB, 8, {{0, 0, 5}, {5, 5, 6}, {2, 2, 5}, {4, 4, 5}}},
        {16, kKindB, 96, {{0, 0, 15}, {15, 15, 16}, {2, 2, 15}, {4, 4, 15}}},
        {11, kKindC, 8, {{9, 9, 10}, {9, 10, 10}, {0, 9, 10}, {9, 10, 11}, {1, 2, 3}}},
        {11, kKindC, 76, {{1, 5, 10}, {2, 5, 10}, {3, 5, 10}, {4, 5, 10}, {1, 7, 10}}},
        {11, kKindC, 92, {{1, 3, 8}, {1, 3, 9}, {1, 4, 9}, {1, 4, 10}}},
        {11, kKindC, 128, {{1, 3, 10}, {2, 3, 10}, {5, 7, 10}, {6, 7, 10}}},
        {11, kKindD, 0, {{9, 11, 11}, {10, 11, 11}}},
        {10, kKindC, 48, {{0, 8, 9}, {1, 8, 9}, {2, 8, 9}, {3, 8, 9}}},
        {10, kKindD, 0, {{5, 6, 9}}},
        {8, kKindC, 32, {{6, 6, 7}, {1, 6, 7}, {2, 6, 7}, {3, 6, 7}, {6, 7, 7}, {6, 7, 8}, {1, 4, 5}}},
        {8, kKindD, 0, {{1, 2, 7}, {3, 4, 7}}},
        {7, kKindC, 36, {{1, 3, 6}, {2, 3, 6}, {1, 6, 7}, {3, 6, 7}}},
        {7, kKindD, 0, {{3, 4, 5}, {3, 4, 6}}},
        {12, kKindC, 120, {{10, 10, 11}, {1, 10, 11}}},
        {14, kKindC, 288, {{7, 8, 13}, {10, 11, 12}, {10, 11, 13}, {10, 11, 13}}},
        {15, kKindC, 0, {{0, 0, 13}, {0, 0, 14}, {0, 13, 13}}},
        {15, kKindD, 0, {{11, 12, 13}, {11, 12, 14}}},
        {16, kKindC, 20, {{1, 2, 3}, {1, 2, 4}, {1, 2, 5}, {1, 2, 6}}},
        {16, kKindD, 0, {{5, 6, 15}, {7, 8, 15}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " kind " << c.kind << " at " << c.first);
        const std::vector<Triple> t = table_triples(c.n, c.kind);
        // This must stop the test on failure, because the slice below would otherwise form
        // iterators past the end of the table.
        ASSERT_LE(c.first + c.triples.size(), t.size());
        EXPECT_EQ(std::vector<Triple>(t.begin() + c.first, t.begin() + c.first + static_cast<long>(c.triples.size())),
                  c.triples);
    }
}

// ---------------------------------------------------------------------------
// Table layout

TEST(ClusterFit, RecordOffsetsAndReciprocalDeterminants)
{
    struct Case {
        int n, kind;
        Triple triple;
        std::vector<uint64_t> offsets; // without the determinant offset
        float reciprocal;              // 16 colours only
    };
    using cluster_tables::kKindA;
    using cluster_tables::kKindB;
    using cluster_tables::kKindC;
    // Offsets are in bytes into the partial sums, at 48 bytes per run. For 16 colours and (0, 0,
    // 1), run [0, 1) is entry 1 and its one-third part lies 16 bytes in, giving 64. Run [1, 16) is
    // entry 30, giving 1440. The alpha-beta floats start at 4 * 12 * 136 = 6528, and the one for a
    // single colour is at 6532.
    const Case cases[] = {
        {16, kKindA, {0, 0, 1}, {64, 1440, 6532}, 0.6f},
        {16, kKindA, {0, 0, 12}, {592, 6192, 6576}, 0.1875f},
        {16, kKindB, {1, 1, 2}, {48, 784, 2112, 6532}, 0.0625f},
        {15, kKindB, {0, 1, 2}, {64, 736, 1968, 5768}, 0.0f},
        {15, kKindB, {1, 2, 15}, {48, 736, 1984, 5876}, 0.0f},
        {15, kKindC, {1, 2, 3}, {48, 736, 1408, 2544, 5828}, 0.0f},
        {16, kKindC, {1, 2, 3}, {48, 784, 1504, 2736, 6536}, 0.0478723422f},
        {10, kKindB, {0, 0, 9}, {0, 448, 2592, 2676}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " (" << c.triple[0] << "," << c.triple[1] << ","
                                        << c.triple[2] << ")");
        const cluster_fit::TableRef& t = cluster_fit::kCountTables.count[c.n - 2].kind[c.kind];
        // step is the number of offsets per record. For 16 colours the last of them is the
        // determinant offset, which is why the expected lists stop before it and the check below
        // reads rec[step - 1]. Dividing by 4 turns that byte offset into a float index.
        const int step = cluster_tables::record_step(c.n, c.kind);
        const std::vector<Triple> triples = table_triples(c.n, c.kind);
        const auto it = std::find(triples.begin(), triples.end(), c.triple);
        ASSERT_NE(it, triples.end());
        const uint64_t* rec = t.records + step * (it - triples.begin());
        EXPECT_EQ(std::vector<uint64_t>(rec, rec + c.offsets.size()), c.offsets);
        if (c.n == 16) {
            EXPECT_EQ(cluster_reciprocal_determinants.value[rec[step - 1] / 4], c.reciprocal);
        }
        // The triple list follows the offsets directly.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(t.records + step * static_cast<int>(triples.size())), t.triples);
    }
    // With unit weights (0, 0, 1) has alpha sum 1/9, beta sum 4/9 + 15 = 139/9 and cross sum 2/9.
    // The determinant is (139 - 4) / 81, so the reciprocal is 81/135 = 0.6. For (0, 0, 2) the same
    // steps give 81/252.
    EXPECT_EQ(cluster_reciprocal_determinants.value[0], 0.6f);
    EXPECT_EQ(cluster_reciprocal_determinants.value[1], 0.32142857f);
}

TEST(ClusterFit, ReciprocalsAreTheNearestFloats)
{
    // f is the float nearest num / den when no neighbour is nearer.
    const auto nearest = [](float f, int num, int den) {
        const double d = std::fabs(static_cast<double>(f) * den - num);
        return d <= std::fabs(static_cast<double>(std::nextafter(f, 0.0f)) * den - num) &&
               d <= std::fabs(static_cast<double>(std::nextafter(f, 10.0f)) * den - num);
    };
    for (int t = 0; t < cluster_tables::kReciprocalDeterminantCount; ++t)
        EXPECT_TRUE(nearest(cluster_reciprocal_determinants.value[t], 81, cluster_tables::kDeterminantIndex.value[t]));
    alignas(32) float sums[cluster_tables::kMaxPartialSumFloats];
    float points[16][4];
    for (auto& p : points)
        p[0] = p[1] = p[2] = 0.5f, p[3] = 1.0f;
    cluster_fit::cluster_partial_sums_n<16>(points, sums);
    // Sixteen colours have unit weights, so the alpha-beta float depends only on the run length q.
    // Each must be 2q/9 rounded once; values built up by repeated addition could drift from the
    // nearest float. The 136 entries before them are the empty run and 135 proper runs.
    for (int q = 1; q <= 16; ++q)
        EXPECT_TRUE(nearest(sums[12 * 136 + q], 2 * q, 9)) << q;
    EXPECT_EQ(sums[12 * 136], 0.0f);
    EXPECT_EQ(sums[12 * 136 + 1], 0.222222224f);
}

// ---------------------------------------------------------------------------
// Partial sums

// Every run's floats are its colours' sums (the order of the additions is
// the vector kernels', so they are compared with a float's precision).
TEST(ClusterFit, PartialSumsAreRunSums)
{
    using cluster_tables::alpha_beta_index;
    using cluster_tables::run_entry_index;
    const auto near = [](float got, double want) { return std::fabs(got - want) <= 1e-6 * (1.0 + std::fabs(want)); };
    for (const int n : {2, 4, 5, 6, 7, 15, 16}) {
        SCOPED_TRACE(n);
        float points[16][4];
        for (int p = 0; p < n; ++p) {
            // The weights cycle through 1, the square root of 2 and the square root of 3, so a sum
            // that drops or misplaces a weight differs from the expected one. Sixteen colours must
            // keep unit weights, as their alpha-beta floats rely on it.
            const float w = n == 16 ? 1.0f : std::sqrt(static_cast<float>(1 + p % 3));
            points[p][0] = 0.1f * static_cast<float>(p + 1) * w;
            points[p][1] = 0.37f * w;
            points[p][2] = (1.0f - 0.05f * static_cast<float>(p)) * w;
            points[p][3] = w;
        }
        alignas(32) float sums[cluster_tables::kMaxPartialSumFloats];
        // A value that the weighted sums of these positive points cannot produce, so a float the
        // kernel leaves unwritten fails the comparisons.
        std::fill(std::begin(sums), std::end(sums), -1.0f);
        DxtEncKernelSlots s = cluster_slots(false);
        s.cluster_partial_sums[n - 2](points, sums);

        // Entry 0 stands for the empty run. Records point at offset 0 for a run without colours,
        // so these twelve floats must be zero.
        for (int f = 0; f < 12; ++f)
            EXPECT_EQ(sums[f], 0.0f);
        // The colour parts scale with the share itself, the weight with its square: 1/3 goes with
        // 1/9 and 2/3 with 4/9. That matches the alpha * alpha and beta * beta factors in
        // direct_errors.
        const double part1[4] = {1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0 / 9};
        const double part2[4] = {2.0 / 3, 2.0 / 3, 2.0 / 3, 4.0 / 9};
        for (int a = 0; a < n; ++a) {
            for (int b = a + 1; b <= n; ++b) {
                // The run of all colours has no entry, because the search never evaluates a
                // partition with a single run.
                if (a == 0 && b == n)
                    continue;
                double want[12] = {};
                for (int p = a; p < b; ++p)
                    for (int c = 0; c < 4; ++c) {
                        want[c] += points[p][c];
                        want[4 + c] += points[p][c] * part1[c];
                        want[8 + c] += points[p][c] * part2[c];
                    }
                const float* e = sums + 12 * run_entry_index(n, a, b);
                for (int f = 0; f < 12; ++f)
                    ASSERT_TRUE(near(e[f], want[f])) << "[" << a << "," << b << ") float " << f << ": " << e[f]
                                                     << " against " << want[f];
            }
        }
        const float* ab = sums + 12 * cluster_tables::run_entry_count(n);
        if (n < 16) {
            EXPECT_EQ(ab[0], 0.0f);
            for (int a = 0; a < n; ++a) {
                double want = 0.0;
                for (int b = a + 1; b <= n; ++b) {
                    // A colour in either middle run has shares 1/3 and 2/3, whose product is 2/9.
                    // One float therefore serves both middle runs together, and unlike the run
                    // entries this array also covers the whole range [0, n).
                    want += points[b - 1][3] * 2.0 / 9.0;
                    ASSERT_TRUE(near(ab[alpha_beta_index(n, a, b)], want)) << "[" << a << "," << b << ")";
                }
            }
            // The array ends with the alpha-beta float of the last colour.
            EXPECT_EQ(alpha_beta_index(n, n - 1, n), cluster_tables::alpha_beta_count(n) - 1);
        }
    }
    // Four colours have the empty run and nine proper runs, so 10 * 12 = 120 floats, followed by
    // 11 alpha-beta floats. Sixteen colours have 136 * 12 = 1632 plus 17, one for each run length
    // from 0 to 16.
    EXPECT_EQ(cluster_tables::partial_sum_floats(4), 131); // floats 120 to 130 are alpha-beta
    EXPECT_EQ(cluster_tables::partial_sum_floats(16), 1649);
}

// ---------------------------------------------------------------------------
// Search arithmetic on small known cases

struct Search {
    // The state the search kernels carry from one call to the next. It starts at the largest
    // finite error, so the first ordinary candidate replaces it, and the sums have to be filled
    // for the colour count in use before a kernel reads them.
    alignas(16) ClusterBestFit best{};
    uint8_t triple[3] = {0, 0, 1};
    alignas(32) float sums[cluster_tables::kMaxPartialSumFloats] = {};
    Search() { best.error = FLT_MAX; }
};

TEST(ClusterFit, TwoColoursBlackAndWhite)
{
    // Unit weights: table c leaves (1, 1, 2) at -8/3, table d then finds the
    // split (1, 1, 1) at -3.
    const DxtEncKernelSlots s = cluster_slots(false);
    Search x;
    const float points[2][4] = {{0, 0, 0, 1}, {1, 1, 1, 1}};
    s.cluster_partial_sums[0](points, x.sums);
    const cluster_fit::CountTables& t = cluster_fit::kCountTables.count[0];
    // The second search goes on from the same best and triple, so it can only improve on what this
    // one leaves. That is how the lower error of table d comes to replace the result of table c.
    s.cluster_search_c[0](&x.best, x.triple, x.sums, t.kind[2].records, t.kind[2].triples);
    EXPECT_EQ((Triple{x.triple[0], x.triple[1], x.triple[2]}), (Triple{1, 1, 2}));
    // In (1, 1, 2) black is the start and white has only 2/3 of the end. The end that would fit is
    // 1.5 and is clamped to 1, so each channel gives 4/9 - 2 * 2/3 = -8/9, and three channels give
    // -8/3.
    EXPECT_NEAR(x.best.error, -8.0f / 3.0f, 1e-5f);
    s.cluster_search_d[0](&x.best, x.triple, x.sums, t.kind[3].records, t.kind[3].triples);
    EXPECT_EQ((Triple{x.triple[0], x.triple[1], x.triple[2]}), (Triple{1, 1, 1}));
    EXPECT_NEAR(x.best.error, -3.0f, 1e-5f);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(x.best.start[c], 0.0f);
        EXPECT_EQ(x.best.end[c], 1.0f);
    }
}

TEST(ClusterFit, FourGreyLevelsFitExactly)
{
    const DxtEncKernelSlots s = cluster_slots(false);
    Search x;
    const float third = 1.0f / 3.0f, two_thirds = 2.0f / 3.0f;
    const float points[4][4] = {{0, 0, 0, 1}, {third, third, third, 1}, {two_thirds, two_thirds, two_thirds, 1},
                                {1, 1, 1, 1}};
    s.cluster_partial_sums[2](points, x.sums);
    const cluster_fit::CountTables& t = cluster_fit::kCountTables.count[2];
    s.cluster_search_e[2](&x.best, x.triple, x.sums);
    s.cluster_search_c[2](&x.best, x.triple, x.sums, t.kind[2].records, t.kind[2].triples);
    // The levels are exactly the four palette positions between 0 and 1, so one colour per run
    // leaves no residual. What remains is minus the sum of squares: 0 + 1/9 + 4/9 + 1 = 14/9 per
    // channel, 14/3 for three.
    EXPECT_EQ((Triple{x.triple[0], x.triple[1], x.triple[2]}), (Triple{1, 2, 3}));
    EXPECT_NEAR(x.best.error, -14.0f / 3.0f, 1e-5f);
}

TEST(ClusterFit, EightBlackAndEightWhitePixels)
{
    const DxtEncKernelSlots s = cluster_slots(false);
    Block b;
    for (int k = 0; k < 16; ++k) {
        // A checkerboard whose first pixel is black, so neighbouring indices differ in both
        // directions.
        const int v = (k % 2 == (k / 4) % 2) ? 0 : 255;
        b.set(k, v, v, v);
    }
    uint8_t out[8];
    encode_block(s, b, out);
    // White is 0xFFFF and black 0, and four-colour mode needs the larger value first. White must
    // therefore be colour 0 with index 0, whichever end of the axis the fit started from.
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0x00);
    EXPECT_EQ(out[3], 0x00);
    uint32_t w;
    std::memcpy(&w, out + 4, 4);
    const auto decoded = decode_colour_block(out);
    for (int k = 0; k < 16; ++k) {
        const bool white = b.rgba[4 * k] == 255;
        EXPECT_EQ((w >> (2 * k)) & 3, white ? 0u : 1u) << k;
        EXPECT_EQ(decoded[k][0], white ? 255 : 0) << k;
    }
}

// The sort against a plain insertion sort (stable; a NaN stops every colour
// moving past it), on keys with ties, both zeros and NaN, for counts whose
// colours fill whole vectors of four or not, from permuted starting orders.
template <int N>
void check_sort_against_insertion(uint32_t seed)
{
    uint32_t state = seed;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int rep = 0; rep < 400; ++rep) {
        float projections[16];
        const int style = rep % 4;
        for (float& p : projections) {
            const uint32_t r = next();
            if (style == 0)
                p = static_cast<float>(r % 1000) / 7.0f - 60.0f; // mostly distinct
            else if (style == 1)
                p = static_cast<float>(r % 3) - 1.0f; // many ties
            else
                p = (r % 2 ? 0.0f : -0.0f) + static_cast<float>(r % 5 == 0); // signed zeros and ones
        }
        // One NaN is placed among the first N keys, where the sort reads it. Keys with a NaN have
        // no consistent ordering, which std::sort requires, so the reference result comes from a
        // hand-written insertion sort. The outcome then depends on the starting order.
        if (style == 3)
            projections[next() % N] = NAN;
        uint8_t start[16];
        for (int c = 0; c < 16; ++c)
            start[c] = static_cast<uint8_t>(c);
        // Only the first N entries are shuffled. The rest keep their own numbers, and since the
        // comparison covers all 16 bytes, a sort that touches entries beyond its count fails.
        for (int c = N - 1; c > 0; --c)
            std::swap(start[c], start[next() % (c + 1)]);
        uint8_t want[16], got[16];
        std::memcpy(want, start, 16);
        std::memcpy(got, start, 16);
        for (int p = 1; p < N; ++p) {
            const uint8_t colour = want[p];
            int q = p;
            // The strict comparison keeps equal keys in their starting order, and it is false for
            // a NaN on either side, so the colour stops there.
            while (q > 0 && projections[colour] < projections[want[q - 1]]) {
                want[q] = want[q - 1];
                --q;
            }
            want[q] = colour;
        }
        cluster_fit::sort_projections_n<N>(projections, got);
        EXPECT_EQ(std::memcmp(got, want, 16), 0) << "count " << N << " case " << rep;
    }
}

TEST(ClusterFit, SortMatchesAStableInsertionSort)
{
    check_sort_against_insertion<2>(1);
    check_sort_against_insertion<5>(2);
    check_sort_against_insertion<8>(3);
    check_sort_against_insertion<9>(4);
    check_sort_against_insertion<15>(5);
    check_sort_against_insertion<16>(6);
}

TEST(ClusterFit, SortOrderOfEqualProjectionsAndAZeroFirstProduct)
{
    // Equal projections keep the lower colour number first.
    uint8_t order[16];
    for (int c = 0; c < 16; ++c)
        order[c] = static_cast<uint8_t>(c);
    const float projections[4] = {0.5f, 0.2f, 0.5f, 0.2f};
    cluster_fit::sort_projections_n<4>(projections, order);
    // Colour 1 moves ahead of 0, colour 2 stays behind its equal 0, and colour 3 passes both but
    // stops at its equal 1, giving 1, 3, 0, 2.
    EXPECT_EQ((std::vector<int>(order, order + 4)), (std::vector<int>{1, 3, 0, 2}));

    // Pure red and pure green in equal numbers: the first covariance product
    // is zero; the iteration goes on from the first covariance row of the
    // largest diagonal entry, giving an axis along (1, -1, 0), on which green
    // comes first.
    const float points[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
    // Each weight is the square root of 8 pixels. The remaining entries are zero because the axis
    // reads weights past the colour count. About their mean the two colours differ by equal and
    // opposite amounts in red and green, so the covariance times any vector with equal red and
    // green parts is zero.
    const float weights[16] = {2.828427f, 2.828427f};
    float axis[4] = {};
    cluster_fit::principal_axis_n<2>(axis, points, weights, 2);
    EXPECT_FLOAT_EQ(axis[0], 1.0f);
    EXPECT_FLOAT_EQ(axis[1], -1.0f);
    EXPECT_EQ(axis[2], 0.0f);
    float proj[2];
    cluster_fit::project_on_axis_count<2>(proj, points, axis);
    for (int c = 0; c < 16; ++c)
        order[c] = static_cast<uint8_t>(c);
    cluster_fit::sort_projections_n<2>(proj, order);
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 0);

    // The block still encodes both colours exactly enough: red and green
    // endpoints, each pixel on its own colour.
    const DxtEncKernelSlots s = cluster_slots(false);
    Block b;
    for (int k = 0; k < 16; ++k)
        b.set(k, k < 8 ? 255 : 0, k < 8 ? 0 : 255, 0);
    uint8_t out[8];
    encode_block(s, b, out);
    const auto decoded = decode_colour_block(out);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(decoded[k][0], k < 8 ? 255 : 0) << k;
        EXPECT_EQ(decoded[k][1], k < 8 ? 0 : 255) << k;
    }
}

TEST(ClusterFit, ThreeChannelEvaluationMatchesTheChannelByChannelOne)
{
    // The encoder evaluates the three channels together where the processor
    // allows; every result must equal the channel-by-channel code bit for
    // bit, including clamped endpoints, grid half steps and NaN.
    uint32_t seed = 99;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // Twenty-four bits divided by 2^24 is exact in a float and stays below 1.
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    const float half_step = 14.5f / 31.0f; // lands on a half step of the grid
    for (int trial = 0; trial < 20000; ++trial) {
        float ax[4], bx[4];
        for (int c = 0; c < 3; ++c) {
            // The values are not the sums of a real partition. They only have to give both
            // versions the same input, and a range of -0.5 to 3.5 pushes some endpoints past each
            // clamp.
            ax[c] = 4.0f * next() - 0.5f;
            bx[c] = 4.0f * next() - 0.5f;
        }
        ax[3] = 0.5f + 4.0f * next();
        bx[3] = 0.5f + 4.0f * next();
        float ab = next();
        float r = 1.0f / (ax[3] * bx[3] - ab * ab);
        // With ab zero and the other coefficients 1 the solution is the input itself, so the
        // chosen values reach the rounding step unchanged. There 14.5 and 2.5 tell rounding half
        // away from zero (15 and 3) from rounding half to even (14 and 2).
        if (trial % 7 == 0) { // endpoints exactly on a half step: start = ax, end = bx
            ab = 0.0f;
            ax[3] = bx[3] = r = 1.0f;
            ax[0] = half_step;
            bx[2] = 2.5f / 31.0f;
        }
        // This comes last so that the NaN also replaces the r set just above when both conditions
        // hold, as on trial 0.
        if (trial % 101 == 0)
            r = std::nanf("");
        float s1[3], e1[3], s2[3], e2[3];
        const float a = cluster_fit::partition_result_scalar(ax, bx, ab, r, s1, e1);
        const float b = cluster_fit::partition_result(ax, bx, ab, r, s2, e2);
        // Bytes are compared because a NaN is not equal to itself, and because == would accept a
        // negative zero in place of a positive one.
        ASSERT_EQ(std::memcmp(&a, &b, 4), 0) << trial;
        ASSERT_EQ(std::memcmp(s1, s2, sizeof s1), 0) << trial;
        ASSERT_EQ(std::memcmp(e1, e2, sizeof e1), 0) << trial;
    }
}

TEST(ClusterFit, RunListWithoutMiddleRunsIsReportedAndIgnored)
{
    Search x;
    x.best.error = 5.0f;
    const uint64_t offsets[8] = {48, 96, 0, 0, 48, 96, 0, 0};
    const uint8_t triples[6] = {1, 1, 2, 1, 1, 2};
    // Both sets have the third flag at zero, with the second at 0 or 2. The test for equal errors
    // passes 0, 1, 1, 0 and gets a real evaluation. Here a pair must print one message and leave
    // the error of 5 and the starting triple as they were.
    for (const std::array<uint8_t, 4>& flags : {std::array<uint8_t, 4>{1, 0, 0, 1}, std::array<uint8_t, 4>{1, 2, 0, 1}}) {
        // GoogleTest permits one stdout capture at a time, so each one is closed by reading it
        // before the next begins.
        testing::internal::CaptureStdout();
        cluster_fit::evaluate_run_list_pair<cluster_fit::NoTrace>(&x.best, x.triple, x.sums, offsets, triples,
                                                                  flags[0], flags[1], flags[2], flags[3], 3, 0, 0,
                                                                  0, 1, 2);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR : ALPHAX needs parts 1 and 2\n");
        EXPECT_EQ(x.best.error, 5.0f);
        EXPECT_EQ((Triple{x.triple[0], x.triple[1], x.triple[2]}), (Triple{0, 0, 1}));
    }
    // A record walk makes two pair evaluations per record, each reporting.
    const uint64_t record[8] = {48, 96, 0, 48, 96, 0, 48, 96};
    const uint8_t record_triples[12] = {1, 1, 2, 1, 1, 2, 1, 1, 2, 1, 1, 2};
    testing::internal::CaptureStdout();
    cluster_fit::evaluate_run_lists<cluster_fit::NoTrace>(&x.best, x.triple, x.sums, record, record_triples, 1, 0, 0,
                                                          1, 2, 1, 0, 0, 0, 1, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR : ALPHAX needs parts 1 and 2\nERROR : ALPHAX needs parts 1 and 2\n");
    EXPECT_EQ(x.best.error, 5.0f);
}

TEST(ClusterFit, EqualErrorsKeepTheEarlierCandidate)
{
    // Two colours, unit weights; the run list holds (0, 1, 2) twice under two
    // different triples: the second never replaces the first, and a later
    // call with the same candidates changes nothing.
    const DxtEncKernelSlots s = cluster_slots(false);
    Search x;
    const float points[2][4] = {{0.2f, 0.3f, 0.4f, 1}, {0.9f, 0.5f, 0.1f, 1}};
    s.cluster_partial_sums[0](points, x.sums);
    using cluster_tables::alpha_beta_offset;
    using cluster_tables::thirds_offset;
    // (0, 1, 2) has empty outer runs, colour 0 at share 2/3 and colour 1 at 1/3. Three offsets are
    // enough: the thirds of each middle run and the alpha-beta float over both colours.
    const uint64_t o[3] = {thirds_offset(2, 0, 1), thirds_offset(2, 1, 2), alpha_beta_offset(2, 0, 2)};
    const uint64_t offsets[6] = {o[0], o[1], o[2], o[0], o[1], o[2]};
    // (7, 7, 7) cannot be a partition of two colours, so it serves as a marker: finding it in the
    // result would mean that the second of two equal candidates had won. The later call uses 9s
    // and 8s in the same way.
    const uint8_t triples[6] = {0, 1, 2, 7, 7, 7};
    cluster_fit::evaluate_run_list_pair<cluster_fit::NoTrace>(&x.best, x.triple, x.sums, offsets, triples, 0, 1, 1,
                                                              0, 3, 0, 0, 1, 0, 2);
    EXPECT_EQ((Triple{x.triple[0], x.triple[1], x.triple[2]}), (Triple{0, 1, 2}));
    const float error = x.best.error;
    const uint8_t later[6] = {9, 9, 9, 8, 8, 8};
    cluster_fit::evaluate_run_list_pair<cluster_fit::NoTrace>(&x.best, x.triple, x.sums, offsets, later, 0, 1, 1, 0,
                                                              3, 0, 0, 1, 0, 2);
    EXPECT_EQ((Triple{x.triple[0], x.triple[1], x.triple[2]}), (Triple{0, 1, 2}));
    EXPECT_EQ(x.best.error, error);

    // The same partition through a full record gives the same error (the
    // grouping of the sums differs only by zero terms here).
    Search y;
    // A full record lists the runs before i, from i to j, from j to k and from k on, then the
    // alpha-beta offset. The empty outer runs use offset 0, the entry of zeros.
    const uint64_t full[5] = {0, o[0], o[1], 0, o[2]};
    cluster_fit::evaluate_partition_single<cluster_fit::NoTrace>(&y.best, y.triple, x.sums, full, triples);
    EXPECT_EQ(y.best.error, error);
}

TEST(ClusterFit, WrittenBlocksUseTheFourColourPalette)
{
    // Colour 0 is written above colour 1 (or the block is one colour with
    // index word 0); two colours come back within the 5:6:5 rounding.
    const DxtEncKernelSlots s = cluster_slots(false);
    for (int n = 2; n <= 16; ++n) {
        SCOPED_TRACE(n);
        const Block b = block_with_colours(n, 100u + static_cast<uint32_t>(n));
        uint8_t out[8];
        encode_block(s, b, out);
        const int c0 = out[0] | (out[1] << 8), c1 = out[2] | (out[3] << 8);
        // Equal endpoints select the three-colour palette, in which index 3 is black. A one-colour
        // block is therefore only accepted with an index word of zero.
        EXPECT_TRUE(c0 > c1 || (c0 == c1 && out[4] == 0 && out[5] == 0 && out[6] == 0 && out[7] == 0));
        // Two colours can each have an endpoint of their own, so only the rounding to 5:6:5 is
        // left. A five-bit step is about 8.2 of 255, which puts the nearest level about 4 away at
        // most.
        if (n == 2) {
            const auto decoded = decode_colour_block(out);
            for (int k = 0; k < 16; ++k)
                for (int c = 0; c < 3; ++c)
                    EXPECT_LE(std::abs(decoded[k][c] - b.rgba[4 * k + c]), 4) << k;
        }
    }
}

// ---------------------------------------------------------------------------
// Encoder paths

DxtEncContext colour_context(DxtEncCodec codec, DxtEncQuality quality)
{
    DxtEncContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    // EXPECT is used because a fatal GoogleTest assertion can only stand in a function returning
    // void. A failed start is reported, but the context is still returned.
    EXPECT_EQ(dxtenc_init(&ctx, 4, 4, codec, quality, kDxtEncRgba8, kDxtEncPadRepeat, 1, 0xF8), 0);
    return ctx;
}

// A block whose largest channel range is `range` (red), with green and blue
// varying less.
Block block_with_range(int range)
{
    Block b;
    // Red runs from 100 at pixel 0 to exactly 100 + range at pixel 15, while green and blue each
    // span 8. Range is therefore the largest spread only from 8 up, and above 155 red would no
    // longer fit in a byte.
    for (int k = 0; k < 16; ++k)
        b.set(k, 100 + (k * range) / 15, 60 + (k % 3) * 4, 200 - (k % 5) * 2);
    return b;
}

TEST(ClusterFitPaths, QualityTwoSendsHighContrastBlocksToTheClusterFit)
{
    const DxtEncContext ctx = colour_context(kDxtEncDxt1, 2);
    // Without a colour-set reader any call into the cluster fit would fail:
    // quality 2 below a range of 15 and quality 1 at any range stay out of it.
    DxtEncKernelSlots no_cluster = ctx.slots;
    no_cluster.load_rgbx_block = nullptr;
    const DxtEncContext ctx1 = colour_context(kDxtEncDxt1, 1);
    DxtEncKernelSlots no_cluster1 = ctx1.slots;
    no_cluster1.load_rgbx_block = nullptr;
    // 14 and 15 stand on either side of the limit, and 60 is well above it. Below the limit the
    // call has to succeed with the null reader; from 15 on its bytes must equal those of a direct
    // call to the cluster fit.
    for (const int range : {14, 15, 60}) {
        SCOPED_TRACE(range);
        const Block b = block_with_range(range);
        const uint8_t* planes[4] = {b.rgba, nullptr, nullptr, nullptr};
        const int64_t lines[4] = {16, 0, 0, 0};
        uint8_t fast[8], cluster[8];
        dxt_colour_block_cluster(&ctx.slots, cluster, planes, lines, 0);
        if (range < 15) {
            dxt_colour_block_fast(&no_cluster, fast, planes, lines, 2);
        } else {
            dxt_colour_block_fast(&ctx.slots, fast, planes, lines, 2);
            EXPECT_EQ(std::memcmp(fast, cluster, 8), 0);
        }
        dxt_colour_block_fast(&no_cluster1, fast, planes, lines, 1);
    }
}

TEST(ClusterFitPaths, DxtFiveAtQualityThreeWritesRgtcAlphaThenTheColourBlock)
{
    const dxttest::Picture p = dxttest::test_picture(24, 20, 3);
    const dxttest::Encoded dxt5 = dxttest::encode_rgba(p, kDxtEncDxt5, 3);
    const dxttest::Encoded dxt1 = dxttest::encode_rgba(p, kDxtEncDxt1, 3);
    const dxttest::Encoded alpha = dxttest::encode_rgba(p, kDxtEncRgtc1Alpha, 3);
    ASSERT_EQ(dxt5.init_result, 0);
    ASSERT_EQ(dxt1.init_result, 0);
    ASSERT_EQ(alpha.init_result, 0);
    // The encoded buffer has one extra byte after the blocks, which the last check reads, so it is
    // taken off before dividing. A 24 by 20 picture has 6 by 5 blocks.
    const size_t blocks = (dxt5.bytes.size() - 1) / 16;
    ASSERT_EQ(blocks, 6u * 5u);
    for (size_t k = 0; k < blocks; ++k) {
        // A DXT5 block is 16 bytes, alpha in the first 8 and colour in the last 8. Each half is
        // compared with the 8-byte block of the same number from the single-purpose encoding.
        EXPECT_EQ(std::memcmp(dxt5.bytes.data() + 16 * k, alpha.bytes.data() + 8 * k, 8), 0) << k;
        EXPECT_EQ(std::memcmp(dxt5.bytes.data() + 16 * k + 8, dxt1.bytes.data() + 8 * k, 8), 0) << k;
    }
    EXPECT_EQ(dxt5.bytes.back(), 0xCD); // nothing written past the end
}

// A photograph-like picture: FFmpeg's test source softened and with grain
// (edges, gradients and many colours per block), or the synthetic picture
// when FFmpeg is not at hand.
dxttest::Picture natural_picture(int size)
{
    dxttest::Picture p(size, size);
    const std::filesystem::path file = std::filesystem::path(VANTOREL_TEST_TMP) / "cluster_fit_testsrc2.raw";
    std::filesystem::create_directories(file.parent_path());
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(size) + "x" +
                                std::to_string(size) + ",gblur=sigma=1,noise=alls=6:allf=t -frames:v 1 -f rawvideo -pix_fmt rgba \"" +
                                file.string() + "\" > /dev/null 2>&1";
    // The tool check comes first, so no command is started when FFmpeg is absent. A failed
    // command, an unreadable file or a short read all fall through to the synthetic picture.
    if (testsupport::optional_tool("ffmpeg") && std::system(command.c_str()) == 0) {
        if (FILE* f = std::fopen(file.string().c_str(), "rb")) {
            const size_t got = std::fread(p.rgba.data(), 1, p.rgba.size(), f);
            std::fclose(f);
            if (got == p.rgba.size())
                return p;
        }
    }
    // A fresh picture is returned rather than p, because a short read may already have overwritten
    // part of p.
    return dxttest::test_picture(size, size, 5);
}

// Blocks are read in rows from left to right, 8 bytes each, and alpha is ignored. Width and height
// must be multiples of 4: pixels outside whole blocks would be missing from the sum but still
// counted in the divisor.
double dxt1_psnr(const dxttest::Picture& p, const std::vector<uint8_t>& bytes)
{
    double sum = 0.0;
    const int across = p.width / 4;
    for (int by = 0; by < p.height / 4; ++by) {
        for (int bx = 0; bx < across; ++bx) {
            const auto decoded = decode_colour_block(bytes.data() + 8 * (by * across + bx));
            for (int k = 0; k < 16; ++k) {
                const uint8_t* px = p.at(4 * bx + k % 4, 4 * by + k / 4);
                for (int c = 0; c < 3; ++c) {
                    const double d = decoded[k][c] - px[c];
                    sum += d * d;
                }
            }
        }
    }
    const double mse = sum / (3.0 * p.width * p.height);
    // A mean squared error of 65.025 gives 65025 / 65.025 = 1000, or 30 dB. An exact match would
    // divide by zero and give infinity.
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST(ClusterFitPaths, BetterQualityGivesHigherPsnrOnNaturalContent)
{
    const dxttest::Picture p = natural_picture(128);
    // Indexed by quality, so entry 0 stays unused.
    double psnr[4] = {};
    for (int q = 1; q <= 3; ++q) {
        const dxttest::Encoded e = dxttest::encode_rgba(p, kDxtEncDxt1, static_cast<DxtEncQuality>(q));
        ASSERT_EQ(e.init_result, 0);
        psnr[q] = dxt1_psnr(p, e.bytes);
    }
    std::printf("DXT1 PSNR q1 %.3f q2 %.3f q3 %.3f\n", psnr[1], psnr[2], psnr[3]);
    // Both comparisons are strict, so two quality levels that produced the same blocks would fail.
    // The picture has to contain blocks on which the levels really differ, which flat content
    // would not provide.
    EXPECT_GT(psnr[3], psnr[2]);
    EXPECT_GT(psnr[2], psnr[1]);
}

} // namespace
