// Manual check of the preview's drawing: draws one frame of SOURCE (with
// the task's crops) in a window and writes what the window shows, channels
// in R, G, B order, to OUT.png.
//   preview_grab SOURCE OUT.png [--frame N] [--size WxH] [--bg 0-4]
//                [--channels 0-2] [--zoom 0-6]
// The frame is read on a pool thread and shown when its read ends: the
// window is read once that frame was drawn. With Khronos' validation layer
// installed it runs with it on. Exit codes: 0 written, 1 usage, 2 source
// unreadable, 3 no window or no frame shown, 4 OUT.png not written,
// 5 written but the validation layer reported errors.

#include "queue/rq_task.h"
#include "settings/global_settings.h"
#include "ui/preview/gpu_pvw_rq_task_source.h"
#include "ui/preview/gpu_pvw_task_renderer.h"
#include "ui/preview/view_task_gpu_preview.h"
#include "vulkan_validation.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QStringList>
#include <QVulkanInstance>

#include <cstdio>
#include <functional>

namespace {

bool wait_for(const std::function<bool()>& cond, int timeout_ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void colour(const QColor& c, float out[4])
{
    out[0] = float(c.redF());
    out[1] = float(c.greenF());
    out[2] = float(c.blueF());
    out[3] = float(c.alphaF());
}

int usage()
{
    std::fprintf(stderr, "Usage: preview_grab SOURCE OUT.png [--frame N] [--size WxH] [--bg 0-4] [--channels 0-2] "
                         "[--zoom 0-6]\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return usage();
    uint32_t frame = 0;
    int width = 640, height = 360, bg = 0, channels = 0, zoom = 0;
    for (int i = 3; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        bool ok = true;
        if (key == "--frame") {
            frame = value.toUInt(&ok);
        } else if (key == "--size") {
            const QStringList wh = value.split('x');
            ok = wh.size() == 2;
            if (ok) {
                width = wh[0].toInt(&ok);
                if (ok)
                    height = wh[1].toInt(&ok);
            }
            ok = ok && width > 0 && height > 0;
        } else if (key == "--bg") {
            bg = value.toInt(&ok);
            ok = ok && bg >= 0 && bg <= 4;
        } else if (key == "--channels") {
            channels = value.toInt(&ok);
            ok = ok && channels >= 0 && channels <= 2;
        } else if (key == "--zoom") {
            zoom = value.toInt(&ok);
            ok = ok && zoom >= 0 && zoom <= 6;
        } else {
            ok = false;
        }
        if (!ok)
            return usage();
    }

    QVulkanInstance instance;
    const vkcheck::Created created = vkcheck::create_validated(instance);
    if (created == vkcheck::Created::Failed) {
        std::fprintf(stderr, "Vulkan instance creation failed\n");
        return 3;
    }
    if (created == vkcheck::Created::NoLayer)
        std::fprintf(stderr, "Vulkan validation layer missing: the drawing is not validated\n");
    GlobalSettings settings;
    RqTask task(nullptr, args[1], &settings);
    if (!task.load_error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(task.load_error));
        return 2;
    }
    GpuPvwRqTaskSource source(&task);
    ViewTaskGPUPreview window;
    window.setVulkanInstance(&instance);
    window.resize(width, height);
    window.show();
    if (!wait_for([&] { return window.isValid() && window.renderer() && window.swapChainImageSize() == QSize(width, height); },
                  60000)) {
        std::fprintf(stderr, "The Vulkan window did not come up\n");
        return 3;
    }
    GpuPvwTaskRenderer* r = window.renderer();
    float c1[4], c2[4];
    colour(settings.ui_letterbox_pillarbox_color, c1);
    r->set_clear_color(c1[0], c1[1], c1[2], c1[3]);
    colour(settings.ui_custom_bg_color, c1);
    r->set_fill_color(c1[0], c1[1], c1[2], c1[3]);
    colour(settings.ui_custom_checkerboard_color_1, c1);
    colour(settings.ui_custom_checkerboard_color_2, c2);
    r->set_checkerboard_colors(c1[0], c1[1], c1[2], c1[3], c2[0], c2[1], c2[2], c2[3]);
    r->set_background_mode(bg);
    r->set_channel_mode(channels);
    r->set_task(&source, true);
    r->set_zoom_choice(zoom);
    r->go_to_frame(frame);
    // The read of the frame ends on a pool thread; the renderer shows the
    // frame when it hears of it, on this thread. Then the drawing of it.
    if (!wait_for([&] { return !r->is_frame_loading(); }, 60000) || r->state().current_frame_index < 0) {
        std::fprintf(stderr, "No frame of %s was shown%s%s\n", qPrintable(args[1]),
                     r->error_text().isEmpty() ? "" : ": ", qPrintable(r->error_text()));
        r->release_task();
        return 3;
    }
    wait_for([&] { return !r->is_frame_pending(); }, 20000);
    QImage img = r->grab_frame();
    if (window.colorFormat() == VK_FORMAT_B8G8R8A8_UNORM)
        img = img.rgbSwapped(); // Qt hands the BGRA swap chain over unswapped
    img = img.convertToFormat(QImage::Format_RGB888);
    r->release_task();
    if (!img.save(args[2], "PNG")) {
        std::fprintf(stderr, "Can't write %s\n", qPrintable(args[2]));
        return 4;
    }
    if (!r->error_text().isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(r->error_text()));
    // The swap chain goes before its surface: the end is validated too.
    window.destroy();
    QString first;
    if (const int errors = vkcheck::take_errors(&first); errors > 0) {
        std::fprintf(stderr, "%d Vulkan validation errors, first: %s\n", errors, qPrintable(first));
        return 5;
    }
    return 0;
}
