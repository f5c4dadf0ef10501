// Render-queue loading benchmark: what a queue of N tasks costs at start-up.
//
//   queue_bench [--waiting] [--source FILE] [N ...]   (default N: 1000 5000 20000)
//   queue_bench [--waiting] [--source FILE] --select-all [N ...]
//   queue_bench [--waiting] [--source FILE] --write-config DIR N
//   queue_bench --run [SECONDS] [N ...]                (default N: 20000)
//   queue_bench --edit [N ...]                         (default N: 40000)
//   queue_bench --quit-read [N ...]                    (default N: 60000)
//
// Makes one finished task of FILE (without --source, a 2-second 640x360
// ProRes movie with stereo PCM made by ffmpeg; with --waiting, a task that
// waits, as an imported file does: no log, progress or analysis results),
// saves it and repeats its element N times with fresh uuids as the
// render-queue file of a fresh configuration folder. For each N two
// programs of its own (so that each peak is its own) then read that file:
// one loads the render queue alone, its tasks' sources read as they are
// read; one builds the main window over it as the program does at start-up
// and shows it (offscreen platform), then waits until the sources of every
// task were read in the background (the queue file read to its end
// first). Prints one line per N:
//
//   tasks=<N> file_mb=<f> queue_s=<f> queue_cpu_s=<f> queue_peak_mb=<f>
//       window_s=<f> window_cpu_s=<f> window_peak_mb=<f> start_mb=<f>
//       read_s=<f> read_cpu_s=<f> read_peak_mb=<f>
//
// The times (_s, wall clock) run from just before the load (the window's
// construction) to the end of it (the window shown and its first events
// handled; read_: the sources of every task read); _cpu_s is the processor
// time of the whole process so far (user and system of every thread,
// start-up included), which a busy machine changes less. The peaks are the
// largest resident size of the process so far, start_mb the resident size
// of the window process just before it was built.
//
// --select-all measures instead the main window's "Select All" over the N
// tasks it loaded (their elements written without indentation), in a program
// of its own, once the file is read and while their sources are read:
//
//   tasks=<N> select_s=<f> select_cpu_s=<f> select_mb=<f> select_peak_mb=<f>
//       reading=<0|1> busy_ms=<f> busy_cpu_ms=<f> read_s=<f>
//
// select_s runs from the action to the end of the events it caused (the
// information pane drawn); select_cpu_s is the processor time of the same
// span; select_mb is the growth of the resident size over it, select_peak_mb
// the largest resident size of the process once it ended. reading says
// whether sources were still to be read at the action; busy_ms is the
// longest busy stretch of the window's thread from the action until every
// source was read (read_s after the action).
//
// --run renders, in the main window (offscreen), a queue of N waiting
// tasks of a short source (a 0.2-second 64x36 ProRes movie) for SECONDS
// (default 20) and quits:
//
//     at_s=<f> ended=<n> tasks_per_s=<f> rss_mb=<f>     (ten samples)
//   tasks=<N> run_s=<f> ended=<n> tasks_per_s=<f> longest_busy_ms=<f>
//       longest_busy_cpu_ms=<f> busy_share=<f> rss_mb=<f> peak_mb=<f> quit_s=<f>
//       file_writes=<n> written_mb_per_min=<f>
//
// Each sample gives the tasks ended so far, the rate since the sample
// before and the resident size. longest_busy_ms is the longest time the
// window's thread did not come back to its event loop (a 5 ms timer's
// largest gap, less its interval) from the start of the run to its end,
// longest_busy_cpu_ms the most processor time the window's thread spent
// in one stretch (see BusyMeter: waits for a processor on a busy machine
// do not lengthen it), busy_share the sum of such times over the run's; ended counts the tasks
// that reached an end state; rss_mb is the resident size at the end of the
// run, peak_mb the process's largest; quit_s is the window's close, saves
// included; file_writes counts the saves of the queue file during the run
// (the quit's aside) and written_mb_per_min what they wrote per minute.
//
// --quit-read writes a file of N waiting tasks, builds the main window
// over it and quits once a quarter of it is read, twice: without an edit,
// then after a move of the last task read to the top (edit=1, so that the
// file must take the whole queue); a third time it quits only once the
// whole file is read (read_at_quit=N, reading=0), which gives the read's
// own time:
//
//   tasks=<N> file_mb=<f> edit=<0|1> read_at_quit=<n> reading=<0|1>
//       read_s=<f> quit_s=<f> teardown_s=<f> process_s=<f> peak_mb=<f>
//
// read_s runs from the window's construction to the quit, quit_s is the
// quit itself (the rest read when needed, the file written), teardown_s
// the window's destruction after it, process_s the whole process.
//
// --edit builds the main window over N finished tasks (unindented), waits
// until its first events are handled, then moves one task to the top five
// times (each one edit, a level and a save) and quits:
//
//   tasks=<N> file_mb=<f> usable_s=<f> loaded_s=<f> read_s=<f> read_busy_ms=<f>
//       read_busy_cpu_ms=<f> edit_ms=<f> edit_busy_ms=<f> edit_busy_cpu_ms=<f>
//       saved_s=<f> mb_per_edit=<f> quit_s=<f>
//
// usable_s runs from the window's construction to its first events
// handled, loaded_s to the queue file read to its end, read_s to the
// sources of every task read (read_busy_ms the longest busy stretch of the
// window's thread from usable_s to read_s); the edits come
// after; edit_ms is the longest time one edit held the window's thread,
// edit_busy_ms the longest busy stretch of that thread from the first edit
// until the last edit's file was on the disk (saved_s after that edit);
// mb_per_edit the growth of the resident size per edit (mean of the last
// four); quit_s the close, the queue saved included. The _busy_cpu_ms
// figures are the processor time of the window's thread in its longest
// stretch (see BusyMeter), which waits for a processor on a busy machine
// do not lengthen.
//
// --write-config only writes the queue file of N tasks (and the source
// movie when none is given) under DIR, to be used as XDG_CONFIG_HOME of the
// Vantorel program itself.

#include "platform/qt_log.h"
#include "queue/progress_report.h"
#include "queue/queue_editor.h"
#include "queue/render_scheduler.h"
#include "queue/render_queue.h"
#include "queue/rq_task.h"
#include "settings/global_settings.h"
#include "ui/app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The measured programs write their figures here; their own output (the
// libraries' log lines) goes nowhere.
constexpr int kResultFd = 3;

double resident_mb()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    if (fields.size() < 2)
        return 0.0;
    return fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peak_mb_of(const rusage& usage)
{
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

double cpu_s_of(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

rusage own_usage()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage;
}

// ---- The measured programs (one process each) ----

int run_queue_child(int argc, char** argv)
{
    platform::install_program_log_sink();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vantorel"));
    GlobalSettings settings(nullptr);
    QElapsedTimer clock;
    clock.start();
    RenderQueue queue(nullptr, &settings);
    queue.load_from_file(GlobalSettings::get_renderqueue_filepath());
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    dprintf(kResultFd, "%zd %.3f\n", static_cast<ssize_t>(queue.count()), seconds);
    return 0;
}

int run_window_child(int argc, char** argv)
{
    platform::install_program_log_sink();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vantorel"));
    const double start = resident_mb();
    QElapsedTimer clock;
    clock.start();
    auto window = std::make_unique<MainWindow>(nullptr, nullptr);
    window->show();
    QCoreApplication::processEvents();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const rusage shown = own_usage();
    const QueueEditor* editor = window->findChild<QueueEditor*>(QStringLiteral("editor"));
    while (editor->is_loading() || editor->is_reading_sources())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double read_seconds = double(clock.nsecsElapsed()) / 1e9;
    dprintf(kResultFd, "%zd %.3f %.1f %.3f %.1f\n", static_cast<ssize_t>(editor->queue().count()), seconds, start,
        cpu_s_of(shown), peak_mb_of(shown));
    dprintf(kResultFd, "%.3f\n", read_seconds);
    // The measure ends here: what the program does on quit is not part of
    // its start-up.
    std::_Exit(0);
}

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Handles the events posted so far and those they post, deletions included.
void drain_events()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The longest time the thread's event loop was away while it runs: the
// largest gap between the ticks of a 5 ms timer, less the interval. On a
// shared machine a gap also holds the time the thread waited for a
// processor: the processor time the thread spent between two ticks is
// kept beside it (longest_cpu_ms), the work of the longest stretch itself.
class BusyMeter {
public:
    BusyMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        longest_ms_ = 0.0;
        longest_cpu_ms_ = 0.0;
        busy_total_ms_ = 0.0;
        clock_.start();
        last_cpu_ms_ = thread_cpu_ms();
        timer_.start();
    }
    // Counts the stretch running now, then stops.
    double stop()
    {
        tick();
        timer_.stop();
        return longest_ms_;
    }
    double longest_cpu_ms() const { return longest_cpu_ms_; }
    // The time the thread was away from its event loop beyond the ticks'
    // interval, summed since start.
    double busy_total_ms() const { return busy_total_ms_; }

private:
    static constexpr int kTickMs = 5;
    static double thread_cpu_ms()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    void tick()
    {
        const double gap = double(clock_.nsecsElapsed()) / 1e6 - kTickMs;
        longest_ms_ = std::max(longest_ms_, gap);
        busy_total_ms_ += std::max(0.0, gap);
        clock_.restart();
        const double cpu = thread_cpu_ms();
        longest_cpu_ms_ = std::max(longest_cpu_ms_, cpu - last_cpu_ms_);
        last_cpu_ms_ = cpu;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    double longest_ms_ = 0.0;
    double longest_cpu_ms_ = 0.0;
    double last_cpu_ms_ = 0.0;
    double busy_total_ms_ = 0.0;
};

// The identity of the file at `path` (a save replaces it by another one).
ino_t inode_of(const QString& path)
{
    struct stat info{};
    if (stat(path.toLocal8Bit().constData(), &info) != 0)
        return 0;
    return info.st_ino;
}

// Closes the window as the user's "Quit" does once every question is
// answered; the seconds it took.
double quit_seconds(MainWindow& window)
{
    QElapsedTimer clock;
    clock.start();
    QMetaObject::invokeMethod(&window, "act_quit_cancel_tasks_ok", Qt::DirectConnection);
    return double(clock.nsecsElapsed()) / 1e9;
}

int run_select_child(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vantorel"));
    auto window = std::make_unique<MainWindow>(nullptr, nullptr);
    window->show();
    drain_events();
    QueueEditor* editor = window->findChild<QueueEditor*>(QStringLiteral("editor"));
    while (editor->is_loading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const bool reading = editor->is_reading_sources();
    QAction* select_all = window->findChild<QAction*>(QStringLiteral("act_select_all"));
    if (select_all == nullptr)
        return 1;
    const double start_mb = resident_mb();
    const double start_cpu = cpu_seconds();
    BusyMeter meter;
    meter.start();
    QElapsedTimer clock;
    clock.start();
    select_all->trigger();
    drain_events();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = cpu_seconds() - start_cpu;
    const double grown_mb = resident_mb() - start_mb;
    while (editor->is_reading_sources())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double read_s = double(clock.nsecsElapsed()) / 1e9;
    const double busy_ms = meter.stop();
    dprintf(kResultFd, "%zd %.3f %.3f %.1f %d %.1f %.3f %.1f\n", static_cast<ssize_t>(editor->queue().count()),
        seconds, cpu, grown_mb, reading ? 1 : 0, busy_ms, read_s, meter.longest_cpu_ms());
    std::_Exit(0);
}

int run_render_child(int argc, char** argv)
{
    platform::install_program_log_sink();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vantorel"));
    const double run_seconds = std::atof(std::getenv("QUEUE_BENCH_RUN_S"));
    auto window = std::make_unique<MainWindow>(nullptr, nullptr);
    window->show();
    QCoreApplication::processEvents();
    QueueEditor* editor = window->findChild<QueueEditor*>(QStringLiteral("editor"));
    BusyMeter meter;
    meter.start();
    QElapsedTimer clock;
    clock.start();
    editor->scheduler()->change_run_state(GlobalControlRq_Running);
    const auto ended_tasks = [editor] {
        long ended = 0;
        for (const RqTask* task : editor->queue().tasks)
            ended += rq_task_state_is_finished(task->state) ? 1 : 0;
        return ended;
    };
    // A sample every tenth of the run: "@ <s> <ended> <resident MB>".
    const double sample_s = run_seconds / 10.0;
    double next_sample = sample_s;
    // Each save of the queue file gives it a new inode (a new file renamed
    // over the old one); saves are a second apart at least, far more than
    // the loop's passes.
    const QString queue_path = GlobalSettings::get_renderqueue_filepath();
    ino_t seen_inode = inode_of(queue_path);
    long writes = 0;
    double written_bytes = 0.0;
    const auto count_write = [&] {
        const ino_t inode = inode_of(queue_path);
        if (inode == seen_inode)
            return;
        seen_inode = inode;
        ++writes;
        written_bytes += double(QFileInfo(queue_path).size());
    };
    while (double(clock.nsecsElapsed()) / 1e9 < run_seconds) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        count_write();
        const double now = double(clock.nsecsElapsed()) / 1e9;
        if (now >= next_sample) {
            dprintf(kResultFd, "@ %.1f %ld %.0f\n", now, ended_tasks(), resident_mb());
            next_sample += sample_s;
        }
    }
    const double busy_ms = meter.stop();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const double busy_share = meter.busy_total_ms() / (seconds * 1e3);
    const long ended = ended_tasks();
    const double rss = resident_mb();
    const double quit_s = quit_seconds(*window);
    dprintf(kResultFd, "%zd %.3f %ld %.1f %.3f %.3f %.0f %.1f %ld %.0f\n", static_cast<ssize_t>(editor->queue().count()),
        seconds, ended, busy_ms, quit_s, busy_share, rss, meter.longest_cpu_ms(), writes, written_bytes);
    std::_Exit(0);
}

// Quits while the queue file is still read: once QUEUE_BENCH_QUIT_AT
// tasks are read (or the file is read to its end), after a move of the
// last task read to the top when QUEUE_BENCH_EDIT is 1.
int run_quit_read_child(int argc, char** argv)
{
    platform::install_program_log_sink();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vantorel"));
    const long quit_at = std::atol(std::getenv("QUEUE_BENCH_QUIT_AT"));
    const bool edit = std::atoi(std::getenv("QUEUE_BENCH_EDIT")) == 1;
    QElapsedTimer clock;
    clock.start();
    auto window = std::make_unique<MainWindow>(nullptr, nullptr);
    window->show();
    QueueEditor* editor = window->findChild<QueueEditor*>(QStringLiteral("editor"));
    while (editor->is_loading() && editor->queue().count() < quit_at)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double read_s = double(clock.nsecsElapsed()) / 1e9;
    const long read = long(editor->queue().count());
    const bool loading = editor->is_loading();
    if (edit)
        editor->move(0, {uint32_t(read - 1)});
    const double quit_s = quit_seconds(*window);
    QElapsedTimer teardown;
    teardown.start();
    window.reset();
    const double teardown_s = double(teardown.nsecsElapsed()) / 1e9;
    dprintf(kResultFd, "%ld %d %.3f %.3f %.3f\n", read, loading ? 1 : 0, read_s, quit_s, teardown_s);
    std::_Exit(0);
}

int run_edit_child(int argc, char** argv)
{
    platform::install_program_log_sink();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vantorel"));
    QElapsedTimer clock;
    clock.start();
    auto window = std::make_unique<MainWindow>(nullptr, nullptr);
    window->show();
    QCoreApplication::processEvents();
    const double usable_s = double(clock.nsecsElapsed()) / 1e9;
    QueueEditor* editor = window->findChild<QueueEditor*>(QStringLiteral("editor"));
    // The memory of the edits alone: the queue and the sources read and
    // saved first.
    BusyMeter read_meter;
    read_meter.start();
    while (editor->is_loading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double loaded_s = double(clock.nsecsElapsed()) / 1e9;
    while (editor->is_reading_sources())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double read_s = double(clock.nsecsElapsed()) / 1e9;
    const double read_busy_ms = read_meter.stop();
    const QString path = GlobalSettings::get_renderqueue_filepath();
    const uint32_t last = uint32_t(editor->queue().count() - 1);
    constexpr int kEdits = 5;
    std::vector<double> resident;
    double edit_ms = 0.0, saved_s = 0.0;
    BusyMeter meter;
    meter.start();
    for (int i = 0; i < kEdits; ++i) {
        const ino_t before = inode_of(path);
        QElapsedTimer edit_clock;
        edit_clock.start();
        editor->move(0, {last});
        edit_ms = std::max(edit_ms, double(edit_clock.nsecsElapsed()) / 1e6);
        while (inode_of(path) == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        saved_s = double(edit_clock.nsecsElapsed()) / 1e9;
        QCoreApplication::processEvents();
        resident.push_back(resident_mb());
    }
    const double busy_ms = meter.stop();
    const double busy_cpu_ms = meter.longest_cpu_ms();
    const double mb_per_edit = (resident.back() - resident.front()) / double(kEdits - 1);
    const double quit_s = quit_seconds(*window);
    dprintf(kResultFd, "%zd %.3f %.1f %.1f %.3f %.1f %.3f %.3f %.1f %.3f %.1f %.1f\n",
        static_cast<ssize_t>(editor->queue().count()), usable_s, edit_ms, busy_ms, saved_s, mb_per_edit, quit_s, read_s,
        read_busy_ms, loaded_s, read_meter.longest_cpu_ms(), busy_cpu_ms);
    std::_Exit(0);
}

// ---- The driver ----

struct ChildResult {
    bool ok = false;
    std::string output;
    double peak_mb = 0.0;
    double cpu_s = 0.0;
};

// Runs this program with `mode` in the configuration folder `config`.
ChildResult run_child(const char* self, const char* mode, const QString& config)
{
    ChildResult result;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return result;
    const pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        // The read end may be the result descriptor itself: dup2 closes it.
        if (pipe_fds[0] != kResultFd)
            close(pipe_fds[0]);
        dup2(pipe_fds[1], kResultFd);
        if (pipe_fds[1] != kResultFd)
            close(pipe_fds[1]);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        setenv("XDG_CONFIG_HOME", config.toUtf8().constData(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QT_LOGGING_RULES", "*.debug=false", 1);
        execl(self, self, mode, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_fds[1]);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0)
        result.output.append(buffer, size_t(n));
    close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return result;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.peak_mb = peak_mb_of(usage);
    result.cpu_s = cpu_s_of(usage);
    return result;
}

// A 2-second 640x360 ProRes movie with stereo PCM, or with `short_one` a
// 0.2-second 64x36 one without sound.
bool make_source(const QString& path, bool short_one = false)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    if (short_one)
        ffmpeg.start(QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x36:rate=25:duration=0.2", "-c:v",
             "prores_ks", "-profile:v", "2", path});
    else
        ffmpeg.start(QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=2", "-f", "lavfi",
             "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "2", "-c:v", "prores_ks", "-profile:v",
             "2", "-c:a", "pcm_s16le", "-shortest", path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "queue_bench: ffmpeg failed: %s\n", ffmpeg.readAll().constData());
        return false;
    }
    return true;
}

// The element of one task of `source`, finished unless `waiting`, as the
// queue file holds it.
QByteArray task_element(const QString& source, bool waiting, QString& uuid)
{
    RenderQueue queue(nullptr, nullptr);
    auto* task = new RqTask(nullptr, source, nullptr);
    if (!waiting) {
        task->state = RqTaskState_Done;
        task->add_log_line(QStringLiteral("INFO : Start step : Video processing"));
        task->add_log_line(QStringLiteral("INFO : Processed 50 frames"));
        task->set_audio_analysis_results(false, -1.5);
        ProgressTaskInfo info;
        info.set_final(50, 50, 2.0);
        task->set_progress_info(info);
    }
    uuid = task->uuid;
    queue.tasks << task;
    const QByteArray bytes = queue.save_to_bytes();
    const qsizetype begin = bytes.indexOf("<task ");
    const qsizetype end = bytes.lastIndexOf("</task>");
    if (begin < 0 || end < 0)
        return QByteArray();
    // With the indentation of the first element and the line end after it.
    const qsizetype line_start = bytes.lastIndexOf('\n', begin) + 1;
    return bytes.mid(line_start, end + qsizetype(std::strlen("</task>")) + 1 - line_start);
}

// The element without the white space between its tags.
QByteArray without_indentation(const QByteArray& element)
{
    QByteArray out;
    out.reserve(element.size());
    qsizetype gap_start = -1; // a run of white space after a '>'
    for (qsizetype i = 0; i < element.size(); ++i) {
        const char c = element[i];
        if (gap_start >= 0 && (c == ' ' || c == '\n'))
            continue;
        if (gap_start >= 0 && c != '<')
            out += element.mid(gap_start, i - gap_start);
        gap_start = c == '>' ? i + 1 : -1;
        out += c;
    }
    return out + '\n';
}

QByteArray queue_file_bytes(const QByteArray& element, const QString& uuid, int count)
{
    QByteArray bytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n");
    bytes.reserve(element.size() * count + 64);
    const QByteArray old_id = uuid.toUtf8();
    for (int i = 0; i < count; ++i) {
        QByteArray copy = element;
        copy.replace(old_id, QUuid::createUuid().toString(QUuid::WithBraces).toUtf8());
        bytes += copy;
    }
    bytes += "</root>\n";
    return bytes;
}

// Writes the queue file of `count` tasks into the configuration folder
// `config`; its size in bytes, or -1.
qint64 write_queue_file(const QString& config, const QByteArray& element, const QString& uuid, int count)
{
    const QString folder = config + QStringLiteral("/Vantorel");
    QDir().mkpath(folder);
    const QByteArray bytes = queue_file_bytes(element, uuid, count);
    QFile file(folder + QStringLiteral("/vantorel_renderqueue.xml"));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return -1;
    return bytes.size();
}

int run_driver(int argc, char** argv)
{
    QString source;
    QString write_config;
    bool select_all = false;
    bool waiting = false;
    bool render = false;
    bool edit = false;
    bool quit_read = false;
    double run_seconds = 20.0;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--waiting") == 0) {
            waiting = true;
        } else if (std::strcmp(argv[i], "--source") == 0 && i + 1 < argc) {
            source = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--run") == 0) {
            render = waiting = true;
            if (i + 1 < argc && std::strchr(argv[i + 1], '.') != nullptr)
                run_seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--edit") == 0) {
            edit = true;
        } else if (std::strcmp(argv[i], "--quit-read") == 0) {
            quit_read = waiting = true;
        } else if (std::strcmp(argv[i], "--select-all") == 0) {
            select_all = true;
        } else if (std::strcmp(argv[i], "--write-config") == 0 && i + 1 < argc) {
            write_config = QDir(QString::fromLocal8Bit(argv[++i])).absolutePath();
        } else if (const int n = std::atoi(argv[i]); n > 0) {
            counts.push_back(n);
        } else {
            std::fprintf(stderr, "usage: queue_bench [--waiting] [--source FILE] [N ...]\n"
                                 "       queue_bench [--waiting] [--source FILE] --select-all [N ...]\n"
                                 "       queue_bench [--waiting] [--source FILE] --write-config DIR N\n"
                                 "       queue_bench --run [SECONDS.] [N ...]\n"
                                 "       queue_bench --edit [N ...]\n"
                                 "       queue_bench --quit-read [N ...]\n");
            return 2;
        }
    }
    if (counts.empty() && render)
        counts = {20000};
    else if (counts.empty() && quit_read)
        counts = {60000};
    else if (counts.empty() && edit)
        counts = {40000};
    else if (counts.empty())
        counts = {1000, 5000, 20000};
    setenv("QUEUE_BENCH_RUN_S", QByteArray::number(run_seconds).constData(), 1);

    if (!write_config.isEmpty() && counts.size() != 1) {
        std::fprintf(stderr, "queue_bench: --write-config takes one N\n");
        return 2;
    }

    platform::install_program_log_sink();
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    if (source.isEmpty()) {
        const QString folder = write_config.isEmpty() ? work.path() : write_config;
        QDir().mkpath(folder);
        source = folder + QStringLiteral("/source.mov");
        if (!make_source(source, render))
            return 1;
    }
    QString uuid;
    QByteArray element = task_element(source, waiting, uuid);
    // 40000 indented elements would pass the largest queue file the program
    // reads.
    if (select_all || edit)
        element = without_indentation(element);
    if (element.isEmpty()) {
        std::fprintf(stderr, "queue_bench: no task element for %s\n", qPrintable(source));
        return 1;
    }
    if (!write_config.isEmpty())
        return write_queue_file(write_config, element, uuid, counts.front()) < 0 ? 1 : 0;
    for (const int count : counts) {
        const QString config = work.filePath(QStringLiteral("config_%1").arg(count));
        const qint64 size = write_queue_file(config, element, uuid, count);
        if (size < 0)
            return 1;

        if (quit_read) {
            const struct {
                const char* edit;
                int quit_at;
            } quits[] = {{"0", count / 4}, {"1", count / 4}, {"0", count + 1}};
            for (const auto& quit : quits) {
                const char* with_edit = quit.edit;
                setenv("QUEUE_BENCH_EDIT", with_edit, 1);
                setenv("QUEUE_BENCH_QUIT_AT", QByteArray::number(quit.quit_at).constData(), 1);
                QElapsedTimer whole;
                whole.start();
                const ChildResult run = run_child(argv[0], "--quit-read-child", config);
                const double process_s = double(whole.nsecsElapsed()) / 1e9;
                long read = -1;
                int loading = 0;
                double read_s = -1.0, quit_s = -1.0, teardown_s = -1.0;
                if (!run.ok
                    || std::sscanf(run.output.c_str(), "%ld %d %lf %lf %lf", &read, &loading, &read_s, &quit_s,
                           &teardown_s) != 5) {
                    std::fprintf(stderr, "queue_bench: a quit during the read of %d tasks failed (%s)\n", count,
                        run.output.c_str());
                    return 1;
                }
                std::printf("tasks=%d file_mb=%.1f edit=%s read_at_quit=%ld reading=%d read_s=%.2f quit_s=%.2f "
                            "teardown_s=%.2f process_s=%.2f peak_mb=%.0f\n",
                    count, double(size) / (1024.0 * 1024.0), with_edit, read, loading, read_s, quit_s, teardown_s,
                    process_s, run.peak_mb);
                std::fflush(stdout);
            }
            QDir(config).removeRecursively();
            continue;
        }
        if (render) {
            const ChildResult run = run_child(argv[0], "--render-child", config);
            long tasks = -1, ended = -1;
            double seconds = -1.0, busy_ms = -1.0, quit_s = -1.0, busy_share = -1.0, rss = -1.0, busy_cpu_ms = -1.0;
            long writes = -1;
            double written = -1.0;
            // The samples first, then the figures of the whole run.
            const std::string& out = run.output;
            size_t line_start = 0;
            double last_s = 0.0;
            long last_ended = 0;
            std::string last_line;
            while (line_start < out.size()) {
                const size_t line_end = out.find('\n', line_start);
                const std::string line = out.substr(line_start, line_end - line_start);
                line_start = line_end == std::string::npos ? out.size() : line_end + 1;
                double at = 0.0, mb = 0.0;
                long done = 0;
                if (std::sscanf(line.c_str(), "@ %lf %ld %lf", &at, &done, &mb) == 3) {
                    std::printf("  at_s=%.0f ended=%ld tasks_per_s=%.2f rss_mb=%.0f\n", at, done,
                        double(done - last_ended) / (at - last_s), mb);
                    last_s = at;
                    last_ended = done;
                } else if (!line.empty()) {
                    last_line = line;
                }
            }
            if (!run.ok
                || std::sscanf(last_line.c_str(), "%ld %lf %ld %lf %lf %lf %lf %lf %ld %lf", &tasks, &seconds, &ended,
                       &busy_ms, &quit_s, &busy_share, &rss, &busy_cpu_ms, &writes, &written) != 10
                || tasks != count) {
                std::fprintf(stderr, "queue_bench: a run of %d tasks failed (%s)\n", count, run.output.c_str());
                return 1;
            }
            std::printf("tasks=%d run_s=%.1f ended=%ld tasks_per_s=%.2f longest_busy_ms=%.0f longest_busy_cpu_ms=%.0f "
                        "busy_share=%.3f rss_mb=%.0f peak_mb=%.0f quit_s=%.2f file_writes=%ld written_mb_per_min=%.0f\n",
                count, seconds, ended, double(ended) / seconds, busy_ms, busy_cpu_ms, busy_share, rss, run.peak_mb,
                quit_s, writes, written / 1e6 / (seconds / 60.0));
            std::fflush(stdout);
            QDir(config).removeRecursively();
            continue;
        }
        if (edit) {
            const ChildResult run = run_child(argv[0], "--edit-child", config);
            long tasks = -1;
            double usable_s = -1.0, edit_ms = -1.0, busy_ms = -1.0, saved_s = -1.0, mb_per_edit = 0.0, quit_s = -1.0;
            double read_s = -1.0, read_busy_ms = -1.0, loaded_s = -1.0, read_busy_cpu_ms = -1.0, busy_cpu_ms = -1.0;
            if (!run.ok
                || std::sscanf(run.output.c_str(), "%ld %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &tasks, &usable_s,
                       &edit_ms, &busy_ms, &saved_s, &mb_per_edit, &quit_s, &read_s, &read_busy_ms, &loaded_s,
                       &read_busy_cpu_ms, &busy_cpu_ms) != 12
                || tasks != count) {
                std::fprintf(stderr, "queue_bench: edits of %d tasks failed (%s)\n", count, run.output.c_str());
                return 1;
            }
            std::printf("tasks=%d file_mb=%.1f usable_s=%.2f loaded_s=%.2f read_s=%.2f read_busy_ms=%.0f "
                        "read_busy_cpu_ms=%.0f edit_ms=%.0f edit_busy_ms=%.0f edit_busy_cpu_ms=%.0f saved_s=%.2f "
                        "mb_per_edit=%.1f quit_s=%.2f\n",
                count, double(size) / (1024.0 * 1024.0), usable_s, loaded_s, read_s, read_busy_ms, read_busy_cpu_ms,
                edit_ms, busy_ms, busy_cpu_ms, saved_s, mb_per_edit, quit_s);
            std::fflush(stdout);
            QDir(config).removeRecursively();
            continue;
        }
        if (select_all) {
            const ChildResult run = run_child(argv[0], "--select-child", config);
            long tasks = -1;
            double seconds = -1.0, cpu = -1.0, grown_mb = 0.0, busy_ms = -1.0, read_s = -1.0, busy_cpu_ms = -1.0;
            int reading = 0;
            if (!run.ok
                || std::sscanf(run.output.c_str(), "%ld %lf %lf %lf %d %lf %lf %lf", &tasks, &seconds, &cpu, &grown_mb,
                       &reading, &busy_ms, &read_s, &busy_cpu_ms) != 8
                || tasks != count) {
                std::fprintf(stderr, "queue_bench: a Select All of %d tasks failed (%s)\n", count, run.output.c_str());
                return 1;
            }
            std::printf("tasks=%d select_s=%.2f select_cpu_s=%.2f select_mb=%.0f select_peak_mb=%.0f reading=%d "
                        "busy_ms=%.0f busy_cpu_ms=%.0f read_s=%.2f\n",
                count, seconds, cpu, grown_mb, run.peak_mb, reading, busy_ms, busy_cpu_ms, read_s);
            std::fflush(stdout);
            QDir(config).removeRecursively();
            continue;
        }

        const ChildResult queue = run_child(argv[0], "--queue-child", config);
        const ChildResult window = run_child(argv[0], "--window-child", config);
        long queue_tasks = -1, window_tasks = -1;
        double queue_s = -1.0, window_s = -1.0, start_mb = 0.0, window_cpu_s = 0.0, window_peak_mb = 0.0;
        double read_s = -1.0;
        if (!queue.ok || std::sscanf(queue.output.c_str(), "%ld %lf", &queue_tasks, &queue_s) != 2
            || !window.ok
            || std::sscanf(window.output.c_str(), "%ld %lf %lf %lf %lf %lf", &window_tasks, &window_s, &start_mb,
                   &window_cpu_s, &window_peak_mb, &read_s) != 6
            || queue_tasks != count || window_tasks != count) {
            std::fprintf(stderr, "queue_bench: a run of %d tasks failed (%s | %s)\n", count, queue.output.c_str(),
                window.output.c_str());
            return 1;
        }
        std::printf("tasks=%d file_mb=%.1f queue_s=%.2f queue_cpu_s=%.2f queue_peak_mb=%.0f window_s=%.2f "
                    "window_cpu_s=%.2f window_peak_mb=%.0f start_mb=%.0f read_s=%.2f read_cpu_s=%.2f "
                    "read_peak_mb=%.0f\n",
            count, double(size) / (1024.0 * 1024.0), queue_s, queue.cpu_s, queue.peak_mb, window_s, window_cpu_s,
            window_peak_mb, start_mb, read_s, window.cpu_s, window.peak_mb);
        std::fflush(stdout);
        QDir(config).removeRecursively();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--queue-child") == 0)
        return run_queue_child(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--window-child") == 0)
        return run_window_child(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--select-child") == 0)
        return run_select_child(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--render-child") == 0)
        return run_render_child(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--edit-child") == 0)
        return run_edit_child(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--quit-read-child") == 0)
        return run_quit_read_child(argc, argv);
    return run_driver(argc, argv);
}
