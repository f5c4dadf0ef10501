// Texture encoder kernels for processors with AVX2 and FMA.

#include "codec/simd/kernel_table.h"

#include "codec/simd/dxt_range_fit.h"

namespace {

// The policy every kernel of this file is instantiated with.
struct Avx2Fma {};

constexpr DxtEncKernelTable build()
{
    DxtEncKernelTable t{};

    // DXT colour: the range fit's refinement with a fused last step.
    t.range_fit_refine = dxt_simd::range_fit_refine_vec<Avx2Fma, true, true>;

    return t;
}

} // namespace

extern const DxtEncKernelTable kAvx2FmaKernels = build();
