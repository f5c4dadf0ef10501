// Test program of the preview's drawing: one Vulkan window for the whole
// program (pipelines are slow to build under the sanitizers), on the xcb
// platform of an X server (Xvfb in CI) with the validation layer on. Any
// validation error fails the test that was running.

#include "gpu_test_support.h"
#include "tests/ui/qt_messages.h"
#include "test_support.h"
#include "vulkan_validation.h"
#include "ui/preview/gpu_pvw_task_renderer.h"
#include "ui/preview/view_task_gpu_preview.h"

#include <QElapsedTimer>
#include <QApplication>
#include <QVulkanInstance>

#include <gtest/gtest.h>

#include <cstdio>


namespace {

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
        QString first;
        const int n = vkcheck::take_errors(&first);
        if (n > 0)
            ADD_FAILURE() << n << " Vulkan validation errors, first: " << first.toStdString();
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
    const vkcheck::Created created = vkcheck::create_validated(instance);
    if (created != vkcheck::Created::Ok) {
        // A missing device or layer is a failure, never a silent skip.
        std::fprintf(stderr, "Vulkan %s\n",
                     created == vkcheck::Created::NoLayer ? "validation layer missing" : "instance creation failed");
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
    const int late_errors = vkcheck::errors();
    if (late_errors > 0) {
        std::fprintf(stderr, "%d Vulkan validation errors while closing\n", late_errors);
        return 1;
    }
    return result;
}
