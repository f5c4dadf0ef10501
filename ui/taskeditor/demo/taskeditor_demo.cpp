// Opens the task parameters dialog on the given sources as the main window
// would, for checks by hand. "Save" prints each task's parameter set as a
// preset document, writes the preferences and exits 0; "Cancel" exits 1.

#include "queue/rq_task.h"
#include "settings/global_settings.h"
#include "settings/setting.h"
#include "ui/taskeditor/dialog_task_params.h"

#include <QApplication>
#include <QScreen>
#include <QTextStream>
#include <QXmlStreamWriter>

#include <cstdio>

// Returns 2 when no source is given or none of them loads; otherwise it returns what the dialog's
// reply left in exit_code, 0 after "Save" and 1 after the rest.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vantorel");
    const QStringList sources = QApplication::arguments().mid(1);
    if (sources.isEmpty()) {
        std::fprintf(stderr, "usage: taskeditor_demo SOURCE...\n");
        return 2;
    }
    GlobalSettings settings;
    QList<QRect> screens;
    for (QScreen* s : QGuiApplication::screens())
        screens << s->availableGeometry();
    settings.read_prefs_file(screens);

    QList<RqTask*> originals;
    for (const QString& path : sources) {
        auto* task = new RqTask(nullptr, path, &settings);
        // A source that does not load is reported and dropped, and the run goes on with the
        // others.
        if (!task->load_error.isEmpty()) {
            std::fprintf(stderr, "Fail to load %s : %s\n", qPrintable(path), qPrintable(task->load_error));
            delete task;
            continue;
        }
        validate_task(*task);
        originals << task;
    }
    if (originals.isEmpty())
        return 2;

    QRect area = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                  : QRect(0, 0, 1600, 900);
    auto* dialog = new DialogTaskParams(nullptr, area.width(), area.height(), &settings, nullptr);
    QList<RqTask*> copies;
    // The dialog's destructor deletes the tasks it was given, so it gets copies; the originals
    // stay with main and are deleted at its end. The "Save" handler prints the copies, since those
    // hold the edits.
    for (RqTask* t : originals)
        copies << new RqTask(*t);
    dialog->set_tasks(copies);
    int exit_code = 1;
    QObject::connect(dialog, &BaseDialog::clic_btn_dialog_1, dialog, [&] {
        QString out;
        for (RqTask* t : dialog->tasks) {
            validate_task(*t);
            // A writer per task gives each one a document of its own, one after another in the
            // same string.
            QXmlStreamWriter writer(&out);
            writer.setAutoFormatting(true);
            writer.writeStartDocument();
            t->setting->write_xml(writer);
            writer.writeEndDocument();
        }
        QTextStream(stdout) << out;
        if (!settings.save_prefs())
            std::fprintf(stderr, "%s\n", qPrintable(settings.errors.join("\n")));
        dialog->delete_preview_later();
        exit_code = 0;
        QApplication::quit();
    });
    // Connected to two signals. delete_preview_later() clears the preview pointer, so a second run
    // finds nothing left to delete.
    auto cancel = [&] {
        dialog->delete_preview_later();
        exit_code = 1;
        QApplication::quit();
    };
    QObject::connect(dialog, &BaseDialog::clic_btn_dialog_2, dialog, cancel);
    QObject::connect(dialog, &QDialog::rejected, dialog, cancel);
    dialog->setModal(true);
    dialog->setGeometry(area);
    dialog->show();
    dialog->relayout();
    QApplication::exec();
    // The handlers hold references to locals of main, so the dialog goes while those locals still
    // exist.
    delete dialog;
    qDeleteAll(originals);
    return exit_code;
}
