/*
 * Draws the preview's background, image tiles and crop gizmos in a QVulkanWindow. The window's
 * callbacks create and release the GPU objects; startNextFrame records a frame on a pool thread
 * and frame_ready hands it back on the window's thread. Pictures arrive separately: go_to_frame
 * asks m_fetcher, and show_fetched_frame installs the result and refreshes the textures. The
 * drawing job reads m_state, m_ranges, the vertex buffer and the textures, so tiles, vertex data
 * and textures are replaced after waiting on m_watcher, and stop_rendering also drains the queue
 * before GPU objects in use are destroyed.
 */
#include "ui/preview/gpu_pvw_task_renderer.h"

#include "platform/log.h"
#include "settings/crop_item.h"
#include "ui/kit/debug_line.h"
#include "ui/preview/gpu_pvw_snapshot.h"
#include "ui/preview/view_task_gpu_preview.h"

#include <QThreadPool>
#include <QVulkanDeviceFunctions>
#include <QVulkanFunctions>
#include <QVulkanInstance>
#include <QVulkanWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

const char* const kShaderDir = ":/GPU_SHADERS/";

QString shader_path(const char* file)
{
    return QString::fromLatin1(kShaderDir) + QString::fromLatin1(file);
}

} // namespace

GpuPvwTaskRenderer::GpuPvwTaskRenderer(QVulkanWindow* window)
    : m_state(std::make_unique<GpuPvwViewState>()), m_window(window)
{
    init_gpu_shader_resources();
    // Only names, paths and interfaces are recorded here, as there is no device yet; initResources
    // loads the modules.
    register_shaders();
    // The window is the context object, so both lambdas run on its thread and the connections end
    // with it.
    QObject::connect(&m_watcher, &QFutureWatcher<void>::finished, window, [this] { frame_ready(); });
    QObject::connect(&m_fetcher, &GpuPvwFrameFetcher::frame_read, window, [this] { show_fetched_frame(); });
}

GpuPvwTaskRenderer::~GpuPvwTaskRenderer()
{
    // A frame read still running ends on its own.
    m_fetcher.clear();
    // The drawing job captured this object, so it has to end before the members it reads are
    // destroyed.
    m_watcher.waitForFinished();
    m_textures.reset();
    for (VulkanPipeline* p : std::as_const(m_image_pipelines)) {
        p->release();
        delete p;
    }
    m_image_pipelines.clear();
    gpu_pvw_free_vertex_array(&m_vertices);
    m_state.reset();
}

// Declares what each shader expects: vertex layout, push constants and texture bindings. The sizes
// given here must agree with what the draw methods push and with the vertex format that
// gpu_pvw_build_vertices fills.
void GpuPvwTaskRenderer::register_shaders()
{
    VulkanFunctionEntry* e = m_vertex_functions.register_vertex("vert_basic_copy", shader_path("vert_basic_copy.spv"));
    e->add_vertex_binding(0, kGpuPvwVertexBytes, VK_VERTEX_INPUT_RATE_VERTEX);
    e->add_vertex_attribute(0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0);
    // The texture coordinates follow three position floats, 3 * 4 = 12 bytes into the vertex.
    e->add_vertex_attribute(1, 0, VK_FORMAT_R32G32_SFLOAT, 12);
    e = m_vertex_functions.register_vertex("vert_basic_no_uv", shader_path("vert_basic_no_uv.spv"));
    // Uses the full vertex stride although only the position is read, so that both vertex shaders
    // can share one buffer.
    e->add_vertex_binding(0, kGpuPvwVertexBytes, VK_VERTEX_INPUT_RATE_VERTEX);
    e->add_vertex_attribute(0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0);

    m_fragment_functions.register_fragment("frag_uv_only", shader_path("frag_uv_only.spv"));
    // 16 bytes are the four floats of one colour; the custom checkerboard below takes two colours,
    // hence 32.
    m_fragment_functions.register_fragment("frag_fill_color", shader_path("frag_fill_color.spv"))
        ->add_push_constant_range(0, 16);
    m_fragment_functions.register_fragment("frag_fill_checkerboard", shader_path("frag_fill_checkerboard.spv"));
    m_fragment_functions
        .register_fragment("frag_fill_checkerboard_custom", shader_path("frag_fill_custom_checkerboard.spv"))
        ->add_push_constant_range(0, 32);
    m_fragment_functions.register_fragment("frag_fill_white", shader_path("frag_fill_white.spv"));
    for (uint32_t n = 1; n <= 4; ++n) {
        const QString name = QString("frag_conv_%1_tex").arg(n);
        e = m_fragment_functions.register_fragment(name, QString(kShaderDir) + name + ".spv");
        // The shader for n textures gets bindings 0 to n - 1 with one texture each;
        // frag_conv_3_tex has 0, 1 and 2.
        for (uint32_t b = 0; b < n; ++b)
            e->add_descriptor_binding(b, 1);
        if (n >= 3) // the Y'CbCr shaders
            e->add_push_constant_range(0, kGpuPvwYuvMatrixBytes);
    }
}

// The size in device-independent pixels: a 3840 x 2160 swap chain at ratio 2 gives 1920 x 1080. An
// empty swap chain size is returned unchanged. draw_frame uses the undivided size for viewport and
// scissor.
QSize GpuPvwTaskRenderer::view_size() const
{
    const QSize s = m_window->swapChainImageSize();
    if (s.width() <= 0 || s.height() <= 0)
        return s;
    const qreal ratio = m_window->devicePixelRatio();
    return QSize(static_cast<int>(s.width() / ratio), static_cast<int>(s.height() / ratio));
}

void GpuPvwTaskRenderer::request_update()
{
    m_window->requestUpdate();
}

// A non-zero override wins over the device limit. The value goes to the state and to the fetcher,
// which hands it to its next read; tiles already shown keep their present cut.
void GpuPvwTaskRenderer::apply_max_tile_size()
{
    const uint32_t size = m_max_tile_override ? m_max_tile_override : m_max_texture_size;
    m_state->max_tile_width = size;
    m_state->max_tile_height = size;
    m_fetcher.set_max_tile_size(size, size);
}

void GpuPvwTaskRenderer::set_max_tile_size_override(uint32_t size)
{
    // 0 removes the override and brings back the device limit.
    m_max_tile_override = size;
    apply_max_tile_size();
}

void GpuPvwTaskRenderer::preInitResources()
{
    VkPhysicalDeviceProperties props{};
    m_window->vulkanInstance()->functions()->vkGetPhysicalDeviceProperties(m_window->physicalDevice(), &props);
    // Each tile becomes an image of its own, so no tile may be larger than the device allows.
    // QVulkanWindow calls this before initResources, so the limit is known before a task is bound.
    m_max_texture_size = props.limits.maxImageDimension2D;
    apply_max_tile_size();
}

// Creates everything tied to the device, in order of dependence: shader modules, sampler, vertex
// buffer, descriptor layouts, pipelines, texture set. QVulkanWindow may call it again after
// releaseResources, for example when the device was lost, so it must not rely on handles from an
// earlier run.
void GpuPvwTaskRenderer::initResources()
{
    m_frame_pending = false;
    m_locker.start_init();
    m_instance = m_window->vulkanInstance();
    m_inst_functions = m_instance->functions();
    m_device = m_window->device();
    m_dev = m_instance->deviceFunctions(m_device);
    m_frame_count = m_window->concurrentFrameCount();
    const VkPhysicalDeviceProperties* props = m_window->physicalDeviceProperties();
    // ensure_vertex_buffer divides by this value, so it is kept at 1 or more.
    m_buffer_alignment = props ? std::max<VkDeviceSize>(props->limits.minUniformBufferOffsetAlignment, 1) : 256;

    m_vertex_functions.load(m_instance, m_device);
    m_fragment_functions.load(m_instance, m_device);

    VkSamplerCreateInfo sinfo{};
    sinfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    sinfo.magFilter = VK_FILTER_LINEAR;
    sinfo.minFilter = VK_FILTER_LINEAR;
    sinfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sinfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sinfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sinfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sinfo.maxAnisotropy = 1.0f;
    sinfo.minLod = 0.0f;
    sinfo.maxLod = 0.0f;
    if (m_dev->vkCreateSampler(m_device, &sinfo, nullptr, &m_sampler) != VK_SUCCESS) {
        kit::debug_line() << "Sampler creation failed";
        // A null handle tells releaseResources that there is no sampler to destroy.
        m_sampler = VK_NULL_HANDLE;
    }

    // Starts with room for one quad, four vertices of a triangle strip; rebuild_vertices grows the
    // buffer when more is needed.
    ensure_vertex_buffer(4 * kGpuPvwVertexBytes);
    if (m_vertices.capacity < 4) {
        auto* data = static_cast<float*>(std::calloc(4 * kGpuPvwFloatsPerVertex, sizeof(float)));
        if (!data) {
            kit::debug_line() << "ERR : Fail to allocate arr_vertex_edit_float_xyzuv";
        } else {
            // The old array is freed only once the new one exists, so a failed allocation leaves
            // the old one usable.
            std::free(m_vertices.data);
            m_vertices.data = data;
            m_vertices.capacity = 4;
            m_vertices.count = 0;
        }
    }

    // Index i belongs to the shader with i + 1 textures, so frag_conv_1_tex has layout 0.
    // create_image_pipelines reads these layouts and must come after this loop.
    for (int i = 0; i < 4; ++i) {
        const QString name = QString("frag_conv_%1_tex").arg(i + 1);
        m_descriptor_layouts[i].create(m_instance, m_device, m_fragment_functions.find_fragment(name));
    }

    // Image pipelines are tried only once the UI pipelines exist. A failure is kept in
    // m_error_text and the initialisation still runs to its end.
    if (!create_ui_pipelines()) {
        m_error_text = "Fail to create ui pipeline";
        kit::debug_line() << m_error_text;
    } else if (!create_image_pipelines()) {
        m_error_text = "Fail to create img pipeline";
        kit::debug_line() << m_error_text;
    }

    m_textures = std::make_unique<GpuPvwTextureSet>(m_instance, m_window, m_dev, m_device);
    m_textures->set_sampler(&m_sampler);
    // Methods that touch GPU objects ask m_locker first, so the end of the initialisation is
    // announced only after the texture set exists.
    m_locker.end_init();
}

void GpuPvwTaskRenderer::initSwapChainResources()
{
    m_locker.start_init_swap();
    m_locker.end_init_swap();
    const QSize size = view_size();
    m_state->view_width = size.width();
    m_state->view_height = size.height();
    // Binds the current task again so that its vertices fit the new view size. An unchanged task
    // keeps its reader, so no frame is read again; a task set before the device was ready gets
    // bound here.
    set_task(m_task, false);
}

void GpuPvwTaskRenderer::releaseSwapChainResources()
{
    // QVulkanWindow may release the swap chain while a frame is still being recorded, and it
    // expects that frame to be finished and handed back before this returns.
    m_watcher.waitForFinished();
    if (m_frame_pending) {
        // Cleared before the call so that the job's finished signal, which may still be on its
        // way, finds nothing to hand back a second time.
        m_frame_pending = false;
        m_window->frameReady();
    }
    m_locker.start_release_swap();
    m_locker.end_release_swap();
}

void GpuPvwTaskRenderer::releaseResources()
{
    m_locker.start_release();
    // The job records commands with the objects destroyed below, so it has to end first.
    m_watcher.waitForFinished();
    for (VulkanPipeline* p : std::as_const(m_image_pipelines)) {
        p->release();
        delete p;
    }
    // The map holds plain pointers that were just deleted; initResources fills it again.
    m_image_pipelines.clear();
    for (VulkanPipeline& p : m_ui_pipelines)
        p.release();
    for (VulkanDescriptorPool& p : m_descriptor_pools)
        p.release();
    for (VulkanDescriptorLayout& l : m_descriptor_layouts)
        l.release();
    destroy_vertex_buffer();
    if (m_sampler != VK_NULL_HANDLE)
        m_dev->vkDestroySampler(m_device, m_sampler, nullptr);
    m_sampler = VK_NULL_HANDLE;
    m_fragment_functions.release_all();
    m_vertex_functions.release_all();
    // The set was built for the device that is going away. The drawing code tests m_textures for
    // null, and initResources makes a new set.
    m_textures.reset();
    m_locker.end_release();
}

// Takes a picture synchronously. A frame still being recorded is finished and handed back first;
// then m_draw_inline makes startNextFrame draw on the calling thread, because grab has to have its
// result when it returns.
QImage GpuPvwTaskRenderer::grab_frame()
{
    m_watcher.waitForFinished();
    frame_ready();
    m_draw_inline = true;
    QImage image = m_window->grab();
    m_draw_inline = false;
    return image;
}

void GpuPvwTaskRenderer::startNextFrame()
{
    // QVulkanWindow expects one frameReady for each startNextFrame; this flag records that the
    // call is still owed.
    m_frame_pending = true;
    if (m_draw_inline) {
        draw_frame();
        frame_ready();
        return;
    }
    // The pool thread only records commands. The watcher's finished signal brings control back to
    // the window's thread, where frame_ready makes the call that is owed.
    QFuture<void> future = QtConcurrent::run(QThreadPool::globalInstance(), [this] { draw_frame(); });
    m_watcher.setFuture(future);
}

void GpuPvwTaskRenderer::frame_ready()
{
    // Reached from the finished signal, grab_frame and stop_rendering; the flag lets the first one
    // hand the frame back and turns the others into no-ops.
    if (m_frame_pending) {
        m_frame_pending = false;
        m_window->frameReady();
    }
}

bool GpuPvwTaskRenderer::create_ui_pipelines()
{
    // The row order matters: the draw methods pick m_ui_pipelines by fixed index (0 for a flat
    // colour, 1 and 3 for the checkerboards), so moving a row changes what is drawn.
    for (size_t i = 0; i < kGpuPvwUiPipelines.size(); ++i) {
        const GpuPvwUiPipelineRow& row = kGpuPvwUiPipelines[i];
        VulkanFunctionEntry* v = m_vertex_functions.find_vertex(row.vertex);
        VulkanFunctionEntry* f = m_fragment_functions.find_fragment(row.fragment);
        if (!v || !f)
            return false;
        if (m_ui_pipelines[i].create_graphics_pipeline(m_instance, m_device, m_window->defaultRenderPass(), v, f,
                                                       VK_NULL_HANDLE, nullptr, 0,
                                                       VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, row.blend) != VK_SUCCESS)
            return false;
    }
    return true;
}

bool GpuPvwTaskRenderer::create_image_pipelines()
{
    // Starts from an empty map, so a repeated call does not leave old pipelines behind.
    for (VulkanPipeline* p : std::as_const(m_image_pipelines)) {
        p->release();
        delete p;
    }
    m_image_pipelines.clear();
    for (const GpuPvwImagePipelineRow& row : kGpuPvwImagePipelines) {
        const uint32_t mode_constant = row.mode;
        VulkanFunctionEntry* v = m_vertex_functions.find_vertex("vert_basic_copy");
        if (!v) {
            kit::debug_line() << "Fail to find vertex func";
            return false;
        }
        VulkanFunctionEntry* f = m_fragment_functions.find_fragment(row.fragment);
        if (!f) {
            kit::debug_line().noquote() << QString("Fail to find frag func : ") + row.fragment;
            return false;
        }
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        const QString frag(row.fragment);
        // The descriptor layout follows the number of textures: a row with 3 textures takes layout
        // 2. frag_fill_white samples nothing and keeps the null layout.
        if (frag.startsWith("frag_conv_") && row.textures >= 1 && row.textures <= 4)
            layout = m_descriptor_layouts[row.textures - 1].layout;
        else if (frag != "frag_fill_white")
            kit::debug_line().noquote() << "Unknown frag name for descriptor : " + frag;
        auto* p = new VulkanPipeline;
        if (p->create_graphics_pipeline(m_instance, m_device, m_window->defaultRenderPass(), v, f, layout, &mode_constant,
                                        sizeof(mode_constant), VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP,
                                        row.blend) != VK_SUCCESS) {
            kit::debug_line() << "Fail to create pipeline rgb shader";
            // The map takes ownership only after success, so a failed pipeline is cleaned up here.
            p->release();
            delete p;
            return false;
        }
        m_image_pipelines.insert(row.name, p);
    }
    // Inserting an existing name replaces its entry, so counting the map also reveals two rows
    // that share a name.
    if (m_image_pipelines.size() != kGpuPvwImagePipelineCount) {
        platform::log_debug("Invalid nb img pipelines : %lu (Expected : %d)\n", static_cast<unsigned long>(m_image_pipelines.size()),
               kGpuPvwImagePipelineCount);
        return false;
    }
    return true;
}

// Returns true when nothing on the GPU uses the renderer's objects any longer and they may be
// destroyed; on false the callers give up their change. When m_locker is not ready it returns at
// once without waiting for the drawing job, so callers that need the job ended must wait on
// m_watcher themselves.
bool GpuPvwTaskRenderer::stop_rendering()
{
    if (!m_locker.is_ready()) {
        kit::debug_line() << "No ressources force stop rendering";
        return true;
    }
    m_watcher.waitForFinished();
    // A recorded frame not yet handed back still references the textures
    // and the vertex buffer: submit it before anything is destroyed.
    frame_ready();
    // Handing the frame back submits it; only an idle queue shows that the submitted work is done
    // with the buffers and images.
    const VkResult r = m_dev->vkQueueWaitIdle(m_window->graphicsQueue());
    if (r != VK_SUCCESS) {
        platform::log_warning("Failed to wait queue : %d\n", r);
        return false;
    }
    return true;
}

// Brings the textures in line with m_state->displayed_frame and decides through m_error_draw
// whether draw_frame shows the image or a red area. The tiles in the state must already belong to
// this frame, as show_fetched_frame ensures by installing both together.
void GpuPvwTaskRenderer::refresh_textures()
{
    if (!m_locker.is_init_done()) {
        kit::debug_line() << "Can't refresh gpu tex before init";
        return;
    }
    if (!stop_rendering()) {
        kit::debug_line() << "Fail to stop refresh gpu tex";
        return;
    }
    const VideoFrame* frame = m_state->displayed_frame;
    if (!frame) {
        // Nothing read yet is no error: the image area stays empty until
        // the first frame arrives.
        m_error_draw = m_fetcher.is_busy() ? 0 : 1;
        return;
    }
    try {
        // Flags set on the source frame survive gpu_pvw_copy_frame and end up here as an error
        // text.
        if (frame->flags != 0)
            throw std::runtime_error(frame_error_text(frame->flags));
        // A frame left unconverted, or smaller than the source, does not
        // match the tiles: never copy past its planes.
        if (!gpu_pvw_frame_fits_layout(frame, m_state->tiles))
            throw std::runtime_error("Invalid pixel format");
        // When the textures already match the frame, the upload and the descriptor pools are left
        // as they are.
        if (m_textures->differs_from(frame) || !m_textures->has_textures()) {
            m_textures->rebuild(m_state->tiles);
            m_textures->upload(frame);
            m_textures->copy_to_images();
            uint32_t tiles = m_textures->tile_count();
            if (tiles == 0) {
                kit::debug_line() << "Warning no tile gpu tex";
                // Keeps the pools from being built for zero tiles.
                tiles = 1;
            }
            // All four pools are rebuilt, because the number of planes drawn depends on the
            // channel mode, which can change without another refresh. Each holds sets per tile and
            // per concurrent frame, so writing the sets of one frame leaves those of a frame in
            // flight alone.
            for (uint32_t n = 1; n <= 4; ++n)
                m_descriptor_pools[n - 1].rebuild(m_instance, m_device, m_descriptor_layouts[n - 1].layout,
                                                  static_cast<uint32_t>(m_frame_count), n, tiles);
        }
    } catch (...) {
        platform::log_error("Frame have error\n");
        // Failures stop here: callers get no exception, and the next frame shows the red area.
        m_error_draw = 1;
        return;
    }
    m_error_draw = m_textures->has_textures() ? 0 : 1;
}

void GpuPvwTaskRenderer::set_task(GpuPvwTaskSource* task, bool update)
{
    // Remembered even when the binding cannot go on yet; initSwapChainResources calls again with
    // this pointer once the GPU objects exist.
    m_task = task;
    if (!task) {
        kit::debug_line() << "Null task";
        return;
    }
    if (!m_locker.is_ready()) {
        kit::debug_line() << "Can't create all task data init not finish";
        return;
    }
    if (!stop_rendering()) {
        kit::debug_line() << "Fail to stop not set task";
        return;
    }
    const GpuPvwSourceInfo info = task->source_info();
    if (!info.has_video) {
        m_textures->release();
        kit::debug_line() << "INFO : No video task";
        return;
    }
    try {
        GpuPvwViewState& s = *m_state;
        s.source_width = info.width;
        s.source_height = info.height;
        s.image_width = info.width;
        s.image_height = info.height;
        // The same task keeps its reader and its picture, so setting it again only refreshes crop,
        // colours and vertices. has_reader also covers an earlier attempt where creating the
        // reader threw: m_reader_task was set by then, but there is no reader.
        if (!m_fetcher.has_reader() || m_reader_task != task) {
            // A new source: nothing of the previous one may stay on screen.
            m_fetcher.clear();
            // These pointers lead into the frame owned by m_shown, so they are cleared before it
            // is released.
            s.decoded_frame = s.displayed_frame = nullptr;
            s.current_frame_index = -1;
            m_shown.reset();
            m_textures->release();
            m_reader_task = task;
            m_fetcher.set_reader(task->create_frame_reader(), info);
            // The picture comes later through show_fetched_frame; until then the state has no
            // displayed frame.
            m_fetcher.request(0);
        }
        // The gizmos have to be in the state before rebuild_vertices, which builds the crop
        // outlines from it.
        gpu_pvw_build_gizmos(s, task->crop_items());
        gpu_pvw_set_source_colours(s, info);
        rebuild_vertices();
        refresh_textures();
        if (update)
            request_update();
    } catch (const std::bad_alloc&) {
        // A failed binding shows no image: the textures go, and the exception does not reach the
        // window's callbacks.
        m_textures->release();
        kit::debug_line() << "Error setting with task : OOM";
    } catch (const std::runtime_error& e) {
        m_textures->release();
        platform::log_debug("Error setting with task : %s\n", e.what());
    } catch (...) {
        m_textures->release();
        kit::debug_line() << "Unknown error setting with task";
    }
}

void GpuPvwTaskRenderer::release_task()
{
    // stop_rendering does not wait when the renderer is not ready, hence the separate wait for the
    // drawing job.
    if (m_locker.is_ready())
        stop_rendering();
    else
        m_watcher.waitForFinished();
    GpuPvwViewState& s = *m_state;
    // Drops a running or waiting read as well, so no late frame of the released task is delivered.
    m_fetcher.clear();
    s.decoded_frame = s.displayed_frame = nullptr;
    s.current_frame_index = -1;
    m_shown.reset();
    if (m_textures)
        m_textures->release();
    s.source_width = s.source_height = 0;
    s.image_width = s.image_height = 0;
    s.gizmos.clear();
    s.selected_gizmo = -1;
    s.mouse_action = OrvexGpuPvwAction_None;
    for (GpuPvwDrawRange& r : m_ranges)
        r = GpuPvwDrawRange{};
    m_error_draw = 0;
    // The task is not owned; forgetting the pointer keeps initSwapChainResources from binding it
    // again.
    m_task = nullptr;
    m_reader_task = nullptr;
}

void GpuPvwTaskRenderer::go_to_frame(uint32_t index)
{
    // Only asks for the frame: the picture on screen changes when the read ends and
    // show_fetched_frame runs. During a fast drag, positions in between may never be shown.
    m_fetcher.request(index);
    request_update();
}

void GpuPvwTaskRenderer::show_fetched_frame()
{
    // Null when the frame was already taken or the job gave no result; the current picture then
    // stays.
    std::shared_ptr<GpuPvwFetchedFrame> frame = m_fetcher.take_frame();
    if (!frame)
        return;
    // The drawing job reads the tiles and the displayed frame: it must end
    // before they change.
    if (m_locker.is_ready())
        stop_rendering();
    else
        m_watcher.waitForFinished();
    GpuPvwViewState& s = *m_state;
    gpu_pvw_free_tile_layout(&s.tiles);
    // Ownership of the tile array moves to the state: the struct is copied and the frame's own
    // layout is emptied, otherwise the frame's destructor would free the array still in use.
    s.tiles = frame->tiles;
    frame->tiles = GpuPvwTileLayout{};
    // Borrowed pointers; m_shown is what keeps the frame alive.
    s.decoded_frame = frame->decoded;
    s.displayed_frame = frame->displayed;
    s.current_frame_index = frame->index;
    // Releases the previous frame, which is why the state's pointers were changed first.
    m_shown = std::move(frame);
    try {
        // The new tiles need new quads and ranges. Running out of memory here is only logged, and
        // the textures are still refreshed.
        rebuild_vertices();
    } catch (const std::bad_alloc&) {
        kit::debug_line() << "ERR : Fail to allocate arr_vertex_edit_float_xyzuv";
    }
    refresh_textures();
    request_update();
}

void GpuPvwTaskRenderer::set_channel_mode(int mode)
{
    // Needs no upload: the next drawing job picks another pipeline and other planes for the
    // textures already there.
    m_state->channel_mode = mode;
    if (m_locker.is_ready())
        request_update();
}

void GpuPvwTaskRenderer::set_background_mode(int mode)
{
    m_state->background_mode = mode;
    if (m_locker.is_ready())
        request_update();
}

void GpuPvwTaskRenderer::set_clear_color(float r, float g, float b, float a)
{
    // Takes effect with the next frame drawn; unlike the mode setters, the colour setters do not
    // ask for one.
    m_state->clear_color = {r, g, b, a};
}

void GpuPvwTaskRenderer::set_fill_color(float r, float g, float b, float a)
{
    m_state->fill_color = {r, g, b, a};
}

void GpuPvwTaskRenderer::set_checkerboard_colors(float r1, float g1, float b1, float a1, float r2, float g2, float b2,
                                                 float a2)
{
    m_state->checker_color_1 = {r1, g1, b1, a1};
    m_state->checker_color_2 = {r2, g2, b2, a2};
}

// View operations: each rebuilds the vertices and asks for a frame; none
// acts while no image is bound.
void GpuPvwTaskRenderer::center_view()
{
    if (!gpu_pvw_has_image(*m_state))
        return;
    gpu_pvw_center_view(*m_state);
    rebuild_vertices();
    request_update();
}

void GpuPvwTaskRenderer::fit_view()
{
    if (!gpu_pvw_has_image(*m_state))
        return;
    gpu_pvw_fit_view(*m_state);
    rebuild_vertices();
    request_update();
}

void GpuPvwTaskRenderer::set_zoom_choice(int choice)
{
    if (!gpu_pvw_has_image(*m_state))
        return;
    gpu_pvw_set_zoom_choice(*m_state, choice);
    rebuild_vertices();
    request_update();
}

int GpuPvwTaskRenderer::get_zoom_choice() const
{
    return gpu_pvw_get_zoom_choice(*m_state);
}

void GpuPvwTaskRenderer::zoom_in()
{
    // Uses the centre of the view as the fixed point; the check for a bound image is made in
    // zoom_in_at.
    zoom_in_at(gpu_pvw_view_center(*m_state));
}

void GpuPvwTaskRenderer::zoom_in_at(QPointF point)
{
    if (!gpu_pvw_has_image(*m_state))
        return;
    gpu_pvw_zoom_in_at(*m_state, point);
    rebuild_vertices();
    request_update();
}

void GpuPvwTaskRenderer::zoom_out()
{
    zoom_out_at(gpu_pvw_view_center(*m_state));
}

void GpuPvwTaskRenderer::zoom_out_at(QPointF point)
{
    if (!gpu_pvw_has_image(*m_state))
        return;
    gpu_pvw_zoom_out_at(*m_state, point);
    rebuild_vertices();
    request_update();
}

void GpuPvwTaskRenderer::zoom_by(float step)
{
    zoom_by_at(step, gpu_pvw_view_center(*m_state));
}

void GpuPvwTaskRenderer::zoom_by_at(float step, QPointF point)
{
    if (!gpu_pvw_has_image(*m_state))
        return;
    gpu_pvw_zoom_by_at(*m_state, step, point);
    rebuild_vertices();
    request_update();
}

int GpuPvwTaskRenderer::handle_at(QPointF point) const
{
    return gpu_pvw_handle_at(*m_state, point);
}

int GpuPvwTaskRenderer::crop_at(QPointF point)
{
    return gpu_pvw_crop_at(*m_state, point);
}

void GpuPvwTaskRenderer::mouse_pressed(QPointF point)
{
    gpu_pvw_mouse_pressed(*m_state, point);
}

void GpuPvwTaskRenderer::mouse_dragged(QPointF point, bool shift, bool ctrl)
{
    GpuPvwCropEdges edges;
    // The state decides what the drag means. Panning moves vertices, so it redraws here; an edited
    // crop is only reported to the window, and the gizmos in the state are rebuilt when set_task
    // runs again.
    const int result = gpu_pvw_mouse_dragged(*m_state, point, shift, ctrl, &edges);
    if (result == GpuPvwDrag_Panned) {
        rebuild_vertices();
        request_update();
    } else if (result == GpuPvwDrag_CropEdited) {
        auto* crop = new CropItem(nullptr);
        crop->mode = OrvexCropMode_EdgesCrop;
        crop->crop_1 = edges.left;
        crop->crop_2 = edges.top;
        crop->crop_3 = edges.right;
        crop->crop_4 = edges.bottom;
        auto* window = qobject_cast<ViewTaskGPUPreview*>(m_window);
        // Until it is handed over, the item belongs to this method. It is deleted when the size is
        // not valid or when the window is not a ViewTaskGPUPreview, where the cast gives null.
        if (!crop->has_valid_size() || !window) {
            kit::debug_line() << "DEV ?? : Invalid crop updated : " << *crop;
            delete crop;
            return;
        }
        // The receiver owns the item.
        window->notify_selected_crop(crop);
    }
}

void GpuPvwTaskRenderer::end_mouse_action()
{
    m_state->mouse_action = OrvexGpuPvwAction_None;
}

void GpuPvwTaskRenderer::middle_mouse_pressed(QPointF point)
{
    gpu_pvw_middle_mouse_pressed(*m_state, point);
}

void GpuPvwTaskRenderer::middle_mouse_dragged(QPointF point)
{
    gpu_pvw_middle_mouse_dragged(*m_state, point);
    rebuild_vertices();
    request_update();
}

bool GpuPvwTaskRenderer::set_space_pan(bool on)
{
    // The result tells whether the flag changed, so setting the same value twice returns false the
    // second time.
    if (m_state->space_pan == on)
        return false;
    m_state->space_pan = on;
    return true;
}

QString GpuPvwTaskRenderer::take_snapshot(const SnapshotParams& params)
{
    // The drawing job reads the same decoded frame; it is only read here.
    m_watcher.waitForFinished();
    return gpu_pvw_take_snapshot(*m_state, params);
}

// ---------------------------------------------------------------------------

int GpuPvwTaskRenderer::ensure_vertex_buffer(uint64_t n)
{
    // A buffer that is large enough is reused and only its used size changes. Otherwise it is
    // destroyed and replaced, so callers must have drained the queue before asking for more than
    // the capacity.
    if (m_vertex_buffer.buffer != VK_NULL_HANDLE && m_vertex_buffer.capacity >= n) {
        m_vertex_buffer.used = n;
        return 0;
    }
    destroy_vertex_buffer();
    if (n == 0) {
        kit::debug_line() << "Buffer creation failed : Can't create vertex buf zero";
        return VK_ERROR_UNKNOWN;
    }
    m_vertex_buffer.used = n;
    // Rounds up to a multiple of the alignment: with n = 100 and alignment 64, (100 + 63) / 64 =
    // 2, which gives 128 bytes.
    m_vertex_buffer.capacity = (n + m_buffer_alignment - 1) / m_buffer_alignment * m_buffer_alignment;
    m_vertex_buffer.device = m_device;
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = m_vertex_buffer.capacity;
    info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (m_dev->vkCreateBuffer(m_device, &info, nullptr, &m_vertex_buffer.buffer) != VK_SUCCESS) {
        kit::debug_line() << "Buffer creation failed (13)";
        m_vertex_buffer = VulkanVertexBuffer{};
        return VK_ERROR_UNKNOWN;
    }
    VkMemoryRequirements req{};
    m_dev->vkGetBufferMemoryRequirements(m_device, m_vertex_buffer.buffer, &req);
    VkMemoryAllocateInfo ainfo{};
    ainfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ainfo.allocationSize = req.size;
    // The type Qt offers here is host visible and coherent, so rebuild_vertices can write through
    // a mapping without a flush.
    uint32_t type = m_window->hostVisibleMemoryIndex();
    if (!(req.memoryTypeBits & (1u << type))) {
        for (int i = 31; i >= 0; --i) {
            if (req.memoryTypeBits & (1u << i)) {
                type = static_cast<uint32_t>(i);
                break;
            }
        }
    }
    ainfo.memoryTypeIndex = type;
    const VkResult r = m_dev->vkAllocateMemory(m_device, &ainfo, nullptr, &m_vertex_buffer.memory);
    if (r != VK_SUCCESS) {
        platform::log_debug("Failed to allocate memory: %s\n", vk_result_name(r));
        // Also frees the buffer created above and resets the record, so the next call starts anew.
        destroy_vertex_buffer();
        return r;
    }
    if (m_dev->vkBindBufferMemory(m_device, m_vertex_buffer.buffer, m_vertex_buffer.memory, 0) != VK_SUCCESS) {
        kit::debug_line() << "Memory bind failed (15)";
        destroy_vertex_buffer();
        return VK_ERROR_UNKNOWN;
    }
    return 0;
}

void GpuPvwTaskRenderer::destroy_vertex_buffer()
{
    if (m_dev && m_device) {
        if (m_vertex_buffer.buffer)
            m_dev->vkDestroyBuffer(m_device, m_vertex_buffer.buffer, nullptr);
        if (m_vertex_buffer.memory)
            m_dev->vkFreeMemory(m_device, m_vertex_buffer.memory, nullptr);
    }
    // A capacity of 0 and null handles make the next ensure_vertex_buffer allocate again and keep
    // the draw methods from binding a destroyed buffer.
    m_vertex_buffer = VulkanVertexBuffer{};
}

void GpuPvwTaskRenderer::rebuild_vertices()
{
    // Recomputes the geometry from the state and copies it to the GPU: gpu_pvw_build_vertices
    // fills m_vertices and the ranges that tell the draw methods where each part starts. It has to
    // run after changes to the view, the tiles or the gizmos. Before the renderer is ready it does
    // nothing, and set_task calls it again later.
    if (!m_locker.is_ready()) {
        kit::debug_line() << "Can't refresh vertex before end of init";
        return;
    }
    // The drawing job reads the ranges and the vertex buffer.
    m_watcher.waitForFinished();
    const QSize size = view_size();
    m_state->view_width = size.width();
    m_state->view_height = size.height();
    if (!gpu_pvw_build_vertices(*m_state, &m_vertices, &m_ranges))
        return;
    const uint64_t bytes = static_cast<uint64_t>(m_vertices.count) * kGpuPvwVertexBytes;
    // Vulkan does not allow a mapping of zero bytes, so an empty result ends here.
    if (bytes == 0) {
        kit::debug_line() << "Can't copy 0 bytes";
        return;
    }
    if (!m_vertices.data) {
        kit::debug_line() << "Invalid vertex data arr";
        return;
    }
    if (bytes > m_vertex_buffer.capacity || m_vertex_buffer.buffer == VK_NULL_HANDLE) {
        // Frames still in flight read the old buffer.
        if (!stop_rendering()) {
            kit::debug_line() << "Fail to copy new vertex data";
            return;
        }
    }
    // Growing destroys the old buffer, which is why the queue was drained above. Otherwise this
    // only updates the used size, which is the length mapped below.
    if (ensure_vertex_buffer(bytes) != 0) {
        kit::debug_line() << "Fail to copy new vertex data";
        return;
    }
    void* mapped = nullptr;
    if (m_dev->vkMapMemory(m_device, m_vertex_buffer.memory, 0, m_vertex_buffer.used, 0, &mapped) != VK_SUCCESS) {
        kit::debug_line() << "Memory map failed (40)";
        kit::debug_line() << "Fail to copy new vertex data";
        return;
    }
    std::memcpy(mapped, m_vertices.data, bytes);
    m_dev->vkUnmapMemory(m_device, m_vertex_buffer.memory);
}

// ---------------------------------------------------------------------------
// Drawing job (pool thread).

void GpuPvwTaskRenderer::draw_flat(VkCommandBuffer cb, const VulkanPipeline& pipeline, const void* push,
                                   uint32_t push_size, const GpuPvwDrawRange& range)
{
    // Records one run of vertices in a single colour or pattern without textures. The pushed bytes
    // must match the range registered for the pipeline's fragment shader.
    if (pipeline.pipeline == VK_NULL_HANDLE) {
        kit::debug_line() << "Invalid pipeline";
        return;
    }
    // A negative first marks a part that has no vertices, such as the handles when no crop is
    // selected.
    if (range.first < 0 || m_vertex_buffer.buffer == VK_NULL_HANDLE)
        return;
    m_dev->vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
    const VkDeviceSize offset = 0;
    m_dev->vkCmdBindVertexBuffers(cb, 0, 1, &m_vertex_buffer.buffer, &offset);
    if (push && push_size)
        m_dev->vkCmdPushConstants(cb, pipeline.layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, push_size, push);
    m_dev->vkCmdDraw(cb, static_cast<uint32_t>(range.count), 1, static_cast<uint32_t>(range.first), 0);
}

void GpuPvwTaskRenderer::draw_background(VkCommandBuffer cb)
{
    // Only the image's own quad is painted; the area around it keeps the clear colour.
    const GpuPvwDrawRange& range = m_ranges[GpuPvwDrawRange_Image];
    if (range.first < 0)
        return;
    const GpuPvwViewState& s = *m_state;
    switch (s.background_mode) {
    case GpuPvwTaskRenderer_BackgroundMode_Black: {
        const float c[4] = {0, 0, 0, 1};
        draw_flat(cb, m_ui_pipelines[0], c, 16, range);
        break;
    }
    case GpuPvwTaskRenderer_BackgroundMode_White:
    case GpuPvwTaskRenderer_BackgroundMode_CustomColor: {
        const float c[4] = {s.fill_color[0], s.fill_color[1], s.fill_color[2], 1};
        draw_flat(cb, m_ui_pipelines[0], c, 16, range);
        break;
    }
    case GpuPvwTaskRenderer_BackgroundMode_Checkerboard: draw_flat(cb, m_ui_pipelines[1], nullptr, 0, range); break;
    case GpuPvwTaskRenderer_BackgroundMode_CustomCheckerboard: {
        // The first colour fills floats 0 to 3 and the second floats 4 to 7, the 32 bytes
        // registered for this shader.
        float c[8];
        std::memcpy(c, s.checker_color_1.data(), 16);
        std::memcpy(c + 4, s.checker_color_2.data(), 16);
        draw_flat(cb, m_ui_pipelines[3], c, 32, range);
        break;
    }
    default: break;
    }
}

// Points the descriptor sets of this frame slot at the textures of each tile. draw_frame calls it
// before recording, since sets must not be rewritten once a recorded command buffer refers to
// them.
void GpuPvwTaskRenderer::update_descriptor_sets(int frame)
{
    if (!m_textures || !m_textures->has_textures())
        return;
    const GpuPvwViewState& s = *m_state;
    // Made from the same values as in draw_image, so both methods settle on the same pool.
    const GpuPvwPipelineChoice choice = gpu_pvw_choose_pipeline(s.displayed_frame, s.channel_mode, s.has_alpha != 0,
                                                                s.alpha_mode, gpu_pvw_range_code(s));
    if (choice.plane_count() == 0)
        return;
    const uint32_t tiles = m_textures->tile_count();
    for (uint32_t t = 0; t < tiles; ++t) {
        std::vector<const VkDescriptorImageInfo*> infos;
        for (int p : choice.planes) {
            // Negative entries are unused places: planes 0 and 1 followed by -1 give two infos and
            // so pool 1.
            if (p < 0)
                continue;
            const VkDescriptorImageInfo* d = m_textures->descriptor_of(t, static_cast<uint32_t>(p));
            if (!d) {
                platform::log_debug("Invalid descriptor for tile : %d ; plane : %d\n", t, p);
                continue;
            }
            infos.push_back(d);
        }
        if (infos.empty()) {
            if (t != 0)
                kit::debug_line() << "Invalid tile info";
            return;
        }
        // There are four pools, for one to four textures, so the count is checked before it is
        // used as an index.
        if (infos.size() > 4) {
            platform::log_debug("unknown plane count : %d\n", static_cast<int>(infos.size()));
            return;
        }
        VulkanDescriptorPool& pool = m_descriptor_pools[infos.size() - 1];
        try {
            pool.write_sets(t, static_cast<uint32_t>(frame), infos);
        } catch (const std::exception&) {
            return;
        }
    }
}

// Draws each tile as its own quad with its own descriptor set, all through the one pipeline chosen
// for the frame's format and the channel mode.
void GpuPvwTaskRenderer::draw_image(VkCommandBuffer cb)
{
    const GpuPvwViewState& s = *m_state;
    const GpuPvwPipelineChoice choice = gpu_pvw_choose_pipeline(s.displayed_frame, s.channel_mode, s.has_alpha != 0,
                                                                s.alpha_mode, gpu_pvw_range_code(s));
    const int planes = choice.plane_count();
    // Stays null for a choice without planes; the tiles are then drawn with no descriptor set
    // bound.
    VulkanDescriptorPool* pool = planes >= 1 && planes <= 4 ? &m_descriptor_pools[planes - 1] : nullptr;
    VulkanPipeline* pipeline = m_image_pipelines.value(choice.name, nullptr);
    if (!pipeline) {
        kit::debug_line().noquote() << "Fail to find pipeline : " + choice.name;
        return;
    }
    const GpuPvwDrawRange& range = m_ranges[GpuPvwDrawRange_Tiles];
    if (range.first < 0) {
        kit::debug_line() << "Unset draw info tile";
        return;
    }
    if (pipeline->pipeline == VK_NULL_HANDLE) {
        kit::debug_line() << "Invalid pipeline";
        return;
    }
    m_dev->vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->pipeline);
    // Only the Y'CbCr shaders have a push constant range for the matrix.
    if (choice.yuv) {
        const std::array<float, 4> matrix = gpu_pvw_yuv_matrix(s.colours.matrix);
        m_dev->vkCmdPushConstants(cb, pipeline->layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, kGpuPvwYuvMatrixBytes,
            matrix.data());
    }
    const VkDeviceSize offset = 0;
    m_dev->vkCmdBindVertexBuffers(cb, 0, 1, &m_vertex_buffer.buffer, &offset);
    // Four vertices make a tile, so a range of 24 holds 6 quads. The smaller count wins, which
    // keeps the loop inside both the tile list and the vertices built.
    const uint32_t tiles = std::min<uint32_t>(s.tiles.count, static_cast<uint32_t>(range.count / 4));
    const int frame = m_window->currentFrame();
    for (uint32_t t = 0; t < tiles; ++t) {
        if (pool) {
            const VkDescriptorSet set = pool->set_of(t, static_cast<uint32_t>(frame));
            if (set == VK_NULL_HANDLE) {
                kit::debug_line() << "No descriptor";
                continue;
            }
            m_dev->vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->layout, 0, 1, &set, 0,
                                           nullptr);
        }
        // Tile 2 of a range that starts at vertex 4 begins at 4 + 4 * 2 = 12.
        m_dev->vkCmdDraw(cb, 4, 1, static_cast<uint32_t>(range.first) + 4 * t, 0);
    }
}

// Records one whole frame: descriptor sets, render pass, background, image or error area, gizmos.
// The early returns record nothing, but the frame is still handed back, because startNextFrame
// arranges that independently of the result.
void GpuPvwTaskRenderer::draw_frame()
{
    const bool ready = m_locker.is_ready();
    if (!ready)
        kit::debug_line() << "DEV ?? : Not init in draw";
    const QSize size = m_window->swapChainImageSize();
    if (size.width() <= 0 || size.height() <= 0) {
        kit::debug_line() << "Swap chain not initialized";
        return;
    }
    VkFramebuffer framebuffer = m_window->currentFramebuffer();
    if (framebuffer == VK_NULL_HANDLE) {
        kit::debug_line() << "No frame buffer, ignore drawing";
        return;
    }
    if (ready)
        update_descriptor_sets(m_window->currentFrame());

    const std::array<float, 4>& cc = m_state->clear_color;
    // The window's render pass has a colour and a depth attachment, and with multisampling a third
    // one for the multisampled colour, hence 2 or 3 clear values below.
    VkClearValue clear[3]{};
    clear[0].color = {{cc[0], cc[1], cc[2], cc[3]}};
    clear[1].depthStencil = {1.0f, 0};
    clear[2].color = clear[0].color;
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = m_window->defaultRenderPass();
    begin.framebuffer = framebuffer;
    begin.renderArea.extent = {static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height())};
    begin.clearValueCount = m_window->sampleCountFlagBits() > VK_SAMPLE_COUNT_1_BIT ? 3 : 2;
    begin.pClearValues = clear;
    VkCommandBuffer cb = m_window->currentCommandBuffer();
    m_dev->vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
    // Without resources the pass only clears, so the image still reaches
    // the layout it is presented in.
    if (ready) {
        // In device pixels, unlike view_size, because the framebuffer has the full swap chain
        // size.
        VkViewport viewport{0, 0, static_cast<float>(size.width()), static_cast<float>(size.height()), 0, 1};
        m_dev->vkCmdSetViewport(cb, 0, 1, &viewport);
        VkRect2D scissor{{0, 0}, {static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height())}};
        m_dev->vkCmdSetScissor(cb, 0, 1, &scissor);
        draw_background(cb);
        // The red fill takes the place of the image on the same quad; the gizmos are drawn over
        // either one.
        if (m_error_draw) {
            const GpuPvwDrawRange& range = m_ranges[GpuPvwDrawRange_Image];
            if (range.first >= 0) {
                const float red[4] = {1, 0, 0, 1};
                draw_flat(cb, m_ui_pipelines[0], red, 16, range);
            }
        } else if (m_textures && m_textures->has_textures()) {
            draw_image(cb);
        }
        draw_crop_gizmos(cb);
    }
    m_dev->vkCmdEndRenderPass(cb);
}

void GpuPvwTaskRenderer::draw_crop_gizmos(VkCommandBuffer cb)
{
    const GpuPvwDrawRange& outlines = m_ranges[GpuPvwDrawRange_CropOutlines];
    if (outlines.first < 0)
        return;
    const VulkanPipeline& pipeline = m_ui_pipelines[0];
    if (pipeline.pipeline == VK_NULL_HANDLE) {
        kit::debug_line() << "Invalid pipeline";
        return;
    }
    const GpuPvwViewState& s = *m_state;
    const GpuPvwCropGizmo* selected = nullptr;
    int selected_index = -1;
    // Outlines lie in the order of s.gizmos with 10 vertices each, so gizmo 2 starts 20 vertices
    // after the first. The selected one is skipped here and drawn last, so it ends up above the
    // others.
    for (size_t i = 0; i < s.gizmos.size(); ++i) {
        const GpuPvwCropGizmo& g = s.gizmos[i];
        if (g.selected) {
            selected = &g;
            selected_index = static_cast<int>(i);
            continue;
        }
        const float c[4] = {g.colour[0], g.colour[1], g.colour[2], 1};
        draw_flat(cb, pipeline, c, 16, GpuPvwDrawRange{outlines.first + 10 * static_cast<int>(i), 10});
    }
    if (!selected)
        return;
    const float c[4] = {selected->colour[0], selected->colour[1], selected->colour[2], 1};
    draw_flat(cb, pipeline, c, 16, GpuPvwDrawRange{outlines.first + 10 * selected_index, 10});
    // The fill, like the handles, exists for one gizmo only and therefore has a range of its own
    // instead of a position per gizmo.
    const GpuPvwDrawRange& fill = m_ranges[GpuPvwDrawRange_SelectedFill];
    if (fill.first >= 0) {
        const float f[4] = {selected->colour[0], selected->colour[1], selected->colour[2], 0.3f};
        draw_flat(cb, pipeline, f, 16, fill);
    }
    const GpuPvwDrawRange& handles = m_ranges[GpuPvwDrawRange_Handles];
    if (selected->editable && handles.first >= 0) {
        const float white[4] = {1, 1, 1, 1};
        // Nine handles of 4 vertices each: handle 8 starts 32 vertices into the range.
        for (int h = 0; h < 9; ++h)
            draw_flat(cb, pipeline, white, 16, GpuPvwDrawRange{handles.first + 4 * h, 4});
    }
}
