// Plane kernels: plane copy, alpha-plane fills, plane depth converters, and
// the baseline 2x2 half-size kernels. Also the processor gate of the twins.

#include <cstring>

#include "pixel/kernel_rules.h"
#include "pixel/pixel_kernels.h"
#include "pixel/twin_gate.h"
#include "platform/cpu_features.h"

namespace pixel {

// Picks and runs kernels that work on one plane at a time, and decides when an AVX2 twin may
// replace a baseline kernel. A selector looks for the pair in a twin list, asks the gate about
// that entry's instruction set, and otherwise hands out the baseline. The gate itself depends only
// on its arguments, so it can be evaluated for a processor other than the running one. The copies
// and fills walk rows by signed byte steps and take their pointers unchecked.
bool twin_allowed_on(const platform::CpuFeatures& f, bool use_avx2, TwinIsa isa)
{
    // The AVX2 bit alone is not enough: unless the OS saves the wide registers, AVX instructions
    // fault.
    if (!use_avx2 || !f.os_avx_state || !f.avx || !f.avx2)
        return false;
    // FMA has its own feature bit, so a processor can pass for Avx2 entries and still be refused
    // Avx2Fma ones.
    return isa == TwinIsa::Avx2 || f.fma;
}

bool twin_allowed(bool use_avx2, TwinIsa isa)
{
    return twin_allowed_on(platform::cpu_features(), use_avx2, isa);
}

// The first entry matching the pair decides. If the processor cannot run it, base is returned at
// once and later entries are not tried, so a pair should be listed once. A pair without a twin
// also gets base.
PixelConvertKernel pick_convert_twin(std::span<const ConvertTwin> twins, uint32_t src, uint32_t dst,
                                     bool use_avx2, PixelConvertKernel base)
{
    if (!use_avx2)
        return base;
    for (const ConvertTwin& t : twins)
        if (t.src_fmt == src && t.dst_fmt == dst)
            return twin_allowed(use_avx2, t.isa) ? t.twin : base;
    return base;
}

bool avx2_twins_usable()
{
    return twin_allowed(true, TwinIsa::Avx2);
}

bool fma_twins_usable()
{
    return twin_allowed(true, TwinIsa::Avx2Fma);
}

// Source and target must not overlap, since rows go through memcpy. With a negative line size, the
// pointer passed in is that of the first row handled, and later rows lie below it in memory.
void copy_plane(uint8_t* dst, const uint8_t* src, int64_t dst_linesize, int64_t src_linesize,
                uint32_t row_bytes, uint32_t rows)
{
    if (row_bytes == 0 || rows == 0)
        return;
    // One block copy is right only when neither side has gaps. With 1920 row bytes and a line size
    // of 2048, the loop below leaves the 128 padding bytes of each target row untouched.
    if (dst_linesize == static_cast<int64_t>(row_bytes) && src_linesize == dst_linesize) {
        // Widened before multiplying: 65536 bytes by 65536 rows would wrap to 0 in 32 bits.
        std::memcpy(dst, src, static_cast<size_t>(row_bytes) * rows);
        return;
    }
    for (uint32_t y = 0; y < rows; ++y) {
        std::memcpy(dst, src, row_bytes);
        // Stepping past the last row could form a pointer outside the buffer, which is undefined
        // even if it is not read.
        if (y + 1 == rows)
            break;
        dst += dst_linesize;
        src += src_linesize;
    }
}

namespace {

template <class T>
void fill_rows(uint8_t* plane, int64_t linesize, uint32_t width, uint32_t height, T value)
{
    // The step stays in bytes but is a whole number of samples: for 16-bit samples a line size of
    // 4097 advances by 4096.
    const int64_t step = row_step<T>(linesize);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            store_at<T>(plane, x, value);
        if (y + 1 == height)
            break;
        plane += step;
    }
}

} // namespace

void fill_alpha_plane_8(uint8_t* plane, int64_t linesize, uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0)
        return;
    if (linesize == static_cast<int64_t>(width)) {
        std::memset(plane, 0xFF, static_cast<size_t>(width) * height);
        return;
    }
    for (uint32_t y = 0; y < height; ++y) {
        std::memset(plane, 0xFF, width);
        if (y + 1 == height)
            break;
        plane += linesize;
    }
}

void fill_alpha_plane_10(uint8_t* plane, int64_t linesize, uint32_t width, uint32_t height)
{
    // 1023 is the bytes FF 03 in memory, so a memset cannot write it; the same holds for 4095 in
    // the 12-bit fill.
    fill_rows<uint16_t>(plane, linesize, width, height, 1023);
}

void fill_alpha_plane_12(uint8_t* plane, int64_t linesize, uint32_t width, uint32_t height)
{
    fill_rows<uint16_t>(plane, linesize, width, height, 4095);
}

// 65535 has both bytes 0xFF, so rows can be filled bytewise with memset, unlike the 10 and 12-bit
// fills.
void fill_alpha_plane_16(uint8_t* plane, int64_t linesize, uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0)
        return;
    const int64_t step = row_step<uint16_t>(linesize);
    const size_t row_bytes = 2 * static_cast<size_t>(width);
    // Compares the rounded step, not the raw line size: width 3 with line size 7 steps by 6 bytes,
    // equal to the row, and takes the single fill.
    if (step == static_cast<int64_t>(row_bytes)) {
        std::memset(plane, 0xFF, row_bytes * height);
        return;
    }
    for (uint32_t y = 0; y < height; ++y) {
        std::memset(plane, 0xFF, row_bytes);
        if (y + 1 == height)
            break;
        plane += step;
    }
}

void fill_alpha_plane_32f(uint8_t* plane, int64_t linesize, uint32_t width, uint32_t height)
{
    fill_rows<float>(plane, linesize, width, height, 1.0f);
}

AlphaFillKernel select_alpha_fill_kernel(PlaneSample sample)
{
    switch (sample) {
    case PlaneSample::U8: return fill_alpha_plane_8;
    case PlaneSample::U10: return fill_alpha_plane_10;
    case PlaneSample::U12: return fill_alpha_plane_12;
    case PlaneSample::U16: return fill_alpha_plane_16;
    case PlaneSample::F32: return fill_alpha_plane_32f;
    }
    // Reached only by a value cast from outside the enumerators.
    return nullptr;
}

// Each expansion is an ordinary function with the PlaneDepthKernel signature, so its address fits
// the tables below. The from and to arguments must agree with the name, as nothing checks them
// against each other.
#define VANTOREL_PLANE_DEPTH_DEF(name, from, to)                                                  \
    void name(uint8_t* dst, const uint8_t* src, int64_t dst_linesize, int64_t src_linesize,       \
              uint32_t width, uint32_t height)                                                    \
    {                                                                                             \
        plane_depth_kernel<from, to>(dst, src, dst_linesize, src_linesize, width, height);        \
    }
VANTOREL_PLANE_DEPTH_DEF(plane_depth_8_to_10, S8, S10)
VANTOREL_PLANE_DEPTH_DEF(plane_depth_8_to_12, S8, S12)
VANTOREL_PLANE_DEPTH_DEF(plane_depth_8_to_16, S8, S16)
VANTOREL_PLANE_DEPTH_DEF(plane_depth_8_to_32f, S8, SF)
VANTOREL_PLANE_DEPTH_DEF(plane_depth_10_to_8, S10, S8)
VANTOREL_PLANE_DEPTH_DEF(plane_depth_10_to_12, S10, S12)
VANTOREL_PLANE_DEPTH_DEF(plane_depth_10_to_16, S10, S16)
VANTOREL_PLANE_DEPTH_DEF(plane_depth_10_to_32f, S10, SF)
VANTOREL_PLANE_DEPTH_DEF(plane_depth_12_to_8, S12, S8)
VANTOREL_PLANE_DEPTH_DEF(plane_depth_12_to_10, S12, S10)
VANTOREL_PLANE_DEPTH_DEF(plane_depth_12_to_16, S12, S16)
VANTOREL_PLANE_DEPTH_DEF(plane_depth_12_to_32f, S12, SF)
VANTOREL_PLANE_DEPTH_DEF(plane_depth_16_to_8, S16, S8)
VANTOREL_PLANE_DEPTH_DEF(plane_depth_16_to_10, S16, S10)
VANTOREL_PLANE_DEPTH_DEF(plane_depth_16_to_12, S16, S12)
VANTOREL_PLANE_DEPTH_DEF(plane_depth_16_to_32f, S16, SF)
VANTOREL_PLANE_DEPTH_DEF(plane_depth_32f_to_8, SF, S8)
VANTOREL_PLANE_DEPTH_DEF(plane_depth_32f_to_10, SF, S10)
VANTOREL_PLANE_DEPTH_DEF(plane_depth_32f_to_12, SF, S12)
VANTOREL_PLANE_DEPTH_DEF(plane_depth_32f_to_16, SF, S16)
#undef VANTOREL_PLANE_DEPTH_DEF

namespace {

using PS = PlaneSample;

// Pairs missing here, such as U8 to U12, run the baseline. The isa must cover every instruction
// set the twin uses, or the gate would let it run on a processor that faults on it.
constexpr PlaneDepthTwin kPlaneDepthTwins[] = {
    {PS::U8, PS::U10, plane_depth_8_to_10_avx2, TwinIsa::Avx2},
    {PS::U8, PS::U16, plane_depth_8_to_16_avx2, TwinIsa::Avx2},
    {PS::U8, PS::F32, plane_depth_8_to_32f_avx2, TwinIsa::Avx2},
    {PS::U10, PS::U8, plane_depth_10_to_8_avx2, TwinIsa::Avx2},
    {PS::U16, PS::U8, plane_depth_16_to_8_avx2, TwinIsa::Avx2},
    {PS::U16, PS::F32, plane_depth_16_to_32f_avx2, TwinIsa::Avx2},
    {PS::F32, PS::U8, plane_depth_32f_to_8_avx2, TwinIsa::Avx2Fma},
    {PS::F32, PS::U16, plane_depth_32f_to_16_avx2, TwinIsa::Avx2Fma},
};

} // namespace

// The list is not filtered by processor, so a caller must check the entry's isa before running a
// twin.
std::span<const PlaneDepthTwin> plane_depth_twins()
{
    return kPlaneDepthTwins;
}

PlaneDepthKernel select_plane_depth_kernel(PlaneSample from, PlaneSample to, bool use_avx2)
{
    // [from][to], in PlaneSample order U8, U10, U12, U16, F32.
    static constexpr PlaneDepthKernel kTable[5][5] = {
        {nullptr, plane_depth_8_to_10, plane_depth_8_to_12, plane_depth_8_to_16, plane_depth_8_to_32f},
        {plane_depth_10_to_8, nullptr, plane_depth_10_to_12, plane_depth_10_to_16, plane_depth_10_to_32f},
        {plane_depth_12_to_8, plane_depth_12_to_10, nullptr, plane_depth_12_to_16, plane_depth_12_to_32f},
        {plane_depth_16_to_8, plane_depth_16_to_10, plane_depth_16_to_12, nullptr, plane_depth_16_to_32f},
        {plane_depth_32f_to_8, plane_depth_32f_to_10, plane_depth_32f_to_12, plane_depth_32f_to_16, nullptr},
    };
    // The enumerator values index the table, so reordering PlaneSample means reordering its rows
    // and columns.
    const auto fi = static_cast<unsigned>(from);
    const auto ti = static_cast<unsigned>(to);
    if (fi >= 5 || ti >= 5)
        return nullptr;
    // A twin the gate refuses falls through to the baseline of the same pair.
    for (const PlaneDepthTwin& t : kPlaneDepthTwins)
        if (t.from == from && t.to == to && twin_allowed(use_avx2, t.isa))
            return t.twin;
    // Equal types sit on the diagonal and give null, so callers must handle that case themselves.
    return kTable[fi][ti];
}

// The row walker hands the lambda two source rows, a target row and the output width. A 5x3 source
// yields 2x1 pixels.
void half_size_rgba8(VANTOREL_KERNEL_PARAMS)
{
    half_size_rows(VANTOREL_KERNEL_ARGS, [](const uint8_t* r0, const uint8_t* r1, uint8_t* d, uint32_t ow) {
        half_size_pixels<false>(r0, r1, d, 0, ow);
    });
}

void half_size_rgbx8_to_rgba8(VANTOREL_KERNEL_PARAMS)
{
    half_size_rows(VANTOREL_KERNEL_ARGS, [](const uint8_t* r0, const uint8_t* r1, uint8_t* d, uint32_t ow) {
        // The true argument selects the variant that writes alpha 255 instead of averaging the
        // filler bytes.
        half_size_pixels<true>(r0, r1, d, 0, ow);
    });
}

} // namespace pixel
