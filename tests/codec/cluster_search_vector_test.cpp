// Vector cluster searches of 2 to 16 colours (codec/simd/cluster_search.h)
// against the scalar model of their build: the same template on scalar
// lanes, std::fma at the fused steps. Every candidate's error is compared
// through the trace, the winner against a one-by-one scan of that trace, the
// errors against the portable kernels' (which round differently, so within a
// tolerance), and the kinds of a count against the full list of partitions.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "codec/cluster_fit.h"
#include "codec/cluster_fit_kernels.h"
#include "codec/cluster_tables.h"
#include "codec/simd/cluster_search.h"
#include "codec/simd/kernel_table.h"
#include "tests/codec/cluster_search_trace.h"
#include "tests/codec/kernel_check.h"

namespace {

// --- Trace ----------------------------------------------------------------------------

struct Seen {
    uint8_t i, j, k;
    uint32_t error_bits;
    float error() const { return std::bit_cast<float>(error_bits); }
    bool operator==(const Seen&) const = default;
};

std::vector<Seen>& trace()
{
    static std::vector<Seen> seen;
    return seen;
}

struct Recorder {
    static void candidate(const uint8_t* t, float error) { cluster_trace::record_candidate(t, error); }
};

// --- Scalar model lanes ------------------------------------------------------------------

// Lanes of W candidates, every operation rounded as the vector instruction does.
template <int W>
struct ModelLanes {
    static constexpr int kWidth = W;
    struct R {
        float v[4];
    };
    struct V {
        float v[4 * W];
    };

    template <class F>
    static V each(F f)
    {
        V r;
        for (int l = 0; l < 4 * W; ++l)
            r.v[l] = f(l);
        return r;
    }

    static R load(const float* p)
    {
        R r;
        std::memcpy(r.v, p, 16);
        return r;
    }
    static R add_r(R a, R b)
    {
        for (int l = 0; l < 4; ++l)
            a.v[l] = a.v[l] + b.v[l];
        return a;
    }
    static V join(const R* r)
    {
        return each([&](int l) { return r[l / 4].v[l % 4]; });
    }
    static V splat(float x)
    {
        return each([&](int) { return x; });
    }
    static V splat_each(const float* x)
    {
        return each([&](int l) { return x[l / 4]; });
    }
    static V constant(float a, float b, float c, float d)
    {
        const float k[4] = {a, b, c, d};
        return each([&](int l) { return k[l % 4]; });
    }
    static void store(float* out, V v) { std::memcpy(out, v.v, sizeof v.v); }

    static V add(V a, V b)
    {
        return each([&](int l) { return a.v[l] + b.v[l]; });
    }
    static V sub(V a, V b)
    {
        return each([&](int l) { return a.v[l] - b.v[l]; });
    }
    static V mul(V a, V b)
    {
        return each([&](int l) { return a.v[l] * b.v[l]; });
    }
    static V div(V a, V b)
    {
        return each([&](int l) { return a.v[l] / b.v[l]; });
    }
    static V neg(V a)
    {
        return each([&](int l) { return -a.v[l]; });
    }
    static V min(V a, V b)
    {
        return each([&](int l) { return a.v[l] < b.v[l] ? a.v[l] : b.v[l]; });
    }
    static V max(V a, V b)
    {
        return each([&](int l) { return a.v[l] > b.v[l] ? a.v[l] : b.v[l]; });
    }
    static V lane3(V a)
    {
        return each([&](int l) { return a.v[l / 4 * 4 + 3]; });
    }
    static V lane2(V a)
    {
        return each([&](int l) { return a.v[l / 4 * 4 + 2]; });
    }
    static V swap_pairs(V a)
    {
        return each([&](int l) { return a.v[l ^ 1]; });
    }
    static V round_even(V a)
    {
        return each([&](int l) { return std::nearbyint(a.v[l]); });
    }
    // Conversion toward zero as the processor does it (out of range: INT_MIN).
    static int32_t to_int(float x)
    {
        return x >= -2147483648.0f && x < 2147483648.0f ? static_cast<int32_t>(x) : INT32_MIN;
    }
    static V trunc(V a)
    {
        return each([&](int l) { return static_cast<float>(to_int(a.v[l])); });
    }
    static V trunc_clamped(V a)
    {
        static constexpr int32_t kTop[4] = {31, 63, 31, 0};
        return each([&](int l) { return static_cast<float>(std::max(std::min(to_int(a.v[l]), kTop[l % 4]), 0)); });
    }
    static V fmadd(V a, V b, V c)
    {
        return each([&](int l) { return std::fma(a.v[l], b.v[l], c.v[l]); });
    }
    static V fnmadd(V a, V b, V c)
    {
        return each([&](int l) { return std::fma(-a.v[l], b.v[l], c.v[l]); });
    }
};

template <bool Fma>
DxtEncKernelTable model_table()
{
    DxtEncKernelTable t{};
    cluster_search::install<ModelLanes<1>, ModelLanes<2>, Fma, Recorder>(t);
    return t;
}

const DxtEncKernelTable kModelAvx = model_table<false>();
const DxtEncKernelTable kModelFma = model_table<true>();

// --- Kernels of one slot --------------------------------------------------------------------

enum SearchKind { KindA, KindB, KindC, KindD, KindE };

struct Slot {
    int n;
    SearchKind kind;
};

Slot slot_of(const std::string& field, int index)
{
    if (field == "cluster_search_16")
        return {16, static_cast<SearchKind>(index)};
    const SearchKind kind = field == "cluster_search_a"   ? KindA
                            : field == "cluster_search_b" ? KindB
                            : field == "cluster_search_c" ? KindC
                            : field == "cluster_search_d" ? KindD
                                                          : KindE;
    return {index + 2, kind};
}

// Calls the kernel of a slot of `t` with the tables the driver passes, or
// with `records` in place of the table's offsets.
void run_slot(const DxtEncKernelTable& t, const Slot& s, ClusterBestFit* best, uint8_t* triple, const float* sums,
              const uint64_t* records = nullptr)
{
    const int x = s.n - 2;
    if (s.kind == KindE) {
        t.cluster_search_e[x](best, triple, sums);
        return;
    }
    cluster_fit::TableRef r = cluster_fit::kCountTables.count[x].kind[s.kind];
    if (records)
        r.records = records;
    if (s.n == 16) {
        t.cluster_search_16[s.kind](best, triple, sums, cluster_reciprocal_determinants.value, r.records, r.triples);
        return;
    }
    const ClusterSearchTableFn fns[4] = {t.cluster_search_a[x], t.cluster_search_b[x], t.cluster_search_c[x],
                                         t.cluster_search_d[x]};
    fns[s.kind](best, triple, sums, r.records, r.triples);
}

// The slot's kernel of the portable set, with a trace.
void run_portable(const Slot& s, ClusterBestFit* best, uint8_t* triple, const float* sums)
{
    static const DxtEncKernelSlots slots = [] {
        DxtEncKernelSlots p{};
        cluster_fit::install_cluster_slots<Recorder>(&p);
        return p;
    }();
    const int x = s.n - 2;
    const cluster_fit::TableRef& r =
        s.kind == KindE ? cluster_fit::TableRef{} : cluster_fit::kCountTables.count[x].kind[s.kind];
    switch (s.kind) {
    case KindE: slots.cluster_search_e[x](best, triple, sums); break;
    default:
        if (s.n == 16) {
            slots.cluster_search_16[s.kind](best, triple, sums, cluster_reciprocal_determinants.value, r.records,
                                            r.triples);
        } else {
            const ClusterSearchTableFn fns[4] = {slots.cluster_search_a[x], slots.cluster_search_b[x],
                                                 slots.cluster_search_c[x], slots.cluster_search_d[x]};
            fns[s.kind](best, triple, sums, r.records, r.triples);
        }
        break;
    }
}

// --- Inputs -------------------------------------------------------------------------------------

enum class Colours {
    Random,     // random 8-bit colours, random pixel counts
    Grid,       // colours on the 5:6:5 grid (endpoints fit exactly, errors tie)
    Clustered,  // four random colours with small offsets
    Flat,       // one colour repeated (every candidate fits it)
    SameCells,  // every run entry and every alpha-beta float the same: candidates of one section tie
};

const char* colours_name(Colours c)
{
    switch (c) {
    case Colours::Random: return "random";
    case Colours::Grid: return "grid";
    case Colours::Clustered: return "clustered";
    case Colours::Flat: return "flat";
    case Colours::SameCells: return "same cells";
    }
    return "?";
}

struct Sums {
    alignas(32) float v[cluster_tables::kMaxPartialSumFloats];
};

ClusterPartialSumsFn partial_sums_of(int n)
{
    if (ClusterPartialSumsFn avx = kAvxKernels.cluster_partial_sums[n - 2]; avx && kcheck::isa_available(DxtEncIsa::Avx))
        return avx;
    static const DxtEncKernelSlots portable = [] {
        DxtEncKernelSlots p{};
        dxtenc_setup_cluster_slots(&p);
        return p;
    }();
    return portable.cluster_partial_sums[n - 2];
}

// The partial sums of n colours of a block, as the driver builds them
// (sorted along the grey axis, weighted by the square root of their pixel
// counts, unit weights for 16 colours), through the installed partial sums.
void make_sums(int n, Colours style, kcheck::Rng& rng, Sums& out)
{
    float colour[16][3];
    int pixels[16];
    for (int c = 0; c < n; ++c)
        pixels[c] = 1;
    for (int extra = n; extra < 16; ++extra)
        ++pixels[rng.range(0, n - 1)];
    float base[4][3];
    for (auto& b : base)
        for (float& ch : b)
            ch = rng.unit();
    for (int c = 0; c < n; ++c)
        for (int ch = 0; ch < 3; ++ch) {
            switch (style) {
            case Colours::Grid: {
                const int levels = ch == 1 ? 63 : 31;
                colour[c][ch] = static_cast<float>(rng.range(0, levels)) / static_cast<float>(levels);
                break;
            }
            case Colours::Clustered:
                colour[c][ch] = std::min(1.0f, base[c % 4][ch] + 0.02f * rng.unit());
                break;
            case Colours::Flat: colour[c][ch] = base[0][ch]; break;
            default: colour[c][ch] = static_cast<float>(rng.byte()) / 255.0f; break;
            }
        }
    int order[16];
    for (int c = 0; c < n; ++c)
        order[c] = c;
    std::stable_sort(order, order + n, [&](int a, int b) {
        return (colour[a][0] + colour[a][1]) + colour[a][2] < (colour[b][0] + colour[b][1]) + colour[b][2];
    });
    alignas(32) float weighted[16][4] = {};
    for (int p = 0; p < n; ++p) {
        const int c = order[p];
        const float w = n == 16 ? 1.0f : std::sqrt(static_cast<float>(pixels[c]));
        for (int ch = 0; ch < 3; ++ch)
            weighted[p][ch] = colour[c][ch] * w;
        weighted[p][3] = w;
    }
    std::memset(out.v, 0, sizeof out.v);
    partial_sums_of(n)(weighted, out.v);
    if (style == Colours::SameCells) {
        const int cells = cluster_tables::run_entry_count(n);
        const int model = rng.range(1, cells - 1);
        float cell[12];
        std::memcpy(cell, out.v + 12 * model, sizeof cell);
        for (int e = 1; e < cells; ++e)
            std::memcpy(out.v + 12 * e, cell, sizeof cell);
        const float x = out.v[12 * cells + 1];
        for (int f = 1; f < cluster_tables::alpha_beta_count(n); ++f)
            out.v[12 * cells + f] = x;
    }
}

// --- One run ------------------------------------------------------------------------------------

// The record and the bound bytes around one call (the fourth byte is the
// driver's spare byte, never written).
struct Record {
    ClusterBestFit best;
    uint8_t triple[4];
};

Record fresh_record()
{
    Record r{};
    r.best.error = FLT_MAX;
    r.triple[0] = 0;
    r.triple[1] = 0;
    r.triple[2] = 1;
    r.triple[3] = 0xA5;
    return r;
}

bool same_record(const Record& a, const Record& b)
{
    return std::memcmp(&a.best, &b.best, offsetof(ClusterBestFit, error) + 4) == 0 &&
           std::memcmp(a.triple, b.triple, 4) == 0;
}

std::string describe(const Record& r)
{
    char text[200];
    std::snprintf(text, sizeof text, "(%u,%u,%u|%u) error %a start %a %a %a %a end %a %a %a %a", r.triple[0],
                  r.triple[1], r.triple[2], r.triple[3], static_cast<double>(r.best.error),
                  static_cast<double>(r.best.start[0]), static_cast<double>(r.best.start[1]),
                  static_cast<double>(r.best.start[2]), static_cast<double>(r.best.start[3]),
                  static_cast<double>(r.best.end[0]), static_cast<double>(r.best.end[1]),
                  static_cast<double>(r.best.end[2]), static_cast<double>(r.best.end[3]));
    return text;
}

// Runs a kernel of `t` on a copy of `in` (best in a 16-byte aligned frame),
// returning the record and the candidates it traced.
Record run(const DxtEncKernelTable& t, const Slot& s, const Sums& sums, const Record& in, std::vector<Seen>* seen)
{
    alignas(16) Record r = in;
    trace().clear();
    run_slot(t, s, &r.best, r.triple, sums.v);
    if (seen)
        *seen = trace();
    return r;
}

// Runs a table kernel of `t` with the offsets read from a copy of its table
// (the vector kernels read their own compact copy only for the table itself).
Record run_on_copied_records(const DxtEncKernelTable& t, const Slot& s, const Sums& sums, const Record& in)
{
    const int step = cluster_tables::record_step(s.n, s.kind);
    const int count = cluster_tables::candidate_count(s.n, s.kind);
    const cluster_fit::TableRef& r = cluster_fit::kCountTables.count[s.n - 2].kind[s.kind];
    const std::vector<uint64_t> copy(r.records, r.records + static_cast<size_t>(step) * count);
    alignas(16) Record out = in;
    trace().clear();
    run_slot(t, s, &out.best, out.triple, sums.v, copy.data());
    return out;
}

// The record a one-by-one scan of the traced candidates leaves.
std::tuple<float, Seen> scan(const std::vector<Seen>& seen, float error, Seen winner)
{
    for (const Seen& c : seen)
        if (c.error() < error) {
            error = c.error();
            winner = c;
        }
    return {error, winner};
}

// --- The check of every cluster-search entry ---------------------------------------------------

void check_cluster_search(const kcheck::Kernel& k)
{
    const Slot s = slot_of(k.field, k.index);
    ASSERT_TRUE(s.n >= 2 && s.n <= 16) << "a cluster search of another count";
    const bool fma = k.isa == DxtEncIsa::AvxFma;
    ASSERT_TRUE(fma || k.isa == DxtEncIsa::Avx) << "a cluster search in another group";
    // The group's table (the kernel k.kernel is its entry for the slot); the
    // traced twin is built from the same template.
    const DxtEncKernelTable& under_test = *kDxtEncVectorGroups.of(k.isa);
    const DxtEncKernelTable& model = fma ? kModelFma : kModelAvx;
    const DxtEncKernelTable& traced = fma ? cluster_trace::kTracedAvxFma : cluster_trace::kTracedAvx;

    kcheck::Rng rng(kcheck::seed_of(k));
    // Per partition: blocks compared with the portable kernel, and blocks
    // where the errors differ by more than rounding.
    std::map<std::tuple<int, int, int>, std::pair<int, int>> against_portable;
    for (Colours style : {Colours::Random, Colours::Grid, Colours::Clustered, Colours::Flat, Colours::SameCells}) {
        const int repeats = style == Colours::Random ? 24 : 6;
        for (int rep = 0; rep < repeats; ++rep) {
            Sums sums;
            make_sums(s.n, style, rng, sums);
            const std::string what = std::string(colours_name(style)) + " #" + std::to_string(rep);

            // From the driver's initial record.
            std::vector<Seen> model_seen, traced_seen;
            const Record start = fresh_record();
            const Record want = run(model, s, sums, start, &model_seen);
            const Record got = run(under_test, s, sums, start, nullptr);
            const Record got_traced = run(traced, s, sums, start, &traced_seen);
            EXPECT_TRUE(same_record(got, want)) << what << "\n kernel " << describe(got) << "\n model  " << describe(want);
            EXPECT_TRUE(same_record(got_traced, want)) << what << " (traced build)";
            EXPECT_TRUE(traced_seen == model_seen) << what << ": the candidates' errors differ from the model's";
            if (s.kind != KindE && rep < 2) {
                EXPECT_TRUE(same_record(run_on_copied_records(under_test, s, sums, start), want))
                    << what << " (offsets from a copy of the table)";
            }

            // The winner is the first candidate of lowest error, its
            // endpoints are on the grid with fourth lanes 0.
            ASSERT_FALSE(model_seen.empty());
            const auto [low, first] = scan(model_seen, FLT_MAX, Seen{});
            EXPECT_EQ(got.best.error, low) << what;
            EXPECT_EQ(got.triple[0], first.i) << what;
            EXPECT_EQ(got.triple[1], first.j) << what;
            EXPECT_EQ(got.triple[2], first.k) << what;
            EXPECT_EQ(got.triple[3], 0xA5) << what << ": the spare byte was written";
            EXPECT_EQ(got.best.start[3], 0.0f) << what;
            EXPECT_EQ(got.best.end[3], 0.0f) << what;
            for (int ch = 0; ch < 3; ++ch) {
                const float levels = ch == 1 ? 63.0f : 31.0f;
                for (const float q : {got.best.start[ch], got.best.end[ch]}) {
                    EXPECT_GE(q, 0.0f) << what;
                    EXPECT_LE(q, 1.0f) << what;
                    EXPECT_NEAR(q * levels, std::nearbyint(q * levels), 1e-4) << what << ": off the grid";
                }
            }

            // A record holding the same error, or a lower one, stays.
            for (const float prior : {low, std::nextafter(low, -FLT_MAX), -FLT_MAX}) {
                Record held = fresh_record();
                held.best.error = prior;
                for (int l = 0; l < 4; ++l) {
                    held.best.start[l] = 0.25f;
                    held.best.end[l] = 0.75f;
                }
                held.triple[0] = 7;
                held.triple[1] = 8;
                held.triple[2] = 9;
                const Record after = run(under_test, s, sums, held, nullptr);
                EXPECT_TRUE(same_record(after, held)) << what << ": a record of error " << prior << " was replaced by "
                                                      << describe(after);
            }
            // A record just above the best error is replaced by the same winner.
            Record above = fresh_record();
            above.best.error = std::nextafter(low, FLT_MAX);
            const Record replaced = run(under_test, s, sums, above, nullptr);
            EXPECT_TRUE(same_record(replaced, got)) << what;

            // The portable kernel scores the same partitions; it rounds
            // halves away from zero and fuses nothing, so its errors agree
            // within rounding except where a snapped level differs.
            if (style == Colours::Random || style == Colours::Clustered) {
                Record p = fresh_record();
                trace().clear();
                run_portable(s, &p.best, p.triple, sums.v);
                std::map<std::tuple<int, int, int>, float> portable;
                for (const Seen& c : trace())
                    portable[{c.i, c.j, c.k}] = c.error();
                for (const Seen& c : model_seen) {
                    const auto it = portable.find({c.i, c.j, c.k});
                    ASSERT_NE(it, portable.end()) << what << ": (" << int{c.i} << "," << int{c.j} << "," << int{c.k}
                                                  << ") is not a candidate of the portable kernel";
                    auto& [blocks, far] = against_portable[{c.i, c.j, c.k}];
                    ++blocks;
                    if (std::fabs(it->second - c.error()) > 1e-4f * (1.0f + std::fabs(c.error())))
                        ++far;
                }
                const bool listed_twice = (s.n == 14 || s.n == 6) && s.kind == KindC;
                EXPECT_EQ(portable.size(), model_seen.size() - (listed_twice ? 1 : 0)) << what;
            }
        }
    }
    // A partition scored from a wrong run record differs in most blocks; a
    // snapped level that the builds round apart moves a partition's error
    // in few.
    for (const auto& [t, counts] : against_portable)
        EXPECT_LE(counts.second * 5, counts.first)
            << "(" << std::get<0>(t) << "," << std::get<1>(t) << "," << std::get<2>(t) << ") differs from the portable "
            << "kernel's error in " << counts.second << " of " << counts.first << " blocks";
}
KCHECK_FIELD(cluster_search_a, check_cluster_search);
KCHECK_FIELD(cluster_search_b, check_cluster_search);
KCHECK_FIELD(cluster_search_c, check_cluster_search);
KCHECK_FIELD(cluster_search_d, check_cluster_search);
KCHECK_FIELD(cluster_search_e, check_cluster_search);
KCHECK_FIELD(cluster_search_16, check_cluster_search);

// --- Walks over whole counts ------------------------------------------------------------------------

// The slots the driver calls for a count, in its order.
std::vector<Slot> driver_slots(int n)
{
    using cluster_tables::candidate_count;
    std::vector<Slot> slots;
    if (n >= 3)
        slots.push_back({n, KindE});
    if (n == 16 || candidate_count(n, cluster_tables::kKindA) > 0) {
        slots.push_back({n, KindA});
        slots.push_back({n, KindB});
    }
    slots.push_back({n, KindC});
    if (candidate_count(n, cluster_tables::kKindD) > 0)
        slots.push_back({n, KindD});
    return slots;
}

// Partitions that a count's four-run table lists twice.
int times_listed(int n, int i, int j, int k)
{
    if (n == 14 && i == 10 && j == 11 && k == 13)
        return 2;
    if (n == 6 && i == 2 && j == 3 && k == 5)
        return 2;
    return 1;
}

// Over the kinds of a count every partition with two or more non-empty runs
// is evaluated once (the four-run tables of 14 and 6 colours repeat one; the
// copies that fill the last split vector of 4, 6 and 8 colours are never
// compared and so never traced).
TEST(ClusterSearchVector, EveryPartitionOncePerCount)
{
    for (bool fma : {false, true}) {
        const DxtEncKernelTable& model = fma ? kModelFma : kModelAvx;
        for (int n = 2; n <= 16; ++n) {
            SCOPED_TRACE("n " + std::to_string(n) + (fma ? " fma" : " avx"));
            kcheck::Rng rng(static_cast<uint32_t>(n));
            Sums sums;
            make_sums(n, Colours::Random, rng, sums);
            std::map<std::tuple<int, int, int>, int> times;
            for (const Slot& s : driver_slots(n)) {
                std::vector<Seen> seen;
                run(model, s, sums, fresh_record(), &seen);
                for (const Seen& c : seen)
                    ++times[{c.i, c.j, c.k}];
            }
            int expected = 0;
            for (int i = 0; i <= n; ++i)
                for (int j = i; j <= n; ++j)
                    for (int k = j; k <= n; ++k) {
                        const int runs = (i > 0) + (j > i) + (k > j) + (n > k);
                        if (runs < 2)
                            continue;
                        ++expected;
                        const int want = times_listed(n, i, j, k);
                        const auto it = times.find({i, j, k});
                        EXPECT_EQ(it == times.end() ? 0 : it->second, want)
                            << "(" << i << "," << j << "," << k << ")";
                    }
            EXPECT_EQ(static_cast<int>(times.size()), expected);
        }
    }
}

// Whether a group's table has cluster searches (the AVX+FMA group's fused
// ones are no longer made: every build rounds as the AVX one).
bool has_cluster_search(DxtEncIsa isa) { return kDxtEncVectorGroups.of(isa)->cluster_search_c[0] != nullptr; }

// The whole sequence of a count on the vector kernels equals the model's,
// record passed from kind to kind.
TEST(ClusterSearchVector, DriverSequenceMatchesModel)
{
    for (DxtEncIsa isa : {DxtEncIsa::Avx, DxtEncIsa::AvxFma}) {
        if (!kcheck::isa_available(isa)) {
            std::printf("skipped (processor lacks %s)\n", dxtenc_isa_name(isa));
            continue;
        }
        if (!has_cluster_search(isa))
            continue;
        const DxtEncKernelTable& group = *kDxtEncVectorGroups.of(isa);
        const DxtEncKernelTable& model = isa == DxtEncIsa::AvxFma ? kModelFma : kModelAvx;
        kcheck::Rng rng(0xC1u);
        for (int n = 2; n <= 16; ++n)
            for (int rep = 0; rep < 40; ++rep) {
                Sums sums;
                make_sums(n, rep % 3 ? Colours::Random : Colours::Grid, rng, sums);
                Record got = fresh_record(), want = fresh_record();
                for (const Slot& s : driver_slots(n)) {
                    got = run(group, s, sums, got, nullptr);
                    want = run(model, s, sums, want, nullptr);
                }
                EXPECT_TRUE(same_record(got, want))
                    << dxtenc_isa_name(isa) << " n " << n << " #" << rep << "\n kernel " << describe(got)
                    << "\n model  " << describe(want);
            }
    }
}

// Values whose scaled form is exactly half a level: the AVX build rounds to
// the even level, the AVX+FMA build up.
TEST(ClusterSearchVector, HalfLevelsRoundByBuild)
{
    struct Case {
        float v;
        float avx_red, fma_red;
    };
    const Case cases[] = {
        {0.467741936f, 14.0f, 15.0f}, // 14.5 / 31
        {0.0806451589f, 2.0f, 3.0f},  // 2.5 / 31
        {0.0161290318f, 0.0f, 1.0f},  // 0.5 / 31
        {1.0f, 31.0f, 31.0f},
        {0.0f, 0.0f, 0.0f},
    };
    const float inv31 = std::bit_cast<float>(0x3D042108u);
    for (const Case& c : cases) {
        float model_avx[4], model_fma[4];
        ModelLanes<1>::store(model_avx, cluster_search::quantise<ModelLanes<1>, false>(ModelLanes<1>::splat(c.v)));
        ModelLanes<1>::store(model_fma, cluster_search::quantise<ModelLanes<1>, true>(ModelLanes<1>::splat(c.v)));
        EXPECT_EQ(model_avx[0], c.avx_red * inv31) << c.v;
        EXPECT_EQ(model_fma[0], c.fma_red * inv31) << c.v;
        EXPECT_EQ(model_avx[3], 0.0f);
        EXPECT_EQ(model_fma[3], 0.0f);
        if (kcheck::isa_available(DxtEncIsa::Avx)) {
            float got[4];
            cluster_trace::quantise_avx(c.v, got);
            EXPECT_EQ(std::memcmp(got, model_avx, sizeof got), 0) << c.v;
        }
        if (kcheck::isa_available(DxtEncIsa::AvxFma)) {
            float got[4];
            cluster_trace::quantise_avx_fma(c.v, got);
            EXPECT_EQ(std::memcmp(got, model_fma, sizeof got), 0) << c.v;
        }
    }
}

// The grouping of the three-term sums, per partition, as the lists of the
// tables of 2 to 9 colours state it (the order letters of Order).
cluster_search::Order stated_order(int n, SearchKind kind, int i, int j, int k)
{
    using cluster_search::Order;
    if (kind != KindC)
        return Order::Plain;
    const auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    switch (n) {
    case 4:
        if ((i == 0 && j == 1 && (k == 2 || k == 3)) || (i == 0 && j == 2 && k == 3))
            return Order::Ends; // beta = (end + third) + two thirds
        break;
    case 6:
        if (j == 4 && k == 5)
            return Order::Column;
        break;
    case 7:
        if (i == 1 && j == 2 && in(k, 3, 6))
            return Order::Quad;
        if (j == 5 && k == 6 && in(i, 1, 4))
            return Order::Column;
        break;
    case 8:
        if ((i == 1 && j == 2 && in(k, 3, 6)) || (i == 1 && j == 3 && in(k, 4, 7)) || (i == 2 && j == 3 && in(k, 4, 7)))
            return Order::Quad;
        if (j == 6 && k == 7 && in(i, 1, 3))
            return Order::Column;
        break;
    case 9:
        if (((i == 1 && in(j, 2, 4)) || (i == 2 && in(j, 3, 4)) || (i == 3 && j == 4)) && in(k, j + 1, j + 4))
            return Order::Quad;
        if (k == 8 && (j == 5 || j == 7) && in(i, 1, 4))
            return Order::Column;
        break;
    default: break;
    }
    return Order::Plain;
}

// Every candidate's error of the tables of 2 to 9 colours, formed here from
// the partial sums in the grouping of stated_order and fitted with the
// build's evaluation step, equals the traced error bit for bit: a section of
// the wrong order, or a candidate that reads another's runs, shows up.
TEST(ClusterSearchVector, AdditionOrdersOfSmallTables)
{
    using cluster_search::Order;
    using L = ModelLanes<1>;
    for (bool fma : {false, true}) {
        const DxtEncKernelTable& model = fma ? kModelFma : kModelAvx;
        kcheck::Rng rng(fma ? 0x51u : 0x52u);
        for (int n = 2; n <= 9; ++n)
            for (const Slot& s : driver_slots(n)) {
                if (s.kind == KindE)
                    continue;
                for (int rep = 0; rep < 12; ++rep) {
                    SCOPED_TRACE("n " + std::to_string(n) + " kind " + std::to_string(s.kind) +
                                 (fma ? " fma #" : " avx #") + std::to_string(rep));
                    Sums sums;
                    make_sums(n, Colours::Random, rng, sums);
                    std::vector<Seen> seen;
                    run(model, s, sums, fresh_record(), &seen);
                    ASSERT_FALSE(seen.empty());
                    for (const Seen& c : seen) {
                        const auto at = [&](uint64_t offset) {
                            L::R r;
                            std::memcpy(r.v, sums.v + offset / 4, 16);
                            return r;
                        };
                        using cluster_tables::sums_offset;
                        using cluster_tables::thirds_offset;
                        const L::R t0 = at(sums_offset(n, 0, c.i)), t1 = at(thirds_offset(n, c.i, c.j) + 16),
                                   t2 = at(thirds_offset(n, c.j, c.k)), u1 = at(thirds_offset(n, c.i, c.j)),
                                   u2 = at(thirds_offset(n, c.j, c.k) + 16), u3 = at(sums_offset(n, c.k, n));
                        L::R ax, bx;
                        switch (stated_order(n, s.kind, c.i, c.j, c.k)) {
                        case Order::Quad:
                            ax = L::add_r(L::add_r(t0, t1), t2);
                            bx = L::add_r(L::add_r(u1, u2), u3);
                            break;
                        case Order::Column:
                            ax = L::add_r(L::add_r(t1, t2), t0);
                            bx = L::add_r(L::add_r(u2, u3), u1);
                            break;
                        case Order::Ends:
                            ax = L::add_r(L::add_r(t1, t2), t0);
                            bx = L::add_r(L::add_r(u3, u1), u2);
                            break;
                        default:
                            ax = L::add_r(L::add_r(t1, t2), t0);
                            bx = L::add_r(L::add_r(u1, u2), u3);
                            break;
                        }
                        const float x = sums.v[cluster_tables::alpha_beta_offset(n, c.i, c.k) / 4];
                        L::V qa, qb, err;
                        if (fma && s.kind == KindD)
                            cluster_search::fit_partition<L, true, false, true>(L::join(&ax), L::join(&bx),
                                                                                L::splat(x), L::splat(0.0f), qa, qb,
                                                                                err);
                        else if (fma)
                            cluster_search::fit_partition<L, true, false, false>(L::join(&ax), L::join(&bx),
                                                                                 L::splat(x), L::splat(0.0f), qa, qb,
                                                                                 err);
                        else
                            cluster_search::fit_partition<L, false, false, false>(L::join(&ax), L::join(&bx),
                                                                                  L::splat(x), L::splat(0.0f), qa,
                                                                                  qb, err);
                        const float error = (err.v[0] + err.v[1]) + err.v[2];
                        EXPECT_EQ(std::bit_cast<uint32_t>(error), c.error_bits)
                            << "(" << int{c.i} << "," << int{c.j} << "," << int{c.k} << ") " << error << " vs "
                            << c.error();
                    }
                }
            }
    }
}

// Small blocks with known results, on both builds (the model, and the
// group's kernel where the processor runs it): the sums of the given sorted
// colours (weight 1 each) pass through the listed kinds in the driver's order.
TEST(ClusterSearchVector, WorkedBlocks)
{
    struct Case {
        const char* name;
        int n;
        float grey[3]; // one value per colour, in every channel
        std::vector<SearchKind> kinds;
        uint8_t i, j, k;
        float error;      // expected error (within 1e-4)
        float start_red;  // expected red of the start endpoint, AVX build
        float start_red_fma;
        float end_red;
    };
    const float inv31 = std::bit_cast<float>(0x3D042108u);
    const Case cases[] = {
        // Splits 1 and 2 of black, grey, white tie; the first stays.
        {"black grey white", 3, {0.0f, 0.5f, 1.0f}, {KindE}, 1, 1, 1, -3.37474f, 0.0f, 0.0f, 23 * inv31},
        // The four-run table of black and white keeps (1, 1, 2) at -8/3 ...
        {"black white, four-run", 2, {0.0f, 1.0f}, {KindC}, 1, 1, 2, -8.0f / 3.0f, 0.0f, 0.0f, 1.0f},
        // ... and the remainder table then stores (1, 1, 1) at -3.
        {"black white, remainder", 2, {0.0f, 1.0f}, {KindC, KindD}, 1, 1, 1, -3.0f, 0.0f, 0.0f, 1.0f},
        // 14.5 / 31: ties to even in the AVX build, up in the AVX+FMA build.
        {"half level", 3, {0.46774194f, 1.0f, 1.0f}, {KindE}, 1, 1, 1, NAN, 14 * inv31, 15 * inv31, 1.0f},
    };
    for (const Case& c : cases) {
        alignas(32) float weighted[16][4] = {};
        for (int p = 0; p < c.n; ++p) {
            for (int ch = 0; ch < 3; ++ch)
                weighted[p][ch] = c.grey[p];
            weighted[p][3] = 1.0f;
        }
        Sums sums;
        std::memset(sums.v, 0, sizeof sums.v);
        partial_sums_of(c.n)(weighted, sums.v);
        for (DxtEncIsa isa : {DxtEncIsa::Avx, DxtEncIsa::AvxFma}) {
            const bool fma = isa == DxtEncIsa::AvxFma;
            std::vector<const DxtEncKernelTable*> tables = {fma ? &kModelFma : &kModelAvx};
            if (kcheck::isa_available(isa) && has_cluster_search(isa))
                tables.push_back(kDxtEncVectorGroups.of(isa));
            for (const DxtEncKernelTable* t : tables) {
                SCOPED_TRACE(std::string(c.name) + (fma ? " fma" : " avx") + (t == tables[0] ? " model" : " kernel"));
                Record r = fresh_record();
                std::vector<Seen> seen;
                for (SearchKind kind : c.kinds)
                    r = run(*t, Slot{c.n, kind}, sums, r, &seen);
                EXPECT_EQ(r.triple[0], c.i);
                EXPECT_EQ(r.triple[1], c.j);
                EXPECT_EQ(r.triple[2], c.k);
                if (!std::isnan(c.error)) {
                    EXPECT_NEAR(r.best.error, c.error, 1e-4f);
                }
                EXPECT_EQ(r.best.start[0], fma ? c.start_red_fma : c.start_red);
                EXPECT_EQ(r.best.end[0], c.end_red);
                EXPECT_EQ(r.best.start[3], 0.0f);
                EXPECT_EQ(r.best.end[3], 0.0f);
                if (t == tables[0] && c.n == 3 && c.grey[1] == 0.5f) { // the model traces
                    ASSERT_EQ(seen.size(), 2u);
                    EXPECT_EQ(seen[0].error(), seen[1].error()) << "the two splits do not tie";
                }
            }
        }
    }
}

} // namespace

void cluster_trace::record_candidate(const uint8_t* t, float error)
{
    trace().push_back(Seen{t[0], t[1], t[2], std::bit_cast<uint32_t>(error)});
}
