#pragma once
// Vector cluster-search kernels of 2 to 16 colours, written once.
//
// Every kernel is an instance of one of two templates over
//   L      a lane policy: vectors of L::kWidth candidates, four floats each
//          (red, green, blue, weight), and one 4-float record type;
//   Fma    the build: false rounds the scaled endpoints to the nearest
//          integer with ties to even and fuses nothing; true truncates
//          fma(v, scale, 0.5) and fuses the multiply-adds listed below;
//   N      the colour count;
//   Kind   the table kind (cluster_tables::kKindA .. kKindD) or the split
//          search (search_ends);
//   Trace  told the error of every candidate in evaluation order (the
//          encoder's instances tell nobody).
// The group files instantiate it with AVX lanes (two candidates per 256-bit
// vector; one per 128-bit vector for the remainder tables and the splits of
// three colours; eight per vector, one channel each, for tables a to c and
// the other splits, see "Eight candidates per vector"); the tests
// instantiate it with scalar lanes as the model of each build.
//
// Every candidate is read from its own table record: the offsets of its
// runs, its alpha-beta float and (16 colours) its reciprocal determinant,
// and the bytes it stores come from its own triple (the eight-candidate walk
// reads offsets a quad shares once, and 16-bit copies of the tables' own
// values). Candidates are compared
// four at a time: the first of a group with the lowest error is its winner,
// which replaces the record only with a strictly lower error (or when the
// comparison is unordered), so the whole walk equals a one-by-one scan in
// table order.
//
// Where three run records meet in a sum, the order of the two additions is
// fixed per section of a table (cluster c stands for its run's term):
//   QuadOrder     alpha = (c0 + c1) + c2, beta = (c1 + c2) + c3
//   ColumnOrder   alpha = (c1 + c2) + c0, beta = (c2 + c3) + c1
//   PlainOrder    alpha = (c1 + c2) + c0, beta = (c1 + c2) + c3
//   EndsOrder     alpha = (c1 + c2) + c0, beta = (c3 + c1) + c2
// The four-run tables of 7 to 16 colours use them in their runs of four
// consecutive k, their columns of a common k = n - 1, and everywhere else;
// the four-run table of 6 colours takes ColumnOrder in its second group
// (common k = 5), the one of 4 colours EndsOrder in its fourth and sixth
// groups; the two- and three-run tables and the remainder tables always use
// PlainOrder (a run that is absent from a whole section is left out, an empty
// run of a candidate adds its zero record).

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "codec/cluster_tables.h"
#include "codec/dxtenc.h"

namespace cluster_search {

enum class Order : uint8_t { Quad, Column, Plain, Ends };

// A stretch of candidates of one table with the same present runs (bit r for
// run r) and the same order of additions.
struct Section {
    int begin = 0;
    int count = 0;
    unsigned mask = 0b1111;
    Order order = Order::Plain;
};

struct Sections {
    Section item[8]{};
    int size = 0;
    constexpr void add(int count, unsigned mask, Order order)
    {
        if (count == 0)
            return;
        const int begin = size ? item[size - 1].begin + item[size - 1].count : 0;
        item[size++] = Section{begin, count, mask, order};
    }
};

constexpr int item_total(const cluster_tables::ItemList& items)
{
    int total = 0;
    for (int t = 0; t < items.size; ++t)
        total += items.item[t].count;
    return total;
}

// The sections of a table of count n (2 to 16).
constexpr Sections table_sections(int n, int kind)
{
    using namespace cluster_tables;
    Sections s;
    if (kind == kKindC && n == 6) {
        s.add(4, 0b1111, Order::Plain);
        s.add(4, 0b1111, Order::Column); // (0..3, 4, 5)
        s.add(8, 0b1111, Order::Plain);
        return s;
    }
    if (kind == kKindC && n == 4) {
        s.add(12, 0b1111, Order::Plain);
        s.add(4, 0b1111, Order::Ends); // (1, 2, 2) .. (0, 1, 3)
        s.add(4, 0b1111, Order::Plain);
        s.add(4, 0b1111, Order::Ends); // (0, 3, 3) .. (0, 2, 3)
        s.add(4, 0b1111, Order::Plain);
        return s;
    }
    if (kind == kKindC && n < 7) {
        s.add(candidate_count(n, kind), 0b1111, Order::Plain);
        return s;
    }
    switch (kind) {
    case kKindA:
        for (unsigned mask : kTwoRunMasks)
            s.add(two_run_splits(n), mask, Order::Plain);
        break;
    case kKindB:
        for (int group = 0; group < 4; ++group)
            s.add(three_run_group_size(n, group), kThreeRunMasks[group], Order::Plain);
        break;
    case kKindC: {
        const FourRunShape shape = four_run_shape(n);
        int quads = 0;
        for (int i = 1; i <= n - 3; ++i)
            for (int j = i + 1; j <= n - 2; ++j)
                quads += (n - 1 - j) / 4 * 4;
        const int extras = item_total(shape.extras);
        const int column = item_total(shape.column);
        s.add(extras, 0b1111, Order::Plain);
        s.add(quads, 0b1111, Order::Quad);
        s.add(column, 0b1111, Order::Column);
        s.add(candidate_count(n, kKindC) - extras - quads - column, 0b1111, Order::Plain);
        break;
    }
    default:
        s.add(candidate_count(n, kind), 0b1111, Order::Plain);
        break;
    }
    return s;
}

// Split candidates i (front run [0, i) at the start, the rest at the end) in
// evaluation order: 16 colours take the one-colour runs last.
struct SplitOrder {
    int item[15]{};
    int size = 0;
};

constexpr SplitOrder split_order(int n)
{
    SplitOrder o;
    if (n == 16) {
        for (int i = 2; i <= 14; ++i)
            o.item[o.size++] = i;
        o.item[o.size++] = 1;
        o.item[o.size++] = 15;
    } else {
        for (int i = 1; i < n; ++i)
            o.item[o.size++] = i;
    }
    return o;
}

// --- Evaluation core ------------------------------------------------------------------

// Per-channel constants of the 5:6:5 grid.
template <class L>
struct Grid {
    typename L::V scale = L::constant(31.0f, 63.0f, 31.0f, 0.0f);
    typename L::V step = L::constant(std::bit_cast<float>(0x3D042108u), std::bit_cast<float>(0x3C820821u),
                                     std::bit_cast<float>(0x3D042108u), 0.0f);
};

// Snaps values to the grid. The AVX build rounds v * scale to the nearest
// integer, ties to even; the FMA build truncates fma(v, scale, 0.5), and with
// IntClamp (the remainder tables) clamps that integer to 0 .. (31, 63, 31, 0)
// instead of relying on a clamped v.
template <class L, bool Fma, bool IntClamp = false>
[[gnu::always_inline]] inline typename L::V quantise(typename L::V v)
{
    const Grid<L> g;
    if constexpr (!Fma)
        return L::mul(L::round_even(L::mul(v, g.scale)), g.step);
    else if constexpr (IntClamp)
        return L::mul(L::trunc_clamped(L::fmadd(v, g.scale, L::splat(0.5f))), g.step);
    else
        return L::mul(L::trunc(L::fmadd(v, g.scale, L::splat(0.5f))), g.step);
}

// Endpoints and per-channel errors of L::kWidth candidates of a table kind
// from their alpha sums ax (alpha2 in lane 3), beta sums bx (beta2 in lane
// 3), alpha-beta x and, with a table, their reciprocal determinants.
template <class L, bool Fma, bool HasDets, bool IntClamp>
[[gnu::always_inline]] inline void fit_partition(typename L::V ax, typename L::V bx, typename L::V x, typename L::V inv,
                                                 typename L::V& qa, typename L::V& qb, typename L::V& err)
{
    using V = typename L::V;
    const V a2 = L::lane3(ax);
    const V b2 = L::lane3(bx);
    const V one = L::splat(1.0f);
    const V zero = L::splat(0.0f);
    V a, b;
    if constexpr (!Fma) {
        if constexpr (!HasDets)
            inv = L::div(one, L::sub(L::mul(b2, a2), L::mul(x, x)));
        a = L::mul(L::sub(L::mul(b2, ax), L::mul(bx, x)), inv);
        b = L::mul(L::sub(L::mul(a2, bx), L::mul(ax, x)), inv);
    } else {
        if constexpr (!HasDets)
            inv = L::div(one, L::fnmadd(x, x, L::mul(b2, a2)));
        a = L::mul(L::fnmadd(bx, x, L::mul(b2, ax)), inv);
        b = L::mul(L::fnmadd(ax, x, L::mul(a2, bx)), inv);
    }
    constexpr bool int_clamp = Fma && IntClamp;
    if constexpr (!int_clamp) {
        a = L::max(L::min(a, one), zero);
        // The AVX build keeps a NaN of b (no input of the driver makes one).
        b = Fma ? L::max(L::min(b, one), zero) : L::max(zero, L::min(one, b));
    }
    qa = quantise<L, Fma, int_clamp>(a);
    qb = quantise<L, Fma, int_clamp>(b);
    if constexpr (!Fma) {
        const V t = L::sub(L::sub(L::mul(L::mul(qa, qb), x), L::mul(qa, ax)), L::mul(bx, qb));
        const V u = L::add(L::mul(L::mul(qb, qb), b2), L::mul(L::mul(qa, qa), a2));
        err = L::add(L::add(t, t), u);
    } else {
        const V t = L::fnmadd(qb, bx, L::fnmadd(qa, ax, L::mul(L::mul(qa, qb), x)));
        const V u = L::fmadd(L::mul(qa, qa), a2, L::mul(b2, L::mul(qb, qb)));
        err = L::fmadd(t, L::splat(2.0f), u);
    }
}

// Endpoints and per-channel errors of L::kWidth splits from their front and
// back run sums; for 16 colours the reciprocal run lengths and the lengths.
// With IntClamp the FMA build limits the truncated integers instead of the
// means (the same values: a mean is never negative).
template <class L, bool Fma, bool Unit, bool IntClamp = false>
[[gnu::always_inline]] inline void fit_split(typename L::V front, typename L::V back, typename L::V front_scale,
                                             typename L::V back_scale, typename L::V front_weight,
                                             typename L::V back_weight, typename L::V& qa, typename L::V& qb,
                                             typename L::V& err)
{
    using V = typename L::V;
    const V one = L::splat(1.0f);
    V mf, mb, wf, wb;
    if constexpr (Unit) {
        mf = L::mul(front, front_scale);
        mb = L::mul(back, back_scale);
        wf = front_weight;
        wb = back_weight;
    } else {
        wf = L::lane3(front);
        wb = L::lane3(back);
        mf = L::div(front, wf);
        mb = L::div(back, wb);
    }
    if constexpr (Fma && IntClamp) {
        qa = quantise<L, true, true>(mf);
        qb = quantise<L, true, true>(mb);
    } else {
        qa = quantise<L, Fma>(L::min(mf, one));
        qb = quantise<L, Fma>(L::min(mb, one));
    }
    const V squares = L::add(L::mul(L::mul(wf, qa), qa), L::mul(L::mul(wb, qb), qb));
    if constexpr (!Fma) {
        const V t = L::sub(L::neg(L::mul(front, qa)), L::mul(back, qb));
        err = L::add(L::add(t, t), squares);
    } else {
        const V t = L::fnmadd(back, qb, L::neg(L::mul(front, qa)));
        const V s = Unit ? squares : L::fmadd(L::mul(wf, qa), qa, L::mul(L::mul(wb, qb), qb));
        err = L::fmadd(t, L::splat(2.0f), s);
    }
}

// --- Selection --------------------------------------------------------------------------

// Up to four evaluated candidates of one group, in evaluation order: their
// snapped endpoints stay in vectors until one of them is stored.
template <class L>
struct Group {
    typename L::V qa[4 / L::kWidth];
    typename L::V qb[4 / L::kWidth];
    float error[4];
    const uint8_t* triple[4];
    int size;
};

template <class L, class Trace>
[[gnu::always_inline]] inline void keep_best(const Group<L>& g, ClusterBestFit* best, uint8_t* best_triple)
{
    for (int c = 0; c < g.size; ++c)
        Trace::candidate(g.triple[c], g.error[c]);
    int h = 0;
    for (int c = 1; c < g.size; ++c)
        if (g.error[h] > g.error[c])
            h = c;
    if (g.error[h] >= best->error)
        return;
    alignas(32) float lanes[4 * L::kWidth];
    const int vec = h / L::kWidth, at = 4 * (h % L::kWidth);
    L::store(lanes, g.qa[vec]);
    std::memcpy(best->start, lanes + at, 16);
    L::store(lanes, g.qb[vec]);
    std::memcpy(best->end, lanes + at, 16);
    best->error = g.error[h];
    best_triple[0] = g.triple[h][0];
    best_triple[1] = g.triple[h][1];
    best_triple[2] = g.triple[h][2];
}

// The same for candidates held one per lane (channel c of every candidate in
// qa[c] and qb[c]): the first `live` lanes, in groups of `group` lanes with a
// shorter last group; `triple(lane)` is the lane's candidate.
template <class L, class Trace, class TripleOf>
[[gnu::always_inline]] inline void keep_best_soa(const typename L::V& error, const typename L::V (&qa)[3],
                                                 const typename L::V (&qb)[3], int live, int group, TripleOf triple,
                                                 ClusterBestFit* best, uint8_t* best_triple)
{
    alignas(32) float e[8];
    L::store(e, error);
    for (int g = 0; g < live; g += group) {
        const int end = live - g < group ? live : g + group;
        for (int c = g; c < end; ++c)
            Trace::candidate(triple(c), e[c]);
        int h = g;
        for (int c = g + 1; c < end; ++c)
            if (e[h] > e[c])
                h = c;
        if (e[h] >= best->error)
            continue;
        alignas(32) float lanes[8];
        for (int c = 0; c < 3; ++c) {
            L::store(lanes, qa[c]);
            best->start[c] = lanes[h];
            L::store(lanes, qb[c]);
            best->end[c] = lanes[h];
        }
        best->start[3] = 0.0f;
        best->end[3] = 0.0f;
        best->error = e[h];
        const uint8_t* t = triple(h);
        best_triple[0] = t[0];
        best_triple[1] = t[1];
        best_triple[2] = t[2];
    }
}

// The candidate errors of a group from the per-channel errors, (r + g) + b,
// formed in lane 0 of each candidate.
template <class L>
[[gnu::always_inline]] inline void put_errors(Group<L>& g, int at, typename L::V channel)
{
    alignas(32) float lanes[4 * L::kWidth];
    L::store(lanes, L::add(L::add(channel, L::swap_pairs(channel)), L::lane2(channel)));
    for (int w = 0; w < L::kWidth; ++w)
        g.error[at + w] = lanes[4 * w];
}

// --- Table kinds --------------------------------------------------------------------------

// The float at a byte offset (offsets are multiples of 4; no rounding down).
[[gnu::always_inline]] inline const float* float_at(const float* base, uint64_t offset)
{
    return reinterpret_cast<const float*>(reinterpret_cast<const char*>(base) + offset);
}

template <class L>
[[gnu::always_inline]] inline typename L::R record_at(const float* sums, uint64_t offset)
{
    return L::load(float_at(sums, offset));
}

// The alpha sum of terms t0, t1, t2 and the beta sum of u1, u2, u3 of a
// candidate whose present runs are Mask (bit r for run r), added in the
// order O of its table; a missing term is left out of its sum.
template <unsigned Mask, Order O, class T, class Add>
[[gnu::always_inline]] inline void add_in_order(T t0, T t1, T t2, T u1, T u2, T u3, Add add, T& ax, T& bx)
{
    struct Term {
        T v;
        bool present;
    };
    const auto plus = [add](Term p, Term q) -> Term {
        if (!p.present)
            return q;
        if (!q.present)
            return p;
        return {add(p.v, q.v), true};
    };
    constexpr bool h0 = Mask & 1u, h1 = Mask & 2u, h2 = Mask & 4u, h3 = Mask & 8u;
    const Term a0{t0, h0}, a1{t1, h1}, a2{t2, h2}, b1{u1, h1}, b2{u2, h2}, b3{u3, h3};
    if constexpr (O == Order::Quad) {
        ax = plus(plus(a0, a1), a2).v;
        bx = plus(plus(b1, b2), b3).v;
    } else if constexpr (O == Order::Column) {
        ax = plus(plus(a1, a2), a0).v;
        bx = plus(plus(b2, b3), b1).v;
    } else if constexpr (O == Order::Ends) {
        ax = plus(plus(a1, a2), a0).v;
        bx = plus(plus(b3, b1), b2).v;
    } else {
        ax = plus(plus(a1, a2), a0).v;
        bx = plus(plus(b1, b2), b3).v;
    }
}

// Alpha and beta sums, alpha-beta and reciprocal determinant of one table
// candidate whose present runs are Mask.
template <class L, int N, unsigned Mask, Order O>
[[gnu::always_inline]] inline void candidate_sums(const float* sums, const float* dets, const uint64_t* o,
                                                  typename L::R& ax, typename L::R& bx, float& x, float& inv)
{
    using R = typename L::R;
    // Terms: alpha t0 (run 0 plain), t1 (run 1 two-thirds), t2 (run 2 third);
    // beta u1 (run 1 third), u2 (run 2 two-thirds), u3 (run 3 plain).
    constexpr bool h0 = Mask & 1u, h1 = Mask & 2u, h2 = Mask & 4u, h3 = Mask & 8u;
    int f = 0;
    R t0{}, t1{}, t2{}, u1{}, u2{}, u3{};
    if constexpr (h0)
        t0 = record_at<L>(sums, o[f++]);
    if constexpr (h1) {
        u1 = record_at<L>(sums, o[f]);
        t1 = record_at<L>(sums, o[f++] + 16);
    }
    if constexpr (h2) {
        t2 = record_at<L>(sums, o[f]);
        u2 = record_at<L>(sums, o[f++] + 16);
    }
    if constexpr (h3)
        u3 = record_at<L>(sums, o[f++]);
    x = *float_at(sums, o[f++]);
    inv = 0.0f;
    if constexpr (N == 16)
        inv = *float_at(dets, o[f]);
    add_in_order<Mask, O>(t0, t1, t2, u1, u2, u3, [](R p, R q) { return L::add_r(p, q); }, ax, bx);
}

// Evaluates `count` candidates (at most L::kWidth) into the group from
// position `at` on.
template <class L, bool Fma, int N, unsigned Mask, Order O, bool IntClamp>
[[gnu::always_inline]] inline void evaluate_vector(Group<L>& g, int at, const float* sums, const float* dets,
                                                   const uint64_t* records, int step)
{
    using R = typename L::R;
    R ax[L::kWidth], bx[L::kWidth];
    float x[L::kWidth], inv[L::kWidth];
    for (int w = 0; w < L::kWidth; ++w)
        candidate_sums<L, N, Mask, O>(sums, dets, records + w * step, ax[w], bx[w], x[w], inv[w]);
    typename L::V qa, qb, err;
    fit_partition<L, Fma, N == 16, IntClamp>(L::join(ax), L::join(bx), L::splat_each(x), L::splat_each(inv), qa, qb,
                                             err);
    g.qa[at / L::kWidth] = qa;
    g.qb[at / L::kWidth] = qb;
    put_errors<L>(g, at, err);
}

template <class L, bool Fma, int N, int Kind, class Trace, Section S>
inline void walk_section(ClusterBestFit* best, uint8_t* best_triple, const float* sums, const float* dets,
                         const uint64_t* records, const uint8_t* triples)
{
    constexpr int step = cluster_tables::record_step(N, Kind);
    constexpr bool int_clamp = Kind == cluster_tables::kKindD;
    constexpr int group_size = S.count < 4 ? S.count : 4;
    static_assert(S.count % group_size == 0, "a section holds whole groups");
    static_assert(group_size % L::kWidth == 0, "a group holds whole vectors");
    for (int first = S.begin; first < S.begin + S.count; first += group_size) {
        Group<L> g;
        g.size = group_size;
        for (int at = 0; at < group_size; at += L::kWidth)
            evaluate_vector<L, Fma, N, S.mask, S.order, int_clamp>(g, at, sums, dets, records + (first + at) * step,
                                                                   step);
        for (int c = 0; c < group_size; ++c)
            g.triple[c] = triples + 3 * (first + c);
        keep_best<L, Trace>(g, best, best_triple);
    }
}

// --- Eight candidates per vector ----------------------------------------------------------
//
// Lane policies with kSoa (the 256-bit AVX lanes) also walk the two-, three-
// and four-run tables eight candidates at a time, one channel per vector:
// the sums of candidates c and c + 4 are added as one vector pair, exactly as
// above, then turned into channel vectors (lane l holding candidate l). Each
// lane performs the operations of fit_partition on its candidate's channel
// in the same order, so the errors and endpoints are bit for bit those of
// the four-float layout, and the groups of four are compared as keep_best
// does. When the trace is silent, eight candidates none of which beats the
// record are passed over with one comparison.

template <class Trace>
constexpr bool silent_trace()
{
    if constexpr (requires { Trace::kSilent; })
        return Trace::kSilent;
    else
        return false;
}

template <class L>
concept SoaLanes = requires { L::kSoa; };

// The alpha and beta sums of candidates lo (lanes 0-3) and hi (lanes 4-7)
// whose present runs are Mask, in the addition order O.
// Fields with bit f in Same are read from the records lead_lo and lead_hi of
// the candidates' quads, which hold the same offsets (the compiler then loads
// them once for all four pairs).
template <class L, unsigned Mask, Order O, unsigned Same, class Offset>
[[gnu::always_inline]] inline void pair_sums(const float* sums, const Offset* lo, const Offset* hi,
                                             const Offset* lead_lo, const Offset* lead_hi, typename L::V& ax,
                                             typename L::V& bx)
{
    using V = typename L::V;
    constexpr bool h0 = Mask & 1u, h1 = Mask & 2u, h2 = Mask & 4u, h3 = Mask & 8u;
    const auto load = [sums](uint64_t a, uint64_t b) { return L::pair(float_at(sums, a), float_at(sums, b)); };
    const auto lo_of = [&](int f) -> uint64_t { return (Same >> f) & 1u ? lead_lo[f] : lo[f]; };
    const auto hi_of = [&](int f) -> uint64_t { return (Same >> f) & 1u ? lead_hi[f] : hi[f]; };
    int f = 0;
    V t0{}, t1{}, t2{}, u1{}, u2{}, u3{};
    if constexpr (h0) {
        t0 = load(lo_of(f), hi_of(f));
        ++f;
    }
    if constexpr (h1) {
        u1 = load(lo_of(f), hi_of(f));
        t1 = load(lo_of(f) + 16, hi_of(f) + 16);
        ++f;
    }
    if constexpr (h2) {
        t2 = load(lo_of(f), hi_of(f));
        u2 = load(lo_of(f) + 16, hi_of(f) + 16);
        ++f;
    }
    if constexpr (h3)
        u3 = load(lo_of(f), hi_of(f));
    add_in_order<Mask, O>(t0, t1, t2, u1, u2, u3, [](V p, V q) { return L::add(p, q); }, ax, bx);
}

// fit_partition of eight candidates, channel c of each in ax[c], bx[c]
// (alpha2 and beta2 in ax[3] and bx[3]): per lane the same operations.
template <class L, bool Fma, bool HasDets>
[[gnu::always_inline]] inline void fit_partition_soa(const typename L::V* ax, const typename L::V* bx,
                                                     typename L::V x, typename L::V inv, typename L::V* qa,
                                                     typename L::V* qb, typename L::V& error)
{
    using V = typename L::V;
    const V a2 = ax[3];
    const V b2 = bx[3];
    const V one = L::splat(1.0f);
    const V zero = L::splat(0.0f);
    if constexpr (!HasDets) {
        if constexpr (!Fma)
            inv = L::div(one, L::sub(L::mul(b2, a2), L::mul(x, x)));
        else
            inv = L::div(one, L::fnmadd(x, x, L::mul(b2, a2)));
    }
    V channel[3];
    for (int c = 0; c < 3; ++c) {
        const V scale = L::splat(c == 1 ? 63.0f : 31.0f);
        const V step = L::splat(std::bit_cast<float>(c == 1 ? 0x3C820821u : 0x3D042108u));
        V a, b;
        if constexpr (!Fma) {
            a = L::mul(L::sub(L::mul(b2, ax[c]), L::mul(bx[c], x)), inv);
            b = L::mul(L::sub(L::mul(a2, bx[c]), L::mul(ax[c], x)), inv);
            a = L::max(L::min(a, one), zero);
            b = L::max(zero, L::min(one, b));
            qa[c] = L::mul(L::round_even(L::mul(a, scale)), step);
            qb[c] = L::mul(L::round_even(L::mul(b, scale)), step);
            const V t = L::sub(L::sub(L::mul(L::mul(qa[c], qb[c]), x), L::mul(qa[c], ax[c])), L::mul(bx[c], qb[c]));
            const V u = L::add(L::mul(L::mul(qb[c], qb[c]), b2), L::mul(L::mul(qa[c], qa[c]), a2));
            channel[c] = L::add(L::add(t, t), u);
        } else {
            a = L::mul(L::fnmadd(bx[c], x, L::mul(b2, ax[c])), inv);
            b = L::mul(L::fnmadd(ax[c], x, L::mul(a2, bx[c])), inv);
            a = L::max(L::min(a, one), zero);
            b = L::max(L::min(b, one), zero);
            const V half = L::splat(0.5f);
            qa[c] = L::mul(L::trunc(L::fmadd(a, scale, half)), step);
            qb[c] = L::mul(L::trunc(L::fmadd(b, scale, half)), step);
            const V t = L::fnmadd(qb[c], bx[c], L::fnmadd(qa[c], ax[c], L::mul(L::mul(qa[c], qb[c]), x)));
            const V u = L::fmadd(L::mul(qa[c], qa[c]), a2, L::mul(b2, L::mul(qb[c], qb[c])));
            channel[c] = L::fmadd(t, L::splat(2.0f), u);
        }
    }
    error = L::add(L::add(channel[0], channel[1]), channel[2]);
}

// What the candidates of each aligned quad of a section share in the table
// (the runs of four consecutive k or q): the run fields holding the same
// offset (bit f), and whether the alpha-beta offsets are the same or step by
// one float. Sections of pairs share nothing.
struct QuadShape {
    unsigned same = 0;
    bool x_same = false;
    bool x_consecutive = false;
};

template <int N, int Kind, Section S>
constexpr QuadShape quad_shape()
{
    QuadShape q;
    if (S.count % 4 != 0)
        return q;
    constexpr int step = cluster_tables::record_step(N, Kind);
    constexpr int runs = std::popcount(S.mask);
    const uint64_t* r = cluster_tables::kTable<N, Kind>.records;
    q.same = (1u << runs) - 1;
    q.x_same = q.x_consecutive = true;
    for (int c = S.begin; c < S.begin + S.count; c += 4)
        for (int t = 1; t < 4; ++t) {
            for (int f = 0; f < runs; ++f)
                if (r[(c + t) * step + f] != r[c * step + f])
                    q.same &= ~(1u << f);
            const uint64_t x0 = r[c * step + runs], x = r[(c + t) * step + runs];
            q.x_same = q.x_same && x == x0;
            q.x_consecutive = q.x_consecutive && x == x0 + 4 * static_cast<uint64_t>(t);
        }
    return q;
}

// The reciprocal determinant each candidate of a 16-colour table points to,
// in table order (and eight more entries read by the last vector's lanes
// past the table, never compared).
template <int Kind>
struct CandidateDeterminants {
    float v[cluster_tables::candidate_count(16, Kind) + 8];
};

template <int Kind>
inline constexpr CandidateDeterminants<Kind> kCandidateDeterminants = [] {
    CandidateDeterminants<Kind> d{};
    constexpr int step = cluster_tables::record_step(16, Kind);
    constexpr int count = cluster_tables::candidate_count(16, Kind);
    const uint64_t* r = cluster_tables::kTable<16, Kind>.records;
    for (int c = 0; c < count; ++c) {
        const int runs = std::popcount(cluster_tables::run_mask(16, Kind, c));
        d.v[c] = cluster_reciprocal_determinants.value[r[c * step + runs + 1] / 4];
    }
    for (int c = count; c < count + 8; ++c)
        d.v[c] = 1.0f;
    return d;
}();

// The offsets of a table as 16-bit numbers (every offset is below 2^16): the
// eight-candidate walk reads these in place of the table's own records when
// it is handed that table, a quarter of the bytes.
template <int N, int Kind>
struct CompactRecords {
    uint16_t v[cluster_tables::candidate_count(N, Kind) * cluster_tables::record_step(N, Kind)];
};

template <int N, int Kind>
inline constexpr auto kCompactRecords = [] {
    CompactRecords<N, Kind> c{};
    for (size_t t = 0; t < sizeof c.v / sizeof c.v[0]; ++t) {
        const uint64_t offset = cluster_tables::kTable<N, Kind>.records[t];
        if (offset > 0xFFFF)
            throw "an offset does not fit in 16 bits";
        c.v[t] = static_cast<uint16_t>(offset);
    }
    return c;
}();

// Evaluates the Live candidates from `first` on (lanes past them repeat the
// last one and are never compared) and keeps the best of each group of
// GroupSize, in order.
template <class L, bool Fma, int N, int Kind, class Trace, Section S, int GroupSize, int Live, class Offset>
[[gnu::always_inline]] inline void evaluate_eight(ClusterBestFit* best, uint8_t* best_triple, const float* sums,
                                                  const float* dets, const Offset* records, const uint8_t* triples,
                                                  int first)
{
    using V = typename L::V;
    constexpr int step = cluster_tables::record_step(N, Kind);
    constexpr int runs = std::popcount(S.mask);
    static constexpr QuadShape shape = quad_shape<N, Kind, S>();
    const Offset* rec[8];
    for (int l = 0; l < 8; ++l)
        rec[l] = records + (first + l % Live) * step;
    V ax[4], bx[4];
    for (int w = 0; w < 4; ++w)
        pair_sums<L, S.mask, S.order, shape.same>(sums, rec[w], rec[w + 4], rec[0], rec[4], ax[w], bx[w]);
    L::transpose(ax);
    L::transpose(bx);
    V x;
    if constexpr (shape.x_consecutive) {
        x = L::pair_unaligned(float_at(sums, rec[0][runs]), float_at(sums, rec[4][runs]));
    } else if constexpr (shape.x_same) {
        x = L::pair_splat(float_at(sums, rec[0][runs]), float_at(sums, rec[4][runs]));
    } else {
        const float* xs[8];
        for (int l = 0; l < 8; ++l)
            xs[l] = float_at(sums, rec[l][runs]);
        x = L::gather(xs);
    }
    V inv = L::splat(0.0f);
    if constexpr (N == 16) {
        // The values the records' last offsets point to in `dets` (which is
        // always cluster_reciprocal_determinants), read in table order.
        static_cast<void>(dets);
        inv = L::load_unaligned(kCandidateDeterminants<Kind>.v + first);
    }
    V qa[3], qb[3], error;
    fit_partition_soa<L, Fma, N == 16>(ax, bx, x, inv, qa, qb, error);
    if constexpr (silent_trace<Trace>()) {
        if ((L::not_below(error, best->error) & ((1 << Live) - 1)) == 0)
            return;
    }
    keep_best_soa<L, Trace>(
        error, qa, qb, Live, GroupSize, [&](int lane) { return triples + 3 * (first + lane); }, best, best_triple);
}

template <class L, bool Fma, int N, int Kind, class Trace, Section S, class Offset>
inline void walk_section_soa(ClusterBestFit* best, uint8_t* best_triple, const float* sums, const float* dets,
                             const Offset* records, const uint8_t* triples)
{
    constexpr int group_size = S.count < 4 ? S.count : 4;
    static_assert(S.count % group_size == 0 && 8 % group_size == 0, "a section holds whole groups");
    constexpr int whole = S.count / 8 * 8;
    for (int first = S.begin; first < S.begin + whole; first += 8)
        evaluate_eight<L, Fma, N, Kind, Trace, S, group_size, 8>(best, best_triple, sums, dets, records, triples,
                                                                 first);
    if constexpr (S.count % 8 != 0)
        evaluate_eight<L, Fma, N, Kind, Trace, S, group_size, S.count % 8>(best, best_triple, sums, dets, records,
                                                                           triples, S.begin + whole);
}

template <class L, bool Fma, int N, int Kind, class Trace, size_t... I>
inline void walk_table(ClusterBestFit* best, uint8_t* best_triple, const float* sums, const float* dets,
                       const uint64_t* records, const uint8_t* triples, std::index_sequence<I...>)
{
    static constexpr Sections sections = table_sections(N, Kind);
    if constexpr (SoaLanes<L> && Kind != cluster_tables::kKindD) {
        if (records == cluster_tables::kTable<N, Kind>.records) {
            const uint16_t* compact = kCompactRecords<N, Kind>.v;
            (walk_section_soa<L, Fma, N, Kind, Trace, sections.item[I]>(best, best_triple, sums, dets, compact,
                                                                        triples),
             ...);
        } else {
            (walk_section_soa<L, Fma, N, Kind, Trace, sections.item[I]>(best, best_triple, sums, dets, records,
                                                                        triples),
             ...);
        }
    } else
        (walk_section<L, Fma, N, Kind, Trace, sections.item[I]>(best, best_triple, sums, dets, records, triples),
         ...);
}

// Table kernels of 10 to 15 colours.
template <class L, bool Fma, int N, int Kind, class Trace>
void search_table(ClusterBestFit* best, uint8_t* best_triple, const float* sums, const uint64_t* records,
                  const uint8_t* triples)
{
    static_assert(N < 16);
    walk_table<L, Fma, N, Kind, Trace>(best, best_triple, sums, nullptr, records, triples,
                                       std::make_index_sequence<table_sections(N, Kind).size>{});
}

// Table kernels of 16 colours.
template <class L, bool Fma, int Kind, class Trace>
void search_table_16(ClusterBestFit* best, uint8_t* best_triple, const float* sums, const float* dets,
                     const uint64_t* records, const uint8_t* triples)
{
    walk_table<L, Fma, 16, Kind, Trace>(best, best_triple, sums, dets, records, triples,
                                        std::make_index_sequence<table_sections(16, Kind).size>{});
}

// --- Splits ---------------------------------------------------------------------------

template <int N>
struct SplitConstants {
    uint64_t front[15]{};      // offset of the run [0, i) of the i-th candidate
    uint64_t back[15]{};       // offset of the run [i, n)
    float front_scale[15]{};   // 16 colours: the float nearest 1/i (1 for i = 1)
    float back_scale[15]{};
    float front_length[15]{};
    float back_length[15]{};
    uint8_t triple[15][3]{};
};

template <int N>
constexpr SplitConstants<N> make_split_constants()
{
    SplitConstants<N> s;
    const SplitOrder order = split_order(N);
    for (int c = 0; c < order.size; ++c) {
        const int i = order.item[c];
        s.front[c] = cluster_tables::sums_offset(N, 0, i);
        s.back[c] = cluster_tables::sums_offset(N, i, N);
        s.front_scale[c] = cluster_tables::nearest_float(1, i);
        s.back_scale[c] = cluster_tables::nearest_float(1, N - i);
        s.front_length[c] = static_cast<float>(i);
        s.back_length[c] = static_cast<float>(N - i);
        s.triple[c][0] = s.triple[c][1] = s.triple[c][2] = static_cast<uint8_t>(i);
    }
    return s;
}

template <class L, bool Fma, int N>
[[gnu::always_inline]] inline void evaluate_split_vector(Group<L>& g, int at, const float* sums, int first, int live)
{
    static constexpr SplitConstants<N> k = make_split_constants<N>();
    using R = typename L::R;
    R front[L::kWidth], back[L::kWidth];
    float fs[L::kWidth], bs[L::kWidth], fl[L::kWidth], bl[L::kWidth];
    for (int w = 0; w < L::kWidth; ++w) {
        // Lanes past the last candidate repeat it; they are never compared.
        const int c = first + (w < live ? w : live - 1);
        front[w] = record_at<L>(sums, k.front[c]);
        back[w] = record_at<L>(sums, k.back[c]);
        fs[w] = k.front_scale[c];
        bs[w] = k.back_scale[c];
        fl[w] = k.front_length[c];
        bl[w] = k.back_length[c];
    }
    typename L::V qa, qb, err;
    fit_split<L, Fma, N == 16, L::kWidth == 1>(L::join(front), L::join(back), L::splat_each(fs), L::splat_each(bs), L::splat_each(fl),
                               L::splat_each(bl), qa, qb, err);
    g.qa[at / L::kWidth] = qa;
    g.qb[at / L::kWidth] = qb;
    put_errors<L>(g, at, err);
}

// The two-endpoint split search of N colours: splits i = 1 .. N - 1 (16
// colours: 2 .. 14, then 1 and 15), four to a group. A group of fewer splits
// fills its last vector with copies of its last split, which are evaluated
// but never compared (4, 6 and 8 colours).
template <class L, bool Fma, int N, class Trace>
void search_ends(ClusterBestFit* best, uint8_t* best_triple, const float* sums)
{
    static constexpr SplitConstants<N> k = make_split_constants<N>();
    constexpr int count = N - 1;
    for (int first = 0; first < count; first += 4) {
        Group<L> g;
        g.size = count - first < 4 ? count - first : 4;
        for (int at = 0; at < g.size; at += L::kWidth)
            evaluate_split_vector<L, Fma, N>(g, at, sums, first + at, g.size - at);
        for (int c = 0; c < g.size; ++c)
            g.triple[c] = k.triple[first + c];
        keep_best<L, Trace>(g, best, best_triple);
    }
}

// The splits eight a vector, one channel each (lane policies with kSoa, 4 to
// 16 colours): the constants of lane l of vector v are those of split
// 8v + l, or of an earlier split of the vector past the last one.
template <int N>
struct SplitLanes {
    uint64_t front[16]{};
    uint64_t back[16]{};
    float front_scale[16]{};
    float back_scale[16]{};
    float front_length[16]{};
    float back_length[16]{};
};

template <int N>
constexpr SplitLanes<N> make_split_lanes()
{
    constexpr SplitConstants<N> k = make_split_constants<N>();
    constexpr int count = N - 1;
    SplitLanes<N> s;
    for (int first = 0; first < count; first += 8) {
        const int live = count - first < 8 ? count - first : 8;
        for (int l = 0; l < 8; ++l) {
            const int c = first + l % live;
            s.front[first + l] = k.front[c];
            s.back[first + l] = k.back[c];
            s.front_scale[first + l] = k.front_scale[c];
            s.back_scale[first + l] = k.back_scale[c];
            s.front_length[first + l] = k.front_length[c];
            s.back_length[first + l] = k.back_length[c];
        }
    }
    return s;
}

// fit_split of eight splits, channel c of the front and back sums in
// front[c] and back[c] (the weights in [3]): per lane the same operations.
template <class L, bool Fma, bool Unit>
[[gnu::always_inline]] inline void fit_split_soa(const typename L::V* front, const typename L::V* back,
                                                 typename L::V front_scale, typename L::V back_scale,
                                                 typename L::V front_weight, typename L::V back_weight,
                                                 typename L::V* qa, typename L::V* qb, typename L::V& error)
{
    using V = typename L::V;
    const V one = L::splat(1.0f);
    const V wf = Unit ? front_weight : front[3];
    const V wb = Unit ? back_weight : back[3];
    V channel[3];
    for (int c = 0; c < 3; ++c) {
        const V scale = L::splat(c == 1 ? 63.0f : 31.0f);
        const V step = L::splat(std::bit_cast<float>(c == 1 ? 0x3C820821u : 0x3D042108u));
        const V mf = Unit ? L::mul(front[c], front_scale) : L::div(front[c], wf);
        const V mb = Unit ? L::mul(back[c], back_scale) : L::div(back[c], wb);
        const V a = L::min(mf, one);
        const V b = L::min(mb, one);
        if constexpr (!Fma) {
            qa[c] = L::mul(L::round_even(L::mul(a, scale)), step);
            qb[c] = L::mul(L::round_even(L::mul(b, scale)), step);
        } else {
            const V half = L::splat(0.5f);
            qa[c] = L::mul(L::trunc(L::fmadd(a, scale, half)), step);
            qb[c] = L::mul(L::trunc(L::fmadd(b, scale, half)), step);
        }
        const V squares = L::add(L::mul(L::mul(wf, qa[c]), qa[c]), L::mul(L::mul(wb, qb[c]), qb[c]));
        if constexpr (!Fma) {
            const V t = L::sub(L::neg(L::mul(front[c], qa[c])), L::mul(back[c], qb[c]));
            channel[c] = L::add(L::add(t, t), squares);
        } else {
            const V t = L::fnmadd(back[c], qb[c], L::neg(L::mul(front[c], qa[c])));
            const V sq = Unit ? squares : L::fmadd(L::mul(wf, qa[c]), qa[c], L::mul(L::mul(wb, qb[c]), qb[c]));
            channel[c] = L::fmadd(t, L::splat(2.0f), sq);
        }
    }
    error = L::add(L::add(channel[0], channel[1]), channel[2]);
}

template <class L, bool Fma, int N, class Trace>
void search_ends_soa(ClusterBestFit* best, uint8_t* best_triple, const float* sums)
{
    using V = typename L::V;
    static constexpr SplitConstants<N> k = make_split_constants<N>();
    static constexpr SplitLanes<N> lanes = make_split_lanes<N>();
    constexpr int count = N - 1;
    for (int first = 0; first < count; first += 8) {
        const int live = count - first < 8 ? count - first : 8;
        V front[4], back[4];
        for (int w = 0; w < 4; ++w) {
            front[w] = L::pair(float_at(sums, lanes.front[first + w]), float_at(sums, lanes.front[first + w + 4]));
            back[w] = L::pair(float_at(sums, lanes.back[first + w]), float_at(sums, lanes.back[first + w + 4]));
        }
        L::transpose(front);
        L::transpose(back);
        V qa[3], qb[3], error;
        fit_split_soa<L, Fma, N == 16>(front, back, L::load_unaligned(lanes.front_scale + first),
                                       L::load_unaligned(lanes.back_scale + first),
                                       L::load_unaligned(lanes.front_length + first),
                                       L::load_unaligned(lanes.back_length + first), qa, qb, error);
        if constexpr (silent_trace<Trace>()) {
            if ((L::not_below(error, best->error) & ((1 << live) - 1)) == 0)
                continue;
        }
        keep_best_soa<L, Trace>(
            error, qa, qb, live, 4, [&](int lane) -> const uint8_t* { return k.triple[first + lane]; }, best,
            best_triple);
    }
}

// --- Installation -------------------------------------------------------------------------

// The count whose remainder instance serves every two-row remainder table
// below 10 colours: its rows differ only in their offsets.
constexpr int kSharedRestCount = 8;
static_assert(cluster_tables::candidate_count(2, cluster_tables::kKindD) == 2 &&
              cluster_tables::candidate_count(3, cluster_tables::kKindD) == 2 &&
              cluster_tables::candidate_count(7, cluster_tables::kKindD) == 2 &&
              cluster_tables::candidate_count(8, cluster_tables::kKindD) == 2);

template <class V2, bool Fma, int N, class Trace>
constexpr ClusterSearchSplitFn search_ends_for()
{
    if constexpr (SoaLanes<V2>)
        return search_ends_soa<V2, Fma, N, Trace>;
    else
        return search_ends<V2, Fma, N, Trace>;
}

// Puts the kernels of counts 2 to 16 of one build into a kernel table: V2
// lanes (two candidates per vector) for the split, two-, three- and four-run
// searches, V1 lanes for the remainder tables and the splits of 3 colours.
// Only the kinds with candidates are filled (no split for 2 colours).
template <class V1, class V2, bool Fma, class Trace, class Table>
constexpr void install(Table& t)
{
    using namespace cluster_tables;
    [&t]<int... I>(std::integer_sequence<int, I...>) {
        (
            [&t] {
                constexpr int n = I + 2;
                if constexpr (n == 3)
                    t.cluster_search_e[n - 2] = search_ends<V1, Fma, n, Trace>;
                else if constexpr (n > 3)
                    t.cluster_search_e[n - 2] = search_ends_for<V2, Fma, n, Trace>();
                if constexpr (n < 16) {
                    if constexpr (candidate_count(n, kKindA) > 0)
                        t.cluster_search_a[n - 2] = search_table<V2, Fma, n, kKindA, Trace>;
                    if constexpr (candidate_count(n, kKindB) > 0)
                        t.cluster_search_b[n - 2] = search_table<V2, Fma, n, kKindB, Trace>;
                    t.cluster_search_c[n - 2] = search_table<V2, Fma, n, kKindC, Trace>;
                    // The two-row remainder tables of 2, 3, 7 and 8 colours
                    // share one routine, which reads both rows.
                    if constexpr (n == 2 || n == 3 || n == 7 || n == 8)
                        t.cluster_search_d[n - 2] = search_table<V1, Fma, kSharedRestCount, kKindD, Trace>;
                    else if constexpr (candidate_count(n, kKindD) > 0)
                        t.cluster_search_d[n - 2] = search_table<V1, Fma, n, kKindD, Trace>;
                } else {
                    t.cluster_search_16[0] = search_table_16<V2, Fma, kKindA, Trace>;
                    t.cluster_search_16[1] = search_table_16<V2, Fma, kKindB, Trace>;
                    t.cluster_search_16[2] = search_table_16<V2, Fma, kKindC, Trace>;
                    t.cluster_search_16[3] = search_table_16<V1, Fma, kKindD, Trace>;
                }
            }(),
            ...);
    }(std::make_integer_sequence<int, 15>{});
}

} // namespace cluster_search
