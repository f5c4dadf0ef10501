#pragma once
// Planar YUV (8, 10 or 12-bit; 4:2:0, 4:2:2 or 4:4:4; with or without an
// alpha plane) to Packed RGBA8 or RGBX8 at the same size, in one pass: the
// chroma of each pixel interpolated (bilinear) from the two nearest chroma
// samples in each subsampled direction at the place the picture's chroma
// siting puts them, then the matrix and range in fixed point.
//
// The arithmetic, which every instruction set's kernel follows to the bit:
//   C16 = the chroma at a pixel times 16: the vertical pair weighted in
//         quarters (4:2:0; 4 x the sample otherwise), then the horizontal
//         pair weighted in quarters (4:2:2, 4:2:0; 4 x otherwise), samples
//         above the format's range read as its maximum;
//   U = C16(Cb) - chroma_mid16, V = C16(Cr) - chroma_mid16;
//   R = (ky Y + rv V + bias) >> shift, G = (ky Y + gu U + gv V + bias) >> shift,
//   B = (ky Y + bu U + bias) >> shift, each clamped to 0..255 (arithmetic
//   shift, 32-bit sums that cannot overflow);
//   alpha = the alpha sample >> (depth - 8), or 255 (RGBX8 targets: 255).
// Weights: a co-sited chroma sample gives an even column 4 x itself and an
// odd one 2 + 2 of its neighbours; a centred one 3 x the nearer and 1 x the
// farther. Rows (4:2:0): between two luma rows 3 + 1, on the top row 4 or
// 2 + 2, on the bottom row likewise. Beyond the picture's edge the nearest
// chroma sample is taken.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pixel/pix_fmt.h"
#include "pixel/pixel_kernels.h"
#include "pixel/pixel_layout.h"

namespace pixel {

enum class YuvMatrix : uint8_t { Bt709, Bt601, Bt2020 };

// The luma weights of red and blue of a matrix; green's is 1 - kr - kb.
struct YuvWeights {
    double kr, kb;
};
constexpr YuvWeights yuv_matrix_weights(YuvMatrix matrix)
{
    switch (matrix) {
    case YuvMatrix::Bt601: return {0.299, 0.114};
    case YuvMatrix::Bt2020: return {0.2627, 0.0593};
    case YuvMatrix::Bt709: break;
    }
    return {0.2126, 0.0722};
}

// One source format of the kernels, as its descriptor row gives it: bits
// per sample (stored in 16 bits above 8), chroma subsampling, alpha plane.
struct YuvSourceFormat {
    uint32_t fmt;
    uint8_t depth;
    uint8_t hsub, vsub; // 1 or 2
    bool alpha;
};

// The sources are the planar YUV formats, in format order; the kernel
// tables are made from them in this order.
inline constexpr size_t kYuvSourceFormatCount = [] {
    size_t n = 0;
    for (const PixFmtRow& row : kPixFmtRows)
        n += (row.flags & PixFmtFlag_Planar) && (row.flags & PixFmtFlag_Yuv);
    return n;
}();

inline constexpr std::array<YuvSourceFormat, kYuvSourceFormatCount> kYuvSourceFormats = [] {
    std::array<YuvSourceFormat, kYuvSourceFormatCount> formats{};
    size_t n = 0;
    for (const PixFmtRow& row : kPixFmtRows)
        if ((row.flags & PixFmtFlag_Planar) && (row.flags & PixFmtFlag_Yuv))
            formats[n++] = {row.fmt, row.bits[0], static_cast<uint8_t>(row.hsub[1]),
                            static_cast<uint8_t>(row.vsub[1]), (row.flags & PixFmtFlag_Alpha) != 0};
    return formats;
}();

// The row of a source format; null for a format the kernels do not take.
constexpr const YuvSourceFormat* yuv_source_format(uint32_t src_fmt)
{
    for (const YuvSourceFormat& row : kYuvSourceFormats)
        if (row.fmt == src_fmt)
            return &row;
    return nullptr;
}

struct YuvToRgbSetup {
    int16_t ky, rv, gu, gv, bu;
    int32_t bias;            // rounding, less ky times the luma offset
    uint32_t shift;          // 6 + the source's bit depth
    uint16_t max_sample;     // 2^depth - 1
    uint16_t chroma_mid16;   // 16 x 2^(depth - 1)
    uint32_t alpha_shift;    // depth - 8
    uint8_t h_prev, h_even;  // even column: h_prev c[k-1] + h_even c[k]
    uint8_t h_odd, h_next;   // odd column: h_odd c[k] + h_next c[k+1]
    uint8_t v_place;         // chroma_v_place of the siting (4:2:0)
};

// False for a source format the kernels do not take. `siting` is a
// pixel::siting code (chroma_siting_of applies).
bool yuv_to_rgb_setup(uint32_t src_fmt, YuvMatrix matrix, bool full_range, uint32_t siting, YuvToRgbSetup* out);

// Converts rows [first_row, end_row) of a width x height picture (the rows
// outside are read for chroma only). Planes and line sizes as for
// PixelConvertKernel.
using YuvToRgbKernel = void (*)(uint8_t* const* dst_planes, const uint8_t* const* src_planes,
                                const int64_t* dst_linesizes, const int64_t* src_linesizes, uint32_t width,
                                uint32_t height, uint32_t first_row, uint32_t end_row, const YuvToRgbSetup& setup);

// Sources: Planar YUV 420, 422, 444, YUVA 420, YUVA 444, and the 10 and
// 12-bit planar YUV formats; targets: Packed RGBA8 and RGBX8. nullptr for
// another pair. With use_avx2, the AVX2 kernel when the processor runs it.
YuvToRgbKernel select_yuv_to_rgb_kernel(uint32_t src_fmt, uint32_t dst_fmt, bool use_avx2);

// The lookup's table as data, so that differential tests walk every pair
// and every instruction set's kernel of it.
struct YuvToRgbEntry {
    uint32_t src_fmt;
    uint32_t dst_fmt;
    YuvToRgbKernel portable;
    YuvToRgbKernel avx2;
};
std::span<const YuvToRgbEntry> yuv_to_rgb_kernels();

} // namespace pixel
