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
// kernels read its integer width; without FMA the refining search steps,
// which need it, are not made here).
struct Avx {
    static constexpr bool kInt256 = false;
};

// The cluster searches tell nobody about their candidates.
struct Quiet {
    static constexpr bool kSilent = true;
    static void candidate(const uint8_t*, float) {}
};

using dxt_simd::gather_alpha_vec;
using dxt_simd::gather_luma_vec;

// DXT colour gathers and colour sets of one format.
template <int F>
constexpr void add_dxt_colour_format(DxtEncKernelTable& t)
{
    if constexpr (has_vector_colour_kernels(F)) {
        constexpr int G = vector_colour_instance(F);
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

// The quality-1 colour run of every format that has one.
template <int F>
constexpr void add_colour_run(DxtEncKernelTable& t)
{
    if constexpr (has_vector_colour_kernels(F)) {
        constexpr int G = vector_colour_instance(F);
        t.colour_run_q1[F] = dxt_simd::colour_run_q1_vec<Avx, G, false>;
    }
}

constexpr DxtEncKernelTable build()
{
    DxtEncKernelTable t{};

    // Alpha gathers (formats 1, 2 and 3 keep alpha in byte 3 alike).
    t.gather_alpha[kDxtEncArgb8] = gather_alpha_vec<Avx, kDxtEncArgb8>;
    t.gather_alpha[kDxtEncBgra8] = gather_alpha_vec<Avx, kDxtEncBgra8>;
    t.gather_alpha[kDxtEncBgra8BottomUp] = gather_alpha_vec<Avx, kDxtEncBgra8>;
    t.gather_alpha[kDxtEncRgba8] = gather_alpha_vec<Avx, kDxtEncBgra8>;
    t.gather_alpha[kDxtEncArgb16] = gather_alpha_vec<Avx, kDxtEncArgb16>;
    t.gather_alpha[kDxtEncArgb16Half] = gather_alpha_vec<Avx, kDxtEncArgb16Half>;
    t.gather_alpha[kDxtEncRgba16] = gather_alpha_vec<Avx, kDxtEncRgba16>;
    t.gather_alpha[kDxtEncPlanarRgba8] = gather_alpha_vec<Avx, kDxtEncPlanarRgba8>;
    t.gather_alpha[kDxtEncPlanarRgba16] = gather_alpha_vec<Avx, kDxtEncPlanarRgba16>;

    // Luma gathers (the float format has none; pairs that differ only in the order
    // of red and blue, or in a plane the mean does not read, share one).
    t.gather_luma[kDxtEncArgb8] = gather_luma_vec<Avx, kDxtEncArgb8>;
    t.gather_luma[kDxtEncBgra8] = gather_luma_vec<Avx, kDxtEncBgra8>;
    t.gather_luma[kDxtEncBgra8BottomUp] = gather_luma_vec<Avx, kDxtEncBgra8>;
    t.gather_luma[kDxtEncRgba8] = gather_luma_vec<Avx, kDxtEncRgba8>;
    t.gather_luma[kDxtEncArgb16] = gather_luma_vec<Avx, kDxtEncArgb16>;
    t.gather_luma[kDxtEncArgb16Half] = gather_luma_vec<Avx, kDxtEncArgb16Half>;
    t.gather_luma[kDxtEncRgba16] = gather_luma_vec<Avx, kDxtEncRgba16>;
    t.gather_luma[kDxtEncRgb8] = gather_luma_vec<Avx, kDxtEncRgb8>;
    t.gather_luma[kDxtEncBgr8] = gather_luma_vec<Avx, kDxtEncRgb8>;
    t.gather_luma[kDxtEncPlanarRgba8] = gather_luma_vec<Avx, kDxtEncPlanarRgba8>;
    t.gather_luma[kDxtEncPlanarRgb8] = gather_luma_vec<Avx, kDxtEncPlanarRgba8>;
    t.gather_luma[kDxtEncPlanarRgb10] = gather_luma_vec<Avx, kDxtEncPlanarRgb10>;
    t.gather_luma[kDxtEncPlanarRgb12] = gather_luma_vec<Avx, kDxtEncPlanarRgb12>;
    t.gather_luma[kDxtEncPlanarRgba16] = gather_luma_vec<Avx, kDxtEncPlanarRgba16>;
    t.gather_luma[kDxtEncPlanarRgb16] = gather_luma_vec<Avx, kDxtEncPlanarRgba16>;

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
    t.range_fit_refine = dxt_simd::range_fit_refine_vec<Avx, false>;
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
    t.ycocg_load_packed[kDxtEncArgb8] = ycocg_load_packed_vec<Avx, kDxtEncArgb8>;
    t.ycocg_load_packed[kDxtEncBgra8] = ycocg_load_packed_vec<Avx, kDxtEncBgra8>;
    t.ycocg_load_packed[kDxtEncBgra8BottomUp] = ycocg_load_packed_vec<Avx, kDxtEncBgra8>;
    t.ycocg_load_packed[kDxtEncRgba8] = ycocg_load_packed_vec<Avx, kDxtEncRgba8>;
    t.ycocg_load_packed[kDxtEncArgb16] = ycocg_load_packed_vec<Avx, kDxtEncArgb16>;
    t.ycocg_load_packed[kDxtEncArgb16Half] = ycocg_load_packed_vec<Avx, kDxtEncArgb16Half>;
    t.ycocg_load_packed[kDxtEncRgba16] = ycocg_load_packed_vec<Avx, kDxtEncRgba16>;
    t.ycocg_load_packed[kDxtEncRgb8] = ycocg_load_packed_vec<Avx, kDxtEncRgb8>;
    t.ycocg_load_packed[kDxtEncBgr8] = ycocg_load_packed_vec<Avx, kDxtEncBgr8>;
    t.ycocg_load_planar[kDxtEncPlanarRgba8] = ycocg_load_planar_vec<Avx, kDxtEncPlanarRgba8>;
    t.ycocg_load_planar[kDxtEncPlanarRgb8] = ycocg_load_planar_vec<Avx, kDxtEncPlanarRgba8>;
    t.ycocg_load_planar[kDxtEncPlanarRgb10] = ycocg_load_planar_vec<Avx, kDxtEncPlanarRgb10>;
    t.ycocg_load_planar[kDxtEncPlanarRgb12] = ycocg_load_planar_vec<Avx, kDxtEncPlanarRgb12>;
    t.ycocg_load_planar[kDxtEncPlanarRgba16] = ycocg_load_planar_vec<Avx, kDxtEncPlanarRgba16>;
    t.ycocg_load_planar[kDxtEncPlanarRgb16] = ycocg_load_planar_vec<Avx, kDxtEncPlanarRgba16>;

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
