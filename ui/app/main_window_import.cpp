// Import of files and folders into the render queue.

#include "ui/app/main_window.h"

#include "queue/media_info_obj.h"
#include "queue/render_queue.h"
#include "queue/render_scheduler.h"
#include "queue/rq_task.h"
#include "settings/preset_condition.h"
#include "settings/global_settings.h"
#include "source/images_seq_parser.h"
#include "ui/app/view_render_queue.h"
#include "ui/kit/base_dialog.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSet>

#include <memory>

namespace {

bool is_system_file(const QString& name)
{
    return name == QLatin1String(".DS_Store") || name == QLatin1String("Thumbs.db");
}

// Depth first; `visited` holds the canonical paths of the folders listed so
// far, so a link back to a folder already listed (an ancestor, or the same
// folder twice) adds nothing.
void scan_into(const QStringList& paths, bool skip_system, QSet<QString>& visited, QStringList& out)
{
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists() || info.isFile()) {
            out.append(path);
            continue;
        }
        const QString canonical = info.canonicalFilePath();
        if (visited.contains(canonical)) {
            qDebug().noquote() << "Folder already listed, skipped : " + path;
            continue;
        }
        visited.insert(canonical);
        const QDir dir(path);
        QStringList entries;
        for (const QFileInfo& entry :
             dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
            if (skip_system && is_system_file(entry.fileName()))
                continue;
            entries.append(entry.filePath());
        }
        scan_into(entries, skip_system, visited, out);
    }
}

} // namespace

QStringList MainWindow::scanImportFolder(const QStringList& paths, bool skipSystemFiles)
{
    QSet<QString> visited;
    QStringList out;
    scan_into(paths, skipSystemFiles, visited, out);
    return out;
}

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
    const QStringList files = scanImportFolder(paths, true);
    QList<const ImagesSeqParser*> parsers;
    QList<RqTask*> added;
    QStringList errors;
    QStringList warnings;

    for (const QString& file : files) {
        bool in_sequence = false;
        for (const ImagesSeqParser* parser : parsers) {
            if (parser->is_same_sequence(file)) {
                in_sequence = true;
                break;
            }
        }
        if (in_sequence)
            continue;

        auto task = std::make_unique<RqTask>(nullptr, file, settings);
        if (!task->load_error.isEmpty()) {
            errors.append(QString("%1 : %2").arg(file, task->load_error));
            continue;
        }
        task->set_img_seq_fps(settings->default_img_fps_num, settings->default_img_fps_den);
        task->set_default_alpha_mode(settings->get_default_alpha_mode());
        if (task->is_img_seq()) {
            const ImagesSeqParser* parser = task->main_input != nullptr ? task->main_input->seq_parser : nullptr;
            if (parser != nullptr)
                parsers.append(parser);
            else
                qDebug() << "ERREUR : No parser in image sequence";
        }
        const QString warning = task->get_img_seq_warning();
        if (!warning.isEmpty())
            warnings.append(QString("%1 : %2").arg(file, warning));
        std::unique_ptr<ConditionPresetFileInfo> condition(task->build_condition_file_info());
        if (condition) {
            if (Setting* chosen = settings->matchConditionalPreset(*condition))
                task->apply_setting(*chosen);
        }
        added.append(task.release());
    }

    if (!added.isEmpty()) {
        const uint32_t index =
            insertIndex > static_cast<uint32_t>(render_queue->count()) ? static_cast<uint32_t>(render_queue->count())
                                                                       : insertIndex;
        render_queue->insert_tasks(added, index);
        view_rq->insert_rows(added, index);
    }

    if (!errors.isEmpty() || !warnings.isEmpty()) {
        QString title = "Import Errors/Warning";
        if (warnings.isEmpty())
            title = "Import Error";
        else if (errors.isEmpty())
            title = "Import Warning";
        QStringList lines;
        if (!errors.isEmpty()) {
            qDebug().noquote() << "Import error : " << errors;
            lines << "ERROR :" << errors;
            if (!warnings.isEmpty())
                lines << QString();
        }
        if (!warnings.isEmpty()) {
            qDebug().noquote() << "Import warning : " << warnings;
            lines << "WARNING :" << warnings;
        }
        if (dialog_import_report != nullptr) {
            dialog_import_report->close();
            dialog_import_report->deleteLater();
        }
        dialog_import_report = new DialogLogs(this, title, lines);
        BaseDialog::show_dialog(dialog_import_report, false);
    }

    record_history_level("Import files");
    update_undo_redo_actions();
    scheduler->update_run_controls();
    save_render_queue();
}
