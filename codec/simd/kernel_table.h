#pragma once
// Vector kernel tables of the texture encoder.
//
// Every instruction-set group has one translation unit in this folder,
// compiled with exactly the extensions the group's run-time condition tests
// (the file name prefix chooses the flags, see simd.cmake):
//
//   avx_kernels.cpp       AVX            kAvxKernels      mask 0x08 + 0x20
//   avx2_kernels.cpp      AVX2           kAvx2Kernels     mask 0x08 + 0x80
//   avx2_fma_kernels.cpp  AVX2 and FMA   kAvx2FmaKernels  mask 0x08 + 0x40 + 0x80
//   avx_fma_kernels.cpp   AVX and FMA    kAvxFmaKernels   mask 0x08 + 0x20 + 0x40
//
// Each of them exports one DxtEncKernelTable. A null entry means "no vector
// kernel": the slot keeps what the previous step left in it (in the end the
// portable kernel). dxtenc_install_vector_kernels decides which entries of
// which group a context takes; it reads for each group only the fields that
// group may serve (see dxtenc_vector.cpp), so an entry put into a field the
// installer never reads for that group is reported by the tests.
//
// Writing a kernel: put its code in a header of this folder as a template
// whose first parameter is an instruction-set policy, include the header in
// the group's file and add the entry to the table builder there, e.g.
//
//   namespace {
//   struct Isa { ... };            // the group's policy, internal linkage
//   constexpr DxtEncKernelTable build()
//   {
//       DxtEncKernelTable t{};
//       t.gather_alpha[0] = gather_alpha_vec<Isa, 0>;
//       return t;
//   }
//   } // namespace
//   extern const DxtEncKernelTable kAvxKernels = build();
//
// Because the policy type has internal linkage, every instantiation made for
// it has internal linkage too, so the linker can never hand a baseline
// caller a copy compiled for a wider instruction set. Headers of this folder
// therefore hold templates on the policy only, never plain inline functions;
// the codec_isa_objects test checks the group objects for such shared
// symbols and for instructions beyond the group's set.

#include <cstdint>

#include "codec/dxtenc.h"

// The vector colour kernels (gathers, colour sets, quality-1 colour runs)
// exist for every format but the float one, and formats that read alike
// share one instance: the format whose instance serves `format`.
constexpr bool has_vector_colour_kernels(DxtEncPixelFormat format)
{
    return format != kDxtEncArgb32f;
}
constexpr DxtEncPixelFormat vector_colour_instance(DxtEncPixelFormat format)
{
    switch (format) {
    case kDxtEncBgra8BottomUp: return kDxtEncBgra8;
    case kDxtEncPlanarRgb8: return kDxtEncPlanarRgba8;
    case kDxtEncPlanarRgb16: return kDxtEncPlanarRgba16;
    default: return format;
    }
}

// Per-format arrays are indexed by DxtEncPixelFormat (0 to 15), per-count
// arrays by the distinct-colour count n - 2, per-scale arrays by scale >> 1.
// X1(name, type) declares one entry, XN(name, type, count) an array.
#define DXTENC_KERNEL_TABLE_FIELDS(X1, XN)                                    \
    XN(gather_alpha, DxtGatherAlphaFn, 16)                                    \
    XN(gather_luma, DxtGatherLumaFn, 16)                                      \
    X1(alpha_endpoints_6, DxtAlphaEndpointsFn)                                \
    X1(alpha_palette_match, DxtAlphaPaletteMatchFn)                           \
    XN(ycocg_load_packed, YcocgLoadPackedFn, 16)                              \
    XN(ycocg_load_planar, YcocgLoadPlanarFn, 16)                              \
    X1(ycocg_emit_y_q1, YcocgEmitYFn)                                         \
    X1(ycocg_emit_y_q23, YcocgEmitYFn)                                        \
    X1(ycocg_emit_cocg, YcocgEmitCocgFn)                                      \
    X1(ycocg_emit_cocg_flat, YcocgEmitCocgFn)                                 \
    XN(ycocg_cocg_start, YcocgCocgStartFn, kYcocgScales)                      \
    XN(ycocg_cocg_start_flat, YcocgCocgStartFn, kYcocgScales)                 \
    XN(ycocg_cocg_flat_search_q2, YcocgCocgFlatSearchFn, kYcocgScales)        \
    X1(ycocg_cocg_indices, YcocgCocgIndicesFn)                                \
    XN(ycocg_cocg_search_q2, YcocgCocgSearchFn, kYcocgScales)                 \
    XN(ycocg_cocg_search_q3, YcocgCocgSearchFn, kYcocgScales)                 \
    XN(ycocg_cocg_search_more_q2, YcocgCocgSearchFn, kYcocgScales)            \
    XN(ycocg_cocg_search_more_q3, YcocgCocgSearchFn, kYcocgScales)            \
    X1(ycocg_cocg_lanes, YcocgCocgLanesFn)                                    \
    X1(ycocg_cocg_q3_search, YcocgCocgQ3SearchFn)                             \
    XN(gather_planar_q1, DxtGatherPlanarFn, 16)                               \
    XN(gather_planar_q2, DxtGatherPlanarFn, 16)                               \
    X1(range_fit_match, RangeFitMatchFn)                                      \
    X1(range_fit_optimize, RangeFitOptimizeFn)                                \
    X1(range_fit_refine, RangeFitRefineFn)                                    \
    XN(colour_run_q1, DxtColourRunFn, 16)                                     \
    XN(load_rgbx_block, DxtLoadRgbxFn, 16)                                    \
    X1(write_colour_block, DxtWriteColourBlockFn)                             \
    XN(principal_axis, ClusterPrincipalAxisFn, kClusterCounts)                \
    XN(project_on_axis, ClusterProjectFn, kClusterCounts)                     \
    XN(cluster_partial_sums, ClusterPartialSumsFn, kClusterCounts)            \
    XN(cluster_search_a, ClusterSearchTableFn, kClusterTableCounts)           \
    XN(cluster_search_b, ClusterSearchTableFn, kClusterTableCounts)           \
    XN(cluster_search_c, ClusterSearchTableFn, kClusterTableCounts)           \
    XN(cluster_search_d, ClusterSearchTableFn, kClusterTableCounts)           \
    XN(cluster_search_e, ClusterSearchSplitFn, kClusterCounts)                \
    XN(cluster_search_16, ClusterSearch16Fn, 4)

// The kernels one instruction-set group provides; null where it has none.
// The YCoCg emitters and the chroma pair steps have one field per quality
// set where the slot of the same name takes different kernels by quality.
struct DxtEncKernelTable {
#define DXTENC_TABLE_ONE(name, type) type name = nullptr;
#define DXTENC_TABLE_MANY(name, type, count) type name[count] = {};
    DXTENC_KERNEL_TABLE_FIELDS(DXTENC_TABLE_ONE, DXTENC_TABLE_MANY)
#undef DXTENC_TABLE_ONE
#undef DXTENC_TABLE_MANY
};

// The exported tables, one per group file.
extern const DxtEncKernelTable kAvxKernels;
extern const DxtEncKernelTable kAvx2Kernels;
extern const DxtEncKernelTable kAvx2FmaKernels;
extern const DxtEncKernelTable kAvxFmaKernels;

// The instruction-set groups, in installation order.
enum class DxtEncIsa { Avx, Avx2, Avx2Fma, AvxFma };
constexpr int kDxtEncIsaCount = 4;

// Mask bits a group's condition needs (all of them, after detection and the
// quality-3 rule).
constexpr SimdMask dxtenc_isa_condition(DxtEncIsa isa)
{
    switch (isa) {
    case DxtEncIsa::Avx: return kSimdAllowed | kSimdAvx;
    case DxtEncIsa::Avx2: return kSimdAllowed | kSimdAvx2;
    case DxtEncIsa::Avx2Fma: return kSimdAllowed | kSimdFma | kSimdAvx2;
    case DxtEncIsa::AvxFma: return kSimdAllowed | kSimdAvx | kSimdFma;
    }
    return ~SimdMask{0};
}

constexpr const char* dxtenc_isa_name(DxtEncIsa isa)
{
    switch (isa) {
    case DxtEncIsa::Avx: return "avx";
    case DxtEncIsa::Avx2: return "avx2";
    case DxtEncIsa::Avx2Fma: return "avx2_fma";
    case DxtEncIsa::AvxFma: return "avx_fma";
    }
    return "?";
}

// The table of every group. The encoder installs from kDxtEncVectorGroups;
// tests pass tables of their own.
struct DxtEncVectorGroups {
    const DxtEncKernelTable* table[kDxtEncIsaCount];
    const DxtEncKernelTable* of(DxtEncIsa isa) const { return table[static_cast<int>(isa)]; }
};
extern const DxtEncVectorGroups kDxtEncVectorGroups;

// One entry of a table, seen as an untyped function pointer.
using DxtEncAnyKernel = void (*)();
struct DxtEncTableEntry {
    const char* field;
    int index; // 0 for single entries
    DxtEncAnyKernel kernel;
};

// Calls visit(DxtEncTableEntry) for every entry of the table, null or not, in
// field order.
template <class Visit>
void dxtenc_table_for_each(const DxtEncKernelTable& t, Visit&& visit)
{
#define DXTENC_TABLE_ONE(name, type) visit(DxtEncTableEntry{#name, 0, reinterpret_cast<DxtEncAnyKernel>(t.name)});
#define DXTENC_TABLE_MANY(name, type, count)                                                  \
    for (int i = 0; i < (count); ++i)                                                         \
        visit(DxtEncTableEntry{#name, i, reinterpret_cast<DxtEncAnyKernel>(t.name[i])});
    DXTENC_KERNEL_TABLE_FIELDS(DXTENC_TABLE_ONE, DXTENC_TABLE_MANY)
#undef DXTENC_TABLE_ONE
#undef DXTENC_TABLE_MANY
}

namespace platform {
struct CpuFeatures;
}

// `mask` with the instruction-set bits cleared that `features` cannot run
// (what dxtenc_cpu_features does for the running processor).
SimdMask dxtenc_simd_mask_for(const platform::CpuFeatures& features, SimdMask mask);

// dxtenc_init with the detection already done: `detected` is the caller's
// mask as dxtenc_simd_mask_for returned it (the quality-3 rule still
// applies), and the vector kernels come from `groups`.
int32_t dxtenc_init_detected(DxtEncContext* ctx, uint16_t width, uint16_t height, DxtEncCodec codec,
                             DxtEncQuality quality, DxtEncPixelFormat pixel_format, DxtEncPadMode pad_mode,
                             int32_t threads, SimdMask detected, const DxtEncVectorGroups& groups);

// Overwrites the slots of a context whose portable kernels are in place with
// the vector kernels its codec, quality, input format, no-alpha flag and
// ctx->simd_mask call for.
void dxtenc_install_vector_kernels(DxtEncContext* ctx, const DxtEncVectorGroups& groups);
