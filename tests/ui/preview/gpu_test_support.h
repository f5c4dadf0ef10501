#pragma once
// Helpers of the drawing tests: the shared window, binding a source and
// reading the window back as RGB.

#include "preview_test_support.h"
#include "ui/preview/gpu_pvw_task_renderer.h"
#include "ui/preview/view_task_gpu_preview.h"

#include <QCoreApplication>
#include <QImage>
#include <QVulkanInstance>

#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <functional>
#include <vector>

namespace gputest {

constexpr int kDefaultWidth = 128;
constexpr int kDefaultHeight = 96;

extern ViewTaskGPUPreview* g_window;
extern QVulkanInstance* g_instance;
bool wait_until(const std::function<bool()>& cond, int timeout_ms);

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // 3 bytes per pixel
    Rgb at(int x, int y) const
    {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

inline GpuPvwTaskRenderer* renderer()
{
    return g_window->renderer();
}

// Resizes the window and waits for a swap chain of that size.
inline bool resize_window(int w, int h)
{
    if (g_window->swapChainImageSize() == QSize(w, h))
        return true;
    g_window->resize(w, h);
    return wait_until(
        [&] {
            g_window->requestUpdate();
            return g_window->swapChainImageSize() == QSize(w, h) && !renderer()->is_frame_pending();
        },
        20000);
}

// Waits until the frame asked last was read and shown.
inline bool wait_frame(GpuPvwTaskRenderer* r)
{
    return wait_until([r] { return !r->is_frame_loading(); }, 60000);
}

// Asks for a frame and waits until it is shown.
inline bool go_to(GpuPvwTaskRenderer* r, uint32_t index)
{
    r->go_to_frame(index);
    return wait_frame(r);
}

// The next frame of a window, channels in R, G, B order.
inline Picture grab(ViewTaskGPUPreview* window)
{
    wait_until([&] { return !window->renderer()->is_frame_pending(); }, 20000);
    QImage img = window->renderer()->grab_frame();
    if (window->colorFormat() == VK_FORMAT_B8G8R8A8_UNORM)
        img = img.rgbSwapped(); // Qt hands the BGRA swap chain over unswapped
    img = img.convertToFormat(QImage::Format_RGB888);
    if (qEnvironmentVariableIsSet("PVW_TEST_SAVE"))
        img.save(QString("/tmp/pvw_grab_%1_%2x%3.png").arg(img.width()).arg(window->swapChainImageSize().width()).arg(window->size().width()));
    Picture p;
    p.width = img.width();
    p.height = img.height();
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y)
        std::memcpy(&p.rgb[static_cast<size_t>(y) * p.width * 3], img.constScanLine(y), static_cast<size_t>(p.width) * 3);
    return p;
}

inline Picture grab()
{
    return grab(g_window);
}

struct ViewSetup {
    int channel_mode = 0;
    int background_mode = 0;
    std::array<float, 4> clear{0, 0, 0, 1}; // "ui_letterbox_pillarbox_color" default: opaque black
    std::array<float, 4> fill{27 / 255.f, 43 / 255.f, 54 / 255.f, 1};
    std::array<float, 4> checker1{1, 1, 1, 1};
    std::array<float, 4> checker2{228 / 255.f, 85 / 255.f, 87 / 255.f, 1};
};

// Binds a source in a window of the given size and reads one frame back.
inline Picture show(GpuPvwTaskSource* source, int w, int h, const ViewSetup& setup = {})
{
    resize_window(w, h);
    GpuPvwTaskRenderer* r = renderer();
    r->set_clear_color(setup.clear[0], setup.clear[1], setup.clear[2], setup.clear[3]);
    r->set_fill_color(setup.fill[0], setup.fill[1], setup.fill[2], setup.fill[3]);
    r->set_checkerboard_colors(setup.checker1[0], setup.checker1[1], setup.checker1[2], setup.checker1[3],
                               setup.checker2[0], setup.checker2[1], setup.checker2[2], setup.checker2[3]);
    r->set_channel_mode(setup.channel_mode);
    r->set_background_mode(setup.background_mode);
    r->set_task(source, true);
    r->fit_view();
    wait_frame(r);
    return grab();
}

// PSNR of two RGB pictures of one size over all channels.
inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    const double mse = se / a.size();
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace gputest
