#pragma once
// Partition tables of the colour cluster fit, generated at compile time.
//
// A partition (i, j, k), 0 <= i <= j <= k <= n, cuts the n colours sorted
// along the fit axis into four runs: [0, i) at the start endpoint, [i, j) at
// two thirds start, [j, k) at one third start and [k, n) at the end endpoint.
// Every partition with at least two non-empty runs is evaluated once per
// block, spread over five search kinds per colour count:
//
//   e  two-endpoint splits (i, i, i), no table
//   a  two non-empty runs other than the splits (run lists, 4 candidates per record)
//   b  three non-empty runs, plus a few two-run fillers (run lists)
//   c  four non-empty runs, led by the two- and three-run partitions that a
//      and b leave out (full records, 2 candidates per record)
//   d  the few partitions left after c (full records)
//
// The candidate order of each table is fixed: the vector search kernels walk
// the same tables four candidates at a time and take loads and bound bytes
// from their regular structure.
//
// Offsets are byte offsets into the block's partial-sum array (see
// cluster_fit_kernels.h): run entries of 12 floats (sums, thirds, two-thirds),
// then the alpha-beta floats. A run list holds, per candidate, the offsets of
// the runs of its pattern, then the alpha-beta offset and, for 16 colours, the
// offset of its reciprocal determinant in cluster_reciprocal_determinants.
// A full record holds run 0 (sums), run 1 (thirds), run 2 (thirds), run 3
// (sums), alpha-beta and, for 16 colours, the reciprocal determinant. Each
// table's triple list (3 bytes per candidate) follows its offsets directly.

#include <bit>
#include <initializer_list>
#include <cstddef>
#include <cstdint>

namespace cluster_tables {

struct Triple {
    uint8_t i, j, k;
};

constexpr int kMaxCandidates = 480;

struct CandidateList {
    Triple item[kMaxCandidates]{};
    int size = 0;
    constexpr void add(int i, int j, int k)
    {
        item[size++] = {static_cast<uint8_t>(i), static_cast<uint8_t>(j), static_cast<uint8_t>(k)};
    }
};

enum Kind : int { kKindA = 0, kKindB = 1, kKindC = 2, kKindD = 3 };

// --- Layout of the partial-sum array ------------------------------------------

constexpr int run_entry_count(int n) { return n * (n + 1) / 2; }
constexpr int alpha_beta_count(int n) { return n < 16 ? 1 + n * (n + 1) / 2 : 17; }
constexpr int partial_sum_floats(int n) { return 12 * run_entry_count(n) + alpha_beta_count(n); }
constexpr int kMaxPartialSumFloats = 12 * 136 + 17;

// Index of the run entry of [s, e) (0 for an empty run; never the whole run).
constexpr int run_entry_index(int n, int s, int e)
{
    if (s >= e)
        return 0;
    if (s == 0)
        return e;
    int index = n; // [1, 2)
    for (int t = 1; t < s; ++t)
        index += n - t;
    return index + (e - s - 1);
}

// Index, among the alpha-beta floats, of the run [s, e): by run for n < 16
// (whole run included), by length for n = 16.
constexpr int alpha_beta_index(int n, int s, int e)
{
    if (s >= e)
        return 0;
    if (n == 16)
        return e - s;
    if (s == 0)
        return e;
    int index = n + 1; // [1, 2)
    for (int t = 1; t < s; ++t)
        index += n - t;
    return index + (e - s - 1);
}

constexpr uint64_t sums_offset(int n, int s, int e) { return uint64_t{48} * static_cast<uint64_t>(run_entry_index(n, s, e)); }
constexpr uint64_t thirds_offset(int n, int s, int e) { return sums_offset(n, s, e) + 16; }
constexpr uint64_t alpha_beta_offset(int n, int s, int e)
{
    return uint64_t{4} * static_cast<uint64_t>(12 * run_entry_count(n) + alpha_beta_index(n, s, e));
}

// The single-precision float nearest num / den (num, den > 0).
constexpr float nearest_float(int64_t num, int64_t den)
{
    const float first = static_cast<float>(static_cast<double>(num) / static_cast<double>(den));
    const auto distance = [num, den](float f) {
        const double d = static_cast<double>(f) * static_cast<double>(den) - static_cast<double>(num);
        return d < 0 ? -d : d;
    };
    const uint32_t bits = std::bit_cast<uint32_t>(first);
    float best = first;
    const float below = std::bit_cast<float>(bits - 1);
    const float above = std::bit_cast<float>(bits + 1);
    if (distance(below) < distance(best))
        best = below;
    if (distance(above) < distance(best))
        best = above;
    return best;
}

// --- Candidate lists ----------------------------------------------------------

// Split points of the two-run patterns: k = 1 .. the largest multiple of 4 below n.
constexpr int two_run_splits(int n) { return n < 5 ? 0 : 4 * ((n - 1) / 4); }

// Kind a: patterns 0011, 0101, 0110, 1010, 1100 (runs present, run 0 first),
// each for k = 1 .. two_run_splits(n).
constexpr CandidateList two_run_list(int n)
{
    CandidateList l;
    const int m = two_run_splits(n);
    for (int pattern = 0; pattern < 5; ++pattern) {
        for (int k = 1; k <= m; ++k) {
            switch (pattern) {
            case 0: l.add(0, 0, k); break;
            case 1: l.add(0, k, k); break;
            case 2: l.add(0, k, n); break;
            case 3: l.add(k, k, n); break;
            default: l.add(k, n, n); break;
            }
        }
    }
    return l;
}

// Cuts (p, q), 1 <= p < q <= n - 1, shared by the four groups of kind b: for
// each p the runs of four consecutive q, then the leftover pairs (an even
// number of them), then the leftover singles.
struct CutList {
    uint8_t p[128]{};
    uint8_t q[128]{};
    int size = 0;
    constexpr void add(int a, int b)
    {
        p[size] = static_cast<uint8_t>(a);
        q[size] = static_cast<uint8_t>(b);
        ++size;
    }
};

struct ThreeRunCuts {
    CutList main;    // quads, then pairs
    CutList singles; // leftover singles in order of p
};

constexpr ThreeRunCuts three_run_cuts(int n)
{
    ThreeRunCuts c;
    CutList pairs;
    for (int p = 1; p <= n - 2; ++p) {
        const int length = n - 1 - p; // q = p + 1 .. n - 1
        const int quads = length / 4;
        for (int t = 0; t < 4 * quads; ++t)
            c.main.add(p, p + 1 + t);
        const int left = length % 4;
        if (left >= 2) {
            pairs.add(p, n - left);
            pairs.add(p, n - left + 1);
        }
        if (left == 3 || left == 1)
            c.singles.add(p, n - 1);
    }
    const int kept_pairs = (pairs.size / 2) / 2 * 2; // pairs go two to a record
    for (int t = 0; t < 2 * kept_pairs; ++t)
        c.main.add(pairs.p[t], pairs.q[t]);
    return c;
}

// Groups of kind b in table order: 1011 (p, p, q), 1101 (p, q, q), 0111
// (0, p, q), 1110 (p, q, n). Even counts lead the singles of the first three
// groups with two-run fillers (an empty run).
constexpr int three_run_group_size(int n, int group)
{
    if (n < 5)
        return 0;
    const ThreeRunCuts c = three_run_cuts(n);
    int fillers = 0;
    if (n % 2 == 0)
        fillers = group < 2 ? 2 : group == 2 ? 1 : 0;
    return c.main.size + (fillers + c.singles.size) / 4 * 4;
}

constexpr CandidateList three_run_list(int n)
{
    CandidateList l;
    if (n < 5)
        return l;
    const ThreeRunCuts c = three_run_cuts(n);
    for (int group = 0; group < 4; ++group) {
        CutList cuts = c.main;
        CutList tail;
        if (n % 2 == 0) {
            if (group < 2)
                tail.add(0, n - 1);
            if (group < 3)
                tail.add(n - 1, n);
        }
        for (int t = 0; t < c.singles.size; ++t)
            tail.add(c.singles.p[t], c.singles.q[t]);
        for (int t = 0; t < tail.size / 4 * 4; ++t)
            cuts.add(tail.p[t], tail.q[t]);
        for (int t = 0; t < cuts.size; ++t) {
            const int p = cuts.p[t], q = cuts.q[t];
            switch (group) {
            case 0: l.add(p, p, q); break;
            case 1: l.add(p, q, q); break;
            case 2: l.add(0, p, q); break;
            default: l.add(p, q, n); break;
            }
        }
    }
    return l;
}

// A run of `count` partitions (i + t, j, k), t = 0 .. count - 1.
struct Item {
    int i, j, k, count;
};

struct ItemList {
    Item item[32]{};
    int size = 0;
    constexpr ItemList(std::initializer_list<Item> items)
    {
        for (const Item& x : items)
            item[size++] = x;
    }
    constexpr ItemList() = default;
};

// Irregular parts of the four-run tables of 7 to 16 colours. The regular
// parts come from the rows (i, j): runs of four consecutive k from j + 1, and
// the leftover pairs.
struct FourRunShape {
    ItemList extras;      // before the runs of four
    ItemList column;      // after them (k = n - 1 mostly)
    ItemList pair_head;   // before the leftover pairs
    int pairs_dropped;    // leftover pairs at the end not in the table
    ItemList rest;        // after the pairs
    bool dropped_to_d;    // the dropped pairs form table d
};

constexpr FourRunShape four_run_shape(int n)
{
    switch (n) {
    case 7:
        return {{{0, 0, 5, 1}, {0, 0, 6, 1}, {0, 5, 5, 1}, {0, 6, 6, 1}, {0, 5, 7, 1}, {0, 6, 7, 1}, {5, 5, 7, 1},
                 {6, 6, 7, 1}, {5, 7, 7, 1}, {6, 7, 7, 1}, {1, 1, 6, 1}, {3, 3, 6, 1}, {1, 6, 6, 1}, {3, 6, 6, 1},
                 {0, 1, 6, 1}, {0, 3, 6, 1}, {5, 5, 6, 1}, {5, 6, 6, 1}, {0, 5, 6, 1}, {5, 6, 7, 1}},
                {{1, 5, 6, 4}},
                {},
                1,
                {{1, 3, 6, 1}, {2, 3, 6, 1}, {1, 6, 7, 1}, {3, 6, 7, 1}},
                true};
    case 8:
        return {{{0, 0, 5, 1}, {0, 0, 6, 1}, {0, 5, 5, 1}, {0, 6, 6, 1}, {0, 5, 8, 1}, {0, 6, 8, 1}, {5, 5, 8, 1},
                 {6, 6, 8, 1}, {5, 8, 8, 1}, {6, 8, 8, 1}, {5, 5, 6, 1}, {5, 5, 7, 1}, {5, 6, 6, 1}, {5, 7, 7, 1},
                 {0, 5, 6, 1}, {0, 5, 7, 1}, {5, 6, 8, 1}, {5, 7, 8, 1}, {2, 7, 8, 1}, {4, 7, 8, 1}},
                {{6, 6, 7, 1}, {1, 6, 7, 3}},
                {{6, 7, 7, 1}, {6, 7, 8, 1}},
                0,
                {{1, 4, 7, 1}, {2, 4, 7, 1}, {4, 6, 7, 1}, {5, 6, 7, 1}},
                false};
    case 9:
        return {{},
                {{1, 5, 8, 4}, {1, 7, 8, 4}},
                {},
                0,
                {{1, 3, 8, 1}, {2, 3, 8, 1}, {5, 7, 8, 1}, {6, 7, 8, 1}},
                false};
    case 10:
        return {{{6, 6, 9, 1}, {8, 8, 9, 1}, {6, 9, 9, 1}, {8, 9, 9, 1}},
                {{1, 6, 9, 4}, {0, 8, 9, 1}, {1, 8, 9, 3}, {4, 8, 9, 4}},
                {},
                0,
                {{1, 4, 9, 1}, {2, 4, 9, 1}, {1, 2, 9, 1}, {3, 4, 9, 1}},
                false};
    case 11:
        return {{{0, 0, 9, 1}, {0, 0, 10, 1}, {0, 9, 9, 1}, {0, 10, 10, 1}, {0, 9, 11, 1}, {0, 10, 11, 1},
                 {9, 9, 11, 1}, {10, 10, 11, 1}, {9, 9, 10, 1}, {9, 10, 10, 1}, {0, 9, 10, 1}, {9, 10, 11, 1}},
                {{1, 5, 10, 4}, {1, 7, 10, 4}, {1, 9, 10, 4}, {5, 9, 10, 4}},
                {},
                0,
                {{1, 3, 10, 1}, {2, 3, 10, 1}, {5, 7, 10, 1}, {6, 7, 10, 1}},
                false};
    case 12:
        return {{{0, 0, 9, 1},  {0, 0, 10, 1}, {0, 9, 9, 1},   {0, 10, 10, 1}, {0, 9, 12, 1},  {0, 10, 12, 1},
                 {9, 9, 12, 1}, {10, 10, 12, 1}, {9, 12, 12, 1}, {10, 12, 12, 1}, {9, 9, 10, 1},  {9, 9, 11, 1},
                 {9, 10, 10, 1}, {9, 11, 11, 1}, {0, 9, 10, 1},  {0, 9, 11, 1},  {9, 10, 12, 1}, {9, 11, 12, 1},
                 {6, 6, 11, 1}, {8, 8, 11, 1},  {6, 11, 11, 1}, {8, 11, 11, 1}, {0, 8, 11, 1},  {0, 10, 11, 1}},
                {{10, 10, 11, 1}, {1, 10, 11, 3}, {4, 10, 11, 4}, {1, 6, 11, 4}, {1, 8, 11, 4}},
                {{10, 11, 11, 1}, {10, 11, 12, 1}},
                1,
                {{8, 10, 11, 1}, {9, 10, 11, 1}, {1, 4, 11, 1}, {2, 4, 11, 1}, {5, 8, 11, 1}, {6, 8, 11, 1},
                 {1, 2, 11, 1}, {3, 4, 11, 1}, {5, 6, 11, 1}, {7, 8, 11, 1}, {8, 9, 10, 1}, {8, 9, 11, 1}},
                false};
    case 13:
        return {{{9, 9, 12, 1}, {11, 11, 12, 1}, {9, 12, 12, 1}, {11, 12, 12, 1}, {0, 9, 12, 1}, {0, 11, 12, 1},
                 {9, 12, 13, 1}, {11, 12, 13, 1}},
                {{1, 11, 12, 4}, {5, 11, 12, 4}, {1, 5, 12, 4}, {1, 7, 12, 4}, {1, 9, 12, 4}, {5, 9, 12, 4}},
                {},
                1,
                {{9, 11, 12, 1}, {10, 11, 12, 1}, {1, 3, 12, 1}, {2, 3, 12, 1}, {5, 7, 12, 1}, {6, 7, 12, 1},
                 {9, 10, 11, 1}, {9, 10, 12, 1}},
                false};
    case 14:
        return {{{0, 8, 13, 1}, {0, 10, 13, 1}, {10, 13, 14, 1}, {12, 13, 14, 1}},
                {{1, 10, 13, 4}, {5, 10, 13, 4}, {0, 12, 13, 1}, {1, 12, 13, 3}, {4, 12, 13, 4}, {8, 12, 13, 4},
                 {1, 6, 13, 4}, {1, 8, 13, 4}},
                {},
                1,
                {{1, 4, 13, 1}, {2, 4, 13, 1}, {5, 8, 13, 1}, {6, 8, 13, 1}, {9, 10, 13, 1}, {1, 2, 13, 1},
                 {3, 4, 13, 1}, {5, 6, 13, 1}, {7, 8, 13, 1}, {10, 11, 12, 1}, {10, 11, 13, 1}, {10, 11, 13, 1}},
                false};
    case 15:
        return {{{0, 0, 13, 1}, {0, 0, 14, 1}, {0, 13, 13, 1}, {0, 14, 14, 1}, {0, 13, 15, 1}, {0, 14, 15, 1},
                 {13, 13, 15, 1}, {14, 14, 15, 1}, {13, 15, 15, 1}, {14, 15, 15, 1}, {9, 9, 14, 1}, {11, 11, 14, 1},
                 {9, 14, 14, 1}, {11, 14, 14, 1}, {0, 9, 14, 1}, {0, 11, 14, 1}, {13, 13, 14, 1}, {13, 14, 14, 1},
                 {0, 13, 14, 1}, {13, 14, 15, 1}},
                {{1, 11, 14, 4}, {5, 11, 14, 4}, {1, 13, 14, 4}, {5, 13, 14, 4}, {9, 13, 14, 4}, {1, 5, 14, 4},
                 {1, 7, 14, 4}, {1, 9, 14, 4}, {5, 9, 14, 4}},
                {},
                1,
                {{9, 11, 14, 1}, {10, 11, 14, 1}, {1, 3, 14, 1}, {2, 3, 14, 1}, {5, 7, 14, 1}, {6, 7, 14, 1},
                 {9, 14, 15, 1}, {11, 14, 15, 1}},
                true};
    case 16:
        return {{{0, 0, 13, 1}, {0, 0, 14, 1}, {0, 13, 13, 1}, {0, 14, 14, 1}, {0, 13, 16, 1}, {0, 14, 16, 1},
                 {13, 13, 16, 1}, {14, 14, 16, 1}, {13, 16, 16, 1}, {14, 16, 16, 1}, {13, 13, 14, 1}, {13, 13, 15, 1},
                 {13, 14, 14, 1}, {13, 15, 15, 1}, {0, 13, 14, 1}, {0, 13, 15, 1}, {13, 14, 16, 1}, {13, 15, 16, 1},
                 {10, 15, 16, 1}, {12, 15, 16, 1}},
                {{1, 10, 15, 4}, {5, 10, 15, 4}, {1, 12, 15, 4}, {5, 12, 15, 4}, {14, 14, 15, 1}, {1, 14, 15, 3},
                 {4, 14, 15, 4}, {8, 14, 15, 4}, {1, 6, 15, 4}, {1, 8, 15, 4}},
                {{14, 15, 15, 1}, {14, 15, 16, 1}},
                0,
                {{9, 12, 15, 1}, {10, 12, 15, 1}, {12, 14, 15, 1}, {13, 14, 15, 1}, {1, 4, 15, 1}, {2, 4, 15, 1},
                 {5, 8, 15, 1}, {6, 8, 15, 1}, {9, 10, 15, 1}, {11, 12, 15, 1}, {1, 2, 15, 1}, {3, 4, 15, 1}},
                false};
    default: return {};
    }
}

constexpr void add_items(CandidateList& l, const ItemList& items)
{
    for (int t = 0; t < items.size; ++t)
        for (int c = 0; c < items.item[t].count; ++c)
            l.add(items.item[t].i + c, items.item[t].j, items.item[t].k);
}

// Leftover pairs of the four-run rows, in row order.
constexpr CandidateList four_run_pairs(int n)
{
    CandidateList l;
    for (int i = 1; i <= n - 3; ++i) {
        for (int j = i + 1; j <= n - 2; ++j) {
            const int left = (n - 1 - j) % 4;
            if (left >= 2) {
                l.add(i, j, n - left);
                l.add(i, j, n - left + 1);
            }
        }
    }
    return l;
}

// Kind c.
constexpr CandidateList four_run_list(int n)
{
    CandidateList l;
    switch (n) {
    case 2:
        add_items(l, {{0, 0, 1, 1}, {1, 1, 2, 1}, {0, 1, 1, 1}, {1, 2, 2, 1}});
        return l;
    case 3:
        add_items(l, {{0, 0, 1, 1}, {0, 0, 2, 1}, {0, 1, 1, 1}, {0, 2, 2, 1}, {0, 1, 3, 1}, {0, 2, 3, 1},
                      {1, 1, 3, 1}, {2, 2, 3, 1}, {1, 1, 2, 1}, {1, 2, 2, 1}, {0, 1, 2, 1}, {1, 2, 3, 1}});
        return l;
    case 4:
        add_items(l, {{0, 0, 1, 1}, {0, 0, 2, 1}, {0, 1, 1, 1}, {0, 2, 2, 1}, {0, 1, 4, 1}, {0, 2, 4, 1},
                      {1, 1, 4, 1}, {2, 2, 4, 1}, {1, 4, 4, 1}, {2, 4, 4, 1}, {1, 1, 2, 1}, {1, 1, 3, 1},
                      {1, 2, 2, 1}, {1, 3, 3, 1}, {0, 1, 2, 1}, {0, 1, 3, 1}, {1, 2, 4, 1}, {1, 3, 4, 1},
                      {0, 0, 3, 1}, {3, 3, 4, 1}, {0, 3, 3, 1}, {3, 4, 4, 1}, {0, 3, 4, 1}, {0, 2, 3, 1},
                      {2, 2, 3, 1}, {1, 2, 3, 1}, {2, 3, 3, 1}, {2, 3, 4, 1}});
        return l;
    case 5:
        add_items(l, {{1, 1, 4, 1}, {3, 3, 4, 1}, {1, 4, 4, 1}, {3, 4, 4, 1}, {0, 1, 4, 1}, {0, 3, 4, 1},
                      {1, 4, 5, 1}, {3, 4, 5, 1}, {1, 3, 4, 1}, {2, 3, 4, 1}, {1, 2, 3, 1}, {1, 2, 4, 1}});
        return l;
    case 6:
        add_items(l, {{0, 5, 6, 1}, {0, 2, 5, 1}, {2, 5, 6, 1}, {4, 5, 6, 1}, {0, 4, 5, 1}, {1, 4, 5, 3},
                      {1, 2, 3, 1}, {1, 2, 4, 1}, {1, 3, 4, 1}, {1, 3, 5, 1}, {1, 2, 5, 1}, {2, 3, 4, 1},
                      {2, 3, 5, 1}, {2, 3, 5, 1}});
        return l;
    default: break;
    }
    if (n < 7 || n > 16)
        return l;
    const FourRunShape shape = four_run_shape(n);
    add_items(l, shape.extras);
    for (int i = 1; i <= n - 3; ++i)
        for (int j = i + 1; j <= n - 2; ++j)
            for (int t = 0; t < (n - 1 - j) / 4 * 4; ++t)
                l.add(i, j, j + 1 + t);
    add_items(l, shape.column);
    add_items(l, shape.pair_head);
    const CandidateList pairs = four_run_pairs(n);
    for (int t = 0; t < pairs.size - 2 * shape.pairs_dropped; ++t)
        l.add(pairs.item[t].i, pairs.item[t].j, pairs.item[t].k);
    add_items(l, shape.rest);
    return l;
}

// Kind d.
constexpr CandidateList remainder_list(int n)
{
    CandidateList l;
    switch (n) {
    case 2: add_items(l, {{0, 1, 2, 1}, {1, 1, 1, 1}}); break;
    case 3: add_items(l, {{1, 3, 3, 1}, {2, 3, 3, 1}}); break;
    case 8: add_items(l, {{1, 2, 7, 1}, {3, 4, 7, 1}}); break;
    case 10: add_items(l, {{5, 6, 9, 1}}); break;
    case 11: add_items(l, {{9, 11, 11, 1}, {10, 11, 11, 1}}); break;
    case 16: add_items(l, {{5, 6, 15, 1}, {7, 8, 15, 1}}); break;
    case 7:
    case 15: {
        const CandidateList pairs = four_run_pairs(n);
        for (int t = pairs.size - 2; t < pairs.size; ++t)
            l.add(pairs.item[t].i, pairs.item[t].j, pairs.item[t].k);
        break;
    }
    default: break;
    }
    return l;
}

constexpr CandidateList candidate_list(int n, int kind)
{
    switch (kind) {
    case kKindA: return two_run_list(n);
    case kKindB: return three_run_list(n);
    case kKindC: return four_run_list(n);
    default: return remainder_list(n);
    }
}

constexpr int candidate_count(int n, int kind) { return candidate_list(n, kind).size; }

// Offsets per candidate.
constexpr int record_step(int n, int kind)
{
    const int extra = n == 16 ? 1 : 0;
    return (kind == kKindA ? 3 : kind == kKindB ? 4 : 5) + extra;
}

// Runs present in the candidates of kind a (by pattern) and kind b (by group),
// bit r for run r.
constexpr unsigned kTwoRunMasks[5] = {0b1100, 0b1010, 0b0110, 0b0101, 0b0011};
constexpr unsigned kThreeRunMasks[4] = {0b1101, 0b1011, 0b1110, 0b0111};

// Runs present in candidate c of a table.
constexpr unsigned run_mask(int n, int kind, int candidate)
{
    if (kind == kKindA)
        return kTwoRunMasks[candidate / two_run_splits(n)];
    if (kind == kKindB) {
        int end = 0;
        for (int group = 0; group < 4; ++group) {
            end += three_run_group_size(n, group);
            if (candidate < end)
                return kThreeRunMasks[group];
        }
    }
    return 0b1111;
}

// --- Reciprocal determinants of 16 unit-weight colours --------------------------

// 81 x the determinant alpha2 x beta2 - alphabeta^2 of a partition of 16
// unit-weight colours (an integer).
constexpr int determinant_81(int i, int j, int k)
{
    const int c0 = i, c1 = j - i, c2 = k - j, c3 = 16 - k;
    return (9 * c0 + 4 * c1 + c2) * (c1 + 4 * c2 + 9 * c3) - 4 * (c1 + c2) * (c1 + c2);
}

constexpr int kMaxDeterminant81 = 144 * 144;
constexpr int kMaxReciprocalDeterminants = 128;

// Distinct determinants in order of first use by the tables of 16 colours
// (a, b, c, d), and the index of each.
struct DeterminantIndex {
    int16_t index_of[kMaxDeterminant81 + 1]{};
    int32_t value[kMaxReciprocalDeterminants]{};
    int size = 0;
};

constexpr DeterminantIndex build_determinant_index()
{
    DeterminantIndex d;
    for (int16_t& x : d.index_of)
        x = -1;
    for (int kind = kKindA; kind <= kKindD; ++kind) {
        const CandidateList l = candidate_list(16, kind);
        for (int c = 0; c < l.size; ++c) {
            const int v = determinant_81(l.item[c].i, l.item[c].j, l.item[c].k);
            if (d.index_of[v] < 0) {
                d.index_of[v] = static_cast<int16_t>(d.size);
                d.value[d.size++] = v;
            }
        }
    }
    return d;
}

inline constexpr DeterminantIndex kDeterminantIndex = build_determinant_index();
constexpr int kReciprocalDeterminantCount = kDeterminantIndex.size;

struct ReciprocalDeterminants {
    float value[kReciprocalDeterminantCount];
};

constexpr ReciprocalDeterminants build_reciprocal_determinants()
{
    ReciprocalDeterminants r{};
    for (int t = 0; t < kReciprocalDeterminantCount; ++t)
        r.value[t] = nearest_float(81, kDeterminantIndex.value[t]);
    return r;
}

// --- Tables ---------------------------------------------------------------------

template <int Candidates, int Step>
struct PartitionTable {
    uint64_t records[Candidates * Step];
    uint8_t triples[Candidates * 3];
};

template <int N, int Kind>
constexpr auto build_table()
{
    constexpr CandidateList list = candidate_list(N, Kind);
    constexpr int step = record_step(N, Kind);
    PartitionTable<list.size, step> t{};
    int group_end[4] = {0, 0, 0, 0};
    for (int g = 0, end = 0; g < 4; ++g)
        group_end[g] = end += three_run_group_size(N, g);
    for (int c = 0; c < list.size; ++c) {
        const int i = list.item[c].i, j = list.item[c].j, k = list.item[c].k;
        unsigned mask = 0b1111;
        if constexpr (Kind == kKindA)
            mask = kTwoRunMasks[c / two_run_splits(N)];
        if constexpr (Kind == kKindB) {
            int group = 0;
            while (c >= group_end[group])
                ++group;
            mask = kThreeRunMasks[group];
        }
        uint64_t* rec = t.records + c * step;
        int f = 0;
        if (mask & 1)
            rec[f++] = sums_offset(N, 0, i);
        if (mask & 2)
            rec[f++] = thirds_offset(N, i, j);
        if (mask & 4)
            rec[f++] = thirds_offset(N, j, k);
        if (mask & 8)
            rec[f++] = sums_offset(N, k, N);
        rec[f++] = alpha_beta_offset(N, i, k);
        if (N == 16)
            rec[f++] = uint64_t{4} * static_cast<uint64_t>(kDeterminantIndex.index_of[determinant_81(i, j, k)]);
        t.triples[3 * c] = list.item[c].i;
        t.triples[3 * c + 1] = list.item[c].j;
        t.triples[3 * c + 2] = list.item[c].k;
    }
    return t;
}

template <int N, int Kind>
inline constexpr auto kTable = build_table<N, Kind>();

} // namespace cluster_tables

// Reciprocal determinants of the 16-colour partitions, indexed through the
// last offset of the 16-colour records.
inline constexpr cluster_tables::ReciprocalDeterminants cluster_reciprocal_determinants =
    cluster_tables::build_reciprocal_determinants();
