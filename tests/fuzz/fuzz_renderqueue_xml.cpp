// Feeds arbitrary bytes to the render-queue file reader. The tasks name
// files that do not exist, so every task is kept without its main input:
// it must be blocked, never come back running, and write back what it read
// so that a second save gives the same bytes.

#include "platform/log.h"
#include "queue/media_info_obj.h"
#include "queue/render_queue.h"
#include "queue/rq_task.h"
#include "settings/setting.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void check_tasks(const RenderQueue& queue)
{
    for (const RqTask* task : queue.tasks) {
        check(task->state <= RqTaskState_Error);
        check(task->state != RqTaskState_Processing && task->state != RqTaskState_Paused);
        check(task->setting->vid_chunks >= 1 && task->setting->vid_chunks <= 64);
        check(task->audio_layout <= AudioChannelLayout_7_1);
        if (task->main_input->has_error()) {
            check(task->unloaded.active);
            check(task->has_blocking_error());
        }
    }
}

bool all_unloaded(const RenderQueue& queue)
{
    for (const RqTask* task : queue.tasks)
        if (!task->unloaded.active)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        platform::set_log_sink([](platform::LogLevel, const char*, size_t) {}, platform::LogLevel::Error);
        // Unknown stored values are reported on the standard output.
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    RenderQueue first(nullptr, nullptr);
    QXmlStreamReader reader(bytes);
    first.load_from_xml(reader);
    check_tasks(first);
    if (first.next_task_to_run() != nullptr)
        check(!first.next_task_to_run()->unloaded.active);

    const QByteArray saved = first.save_to_bytes();
    RenderQueue second(nullptr, nullptr);
    QXmlStreamReader again(saved);
    check(second.load_from_xml(again));
    check(second.count() == first.count());
    check_tasks(second);
    if (all_unloaded(first)) {
        check(all_unloaded(second));
        check(second.save_to_bytes() == saved);
    }

    // Copies (undo levels) and resets while the files are still missing.
    RenderQueue copy(second);
    QList<uint32_t> rows;
    for (qsizetype i = 0; i < copy.count(); ++i)
        rows << uint32_t(i);
    copy.reset_tasks_status(rows);
    check_tasks(copy);
    copy.save_to_bytes();
    return 0;
}
