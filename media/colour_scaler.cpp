#include "media/colour_scaler.h"

#include "media/ffmpeg_intra_decoder.h"
#include "media/ffmpeg_log.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstdint>

namespace {

// What one side of a conversion asks of swscale.
struct SideSetup {
    int av_fmt = -1; // without the JPEG range
    bool yuv = false;
    bool packed_rgb = false;
    int v_subsampling = 0; // log2
    int range = 1;         // swscale's: 1 full, 0 limited
    int matrix = SWS_CS_ITU709;
    int h_chr_pos = 0, v_chr_pos = 0; // 256ths of a luma sample
};

int sws_matrix_of(uint32_t matrix)
{
    switch (matrix_converted_as(matrix)) {
    case ScaleMatrix_Bt601: return SWS_CS_ITU601;
    case ScaleMatrix_Bt2020: return SWS_CS_BT2020;
    default: return SWS_CS_ITU709;
    }
}

SideSetup side_setup(const ScalerSide& side)
{
    SideSetup s;
    s.av_fmt = av_pix_fmt_without_jpeg_range(side.av_fmt);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(s.av_fmt));
    s.yuv = d && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) && d->nb_components >= 3;
    s.packed_rgb = d && (d->flags & AV_PIX_FMT_FLAG_RGB) && !(d->flags & AV_PIX_FMT_FLAG_PLANAR);
    if (!s.yuv)
        return s;
    s.v_subsampling = d->log2_chroma_h;
    const ScaleColours& c = side.colours;
    s.range = c.range == ScaleRange_Full ? 1 : c.range == ScaleRange_Limited ? 0 : s.av_fmt != side.av_fmt ? 1 : 0;
    s.matrix = sws_matrix_of(c.matrix);
    // A chroma sample halfway across a group of 2^n luma samples sits
    // (2^n - 1) / 2 of a luma sample from the group's first one.
    const int h_step = (128 << d->log2_chroma_w) - 128;
    const int v_step = (128 << d->log2_chroma_h) - 128;
    s.h_chr_pos = int(pixel::chroma_h_place(c.chroma)) * h_step;
    s.v_chr_pos = int(pixel::chroma_v_place(c.chroma)) * v_step;
    return s;
}

// The flags that put swscale's YUV to RGB chroma where it belongs (FFmpeg
// 5.1): full chroma interpolation, so that every pixel gets a chroma sample
// of its own; accurate rounding, without which 8-bit 4:2:0 and 4:2:2 at the
// same size take a road that gives each pair of pixels one chroma sample
// whatever else is asked; and, at the same size, where only the chroma is
// resampled, bicubic in place of bilinear chroma for a packed RGB picture
// from 4:2:0, whose bilinear rows it puts half a row low.
int colour_flags(const ScalerSide& from, const ScalerSide& to, const SideSetup& f, const SideSetup& t, int flags)
{
    flags |= SWS_FULL_CHR_H_INT;
    if (!f.yuv || t.yuv)
        return flags;
    flags |= SWS_ACCURATE_RND;
    const bool same_size = from.width == to.width && from.height == to.height;
    if (same_size && t.packed_rgb && f.v_subsampling > 0 && (flags & SWS_BILINEAR))
        flags = (flags & ~SWS_BILINEAR) | SWS_BICUBIC;
    return flags;
}

} // namespace

SwsContext* make_colour_scaler(const ScalerSide& from, const ScalerSide& to, int flags)
{
    const SideSetup f = side_setup(from);
    const SideSetup t = side_setup(to);
    const struct {
        const char* name;
        int64_t value;
    } options[] = {
        {"srcw", from.width},
        {"srch", from.height},
        {"src_format", f.av_fmt},
        {"dstw", to.width},
        {"dsth", to.height},
        {"dst_format", t.av_fmt},
        {"sws_flags", colour_flags(from, to, f, t, flags)},
        {"src_range", f.range},
        {"dst_range", t.range},
        {"src_h_chr_pos", f.h_chr_pos},
        {"src_v_chr_pos", f.v_chr_pos},
        {"dst_h_chr_pos", t.h_chr_pos},
        {"dst_v_chr_pos", t.v_chr_pos},
    };
    media::route_ffmpeg_log();
    SwsContext* sws = sws_alloc_context();
    if (!sws)
        return nullptr;
    for (const auto& o : options) {
        if (av_opt_set_int(sws, o.name, o.value, 0) < 0) {
            sws_freeContext(sws);
            return nullptr;
        }
    }
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        sws_freeContext(sws);
        return nullptr;
    }
    sws_setColorspaceDetails(sws, sws_getCoefficients(f.matrix), f.range, sws_getCoefficients(t.matrix), t.range, 0,
        1 << 16, 1 << 16);
    return sws;
}

namespace {

bool same_side(const ScalerSide& a, const ScalerSide& b)
{
    return a.width == b.width && a.height == b.height && a.av_fmt == b.av_fmt && a.colours.range == b.colours.range &&
        a.colours.chroma == b.colours.chroma && a.colours.matrix == b.colours.matrix;
}

} // namespace

SwsContext* colour_scaler_for(ColourScaler* s, const ScalerSide& from, const ScalerSide& to, int flags)
{
    if (s->sws && s->flags == flags && same_side(s->from, from) && same_side(s->to, to))
        return s->sws;
    colour_scaler_free(s);
    s->sws = make_colour_scaler(from, to, flags);
    if (s->sws) {
        s->from = from;
        s->to = to;
        s->flags = flags;
    }
    return s->sws;
}

void colour_scaler_free(ColourScaler* s)
{
    sws_freeContext(s->sws);
    *s = ColourScaler{};
}
