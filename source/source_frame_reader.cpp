#include "source/source_frame_reader.h"

#include "filters/ycocg_to_rgb_filter.h"
#include "media/ffmpeg_intra_decoder.h"
#include "media/hap_codec_nodes.h"
#include "media/hap_frame.h"
#include "media/notchlc_decoder.h"
#include "media/still_image_decoders.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// "<reason>. File : <path> (frame <n>)"
std::string damaged_frame_text(const SourceFrameReader* r, const char* reason, uint32_t n)
{
    std::string text = reason;
    if (r->info && r->info->path)
        text += std::string(". File : ") + r->info->path;
    return text + " (frame " + std::to_string(n) + ")";
}

} // namespace

const char* decoded_frame_damage(const FilterGraph* graph)
{
    if (!graph)
        return nullptr;
    for (uint32_t i = 0; i < graph->node_count; ++i) {
        const FilterNode* node = graph->nodes[i];
        if (node && node->output && node->output->flags != 0)
            return node->error_text[0] ? node->error_text : frame_error_text(node->output->flags);
    }
    return nullptr;
}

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

void add_intra_decoder_node(FilterGraph* graph, const SrcMediaInfo* info, uint8_t allow_passthrough,
    uint8_t decode_textures, uint8_t parallel, DecoderOutputDesc* out)
{
    out->pix_fmt = info->pix_fmt;
    out->alpha_mode = info->alpha_mode;
    out->width = info->width;
    out->height = info->height;
    switch (info->codec_kind) {
    case VideoFrameProresData:
    case VideoFramePhotoJpegData:
    case VideoFrameDxv3Data:
    case VideoFrameDnxHDData:
    case VideoFrameDnxHRData: {
        int32_t fmt = static_cast<int32_t>(info->pix_fmt);
        const bool dxv = info->codec_kind == VideoFrameDxv3Data;
        DxvDecoding dxv_decoding{};
        if (dxv) {
            if (!dxv_decoding_of(info->sub_fourcc, &dxv_decoding))
                throw std::runtime_error("Unknown dxv codec");
            fmt = static_cast<int32_t>(dxv_decoding.decoded_pix_fmt);
        }
        out->pix_fmt = static_cast<uint32_t>(fmt);
        filter_graph_add(graph,
            create_ffmpeg_intra_decoder_node(FfmpegDecoderParams{static_cast<int32_t>(info->codec_kind), info->width,
                info->height, info->fourcc, info->sub_fourcc, fmt, 0, parallel, 1}));
        if (dxv && dxv_decoding.ycocg) {
            filter_graph_add(graph,
                create_ycocg_to_rgb_filter(YcocgToRgbParams{static_cast<uint32_t>(fmt), info->width, info->height,
                    parallel}));
            out->pix_fmt = dxv_decoding.rgb_pix_fmt;
        }
        return;
    }
    case VideoFrameNotchLcData:
        filter_graph_add(graph,
            create_notchlc_decoder_node(
                NotchLcDecoderParams{static_cast<int32_t>(info->pix_fmt), info->width, info->height, parallel}));
        return;
    case VideoFramePngData:
        filter_graph_add(graph,
            create_png_decoder_node(PngDecoderParams{info->width, info->height, static_cast<int32_t>(info->pix_fmt),
                info->has_alpha}));
        return;
    case VideoFrameJpegData:
        filter_graph_add(graph, create_jpeg_decoder_node(JpegDecoderParams{info->width, info->height}));
        return;
    case VideoFrameTiffData:
        filter_graph_add(graph,
            create_tiff_decoder_node(
                TiffDecoderParams{info->width, info->height, static_cast<int32_t>(info->pix_fmt), 0}));
        return;
    case VideoFrameHapData: {
        const HapFrameCodec codec = hap_codec_from_fourcc(info->fourcc);
        filter_graph_add(graph,
            create_hap_decoder_node(HapDecoderParams{static_cast<int32_t>(codec), info->width, info->height, 0, parallel}));
        if (decode_textures == 1)
            filter_graph_add(graph,
                create_dxt_decoder_node(DxtDecoderParams{static_cast<int32_t>(codec), info->width, info->height, parallel,
                    static_cast<int32_t>(info->pix_fmt), 0}));
        return;
    }
    case VideoFrameUnknown:
        if (allow_passthrough == 1)
            filter_graph_add(graph, create_passthrough_filter());
        return;
    default:
        throw std::runtime_error("Unsupported codec intra decode");
    }
}

void src_frame_reader_free_media_info(SrcMediaInfo** info)
{
    if (!info || !*info)
        return;
    free_media_info_fields(*info);
    std::free(*info);
    *info = nullptr;
}

void src_frame_reader_free(SourceFrameReader** reader)
{
    if (!reader || !*reader)
        return;
    SourceFrameReader* r = *reader;
    src_frame_reader_free_media_info(&r->info);
    video_frame_free(&r->source_frame);
    video_demuxer_free(r->demuxer);
    filter_graph_free(r->graph);
    std::free(r);
    *reader = nullptr;
}

SourceFrameReader* create_src_frame_reader(const SourceFrameReaderRequest& request)
{
    const SrcMediaInfo* src = request.info;
    if (!src)
        throw std::runtime_error("Unset src info");
    if (!src->has_video)
        throw std::runtime_error("No video in src");
    auto* r = static_cast<SourceFrameReader*>(std::calloc(1, sizeof(SourceFrameReader)));
    if (!r)
        throw std::bad_alloc();
    try {
        r->info = clone_media_info(src);
        if (!r->info)
            throw std::bad_alloc();
        r->keep_hap_textures = request.keep_hap_textures;
        r->first_frame = request.first_frame;
        r->last_frame = request.last_frame;
        r->graph = filter_graph_alloc(2, 1);
        DecoderOutputDesc out{};
        const SrcMediaInfo* info = r->info;
        switch (info->container_kind) {
        case SrcContainer_Image:
            r->demuxer = create_image_seq_demuxer(
                ImageSeqDemuxerParams{info->sequence_prefix ? info->sequence_prefix : "",
                    info->extension ? info->extension : "", r->first_frame, r->last_frame, info->digit_count,
                    info->codec_kind},
                1);
            add_intra_decoder_node(r->graph, info, 1, r->keep_hap_textures, 1, &out);
            break;
        case SrcContainer_Mov:
            r->demuxer = create_mov_intra_video_demuxer(
                MovIntraDemuxerParams{info->path ? info->path : "", 0,
                    info->frame_count ? info->frame_count - 1 : 0, info->codec_kind, 0, 60, 1},
                1);
            add_intra_decoder_node(r->graph, info, 1, r->keep_hap_textures == 0 ? 1 : 0, 1, &out);
            break;
        case SrcContainer_FFmpeg: {
            // Ask for what the decoding path of the whole system delivers, so
            // that the preview's scale filter accepts every source.
            const PixFmt fmt = get_out_pix_fmt_for_ffmpeg_decoding(static_cast<PixFmt>(info->pix_fmt),
                info->has_alpha ? 1 : 0);
            FfmpegVideoDemuxerParams params{info->path ? info->path : "", fmt, info->width, info->height,
                info->width, info->height, 1, 64, -1, -1, 1};
            if (info->variable_frame_rate) {
                params.vfr_rate_num = info->frame_rate.num;
                params.vfr_rate_den = info->frame_rate.den;
            }
            r->demuxer = create_ffmpeg_video_demuxer(params, 1);
            FilterNode* pass = create_passthrough_filter();
            filter_graph_add(r->graph, pass);
            break;
        }
        default:
            throw std::runtime_error("Unsupported media type");
        }
        r->source_frame = video_frame_alloc();
    } catch (...) {
        src_frame_reader_free(&r);
        throw;
    }
    return r;
}

VideoFrame* read_src_frame(SourceFrameReader* r, uint32_t n)
{
    if (!r)
        throw std::runtime_error("Unset src frame reader");
    if (r->cached && r->cached->frame_number == n) {
        std::printf("Frame : %u already in cache\n", n);
        return r->cached;
    }
    r->cached = nullptr;
    video_demuxer_read_frame(r->demuxer, n, r->source_frame);
    if (r->source_frame->flags != 0)
        throw std::runtime_error(frame_error_text(r->source_frame->flags));
    VideoFrame* input = r->source_frame;
    try {
        filter_graph_run(r->graph, &input, 1);
    } catch (const std::runtime_error& e) {
        if (decoded_frame_damage(r->graph))
            throw std::runtime_error(damaged_frame_text(r, e.what(), n));
        throw;
    }
    if (const char* damage = decoded_frame_damage(r->graph))
        throw std::runtime_error(damaged_frame_text(r, damage, n));
    VideoFrame* out = r->graph->output;
    if (!out)
        throw std::runtime_error("Fail to decode frame");
    if (out->frame_number != r->source_frame->frame_number) {
        std::printf("WARNING : Unpass frame number (%u -> %u)\n", r->source_frame->frame_number, out->frame_number);
        out->frame_number = r->source_frame->frame_number;
    }
    r->cached = out;
    return out;
}
