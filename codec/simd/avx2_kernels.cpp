// Texture encoder kernels for processors with AVX2.

#include "codec/simd/kernel_table.h"
#include "codec/simd/ycocg_load.h"

namespace {

// Policy of the YCoCg loaders: rows joined before 256-bit unpacking.
struct YcocgAvx2 {
    static constexpr bool kInt256 = true;
};

constexpr DxtEncKernelTable build()
{
    DxtEncKernelTable t{};

    // YCoCg loaders (format 2 is format 1 with a negative stride; 10 and 11,
    // 14 and 15 differ only in the alpha plane, which is not read).
    using dxt_simd::ycocg_load_packed_vec;
    using dxt_simd::ycocg_load_planar_vec;
    t.ycocg_load_packed[0] = ycocg_load_packed_vec<YcocgAvx2, 0>;
    t.ycocg_load_packed[1] = ycocg_load_packed_vec<YcocgAvx2, 1>;
    t.ycocg_load_packed[2] = ycocg_load_packed_vec<YcocgAvx2, 1>;
    t.ycocg_load_packed[3] = ycocg_load_packed_vec<YcocgAvx2, 3>;
    t.ycocg_load_packed[4] = ycocg_load_packed_vec<YcocgAvx2, 4>;
    t.ycocg_load_packed[5] = ycocg_load_packed_vec<YcocgAvx2, 5>;
    t.ycocg_load_packed[6] = ycocg_load_packed_vec<YcocgAvx2, 6>;
    t.ycocg_load_packed[8] = ycocg_load_packed_vec<YcocgAvx2, 8>;
    t.ycocg_load_packed[9] = ycocg_load_packed_vec<YcocgAvx2, 9>;
    t.ycocg_load_planar[10] = ycocg_load_planar_vec<YcocgAvx2, 10>;
    t.ycocg_load_planar[11] = ycocg_load_planar_vec<YcocgAvx2, 10>;
    t.ycocg_load_planar[12] = ycocg_load_planar_vec<YcocgAvx2, 12>;
    t.ycocg_load_planar[13] = ycocg_load_planar_vec<YcocgAvx2, 13>;
    t.ycocg_load_planar[14] = ycocg_load_planar_vec<YcocgAvx2, 14>;
    t.ycocg_load_planar[15] = ycocg_load_planar_vec<YcocgAvx2, 14>;

    return t;
}

} // namespace

extern const DxtEncKernelTable kAvx2Kernels = build();
