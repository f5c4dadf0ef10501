// Texture encoder: every vector kernel of the group tables against its
// reference (see kernel_check.h), the checks of the block gathers, and the
// harness's own catches.

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codec/dxtenc.h"
#include "codec/dxtenc_internal.h"
#include "codec/simd/kernel_table.h"
#include "tests/codec/kernel_check.h"

namespace {

// --- Checks by field ------------------------------------------------------------------

// Alpha gathers against the portable gather of the format.
void check_gather_alpha(const kcheck::Kernel& k)
{
    const auto fn = k.as<DxtGatherAlphaFn>();
    const DxtGatherAlphaFn ref = dxtenc_alpha_reader(k.index);
    // The assertion returns from this check when the format has no portable gather, so the null
    // pointer is not called in the loop below.
    ASSERT_NE(ref, nullptr);
    kcheck::Rng rng(kcheck::seed_of(k));
    for (const kcheck::BlockCase& c : kcheck::reader_cases()) {
        // One block feeds both runs, so a difference in the outputs comes from the gathers and not
        // from the input.
        const kcheck::Block b(k.index, c.fill, c.rows, rng);
        // Slot 0 belongs to the kernel and slot 1 to the reference. Each has its own buffers, so
        // neither run can overwrite the other's results.
        kcheck::Framed values[2] = {kcheck::Framed(16), kcheck::Framed(16)};
        kcheck::Framed lo[2] = {kcheck::Framed(8), kcheck::Framed(8)};
        kcheck::Framed hi[2] = {kcheck::Framed(8), kcheck::Framed(8)};
        const DxtGatherAlphaFn run[2] = {fn, ref};
        for (int i = 0; i < 2; ++i)
            run[i](values[i].data(), b.plane(0), b.plane(3), b.stride(0), b.stride(3), lo[i].as<uint64_t>(),
                   hi[i].as<uint64_t>());
        // HarnessReportsFaults searches the first failure for the words "values" and "maximum", so
        // these labels and the order of the comparisons must stay in step with its table.
        kcheck::expect_same(values[0], values[1], c.describe() + " values");
        kcheck::expect_same(lo[0], lo[1], c.describe() + " minimum");
        kcheck::expect_same(hi[0], hi[1], c.describe() + " maximum");
    }
}
KCHECK_FIELD(gather_alpha, check_gather_alpha);

// Luma gathers against the portable gather of the format.
void check_gather_luma(const kcheck::Kernel& k)
{
    const auto fn = k.as<DxtGatherLumaFn>();
    const DxtGatherLumaFn ref = dxtenc_luma_reader(k.index);
    ASSERT_NE(ref, nullptr);
    kcheck::Rng rng(kcheck::seed_of(k));
    for (const kcheck::BlockCase& c : kcheck::reader_cases()) {
        const kcheck::Block b(k.index, c.fill, c.rows, rng);
        kcheck::Framed values[2] = {kcheck::Framed(16), kcheck::Framed(16)};
        kcheck::Framed lo[2] = {kcheck::Framed(8), kcheck::Framed(8)};
        kcheck::Framed hi[2] = {kcheck::Framed(8), kcheck::Framed(8)};
        // Unlike the alpha check, which passes planes 0 and 3, this one passes planes 0, 1 and 2
        // with their strides.
        const DxtGatherLumaFn run[2] = {fn, ref};
        for (int i = 0; i < 2; ++i)
            run[i](values[i].data(), b.plane(0), b.plane(1), b.plane(2), b.stride(0), b.stride(1), b.stride(2),
                   lo[i].as<uint64_t>(), hi[i].as<uint64_t>());
        kcheck::expect_same(values[0], values[1], c.describe() + " values");
        kcheck::expect_same(lo[0], lo[1], c.describe() + " minimum");
        kcheck::expect_same(hi[0], hi[1], c.describe() + " maximum");
    }
}
KCHECK_FIELD(gather_luma, check_gather_luma);

// --- The walk -------------------------------------------------------------------------

// A case per instruction set, so that the sets are checked side by side.
class VectorKernelsOfIsa : public testing::TestWithParam<DxtEncIsa> {};

TEST_P(VectorKernelsOfIsa, MatchTheirReference)
{
    std::vector<std::string> skipped;
    const int checked = kcheck::check_tables(kDxtEncVectorGroups, &skipped, GetParam());
    for (const std::string& s : skipped)
        std::printf("skipped (processor lacks the instruction set): %s\n", s.c_str());
    // The case counts as skipped only when nothing ran and something was left out. A set with no
    // kernels in the tables passes, and a set that ran in part keeps its result.
    if (checked == 0 && !skipped.empty())
        GTEST_SKIP() << "this processor runs none of the " << dxtenc_isa_name(GetParam()) << " kernels";
}

INSTANTIATE_TEST_SUITE_P(Isa, VectorKernelsOfIsa,
                         testing::Values(DxtEncIsa::Avx, DxtEncIsa::AvxFma, DxtEncIsa::Avx2, DxtEncIsa::Avx2Fma),
                         [](const testing::TestParamInfo<DxtEncIsa>& p) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs a different name for each parameter, which binds what
                             // dxtenc_isa_name may return for these four sets.
                             return std::string(dxtenc_isa_name(p.param));
                         });

// --- The harness catches what it is for ------------------------------------------------

// Portable gather of format 3 with one fault each.
void alpha_wrong_value(uint8_t* v, const uint8_t* p0, const uint8_t* p3, int64_t s0, int64_t s3, uint64_t* lo,
                       uint64_t* hi)
{
    dxtenc_alpha_reader(3)(v, p0, p3, s0, s3, lo, hi);
    // Flipping the lowest bit changes the byte whatever it holds, while minimum and maximum stay
    // those of the reference.
    v[9] ^= 1;
}
void alpha_writes_past_values(uint8_t* v, const uint8_t* p0, const uint8_t* p3, int64_t s0, int64_t s3, uint64_t* lo,
                              uint64_t* hi)
{
    dxtenc_alpha_reader(3)(v, p0, p3, s0, s3, lo, hi);
    // The output is bytes 0 to 15, so index 16 is the first byte beyond it. The sixteen values
    // themselves stay correct.
    v[16] = 0;
}
void alpha_wrong_maximum(uint8_t* v, const uint8_t* p0, const uint8_t* p3, int64_t s0, int64_t s3, uint64_t* lo,
                         uint64_t* hi)
{
    dxtenc_alpha_reader(3)(v, p0, p3, s0, s3, lo, hi);
    *hi = 255;
}
void alpha_reads_past_row(uint8_t* v, const uint8_t* p0, const uint8_t* p3, int64_t s0, int64_t s3, uint64_t* lo,
                          uint64_t* hi)
{
    dxtenc_alpha_reader(3)(v, p0, p3, s0, s3, lo, hi);
    // Volatile accesses must be carried out, so the compiler cannot drop the reads whose sum is
    // otherwise unused.
    volatile uint8_t sink = 0;
    for (int y = 0; y < 4; ++y)
        sink = sink + p0[y * s0 + 16]; // the byte after the fourth pixel
    (void)sink;
}

// Failures a call reports, kept from the test's own result.
template <class Fn>
std::vector<std::string> failures_of(Fn&& fn)
{
    testing::TestPartResultArray results;
    {
        // The reporter takes over failures only while it lives and only on this thread. The inner
        // scope ends it before the results are read, so later assertions reach the real test
        // again.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        fn();
    }
    std::vector<std::string> texts;
    for (int i = 0; i < results.size(); ++i)
        texts.push_back(results.GetTestPartResult(i).message());
    return texts;
}

TEST(VectorKernels, HarnessReportsFaults)
{
    struct Case {
        DxtGatherAlphaFn fault;
        const char* reported;
    };
    const Case cases[] = {
        {alpha_wrong_value, "values: outputs differ"},
        {alpha_writes_past_values, "kernel wrote outside its output"},
        {alpha_wrong_maximum, "maximum: outputs differ"},
    };
    for (const Case& c : cases) {
        // Index 3 must match the format the faulty gathers wrap, because check_gather_alpha picks
        // its reference by this index. With another one, the outputs could differ for reasons
        // other than the planted fault.
        const kcheck::Kernel k{DxtEncIsa::Avx, "gather_alpha", 3, reinterpret_cast<DxtEncAnyKernel>(c.fault)};
        const std::vector<std::string> texts = failures_of([&] { check_gather_alpha(k); });
        // Stops the test when the fault went unnoticed, since the next line reads the first
        // element.
        ASSERT_FALSE(texts.empty()) << c.reported;
        EXPECT_NE(texts[0].find(c.reported), std::string::npos) << texts[0];
    }
}

TEST(VectorKernelsDeathTest, ReadPastTheBlockFaults)
{
    // In this style the child process runs the test binary anew up to the death statement, instead
    // of continuing from a plain fork, which is fragile once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const kcheck::Kernel k{DxtEncIsa::Avx, "gather_alpha", 3, reinterpret_cast<DxtEncAnyKernel>(alpha_reads_past_row)};
    // The empty pattern accepts any error output, so only the death of the process counts. A check
    // that merely records failures and returns does not pass.
    EXPECT_DEATH(check_gather_alpha(k), "");
}

TEST(VectorKernels, KernelWithoutCheckFails)
{
    // Value initialisation leaves every other slot null, so alpha_endpoints_6 is the only kernel
    // in the four tables.
    DxtEncKernelTable t{};
    t.alpha_endpoints_6 = alpha_endpoints_6;
    const DxtEncKernelTable empty{};
    const DxtEncVectorGroups groups = {{&t, &empty, &empty, &empty}};
    // With the checks of that field set aside; reported whether or not this
    // processor runs AVX.
    std::vector<kcheck::FieldCheck> saved;
    // The swap empties the shared registry and keeps the full list in saved. The loop then puts
    // back every check except those of alpha_endpoints_6.
    std::swap(saved, kcheck::field_checks());
    for (const kcheck::FieldCheck& c : saved)
        if (std::string(c.field) != "alpha_endpoints_6")
            kcheck::field_checks().push_back(c);
    // This macro wants exactly one failure, non-fatal and containing the text. A second report
    // from check_tables would fail the test too.
    EXPECT_NONFATAL_FAILURE(kcheck::check_tables(groups), "no check registered");
    // The registry outlives this test, so without this step later tests in the same process would
    // find no check for alpha_endpoints_6.
    kcheck::field_checks() = saved;
}

} // namespace
