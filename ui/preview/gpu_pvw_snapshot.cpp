/*
 * Builds the name of a snapshot file and renders the preview's decoded frame into it. Naming and
 * writing are separate steps: build_snapshot_path returns a unique path, while write_snapshot_file
 * writes to whatever SnapshotParams::path holds without checking it again. Writing builds a graph
 * for this one picture, runs it, saves the bytes of its output and frees it. Naming failures are
 * reported through the error pointer; writing failures travel as exceptions until
 * gpu_pvw_take_snapshot turns them into text.
 */
#include "ui/preview/gpu_pvw_snapshot.h"

#include "container/src_media_info.h"
#include "engine/output_files.h"
#include "filters/bg_merge_filter.h"
#include "media/filter_graph.h"
#include "platform/paths.h"
#include "settings/global_settings.h"
#include "settings/preference_enums.h"
#include "settings/timecode_text.h"
#include "source/snapshot_graph.h"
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
    // Two is a minimum width: 7 gives "07" and 123 stays "123".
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
    // With one separator left, "00:01:02;03" and "00:01:02.345" both split into four fields.
    t.replace(u'.', u':').replace(u';', u':');
    return t.split(u':');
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
    // A text without exactly four fields gives the all-zero name "00_00_00_00" instead of indexing
    // past the list.
    if (f.size() != 4)
        return join_fields(0, 0, 0, two(0));
    return join_fields(f[0].toUInt(), f[1].toUInt(), f[2].toUInt(), two(f[3].toUInt()));
}

QString snapshot_time_ms_text(uint64_t frame_index, float rate)
{
    const QStringList f = clock_fields(format_time_ms_from_frames(frame_index, rate));
    // value(3) yields an empty text when the field is missing, so this line may run before the
    // size check. 7 becomes "007".
    const QString ms = QString("%1").arg(f.value(3).toUInt(), 3, 10, QChar(u'0'));
    if (f.size() != 4)
        return join_fields(0, 0, 0, "000");
    return join_fields(f[0].toUInt(), f[1].toUInt(), f[2].toUInt(), ms);
}

// Settles the folder, then the time part, then the extension, and gives up at the first one that
// fails. The error pointer must be valid; it is written on failure only, so an empty result is the
// sign to read it.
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
    // An unknown mode leaves the folder empty and ends in the same error as a folder that was not
    // set.
    default: break;
    }
    if (folder.isEmpty()) {
        *error = "Invalid snapshot target folder (Not set)";
        return {};
    }
    QFileInfo folder_info(folder);
    if (!folder_info.exists())
        QDir().mkpath(folder);
    // A new QFileInfo is needed because the object caches what it learned before mkpath. The
    // second check also catches a failed mkpath and a plain file that already has this name.
    folder_info = QFileInfo(folder);
    if (!folder_info.exists() || !folder_info.isDir()) {
        *error = QString("Fail to create folder '%1'").arg(folder);
        return {};
    }
    // Only the last suffix is removed: "shot.v2.mov" gives "shot.v2".
    const QString base = QFileInfo(source_path).completeBaseName();
    // A zero denominator gives rate 0 instead of a division by zero; 30000/1001 gives about 29.97.
    const float rate = rate_den ? static_cast<float>(rate_num) / static_cast<float>(rate_den) : 0.0f;
    QString time;
    switch (settings.snapshot_time_naming) {
    case OrvexSnapshot_TimeNaming_Frames: time = QString::number(frame_index); break;
    case OrvexSnapshot_TimeNaming_Timecode:
        // The timecode is the one naming that counts from the source's start: frame 10 with
        // start_frame 90000 is position 90010. The sum is made in 64 bits because start_frame is
        // signed.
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
    // Checked first because the fit flag below is set for anything other than SameAsSource, so an
    // unknown value would pass as a fit.
    if (p.scale_mode != OrvexSnapshot_ScalingMode_SameAsSource && p.scale_mode != OrvexSnapshot_ScalingMode_Fit &&
        p.scale_mode != OrvexSnapshot_ScalingMode_FitAndPad)
        throw std::runtime_error("Unknown snapshot scaling mode");
    // The shown frame with the colours the preview draws it with; it stays
    // the preview's, never changed in place.
    SnapshotPicture picture{};
    picture.pix_fmt = frame->pix_fmt;
    picture.width = frame->width;
    picture.height = frame->height;
    picture.texture_kind = frame->data_kind;
    picture.keep_alpha = s.has_alpha != 0 ? 1 : 0;
    picture.alpha_mode = static_cast<uint32_t>(s.alpha_mode);
    picture.ignore_alpha = 0;
    picture.color_range = s.colours.range;
    picture.chroma_location = s.colours.chroma;
    picture.color_matrix = s.colours.matrix;
    picture.writable = 0;
    SnapshotOutput out{};
    out.png = p.format == OrvexSnapshot_Format_Png ? 1 : 0;
    out.jpeg_quality = p.jpeg_quality;
    // Fit sets only this flag, FitAndPad sets this one and pad, and SameAsSource sets neither.
    out.fit = p.scale_mode != OrvexSnapshot_ScalingMode_SameAsSource;
    out.pad = p.scale_mode == OrvexSnapshot_ScalingMode_FitAndPad;
    out.box_width = p.width;
    out.box_height = p.height;
    // A picture with alpha is laid on the background the preview shows.
    set_colour(out.color1, {0, 0, 0, 1});
    // Black and white are the defaults; CustomColor replaces the first colour only,
    // CustomCheckerboard both.
    set_colour(out.color2, {1, 1, 1, 1});
    switch (s.background_mode) {
    case GpuPvwTaskRenderer_BackgroundMode_Black: out.background = filters::BgMerge_Black; break;
    case GpuPvwTaskRenderer_BackgroundMode_White: out.background = filters::BgMerge_White; break;
    case GpuPvwTaskRenderer_BackgroundMode_Checkerboard: out.background = filters::BgMerge_Checkerboard; break;
    case GpuPvwTaskRenderer_BackgroundMode_CustomColor:
        out.background = filters::BgMerge_CustomColor;
        set_colour(out.color1, s.fill_color);
        break;
    case GpuPvwTaskRenderer_BackgroundMode_CustomCheckerboard:
        out.background = filters::BgMerge_CustomCheckerboard;
        set_colour(out.color1, s.checker_color_1);
        set_colour(out.color2, s.checker_color_2);
        break;
    default:
        // The background matters only when alpha has to be flattened for JPEG, so an unknown mode
        // is tolerated for PNG and for pictures without alpha.
        if (!out.png && picture.keep_alpha)
            throw std::runtime_error("Unknown background mode");
        break;
    }
    FilterGraph* graph = filter_graph_alloc(kSnapshotNodes, 1);
    try {
        add_snapshot_nodes(graph, picture, out);
    } catch (...) {
        // The caller has no pointer to the graph yet, so it must be freed here.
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
        // The run reports failure in the graph's own text; the exception copies that text before
        // the handler below frees the graph.
        if (graph->error_text[0])
            throw std::runtime_error(graph->error_text);
        const VideoFrame* out = graph->output;
        if (!out || !out->planes[0] || out->data_size[0] == 0)
            throw std::runtime_error("Fail to write empty frame");
        // The encoded bytes are read from the graph's output, so the file is written before the
        // graph is freed.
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
