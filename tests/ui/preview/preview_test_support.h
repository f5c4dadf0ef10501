#pragma once
// Shared by the preview tests: the Qt messages seen so far, frames built in
// memory and a frame source that hands them out.

#include "container/source_probe.h"
#include "media/video_frame.h"
#include "settings/preference_enums.h"
#include "tests/ui/qt_messages.h"
#include "ui/preview/gpu_pvw_snapshot.h"
#include "ui/preview/gpu_pvw_source.h"
#include "ui/preview/gpu_pvw_view_state.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace pvwtest {

using uitest::clear_messages;
using uitest::logged;
using uitest::messages;

struct FrameDeleter {
    void operator()(VideoFrame* f) const
    {
        video_frame_free(&f);
    }
};
using FramePtr = std::unique_ptr<VideoFrame, FrameDeleter>;

inline FramePtr make_frame(uint32_t w, uint32_t h, PixFmt fmt)
{
    FramePtr f(video_frame_alloc());
    video_frame_alloc_planes(f.get(), w, h, fmt, 1);
    f->data_kind = VideoFrameUnknown;
    return f;
}

inline FramePtr make_texture_frame(uint32_t w, uint32_t h, VideoFrameDataKind kind)
{
    FramePtr f(video_frame_alloc());
    video_frame_alloc_dxt(f.get(), w, h, kind);
    f->pix_fmt = PixFmt_Undefined;
    return f;
}

// Frames built in memory, one per index; an index without a frame throws
// like a failed read.
class MemoryFrameReader : public GpuPvwFrameReader {
public:
    explicit MemoryFrameReader(std::vector<VideoFrame*> frames) : m_frames(std::move(frames)) {}
    // Called on the preview's reading thread.
    VideoFrame* read_frame(uint32_t index) override
    {
        ++reads;
        if (index >= m_frames.size() || !m_frames[index])
            throw std::runtime_error("Fail to read frame");
        m_frames[index]->frame_number = index;
        return m_frames[index];
    }
    std::atomic<int> reads{0};

private:
    std::vector<VideoFrame*> m_frames;
};

class MemorySource : public GpuPvwTaskSource {
public:
    MemorySource(GpuPvwSourceInfo info, std::vector<VideoFrame*> frames) : m_info(info), m_frames(std::move(frames)) {}
    GpuPvwSourceInfo source_info() const override { return m_info; }
    std::unique_ptr<GpuPvwFrameReader> create_frame_reader() const override
    {
        return std::make_unique<MemoryFrameReader>(m_frames);
    }

private:
    GpuPvwSourceInfo m_info;
    std::vector<VideoFrame*> m_frames;
};

inline GpuPvwSourceInfo video_info(uint32_t w, uint32_t h, bool alpha, int alpha_mode = 0, int range = 1)
{
    GpuPvwSourceInfo i;
    i.has_video = true;
    i.width = w;
    i.height = h;
    i.has_alpha = alpha;
    i.alpha_mode = alpha ? alpha_mode : 2;
    i.colours = ScaleColours{uint32_t(range), ScaleChroma_Unknown, ScaleMatrix_Unknown};
    return i;
}

// The preview's own PNG snapshot of frame `frame` of the file `source`,
// written at `png`: the file probed, the frame read by the preview's reader
// and converted with the source's colours. Returns the error, empty when
// written.
inline QString write_preview_snapshot(const std::filesystem::path& source, int64_t frame,
                                      const std::filesystem::path& png)
{
    SrcMediaInfo* info = new_media_info_from_path(source, ProbeOptions{});
    if (info == nullptr)
        return QStringLiteral("no media information");
    GpuPvwMediaSource preview_source(info, -1, -1);
    free_media_info_fields(info);
    std::free(info);
    std::unique_ptr<GpuPvwFrameReader> reader = preview_source.create_frame_reader();
    GpuPvwViewState s;
    gpu_pvw_set_source_colours(s, preview_source.source_info());
    s.decoded_frame = reader->read_frame(frame);
    SnapshotParams p;
    p.path = QString::fromStdString(png.string());
    QFile::remove(p.path);
    p.format = OrvexSnapshot_Format_Png;
    const QString error = gpu_pvw_take_snapshot(s, p);
    s.decoded_frame = nullptr;
    return error;
}

} // namespace pvwtest
