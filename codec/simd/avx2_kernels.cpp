// Texture encoder kernels for processors with AVX2.

#include "codec/simd/kernel_table.h"

#include <utility>
#include "codec/simd/ycocg_load.h"

#include "codec/simd/dxt_alpha_steps.h"
#include "codec/simd/dxt_colour_run.h"
#include "codec/simd/dxt_range_fit.h"
#include "codec/simd/dxt_write_block.h"

namespace {

// The policy every kernel of this file is instantiated with (the YCoCg
// kernels read its integer width and fused steps).
struct Avx2 {
    static constexpr bool kInt256 = true;
};

// The quality-1 colour run of every format that has one.
template <int F>
constexpr void add_colour_run(DxtEncKernelTable& t)
{
    if constexpr (has_vector_colour_kernels(F)) {
        constexpr int G = vector_colour_instance(F);
        t.colour_run_q1[F] = dxt_simd::colour_run_q1_vec<Avx2, G, true>;
    }
}

constexpr DxtEncKernelTable build()
{
    DxtEncKernelTable t{};

    // Single-channel palette match and the DXT colour steps.
    t.alpha_palette_match = dxt_simd::alpha_match_wide<Avx2>;
    t.range_fit_optimize = dxt_simd::range_fit_optimize_vec<Avx2, true>;
    t.range_fit_match = dxt_simd::range_fit_match_vec<Avx2, true>;
    [&t]<int... F>(std::integer_sequence<int, F...>) {
        (add_colour_run<F>(t), ...);
    }(std::make_integer_sequence<int, 16>{});
    t.write_colour_block = dxt_simd::write_colour_block_wide<Avx2>;
    // YCoCg loaders (format 2 is format 1 with a negative stride; 10 and 11,
    // 14 and 15 differ only in the alpha plane, which is not read).
    using dxt_simd::ycocg_load_packed_vec;
    using dxt_simd::ycocg_load_planar_vec;
    t.ycocg_load_packed[kDxtEncArgb8] = ycocg_load_packed_vec<Avx2, kDxtEncArgb8>;
    t.ycocg_load_packed[kDxtEncBgra8] = ycocg_load_packed_vec<Avx2, kDxtEncBgra8>;
    t.ycocg_load_packed[kDxtEncBgra8BottomUp] = ycocg_load_packed_vec<Avx2, kDxtEncBgra8>;
    t.ycocg_load_packed[kDxtEncRgba8] = ycocg_load_packed_vec<Avx2, kDxtEncRgba8>;
    t.ycocg_load_packed[kDxtEncArgb16] = ycocg_load_packed_vec<Avx2, kDxtEncArgb16>;
    t.ycocg_load_packed[kDxtEncArgb16Half] = ycocg_load_packed_vec<Avx2, kDxtEncArgb16Half>;
    t.ycocg_load_packed[kDxtEncRgba16] = ycocg_load_packed_vec<Avx2, kDxtEncRgba16>;
    t.ycocg_load_packed[kDxtEncRgb8] = ycocg_load_packed_vec<Avx2, kDxtEncRgb8>;
    t.ycocg_load_packed[kDxtEncBgr8] = ycocg_load_packed_vec<Avx2, kDxtEncBgr8>;
    t.ycocg_load_planar[kDxtEncPlanarRgba8] = ycocg_load_planar_vec<Avx2, kDxtEncPlanarRgba8>;
    t.ycocg_load_planar[kDxtEncPlanarRgb8] = ycocg_load_planar_vec<Avx2, kDxtEncPlanarRgba8>;
    t.ycocg_load_planar[kDxtEncPlanarRgb10] = ycocg_load_planar_vec<Avx2, kDxtEncPlanarRgb10>;
    t.ycocg_load_planar[kDxtEncPlanarRgb12] = ycocg_load_planar_vec<Avx2, kDxtEncPlanarRgb12>;
    t.ycocg_load_planar[kDxtEncPlanarRgba16] = ycocg_load_planar_vec<Avx2, kDxtEncPlanarRgba16>;
    t.ycocg_load_planar[kDxtEncPlanarRgb16] = ycocg_load_planar_vec<Avx2, kDxtEncPlanarRgba16>;

    return t;
}

} // namespace

extern const DxtEncKernelTable kAvx2Kernels = build();
