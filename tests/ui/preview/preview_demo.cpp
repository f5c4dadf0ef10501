// Manual check of the task preview page: `preview_demo SOURCE` opens a
// preview view on a task of SOURCE (under Xvfb or a desktop). Crop edits and
// selections are applied to the task and the view is bound again, as the
// parameters dialog does; snapshot messages go to the standard output.

#include "queue/rq_task.h"
#include "settings/global_settings.h"
#include "ui/preview/view_task_pvw.h"

#include <QApplication>
#include <QVulkanInstance>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "Usage: preview_demo SOURCE\n");
        return 1;
    }
    QVulkanInstance instance;
    QVulkanInstance* vk = instance.create() ? &instance : nullptr;
    if (!vk)
        std::fprintf(stderr, "No Vulkan instance: the page shows its message\n");
    GlobalSettings settings;
    GlobalSettingsEditTask edit;
    RqTask task(nullptr, QString::fromLocal8Bit(argv[1]), &settings);
    if (!task.load_error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(task.load_error));
        return 2;
    }
    ViewTaskPvw view(nullptr, QRect(100, 100, 960, 600), &edit, vk, &settings);
    view.setWindowTitle("Preview demo");
    QObject::connect(&view, &ViewTaskPvw::DialogParamsRefreshActiveCrop, &view, [&] { view.set_task(&task); });
    QObject::connect(&view, &ViewTaskPvw::DialogParamsUpdateAfterCropSelection, &view, [&] { view.set_task(&task); });
    QObject::connect(&view, &ViewTaskPvw::ViewTaskPvwDelegate_ShowInfoMsgSnapshot, &view,
                     [](const QString& msg) { std::printf("%s\n", qPrintable(msg)); });
    view.show();
    view.set_task(&task);
    view.set_preview_active(true);
    return app.exec();
}
