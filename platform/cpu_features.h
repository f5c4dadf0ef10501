#pragma once
// Processor feature detection (CPUID / XGETBV).

#include <cstdint>

namespace platform {

// Raw register values the detection is computed from.
struct CpuidRegisters {
    uint32_t max_leaf = 0;   // CPUID leaf 0, EAX
    uint32_t leaf1_ecx = 0;
    uint32_t leaf1_edx = 0;
    uint32_t leaf7_ebx = 0;  // leaf 7 sub-leaf 0; 0 when max_leaf < 7
    uint64_t xcr0 = 0;       // XGETBV(0); 0 when the OS has not enabled XSAVE
};

struct CpuFeatures {
    bool sse2 = false;
    bool ssse3 = false;
    bool sse41 = false;
    bool sse42 = false;
    bool popcnt = false;
    // The AVX family is reported only when the OS saves the YMM state
    // (OSXSAVE set and XCR0 has both the SSE bit 1 and the AVX bit 2).
    bool os_avx_state = false;
    bool avx = false;
    bool avx2 = false;
    bool fma = false;
    bool f16c = false;
    bool bmi1 = false;
    bool bmi2 = false;
};

CpuidRegisters read_cpuid_registers();
CpuFeatures cpu_features_from_registers(const CpuidRegisters& regs);

// Features of the running processor, detected once.
const CpuFeatures& cpu_features();

} // namespace platform
