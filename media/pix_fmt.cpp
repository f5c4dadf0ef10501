/*
 * Maps PixFmt values to table rows, names, decoder output formats and FFmpeg's format ids. Both id
 * directions read one array, filled from pixel::kPixFmtRows on first use and constant afterwards.
 * Unknown input throws in some lookups and yields a fallback in others.
 */
#include "media/pix_fmt.h"

#include "platform/log.h"

#include <cstdio>
#include <stdexcept>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

namespace {

// FFmpeg's format of each row, found by its name once.
struct FfmpegIds {
    // Indexed by PixFmt, so a row's fmt must lie below PixFmt_Undefined.
    int id[PixFmt_Undefined];
    FfmpegIds()
    {
        for (const pixel::PixFmtRow& row : pixel::kPixFmtRows)
            id[row.fmt] = row.ffmpeg ? av_get_pix_fmt(row.ffmpeg) : AV_PIX_FMT_NONE;
    }
};

const FfmpegIds& ffmpeg_ids()
{
    // The first call builds the table, and concurrent first callers wait for it.
    static const FfmpegIds ids;
    return ids;
}

} // namespace

const pixel::PixFmtRow& get_pix_descriptor(PixFmt fmt)
{
    // Returned for a value without a row; its fmt tells callers so.
    static constexpr pixel::PixFmtRow kNeutral{
        .fmt = PixFmt_Undefined, .name = "Unknown pix fmt", .planes = 1, .flags = 0, .bytes = {}, .bits = {}};
    if (fmt == PixFmt_Undefined)
        throw std::runtime_error("Can't get pix descriptor : Unknown pixfmt");
    const pixel::PixFmtRow* r = pixel::pix_fmt_row(fmt);
    return r ? *r : kNeutral;
}

const char* pix_fmt_name(PixFmt fmt)
{
    if (const pixel::PixFmtRow* r = pixel::pix_fmt_row(fmt))
        return r->name;
    if (fmt == PixFmt_Undefined)
        return "Undefined (Unknown)";
    return "Unknown pix fmt";
}

PixFmt get_out_pix_fmt_for_ffmpeg_decoding(PixFmt src_fmt, uint8_t keep_alpha)
{
    switch (src_fmt) {
    // CMYK goes to the warning and RGB fallback below.
    case PixFmt_PackedCMYK8:
    case PixFmt_PackedCMYKA8:
        break;
    case PixFmt_PackedUYVYA422:
        // Only a keep_alpha of exactly 1 selects RGBA; 2 gives RGBX.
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
    // The range test must precede the indexing. AV_PIX_FMT_NONE also marks a row whose name is
    // null or unknown to libavutil.
    const int id = fmt < PixFmt_Undefined ? ffmpeg_ids().id[fmt] : AV_PIX_FMT_NONE;
    if (id == AV_PIX_FMT_NONE)
        throw std::runtime_error("Request unknown pix fmt for ff");
    return id;
}

PixFmt pix_fmt_from_av_pix_fmt(int av_fmt)
{
    // Without this early return, NONE could match a row that has no FFmpeg format.
    if (av_fmt == AV_PIX_FMT_NONE)
        return PixFmt_Undefined;
    // When several rows share an id, the first with from_ffmpeg set wins.
    for (const pixel::PixFmtRow& row : pixel::kPixFmtRows)
        if (row.from_ffmpeg && ffmpeg_ids().id[row.fmt] == av_fmt)
            return row.fmt;
    return PixFmt_Undefined;
}
