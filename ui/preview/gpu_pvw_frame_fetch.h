#pragma once
// Reading the preview's frames away from the GUI thread. A source's frame
// reader is used by one pool thread at a time; each read ends with copies of
// the decoded and the displayed frame that the GUI thread then owns, so the
// next read never writes under what is shown. While a read runs, only the
// position asked last waits: a drag along the time bar costs the read in
// progress and the one of the position where the pointer stopped.

#include "ui/preview/gpu_pvw_source.h"
#include "ui/preview/gpu_pvw_textures.h"

#include <QFutureWatcher>
#include <QObject>

#include <cstdint>
#include <memory>

// What one read hands to the GUI thread: owned copies of the frames and the
// tiles of the displayed one.
struct GpuPvwFetchedFrame {
    uint32_t requested = 0;
    int64_t index = -1;               // number of the frame read; -1: nothing to show
    VideoFrame* decoded = nullptr;    // as the source reader gave it
    VideoFrame* displayed = nullptr;  // converted for the pipelines, or `decoded` itself
    GpuPvwTileLayout tiles;

    GpuPvwFetchedFrame() = default;
    ~GpuPvwFetchedFrame();
    GpuPvwFetchedFrame(const GpuPvwFetchedFrame&) = delete;
    GpuPvwFetchedFrame& operator=(const GpuPvwFetchedFrame&) = delete;
};

// An owned copy of a decoded pixel or texture frame; throws
// std::runtime_error for other data, std::bad_alloc.
VideoFrame* gpu_pvw_copy_frame(const VideoFrame* frame);

class GpuPvwFrameFetcher : public QObject {
    Q_OBJECT
public:
    explicit GpuPvwFrameFetcher(QObject* parent = nullptr);
    // A read still running finishes on its pool thread; its frame is dropped.
    ~GpuPvwFrameFetcher() override;

    // Reads from now on go to this reader, for frames of the source `info`
    // describes (its size, and its colours for the frame preparation). The
    // previous reader is dropped (a read still running keeps it until it
    // ends, and its frame is not delivered).
    void set_reader(std::unique_ptr<GpuPvwFrameReader> reader, const GpuPvwSourceInfo& info);
    void clear();
    bool has_reader() const { return m_source != nullptr; }
    // Largest tile the displayed frames are cut into; used from the next read.
    void set_max_tile_size(uint32_t width, uint32_t height);

    // Asks for frame `index`: started at once when no read runs, else it
    // replaces any position still waiting. The frame last delivered is not
    // read again.
    void request(uint32_t index);
    // A read runs or a position waits.
    bool is_busy() const { return m_running || m_has_pending; }
    // Blocks until the reads running or waiting ended, each delivered.
    void finish_reads();
    // The frame delivered last by frame_read, once.
    std::shared_ptr<GpuPvwFetchedFrame> take_frame();
    // Reads started since construction.
    uint64_t reads_started() const { return m_reads_started; }

signals:
    // A read ended (on the GUI thread); take its frame with take_frame.
    void frame_read();

private:
    struct Source;
    void start(uint32_t index);
    void read_finished();

    std::shared_ptr<Source> m_source;
    uint32_t m_max_tile_width = 0, m_max_tile_height = 0;
    QFutureWatcher<std::shared_ptr<GpuPvwFetchedFrame>> m_watcher;
    bool m_running = false;
    bool m_has_pending = false;
    uint32_t m_pending = 0;
    int64_t m_delivered = -1; // position of the frame delivered last, -1 none
    uint64_t m_reads_started = 0;
    std::shared_ptr<GpuPvwFetchedFrame> m_ready;
};
