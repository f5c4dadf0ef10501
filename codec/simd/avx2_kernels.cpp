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

// The quality-1 colour run of every format but 7 (formats that read alike
// share one instance).
template <int F>
constexpr void add_colour_run(DxtEncKernelTable& t)
{
    if constexpr (F != 7) {
        constexpr int G = F == 2 ? 1 : F == 11 ? 10 : F == 15 ? 14 : F;
        t.colour_run_q1[F] = dxt_simd::colour_run_q1_vec<Avx2, G, true, false>;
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
    t.ycocg_load_packed[0] = ycocg_load_packed_vec<Avx2, 0>;
    t.ycocg_load_packed[1] = ycocg_load_packed_vec<Avx2, 1>;
    t.ycocg_load_packed[2] = ycocg_load_packed_vec<Avx2, 1>;
    t.ycocg_load_packed[3] = ycocg_load_packed_vec<Avx2, 3>;
    t.ycocg_load_packed[4] = ycocg_load_packed_vec<Avx2, 4>;
    t.ycocg_load_packed[5] = ycocg_load_packed_vec<Avx2, 5>;
    t.ycocg_load_packed[6] = ycocg_load_packed_vec<Avx2, 6>;
    t.ycocg_load_packed[8] = ycocg_load_packed_vec<Avx2, 8>;
    t.ycocg_load_packed[9] = ycocg_load_packed_vec<Avx2, 9>;
    t.ycocg_load_planar[10] = ycocg_load_planar_vec<Avx2, 10>;
    t.ycocg_load_planar[11] = ycocg_load_planar_vec<Avx2, 10>;
    t.ycocg_load_planar[12] = ycocg_load_planar_vec<Avx2, 12>;
    t.ycocg_load_planar[13] = ycocg_load_planar_vec<Avx2, 13>;
    t.ycocg_load_planar[14] = ycocg_load_planar_vec<Avx2, 14>;
    t.ycocg_load_planar[15] = ycocg_load_planar_vec<Avx2, 14>;

    return t;
}

} // namespace

extern const DxtEncKernelTable kAvx2Kernels = build();
