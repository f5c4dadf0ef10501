/*
 * Detects processor features in two steps: one function gathers raw CPUID and XGETBV values, the
 * other derives the flags from those values alone, so it can be run on any register set. The
 * result for the running processor is computed on the first call and kept.
 */
#include "platform/cpu_features.h"

#include <cpuid.h>

namespace platform {

CpuidRegisters read_cpuid_registers()
{
    CpuidRegisters r;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx))
        return r;
    r.max_leaf = eax;
    if (r.max_leaf >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        r.leaf1_ecx = ecx;
        r.leaf1_edx = edx;
    }
    // A leaf above the maximum may return another leaf's data, so leaf7_ebx stays 0 instead.
    if (r.max_leaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        r.leaf7_ebx = ebx;
    }
    const bool osxsave = (r.leaf1_ecx >> 27) & 1u;
    // XGETBV raises an invalid-opcode fault unless the OS has set OSXSAVE.
    if (osxsave) {
        uint32_t lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        r.xcr0 = (static_cast<uint64_t>(hi) << 32) | lo;
    }
    return r;
}

CpuFeatures cpu_features_from_registers(const CpuidRegisters& r)
{
    auto bit = [](uint64_t v, unsigned b) { return ((v >> b) & 1u) != 0; };
    CpuFeatures f;
    if (r.max_leaf < 1)
        return f;
    f.sse2 = bit(r.leaf1_edx, 26);
    f.ssse3 = bit(r.leaf1_ecx, 9);
    f.sse41 = bit(r.leaf1_ecx, 19);
    f.sse42 = bit(r.leaf1_ecx, 20);
    f.popcnt = bit(r.leaf1_ecx, 23);

    const bool osxsave = bit(r.leaf1_ecx, 27);
    f.os_avx_state = osxsave && (r.xcr0 & 0x6u) == 0x6u;
    // Leaving here keeps the whole AVX family false, even where CPUID reports the instructions.
    if (!f.os_avx_state)
        return f;
    f.avx = bit(r.leaf1_ecx, 28);
    if (!f.avx)
        return f;
    f.fma = bit(r.leaf1_ecx, 12);
    f.f16c = bit(r.leaf1_ecx, 29);
    if (r.max_leaf >= 7) {
        f.avx2 = bit(r.leaf7_ebx, 5);
        f.bmi1 = bit(r.leaf7_ebx, 3);
        f.bmi2 = bit(r.leaf7_ebx, 8);
    }
    return f;
}

const CpuFeatures& cpu_features()
{
    static const CpuFeatures features = cpu_features_from_registers(read_cpuid_registers());
    return features;
}

} // namespace platform
