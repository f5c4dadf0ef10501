// Texture encoder kernels for processors with AVX2.

#include "codec/simd/kernel_table.h"

#include "codec/simd/dxt_alpha_steps.h"
#include "codec/simd/dxt_range_fit.h"
#include "codec/simd/dxt_write_block.h"

namespace {

// The policy every kernel of this file is instantiated with.
struct Avx2 {};

constexpr DxtEncKernelTable build()
{
    DxtEncKernelTable t{};

    // Single-channel palette match and the DXT colour steps.
    t.alpha_palette_match = dxt_simd::alpha_match_wide<Avx2>;
    t.range_fit_optimize = dxt_simd::range_fit_optimize_vec<Avx2, true>;
    t.range_fit_match = dxt_simd::range_fit_match_vec<Avx2, true>;
    t.write_colour_block = dxt_simd::write_colour_block_wide<Avx2>;

    return t;
}

} // namespace

extern const DxtEncKernelTable kAvx2Kernels = build();
