// Test program of the preview's drawing: one Vulkan window for the whole
// program (pipelines are slow to build under the sanitizers), on the xcb
// platform of an X server (Xvfb in CI) with the validation layer on. Any
// validation error fails the test that was running.

#include "gpu_test_support.h"
#include "tests/ui/qt_messages.h"
#include "test_support.h"
#include "ui/preview/gpu_pvw_task_renderer.h"
#include "ui/preview/view_task_gpu_preview.h"

#include <QElapsedTimer>
#include <QApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QVulkanInstance>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>


namespace {

std::atomic<int> g_validation_errors{0};
QMutex g_validation_lock;
QStringList g_validation_texts;

bool debug_filter(VkDebugReportFlagsEXT flags, VkDebugReportObjectTypeEXT, uint64_t, size_t, int32_t,
                  const char* prefix, const char* message)
{
    if (flags & VK_DEBUG_REPORT_ERROR_BIT_EXT) {
        ++g_validation_errors;
        QMutexLocker lock(&g_validation_lock);
        g_validation_texts.append(QString("%1: %2").arg(prefix, message));
    }
    return false; // still printed by Qt
}

void message_handler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    uitest::record_message(msg);
    static const bool verbose = qEnvironmentVariableIsSet("PVW_TEST_VERBOSE");
    if (type != QtDebugMsg || verbose)
        std::fprintf(stderr, "Qt: %s\n", msg.toLocal8Bit().constData());
}

// Fails the running test on validation errors reported during it.
class ValidationListener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        const int n = g_validation_errors.exchange(0);
        QMutexLocker lock(&g_validation_lock);
        if (n > 0)
            ADD_FAILURE() << n << " Vulkan validation errors, first: " << g_validation_texts.value(0).toStdString();
        g_validation_texts.clear();
    }
};

} // namespace

namespace gputest {

ViewTaskGPUPreview* g_window = nullptr;
QVulkanInstance* g_instance = nullptr;

bool wait_until(const std::function<bool()>& cond, int timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace gputest

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qInstallMessageHandler(message_handler);
    uitest::record_library_lines();
    QApplication app(argc, argv);

    QVulkanInstance instance;
    const bool have_validation = instance.supportedLayers().contains("VK_LAYER_KHRONOS_validation");
    if (have_validation)
        instance.setLayers({"VK_LAYER_KHRONOS_validation"});
    instance.installDebugOutputFilter(debug_filter);
    const bool created = instance.create();
    if (!created || !have_validation) {
        // A missing device or layer is a failure, never a silent skip.
        std::fprintf(stderr, "Vulkan %s\n", created ? "validation layer missing" : "instance creation failed");
        return 1;
    }

    gputest::g_instance = &instance;
    ViewTaskGPUPreview window;
    window.setVulkanInstance(&instance);
    window.resize(gputest::kDefaultWidth, gputest::kDefaultHeight);
    window.show();
    gputest::g_window = &window;
    const bool ready = gputest::wait_until(
        [&] {
            return window.isValid() && window.renderer() &&
                   window.swapChainImageSize() == QSize(gputest::kDefaultWidth, gputest::kDefaultHeight);
        },
        60000);
    if (!ready) {
        std::fprintf(stderr, "Vulkan window did not come up\n");
        return 1;
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new ValidationListener);
    const int result = RUN_ALL_TESTS();
    window.destroy();
    gputest::g_window = nullptr;
    const int late_errors = g_validation_errors.load();
    if (late_errors > 0) {
        std::fprintf(stderr, "%d Vulkan validation errors while closing\n", late_errors);
        return 1;
    }
    return result;
}
