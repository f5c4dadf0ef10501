// Texture encoder kernels for processors with AVX2 and FMA.

#include "codec/simd/kernel_table.h"

namespace {

constexpr DxtEncKernelTable build()
{
    DxtEncKernelTable t{};
    return t;
}

} // namespace

extern const DxtEncKernelTable kAvx2FmaKernels = build();
