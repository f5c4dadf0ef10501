#pragma once
// The preview's view of a render-queue task: the task's main input, read
// as its interpretation says, and the crop items its settings apply.

#include "ui/preview/gpu_pvw_source.h"

class RqTask;

class GpuPvwRqTaskSource : public GpuPvwTaskSource {
public:
    explicit GpuPvwRqTaskSource(RqTask* task) : m_task(task) {}
    RqTask* task() const { return m_task; }

    GpuPvwSourceInfo source_info() const override;
    std::unique_ptr<GpuPvwFrameReader> create_frame_reader() const override;
    QList<CropItem*> crop_items() const override;

private:
    RqTask* m_task;
};
