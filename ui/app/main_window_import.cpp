// Import of files and folders: the menu entries and drops give the paths,
// queue/queue_import.h makes the tasks, and the window inserts them and
// shows what could not be used in one report.

#include "ui/app/main_window.h"

#include "queue/queue_import.h"
#include "queue/render_queue.h"
#include "queue/render_scheduler.h"
#include "ui/app/view_render_queue.h"
#include "ui/kit/base_dialog.h"

#include <QDebug>
#include <QFileDialog>

#include <algorithm>

void MainWindow::act_menu_import()
{
    const QStringList files = QFileDialog::getOpenFileNames(this, tr("Import File(s)"), QString(), QString());
    if (!files.isEmpty())
        importFiles(files, kRqNoIndex);
}

void MainWindow::act_menu_import_folders()
{
    qDebug() << "act_menu_import_folders";
    const QString folder =
        QFileDialog::getExistingDirectory(this, "Import Folder", QString(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        importFiles({folder}, kRqNoIndex);
}

void MainWindow::ViewRq_DropFilesAtIndex(const QStringList& arr_filepaths, uint32_t indexInsert)
{
    importFiles(arr_filepaths, indexInsert);
}

void MainWindow::importFiles(const QStringList& paths, uint32_t insertIndex)
{
    const ImportOutcome outcome = build_import_tasks(paths, *settings);
    if (!outcome.tasks.isEmpty()) {
        const uint32_t index = std::min(insertIndex, static_cast<uint32_t>(render_queue->count()));
        render_queue->insert_tasks(outcome.tasks, index);
        view_rq->insert_rows(outcome.tasks, index);
    }

    const ImportReport report = import_report(outcome);
    if (!report.title.isEmpty()) {
        if (dialog_import_report != nullptr) {
            dialog_import_report->close();
            dialog_import_report->deleteLater();
        }
        dialog_import_report = new DialogLogs(this, report.title, report.lines);
        BaseDialog::show_dialog(dialog_import_report, false);
    }

    record_history_level("Import files");
    update_undo_redo_actions();
    scheduler->update_run_controls();
    save_render_queue();
}
