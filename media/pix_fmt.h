#pragma once
// Pixel formats of the video pipeline.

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

struct PixFmtDescriptor {
    uint8_t plane_count;
    uint32_t flags;
    uint8_t bytes_per_pixel[4];
    uint8_t bits[4];
    uint32_t h_subsampling[4];
    uint32_t v_subsampling[4];
};

// Layout of a format. Throws "Can't get pix descriptor : Unknown pixfmt" for
// PixFmt_Undefined; values past it give the neutral descriptor (1 plane, no
// flags, zero sizes, subsampling 1).
PixFmtDescriptor get_pix_descriptor(PixFmt fmt);

// Display name; "Unknown pix fmt" for values past PixFmt_Undefined.
const char* pix_fmt_name(PixFmt fmt);

// Format the FFmpeg decoding path is asked to deliver for a source whose own
// format is `src_fmt`: that format, which the scale filter takes. Formats it
// cannot take become Packed RGBA8 when keep_alpha is exactly 1, else Packed
// RGBX8, with a console warning (CMYK and formats past the known ones).
PixFmt get_out_pix_fmt_for_ffmpeg_decoding(PixFmt src_fmt, uint8_t keep_alpha);

// FFmpeg pixel format (AVPixelFormat value) holding the same layout; throws
// "Request unknown pix fmt for ff" for formats FFmpeg has no counterpart for.
// FFmpeg's planar RGB formats order their planes G, B, R (, A): FFmpeg planes
// 0, 1, 2, 3 are planes 1, 2, 0, 3 of our frame.
int pix_fmt_to_av_pix_fmt(PixFmt fmt);
