/*
 * Answers the preview's questions about a render-queue task directly from its main input and
 * settings; nothing is cached, so each call reflects the task as it is at that moment.
 */
#include "ui/preview/gpu_pvw_rq_task_source.h"

#include "container/src_media_info.h"
#include "queue/media_info_obj.h"
#include "queue/rq_task.h"
#include "settings/setting.h"
#include "settings/setting_enums.h"

#include <stdexcept>

GpuPvwSourceInfo GpuPvwRqTaskSource::source_info() const
{
    GpuPvwSourceInfo s;
    // The default record says has_video is false, on which set_task stops before asking for a
    // reader.
    if (!m_task || !m_task->main_input || !m_task->main_input->info || !m_task->src_has_video())
        return s;
    const SrcMediaInfo* info = m_task->main_input->info;
    s.has_video = true;
    s.width = info->width;
    s.height = info->height;
    bool has_alpha = false;
    const uint32_t alpha_mode = m_task->get_src_alpha_mode(has_alpha);
    s.has_alpha = has_alpha;
    s.alpha_mode = has_alpha ? static_cast<int>(alpha_mode) : 2;
    s.colours = m_task->main_input->get_colours();
    return s;
}

std::unique_ptr<GpuPvwFrameReader> GpuPvwRqTaskSource::create_frame_reader() const
{
    // Throws instead of returning null; set_task catches it and releases its textures.
    if (!m_task || !m_task->main_input || !m_task->main_input->info)
        throw std::runtime_error("No source");
    const MediaInfoObj* input = m_task->main_input;
    const bool seq = input->is_img_seq();
    // The -1 given for other sources becomes 0 in gpu_pvw_create_media_frame_reader.
    return gpu_pvw_create_media_frame_reader(input->info, seq ? input->get_img_seq_first_frame() : -1,
                                             seq ? input->get_img_seq_last_frame() : -1,
                                             uint8_t(input->interpretation->video_range));
}

QList<CropItem*> GpuPvwRqTaskSource::crop_items() const
{
    if (!m_task || !m_task->setting || m_task->setting->get_effective_crop_mode() == CropModeEffective_NoCrop)
        return {};
    return m_task->setting->get_crop_items_to_apply();
}
