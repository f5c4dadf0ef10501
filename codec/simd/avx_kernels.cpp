// Texture encoder kernels for processors with AVX.

#include "codec/simd/kernel_table.h"

#include "codec/simd/gather_alpha.h"

namespace {

// The policy every kernel of this file is instantiated with.
struct Avx {};

using dxt_simd::gather_alpha_vec;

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

    return t;
}

} // namespace

extern const DxtEncKernelTable kAvxKernels = build();
