// Texture encoder kernels for processors with AVX2 and FMA.

#include "codec/simd/kernel_table.h"
#include "codec/simd/ycocg_emit.h"
#include "codec/simd/ycocg_load.h"

namespace {

// Policy of the YCoCg emitters and chroma search steps: fused steps,
// 256-bit integer operations.
struct YcocgAvx2Fma {
    static constexpr bool kInt256 = true;
    static constexpr bool kFma = true;
};

constexpr DxtEncKernelTable build()
{
    DxtEncKernelTable t{};

    // YCoCg quality-1 emitters.
    t.ycocg_emit_y_q1 = dxt_simd::ycocg_emit_y_vec<YcocgAvx2Fma>;
    t.ycocg_emit_cocg = dxt_simd::ycocg_emit_cocg_vec<YcocgAvx2Fma>;
    t.ycocg_emit_cocg_flat = dxt_simd::ycocg_emit_cocg_flat_vec<YcocgAvx2Fma>;

    return t;
}

} // namespace

extern const DxtEncKernelTable kAvx2FmaKernels = build();
