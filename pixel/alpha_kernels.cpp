// Premultiplying and unpremultiplying conversions, and the premultiply-to-
// opaque kernels of the background merge.

#include "pixel/format_layouts.h"
#include "pixel/kernel_rules.h"
#include "pixel/pixel_kernels.h"
#include "pixel/twin_gate.h"

namespace pixel {
namespace {

// Both tables serve the seven sources with alpha, each to these targets.
constexpr bool alpha_op_target(uint32_t f)
{
    switch (f) {
    case PixFmt_PackedRGBA8: case PixFmt_PackedRGBX8: case PixFmt_PackedRGBA16LE: case PixFmt_PackedRGBX16LE:
    case PixFmt_PackedRGBA32fLE: case PixFmt_PackedRGBX32fLE: case PixFmt_PlanarRGB8: case PixFmt_PlanarRGBA8:
    case PixFmt_PlanarRGB16LE: case PixFmt_PlanarRGBA16LE: case PixFmt_PlanarRGB32fLE:
    case PixFmt_PlanarRGBA32fLE:
        return true;
    default:
        return false;
    }
}

// Decides at compile time which slots of both tables are filled; a pair refused here ends as a
// null kernel in the two select functions.
constexpr bool alpha_op_pair(uint32_t s, uint32_t d)
{
    return pix_fmt_has_alpha(s) && alpha_op_target(d);
}

// One slot of the premultiply table. The if constexpr drops the kernel branch for a refused pair,
// so no kernel or layout is instantiated for it. The false flag picks the variant that is not the
// opaque one.
template <uint32_t S, uint32_t D>
struct PremultiplyEntry {
    static constexpr PixelConvertKernel get()
    {
        if constexpr (alpha_op_pair(S, D))
            return &premultiply_kernel<layout_of<S>, layout_of<D>, false>;
        else
            return nullptr;
    }
};

template <uint32_t S, uint32_t D>
struct UnpremultiplyEntry {
    static constexpr PixelConvertKernel get()
    {
        if constexpr (alpha_op_pair(S, D))
            return &unpremultiply_kernel<layout_of<S>, layout_of<D>>;
        else
            return nullptr;
    }
};

// Built at compile time, with the source format as first index and the target as second, both
// numbered by rgb_format_index. The 15 must stay equal to the array sizes in lookup.
constexpr auto kPremultiplyTable =
    rgb_table<PremultiplyEntry, PixelConvertKernel>(std::make_index_sequence<15>{});
constexpr auto kUnpremultiplyTable =
    rgb_table<UnpremultiplyEntry, PixelConvertKernel>(std::make_index_sequence<15>{});

PixelConvertKernel lookup(const std::array<std::array<PixelConvertKernel, 15>, 15>& table,
                          uint32_t src, uint32_t dst)
{
    const int si = rgb_format_index(src);
    const int di = rgb_format_index(dst);
    // A negative index marks a format outside the tables, so both are tested before either is used
    // as a subscript. Null therefore means either an unlisted format or a pair refused by
    // alpha_op_pair.
    return si >= 0 && di >= 0 ? table[si][di] : nullptr;
}

} // namespace

// The kernel template takes one more argument than this signature, so this wrapper and those below
// it pass null for it. That difference is why the table can store the templates directly while
// direct callers use the named functions.
void premultiply_rgba8(VANTOREL_KERNEL_PARAMS)
{
    premultiply_kernel<LRgba8, LRgba8, false>(VANTOREL_KERNEL_ARGS, nullptr);
}

void premultiply_rgba32f(VANTOREL_KERNEL_PARAMS)
{
    premultiply_kernel<LRgba32f, LRgba32f, false>(VANTOREL_KERNEL_ARGS, nullptr);
}

// The three opaque variants differ from the plain ones only in the last template flag. They are
// reached by name, since the table is filled with false throughout.
void premultiply_opaque_rgba8(VANTOREL_KERNEL_PARAMS)
{
    premultiply_kernel<LRgba8, LRgba8, true>(VANTOREL_KERNEL_ARGS, nullptr);
}

void premultiply_opaque_rgba16(VANTOREL_KERNEL_PARAMS)
{
    premultiply_kernel<LRgba16, LRgba16, true>(VANTOREL_KERNEL_ARGS, nullptr);
}

void premultiply_opaque_rgba32f(VANTOREL_KERNEL_PARAMS)
{
    premultiply_kernel<LRgba32f, LRgba32f, true>(VANTOREL_KERNEL_ARGS, nullptr);
}

void unpremultiply_rgba8(VANTOREL_KERNEL_PARAMS)
{
    unpremultiply_kernel<LRgba8, LRgba8>(VANTOREL_KERNEL_ARGS, nullptr);
}

void unpremultiply_rgba16(VANTOREL_KERNEL_PARAMS)
{
    unpremultiply_kernel<LRgba16, LRgba16>(VANTOREL_KERNEL_ARGS, nullptr);
}

void unpremultiply_rgba32f(VANTOREL_KERNEL_PARAMS)
{
    unpremultiply_kernel<LRgba32f, LRgba32f>(VANTOREL_KERNEL_ARGS, nullptr);
}

namespace {

// An RGBX target shares the vector kernel of the RGBA target of the same depth. Packed 16-bit RGBA
// has no row here, although the unpremultiply list below has rows for it.
constexpr ConvertTwin kPremultiplyTwins[] = {
    {PixFmt_PackedRGBA8, PixFmt_PackedRGBA8, PixFmt_PackedRGBA8, premultiply_rgba8_avx2, TwinIsa::Avx2},
    {PixFmt_PackedRGBA8, PixFmt_PackedRGBX8, PixFmt_PackedRGBA8, premultiply_rgba8_avx2, TwinIsa::Avx2},
    {PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBA32fLE, premultiply_rgba32f_avx2, TwinIsa::Avx2},
    {PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBX32fLE, PixFmt_PackedRGBA32fLE, premultiply_rgba32f_avx2, TwinIsa::Avx2},
};

// The 8-bit and 16-bit kernels scale their quotients with fused multiply-add, so their rows ask
// for Avx2Fma; marking them Avx2 could run an FMA instruction on a processor without it. The float
// rows ask for AVX2 alone.
constexpr ConvertTwin kUnpremultiplyTwins[] = {
    {PixFmt_PackedRGBA8, PixFmt_PackedRGBA8, PixFmt_PackedRGBA8, unpremultiply_rgba8_avx2, TwinIsa::Avx2Fma},
    {PixFmt_PackedRGBA8, PixFmt_PackedRGBX8, PixFmt_PackedRGBA8, unpremultiply_rgba8_avx2, TwinIsa::Avx2Fma},
    {PixFmt_PackedRGBA16LE, PixFmt_PackedRGBA16LE, PixFmt_PackedRGBA16LE, unpremultiply_rgba16_avx2, TwinIsa::Avx2Fma},
    {PixFmt_PackedRGBA16LE, PixFmt_PackedRGBX16LE, PixFmt_PackedRGBA16LE, unpremultiply_rgba16_avx2, TwinIsa::Avx2Fma},
    {PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBA32fLE, unpremultiply_rgba32f_avx2, TwinIsa::Avx2},
    {PixFmt_PackedRGBA32fLE, PixFmt_PackedRGBX32fLE, PixFmt_PackedRGBA32fLE, unpremultiply_rgba32f_avx2, TwinIsa::Avx2},
};

} // namespace

// The span points at a constant array with static storage, so it stays valid for the whole run.
std::span<const ConvertTwin> premultiply_twins()
{
    return kPremultiplyTwins;
}

std::span<const ConvertTwin> unpremultiply_twins()
{
    return kUnpremultiplyTwins;
}

PixelConvertKernel select_premultiply_kernel(uint32_t src_fmt, uint32_t dst_fmt, bool use_avx2)
{
    const PixelConvertKernel k = lookup(kPremultiplyTable, src_fmt, dst_fmt);
    // The table decides whether a pair is supported, and the twins are consulted only after that.
    // A new twin row alone therefore cannot add a conversion; its pair must also pass
    // alpha_op_pair. The table kernel goes along as the last argument.
    return k ? pick_convert_twin(kPremultiplyTwins, src_fmt, dst_fmt, use_avx2, k) : k;
}

PixelConvertKernel select_unpremultiply_kernel(uint32_t src_fmt, uint32_t dst_fmt, bool use_avx2)
{
    const PixelConvertKernel k = lookup(kUnpremultiplyTable, src_fmt, dst_fmt);
    return k ? pick_convert_twin(kUnpremultiplyTwins, src_fmt, dst_fmt, use_avx2, k) : k;
}

} // namespace pixel
