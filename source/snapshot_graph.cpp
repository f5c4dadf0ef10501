/*
 * Appends a chain of nodes to the caller's graph, adding a step only when the picture needs it and
 * ending with an encoder. The local width, height and fmt follow the picture from node to node, so
 * each step must update them before the next one reads them. Texture decoding, scaling, background
 * merge, padding and encoding can each be added once, which is the room kSnapshotNodes reserves.
 * The order matters: alpha is settled before padding, and the encoder is built from the final size
 * and format.
 */
#include "source/snapshot_graph.h"

#include "container/src_media_info.h"
#include "filters/bg_merge_filter.h"
#include "filters/pad_filter.h"
#include "filters/scale_filter.h"
#include "media/alpha_mode.h"
#include "media/hap_codec_nodes.h"
#include "media/hap_codec_table.h"
#include "media/pix_fmt.h"
#include "media/snapshot_encoders.h"
#include "platform/log.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

bool has_flag(uint32_t fmt, uint32_t flag)
{
    return (get_pix_descriptor(static_cast<PixFmt>(fmt)).flags & flag) != 0;
}

// Maps a format to the one of the same depth whose fourth component is not alpha; formats already
// without alpha map to themselves.
uint32_t without_alpha(uint32_t fmt)
{
    switch (fmt) {
    case PixFmt_PackedRGBA8:
    case PixFmt_PackedRGBX8: return PixFmt_PackedRGBX8;
    case PixFmt_PackedRGBA16LE:
    case PixFmt_PackedRGBX16LE: return PixFmt_PackedRGBX16LE;
    case PixFmt_PackedRGBA32fLE:
    case PixFmt_PackedRGBX32fLE: return PixFmt_PackedRGBX32fLE;
    default: throw std::runtime_error("Unknown bg merge src format");
    }
}

struct PngLayout {
    uint32_t fmt;
    uint8_t channels;
    uint8_t bits;
};

// The X formats are written with 3 channels: their fourth component is padding, not alpha. A
// format without a row here cannot be written as PNG.
constexpr PngLayout kPngLayouts[] = {
    {PixFmt_PackedRGBX8, 3, 8},      {PixFmt_PackedRGBA8, 4, 8},      {PixFmt_PlanarGrey8, 1, 8},
    {PixFmt_PackedRGBX16LE, 3, 16}, {PixFmt_PackedRGBA16LE, 4, 16}, {PixFmt_PlanarGrey16LE, 1, 16},
};

FilterNode* create_encoder(const SnapshotOutput& out, uint32_t fmt, uint32_t width, uint32_t height)
{
    // JPEG takes 8-bit packed pixels alone, so it is settled before the PNG table is searched.
    if (!out.png) {
        if (fmt != PixFmt_PackedRGBA8 && fmt != PixFmt_PackedRGBX8)
            throw std::runtime_error("Unsupported pix fmt jpeg");
        return create_jpeg_encoder_node(JpegEncoderParams{width, height, out.jpeg_quality});
    }
    for (const PngLayout& layout : kPngLayouts)
        if (layout.fmt == fmt)
            // Compression choice 2: the library's default level and filters.
            return create_png_encoder_node(PngEncoderParams{layout.channels, layout.bits, 2});
    platform::log_debug("Invalid pix fmt for png encoding : %s\n", pix_fmt_name(static_cast<PixFmt>(fmt)));
    throw std::runtime_error("Unsupported pix fmt");
}

} // namespace

void add_snapshot_nodes(FilterGraph* graph, const SnapshotPicture& in, const SnapshotOutput& out)
{
    // Working picture: what leaves the last node added.
    uint32_t width = in.width, height = in.height, fmt = in.pix_fmt;
    // Both targets are 8-bit, so deeper or planar input gets a scale node even when its size
    // already fits.
    const uint32_t target_fmt = in.keep_alpha ? PixFmt_PackedRGBA8 : PixFmt_PackedRGBX8;

    if (const HapCodecInfo* hap = hap_codec_info_by_frame_kind(in.texture_kind)) {
        DxtDecoderParams d{};
        d.codec = int32_t(hap->codec);
        d.width = width;
        d.height = height;
        d.threads = 1;
        d.out_pix_fmt = int32_t(target_fmt);
        filter_graph_add(graph, create_dxt_decoder_node(d));
        // The texture decoder was asked for the target format, so a later scale node is not needed
        // for format reasons.
        fmt = target_fmt;
    }

    // PNG keeps straight alpha, JPEG the picture's own colours; with the
    // alpha ignored no alpha operation is made at all.
    const uint32_t target_alpha = out.png ? uint32_t(AlphaMode_Straight) : in.alpha_mode;
    // With the alpha ignored, both ends get the same mode: the test below sees no difference and
    // the scaler is told of no conversion. Otherwise a premultiplied picture bound for PNG gets a
    // scale node even at unchanged size and format.
    const uint32_t source_alpha = in.ignore_alpha ? target_alpha : in.alpha_mode;
    uint32_t target_width = width, target_height = height;
    if (out.fit)
        fit_size_keep_aspect(&target_width, &target_height, width, height, out.box_width, out.box_height);

    const bool resize = target_width != width || target_height != height || target_fmt != fmt;
    if (resize || (has_flag(fmt, PixFmtFlag_Alpha) && source_alpha != target_alpha)) {
        // Built from the old size and format, so it must come before the three assignments that
        // follow.
        const ScaleParams p = scale_params_for(ScalePicture{fmt, width, height, source_alpha},
            ScaleColours{in.color_range, in.chroma_location, in.color_matrix},
            ScalePicture{target_fmt, target_width, target_height, target_alpha}, ScaleQuality_Bilinear);
        filter_graph_add(graph, create_scale_filter(p));
        width = target_width;
        height = target_height;
        fmt = target_fmt;
    }

    // JPEG has no alpha: the picture is laid on the background (the node
    // passes premultiplied colours over black through as they are).
    if (!out.png && in.keep_alpha && has_flag(fmt, PixFmtFlag_Alpha)) {
        filters::BgMergeParams m{};
        m.pix_fmt = fmt;
        m.width = width;
        m.height = height;
        m.alpha_factor = 1.0f;
        // For JPEG target_alpha is the picture's own mode, so this describes the colours as they
        // arrive at the merge.
        m.src_alpha_mode = target_alpha;
        m.background = out.background;
        std::memcpy(m.color1, out.color1, sizeof m.color1);
        std::memcpy(m.color2, out.color2, sizeof m.color2);
        // In place only over a frame the caller gave away or one of this graph.
        m.in_place = in.writable || graph->node_count > 0 ? 1 : 0;
        m.slice_threading = 1;
        m.use_avx2 = 1;
        // Worked out before the merge node is created, so an unsupported format throws with no
        // node added for it.
        const uint32_t merged = without_alpha(fmt);
        filter_graph_add(graph, filters::create_bg_merge_filter(m));
        fmt = merged;
    }

    // Fitting usually leaves one side short: 2000x1000 fitted into a 500x500 box becomes 500x250,
    // and padding restores 500x500. A picture that fills the box exactly skips the node.
    if (out.fit && out.pad && (width != out.box_width || height != out.box_height)) {
        filters::PadParams pad{};
        pad.transparent = 0;
        pad.pix_fmt = fmt;
        pad.src_width = width;
        pad.src_height = height;
        pad.dst_width = out.box_width;
        pad.dst_height = out.box_height;
        pad.explicit_margins = 0;
        filter_graph_add(graph, filters::create_pad_filter(pad));
        width = out.box_width;
        height = out.box_height;
    }

    filter_graph_add(graph, create_encoder(out, fmt, width, height));
}
