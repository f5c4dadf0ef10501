/*
 * Turns a probed media record into the video properties and the frame reader the preview works
 * with. GpuPvwMediaSource keeps its own clone of the record, while
 * gpu_pvw_create_media_frame_reader takes any record, including that of a render-queue task. The
 * reader it returns is an adapter that owns the underlying SourceFrameReader and frees it when
 * destroyed.
 */
#include "ui/preview/gpu_pvw_source.h"

#include "container/src_media_info.h"
#include "source/source_frame_reader.h"

#include <cstdlib>
#include <new>

namespace {

class SrcFrameReaderAdapter : public GpuPvwFrameReader {
public:
    explicit SrcFrameReaderAdapter(SourceFrameReader* reader) : m_reader(reader) {}
    ~SrcFrameReaderAdapter() override { src_frame_reader_free(&m_reader); }
    VideoFrame* read_frame(uint32_t index) override { return read_src_frame(m_reader, index); }

private:
    SourceFrameReader* m_reader;
};

} // namespace

GpuPvwMediaSource::GpuPvwMediaSource(const SrcMediaInfo* info, int64_t first_image, int64_t last_image)
    : m_info(clone_media_info(info)), m_first(first_image), m_last(last_image)
{
    if (!m_info)
        throw std::bad_alloc();
}

GpuPvwMediaSource::~GpuPvwMediaSource()
{
    // The fields go first, since they are reached through the record that the next line frees.
    free_media_info_fields(m_info);
    std::free(m_info);
}

GpuPvwSourceInfo GpuPvwMediaSource::source_info() const
{
    GpuPvwSourceInfo s;
    s.has_video = m_info->has_video != 0;
    // Without video the size is 0 by 0 and the colours are untagged, whatever the record holds.
    s.width = s.has_video ? m_info->width : 0;
    s.height = s.has_video ? m_info->height : 0;
    s.has_alpha = m_info->has_alpha != 0;
    s.alpha_mode = s.has_alpha ? static_cast<int>(m_info->alpha_mode) : 2;
    s.colours = s.has_video ? source_colours(m_info) : kUntaggedColours;
    return s;
}

std::unique_ptr<GpuPvwFrameReader> GpuPvwMediaSource::create_frame_reader() const
{
    return gpu_pvw_create_media_frame_reader(m_info, m_first, m_last);
}

std::unique_ptr<GpuPvwFrameReader> gpu_pvw_create_media_frame_reader(const SrcMediaInfo* info, int64_t first_image,
                                                                      int64_t last_image, uint8_t range)
{
    SourceFrameReaderRequest request{};
    request.info = info;
    // The request is unsigned, so -1 for "not a sequence" is sent as 0, the same value as image
    // number 0.
    request.first_frame = first_image < 0 ? 0 : static_cast<uint32_t>(first_image);
    request.last_frame = last_image < 0 ? 0 : static_cast<uint32_t>(last_image);
    request.keep_hap_textures = 1;
    request.range = range;
    return std::make_unique<SrcFrameReaderAdapter>(create_src_frame_reader(request));
}
