// Texture encoder kernels for processors with AVX.

#include "codec/simd/kernel_table.h"

#include <utility>

#include "codec/simd/channel_gather.h"
#include "codec/simd/dxt_alpha_steps.h"
#include "codec/simd/dxt_colour_run.h"
#include "codec/simd/dxt_cluster_prep.h"
#include "codec/simd/dxt_colour_set.h"
#include "codec/simd/dxt_gather.h"
#include "codec/simd/dxt_range_fit.h"
#include "codec/simd/ycocg_emit.h"
#include "codec/simd/ycocg_lanes.h"
#include "codec/simd/ycocg_load.h"
#include "codec/simd/cluster_search.h"
#include "codec/simd/cluster_search_avx.h"
#include "codec/ycocg_q3_search.h"

namespace {

// The policy every kernel of this file is instantiated with (the YCoCg
// kernels read its integer width and fused steps).
struct Avx {
    static constexpr bool kInt256 = false;
    static constexpr bool kFma = false;
};

// The cluster searches tell nobody about their candidates.
struct Quiet {
    static constexpr bool kSilent = true;
    static void candidate(const uint8_t*, float) {}
};

using dxt_simd::gather_alpha_vec;
using dxt_simd::gather_luma_vec;

// DXT colour gathers and colour sets of one format (formats that read alike
// share one instance; format 7 has none).
template <int F>
constexpr void add_dxt_colour_format(DxtEncKernelTable& t)
{
    if constexpr (F != 7) {
        constexpr int G = F == 2 ? 1 : F == 11 ? 10 : F == 15 ? 14 : F;
        t.gather_planar_q1[F] = dxt_simd::gather_planar_vec<Avx, G, 0>;
        t.gather_planar_q2[F] = dxt_simd::gather_planar_vec<Avx, G, 1>;
        t.load_rgbx_block[F] = dxt_simd::colour_set_vec<Avx, G>;
    }
}

// Axis, projection and partial sums of one colour count.
template <int N>
constexpr void add_cluster_count(DxtEncKernelTable& t)
{
    t.principal_axis[N - 2] = dxt_simd::principal_axis_vec<Avx, N>;
    t.project_on_axis[N - 2] = dxt_simd::projection_vec<Avx, N>;
    t.cluster_partial_sums[N - 2] = dxt_simd::partial_sums_vec<Avx, N>;
}

// The quality-1 colour run of every format but 7 (formats that read alike
// share one instance).
template <int F>
constexpr void add_colour_run(DxtEncKernelTable& t)
{
    if constexpr (F != 7) {
        constexpr int G = F == 2 ? 1 : F == 11 ? 10 : F == 15 ? 14 : F;
        t.colour_run_q1[F] = dxt_simd::colour_run_q1_vec<Avx, G, false, false>;
    }
}

constexpr DxtEncKernelTable build()
{
    DxtEncKernelTable t{};

    // Alpha gathers (formats 1, 2 and 3 keep alpha in byte 3 alike).
    t.gather_alpha[0] = gather_alpha_vec<Avx, 0>;
    t.gather_alpha[1] = gather_alpha_vec<Avx, 1>;
    t.gather_alpha[2] = gather_alpha_vec<Avx, 1>;
    t.gather_alpha[3] = gather_alpha_vec<Avx, 1>;
    t.gather_alpha[4] = gather_alpha_vec<Avx, 4>;
    t.gather_alpha[5] = gather_alpha_vec<Avx, 5>;
    t.gather_alpha[6] = gather_alpha_vec<Avx, 6>;
    t.gather_alpha[10] = gather_alpha_vec<Avx, 10>;
    t.gather_alpha[14] = gather_alpha_vec<Avx, 14>;

    // Luma gathers (format 7 has none; pairs that differ only in the order
    // of red and blue, or in a plane the mean does not read, share one).
    t.gather_luma[0] = gather_luma_vec<Avx, 0>;
    t.gather_luma[1] = gather_luma_vec<Avx, 1>;
    t.gather_luma[2] = gather_luma_vec<Avx, 1>;
    t.gather_luma[3] = gather_luma_vec<Avx, 3>;
    t.gather_luma[4] = gather_luma_vec<Avx, 4>;
    t.gather_luma[5] = gather_luma_vec<Avx, 5>;
    t.gather_luma[6] = gather_luma_vec<Avx, 6>;
    t.gather_luma[8] = gather_luma_vec<Avx, 8>;
    t.gather_luma[9] = gather_luma_vec<Avx, 8>;
    t.gather_luma[10] = gather_luma_vec<Avx, 10>;
    t.gather_luma[11] = gather_luma_vec<Avx, 10>;
    t.gather_luma[12] = gather_luma_vec<Avx, 12>;
    t.gather_luma[13] = gather_luma_vec<Avx, 13>;
    t.gather_luma[14] = gather_luma_vec<Avx, 14>;
    t.gather_luma[15] = gather_luma_vec<Avx, 14>;

    // Single-channel steps.
    t.alpha_endpoints_6 = dxt_simd::alpha_endpoints_vec<Avx>;
    t.alpha_palette_match = dxt_simd::alpha_match_vec<Avx>;

    // DXT colour: gathers, range fit, colour sets and the cluster fit's
    // steps before its search.
    [&t]<int... F>(std::integer_sequence<int, F...>) {
        (add_dxt_colour_format<F>(t), ...);
    }(std::make_integer_sequence<int, 16>{});
    t.range_fit_optimize = dxt_simd::range_fit_optimize_vec<Avx, false>;
    t.range_fit_match = dxt_simd::range_fit_match_vec<Avx, false>;
    t.range_fit_refine = dxt_simd::range_fit_refine_vec<Avx, false, false>;
    [&t]<int... F>(std::integer_sequence<int, F...>) {
        (add_colour_run<F>(t), ...);
    }(std::make_integer_sequence<int, 16>{});
    [&t]<int... I>(std::integer_sequence<int, I...>) {
        (add_cluster_count<I + 2>(t), ...);
    }(std::make_integer_sequence<int, kClusterCounts>{});

    // YCoCg loaders (format 2 is format 1 with a negative stride; 10 and 11,
    // 14 and 15 differ only in the alpha plane, which is not read).
    using dxt_simd::ycocg_load_packed_vec;
    using dxt_simd::ycocg_load_planar_vec;
    t.ycocg_load_packed[0] = ycocg_load_packed_vec<Avx, 0>;
    t.ycocg_load_packed[1] = ycocg_load_packed_vec<Avx, 1>;
    t.ycocg_load_packed[2] = ycocg_load_packed_vec<Avx, 1>;
    t.ycocg_load_packed[3] = ycocg_load_packed_vec<Avx, 3>;
    t.ycocg_load_packed[4] = ycocg_load_packed_vec<Avx, 4>;
    t.ycocg_load_packed[5] = ycocg_load_packed_vec<Avx, 5>;
    t.ycocg_load_packed[6] = ycocg_load_packed_vec<Avx, 6>;
    t.ycocg_load_packed[8] = ycocg_load_packed_vec<Avx, 8>;
    t.ycocg_load_packed[9] = ycocg_load_packed_vec<Avx, 9>;
    t.ycocg_load_planar[10] = ycocg_load_planar_vec<Avx, 10>;
    t.ycocg_load_planar[11] = ycocg_load_planar_vec<Avx, 10>;
    t.ycocg_load_planar[12] = ycocg_load_planar_vec<Avx, 12>;
    t.ycocg_load_planar[13] = ycocg_load_planar_vec<Avx, 13>;
    t.ycocg_load_planar[14] = ycocg_load_planar_vec<Avx, 14>;
    t.ycocg_load_planar[15] = ycocg_load_planar_vec<Avx, 14>;

    // YCoCg quality-1 emitters (the one-value chroma emitter stays portable).
    t.ycocg_emit_y_q1 = dxt_simd::ycocg_emit_y_vec<Avx>;
    t.ycocg_emit_cocg = dxt_simd::ycocg_emit_cocg_vec<Avx>;
    // YCoCg quality 2: the candidates of a low endpoint in lanes.
    t.ycocg_cocg_lanes = dxt_simd::ycocg_cocg_lanes_vec<Avx>;
    // YCoCg quality 3: the search with eight lanes in one vector.
    t.ycocg_cocg_q3_search = ycocg_q3::search<dxt_simd::YcocgLanes256<Avx>>;
    // Cluster searches of 2 to 16 colours, rounding ties to even.
    cluster_search::install<cluster_search::AvxLanes1<Avx>, cluster_search::AvxLanes2<Avx>, false, Quiet>(t);

    return t;
}

} // namespace

extern const DxtEncKernelTable kAvxKernels = build();
