// Texture encoder kernels for processors with AVX.

#include "codec/simd/kernel_table.h"

#include "codec/simd/channel_gather.h"
#include "codec/simd/cluster_search.h"
#include "codec/simd/cluster_search_avx.h"

namespace {

// The policy every kernel of this file is instantiated with.
struct Avx {};

// The cluster searches tell nobody about their candidates.
struct Quiet {
    static void candidate(const uint8_t*, float) {}
};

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

    // Cluster searches of 10 to 16 colours, rounding ties to even.
    cluster_search::install<cluster_search::AvxLanes1<Avx>, cluster_search::AvxLanes2<Avx>, false, Quiet>(t);

    return t;
}

} // namespace

extern const DxtEncKernelTable kAvxKernels = build();
