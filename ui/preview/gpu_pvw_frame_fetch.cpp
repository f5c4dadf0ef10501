/*
 * Runs the preview's frame reads on Qt's global thread pool and hands owned copies back through
 * frame_read. A call to request starts a read or parks its position; start gives the job a shared
 * Source, the job fills a GpuPvwFetchedFrame, and read_finished stores that in m_ready for
 * take_frame. The job captures no pointer to the fetcher, so the fetcher's members stay with the
 * fetcher's own thread. m_running keeps two reads from using one Source at the same time.
 */
#include "ui/preview/gpu_pvw_frame_fetch.h"

#include "media/hap_codec_table.h"
#include "platform/log.h"
#include "ui/preview/gpu_pvw_view_state.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

GpuPvwFetchedFrame::~GpuPvwFetchedFrame()
{
    // Both pointers name one frame when start found nothing converted, and that frame must be
    // freed once.
    if (displayed != decoded)
        video_frame_free(&displayed);
    video_frame_free(&decoded);
    gpu_pvw_free_tile_layout(&tiles);
}

VideoFrame* gpu_pvw_copy_frame(const VideoFrame* src)
{
    if (!src)
        return nullptr;
    VideoFrame* dst = video_frame_alloc();
    try {
        if (video_frame_holds_textures(*src)) {
            video_frame_alloc_dxt(dst, src->width, src->height, static_cast<VideoFrameDataKind>(src->data_kind));
            for (uint32_t i = 0; i < dst->plane_count; ++i) {
                // Bounded by the smaller of the two sizes, so neither the source plane nor the
                // newly allocated one is overrun.
                if (src->planes[i])
                    std::memcpy(dst->planes[i], src->planes[i], std::min(src->data_size[i], dst->data_size[i]));
            }
            dst->pix_fmt = src->pix_fmt;
            dst->frame_number = src->frame_number;
            dst->jrect = src->jrect;
        } else if (src->is_pixel_data && src->pix_fmt != PixFmt_Undefined) {
            // The larger value wins: a height of 1080 with an aligned height of 1088 allocates
            // 1088 rows, and an aligned size of 0 falls back to the plain size.
            video_frame_alloc_planes_rounded(dst, src->width, src->height, static_cast<PixFmt>(src->pix_fmt), 1,
                                             std::max(src->aligned_width, src->width),
                                             std::max(src->aligned_height, src->height));
            video_frame_copy(dst, src);
            dst->data_kind = src->data_kind;
        } else {
            throw std::runtime_error("Invalid frame to copy");
        }
        // refresh_textures rejects a frame with non-zero flags, so the copy has to carry them.
        dst->flags = src->flags;
    } catch (...) {
        video_frame_free(&dst);
        throw;
    }
    return dst;
}

// The reader of one source and the frame preparation of its reads; used by
// one read at a time, and kept alive by a read still running after the
// fetcher let it go.
struct GpuPvwFrameFetcher::Source {
    GpuPvwViewState state;
};

namespace {

void copy_tile_layout(GpuPvwTileLayout* dst, const GpuPvwTileLayout& src)
{
    *dst = src;
    // Drops the borrowed pointer before allocating: if the allocation throws, the destructor of
    // the fetched frame must not free the source's array.
    dst->tiles = nullptr;
    dst->capacity = 0;
    if (src.count == 0)
        return;
    auto* tiles = static_cast<GpuPvwTile*>(std::malloc(sizeof(GpuPvwTile) * src.count));
    if (!tiles)
        throw std::bad_alloc();
    std::memcpy(tiles, src.tiles, sizeof(GpuPvwTile) * src.count);
    dst->tiles = tiles;
    dst->capacity = src.count;
}

} // namespace

GpuPvwFrameFetcher::GpuPvwFrameFetcher(QObject* parent) : QObject(parent)
{
    connect(&m_watcher, &QFutureWatcher<std::shared_ptr<GpuPvwFetchedFrame>>::finished, this,
            &GpuPvwFrameFetcher::read_finished);
}

GpuPvwFrameFetcher::~GpuPvwFrameFetcher() = default;

void GpuPvwFrameFetcher::set_reader(std::unique_ptr<GpuPvwFrameReader> reader, const GpuPvwSourceInfo& info)
{
    clear();
    // A new Source rather than a refilled one, because a read still running may be using the old
    // one on its pool thread.
    auto source = std::make_shared<Source>();
    source->state.frame_reader = std::move(reader);
    source->state.source_width = info.width;
    source->state.source_height = info.height;
    source->state.image_width = info.width;
    source->state.image_height = info.height;
    gpu_pvw_set_source_colours(source->state, info);
    m_source = std::move(source);
}

void GpuPvwFrameFetcher::clear()
{
    // A running read keeps its source; what it gives is no longer watched.
    m_watcher.setFuture(QFuture<std::shared_ptr<GpuPvwFetchedFrame>>());
    m_source.reset();
    m_running = false;
    m_has_pending = false;
    // With -1 here, frame 0 of the next source is read even if frame 0 was the last one delivered.
    m_delivered = -1;
    m_ready.reset();
}

void GpuPvwFrameFetcher::set_max_tile_size(uint32_t width, uint32_t height)
{
    m_max_tile_width = width;
    m_max_tile_height = height;
}

void GpuPvwFrameFetcher::request(uint32_t index)
{
    if (!m_source) {
        platform::log_debug("no frame access\n");
        return;
    }
    if (m_running) {
        m_pending = index;
        m_has_pending = true;
        return;
    }
    // m_delivered is 64 bits wide so that -1 differs from every uint32_t position.
    if (static_cast<int64_t>(index) == m_delivered)
        return;
    start(index);
}

void GpuPvwFrameFetcher::start(uint32_t index)
{
    m_running = true;
    m_has_pending = false;
    ++m_reads_started;
    // The job's own reference keeps the reader alive when clear drops m_source during the read.
    const std::shared_ptr<Source> source = m_source;
    const uint32_t tile_w = m_max_tile_width, tile_h = m_max_tile_height;
    m_watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [source, index, tile_w, tile_h] {
        auto out = std::make_shared<GpuPvwFetchedFrame>();
        out->requested = index;
        GpuPvwViewState& s = source->state;
        s.max_tile_width = tile_w;
        s.max_tile_height = tile_h;
        gpu_pvw_read_at_index(s, index);
        try {
            out->decoded = gpu_pvw_copy_frame(s.decoded_frame);
            // Keeps the sharing of the state's two pointers, which saves a copy and is what the
            // destructor tests for.
            out->displayed = s.displayed_frame == s.decoded_frame ? out->decoded
                                                                  : gpu_pvw_copy_frame(s.displayed_frame);
            copy_tile_layout(&out->tiles, s.tiles);
            out->index = s.current_frame_index;
        } catch (...) {
            platform::log_debug("Error get frame at index : %u\n", index);
            // A new record frees whatever was already copied and leaves index at -1, which marks
            // the read as failed.
            out = std::make_shared<GpuPvwFetchedFrame>();
            out->requested = index;
        }
        return out;
    }));
}

void GpuPvwFrameFetcher::read_finished()
{
    // The finished signal can still arrive after finish_reads has handled the read itself or clear
    // has dropped it.
    if (!m_running)
        return;
    m_running = false;
    m_ready.reset();
    try {
        m_ready = m_watcher.future().result();
    } catch (...) {
        // The job ran out of memory before it had a frame to hand over.
    }
    // A failed read counts as nothing delivered, so the same position can be requested again.
    m_delivered = m_ready && m_ready->index >= 0 ? static_cast<int64_t>(m_ready->requested) : -1;
    // With 10 being read and 20, then 30 requested, only 30 is left to start here. It starts
    // before frame_read is emitted, so is_busy is already true for the receivers.
    if (m_has_pending && static_cast<int64_t>(m_pending) != m_delivered)
        start(m_pending);
    m_has_pending = false;
    emit frame_read();
}

void GpuPvwFrameFetcher::finish_reads()
{
    // read_finished may start the waiting position, hence a loop and not a single wait.
    while (m_running) {
        m_watcher.waitForFinished();
        read_finished();
    }
}

std::shared_ptr<GpuPvwFetchedFrame> GpuPvwFrameFetcher::take_frame()
{
    return std::move(m_ready);
}
