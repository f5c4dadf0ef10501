// Texture encoder: processor detection from raw CPUID/XCR0 values and the
// installation of vector kernels over the portable ones, per codec, quality,
// input format and mask. The installation runs against tables whose every
// entry is a distinct stand-in kernel, so each row shows which group's entry
// (or the portable kernel) lands in every slot, whatever kernels exist yet.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "codec/dxtenc.h"
#include "codec/simd/kernel_table.h"
#include "platform/cpu_features.h"

namespace {

// --- Processors -------------------------------------------------------------------

constexpr uint32_t kOsxsave = 1u << 27;
// Bits 27, 28 and 12 belong to ECX of CPUID leaf 1, while the AVX2 bit below belongs to EBX of
// leaf 7. The two sets must not be mixed: features_of puts each into the register field it is
// defined for.
constexpr uint32_t kAvxBit = 1u << 28;
constexpr uint32_t kFmaBit = 1u << 12;
constexpr uint32_t kAvx2Bit = 1u << 5;

// Each value is one combination of CPUID bits and XCR0 state. The two Xcr0 entries report AVX, FMA
// and AVX2 in CPUID but lack part of the saved register state, so they separate what the processor
// offers from what the operating system has enabled.
enum Cpu { NoAvx, Xcr0SseOnly, Xcr0AvxOnly, AvxOnly, AvxFma, Avx2NoFma, Avx2Fma };

// Builds the raw registers by starting from a processor with AVX and full saved state, then
// changing what the chosen case needs. The result goes through the real decoding function, so the
// tests cover the rules that turn registers into features instead of setting feature flags
// directly.
platform::CpuFeatures features_of(Cpu cpu)
{
    platform::CpuidRegisters r;
    // Leaf 7 carries the AVX2 bit, so the reported maximum leaf has to be at least 7 for the AVX2
    // cases to describe a consistent processor.
    r.max_leaf = 13;
    // Bit 26 of EDX in leaf 1 is SSE2, which is present in every case here, even the one without
    // AVX.
    r.leaf1_edx = 1u << 26;
    r.leaf1_ecx = kOsxsave | kAvxBit;
    // XCR0 bits 0, 1 and 2 stand for x87, SSE and AVX state. AVX instructions are usable when bits
    // 1 and 2 are both set, and 0x7 satisfies that.
    r.xcr0 = 0x7;
    switch (cpu) {
    // Assigns instead of or-ing, which drops the AVX bit but leaves OSXSAVE and the full XCR0 in
    // place. The missing processor bit alone therefore decides this case.
    case NoAvx: r.leaf1_ecx = kOsxsave; break;
    // FMA and AVX2 are claimed on purpose: with XCR0 at 0x2 the upper register halves are not
    // saved, and all three extensions must disappear from the mask, not just AVX.
    case Xcr0SseOnly: r.leaf1_ecx |= kFmaBit; r.leaf7_ebx = kAvx2Bit; r.xcr0 = 0x2; break;
    // The mirror case, with bit 2 set but bit 1 clear. A check that looked at the AVX state bit
    // alone would accept it.
    case Xcr0AvxOnly: r.leaf1_ecx |= kFmaBit; r.leaf7_ebx = kAvx2Bit; r.xcr0 = 0x4; break;
    case AvxOnly: break;
    case AvxFma: r.leaf1_ecx |= kFmaBit; break;
    case Avx2NoFma: r.leaf7_ebx = kAvx2Bit; break;
    case Avx2Fma: r.leaf1_ecx |= kFmaBit; r.leaf7_ebx = kAvx2Bit; break;
    }
    return platform::cpu_features_from_registers(r);
}

// Pins how a requested mask is narrowed by the processor. The rows show 0x20 following AVX, 0x40
// following FMA and 0x80 following AVX2, while the other bits are returned as requested.
TEST(VectorInstall, DetectedMask)
{
    struct Case {
        Cpu cpu;
        SimdMask requested, expected;
    };
    // For example, AvxOnly with 0xF8 loses 0x40 and 0x80 and gives 0x38, and Avx2NoFma loses just
    // 0x40 and gives 0xB8. A bit that was not requested is not added either: Avx2Fma with 0 stays
    // 0. In the last row the three extension bits, 0xE0 together, are cleared from an all-ones
    // request.
    const Case cases[] = {
        {NoAvx, 0xF8, 0x18},       {Xcr0SseOnly, 0xF8, 0x18}, {Xcr0AvxOnly, 0xF8, 0x18},
        {AvxOnly, 0xF8, 0x38},     {AvxFma, 0xF8, 0x78},      {Avx2NoFma, 0xF8, 0xB8},
        {Avx2Fma, 0xF8, 0xF8},     {Avx2Fma, 0, 0},           {Avx2Fma, 0xF0, 0xF0},
        {Avx2Fma, 0x88, 0x88},     {NoAvx, 0x88, 0x08},       {Avx2Fma, 0xFFFFFFFF, 0xFFFFFFFF},
        {AvxOnly, 0x148, 0x108}, // bits outside the instruction sets pass through
        {Xcr0SseOnly, 0xFFFFFFFF, 0xFFFFFF1F},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dxtenc_simd_mask_for(features_of(c.cpu), c.requested), c.expected)
            << "cpu " << c.cpu << " mask 0x" << std::hex << c.requested;
}

// --- Stand-in tables --------------------------------------------------------------

int g_last_fake = -1;

// Declared without a body, so a table field whose type is not a plain function pointer fails to
// compile here instead of getting a fake of the wrong shape.
template <int G, int Id, class Fn>
struct Fake;
// Takes the function pointer type apart into its return type and parameters, so that call has
// exactly the signature the table field expects and its address can be stored without a cast.
template <int G, int Id, class R, class... A>
struct Fake<G, Id, R (*)(A...)> {
    static R call(A...)
    {
        // The stored number differs per group and id, which gives each body different code. A
        // linker that folds identical functions therefore cannot merge two fakes into one address,
        // and the tests depend on the addresses being different.
        g_last_fake = G * 100000 + Id;
        // R() gives a value-initialised result and is also valid when R is void, so one body
        // serves kernels with and without a return value.
        return R();
    }
};

template <int G, int Base, class Fn, size_t... I>
void fill_fakes(Fn* entries, std::index_sequence<I...>)
{
    ((entries[I] = &Fake<G, Base + static_cast<int>(I), Fn>::call), ...);
}

// A table whose entries are all distinct and tell their group.
template <int G>
DxtEncKernelTable fake_table()
{
    // The fields get their values from the two macros applied through the shared field list, so a
    // field added to that list receives a fake here without any change to this function.
    DxtEncKernelTable t;
// __COUNTER__ grows by one with each expansion, and the factor 64 reserves a block of ids per
// field. With counter value 2, element 5 of an array field gets id 2 * 64 + 5 = 133, which in
// group 1 makes the number 100133. An array of more than 64 elements would run into the ids of the
// next field.
#define FAKE_ONE(name, type) t.name = &Fake<G, __COUNTER__ * 64, type>::call;
// The macro uses its counter once per field, so all elements share one base. The count must match
// the array length, as elements beyond it would be left without a fake.
#define FAKE_MANY(name, type, count) fill_fakes<G, __COUNTER__ * 64>(t.name, std::make_index_sequence<count>{});
    // The template body is expanded once, so the same field has the same id in all four groups.
    // The group number G is what keeps the functions of different groups apart.
    DXTENC_KERNEL_TABLE_FIELDS(FAKE_ONE, FAKE_MANY)
#undef FAKE_ONE
#undef FAKE_MANY
    return t;
}

// The position in this array is the group number, and check_row finds a group by subtracting one
// from a Src value. The order here, in the group pointers below and in Src must therefore stay the
// same.
const DxtEncKernelTable kFakes[kDxtEncIsaCount] = {fake_table<0>(), fake_table<1>(), fake_table<2>(), fake_table<3>()};
const DxtEncVectorGroups kFakeGroups = {{&kFakes[0], &kFakes[1], &kFakes[2], &kFakes[3]}};

// Guards the basis of the slot tests. If two entries had the same address, installing the wrong
// one of them would compare equal and go unnoticed.
TEST(VectorInstall, StandInEntriesAreDistinct)
{
    std::set<DxtEncAnyKernel> seen;
    size_t total = 0;
    for (const DxtEncKernelTable& t : kFakes)
        dxtenc_table_for_each(t, [&](const DxtEncTableEntry& e) {
            // A repeated address does not enlarge the set while the total still grows, so any
            // duplicate, within a group or between groups, makes the two numbers differ.
            seen.insert(e.kernel);
            ++total;
        });
    EXPECT_EQ(seen.size(), total);
}

// --- Expected slot contents -------------------------------------------------------

// Where a slot's kernel comes from.
enum Src { P, A, A2, A2F, AF };

// The settings that decide which table entry is expected in a slot. Rows write them in this order,
// so {kDxt5, 2, 3, 0} is DXT5 at quality 2 with format 3 and the no-alpha flag clear.
struct Config {
    DxtEncCodec codec;
    int quality;
    // Also serves as the index into the table arrays that hold one kernel per input format.
    DxtEncPixelFormat format;
    uint8_t no_alpha;
};

// The table entry that serves slot `name` (element i) for a configuration.
DxtEncAnyKernel entry_for(const DxtEncKernelTable& t, const std::string& name, int i, const Config& c)
{
    // Casting to one common function pointer type lets kernels of different signatures be returned
    // and compared. It serves for identity alone: a kernel must be cast back to its own type
    // before it is called.
    auto any = [](auto fn) { return reinterpret_cast<DxtEncAnyKernel>(fn); };
    const int f = c.format;
    // Tables and slots do not have the same fields: a table keeps variants per quality, and a
    // context has one slot that holds the variant for its own quality. These flags pick the
    // variant.
    const bool q1 = c.quality == 1, q2 = c.quality == 2;
    if (name == "gather_alpha") return any(t.gather_alpha[f]);
    if (name == "gather_luma") return any(t.gather_luma[f]);
    if (name == "alpha_endpoints_6") return any(t.alpha_endpoints_6);
    if (name == "alpha_palette_match") return any(t.alpha_palette_match);
    if (name == "ycocg_load_packed") return any(t.ycocg_load_packed[f]);
    if (name == "ycocg_load_planar") return any(t.ycocg_load_planar[f]);
    // Quality 1 has its own kernel, and qualities 2 and 3 share one. At quality 3 this slot is
    // thus expected to hold the q23 entry.
    if (name == "ycocg_emit_y") return any(q1 ? t.ycocg_emit_y_q1 : t.ycocg_emit_y_q23);
    if (name == "ycocg_emit_cocg") return any(t.ycocg_emit_cocg);
    if (name == "ycocg_emit_cocg_flat") return any(t.ycocg_emit_cocg_flat);
    // For array slots the element number carries over unchanged, so element i of the slot is
    // served by element i of the table field.
    if (name == "ycocg_cocg_start") return any(t.ycocg_cocg_start[i]);
    if (name == "ycocg_cocg_start_flat") return any(t.ycocg_cocg_start_flat[i]);
    // There is just a quality-2 entry for this search, so it is chosen without looking at the
    // quality. Rows of quality 3 leave this slot out and expect the portable kernel.
    if (name == "ycocg_cocg_flat_search") return any(t.ycocg_cocg_flat_search_q2[i]);
    if (name == "ycocg_cocg_indices") return any(t.ycocg_cocg_indices);
    if (name == "ycocg_cocg_lanes") return any(t.ycocg_cocg_lanes);
    if (name == "ycocg_cocg_q3_search") return any(t.ycocg_cocg_q3_search);
    // Anything other than quality 2 takes the quality-3 entry. Rows of quality 1 must not name
    // this slot or the next one, since they would be given a quality-3 kernel.
    if (name == "ycocg_cocg_search") return any(q2 ? t.ycocg_cocg_search_q2[i] : t.ycocg_cocg_search_q3[i]);
    if (name == "ycocg_cocg_search_more")
        return any(q2 ? t.ycocg_cocg_search_more_q2[i] : t.ycocg_cocg_search_more_q3[i]);
    if (name == "gather_planar_q1") return any(t.gather_planar_q1[f]);
    if (name == "gather_planar_q2") return any(t.gather_planar_q2[f]);
    if (name == "range_fit_match") return any(t.range_fit_match);
    if (name == "range_fit_optimize") return any(t.range_fit_optimize);
    if (name == "range_fit_refine") return any(t.range_fit_refine);
    if (name == "colour_run_q1") return any(t.colour_run_q1[f]);
    if (name == "load_rgbx_block") return any(t.load_rgbx_block[f]);
    if (name == "write_colour_block") return any(t.write_colour_block);
    if (name == "principal_axis") return any(t.principal_axis[i]);
    if (name == "project_on_axis") return any(t.project_on_axis[i]);
    if (name == "cluster_partial_sums") return any(t.cluster_partial_sums[i]);
    if (name == "cluster_search_a") return any(t.cluster_search_a[i]);
    if (name == "cluster_search_b") return any(t.cluster_search_b[i]);
    if (name == "cluster_search_c") return any(t.cluster_search_c[i]);
    if (name == "cluster_search_d") return any(t.cluster_search_d[i]);
    if (name == "cluster_search_e") return any(t.cluster_search_e[i]);
    if (name == "cluster_search_16") return any(t.cluster_search_16[i]);
    // A misspelt name in a row is reported as a failure here instead of passing as a slot without
    // a kernel.
    ADD_FAILURE() << "unknown slot " << name;
    return nullptr;
}

// The slot (all its elements) of that name in a slot table, as untyped
// pointers that can be read and written.
std::vector<DxtEncAnyKernel*> slot_cells(DxtEncKernelSlots& s, const std::string& name)
{
    // The pointers refer into the slot table passed in, so writing through them changes that table
    // and they must not outlive it. An unknown name yields an empty list along with a failure.
    std::vector<DxtEncAnyKernel*> cells;
    auto one = [&](auto& fn) { cells.push_back(reinterpret_cast<DxtEncAnyKernel*>(&fn)); };
    auto many = [&](auto& arr) {
        // Elements are pushed in array order. Callers use the position in the result as the
        // element number for entry_for, so this order has to be kept.
        for (auto& fn : arr)
            one(fn);
    };
    if (name == "gather_alpha") one(s.gather_alpha);
    else if (name == "gather_luma") one(s.gather_luma);
    else if (name == "alpha_endpoints_6") one(s.alpha_endpoints_6);
    else if (name == "alpha_palette_match") one(s.alpha_palette_match);
    else if (name == "ycocg_load_packed") one(s.ycocg_load_packed);
    else if (name == "ycocg_load_planar") one(s.ycocg_load_planar);
    else if (name == "ycocg_emit_y") one(s.ycocg_emit_y);
    else if (name == "ycocg_emit_cocg") one(s.ycocg_emit_cocg);
    else if (name == "ycocg_emit_cocg_flat") one(s.ycocg_emit_cocg_flat);
    else if (name == "ycocg_cocg_start") many(s.ycocg_cocg_start);
    else if (name == "ycocg_cocg_start_flat") many(s.ycocg_cocg_start_flat);
    else if (name == "ycocg_cocg_flat_search") many(s.ycocg_cocg_flat_search);
    else if (name == "ycocg_cocg_indices") one(s.ycocg_cocg_indices);
    else if (name == "ycocg_cocg_lanes") one(s.ycocg_cocg_lanes);
    else if (name == "ycocg_cocg_q3_search") one(s.ycocg_cocg_q3_search);
    else if (name == "ycocg_cocg_search") many(s.ycocg_cocg_search);
    else if (name == "ycocg_cocg_search_more") many(s.ycocg_cocg_search_more);
    else if (name == "gather_planar_q1") one(s.gather_planar_q1);
    else if (name == "gather_planar_q2") one(s.gather_planar_q2);
    else if (name == "range_fit_match") one(s.range_fit_match);
    else if (name == "range_fit_optimize") one(s.range_fit_optimize);
    else if (name == "range_fit_refine") one(s.range_fit_refine);
    else if (name == "colour_run_q1") one(s.colour_run_q1);
    else if (name == "load_rgbx_block") one(s.load_rgbx_block);
    else if (name == "write_colour_block") one(s.write_colour_block);
    else if (name == "principal_axis") many(s.principal_axis);
    else if (name == "project_on_axis") many(s.project_on_axis);
    else if (name == "cluster_partial_sums") many(s.cluster_partial_sums);
    else if (name == "cluster_search_a") many(s.cluster_search_a);
    else if (name == "cluster_search_b") many(s.cluster_search_b);
    else if (name == "cluster_search_c") many(s.cluster_search_c);
    else if (name == "cluster_search_d") many(s.cluster_search_d);
    else if (name == "cluster_search_e") many(s.cluster_search_e);
    else if (name == "cluster_search_16") many(s.cluster_search_16);
    else ADD_FAILURE() << "unknown slot " << name;
    return cells;
}

// The rows treat these as one slot because a configuration takes all of them from the same group.
// A further cluster-search slot has to be added here for the short name to cover it.
const char* const kClusterSearchSlots[] = {"cluster_search_a", "cluster_search_b", "cluster_search_c",
                                           "cluster_search_d", "cluster_search_e", "cluster_search_16"};

// One slot that is expected to leave its portable kernel, and the group that supplies the new one.
struct Expect {
    const char* slot; // "cluster_search" stands for every cluster-search slot
    Src src;
};

// One configuration on one processor with one requested mask. The expectations list differences
// from the portable setup, so an empty list demands that nothing at all is replaced.
struct Row {
    const char* name;
    Cpu cpu;
    // The mask as requested, before it is narrowed to what the processor supports.
    SimdMask mask;
    Config config;
    std::vector<Expect> expect; // every slot not named keeps its portable kernel
};

// Runs the real initialisation with the fake groups and returns the resulting context. The mask is
// taken as already detected, so callers narrow it first or pass 0 for the portable setup.
DxtEncContext init_context(const Config& c, SimdMask detected)
{
    DxtEncContext ctx;
    // Both contexts of a comparison start from the same bytes, so anything the initialisation
    // leaves untouched is equal in both and cannot disturb the byte comparison. The pattern is not
    // zero, so an unwritten slot is not mistaken for one that was deliberately emptied.
    std::memset(&ctx, 0x5A, sizeof ctx);
    // Has to come after the fill, which would overwrite it, and before the initialisation, where
    // the flag takes part in choosing the alpha gather.
    ctx.no_alpha = c.no_alpha;
    // Output is held back so that a passing run stays quiet. The text is shown only when the
    // initialisation returns an error.
    testing::internal::CaptureStdout();
    const int r = dxtenc_init_detected(&ctx, 16, 16, c.codec, static_cast<DxtEncQuality>(c.quality), c.format, 0, 1,
                                       detected, kFakeGroups);
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    // A failed initialisation is recorded but does not stop the test, so the comparisons that
    // follow may report further differences for the same row.
    EXPECT_EQ(r, 0) << printed;
    return ctx;
}

// Builds the expected slots from a portable initialisation of the same configuration and overlays
// the kernels the row names. The test thus needs no list of portable kernels, and a slot the row
// forgets to name shows up as a difference.
void check_row(const Row& row)
{
    SCOPED_TRACE(row.name);
    const SimdMask detected = dxtenc_simd_mask_for(features_of(row.cpu), row.mask);
    // A mask of 0 lacks the enabling bit, so this context has the portable kernels and shows which
    // slots this codec and quality use at all.
    DxtEncContext portable = init_context(row.config, 0);
    DxtEncContext actual = init_context(row.config, detected);

    DxtEncKernelSlots expected = portable.slots;
    auto apply = [&](const char* name, Src src) {
        // P leaves the slot as it is and does not restore it: listing A and then P for the same
        // slot would still expect A. If two entries name different groups for one slot, the later
        // one wins.
        if (src == P)
            return;
        // Src counts from 1 because 0 is P, so A refers to the first fake table and A2 to the
        // second.
        const DxtEncKernelTable& t = kFakes[src - 1];
        std::vector<DxtEncAnyKernel*> cells = slot_cells(expected, name);
        // Emptiness is judged per element, so an array slot can be partly filled: elements with a
        // portable kernel expect the group's entry, and the others must stay null even though the
        // fake table has an entry for them.
        for (size_t i = 0; i < cells.size(); ++i)
            if (*cells[i]) // a slot without a portable kernel stays empty
                *cells[i] = entry_for(t, name, static_cast<int>(i), row.config);
    };
    for (const Expect& e : row.expect) {
        if (std::string(e.slot) == "cluster_search")
            for (const char* s : kClusterSearchSlots)
                apply(s, e.src);
        else
            apply(e.slot, e.src);
    }
    // Compare slot by slot for a readable failure, then the whole table.
    for (const char* name :
         {"gather_alpha", "gather_luma", "alpha_endpoints_6", "alpha_palette_match", "ycocg_load_packed",
          "ycocg_load_planar", "ycocg_emit_y", "ycocg_emit_cocg", "ycocg_emit_cocg_flat", "ycocg_cocg_start",
          "ycocg_cocg_start_flat", "ycocg_cocg_flat_search", "ycocg_cocg_indices", "ycocg_cocg_search",
          "ycocg_cocg_search_more", "ycocg_cocg_lanes", "ycocg_cocg_q3_search", "gather_planar_q1", "gather_planar_q2", "range_fit_match", "range_fit_optimize",
          "range_fit_refine", "colour_run_q1", "load_rgbx_block", "write_colour_block", "principal_axis", "project_on_axis",
          "cluster_partial_sums", "cluster_search_a", "cluster_search_b", "cluster_search_c", "cluster_search_d",
          "cluster_search_e", "cluster_search_16"}) {
        // Both lists come from the same function, so they have the same length and order and can
        // be compared by position.
        const auto want = slot_cells(expected, name);
        const auto got = slot_cells(actual.slots, name);
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(*got[i], *want[i]) << name << "[" << i << "]";
    }
    // Catches a difference in any slot missing from the list of names above, such as a newly added
    // one. It compares raw bytes, which works because both contexts were filled with the same
    // pattern before initialisation.
    EXPECT_EQ(std::memcmp(&actual.slots, &expected, sizeof expected), 0);
}

constexpr DxtEncCodec kDxt1 = kDxtEncDxt1, kDxt5 = kDxtEncDxt5, kLuma = kDxtEncRgtc1Luma,
                      kAlpha = kDxtEncRgtc1Alpha, kYcocg = kDxtEncYcocg, kYcocgA = kDxtEncYcocgAlpha,
                      kBc7 = kDxtEncBc7;

// The DXT colour slots of qualities 2 and 3 with every group available (the
// AVX2 ones only at quality 2).
std::vector<Expect> dxt_cluster_all(bool avx2)
{
    // Passing P for write_colour_block makes that entry have no effect, so without AVX2 the slot
    // is expected to keep its portable kernel while the five entries before it still come from the
    // AVX group.
    return {{"load_rgbx_block", A},       {"principal_axis", A}, {"project_on_axis", A},
            {"cluster_partial_sums", A},  {"cluster_search", A}, {"write_colour_block", avx2 ? A2 : P}};
}

// Lets rows join shared lists with their own entries. A braced list cannot be an operand of an
// operator, which is why the rows spell out std::vector<Expect> around theirs.
std::vector<Expect> operator+(std::vector<Expect> a, const std::vector<Expect>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The range-fit slots of quality 3 (AVX only, as the cluster fit).
const std::vector<Expect> kRangeFitQ3 = {
    {"gather_planar_q1", A}, {"range_fit_match", A}, {"range_fit_optimize", A}, {"range_fit_refine", A}};

// What AVX2 together with FMA supplies to YCoCg at both quality 2 and quality 3. The flat search
// is absent because quality 3 keeps the portable one, so rows of quality 2 add it themselves.
const std::vector<Expect> kYcocgQ23Fma = {
    {"ycocg_emit_y", A2F},     {"ycocg_cocg_start", A2F},  {"ycocg_cocg_start_flat", A2F},
    {"ycocg_cocg_indices", A2F}, {"ycocg_cocg_search", A2F}, {"ycocg_cocg_search_more", A2F},
    {"ycocg_emit_cocg", A2F}, // weighed at every quality
};

// Each row is checked against its own portable baseline. Formats vary between the rows, so that a
// kernel taken from the wrong element of a per-format array shows up as a wrong address.
TEST(VectorInstall, SlotsPerCase)
{
    // The masks combine the enabling bit 0x08 with the extension bits. 0x88 is enable plus AVX2,
    // 0xC8 adds FMA, and 0xF0 has all extensions but no enabling bit and so expects no
    // replacement. Where AVX and AVX2 both offer a kernel, the AVX2 one is expected:
    // range_fit_match moves from A to A2 once 0x80 survives. DXT at quality 3 loses 0x80, and the
    // same slot goes back to A.
    const std::vector<Row> rows = {
        // Masks that forbid vector kernels, and processors that cannot run them.
        {"mask 0", Avx2Fma, 0x00, {kDxt5, 2, 3, 0}, {}},
        {"mask without 0x08", Avx2Fma, 0xF0, {kDxt5, 2, 3, 0}, {}},
        {"mask without 0x08, ycocg", Avx2Fma, 0xF0, {kYcocg, 2, 0, 0}, {}},
        {"no avx", NoAvx, 0xF8, {kDxt5, 2, 3, 0}, {}},
        {"xcr0 sse state only", Xcr0SseOnly, 0xF8, {kDxt5, 2, 3, 0}, {}},
        {"xcr0 avx state only", Xcr0AvxOnly, 0xF8, {kYcocgA, 1, 3, 0}, {}},

        // DXT1 / DXT5 by processor.
        {"dxt1 q1 avx", AvxOnly, 0xF8, {kDxt1, 1, 3, 0},
         {{"gather_planar_q1", A}, {"range_fit_match", A}, {"range_fit_optimize", A}, {"range_fit_refine", A},
          {"colour_run_q1", A}}},
        {"dxt1 q1 avx+fma keeps the avx refine", AvxFma, 0xF8, {kDxt1, 1, 3, 0},
         {{"gather_planar_q1", A}, {"range_fit_match", A}, {"range_fit_optimize", A}, {"range_fit_refine", A},
          {"colour_run_q1", A}}},
        {"dxt1 q1 avx2 without fma", Avx2NoFma, 0xF8, {kDxt1, 1, 8, 0},
         {{"gather_planar_q1", A}, {"range_fit_match", A2}, {"range_fit_optimize", A2}, {"range_fit_refine", A},
          {"colour_run_q1", A2}}},
        {"dxt1 q1 avx2+fma", Avx2Fma, 0xF8, {kDxt1, 1, 12, 0},
         {{"gather_planar_q1", A}, {"range_fit_match", A2}, {"range_fit_optimize", A2}, {"range_fit_refine", A},
          {"colour_run_q1", A2}}},
        // Without the AVX refinement the AVX2 run would refine differently
        // from the slots: the run stays portable.
        {"dxt1 q1 mask 0x88 keeps the portable run", Avx2Fma, 0x88, {kDxt1, 1, 3, 0},
         {{"range_fit_match", A2}, {"range_fit_optimize", A2}}},
        {"dxt1 q1 mask 0xC8 keeps the portable refine and run", Avx2Fma, 0xC8, {kDxt1, 1, 3, 0},
         {{"range_fit_match", A2}, {"range_fit_optimize", A2}}},
        {"dxt5 q1 avx", AvxOnly, 0xF8, {kDxt5, 1, 0, 0},
         {{"gather_planar_q1", A}, {"range_fit_match", A}, {"range_fit_optimize", A}, {"range_fit_refine", A},
          {"colour_run_q1", A}, {"gather_alpha", A}, {"alpha_endpoints_6", A}, {"alpha_palette_match", A}}},
        {"dxt5 q2 avx", AvxOnly, 0xF8, {kDxt5, 2, 14, 0},
         {{"gather_planar_q2", A}, {"range_fit_match", A}, {"range_fit_optimize", A}, {"range_fit_refine", A},
          {"load_rgbx_block", A}, {"principal_axis", A}, {"project_on_axis", A}, {"cluster_partial_sums", A},
          {"cluster_search", A}, {"gather_alpha", A}, {"alpha_endpoints_6", A}, {"alpha_palette_match", A}}},
        {"dxt1 q2 avx+fma", AvxFma, 0xF8, {kDxt1, 2, 3, 0},
         std::vector<Expect>{{"gather_planar_q2", A}, {"range_fit_match", A}, {"range_fit_optimize", A},
                             {"range_fit_refine", A}} +
             dxt_cluster_all(false)},
        {"dxt1 q2 avx2 without fma", Avx2NoFma, 0xF8, {kDxt1, 2, 3, 0},
         {{"gather_planar_q2", A}, {"range_fit_match", A2}, {"range_fit_optimize", A2}, {"range_fit_refine", A},
          {"load_rgbx_block", A}, {"principal_axis", A}, {"project_on_axis", A}, {"cluster_partial_sums", A},
          {"cluster_search", A}, {"write_colour_block", A2}}},
        {"dxt5 q2 avx2+fma", Avx2Fma, 0xF8, {kDxt5, 2, 1, 0},
         std::vector<Expect>{{"gather_planar_q2", A}, {"range_fit_match", A2}, {"range_fit_optimize", A2},
                             {"range_fit_refine", A}, {"gather_alpha", A}, {"alpha_endpoints_6", A},
                             {"alpha_palette_match", A2}} +
             dxt_cluster_all(true)},
        // Quality 3 loses AVX2: no AVX2 kernel anywhere. Its range fit (the
        // candidate beside the cluster fit) reads through the quality-1 gather.
        {"dxt1 q3 avx2+fma", Avx2Fma, 0xF8, {kDxt1, 3, 3, 0}, kRangeFitQ3 + dxt_cluster_all(false)},
        {"dxt5 q3 avx2+fma", Avx2Fma, 0xF8, {kDxt5, 3, 10, 0},
         kRangeFitQ3 +
             std::vector<Expect>{{"gather_alpha", A}, {"alpha_endpoints_6", A}, {"alpha_palette_match", A}} +
             dxt_cluster_all(false)},
        {"dxt5 q3 avx only", AvxOnly, 0xF8, {kDxt5, 3, 3, 0},
         kRangeFitQ3 + std::vector<Expect>{{"load_rgbx_block", A}, {"principal_axis", A}, {"project_on_axis", A},
                                           {"cluster_partial_sums", A}, {"cluster_search", A}, {"gather_alpha", A},
                                           {"alpha_endpoints_6", A}, {"alpha_palette_match", A}}},
        // 0x88: the AVX2 rules do not look at 0x20, the AVX ones are off.
        {"dxt5 q2 mask 0x88", Avx2Fma, 0x88, {kDxt5, 2, 3, 0},
         {{"range_fit_match", A2}, {"range_fit_optimize", A2}, {"write_colour_block", A2},
          {"alpha_palette_match", A2}}},
        {"ycocg q1 mask 0x88", Avx2Fma, 0x88, {kYcocg, 1, 3, 0}, {{"ycocg_load_packed", A2}}},
        // 0xC8: AVX2+FMA without the AVX bit; the AVX search needs 0x20.
        {"dxt1 q2 mask 0xC8", Avx2Fma, 0xC8, {kDxt1, 2, 3, 0},
         {{"range_fit_match", A2}, {"range_fit_optimize", A2}, {"write_colour_block", A2}}},

        // Alpha gathers: only formats carrying alpha, and never with no-alpha.
        {"dxt5 q1 format 8 opaque", Avx2Fma, 0xF8, {kDxt5, 1, 8, 0},
         {{"gather_planar_q1", A}, {"range_fit_match", A2}, {"range_fit_optimize", A2}, {"range_fit_refine", A},
          {"colour_run_q1", A2}, {"alpha_endpoints_6", A}, {"alpha_palette_match", A2}}},
        {"rgtc1 alpha format 2", AvxOnly, 0xF8, {kAlpha, 1, 2, 0},
         {{"gather_alpha", A}, {"alpha_endpoints_6", A}, {"alpha_palette_match", A}}},
        {"rgtc1 alpha format 5", Avx2Fma, 0xF8, {kAlpha, 2, 5, 0},
         {{"gather_alpha", A}, {"alpha_endpoints_6", A}, {"alpha_palette_match", A2}}},
        {"rgtc1 alpha format 9 opaque", Avx2Fma, 0xF8, {kAlpha, 1, 9, 0},
         {{"alpha_endpoints_6", A}, {"alpha_palette_match", A2}}},
        {"rgtc1 alpha format 11 opaque", AvxOnly, 0xF8, {kAlpha, 1, 11, 0},
         {{"alpha_endpoints_6", A}, {"alpha_palette_match", A}}},
        {"rgtc1 alpha format 13 opaque", AvxOnly, 0xF8, {kAlpha, 1, 13, 0},
         {{"alpha_endpoints_6", A}, {"alpha_palette_match", A}}},
        {"rgtc1 alpha format 15 opaque", AvxOnly, 0xF8, {kAlpha, 1, 15, 0},
         {{"alpha_endpoints_6", A}, {"alpha_palette_match", A}}},
        {"rgtc1 alpha format 14", AvxOnly, 0xF8, {kAlpha, 1, 14, 0},
         {{"gather_alpha", A}, {"alpha_endpoints_6", A}, {"alpha_palette_match", A}}},
        {"rgtc1 alpha format 7 no-alpha", Avx2Fma, 0xF8, {kAlpha, 1, 7, 1},
         {{"alpha_endpoints_6", A}, {"alpha_palette_match", A2}}},
        {"dxt5 no-alpha flag", AvxOnly, 0xF8, {kDxt5, 1, 3, 1},
         {{"gather_planar_q1", A}, {"range_fit_match", A}, {"range_fit_optimize", A}, {"range_fit_refine", A},
          {"colour_run_q1", A}, {"alpha_endpoints_6", A}, {"alpha_palette_match", A}}},
        {"rgtc1 luma format 9", AvxOnly, 0xF8, {kLuma, 1, 9, 0},
         {{"gather_luma", A}, {"alpha_endpoints_6", A}, {"alpha_palette_match", A}}},
        {"rgtc1 luma format 13 avx2", Avx2NoFma, 0xF8, {kLuma, 3, 13, 0},
         {{"gather_luma", A}, {"alpha_endpoints_6", A}, {"alpha_palette_match", A2}}},

        // YCoCg-DXT5.
        {"ycocg q1 avx", AvxOnly, 0xF8, {kYcocg, 1, 3, 0},
         {{"ycocg_load_packed", A}, {"ycocg_emit_y", A}, {"ycocg_emit_cocg", A}}},
        {"ycocg q1 avx2 without fma", Avx2NoFma, 0xF8, {kYcocg, 1, 0, 0},
         {{"ycocg_load_packed", A2}, {"ycocg_emit_y", A}, {"ycocg_emit_cocg", A}}},
        {"ycocg q1 avx2+fma", Avx2Fma, 0xF8, {kYcocg, 1, 12, 0},
         {{"ycocg_load_planar", A2}, {"ycocg_emit_y", A2F}, {"ycocg_emit_cocg", A2F},
          {"ycocg_emit_cocg_flat", A2F}}},
        {"ycocg q2 avx only: steps stay portable but the lanes", AvxOnly, 0xF8, {kYcocg, 2, 10, 0},
         {{"ycocg_load_planar", A}, {"ycocg_cocg_lanes", A}, {"ycocg_emit_cocg", A}}},
        {"ycocg q2 avx2 without fma", Avx2NoFma, 0xF8, {kYcocg, 2, 8, 0},
         {{"ycocg_load_packed", A2}, {"ycocg_cocg_lanes", A}, {"ycocg_emit_cocg", A}}},
        {"ycocg q2 avx2+fma", Avx2Fma, 0xF8, {kYcocg, 2, 6, 0},
         std::vector<Expect>{{"ycocg_load_packed", A2}, {"ycocg_cocg_flat_search", A2F}, {"ycocg_cocg_lanes", A}} +
             kYcocgQ23Fma},
        {"ycocg q3 avx only: steps stay portable but the search", AvxOnly, 0xF8, {kYcocg, 3, 10, 0},
         {{"ycocg_load_planar", A}, {"ycocg_cocg_q3_search", A}, {"ycocg_cocg_lanes", A}, {"ycocg_emit_cocg", A}}},
        {"ycocg q3 avx2+fma keeps its single-value scan", Avx2Fma, 0xF8, {kYcocg, 3, 15, 0},
         std::vector<Expect>{{"ycocg_load_planar", A2}, {"ycocg_cocg_q3_search", A}, {"ycocg_cocg_lanes", A}} +
             kYcocgQ23Fma},
        {"ycocg format 7 keeps its loader", Avx2Fma, 0xF8, {kYcocg, 1, 7, 0},
         {{"ycocg_emit_y", A2F}, {"ycocg_emit_cocg", A2F}, {"ycocg_emit_cocg_flat", A2F}}},
        {"ycocg format 7 q3", Avx2Fma, 0xF8, {kYcocg, 3, 7, 0},
         std::vector<Expect>{{"ycocg_cocg_q3_search", A}, {"ycocg_cocg_lanes", A}} + kYcocgQ23Fma},
        {"ycocg+alpha q2", Avx2Fma, 0xF8, {kYcocgA, 2, 4, 0},
         std::vector<Expect>{{"ycocg_load_packed", A2}, {"ycocg_cocg_flat_search", A2F}, {"ycocg_cocg_lanes", A},
                             {"gather_alpha", A}, {"alpha_endpoints_6", A}, {"alpha_palette_match", A2}} +
             kYcocgQ23Fma},
        {"ycocg+alpha format 7 no-alpha", AvxOnly, 0xF8, {kYcocgA, 1, 7, 1},
         {{"ycocg_emit_y", A}, {"ycocg_emit_cocg", A}, {"alpha_endpoints_6", A}, {"alpha_palette_match", A}}},
        {"ycocg+alpha planar rgb", AvxFma, 0xF8, {kYcocgA, 1, 11, 0},
         {{"ycocg_load_planar", A}, {"ycocg_emit_y", A}, {"ycocg_emit_cocg", A}, {"alpha_endpoints_6", A},
          {"alpha_palette_match", A}}},

        // BC7 has no vector kernels.
        {"bc7 q1", Avx2Fma, 0xF8, {kBc7, 1, 3, 0}, {}},
        {"bc7 q3", Avx2Fma, 0xF8, {kBc7, 3, 14, 1}, {}},
    };
    // The row name is added to every failure message by check_row, so the loop carries on after a
    // failing row and reports all of them in one run.
    for (const Row& row : rows)
        check_row(row);
}

// The real cluster searches per processor and mask: every cluster-search
// slot that the driver calls, 2 to 16 colours, holds the AVX group's kernel
// under AVX (masks 0x28 and 0x68 alike), never a portable one; without AVX, or without the enable bit, the portable ones stay.
TEST(VectorInstall, ClusterSearchOfEveryCount)
{
    struct Case {
        const char* name;
        Cpu cpu;
        SimdMask requested;
        DxtEncCodec codec;
        int quality;
        // Points to a whole table, so one pointer gives the expected kernel for every slot and
        // colour count of the case.
        const DxtEncKernelTable* want; // null: the portable kernels stay
    };
    const Case cases[] = {
        {"dxt1 q3 avx", AvxOnly, 0xF8, kDxt1, 3, &kAvxKernels},
        {"dxt5 q2 avx", AvxOnly, 0xF8, kDxt5, 2, &kAvxKernels},
        {"dxt1 q3 avx2 without fma", Avx2NoFma, 0xF8, kDxt1, 3, &kAvxKernels},
        {"dxt5 q3 avx+fma", AvxFma, 0xF8, kDxt5, 3, &kAvxKernels},
        {"dxt1 q2 avx2+fma", Avx2Fma, 0xF8, kDxt1, 2, &kAvxKernels},
        {"dxt1 q2 mask 0x28", Avx2Fma, 0x28, kDxt1, 2, &kAvxKernels},
        {"dxt5 q3 mask 0x28", Avx2Fma, 0x28, kDxt5, 3, &kAvxKernels},
        {"dxt1 q3 mask 0x68", Avx2Fma, 0x68, kDxt1, 3, &kAvxKernels},
        {"dxt5 q2 mask 0x68", Avx2Fma, 0x68, kDxt5, 2, &kAvxKernels},
        {"dxt1 q3 mask 0x60 (not enabled)", Avx2Fma, 0x60, kDxt1, 3, nullptr},
        {"dxt1 q3 no avx", NoAvx, 0xF8, kDxt1, 3, nullptr},
        {"dxt5 q3 avx state not saved", Xcr0SseOnly, 0xF8, kDxt5, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both contexts are created the same way except for the mask, so any difference between
        // their slots comes from the installation.
        auto init = [&](SimdMask detected) {
            DxtEncContext ctx;
            // Zero fill is needed here, because the checks below read a null slot as one that has
            // no kernel. It also leaves the no-alpha flag clear.
            std::memset(&ctx, 0, sizeof ctx);
            testing::internal::CaptureStdout();
            const int r = dxtenc_init_detected(&ctx, 16, 16, c.codec, static_cast<DxtEncQuality>(c.quality), 3, 0, 1,
                                               detected, kDxtEncVectorGroups);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(r, 0);
            return ctx;
        };
        const DxtEncContext portable = init(0);
        const DxtEncContext actual = init(dxtenc_simd_mask_for(features_of(c.cpu), c.requested));
        const DxtEncKernelSlots& p = portable.slots;
        const DxtEncKernelSlots& s = actual.slots;
        // Decides among three outcomes. If the portable kernels should stay, or the portable slot
        // is empty, the slot must equal the portable one, which means null stays null. Otherwise
        // the vector table must have a kernel and the slot must hold exactly that one.
        auto expect_slot = [&](DxtEncAnyKernel got, DxtEncAnyKernel portable_kernel, DxtEncAnyKernel vector,
                               const std::string& what) {
            if (!c.want || !portable_kernel) {
                EXPECT_EQ(got, portable_kernel) << what;
                return;
            }
            // Checked separately so that a hole in the table is reported as such. Without it, a
            // null table entry and a null slot would compare equal and pass.
            EXPECT_NE(vector, nullptr) << what << ": the group has no kernel";
            EXPECT_EQ(got, vector) << what;
        };
        auto any = [](auto fn) { return reinterpret_cast<DxtEncAnyKernel>(fn); };
        for (int n = 2; n <= 16; ++n) {
            // The arrays start at 2 colours, so 2 colours use element 0 and 16 colours use element
            // 14.
            const int x = n - 2;
            const std::string count = "[" + std::to_string(x) + "]";
            // The arguments of expect_slot are evaluated even when no vector kernel is expected,
            // so a valid table is needed to read from. In that case expect_slot returns before it
            // looks at the value.
            const DxtEncKernelTable* w = c.want ? c.want : &kAvxKernels;
            // Two colours have no kernel here, so element 0 must be null and the elements from 1
            // on must be set. Checking the portable side first keeps an empty baseline from making
            // the comparison below pass without testing anything.
            EXPECT_EQ(p.cluster_search_e[x] != nullptr, n >= 3) << "cluster_search_e" + count;
            expect_slot(any(s.cluster_search_e[x]), any(p.cluster_search_e[x]), any(w->cluster_search_e[x]),
                        "cluster_search_e" + count);
            if (n == 16) {
                // Sixteen colours are served by four kernels of their own plus the e slot checked
                // above, so the per-count slots a to d are not looked at for this count.
                for (int k = 0; k < 4; ++k)
                    expect_slot(any(s.cluster_search_16[k]), any(p.cluster_search_16[k]),
                                any(w->cluster_search_16[k]), "cluster_search_16[" + std::to_string(k) + "]");
                continue;
            }
            // The a and b searches start at 5 colours, which is element 3, while c must exist for
            // every count from 2 to 15.
            EXPECT_EQ(p.cluster_search_a[x] != nullptr, n >= 5) << "cluster_search_a" + count;
            EXPECT_EQ(p.cluster_search_b[x] != nullptr, n >= 5) << "cluster_search_b" + count;
            EXPECT_NE(p.cluster_search_c[x], nullptr) << "cluster_search_c" + count;
            expect_slot(any(s.cluster_search_a[x]), any(p.cluster_search_a[x]), any(w->cluster_search_a[x]),
                        "cluster_search_a" + count);
            expect_slot(any(s.cluster_search_b[x]), any(p.cluster_search_b[x]), any(w->cluster_search_b[x]),
                        "cluster_search_b" + count);
            expect_slot(any(s.cluster_search_c[x]), any(p.cluster_search_c[x]), any(w->cluster_search_c[x]),
                        "cluster_search_c" + count);
            // Only 2, 3, 7, 8, 10, 11 and 15 colours have a remainder table.
            const bool remainder = n == 2 || n == 3 || n == 7 || n == 8 || n == 10 || n == 11 || n == 15;
            EXPECT_EQ(p.cluster_search_d[x] != nullptr, remainder) << "cluster_search_d" + count;
            if (remainder)
                expect_slot(any(s.cluster_search_d[x]), any(p.cluster_search_d[x]), any(w->cluster_search_d[x]),
                            "cluster_search_d" + count);
            else
                EXPECT_EQ(s.cluster_search_d[x], nullptr) << "cluster_search_d" + count;
        }
    }
}

// The two-row remainder tables of 2, 3, 7 and 8 colours share one routine
// per build, which takes every position from the rows it is given.
TEST(VectorInstall, SharedRemainderRoutine)
{
    const DxtEncKernelTable& t = kAvxKernels;
    // Element 6 belongs to 8 colours and is the reference for the others. The test stops here if
    // it is null, because a table with all four entries empty would otherwise pass the equality
    // checks.
    ASSERT_NE(t.cluster_search_d[6], nullptr);
    // These counts map to elements 0, 1 and 5. Giving one of them a routine of its own in the AVX
    // table would break this test even if its results were right.
    for (int n : {2, 3, 7})
        EXPECT_EQ(t.cluster_search_d[n - 2], t.cluster_search_d[6]) << n << " colours";
}

// Quality 3 of DXT1/DXT5 clears AVX2 from the stored mask, and only there.
TEST(VectorInstall, QualityThreeRule)
{
    struct Case {
        DxtEncCodec codec;
        int quality;
        SimdMask stored;
    };
    const Case cases[] = {{kDxt1, 3, 0x78}, {kDxt5, 3, 0x78}, {kDxt1, 2, 0xF8},
                          {kYcocg, 3, 0xF8}, {kBc7, 3, 0xF8}, {kLuma, 3, 0xF8}};
    for (const Case& c : cases) {
        // The mask goes in directly without processor detection, so the result does not depend on
        // the machine that runs the test.
        const DxtEncContext ctx = init_context({c.codec, c.quality, 3, 0}, 0xF8);
        EXPECT_EQ(ctx.simd_mask, c.stored) << c.codec << " q" << c.quality;
    }
}

// Every kernel of the real tables is installed by some configuration: one put
// into a field the installer never reads for its group would never run.
TEST(VectorInstall, EveryRealKernelIsReachable)
{
    std::set<DxtEncAnyKernel> installed;
    // Counts through all eight combinations of the three extension bits. Shifted by 5, they land
    // on 0x20, 0x40 and 0x80: the value 5 gives 0xA0, AVX and AVX2 without FMA. This includes
    // combinations such as AVX2 without AVX, which a requested mask can produce.
    for (SimdMask isa = 0; isa < 8; ++isa) {
        const SimdMask mask = kSimdAllowed | (isa << 5);
        // Relies on codec numbers running from 0 up to BC7 as the last one. A codec numbered after
        // it would not be tried, and kernels used by it alone would be reported as unreachable.
        for (DxtEncCodec codec = 0; codec <= kDxtEncBc7; ++codec)
            for (int quality = 1; quality <= 3; ++quality)
                for (DxtEncPixelFormat format = 0; format < 16; ++format)
                    for (uint8_t no_alpha = 0; no_alpha < 2; ++no_alpha) {
                        DxtEncContext ctx;
                        // Slots that the initialisation does not write then read as null instead
                        // of stray bytes that would enter the set as addresses.
                        std::memset(&ctx, 0, sizeof ctx);
                        ctx.no_alpha = no_alpha;
                        testing::internal::CaptureStdout();
                        const int r = dxtenc_init_detected(&ctx, 16, 16, codec, static_cast<DxtEncQuality>(quality),
                                                           format, 0, 1, mask, kDxtEncVectorGroups);
                        // The capture has to end before the result is examined, because the early
                        // continue would otherwise leave it open and Google Test allows one stdout
                        // capture at a time.
                        testing::internal::GetCapturedStdout();
                        // The loops do not exclude combinations that the encoder rejects. Those
                        // install nothing of interest and are passed over, not counted as
                        // failures.
                        if (r != 0)
                            continue;
                        // Reads the slot struct as one flat array of function pointers, so new
                        // slots are covered without naming them. This holds as long as the struct
                        // contains nothing but function pointers and arrays of them.
                        const auto* cells = reinterpret_cast<const DxtEncAnyKernel*>(&ctx.slots);
                        for (size_t i = 0; i < sizeof ctx.slots / sizeof(DxtEncAnyKernel); ++i)
                            installed.insert(cells[i]);
                    }
    }
    for (int g = 0; g < kDxtEncIsaCount; ++g)
        dxtenc_table_for_each(*kDxtEncVectorGroups.table[g], [&](const DxtEncTableEntry& e) {
            // A null entry means the group offers no kernel for that field, which is allowed.
            // Portable kernels and nulls also end up in the set, but they do no harm because the
            // check runs from the tables to the set and not the other way round.
            if (e.kernel) {
                EXPECT_TRUE(installed.count(e.kernel))
                    << dxtenc_isa_name(static_cast<DxtEncIsa>(g)) << " " << e.field << "[" << e.index << "]";
            }
        });
}

} // namespace
