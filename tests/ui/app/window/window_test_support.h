#pragma once
// Shared by the main-window tests, which run on a real X server (Xvfb) with
// the xcb platform: a configuration folder of each test's own, source files
// made once with ffmpeg and sox, tasks and queue files, the window's parts
// found by their object names, Qt messages, and pixels read back from the X
// server.

#include "queue/history.h"
#include "queue/pool_tasks.h"
#include "queue/queue_editor.h"
#include "queue/render_queue.h"
#include "queue/render_scheduler.h"
#include "queue/task_keeper.h"
#include "ui/app/view_item_rq.h"
#include "ui/app/view_render_queue.h"
#include "ui/app/view_run_controls.h"
#include "tests/ui/qt_messages.h"
#include "tests/ui/qt_wait.h"
#include "queue/rq_task.h"
#include "settings/global_settings.h"
#include "settings/setting.h"
#include "tests/test_support.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace wintest {

using uitest::clear_messages;
using uitest::logged;
using uitest::messages;
using uitest::deliver_posted_events;
using uitest::kEventWaitMs;
using uitest::wait_until;

inline std::string s(const QString& text)
{
    return text.toStdString();
}

inline void flush_deletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The parts of a main window, found by their object names: its widgets,
// actions and menus, and the queue editor's parts (`win` a pointer to the
// window or its owner).
template <typename T, typename W>
T* part(const W& win, const char* name)
{
    return (&*win)->template findChild<T*>(QLatin1String(name));
}

// The dialog or popup of that name that the window shows now (one it closed
// and dropped is hidden until its deletion); dialogs without parent are
// found among the application's windows.
template <typename T, typename W>
T* shown(const W& win, const char* name)
{
    for (T* widget : (&*win)->template findChildren<T*>(QLatin1String(name))) {
        if (!widget->isHidden())
            return widget;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String(name) && !widget->isHidden()) {
            if (T* found = qobject_cast<T*>(widget))
                return found;
        }
    }
    return nullptr;
}

template <typename W>
RenderQueue* queue_of(const W& win)
{
    return part<RenderQueue>(win, "render_queue");
}

template <typename W>
PoolTasks* pool_of(const W& win)
{
    return part<PoolTasks>(win, "pool");
}

template <typename W>
QueueEditor* editor_of(const W& win)
{
    return part<QueueEditor>(win, "editor");
}

// The window comes up before its queue file and its tasks' sources are read:
// true once every task's were read (and its row told).
template <typename W>
bool wait_for_sources(const W& win)
{
    return QTest::qWaitFor(
        [&] { return !editor_of(win)->is_loading() && !editor_of(win)->is_reading_sources(); }, 60000);
}

template <typename W>
RenderScheduler* scheduler_of(const W& win)
{
    return part<RenderScheduler>(win, "scheduler");
}

template <typename W>
ViewScrollRenderQueue* rows_of(const W& win)
{
    return part<ViewScrollRenderQueue>(win, "view_rq");
}

template <typename W>
ViewGlobalControlRq* run_controls_of(const W& win)
{
    return part<ViewGlobalControlRq>(win, "view_global_control");
}

template <typename W>
QAction* action_of(const W& win, const char* name)
{
    return part<QAction>(win, name);
}

// The entries of the open context menu of the rows, separators left out.
template <typename W>
QList<QAction*> context_actions(const W& win)
{
    QList<QAction*> out;
    if (QMenu* menu = part<QMenu>(win, "context_menu")) {
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                out.append(action);
        }
    }
    return out;
}

// Right-clicks a row and triggers the context entry `text` once the menu
// is open.
inline void context_entry(QWidget* win, uint32_t row, const QString& text)
{
    QTimer::singleShot(150, win, [win, text]() {
        if (part<QMenu>(win, "context_menu") == nullptr)
            return;
        for (QAction* a : context_actions(win)) {
            if (a->text() == text && a->isEnabled()) {
                a->trigger();
                break;
            }
        }
        if (part<QMenu>(win, "context_menu") != nullptr)
            part<QMenu>(win, "context_menu")->close();
    });
    QTest::mouseRelease(rows_of(win)->shown_row(row), Qt::RightButton, Qt::NoModifier, QPoint(3, 3));
    deliver_posted_events();
}

// The row the open context menu acts on.
template <typename W>
uint32_t context_row(const W& win)
{
    QMenu* menu = part<QMenu>(win, "context_menu");
    return menu != nullptr ? menu->property("row").toUInt() : kRqNoIndex;
}

// XDG_CONFIG_HOME points into a fresh folder for the object's lifetime.
struct ConfigFolder {
    ConfigFolder()
    {
        old_value = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    }
    ~ConfigFolder() { qputenv("XDG_CONFIG_HOME", old_value); }
    QString path() const { return dir.path(); }

    QTemporaryDir dir;
    QByteArray old_value;
};

inline QTemporaryDir& source_folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Runs `command` with OUT replaced by the path of `name`, once per program.
inline QString make_source(const QString& name, const std::string& command)
{
    const QString path = source_folder().filePath(name);
    if (QFile::exists(path))
        return path;
    std::string cmd = command;
    const std::string quoted = "'" + path.toStdString() + "'";
    const size_t at = cmd.find("OUT");
    cmd.replace(at, 3, quoted);
    int status = 0;
    const std::string out = testsupport::capture(cmd + " 2>&1", &status);
    if (status != 0 || !QFile::exists(path)) {
        ADD_FAILURE() << "could not make " << name.toStdString() << ": " << out;
        return QString();
    }
    return path;
}

// A one-second 64 x 48 movie with a stereo PCM track.
inline QString movie_with_audio()
{
    return make_source("movie.mov",
                       "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=64x48:rate=25 "
                       "-f lavfi -i sine=frequency=440:sample_rate=48000 -map 0:v -map 1:a -t 1 "
                       "-c:v prores_ks -c:a pcm_s16le -ac 2 OUT");
}

inline QString mono_wav()
{
    return make_source("voice.wav", "sox -n -r 48000 -c 1 -b 16 OUT synth 0.5 sine 440");
}

// A task of the movie, validated, in `state`. With `wav_output` it also
// writes a WAV file; with `ext_wav` it takes the mono WAV as an input.
inline RqTask* movie_task(GlobalSettings* settings, uint32_t state = RqTaskState_Waiting, bool wav_output = false,
                          bool ext_wav = false)
{
    auto* task = new RqTask(nullptr, movie_with_audio(), settings);
    if (wav_output || ext_wav) {
        if (ext_wav)
            task->add_ext_wav_files({mono_wav()}, -1);
        Setting setting(nullptr, *task->setting);
        setting.aud_write_wav_file = wav_output;
        task->apply_setting(setting);
    }
    task->state = state;
    return task;
}

// Writes the render-queue file of the current configuration folder with
// one movie task per state.
inline void write_queue_file(const QList<uint32_t>& states)
{
    GlobalSettings settings;
    RenderQueue queue(nullptr, &settings);
    for (uint32_t state : states)
        queue.tasks.append(movie_task(&settings, state));
    QString error;
    ASSERT_TRUE(queue.save_to_file(GlobalSettings::get_renderqueue_filepath(), &error)) << s(error);
}

// A task whose source does not exist: enough for the list's own logic.
inline RqTask* named_task(const QString& name, uint32_t state = RqTaskState_Waiting)
{
    auto* task = new RqTask(nullptr, QStringLiteral("/nonexistent/%1.mov").arg(name), nullptr);
    task->uuid = name;
    task->state = state;
    return task;
}

// The colour the X server shows at a point of a widget.
inline QColor screen_pixel(QWidget* widget, QPoint local)
{
    const QPoint g = widget->mapToGlobal(local);
    QScreen* screen = widget->screen();
    const QImage img = screen->grabWindow(0, g.x(), g.y(), 1, 1).toImage();
    return img.pixelColor(0, 0);
}

inline std::string rgb_text(const QColor& c)
{
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
}

// The colour shown at a point once the X server has painted `expected` there,
// or the last colour read after kEventWaitMs (the screen is repainted
// asynchronously).
inline std::string shown_rgb(QWidget* widget, QPoint local, const QColor& expected)
{
    QColor seen = screen_pixel(widget, local);
    (void)QTest::qWaitFor([&] { return (seen = screen_pixel(widget, local)).rgb() == expected.rgb(); }, kEventWaitMs);
    return rgb_text(seen);
}

// Paints the updates posted so far and waits for a round trip to the X
// server, after which it has drawn what was sent.
inline void paint_to_screen()
{
    deliver_posted_events();
    QGuiApplication::sync();
}

// Runs the event loop until the window's queue file is read to its end (its
// rows come in slices of the event loop).
template <typename W>
[[nodiscard]] bool wait_for_queue_read(const W& win)
{
    const QueueEditor* editor = part<QueueEditor>(win, "editor");
    // A long file under the sanitizers on a busy machine takes many seconds.
    return editor != nullptr && wait_until([editor] { return !editor->is_loading(); }, 120000);
}

// Shows a top-level widget and waits until the X server painted it (the
// exposure paints the window, then the updates posted meanwhile).
inline bool show_and_wait(QWidget* widget)
{
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget, kEventWaitMs))
        return false;
    paint_to_screen();
    return true;
}

} // namespace wintest

#define REQUIRE_SOURCES() REQUIRE_TOOLS("ffmpeg", "sox")
