#pragma once
// Import of files and folders as render-queue tasks: folders are expanded
// depth first, each file becomes a task whose source is probed, the files of
// an image sequence after its first are left out, and every task takes the
// preferences' defaults and the parameter set the conditional presets choose.
// What could not be used is gathered for one report. No widget.

#include <QList>
#include <QString>
#include <QStringList>

class GlobalSettings;
class RqTask;

// The expanded list of files: a folder gives its entries (folders and files,
// no hidden entries) in case-blind name order, each folder expanded at its
// place; with `skipSystemFiles` its ".DS_Store" and "Thumbs.db" entries are
// left out. A file, or a path that does not exist, is kept as it is. A
// folder already listed (a link back to an ancestor) adds nothing again.
QStringList scanImportFolder(const QStringList& paths, bool skipSystemFiles);

struct ImportOutcome {
    // The new tasks in file order; owned by whoever takes them.
    QList<RqTask*> tasks;
    // "%1 : %2": the path and the task's load error (no task made).
    QStringList errors;
    // "%1 : %2": the path and its image-sequence warning (task made).
    QStringList warnings;
};

// Builds the tasks of `paths` (expanded with scanImportFolder).
ImportOutcome build_import_tasks(const QStringList& paths, GlobalSettings& settings);

// The report of an import: its title ("Import Error", "Import Warning" or
// "Import Errors/Warning") and its lines; an empty title when there is
// nothing to report. Logs the errors and the warnings.
struct ImportReport {
    QString title;
    QStringList lines;
};
ImportReport import_report(const ImportOutcome& outcome);
