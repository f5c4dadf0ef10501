// The cluster-search kernels of the avx+fma group with a candidate trace
// (see cluster_search_trace.h). Compiled for the group's instruction set.

#include "tests/codec/cluster_search_trace.h"

#include "codec/simd/cluster_search.h"
#include "codec/simd/cluster_search_avx.h"

namespace {

struct AvxFma {};

struct Recorder {
    static void candidate(const uint8_t* triple, float error) { cluster_trace::record_candidate(triple, error); }
};

using Lanes1 = cluster_search::AvxLanes1<AvxFma>;
using Lanes2 = cluster_search::AvxLanes2<AvxFma>;

constexpr DxtEncKernelTable build()
{
    DxtEncKernelTable t{};
    cluster_search::install<Lanes1, Lanes2, true, Recorder>(t);
    return t;
}

} // namespace

namespace cluster_trace {

extern const DxtEncKernelTable kTracedAvxFma = build();

void quantise_avx_fma(float v, float* out4)
{
    const __m128 x = _mm_max_ps(_mm_min_ps(_mm_set1_ps(v), _mm_set1_ps(1.0f)), _mm_setzero_ps());
    _mm_storeu_ps(out4, cluster_search::quantise<Lanes1, true>(x));
}

} // namespace cluster_trace
