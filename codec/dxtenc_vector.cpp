// Installation of the vector kernels over the portable ones, and the
// processor detection it depends on.

#include "codec/simd/kernel_table.h"

#include <initializer_list>

#include "platform/cpu_features.h"

const DxtEncVectorGroups kDxtEncVectorGroups = {{&kAvxKernels, &kAvx2Kernels, &kAvx2FmaKernels, &kAvxFmaKernels}};

SimdMask dxtenc_simd_mask_for(const platform::CpuFeatures& f, SimdMask mask)
{
    // The AVX family needs the processor bits and the operating system's
    // saving of both the SSE and the AVX register state.
    if (!f.os_avx_state || !f.avx)
        return mask & ~(kSimdAvx | kSimdFma | kSimdAvx2);
    if (!f.avx2)
        mask &= ~kSimdAvx2;
    if (!f.fma)
        mask &= ~kSimdFma;
    return mask;
}

namespace {

// Replaces a slot when the group has a kernel for it.
template <class Fn>
void put(Fn& slot, Fn kernel)
{
    if (kernel)
        slot = kernel;
}

// Formats whose alpha gather has a vector kernel: those carrying alpha in
// 8 or 16 bits (the float format's alpha has none).
bool vector_alpha_format(DxtEncPixelFormat f)
{
    return (f >= kDxtEncArgb8 && f <= kDxtEncRgba16) || f == kDxtEncPlanarRgba8 || f == kDxtEncPlanarRgba16;
}
bool packed_ycocg_format(DxtEncPixelFormat f)
{
    return (f >= kDxtEncArgb8 && f <= kDxtEncRgba16) || f == kDxtEncRgb8 || f == kDxtEncBgr8;
}
bool planar_ycocg_format(DxtEncPixelFormat f) { return f >= kDxtEncPlanarRgba8 && f <= kDxtEncPlanarRgb16; }

bool uses_alpha_block(DxtEncCodec c)
{
    return c == kDxtEncDxt5 || c == kDxtEncRgtc1Luma || c == kDxtEncRgtc1Alpha || c == kDxtEncYcocgAlpha;
}

bool uses_alpha_gather(DxtEncCodec c) { return c == kDxtEncDxt5 || c == kDxtEncRgtc1Alpha || c == kDxtEncYcocgAlpha; }

struct Groups {
    // Null when the group's condition does not hold.
    const DxtEncKernelTable* avx;
    const DxtEncKernelTable* avx2;
    const DxtEncKernelTable* avx2_fma;
    const DxtEncKernelTable* avx_fma;
};

void install_single_channel(DxtEncContext* ctx, const Groups& g)
{
    DxtEncKernelSlots& s = ctx->slots;
    const DxtEncPixelFormat f = ctx->pixel_format;
    if (uses_alpha_gather(ctx->codec) && ctx->no_alpha != 1 && vector_alpha_format(f) && g.avx)
        put(s.gather_alpha, g.avx->gather_alpha[f]);
    if (ctx->codec == kDxtEncRgtc1Luma && g.avx)
        put(s.gather_luma, g.avx->gather_luma[f]);
    if (!uses_alpha_block(ctx->codec))
        return;
    if (g.avx) {
        put(s.alpha_endpoints_6, g.avx->alpha_endpoints_6);
        put(s.alpha_palette_match, g.avx->alpha_palette_match);
    }
    if (g.avx2)
        put(s.alpha_palette_match, g.avx2->alpha_palette_match);
}

void install_ycocg(DxtEncContext* ctx, const Groups& g)
{
    DxtEncKernelSlots& s = ctx->slots;
    const DxtEncPixelFormat f = ctx->pixel_format;
    for (const DxtEncKernelTable* t : {g.avx, g.avx2}) {
        if (!t)
            continue;
        if (packed_ycocg_format(f))
            put(s.ycocg_load_packed, t->ycocg_load_packed[f]);
        if (planar_ycocg_format(f))
            put(s.ycocg_load_planar, t->ycocg_load_planar[f]);
    }
    // Every quality: the better ones weigh the fast chroma half too.
    if (g.avx)
        put(s.ycocg_emit_cocg, g.avx->ycocg_emit_cocg);
    if (g.avx2_fma)
        put(s.ycocg_emit_cocg, g.avx2_fma->ycocg_emit_cocg);
    if (ctx->quality == 1) {
        if (g.avx)
            put(s.ycocg_emit_y, g.avx->ycocg_emit_y_q1);
        if (g.avx2_fma) {
            put(s.ycocg_emit_y, g.avx2_fma->ycocg_emit_y_q1);
            put(s.ycocg_emit_cocg_flat, g.avx2_fma->ycocg_emit_cocg_flat);
        }
        return;
    }
    const bool medium = ctx->quality == 2;
    if (g.avx) // quality 3 runs quality 2's search first
        put(s.ycocg_cocg_lanes, g.avx->ycocg_cocg_lanes);
    if (!medium && g.avx)
        put(s.ycocg_cocg_q3_search, g.avx->ycocg_cocg_q3_search);
    const DxtEncKernelTable* t = g.avx2_fma;
    if (!t)
        return;
    put(s.ycocg_emit_y, t->ycocg_emit_y_q23);
    for (int k = 0; k < kYcocgScales; ++k) {
        put(s.ycocg_cocg_start[k], t->ycocg_cocg_start[k]);
        put(s.ycocg_cocg_start_flat[k], t->ycocg_cocg_start_flat[k]);
        // Quality 3 keeps its own portable single-value scan.
        if (medium)
            put(s.ycocg_cocg_flat_search[k], t->ycocg_cocg_flat_search_q2[k]);
        put(s.ycocg_cocg_search[k], medium ? t->ycocg_cocg_search_q2[k] : t->ycocg_cocg_search_q3[k]);
        put(s.ycocg_cocg_search_more[k], medium ? t->ycocg_cocg_search_more_q2[k] : t->ycocg_cocg_search_more_q3[k]);
    }
    put(s.ycocg_cocg_indices, t->ycocg_cocg_indices);
}

// The cluster-search slots a group fills: only those holding a portable
// kernel for their count.
void install_cluster_search(DxtEncKernelSlots& s, const DxtEncKernelTable& t)
{
    auto over = [](auto& slot, auto kernel) {
        if (slot)
            put(slot, kernel);
    };
    for (int x = 0; x < kClusterTableCounts; ++x) {
        over(s.cluster_search_a[x], t.cluster_search_a[x]);
        over(s.cluster_search_b[x], t.cluster_search_b[x]);
        over(s.cluster_search_c[x], t.cluster_search_c[x]);
        over(s.cluster_search_d[x], t.cluster_search_d[x]);
    }
    for (int x = 0; x < kClusterCounts; ++x)
        over(s.cluster_search_e[x], t.cluster_search_e[x]);
    for (int k = 0; k < 4; ++k)
        over(s.cluster_search_16[k], t.cluster_search_16[k]);
}

void install_dxt_colour(DxtEncContext* ctx, const Groups& g)
{
    DxtEncKernelSlots& s = ctx->slots;
    const DxtEncPixelFormat f = ctx->pixel_format;
    const int quality = ctx->quality;
    // Every quality runs the range fit: qualities 2 and 3 weigh their
    // cluster-fit blocks against it.
    if (g.avx) {
        if (quality != 2)
            put(s.gather_planar_q1, g.avx->gather_planar_q1[f]);
        else
            put(s.gather_planar_q2, g.avx->gather_planar_q2[f]);
        put(s.range_fit_match, g.avx->range_fit_match);
        put(s.range_fit_optimize, g.avx->range_fit_optimize);
        put(s.range_fit_refine, g.avx->range_fit_refine);
    }
    if (g.avx2) {
        put(s.range_fit_match, g.avx2->range_fit_match);
        put(s.range_fit_optimize, g.avx2->range_fit_optimize);
    }
    // The run repeats the steps the slots now hold: the AVX2 run refines as
    // the AVX kernel does, so it needs that kernel in place.
    if (quality == 1) {
        if (g.avx)
            put(s.colour_run_q1, g.avx->colour_run_q1[f]);
        if (g.avx2 && g.avx)
            put(s.colour_run_q1, g.avx2->colour_run_q1[f]);
    }
    if (quality != 2 && quality != 3)
        return;
    if (g.avx) {
        put(s.load_rgbx_block, g.avx->load_rgbx_block[f]);
        for (int x = 0; x < kClusterCounts; ++x) {
            put(s.principal_axis[x], g.avx->principal_axis[x]);
            put(s.project_on_axis[x], g.avx->project_on_axis[x]);
            put(s.cluster_partial_sums[x], g.avx->cluster_partial_sums[x]);
        }
        install_cluster_search(s, *g.avx);
    }
    // At quality 3 the AVX2 bit is gone, so only quality 2 gets here.
    if (g.avx2)
        put(s.write_colour_block, g.avx2->write_colour_block);
}

} // namespace

void dxtenc_install_vector_kernels(DxtEncContext* ctx, const DxtEncVectorGroups& groups)
{
    const SimdMask m = ctx->simd_mask;
    auto when = [&](DxtEncIsa isa) -> const DxtEncKernelTable* {
        const SimdMask need = dxtenc_isa_condition(isa);
        return (m & need) == need ? groups.of(isa) : nullptr;
    };
    const Groups g{when(DxtEncIsa::Avx), when(DxtEncIsa::Avx2), when(DxtEncIsa::Avx2Fma), when(DxtEncIsa::AvxFma)};
    switch (ctx->codec) {
    case kDxtEncDxt1:
    case kDxtEncDxt5:
        install_dxt_colour(ctx, g);
        break;
    case kDxtEncYcocg:
    case kDxtEncYcocgAlpha:
        install_ycocg(ctx, g);
        break;
    default:
        break; // RGTC1 has only single-channel kernels; BC7 none at all
    }
    install_single_channel(ctx, g);
}
