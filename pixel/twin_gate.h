#pragma once
// Whether a lookup may hand out an AVX2 twin.

#include "platform/cpu_features.h"

namespace pixel {

enum class TwinIsa { Avx2, Avx2Fma };

// True when use_avx2 is set and a processor with features f runs twins of
// the given kind: AVX2 with the OS's AVX state, and FMA as well for twins
// that use fused multiply-add.
bool twin_allowed_on(const platform::CpuFeatures& f, bool use_avx2, TwinIsa isa);

// The same for the running processor.
bool twin_allowed(bool use_avx2, TwinIsa isa);

} // namespace pixel
