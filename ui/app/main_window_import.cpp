// Import of files and folders: the menu entries and drops give the paths,
// the queue editor makes the tasks, and the window shows what could not be
// used in one report.

#include "ui/app/main_window.h"

#include "queue/queue_editor.h"
#include "ui/app/view_render_queue.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/debug_line.h"

#include <QFileDialog>

void MainWindow::act_menu_import()
{
    const QStringList files = QFileDialog::getOpenFileNames(this, tr("Import File(s)"), QString(), QString());
    if (!files.isEmpty())
        importFiles(files, kRqNoIndex);
}

void MainWindow::act_menu_import_folders()
{
    kit::debug_line() << "act_menu_import_folders";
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
    const ImportReport report = editor->import_files(paths, insertIndex);
    if (report.title.isEmpty())
        return;
    if (dialog_import_report != nullptr) {
        dialog_import_report->close();
        dialog_import_report->deleteLater();
    }
    dialog_import_report = new DialogLogs(this, report.title, report.lines);
    dialog_import_report->setObjectName("dialog_import_report");
    BaseDialog::show_dialog(dialog_import_report, false);
}
