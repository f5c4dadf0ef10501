#pragma once
// What the preview needs of the task it shows, kept apart from the task
// record itself: the source's video properties and a reader of its decoded
// frames. The task side implements GpuPvwTaskSource; GpuPvwMediaSource is
// the implementation over a probed source file.

#include "filters/scale_filter.h"
#include "media/video_frame.h"

#include <QList>

#include <cstdint>
#include <memory>

class CropItem;
struct SrcMediaInfo;
struct SourceFrameReader;

struct GpuPvwSourceInfo {
    bool has_video = false;
    uint32_t width = 0, height = 0;
    bool has_alpha = false;
    int alpha_mode = 0;  // 0 premultiplied, 1 straight, 2 no alpha
    // The colours the render converts the source's pictures with
    // (source_colours, with the task's range).
    ScaleColours colours = kUntaggedColours;
};

// Random access to decoded frames. The returned frame belongs to the reader
// and stays valid until the next call; failures throw std::runtime_error.
class GpuPvwFrameReader {
public:
    virtual ~GpuPvwFrameReader() = default;
    virtual VideoFrame* read_frame(uint32_t index) = 0;
};

class GpuPvwTaskSource {
public:
    virtual ~GpuPvwTaskSource() = default;
    virtual GpuPvwSourceInfo source_info() const = 0;
    // Called once per renderer, on the first binding of a source with video.
    virtual std::unique_ptr<GpuPvwFrameReader> create_frame_reader() const = 0;
    // The crop items the task's settings apply (none without a crop); they
    // stay owned by the task.
    virtual QList<CropItem*> crop_items() const { return {}; }
};

// A reader of a probed source's frames (HAP sources give their textures as
// they are). first/last: image numbers of a sequence, -1 for other sources;
// range: the SourceRange its decoders convert with.
std::unique_ptr<GpuPvwFrameReader> gpu_pvw_create_media_frame_reader(const SrcMediaInfo* info, int64_t first_image,
                                                                      int64_t last_image, uint8_t range = 0);

// A probed source file (HAP sources give their textures as they are).
class GpuPvwMediaSource : public GpuPvwTaskSource {
public:
    // Keeps a copy of the record. first/last: image numbers of a sequence,
    // -1 for other sources.
    GpuPvwMediaSource(const SrcMediaInfo* info, int64_t first_image, int64_t last_image);
    ~GpuPvwMediaSource() override;
    GpuPvwMediaSource(const GpuPvwMediaSource&) = delete;
    GpuPvwMediaSource& operator=(const GpuPvwMediaSource&) = delete;

    GpuPvwSourceInfo source_info() const override;
    std::unique_ptr<GpuPvwFrameReader> create_frame_reader() const override;

private:
    SrcMediaInfo* m_info;
    int64_t m_first, m_last;
};
