#pragma once
// Pixel formats of the video pipeline and their descriptor: one row per
// format, in the order of the formats, read by the kernels of this folder
// and by everything above it.

#include <cstddef>
#include <cstdint>

// In memory, packed formats store their components in the order of the name,
// first letter first; X is a filler. Multi-byte components are little-endian.
// Planar RGB formats keep their planes R, G, B (, A); planar YUV formats Y, U, V (, A).
enum PixFmt : uint32_t {
    PixFmt_PackedARGB8 = 0,
    PixFmt_PackedRGBA8 = 1,
    PixFmt_PackedRGB8 = 2,
    PixFmt_PackedBGR8 = 3,
    PixFmt_PackedRGBX8 = 4,
    PixFmt_PackedRGBA16LE = 5,
    PixFmt_PackedRGBX16LE = 6,
    PixFmt_PackedRGBA32fLE = 7,
    PixFmt_PackedRGBX32fLE = 8,
    PixFmt_PlanarRGB8 = 9,
    PixFmt_PlanarRGBA8 = 10,
    PixFmt_PlanarRGB10LE = 11,
    PixFmt_PlanarRGB12LE = 12,
    PixFmt_PlanarRGB16LE = 13,
    PixFmt_PlanarRGBA16LE = 14,
    PixFmt_PlanarRGB32fLE = 15,
    PixFmt_PlanarRGBA32fLE = 16,
    PixFmt_PlanarGrey8 = 17,
    PixFmt_PlanarGrey10LE = 18,
    PixFmt_PlanarGrey12LE = 19,
    PixFmt_PlanarGrey16LE = 20,
    PixFmt_PlanarGrey32fLE = 21,
    PixFmt_PlanarYUV420 = 22,
    PixFmt_PlanarYUV422 = 23,
    PixFmt_PlanarYUV444 = 24,
    // Displayed as "Planar YUVA 422", but laid out 4:2:0 (chroma halved both
    // ways, alpha full size); every user of the format relies on that layout.
    PixFmt_PlanarYUVA420 = 25,
    PixFmt_PlanarYUVA444 = 26,
    PixFmt_PlanarYUV420_10LE = 27,
    PixFmt_PlanarYUV422_10LE = 28,
    PixFmt_PlanarYUV444_10LE = 29,
    PixFmt_PlanarYUVA444_10LE = 30,
    PixFmt_PlanarYUV422_12LE = 31,
    PixFmt_PlanarYUV444_12LE = 32,
    PixFmt_PlanarYUVA444_12LE = 33,
    PixFmt_PackedUYVY422 = 34,
    PixFmt_PackedV210 = 35,
    PixFmt_PackedUYVYA422 = 36,
    PixFmt_PackedCMYK8 = 37,
    PixFmt_PackedCMYKA8 = 38,
    PixFmt_Undefined = 39,
};

enum PixFmtFlag : uint32_t {
    PixFmtFlag_Alpha = 0x02,
    PixFmtFlag_Packed = 0x04,
    PixFmtFlag_Planar = 0x08,
    PixFmtFlag_Grey = 0x10,
    PixFmtFlag_Rgb = 0x20,
    PixFmtFlag_Yuv = 0x40,
    PixFmtFlag_420 = 0x100,
    PixFmtFlag_422 = 0x200,
    PixFmtFlag_444 = 0x400,
    PixFmtFlag_Cmyk = 0x800,
    PixFmtFlag_Float = 0x1000,
};

namespace pixel {

// One format. Sizes per plane: bytes per pixel (a packed plane's whole
// pixel), bits per sample, and the plane's subsampling against the picture.
struct PixFmtRow {
    PixFmt fmt;
    const char* name;
    uint8_t planes;
    uint32_t flags;
    uint8_t bytes[4];
    uint8_t bits[4];
    uint32_t hsub[4] = {1, 1, 1, 1};
    uint32_t vsub[4] = {1, 1, 1, 1};
    // A packed format whose fourth component is an X filler.
    bool filler = false;
    // FFmpeg's name of the same layout (the name av_get_pix_fmt takes, so
    // that this folder needs no FFmpeg header); null where FFmpeg has none.
    // FFmpeg's planar RGB formats order their planes G, B, R (, A).
    const char* ffmpeg = nullptr;
    // Whether a picture FFmpeg delivers in that format is taken in this one
    // (false where another row takes it, or where such pictures are
    // converted on the way).
    bool from_ffmpeg = false;
};

// clang-format off
inline constexpr PixFmtRow kPixFmtRows[] = {
    {.fmt = PixFmt_PackedARGB8, .name = "Packed ARGB8", .planes = 1,
     .flags = PixFmtFlag_Alpha | PixFmtFlag_Packed | PixFmtFlag_Rgb, .bytes = {4}, .bits = {8},
     .ffmpeg = "argb", .from_ffmpeg = true},
    {.fmt = PixFmt_PackedRGBA8, .name = "Packed RGBA8", .planes = 1,
     .flags = PixFmtFlag_Alpha | PixFmtFlag_Packed | PixFmtFlag_Rgb, .bytes = {4}, .bits = {8},
     .ffmpeg = "rgba", .from_ffmpeg = true},
    {.fmt = PixFmt_PackedRGB8, .name = "Packed RGB8", .planes = 1,
     .flags = PixFmtFlag_Packed | PixFmtFlag_Rgb, .bytes = {3}, .bits = {8},
     .ffmpeg = "rgb24", .from_ffmpeg = true},
    {.fmt = PixFmt_PackedBGR8, .name = "Packed BGR8", .planes = 1,
     .flags = PixFmtFlag_Packed | PixFmtFlag_Rgb, .bytes = {3}, .bits = {8},
     .ffmpeg = "bgr24", .from_ffmpeg = true},
    {.fmt = PixFmt_PackedRGBX8, .name = "Packed RGBX8", .planes = 1,
     .flags = PixFmtFlag_Packed | PixFmtFlag_Rgb, .bytes = {4}, .bits = {8}, .filler = true,
     .ffmpeg = "rgb0", .from_ffmpeg = true},
    {.fmt = PixFmt_PackedRGBA16LE, .name = "Packed RGBA16 LE", .planes = 1,
     .flags = PixFmtFlag_Alpha | PixFmtFlag_Packed | PixFmtFlag_Rgb, .bytes = {8}, .bits = {16},
     .ffmpeg = "rgba64le", .from_ffmpeg = true},
    // Handed to FFmpeg as RGBA64, whose alpha it then ignores.
    {.fmt = PixFmt_PackedRGBX16LE, .name = "Packed RGBX16 LE", .planes = 1,
     .flags = PixFmtFlag_Packed | PixFmtFlag_Rgb, .bytes = {8}, .bits = {16}, .filler = true,
     .ffmpeg = "rgba64le"},
    {.fmt = PixFmt_PackedRGBA32fLE, .name = "Packed RGBA32f LE", .planes = 1,
     .flags = PixFmtFlag_Alpha | PixFmtFlag_Packed | PixFmtFlag_Rgb | PixFmtFlag_Float, .bytes = {16}, .bits = {32}},
    {.fmt = PixFmt_PackedRGBX32fLE, .name = "Packed RGBX32f LE", .planes = 1,
     .flags = PixFmtFlag_Packed | PixFmtFlag_Rgb | PixFmtFlag_Float, .bytes = {16}, .bits = {32}, .filler = true},
    {.fmt = PixFmt_PlanarRGB8, .name = "Planar RGB8", .planes = 3,
     .flags = PixFmtFlag_Planar | PixFmtFlag_Rgb, .bytes = {1, 1, 1}, .bits = {8, 8, 8},
     .ffmpeg = "gbrp", .from_ffmpeg = true},
    {.fmt = PixFmt_PlanarRGBA8, .name = "Planar RGBA8", .planes = 4,
     .flags = PixFmtFlag_Alpha | PixFmtFlag_Planar | PixFmtFlag_Rgb, .bytes = {1, 1, 1, 1}, .bits = {8, 8, 8, 8},
     .ffmpeg = "gbrap", .from_ffmpeg = true},
    {.fmt = PixFmt_PlanarRGB10LE, .name = "Planar RGB 10 bits LE", .planes = 3,
     .flags = PixFmtFlag_Planar | PixFmtFlag_Rgb, .bytes = {2, 2, 2}, .bits = {10, 10, 10},
     .ffmpeg = "gbrp10le", .from_ffmpeg = true},
    {.fmt = PixFmt_PlanarRGB12LE, .name = "Planar RGB 12 bits LE", .planes = 3,
     .flags = PixFmtFlag_Planar | PixFmtFlag_Rgb, .bytes = {2, 2, 2}, .bits = {12, 12, 12},
     .ffmpeg = "gbrp12le", .from_ffmpeg = true},
    {.fmt = PixFmt_PlanarRGB16LE, .name = "Planar RGB 16 bits LE", .planes = 3,
     .flags = PixFmtFlag_Planar | PixFmtFlag_Rgb, .bytes = {2, 2, 2}, .bits = {16, 16, 16},
     .ffmpeg = "gbrp16le", .from_ffmpeg = true},
    {.fmt = PixFmt_PlanarRGBA16LE, .name = "Planar RGBA 16 bits LE", .planes = 4,
     .flags = PixFmtFlag_Alpha | PixFmtFlag_Planar | PixFmtFlag_Rgb, .bytes = {2, 2, 2, 2},
     .bits = {16, 16, 16, 16}, .ffmpeg = "gbrap16le", .from_ffmpeg = true},
    {.fmt = PixFmt_PlanarRGB32fLE, .name = "Planar RGB 32f LE", .planes = 3,
     .flags = PixFmtFlag_Planar | PixFmtFlag_Rgb | PixFmtFlag_Float, .bytes = {4, 4, 4}, .bits = {32, 32, 32}},
    {.fmt = PixFmt_PlanarRGBA32fLE, .name = "Planar RGBA 32f LE", .planes = 4,
     .flags = PixFmtFlag_Alpha | PixFmtFlag_Planar | PixFmtFlag_Rgb | PixFmtFlag_Float, .bytes = {4, 4, 4, 4},
     .bits = {32, 32, 32, 32}},
    // Grey pictures from FFmpeg are converted on the way, grey targets handed to it.
    {.fmt = PixFmt_PlanarGrey8, .name = "Planar Grey8", .planes = 1,
     .flags = PixFmtFlag_Planar | PixFmtFlag_Grey, .bytes = {1}, .bits = {8}, .ffmpeg = "gray"},
    {.fmt = PixFmt_PlanarGrey10LE, .name = "Planar Grey 10 bits LE", .planes = 1,
     .flags = PixFmtFlag_Planar | PixFmtFlag_Grey, .bytes = {2}, .bits = {10}, .ffmpeg = "gray10le"},
    {.fmt = PixFmt_PlanarGrey12LE, .name = "Planar Grey 12 bits LE", .planes = 1,
     .flags = PixFmtFlag_Planar | PixFmtFlag_Grey, .bytes = {2}, .bits = {12}, .ffmpeg = "gray12le"},
    {.fmt = PixFmt_PlanarGrey16LE, .name = "Planar Grey 16 bits LE", .planes = 1,
     .flags = PixFmtFlag_Planar | PixFmtFlag_Grey, .bytes = {2}, .bits = {16}, .ffmpeg = "gray16le"},
    {.fmt = PixFmt_PlanarGrey32fLE, .name = "Planar Grey 32f bits LE", .planes = 1,
     .flags = PixFmtFlag_Planar | PixFmtFlag_Grey | PixFmtFlag_Float, .bytes = {4}, .bits = {32},
     .ffmpeg = "grayf32le"},
    {.fmt = PixFmt_PlanarYUV420, .name = "Planar YUV 420", .planes = 3,
     .flags = PixFmtFlag_Planar | PixFmtFlag_Yuv | PixFmtFlag_420, .bytes = {1, 1, 1}, .bits = {8, 8, 8},
     .hsub = {1, 2, 2, 1}, .vsub = {1, 2, 2, 1}, .ffmpeg = "yuv420p", .from_ffmpeg = true},
    {.fmt = PixFmt_PlanarYUV422, .name = "Planar YUV 422", .planes = 3,
     .flags = PixFmtFlag_Planar | PixFmtFlag_Yuv | PixFmtFlag_422, .bytes = {1, 1, 1}, .bits = {8, 8, 8},
     .hsub = {1, 2, 2, 1}, .ffmpeg = "yuv422p", .from_ffmpeg = true},
    {.fmt = PixFmt_PlanarYUV444, .name = "Planar YUV 444", .planes = 3,
     .flags = PixFmtFlag_Planar | PixFmtFlag_Yuv | PixFmtFlag_444, .bytes = {1, 1, 1}, .bits = {8, 8, 8},
     .ffmpeg = "yuv444p", .from_ffmpeg = true},
    {.fmt = PixFmt_PlanarYUVA420, .name = "Planar YUVA 422", .planes = 4,
     .flags = PixFmtFlag_Alpha | PixFmtFlag_Planar | PixFmtFlag_Yuv | PixFmtFlag_420, .bytes = {1, 1, 1, 1},
     .bits = {8, 8, 8, 8}, .hsub = {1, 2, 2, 1}, .vsub = {1, 2, 2, 1}, .ffmpeg = "yuva420p", .from_ffmpeg = true},
    {.fmt = PixFmt_PlanarYUVA444, .name = "Planar YUVA 444", .planes = 4,
     .flags = PixFmtFlag_Alpha | PixFmtFlag_Planar | PixFmtFlag_Yuv | PixFmtFlag_444, .bytes = {1, 1, 1, 1},
     .bits = {8, 8, 8, 8}, .ffmpeg = "yuva444p", .from_ffmpeg = true},
    {.fmt = PixFmt_PlanarYUV420_10LE, .name = "Planar YUV 420 10 bits LE", .planes = 3,
     .flags = PixFmtFlag_Planar | PixFmtFlag_Yuv | PixFmtFlag_420, .bytes = {2, 2, 2}, .bits = {10, 10, 10},
     .hsub = {1, 2, 2, 1}, .vsub = {1, 2, 2, 1}, .ffmpeg = "yuv420p10le", .from_ffmpeg = true},
    {.fmt = PixFmt_PlanarYUV422_10LE, .name = "Planar YUV 422 10 bits LE", .planes = 3,
     .flags = PixFmtFlag_Planar | PixFmtFlag_Yuv | PixFmtFlag_422, .bytes = {2, 2, 2}, .bits = {10, 10, 10},
     .hsub = {1, 2, 2, 1}, .ffmpeg = "yuv422p10le", .from_ffmpeg = true},
    {.fmt = PixFmt_PlanarYUV444_10LE, .name = "Planar YUV 444 10 bits LE", .planes = 3,
     .flags = PixFmtFlag_Planar | PixFmtFlag_Yuv | PixFmtFlag_444, .bytes = {2, 2, 2}, .bits = {10, 10, 10},
     .ffmpeg = "yuv444p10le", .from_ffmpeg = true},
    {.fmt = PixFmt_PlanarYUVA444_10LE, .name = "Planar YUVA 444 10 bits LE", .planes = 4,
     .flags = PixFmtFlag_Alpha | PixFmtFlag_Planar | PixFmtFlag_Yuv | PixFmtFlag_444, .bytes = {2, 2, 2, 2},
     .bits = {10, 10, 10, 10}, .ffmpeg = "yuva444p10le", .from_ffmpeg = true},
    {.fmt = PixFmt_PlanarYUV422_12LE, .name = "Planar YUV 422 12 bits LE", .planes = 3,
     .flags = PixFmtFlag_Planar | PixFmtFlag_Yuv | PixFmtFlag_422, .bytes = {2, 2, 2}, .bits = {12, 12, 12},
     .hsub = {1, 2, 2, 1}, .ffmpeg = "yuv422p12le", .from_ffmpeg = true},
    {.fmt = PixFmt_PlanarYUV444_12LE, .name = "Planar YUV 444 12 bits LE", .planes = 3,
     .flags = PixFmtFlag_Planar | PixFmtFlag_Yuv | PixFmtFlag_444, .bytes = {2, 2, 2}, .bits = {12, 12, 12},
     .ffmpeg = "yuv444p12le", .from_ffmpeg = true},
    {.fmt = PixFmt_PlanarYUVA444_12LE, .name = "Planar YUVA 444 12 bits LE", .planes = 4,
     .flags = PixFmtFlag_Alpha | PixFmtFlag_Planar | PixFmtFlag_Yuv | PixFmtFlag_444, .bytes = {2, 2, 2, 2},
     .bits = {12, 12, 12, 12}, .ffmpeg = "yuva444p12le", .from_ffmpeg = true},
    {.fmt = PixFmt_PackedUYVY422, .name = "Packed UYVY (422)", .planes = 1,
     .flags = PixFmtFlag_Packed | PixFmtFlag_Yuv | PixFmtFlag_422, .bytes = {4}, .bits = {8},
     .ffmpeg = "uyvy422", .from_ffmpeg = true},
    {.fmt = PixFmt_PackedV210, .name = "Packed V210 (42210LE)", .planes = 1,
     .flags = PixFmtFlag_Packed | PixFmtFlag_Yuv | PixFmtFlag_422, .bytes = {4}, .bits = {10}},
    {.fmt = PixFmt_PackedUYVYA422, .name = "Packed UYVY A (422)", .planes = 2,
     .flags = PixFmtFlag_Alpha | PixFmtFlag_Packed | PixFmtFlag_Yuv | PixFmtFlag_422, .bytes = {4, 1}, .bits = {8}},
    {.fmt = PixFmt_PackedCMYK8, .name = "Packed CMYK8", .planes = 1,
     .flags = PixFmtFlag_Packed | PixFmtFlag_Cmyk, .bytes = {4}, .bits = {8}},
    {.fmt = PixFmt_PackedCMYKA8, .name = "Packed CMYKA8", .planes = 1,
     .flags = PixFmtFlag_Alpha | PixFmtFlag_Packed | PixFmtFlag_Cmyk, .bytes = {5}, .bits = {8}},
};
// clang-format on

constexpr bool rows_in_format_order()
{
    uint32_t i = 0;
    for (const PixFmtRow& row : kPixFmtRows)
        if (row.fmt != i++)
            return false;
    return i == PixFmt_Undefined;
}
static_assert(rows_in_format_order(), "one descriptor row per format, in the order of the formats");

// The row of a format; null for PixFmt_Undefined and values past it.
constexpr const PixFmtRow* pix_fmt_row(uint32_t fmt)
{
    return fmt < PixFmt_Undefined ? &kPixFmtRows[fmt] : nullptr;
}

constexpr bool pix_fmt_has_flags(uint32_t fmt, uint32_t flags)
{
    const PixFmtRow* row = pix_fmt_row(fmt);
    return row && (row->flags & flags) == flags;
}

constexpr bool pix_fmt_has_alpha(uint32_t fmt)
{
    return pix_fmt_has_flags(fmt, PixFmtFlag_Alpha);
}

constexpr bool pix_fmt_has_filler(uint32_t fmt)
{
    const PixFmtRow* row = pix_fmt_row(fmt);
    return row && row->filler;
}

} // namespace pixel
