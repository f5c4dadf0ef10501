/*
 * Chooses decoder nodes from a source record and appends them to the caller's graph.
 * add_source_decoders validates the record, writes a default description to out, then dispatches
 * on the codec; the helpers overwrite out->pix_fmt where their decoder delivers something else.
 * Sources whose demuxer decodes leave early with that default. The colour rule and the DXV3 lookup
 * are also callable on their own.
 */
#include "source/source_decoders.h"

#include "filters/hap_conversion_table.h"
#include "filters/ycocg_to_rgb_filter.h"
#include "media/ffmpeg_intra_decoder.h"
#include "media/hap_codec_nodes.h"
#include "media/hap_frame.h"
#include "media/notchlc_decoder.h"
#include "media/pix_fmt.h"
#include "media/still_image_decoders.h"
#include "source/source_kind.h"

#include <stdexcept>

// add_hap_decoders passes HapTextures values straight to the table lookup, so the two numberings
// must agree.
static_assert(HapTextures_Kept == 1 && HapTextures_AlphaKept == 2,
    "the conversion table's kept_texture values are HapTextures values");

namespace {

// Still images, of a sequence or inside a movie. The PNG and TIFF decoders
// warn when the file's alpha differs from what the graph expects, which is
// alpha unless the picture is asked for without it.
void add_image_decoder(FilterGraph* graph, const SrcMediaInfo* info, uint32_t fmt, DecoderOutputDesc* out)
{
    // Only RGBX, the format asked for when alpha is dropped, turns the expectation off; grey or
    // deeper formats leave it on.
    const uint8_t alpha_expected = fmt != PixFmt_PackedRGBX8 ? 1 : 0;
    switch (info->codec_kind) {
    case VideoFramePngData:
        filter_graph_add(graph, create_png_decoder_node(PngDecoderParams{info->width, info->height, int32_t(fmt),
                                    alpha_expected}));
        return;
    case VideoFrameJpegData:
        filter_graph_add(graph, create_jpeg_decoder_node(JpegDecoderParams{info->width, info->height}));
        // The JPEG decoder is given no format and JPEG carries no alpha, so the default
        // description is replaced whatever fmt was asked for.
        out->pix_fmt = PixFmt_PackedRGBX8;
        return;
    case VideoFrameTiffData:
        filter_graph_add(graph, create_tiff_decoder_node(TiffDecoderParams{info->width, info->height, int32_t(fmt),
                                    alpha_expected}));
        return;
    default: throw std::runtime_error("Unsupported codec intra decode");
    }
}

// HAP: the frame's textures, then (unless they are kept) the pixels. A
// source of two textures gives one alone when the caller asks for its alpha
// texture, or reads it without its alpha (its colour texture, opaque): the
// conversion table says which texture that is and of which codec.
void add_hap_decoders(FilterGraph* graph, const SourceDecoderRequest& r, uint32_t fmt, DecoderOutputDesc* out)
{
    const SrcMediaInfo* info = r.info;
    const HapFrameCodec codec = hap_codec_from_fourcc(info->fourcc);
    // A request for the alpha texture wins over alpha_used. Failing that, using the alpha asks for
    // no single texture (0), and not using it asks for the colour texture.
    const uint8_t wanted = r.keep_hap_textures == HapTextures_AlphaKept ? HapTextures_AlphaKept
                           : r.alpha_used                               ? 0
                                                                        : HapTextures_Kept;
    // Null when the table has no rule for this codec and wish; the source's own codec then stands
    // and 0 is passed as the kept texture.
    const filters::HapConversionRule* alone = filters::find_hap_kept_texture(codec, wanted);
    const HapFrameCodec texture_codec = alone ? alone->output : codec;
    // An Alpha-Only source read without its alpha shows its matte as grey
    // (with it, as the alpha of white: the texture decoder's choice by format).
    if ((alone && alone->kept_texture == HapTextures_Kept) || (codec == HapFrameCodec_HapAlphaOnly && !r.alpha_used)) {
        fmt = PixFmt_PackedRGBX8;
        out->pix_fmt = fmt;
    }
    filter_graph_add(graph, create_hap_decoder_node(HapDecoderParams{int32_t(codec), info->width,
                                info->height, alone ? int32_t(alone->kept_texture) : 0, r.parallel}));
    // Kept textures leave the graph as the first node delivers them. Otherwise the second node
    // needs texture_codec, not codec, because a source of two textures may have been reduced to
    // one.
    if (r.keep_hap_textures)
        return;
    filter_graph_add(graph, create_dxt_decoder_node(DxtDecoderParams{int32_t(texture_codec), info->width,
                                info->height, 1, int32_t(fmt)}));
}

// ProRes, Photo JPEG, DNxHD/HR and DXV3 tracks go through FFmpeg's decoders.
void add_ffmpeg_decoder(FilterGraph* graph, const SourceDecoderRequest& r, uint32_t fmt, DecoderOutputDesc* out)
{
    const SrcMediaInfo* info = r.info;
    FfmpegDecoderParams p{};
    p.kind = int32_t(info->codec_kind);
    p.width = info->width;
    p.height = info->height;
    p.codec_tag = info->fourcc;
    p.texture_tag = info->sub_fourcc;
    p.out_pix_fmt = int32_t(fmt);
    p.slice_threads = r.parallel;
    p.report_changes = 1;
    p.colours = source_colours(info, r.range);
    if (info->codec_kind == VideoFrameProresData && r.prores_444_at_10_bits) {
        if (fmt == PixFmt_PlanarYUVA444_12LE)
            p.out_pix_fmt = PixFmt_PlanarYUVA444_10LE;
        else if (fmt == PixFmt_PlanarYUV444_12LE)
            p.out_pix_fmt = PixFmt_PlanarYUV444_10LE;
        else if (fmt == PixFmt_PlanarYUV422_12LE)
            p.out_pix_fmt = PixFmt_PlanarYUV422_10LE;
        // Set only when one of the substitutions above took place. A 12-bit 4:4:4 request becomes
        // 10-bit and sets it; a format not in the list stays as asked and the real tag is used.
        p.force_prores_hq_tag = p.out_pix_fmt != int32_t(fmt) ? 1 : 0;
    }
    // Zeroed so that ycocg reads 0 for the other codecs, which then get no second node.
    DxvDecoding dxv{};
    if (info->codec_kind == VideoFrameDxv3Data) {
        if (!dxv_decoding_of(info->sub_fourcc, &dxv))
            throw std::runtime_error("Unknown dxv codec");
        // The texture format decides the output here, overriding the requested format: a DXT5
        // track gives RGBA even when the caller does not use the alpha.
        p.out_pix_fmt = int32_t(dxv.decoded_pix_fmt);
    }
    // Must follow the ProRes and DXV3 overrides, so that the description matches what the decoder
    // was really asked for.
    out->pix_fmt = uint32_t(p.out_pix_fmt);
    filter_graph_add(graph, create_ffmpeg_intra_decoder_node(p));
    if (dxv.ycocg) {
        filter_graph_add(graph, create_ycocg_to_rgb_filter(YcocgToRgbParams{dxv.decoded_pix_fmt, info->width,
                                    info->height, r.parallel}));
        out->pix_fmt = dxv.rgb_pix_fmt;
    }
}

} // namespace

// On an unknown code out is left untouched, so callers must test the result before reading it.
bool dxv_decoding_of(uint32_t sub_fourcc, DxvDecoding* out)
{
    constexpr uint32_t kDxt1 = 0x44585431u; // "DXT1"
    constexpr uint32_t kDxt5 = 0x44585435u; // "DXT5"
    constexpr uint32_t kYcg6 = 0x59434736u; // "YCG6"
    constexpr uint32_t kYg10 = 0x59473130u; // "YG10"
    switch (sub_fourcc) {
    case kDxt1: *out = {PixFmt_PackedRGBX8, 0, PixFmt_PackedRGBX8}; return true;
    case kDxt5: *out = {PixFmt_PackedRGBA8, 0, PixFmt_PackedRGBA8}; return true;
    case kYcg6: *out = {PixFmt_PlanarYUV420, 1, PixFmt_PackedRGBX8}; return true;
    case kYg10: *out = {PixFmt_PlanarYUVA420, 1, PixFmt_PackedRGBA8}; return true;
    default: return false;
    }
}

ScaleColours source_colours(const SrcMediaInfo* info, uint8_t range)
{
    // The record's codes are copied into ScaleColours without translation; these checks stop the
    // build if either enumeration is renumbered.
    static_assert(int(ScaleMatrix_Bt709) == int(SrcColorMatrix_Bt709) &&
            int(ScaleMatrix_Bt601) == int(SrcColorMatrix_Bt601) &&
            int(ScaleMatrix_Unknown) == int(SrcColorMatrix_Unknown) &&
            int(ScaleMatrix_Bt2020) == int(SrcColorMatrix_Bt2020),
        "the source record's matrix codes are the conversions'");
    static_assert(int(ScaleChroma_Left) == int(SrcChroma_Left) &&
            int(ScaleChroma_Bottom) == int(SrcChroma_Bottom) &&
            int(ScaleChroma_Unknown) == int(SrcChroma_Unknown),
        "the source record's chroma sitings are the conversions'");
    ScaleColours colours{info->color_range, info->chroma_location, info->color_matrix};
    const bool jpeg = info->codec_kind == VideoFramePhotoJpegData || info->codec_kind == VideoFrameJpegData;
    // A tagged matrix is never replaced. Untagged ProRes of 576 lines becomes BT.601, while at
    // 1080 lines it stays Unknown for the conversion to interpret; an untagged JPEG becomes BT.601
    // at any height.
    if (colours.matrix == SrcColorMatrix_Unknown && (jpeg || info->height <= kStandardDefinitionLines))
        colours.matrix = SrcColorMatrix_Bt601;
    // Catches any code beyond the last siting this rule accepts, not just one particular value.
    if (colours.chroma > ScaleChroma_Bottom)
        colours.chroma = jpeg ? ScaleChroma_Center : ScaleChroma_Left;
    // Applied last, so the reader's choice overrides the tag; any other value of range keeps the
    // tagged one.
    if (range == SourceRange_Limited)
        colours.range = ScaleRange_Limited;
    else if (range == SourceRange_Full)
        colours.range = ScaleRange_Full;
    return colours;
}

uint32_t source_decoding_pix_fmt(const SrcMediaInfo* info, uint8_t alpha_used)
{
    return get_out_pix_fmt_for_ffmpeg_decoding(static_cast<PixFmt>(info->pix_fmt), alpha_used);
}

void add_source_decoders(FilterGraph* graph, const SourceDecoderRequest& r, DecoderOutputDesc* out)
{
    const SrcMediaInfo* info = r.info;
    // Comes first because the calls below take the record and its fields are read right after.
    if (!info)
        throw std::runtime_error("Unset src info");
    if (!source_kind_known(info))
        throw std::runtime_error("Media type video unknown");
    const uint32_t fmt = source_decoding_pix_fmt(info, r.alpha_used);
    *out = DecoderOutputDesc{fmt, info->alpha_mode, info->width, info->height};
    // Tested before the codec switch, which would otherwise add a second decoder or throw for
    // codecs that only the demuxer handles.
    if (source_demuxer_decodes(info))
        return; // the demuxer decodes and converts
    switch (info->codec_kind) {
    case VideoFrameHapData: add_hap_decoders(graph, r, fmt, out); return;
    case VideoFramePngData:
    case VideoFrameJpegData:
    case VideoFrameTiffData: add_image_decoder(graph, info, fmt, out); return;
    case VideoFrameProresData:
    case VideoFramePhotoJpegData:
    case VideoFrameDxv3Data:
    case VideoFrameDnxHDData:
    case VideoFrameDnxHRData: add_ffmpeg_decoder(graph, r, fmt, out); return;
    case VideoFrameNotchLcData:
        filter_graph_add(graph, create_notchlc_decoder_node(NotchLcDecoderParams{int32_t(fmt), info->width,
                                    info->height, r.parallel}));
        return;
    case VideoFrameUnknown: // uncompressed samples: the demuxer delivers pixels
        // No node converts these samples, so the source's own format must be a known one, and it
        // replaces the default in out.
        if (info->pix_fmt >= PixFmt_Undefined)
            throw std::runtime_error("Unknown quicktime codec");
        out->pix_fmt = info->pix_fmt;
        return;
    default: throw std::runtime_error("Unsupported codec intra decode");
    }
}
