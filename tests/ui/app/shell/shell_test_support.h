#pragma once
// The main window with its desktop messages and sounds recorded instead of
// shown and played, and helpers to run its queue.

#include "ui/app/main_window.h"
#include "window_test_support.h"

#include <QStringList>

#include <memory>

namespace shelltest {

class RecordingWindow : public MainWindow {
public:
    RecordingWindow() : MainWindow(nullptr, nullptr) {}
    void show_tray_message(const QString& title, const QString& text, int icon) override
    {
        tray.append(title + "|" + text + "|" + QString::number(icon));
    }
    void play_sound(const QString& url) override { sounds.append(url); }
    QString ask_save_path(const QString& caption, const QString& proposed, const QString& filter) override
    {
        save_questions.append(caption + "|" + proposed + "|" + filter);
        return save_answer;
    }

    QStringList tray;
    QStringList sounds;
    QStringList save_questions;
    QString save_answer;
};

// Over the configuration folder's queue file, read to its end.
inline std::unique_ptr<RecordingWindow> make_window()
{
    auto win = std::make_unique<RecordingWindow>();
    if (!wintest::wait_for_queue_read(win))
        ADD_FAILURE() << "queue file not read";
    return win;
}

// A movie made once by ffmpeg: `seconds` long, `w` x `h`, 25 fps, with a
// stereo PCM track.
inline QString clip(const QString& name, int seconds, int w, int h)
{
    return wintest::make_source(
        name, "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) +
                  ":rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -map 0:v -map 1:a -t " +
                  std::to_string(seconds) + " -c:v mpeg4 -q:v 2 -c:a pcm_s16le -ac 2 OUT");
}

} // namespace shelltest
