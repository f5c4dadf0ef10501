#include "ui/preview/gpu_pvw_snapshot.h"

#include "filters/bg_merge_filter.h"
#include "filters/pad_filter.h"
#include "filters/scale_filter.h"
#include "media/filter_graph.h"
#include "media/hap_codec_nodes.h"
#include "media/hap_frame.h"
#include "media/pix_fmt.h"
#include "media/snapshot_encoders.h"
#include "platform/paths.h"
#include "queue/output_files.h"
#include "settings/global_settings.h"
#include "settings/preference_enums.h"
#include "settings/timecode_text.h"
#include "ui/preview/gpu_pvw_view_state.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

QString two(uint32_t v)
{
    return QString("%1").arg(v, 2, 10, QChar(u'0'));
}

QString join_fields(uint32_t a, uint32_t b, uint32_t c, const QString& d)
{
    return QString("%1_%2_%3_%4").arg(two(a), two(b), two(c), d);
}

// The fields of a "HH:MM:SS:FF" or "HH:MM:SS.mmm" text.
QStringList clock_fields(const QString& text)
{
    QString t = text;
    t.replace(u'.', u':').replace(u';', u':');
    return t.split(u':');
}

bool has_alpha_channel(uint32_t fmt)
{
    return (get_pix_descriptor(static_cast<PixFmt>(fmt)).flags & PixFmtFlag_Alpha) != 0;
}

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

int hap_codec_of_kind(uint32_t kind)
{
    switch (kind) {
    case VideoFrameDxtData_HAP: return HapFrameCodec_Hap;
    case VideoFrameDxtData_HAPA: return HapFrameCodec_HapAlpha;
    case VideoFrameDxtData_HAPQ: return HapFrameCodec_HapQ;
    case VideoFrameDxtData_HAPQA: return HapFrameCodec_HapQAlpha;
    case VideoFrameDxtData_HAPAlphaOnly: return HapFrameCodec_HapAlphaOnly;
    case VideoFrameDxtData_HAPR: return HapFrameCodec_HapR;
    default: return -1;
    }
}

struct PngLayout {
    uint32_t fmt;
    uint8_t channels, bits;
};
constexpr PngLayout kPngLayouts[] = {
    {PixFmt_PackedRGBX8, 3, 8},      {PixFmt_PackedRGBA8, 4, 8},      {PixFmt_PlanarGrey8, 1, 8},
    {PixFmt_PackedRGBX16LE, 3, 16}, {PixFmt_PackedRGBA16LE, 4, 16}, {PixFmt_PlanarGrey16LE, 1, 16},
};

FilterNode* create_encoder(const SnapshotParams& p, uint32_t fmt, uint32_t width, uint32_t height)
{
    if (p.format == OrvexSnapshot_Format_Jpeg) {
        if (fmt != PixFmt_PackedRGBA8 && fmt != PixFmt_PackedRGBX8)
            throw std::runtime_error("Unsupported pix fmt jpeg");
        return create_jpeg_encoder_node(JpegEncoderParams{width, height, p.jpeg_quality});
    }
    for (const PngLayout& layout : kPngLayouts)
        if (layout.fmt == fmt)
            return create_png_encoder_node(PngEncoderParams{layout.channels, layout.bits, 2});
    std::printf("Invalid pix fmt for png encoding : %s\n", pix_fmt_name(static_cast<PixFmt>(fmt)));
    throw std::runtime_error("Unsupported pix fmt");
}

void set_colour(float* dst, const std::array<float, 4>& c)
{
    std::memcpy(dst, c.data(), sizeof(float) * 4);
}

} // namespace

QString snapshot_timecode_text(uint32_t position, uint32_t rate_num, uint32_t rate_den, bool drop)
{
    const TimecodeFields f = position_to_timecode(position, 0, rate_num, rate_den, drop);
    return join_fields(f.hours, f.minutes, f.seconds, two(f.frames));
}

QString snapshot_time_frames_text(uint64_t frame_index, float rate)
{
    const QStringList f = clock_fields(format_timecode_from_frames(frame_index, rate));
    if (f.size() != 4)
        return join_fields(0, 0, 0, two(0));
    return join_fields(f[0].toUInt(), f[1].toUInt(), f[2].toUInt(), two(f[3].toUInt()));
}

QString snapshot_time_ms_text(uint64_t frame_index, float rate)
{
    const QStringList f = clock_fields(format_time_ms_from_frames(frame_index, rate));
    const QString ms = QString("%1").arg(f.value(3).toUInt(), 3, 10, QChar(u'0'));
    if (f.size() != 4)
        return join_fields(0, 0, 0, "000");
    return join_fields(f[0].toUInt(), f[1].toUInt(), f[2].toUInt(), ms);
}

QString build_snapshot_path(const GlobalSettings& settings, const QString& source_path, uint32_t frame_index,
                            uint32_t rate_num, uint32_t rate_den, int32_t start_frame, bool drop, QString* error)
{
    QString folder;
    switch (settings.snapshot_output_folder_mode) {
    case OrvexSnapshot_OutputFolderMode_Desktop:
        folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        break;
    case OrvexSnapshot_OutputFolderMode_SameAsSource: folder = QFileInfo(source_path).absolutePath(); break;
    case OrvexSnapshot_OutputFolderMode_Custom: folder = settings.snapshot_custom_folder; break;
    default: break;
    }
    if (folder.isEmpty()) {
        *error = "Invalid snapshot target folder (Not set)";
        return {};
    }
    QFileInfo folder_info(folder);
    if (!folder_info.exists())
        QDir().mkpath(folder);
    folder_info = QFileInfo(folder);
    if (!folder_info.exists() || !folder_info.isDir()) {
        *error = QString("Fail to create folder '%1'").arg(folder);
        return {};
    }
    const QString base = QFileInfo(source_path).completeBaseName();
    const float rate = rate_den ? static_cast<float>(rate_num) / static_cast<float>(rate_den) : 0.0f;
    QString time;
    switch (settings.snapshot_time_naming) {
    case OrvexSnapshot_TimeNaming_Frames: time = QString::number(frame_index); break;
    case OrvexSnapshot_TimeNaming_Timecode:
        time = snapshot_timecode_text(static_cast<uint32_t>(int64_t(frame_index) + start_frame), rate_num, rate_den,
                                      drop);
        break;
    case OrvexSnapshot_TimeNaming_FramesClock: time = snapshot_time_frames_text(frame_index, rate); break;
    case OrvexSnapshot_TimeNaming_ClockMs: time = snapshot_time_ms_text(frame_index, rate); break;
    default: *error = "Unknown snapshot time naming mode"; return {};
    }
    QString ext;
    switch (settings.snapshot_format) {
    case OrvexSnapshot_Format_Jpeg: ext = "jpg"; break;
    case OrvexSnapshot_Format_Png: ext = "png"; break;
    default: *error = "Unknown snapshot format"; return {};
    }
    const QString candidate = QDir::cleanPath(folder + QDir::separator() + QString("%1_%2").arg(base, time));
    return make_unique_file_path(candidate, ext, QStringList());
}

FilterGraph* build_snapshot_graph(const GpuPvwViewState& s, const SnapshotParams& p)
{
    const VideoFrame* frame = s.decoded_frame;
    if (!frame)
        throw std::runtime_error("Invalid video frame");
    FilterGraph* graph = filter_graph_alloc(5, 1);
    try {
        uint32_t width = frame->width, height = frame->height, fmt = frame->pix_fmt;
        uint32_t alpha = static_cast<uint32_t>(s.alpha_mode);
        const bool has_alpha = s.has_alpha != 0;
        const int hap = hap_codec_of_kind(frame->data_kind);
        if (hap >= 0) {
            DxtDecoderParams d{};
            d.codec = hap;
            d.width = width;
            d.height = height;
            d.threads = 1;
            d.out_pix_fmt = has_alpha ? PixFmt_PackedRGBA8 : PixFmt_PackedRGBX8;
            d.colour_variant = 1;
            filter_graph_add(graph, create_dxt_decoder_node(d));
            fmt = static_cast<uint32_t>(d.out_pix_fmt);
        }
        const uint32_t target_fmt = has_alpha ? PixFmt_PackedRGBA8 : PixFmt_PackedRGBX8;
        const uint32_t target_alpha = p.format == OrvexSnapshot_Format_Png ? AlphaMode_Straight : alpha;
        uint32_t target_width = width, target_height = height;
        if (p.scale_mode == OrvexSnapshot_ScalingMode_Fit || p.scale_mode == OrvexSnapshot_ScalingMode_FitAndPad)
            fit_size_keep_aspect(&target_width, &target_height, width, height, p.width, p.height);
        else if (p.scale_mode != OrvexSnapshot_ScalingMode_SameAsSource)
            throw std::runtime_error("Unknown snapshot scaling mode");

        const bool changes = target_width != width || target_height != height || target_fmt != fmt;
        if (changes || (has_alpha_channel(fmt) && alpha != target_alpha)) {
            ScaleParams sp{};
            sp.src_pix_fmt = fmt;
            sp.src_full_range = static_cast<uint32_t>(s.color_range);
            sp.src_chroma_location = 6;
            sp.src_color_matrix = 3;
            sp.src_alpha_mode = alpha;
            sp.src_width = width;
            sp.src_height = height;
            sp.dst_pix_fmt = target_fmt;
            sp.dst_full_range = 2;
            sp.dst_chroma_location = 6;
            sp.dst_color_matrix = 3;
            sp.dst_alpha_mode = target_alpha;
            sp.dst_width = target_width;
            sp.dst_height = target_height;
            sp.quality = ScaleQuality_Bilinear;
            sp.interlaced = 0;
            sp.no_direct_path = 0;
            sp.allow_swscale = 1;
            sp.use_avx2 = 1;
            filter_graph_add(graph, create_scale_filter(sp));
        }
        width = target_width;
        height = target_height;
        fmt = target_fmt;
        alpha = target_alpha;

        if (p.format == OrvexSnapshot_Format_Jpeg && has_alpha) {
            filters::BgMergeParams m{};
            m.pix_fmt = fmt;
            m.width = width;
            m.height = height;
            m.alpha_factor = 1.0f;
            m.src_alpha_mode = alpha;
            set_colour(m.color1, {0, 0, 0, 1});
            set_colour(m.color2, {1, 1, 1, 1});
            switch (s.background_mode) {
            case GpuPvwTaskRenderer_BackgroundMode_Black: m.background = filters::BgMerge_Black; break;
            case GpuPvwTaskRenderer_BackgroundMode_White: m.background = filters::BgMerge_White; break;
            case GpuPvwTaskRenderer_BackgroundMode_Checkerboard: m.background = filters::BgMerge_Checkerboard; break;
            case GpuPvwTaskRenderer_BackgroundMode_CustomColor:
                m.background = filters::BgMerge_CustomColor;
                set_colour(m.color1, s.fill_color);
                break;
            case GpuPvwTaskRenderer_BackgroundMode_CustomCheckerboard:
                m.background = filters::BgMerge_CustomCheckerboard;
                set_colour(m.color1, s.checker_color_1);
                set_colour(m.color2, s.checker_color_2);
                break;
            default: throw std::runtime_error("Unknown background mode");
            }
            // In place only over a frame of this graph: the decoded frame
            // belongs to the preview, which keeps drawing it.
            m.in_place = graph->node_count > 0 ? 1 : 0;
            m.slice_threading = 1;
            m.use_avx2 = 1;
            const uint32_t merged = without_alpha(fmt);
            filter_graph_add(graph, filters::create_bg_merge_filter(m));
            fmt = merged;
        }

        if (p.scale_mode == OrvexSnapshot_ScalingMode_FitAndPad) {
            filters::PadParams pad{};
            pad.transparent = 0;
            pad.pix_fmt = fmt;
            pad.src_width = width;
            pad.src_height = height;
            pad.dst_width = p.width;
            pad.dst_height = p.height;
            pad.explicit_margins = 0;
            filter_graph_add(graph, filters::create_pad_filter(pad));
            width = p.width;
            height = p.height;
        }
        filter_graph_add(graph, create_encoder(p, fmt, width, height));
    } catch (...) {
        filter_graph_free(graph);
        throw;
    }
    return graph;
}

void write_snapshot_file(const GpuPvwViewState& s, const SnapshotParams& p)
{
    if (!s.decoded_frame)
        throw std::runtime_error("Invalid video frame");
    FilterGraph* graph = build_snapshot_graph(s, p);
    try {
        VideoFrame* input = s.decoded_frame;
        filter_graph_run(graph, &input, 1);
        if (graph->error_text[0])
            throw std::runtime_error(graph->error_text);
        const VideoFrame* out = graph->output;
        if (!out || !out->planes[0] || out->data_size[0] == 0)
            throw std::runtime_error("Fail to write empty frame");
        writeBytesToFile(platform::utf8_to_path(p.path.toUtf8().toStdString()), out->planes[0], out->data_size[0]);
    } catch (...) {
        filter_graph_free(graph);
        throw;
    }
    filter_graph_free(graph);
}

QString gpu_pvw_take_snapshot(const GpuPvwViewState& s, const SnapshotParams& p)
{
    try {
        write_snapshot_file(s, p);
    } catch (const std::runtime_error& e) {
        return QString("ERROR : Fail to create snapshot : %1").arg(QString::fromUtf8(e.what()));
    } catch (const std::bad_alloc&) {
        return "ERROR : Fail to create snapshot : Memory Error";
    } catch (...) {
        return "ERROR : Fail to create snapshot : Unknown error";
    }
    return {};
}
