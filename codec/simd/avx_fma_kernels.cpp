// Texture encoder kernels for processors with AVX and FMA.

#include "codec/simd/kernel_table.h"

#include "codec/simd/cluster_search.h"
#include "codec/simd/cluster_search_avx.h"

namespace {

// The policy every kernel of this file is instantiated with.
struct AvxFma {};

// The cluster searches tell nobody about their candidates.
struct Quiet {
    static constexpr bool kSilent = true;
    static void candidate(const uint8_t*, float) {}
};

constexpr DxtEncKernelTable build()
{
    DxtEncKernelTable t{};

    // Cluster searches of 2 to 16 colours, rounding half up with fused
    // multiply-adds.
    cluster_search::install<cluster_search::AvxLanes1<AvxFma>, cluster_search::AvxLanes2<AvxFma>, true, Quiet>(t);

    return t;
}

} // namespace

extern const DxtEncKernelTable kAvxFmaKernels = build();
