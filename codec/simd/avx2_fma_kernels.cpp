// Texture encoder kernels for processors with AVX2 and FMA.

#include "codec/simd/kernel_table.h"

#include "codec/simd/ycocg_emit.h"
#include "codec/simd/ycocg_load.h"
#include "codec/simd/ycocg_refine.h"


namespace {

// The policy every kernel of this file is instantiated with (the YCoCg
// kernels read its integer width and fused steps).
struct Avx2Fma {
    static constexpr bool kInt256 = true;
    static constexpr bool kFma = true;
};

constexpr DxtEncKernelTable build()
{
    DxtEncKernelTable t{};

    // YCoCg quality-1 emitters.
    t.ycocg_emit_y_q1 = dxt_simd::ycocg_emit_y_vec<Avx2Fma>;
    t.ycocg_emit_cocg = dxt_simd::ycocg_emit_cocg_vec<Avx2Fma>;
    t.ycocg_emit_cocg_flat = dxt_simd::ycocg_emit_cocg_flat_vec<Avx2Fma>;

    // YCoCg qualities 2 and 3: the luma half and the chroma search steps,
    // one entry per chroma scale 1, 2, 4.
    using namespace dxt_simd;
    t.ycocg_emit_y_q23 = ycocg_emit_y_vec<Avx2Fma>; // the same luma half as quality 1's
    t.ycocg_cocg_indices = ycocg_cocg_indices_vec<Avx2Fma>;
    t.ycocg_cocg_start[0] = ycocg_cocg_start_vec<Avx2Fma, 0>;
    t.ycocg_cocg_start[1] = ycocg_cocg_start_vec<Avx2Fma, 1>;
    t.ycocg_cocg_start[2] = ycocg_cocg_start_vec<Avx2Fma, 2>;
    t.ycocg_cocg_start_flat[0] = ycocg_cocg_start_flat_vec<Avx2Fma, 0>;
    t.ycocg_cocg_start_flat[1] = ycocg_cocg_start_flat_vec<Avx2Fma, 1>;
    t.ycocg_cocg_start_flat[2] = ycocg_cocg_start_flat_vec<Avx2Fma, 2>;
    t.ycocg_cocg_flat_search_q2[0] = ycocg_cocg_flat_search_vec<Avx2Fma, 0>;
    t.ycocg_cocg_flat_search_q2[1] = ycocg_cocg_flat_search_vec<Avx2Fma, 1>;
    t.ycocg_cocg_flat_search_q2[2] = ycocg_cocg_flat_search_vec<Avx2Fma, 2>;
    t.ycocg_cocg_search_q2[0] = ycocg_cocg_search_vec<Avx2Fma, 0, 2>;
    t.ycocg_cocg_search_q2[1] = ycocg_cocg_search_vec<Avx2Fma, 1, 2>;
    t.ycocg_cocg_search_q2[2] = ycocg_cocg_search_vec<Avx2Fma, 2, 2>;
    t.ycocg_cocg_search_q3[0] = ycocg_cocg_search_vec<Avx2Fma, 0, 3>;
    t.ycocg_cocg_search_q3[1] = ycocg_cocg_search_vec<Avx2Fma, 1, 3>;
    t.ycocg_cocg_search_q3[2] = ycocg_cocg_search_vec<Avx2Fma, 2, 3>;
    t.ycocg_cocg_search_more_q2[0] = ycocg_cocg_search_more_vec<Avx2Fma, 0, 2>;
    t.ycocg_cocg_search_more_q2[1] = ycocg_cocg_search_more_vec<Avx2Fma, 1, 2>;
    t.ycocg_cocg_search_more_q2[2] = ycocg_cocg_search_more_vec<Avx2Fma, 2, 2>;
    t.ycocg_cocg_search_more_q3[0] = ycocg_cocg_search_more_vec<Avx2Fma, 0, 3>;
    t.ycocg_cocg_search_more_q3[1] = ycocg_cocg_search_more_vec<Avx2Fma, 1, 3>;
    t.ycocg_cocg_search_more_q3[2] = ycocg_cocg_search_more_vec<Avx2Fma, 2, 3>;

    return t;
}

} // namespace

extern const DxtEncKernelTable kAvx2FmaKernels = build();
