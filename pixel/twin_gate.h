#pragma once
// Whether a lookup may hand out an AVX2 twin.

#include "pixel/pixel_kernels.h"
#include "platform/cpu_features.h"

namespace pixel {

// True when use_avx2 is set and a processor with features f runs twins of
// the given kind: AVX2 with the OS's AVX state, and FMA as well for twins
// that use fused multiply-add.
bool twin_allowed_on(const platform::CpuFeatures& f, bool use_avx2, TwinIsa isa);

// The same for the running processor.
bool twin_allowed(bool use_avx2, TwinIsa isa);

// The twin of (src, dst) in `twins` when use_avx2 is set and the processor
// runs it; `base` otherwise.
PixelConvertKernel pick_convert_twin(std::span<const ConvertTwin> twins, uint32_t src, uint32_t dst,
                                     bool use_avx2, PixelConvertKernel base);

} // namespace pixel
