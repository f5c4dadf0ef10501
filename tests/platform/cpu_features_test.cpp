/*
 * Decodes hand-made register values and compares the resulting flags with a table, so refusals can
 * be tested whatever processor runs the test. A second test then checks that the flags of the real
 * processor do not contradict each other.
 */
#include "platform/cpu_features.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kOsxsave = 1u << 27;
constexpr uint32_t kAvx = 1u << 28;
constexpr uint32_t kFma = 1u << 12;
constexpr uint32_t kAvx2 = 1u << 5;

struct Case {
    const char* name;
    platform::CpuidRegisters regs;
    bool avx, avx2, fma;
};

} // namespace

TEST(CpuFeatures, AvxFamilyNeedsBothXcr0Bits)
{
    const uint32_t ecx = kOsxsave | kAvx | kFma;
    // The last register value is XCR0: 0x7 has both bit 1 (SSE state) and bit 2 (AVX state), while
    // 0x2 and 0x4 each lack one, which clears all three flags. With 6 as the highest leaf, leaf 7
    // does not count, so avx2 falls although its bit is set.
    const Case cases[] = {
        {"all present", {7, ecx, 0, kAvx2, 0x7}, true, true, true},
        {"xcr0 sse only", {7, ecx, 0, kAvx2, 0x2}, false, false, false},
        {"xcr0 avx only", {7, ecx, 0, kAvx2, 0x4}, false, false, false},
        {"no osxsave", {7, kAvx | kFma, 0, kAvx2, 0x7}, false, false, false},
        {"no avx bit", {7, kOsxsave | kFma, 0, kAvx2, 0x7}, false, false, false},
        {"avx2 without fma", {7, kOsxsave | kAvx, 0, kAvx2, 0x7}, true, true, false},
        {"leaf 7 missing", {6, ecx, 0, kAvx2, 0x7}, true, false, true},
        {"no cpuid leaves", {0, ecx, 0, kAvx2, 0x7}, false, false, false},
    };
    for (const Case& c : cases) {
        const platform::CpuFeatures f = platform::cpu_features_from_registers(c.regs);
        EXPECT_EQ(f.avx, c.avx) << c.name;
        EXPECT_EQ(f.avx2, c.avx2) << c.name;
        EXPECT_EQ(f.fma, c.fma) << c.name;
    }
}

TEST(CpuFeatures, RunningProcessorIsConsistent)
{
    const platform::CpuFeatures& f = platform::cpu_features();
    EXPECT_TRUE(f.sse2); // baseline of x86-64
    if (f.avx2 || f.fma) {
        EXPECT_TRUE(f.avx);
    }
    if (f.avx) {
        EXPECT_TRUE(f.os_avx_state);
    }
}
