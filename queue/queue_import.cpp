/*
 * Flattens the given paths into one list of files, then walks it once, making at most one task per
 * file. The order of the walk matters: the first file of an image sequence that loads leaves its
 * parser behind, and later files are tested against the parsers gathered so far. Failures and
 * warnings are collected as text without stopping the walk, and a separate step turns them into a
 * titled report.
 */
#include "queue/queue_import.h"

#include "platform/log.h"
#include "queue/media_info_obj.h"
#include "queue/rq_task.h"
#include "settings/global_settings.h"
#include "settings/preset_condition.h"
#include "source/images_seq_parser.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <memory>

namespace {

// The match is exact and case-sensitive.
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
        // A path that does not exist goes out like a file, so that it does not vanish here unseen.
        // Files are not checked against `visited`: one named directly and found again in a folder
        // is listed twice.
        if (!info.exists() || info.isFile()) {
            out.append(path);
            continue;
        }
        const QString canonical = info.canonicalFilePath();
        if (visited.contains(canonical)) {
            platform::log_debug("%s\n", qUtf8Printable("Folder already listed, skipped : " + path));
            continue;
        }
        // Marked before its entries are walked, so that a link inside the folder that leads back
        // to it ends the recursion.
        visited.insert(canonical);
        const QDir dir(path);
        QStringList entries;
        for (const QFileInfo& entry :
             dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
            // Only entries found in a folder are filtered; a path the caller named itself is kept.
            if (skip_system && is_system_file(entry.fileName()))
                continue;
            entries.append(entry.filePath());
        }
        scan_into(entries, skip_system, visited, out);
    }
}

bool in_a_sequence(const QList<const ImagesSeqParser*>& parsers, const QString& file)
{
    for (const ImagesSeqParser* parser : parsers) {
        if (parser->is_same_sequence(file))
            return true;
    }
    return false;
}

} // namespace

QStringList scanImportFolder(const QStringList& paths, bool skipSystemFiles)
{
    QSet<QString> visited;
    QStringList out;
    scan_into(paths, skipSystemFiles, visited, out);
    return out;
}

ImportOutcome build_import_tasks(const QStringList& paths, GlobalSettings& settings)
{
    ImportOutcome outcome;
    // The parsers belong to the tasks of the sequences, which outlive them.
    QList<const ImagesSeqParser*> parsers;
    for (const QString& file : scanImportFolder(paths, true)) {
        // A later file of a sequence that already has its task.
        if (in_a_sequence(parsers, file))
            continue;
        // Held by a unique_ptr so that the early exit below frees a task that failed to load. Such
        // a task leaves no parser either, so the next file of its sequence gets its own try.
        auto task = std::make_unique<RqTask>(nullptr, file, &settings);
        if (!task->load_error.isEmpty()) {
            outcome.errors.append(QString("%1 : %2").arg(file, task->load_error));
            continue;
        }
        task->set_img_seq_fps(settings.default_img_fps_num, settings.default_img_fps_den);
        task->set_default_alpha_mode(settings.get_default_alpha_mode());
        if (task->is_img_seq()) {
            const ImagesSeqParser* parser = task->main_input != nullptr ? task->main_input->seq_parser : nullptr;
            if (parser != nullptr)
                parsers.append(parser);
            else
                platform::log_debug("ERREUR : No parser in image sequence\n");
        }
        const QString warning = task->get_img_seq_warning();
        if (!warning.isEmpty())
            outcome.warnings.append(QString("%1 : %2").arg(file, warning));
        // May be null, and then no preset is looked for; without a match the task keeps the
        // setting it has.
        std::unique_ptr<ConditionPresetFileInfo> condition(task->build_condition_file_info());
        if (condition) {
            if (Setting* chosen = settings.matchConditionalPreset(*condition))
                task->apply_setting(*chosen);
        }
        outcome.tasks.append(task.release());
    }
    return outcome;
}

ImportReport import_report(const ImportOutcome& outcome)
{
    ImportReport report;
    const QStringList& errors = outcome.errors;
    const QStringList& warnings = outcome.warnings;
    if (errors.isEmpty() && warnings.isEmpty())
        return report;
    // Starts from the title for both kinds and narrows it when one list is empty. One error and
    // one warning give five lines: two headings, two texts and a blank line between the parts.
    report.title = "Import Errors/Warning";
    if (warnings.isEmpty())
        report.title = "Import Error";
    else if (errors.isEmpty())
        report.title = "Import Warning";
    if (!errors.isEmpty()) {
        platform::log_debug("Import error : (%s)\n", qUtf8Printable(errors.join(QStringLiteral(", "))));
        report.lines << "ERROR :" << errors;
        if (!warnings.isEmpty())
            report.lines << QString();
    }
    if (!warnings.isEmpty()) {
        platform::log_debug("Import warning : (%s)\n", qUtf8Printable(warnings.join(QStringLiteral(", "))));
        report.lines << "WARNING :" << warnings;
    }
    return report;
}
