#include "media/pix_fmt.h"

#include "pixel/pixel_layout.h"
#include "platform/log.h"

#include <cstdio>
#include <stdexcept>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

// The row kernels take their formats as plain numbers; they must be ours.
constexpr uint32_t kSameNumbers[][2] = {
    {pixel::fmt::kArgb8, PixFmt_PackedARGB8},
    {pixel::fmt::kRgba8, PixFmt_PackedRGBA8},
    {pixel::fmt::kRgb8, PixFmt_PackedRGB8},
    {pixel::fmt::kBgr8, PixFmt_PackedBGR8},
    {pixel::fmt::kRgbx8, PixFmt_PackedRGBX8},
    {pixel::fmt::kRgba16, PixFmt_PackedRGBA16LE},
    {pixel::fmt::kRgbx16, PixFmt_PackedRGBX16LE},
    {pixel::fmt::kRgba32f, PixFmt_PackedRGBA32fLE},
    {pixel::fmt::kRgbx32f, PixFmt_PackedRGBX32fLE},
    {pixel::fmt::kPlanarRgb8, PixFmt_PlanarRGB8},
    {pixel::fmt::kPlanarRgba8, PixFmt_PlanarRGBA8},
    {pixel::fmt::kPlanarRgb10, PixFmt_PlanarRGB10LE},
    {pixel::fmt::kPlanarRgb12, PixFmt_PlanarRGB12LE},
    {pixel::fmt::kPlanarRgb16, PixFmt_PlanarRGB16LE},
    {pixel::fmt::kPlanarRgba16, PixFmt_PlanarRGBA16LE},
    {pixel::fmt::kPlanarRgb32f, PixFmt_PlanarRGB32fLE},
    {pixel::fmt::kPlanarRgba32f, PixFmt_PlanarRGBA32fLE},
    {pixel::fmt::kGrey8, PixFmt_PlanarGrey8},
    {pixel::fmt::kGrey10, PixFmt_PlanarGrey10LE},
    {pixel::fmt::kGrey12, PixFmt_PlanarGrey12LE},
    {pixel::fmt::kGrey16, PixFmt_PlanarGrey16LE},
    {pixel::fmt::kGrey32f, PixFmt_PlanarGrey32fLE},
    {pixel::fmt::kYuv420, PixFmt_PlanarYUV420},
    {pixel::fmt::kYuv422, PixFmt_PlanarYUV422},
    {pixel::fmt::kYuv444, PixFmt_PlanarYUV444},
    {pixel::fmt::kYuva420, PixFmt_PlanarYUVA420},
    {pixel::fmt::kYuva444, PixFmt_PlanarYUVA444},
    {pixel::fmt::kYuv420p10, PixFmt_PlanarYUV420_10LE},
    {pixel::fmt::kYuv422p10, PixFmt_PlanarYUV422_10LE},
    {pixel::fmt::kYuv444p10, PixFmt_PlanarYUV444_10LE},
    {pixel::fmt::kYuva444p10, PixFmt_PlanarYUVA444_10LE},
    {pixel::fmt::kYuv422p12, PixFmt_PlanarYUV422_12LE},
    {pixel::fmt::kYuv444p12, PixFmt_PlanarYUV444_12LE},
    {pixel::fmt::kYuva444p12, PixFmt_PlanarYUVA444_12LE},
    {pixel::fmt::kUyvy, PixFmt_PackedUYVY422},
    {pixel::fmt::kV210, PixFmt_PackedV210},
    {pixel::fmt::kUyvyA, PixFmt_PackedUYVYA422},
    {pixel::fmt::kCmyk8, PixFmt_PackedCMYK8},
    {pixel::fmt::kCmyka8, PixFmt_PackedCMYKA8},
    {pixel::fmt::kUndefined, PixFmt_Undefined},
};

constexpr bool same_numbers()
{
    for (const auto& p : kSameNumbers)
        if (p[0] != p[1])
            return false;
    return true;
}
static_assert(same_numbers(), "pixel kernel format numbers differ from PixFmt");

} // namespace

namespace {

struct FmtRow {
    const char* name;
    uint8_t planes;
    uint32_t flags;
    uint8_t bytes[4];
    uint8_t bits[4];
    uint32_t hsub[4];
    uint32_t vsub[4];
};

constexpr uint32_t A = PixFmtFlag_Alpha, PK = PixFmtFlag_Packed, PL = PixFmtFlag_Planar, GR = PixFmtFlag_Grey,
                   RGB = PixFmtFlag_Rgb, YUV = PixFmtFlag_Yuv, F420 = PixFmtFlag_420, F422 = PixFmtFlag_422,
                   F444 = PixFmtFlag_444, CMYK = PixFmtFlag_Cmyk, FL = PixFmtFlag_Float;

#define FULL {1, 1, 1, 1}
#define HALF {1, 2, 2, 1}

constexpr FmtRow kRows[PixFmt_Undefined] = {
    {"Packed ARGB8", 1, A | PK | RGB, {4, 0, 0, 0}, {8, 0, 0, 0}, FULL, FULL},
    {"Packed RGBA8", 1, A | PK | RGB, {4, 0, 0, 0}, {8, 0, 0, 0}, FULL, FULL},
    {"Packed RGB8", 1, PK | RGB, {3, 0, 0, 0}, {8, 0, 0, 0}, FULL, FULL},
    {"Packed BGR8", 1, PK | RGB, {3, 0, 0, 0}, {8, 0, 0, 0}, FULL, FULL},
    {"Packed RGBX8", 1, PK | RGB, {4, 0, 0, 0}, {8, 0, 0, 0}, FULL, FULL},
    {"Packed RGBA16 LE", 1, A | PK | RGB, {8, 0, 0, 0}, {16, 0, 0, 0}, FULL, FULL},
    {"Packed RGBX16 LE", 1, PK | RGB, {8, 0, 0, 0}, {16, 0, 0, 0}, FULL, FULL},
    {"Packed RGBA32f LE", 1, A | PK | RGB | FL, {16, 0, 0, 0}, {32, 0, 0, 0}, FULL, FULL},
    {"Packed RGBX32f LE", 1, PK | RGB | FL, {16, 0, 0, 0}, {32, 0, 0, 0}, FULL, FULL},
    {"Planar RGB8", 3, PL | RGB, {1, 1, 1, 0}, {8, 8, 8, 0}, FULL, FULL},
    {"Planar RGBA8", 4, A | PL | RGB, {1, 1, 1, 1}, {8, 8, 8, 8}, FULL, FULL},
    {"Planar RGB 10 bits LE", 3, PL | RGB, {2, 2, 2, 0}, {10, 10, 10, 0}, FULL, FULL},
    {"Planar RGB 12 bits LE", 3, PL | RGB, {2, 2, 2, 0}, {12, 12, 12, 0}, FULL, FULL},
    {"Planar RGB 16 bits LE", 3, PL | RGB, {2, 2, 2, 0}, {16, 16, 16, 0}, FULL, FULL},
    {"Planar RGBA 16 bits LE", 4, A | PL | RGB, {2, 2, 2, 2}, {16, 16, 16, 16}, FULL, FULL},
    {"Planar RGB 32f LE", 3, PL | RGB | FL, {4, 4, 4, 0}, {32, 32, 32, 0}, FULL, FULL},
    {"Planar RGBA 32f LE", 4, A | PL | RGB | FL, {4, 4, 4, 4}, {32, 32, 32, 32}, FULL, FULL},
    {"Planar Grey8", 1, PL | GR, {1, 0, 0, 0}, {8, 0, 0, 0}, FULL, FULL},
    {"Planar Grey 10 bits LE", 1, PL | GR, {2, 0, 0, 0}, {10, 0, 0, 0}, FULL, FULL},
    {"Planar Grey 12 bits LE", 1, PL | GR, {2, 0, 0, 0}, {12, 0, 0, 0}, FULL, FULL},
    {"Planar Grey 16 bits LE", 1, PL | GR, {2, 0, 0, 0}, {16, 0, 0, 0}, FULL, FULL},
    {"Planar Grey 32f bits LE", 1, PL | GR | FL, {4, 0, 0, 0}, {32, 0, 0, 0}, FULL, FULL},
    {"Planar YUV 420", 3, PL | YUV | F420, {1, 1, 1, 0}, {8, 8, 8, 0}, HALF, HALF},
    {"Planar YUV 422", 3, PL | YUV | F422, {1, 1, 1, 0}, {8, 8, 8, 0}, HALF, FULL},
    {"Planar YUV 444", 3, PL | YUV | F444, {1, 1, 1, 0}, {8, 8, 8, 0}, FULL, FULL},
    {"Planar YUVA 422", 4, A | PL | YUV | F420, {1, 1, 1, 1}, {8, 8, 8, 8}, HALF, HALF},
    {"Planar YUVA 444", 4, A | PL | YUV | F444, {1, 1, 1, 1}, {8, 8, 8, 8}, FULL, FULL},
    {"Planar YUV 420 10 bits LE", 3, PL | YUV | F420, {2, 2, 2, 0}, {10, 10, 10, 0}, HALF, HALF},
    {"Planar YUV 422 10 bits LE", 3, PL | YUV | F422, {2, 2, 2, 0}, {10, 10, 10, 0}, HALF, FULL},
    {"Planar YUV 444 10 bits LE", 3, PL | YUV | F444, {2, 2, 2, 0}, {10, 10, 10, 0}, FULL, FULL},
    {"Planar YUVA 444 10 bits LE", 4, A | PL | YUV | F444, {2, 2, 2, 2}, {10, 10, 10, 10}, FULL, FULL},
    {"Planar YUV 422 12 bits LE", 3, PL | YUV | F422, {2, 2, 2, 0}, {12, 12, 12, 0}, HALF, FULL},
    {"Planar YUV 444 12 bits LE", 3, PL | YUV | F444, {2, 2, 2, 0}, {12, 12, 12, 0}, FULL, FULL},
    {"Planar YUVA 444 12 bits LE", 4, A | PL | YUV | F444, {2, 2, 2, 2}, {12, 12, 12, 12}, FULL, FULL},
    {"Packed UYVY (422)", 1, PK | YUV | F422, {4, 0, 0, 0}, {8, 0, 0, 0}, FULL, FULL},
    {"Packed V210 (42210LE)", 1, PK | YUV | F422, {4, 0, 0, 0}, {10, 0, 0, 0}, FULL, FULL},
    {"Packed UYVY A (422)", 2, A | PK | YUV | F422, {4, 1, 0, 0}, {8, 0, 0, 0}, FULL, FULL},
    {"Packed CMYK8", 1, PK | CMYK, {4, 0, 0, 0}, {8, 0, 0, 0}, FULL, FULL},
    {"Packed CMYKA8", 1, A | PK | CMYK, {5, 0, 0, 0}, {8, 0, 0, 0}, FULL, FULL},
};

#undef FULL
#undef HALF

} // namespace

PixFmtDescriptor get_pix_descriptor(PixFmt fmt)
{
    PixFmtDescriptor d{1, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    if (fmt == PixFmt_Undefined)
        throw std::runtime_error("Can't get pix descriptor : Unknown pixfmt");
    if (fmt > PixFmt_Undefined)
        return d;
    const FmtRow& r = kRows[fmt];
    d.plane_count = r.planes;
    d.flags = r.flags;
    for (int i = 0; i < 4; ++i) {
        d.bytes_per_pixel[i] = r.bytes[i];
        d.bits[i] = r.bits[i];
        d.h_subsampling[i] = r.hsub[i];
        d.v_subsampling[i] = r.vsub[i];
    }
    return d;
}

const char* pix_fmt_name(PixFmt fmt)
{
    if (fmt < PixFmt_Undefined)
        return kRows[fmt].name;
    if (fmt == PixFmt_Undefined)
        return "Undefined (Unknown)";
    return "Unknown pix fmt";
}

PixFmt get_out_pix_fmt_for_ffmpeg_decoding(PixFmt src_fmt, uint8_t keep_alpha)
{
    switch (src_fmt) {
    case PixFmt_PackedCMYK8:
    case PixFmt_PackedCMYKA8:
        break;
    case PixFmt_PackedUYVYA422:
        platform::log_debug("Unsupported pix fmt for scaling : %s\n", pix_fmt_name(src_fmt));
        return keep_alpha == 1 ? PixFmt_PackedRGBA8 : PixFmt_PackedRGBX8;
    case PixFmt_Undefined:
        platform::log_debug("Unknown pix fmt get_out_pix_fmt_for_ffmpeg_decoding\n");
        return keep_alpha == 1 ? PixFmt_PackedRGBA8 : PixFmt_PackedRGBX8;
    default:
        if (src_fmt < PixFmt_Undefined)
            return src_fmt;
        break;
    }
    platform::log_warning("Warning : Unsupported pix fmt for scaling : %u\n", static_cast<unsigned>(src_fmt));
    platform::log_debug("Unsupported pix fmt for scaling : %s\n", pix_fmt_name(src_fmt));
    return keep_alpha == 1 ? PixFmt_PackedRGBA8 : PixFmt_PackedRGBX8;
}

int pix_fmt_to_av_pix_fmt(PixFmt fmt)
{
    switch (fmt) {
    case PixFmt_PackedARGB8: return AV_PIX_FMT_ARGB;
    case PixFmt_PackedRGBA8: return AV_PIX_FMT_RGBA;
    case PixFmt_PackedRGB8: return AV_PIX_FMT_RGB24;
    case PixFmt_PackedBGR8: return AV_PIX_FMT_BGR24;
    case PixFmt_PackedRGBX8: return AV_PIX_FMT_RGB0;
    case PixFmt_PackedRGBA16LE:
    case PixFmt_PackedRGBX16LE: return AV_PIX_FMT_RGBA64LE;
    case PixFmt_PlanarRGB8: return AV_PIX_FMT_GBRP;
    case PixFmt_PlanarRGBA8: return AV_PIX_FMT_GBRAP;
    case PixFmt_PlanarRGB10LE: return AV_PIX_FMT_GBRP10LE;
    case PixFmt_PlanarRGB12LE: return AV_PIX_FMT_GBRP12LE;
    case PixFmt_PlanarRGB16LE: return AV_PIX_FMT_GBRP16LE;
    case PixFmt_PlanarRGBA16LE: return AV_PIX_FMT_GBRAP16LE;
    case PixFmt_PlanarGrey8: return AV_PIX_FMT_GRAY8;
    case PixFmt_PlanarGrey10LE: return AV_PIX_FMT_GRAY10LE;
    case PixFmt_PlanarGrey12LE: return AV_PIX_FMT_GRAY12LE;
    case PixFmt_PlanarGrey16LE: return AV_PIX_FMT_GRAY16LE;
    case PixFmt_PlanarGrey32fLE: return AV_PIX_FMT_GRAYF32LE;
    case PixFmt_PlanarYUV420: return AV_PIX_FMT_YUV420P;
    case PixFmt_PlanarYUV422: return AV_PIX_FMT_YUV422P;
    case PixFmt_PlanarYUV444: return AV_PIX_FMT_YUV444P;
    case PixFmt_PlanarYUVA420: return AV_PIX_FMT_YUVA420P;
    case PixFmt_PlanarYUVA444: return AV_PIX_FMT_YUVA444P;
    case PixFmt_PlanarYUV420_10LE: return AV_PIX_FMT_YUV420P10LE;
    case PixFmt_PlanarYUV422_10LE: return AV_PIX_FMT_YUV422P10LE;
    case PixFmt_PlanarYUV444_10LE: return AV_PIX_FMT_YUV444P10LE;
    case PixFmt_PlanarYUVA444_10LE: return AV_PIX_FMT_YUVA444P10LE;
    case PixFmt_PlanarYUV422_12LE: return AV_PIX_FMT_YUV422P12LE;
    case PixFmt_PlanarYUV444_12LE: return AV_PIX_FMT_YUV444P12LE;
    case PixFmt_PlanarYUVA444_12LE: return AV_PIX_FMT_YUVA444P12LE;
    case PixFmt_PackedUYVY422: return AV_PIX_FMT_UYVY422;
    default: throw std::runtime_error("Request unknown pix fmt for ff");
    }
}
