// Texture encoder kernels for processors with AVX.

#include "codec/simd/kernel_table.h"

#include "codec/simd/channel_gather.h"
#include "codec/simd/ycocg_emit.h"
#include "codec/simd/ycocg_load.h"

namespace {

// Policy of the YCoCg kernels: 128-bit integer unpacking, no fused steps.
struct YcocgAvx {
    static constexpr bool kInt256 = false;
    static constexpr bool kFma = false;
};


// The policy every kernel of this file is instantiated with.
struct Avx {};

using dxt_simd::gather_alpha_vec;
using dxt_simd::gather_luma_vec;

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


    // YCoCg loaders (format 2 is format 1 with a negative stride; 10 and 11,
    // 14 and 15 differ only in the alpha plane, which is not read).
    using dxt_simd::ycocg_load_packed_vec;
    using dxt_simd::ycocg_load_planar_vec;
    t.ycocg_load_packed[0] = ycocg_load_packed_vec<YcocgAvx, 0>;
    t.ycocg_load_packed[1] = ycocg_load_packed_vec<YcocgAvx, 1>;
    t.ycocg_load_packed[2] = ycocg_load_packed_vec<YcocgAvx, 1>;
    t.ycocg_load_packed[3] = ycocg_load_packed_vec<YcocgAvx, 3>;
    t.ycocg_load_packed[4] = ycocg_load_packed_vec<YcocgAvx, 4>;
    t.ycocg_load_packed[5] = ycocg_load_packed_vec<YcocgAvx, 5>;
    t.ycocg_load_packed[6] = ycocg_load_packed_vec<YcocgAvx, 6>;
    t.ycocg_load_packed[8] = ycocg_load_packed_vec<YcocgAvx, 8>;
    t.ycocg_load_packed[9] = ycocg_load_packed_vec<YcocgAvx, 9>;
    t.ycocg_load_planar[10] = ycocg_load_planar_vec<YcocgAvx, 10>;
    t.ycocg_load_planar[11] = ycocg_load_planar_vec<YcocgAvx, 10>;
    t.ycocg_load_planar[12] = ycocg_load_planar_vec<YcocgAvx, 12>;
    t.ycocg_load_planar[13] = ycocg_load_planar_vec<YcocgAvx, 13>;
    t.ycocg_load_planar[14] = ycocg_load_planar_vec<YcocgAvx, 14>;
    t.ycocg_load_planar[15] = ycocg_load_planar_vec<YcocgAvx, 14>;

    // YCoCg quality-1 emitters (the one-value chroma emitter stays portable).
    t.ycocg_emit_y_q1 = dxt_simd::ycocg_emit_y_vec<YcocgAvx>;
    t.ycocg_emit_cocg = dxt_simd::ycocg_emit_cocg_vec<YcocgAvx>;

    return t;
}

} // namespace

extern const DxtEncKernelTable kAvxKernels = build();
