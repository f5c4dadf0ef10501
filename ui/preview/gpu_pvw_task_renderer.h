#pragma once
// Renderer of the GPU preview window: draws a background, the source frame
// of the bound task (cut in tiles, converted to RGB by the image pipelines)
// and the crop gizmos. Window callbacks and every public operation run on
// the GUI thread; command recording runs as one QtConcurrent job at a time
// on Qt's global pool, and so do frame reads (GpuPvwFrameFetcher): a frame
// is shown when its read ends. Before the textures, the frame or the vertex
// buffer change, the GUI thread waits for the drawing job and for an idle
// queue.

#include "ui/preview/gpu_pvw_frame_fetch.h"
#include "ui/preview/gpu_pvw_source.h"
#include "ui/preview/gpu_pvw_textures.h"
#include "ui/preview/gpu_pvw_view_state.h"
#include "ui/preview/vulkan_function.h"
#include "ui/preview/vulkan_init_locker.h"
#include "ui/preview/vulkan_pipeline.h"

#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QVulkanWindowRenderer>

#include <array>
#include <memory>

class QVulkanDeviceFunctions;
class QVulkanFunctions;

struct VulkanVertexBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint64_t used = 0;
    uint64_t capacity = 0;
    VkDevice device = VK_NULL_HANDLE;
};

class GpuPvwTaskRenderer : public QVulkanWindowRenderer {
public:
    explicit GpuPvwTaskRenderer(QVulkanWindow* window);
    ~GpuPvwTaskRenderer() override;
    GpuPvwTaskRenderer(const GpuPvwTaskRenderer&) = delete;
    GpuPvwTaskRenderer& operator=(const GpuPvwTaskRenderer&) = delete;

    void preInitResources() override;
    void initResources() override;
    void initSwapChainResources() override;
    void releaseSwapChainResources() override;
    void releaseResources() override;
    void startNextFrame() override;

    // The source stays owned by the caller and must outlive its binding.
    void set_task(GpuPvwTaskSource* task, bool request_update);
    // Forgets the bound source (its frame reader and textures go too):
    // called before the source object is destroyed.
    void release_task();
    // Asks for a frame; it is shown when its read ends. While a read runs
    // only the index asked last waits.
    void go_to_frame(uint32_t index);
    // A frame read runs or waits.
    bool is_frame_loading() const { return m_fetcher.is_busy(); }
    // Blocks until the frame asked last is shown (a snapshot writes what
    // was asked for).
    void wait_for_frame() { m_fetcher.finish_reads(); }
    GpuPvwFrameFetcher& frame_fetcher() { return m_fetcher; }

    void set_channel_mode(int mode);
    void set_background_mode(int mode);
    int get_channel_mode() const { return m_state->channel_mode; }
    int get_background_mode() const { return m_state->background_mode; }
    void set_clear_color(float r, float g, float b, float a);
    void set_fill_color(float r, float g, float b, float a);
    void set_checkerboard_colors(float r1, float g1, float b1, float a1, float r2, float g2, float b2, float a2);

    void center_view();
    void fit_view();
    void set_zoom_choice(int choice);
    int get_zoom_choice() const;
    void zoom_in();
    void zoom_in_at(QPointF point);
    void zoom_out();
    void zoom_out_at(QPointF point);
    void zoom_by(float step);
    void zoom_by_at(float step, QPointF point);

    // Crop gizmos and pointer input (view pixels).
    int handle_at(QPointF point) const;
    int crop_at(QPointF point);
    void mouse_pressed(QPointF point);
    void mouse_dragged(QPointF point, bool shift, bool ctrl);
    void end_mouse_action();
    void middle_mouse_pressed(QPointF point);
    void middle_mouse_dragged(QPointF point);
    void set_snapping_crop(bool on) { m_state->snapping = on; }
    void set_align_4_crop(bool on) { m_state->align_4 = on; }
    // True when the mode changed.
    bool set_space_pan(bool on);
    bool is_space_pan() const { return m_state->space_pan; }
    int get_mouse_action() const { return m_state->mouse_action; }

    // Writes the shown frame as a JPEG or PNG file; an empty text on
    // success, else the error text.
    QString take_snapshot(const struct SnapshotParams& params);

    // The next frame as Qt's QVulkanWindow::grab reads it (channels as the
    // swap chain stores them). Grabbing needs the frame recorded and handed
    // back inside startNextFrame, so this one frame is drawn on the GUI
    // thread.
    QImage grab_frame();

    const QString& error_text() const { return m_error_text; }
    bool is_error_draw() const { return m_error_draw != 0; }
    bool is_frame_pending() const { return m_frame_pending; }
    const GpuPvwViewState& state() const { return *m_state; }
    const GpuPvwDrawRanges& draw_ranges() const { return m_ranges; }
    // Test hook: tiles no larger than this (0: the device limit). Takes
    // effect at the next frame read.
    void set_max_tile_size_override(uint32_t size);

private:
    void register_shaders();
    bool create_ui_pipelines();
    bool create_image_pipelines();
    bool stop_rendering();
    void refresh_textures();
    void rebuild_vertices();
    int ensure_vertex_buffer(uint64_t length);
    void destroy_vertex_buffer();
    void draw_frame();
    void draw_background(VkCommandBuffer cb);
    void draw_image(VkCommandBuffer cb);
    void draw_crop_gizmos(VkCommandBuffer cb);
    void update_descriptor_sets(int frame);
    void draw_flat(VkCommandBuffer cb, const VulkanPipeline& pipeline, const void* push, uint32_t push_size,
                   const GpuPvwDrawRange& range);
    void frame_ready();
    void show_fetched_frame();
    void apply_max_tile_size();
    QSize view_size() const;
    void request_update();

    QString m_error_text;
    std::unique_ptr<GpuPvwViewState> m_state;
    GpuPvwTaskSource* m_task = nullptr;
    const GpuPvwTaskSource* m_reader_task = nullptr; // the task the frame reader reads
    QVulkanWindow* m_window;
    QVulkanInstance* m_instance = nullptr;
    QVulkanDeviceFunctions* m_dev = nullptr;
    QVulkanFunctions* m_inst_functions = nullptr;
    uint64_t m_buffer_alignment = 1;
    int m_frame_count = 0;
    VkDevice m_device = VK_NULL_HANDLE;
    uint32_t m_max_texture_size = 0;
    uint32_t m_max_tile_override = 0;
    QFutureWatcher<void> m_watcher;
    bool m_frame_pending = false;
    bool m_draw_inline = false;
    VulkanInitLocker m_locker;
    VkSampler m_sampler = VK_NULL_HANDLE;
    VulkanFunction m_vertex_functions;
    VulkanFunction m_fragment_functions;
    std::array<VulkanPipeline, 4> m_ui_pipelines;
    std::array<VulkanDescriptorLayout, 4> m_descriptor_layouts;
    std::array<VulkanDescriptorPool, 4> m_descriptor_pools;
    uint8_t m_error_draw = 0;
    VulkanVertexBuffer m_vertex_buffer;
    GpuPvwDrawRanges m_ranges;
    GpuPvwVertexArray m_vertices;
    std::unique_ptr<GpuPvwTextureSet> m_textures;
    QHash<QString, VulkanPipeline*> m_image_pipelines;
    GpuPvwFrameFetcher m_fetcher;
    std::shared_ptr<GpuPvwFetchedFrame> m_shown; // owns the state's decoded and displayed frames
};
