#pragma once
// Cluster-search kernels of the AVX and AVX+FMA groups built again with a
// trace of every candidate (cluster_search_trace_avx.cpp and
// cluster_search_trace_avx_fma.cpp, compiled for those instruction sets),
// for the tests of cluster_search_vector_test.cpp.

#include <cstdint>

#include "codec/simd/kernel_table.h"

namespace cluster_trace {

// Called by the traced kernels for every candidate in evaluation order.
void record_candidate(const uint8_t* triple, float error);

// The traced kernels of a group: the cluster-search fields of its table.
extern const DxtEncKernelTable kTracedAvx;
extern const DxtEncKernelTable kTracedAvxFma;

// The group's grid snap of one value in all four lanes (levels 31, 63, 31
// and 0), after clamping it to [0, 1].
void quantise_avx(float v, float* out4);
void quantise_avx_fma(float v, float* out4);

} // namespace cluster_trace
