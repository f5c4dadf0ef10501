// Texture encoder kernels for processors with AVX and FMA.

#include "codec/simd/kernel_table.h"

namespace {

// None at present: the cluster searches this group had fused their
// multiply-adds and so chose other endpoints than the portable searches; the
// AVX group's searches, which round as those do, serve these processors.
constexpr DxtEncKernelTable build() { return DxtEncKernelTable{}; }

} // namespace

extern const DxtEncKernelTable kAvxFmaKernels = build();
