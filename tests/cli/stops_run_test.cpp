// Stops of the real VantorelCmd: SIGINT, SIGTERM and SIGHUP at generated
// moments across a render (its first 100 ms, anywhere in it, when the
// hidden movie is made, when it is closed, when it takes its name) and of a
// snapshot, a standard output whose reader went away, and a file-size
// limit. Whatever the moment, the program ends by itself: exit 3 with
// nothing left in the output folder whenever the signal came before the
// movie had its name, exit 0 only with the whole movie.
//
// The moments are drawn from a seed (VANTOREL_STOP_SEED, printed by every
// failure); VANTOREL_STOP_MOMENTS sets how many timed moments each signal
// gets (3 unless set). A moment counts from when the program's handlers are
// in place (its caught signals in /proc), first thing in its main function:
// before that the program is still being loaded and has opened nothing.

#include "tests/cli/cli_run.h"
#include "tests/shared_sources.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using clitest::shell_quote;
using clitest::sh;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSourceFrames = 75;

fs::path work_dir()
{
    return fs::path(VANTOREL_TEST_TMP) / "stops_run";
}

fs::path fresh_dir(const std::string& name)
{
    return clitest::fresh_dir("stops_run", name);
}

uint64_t env_number(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// Every entry of a folder, hidden ones included.
std::set<std::string> entries_of(const fs::path& dir)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        names.insert(e.path().filename().string());
    return names;
}

// A running VantorelCmd whose standard output is read into `out` by a
// thread of its own (the pipe never fills, whatever the moment).
struct Child {
    pid_t pid = -1;
    int out_fd = -1;
    std::string out;
    std::thread reader;
    int status = 0;

    // Closes the reading end after `keep_lines` lines when it is not
    // negative: the program's later writes meet a closed pipe. The program
    // starts with `ignored` set to be ignored, as `nohup`, a script's
    // background job or `trap '' PIPE` start it, the other signals at their
    // default.
    void start(const std::vector<std::string>& args, rlim_t file_size_limit = RLIM_INFINITY, int keep_lines = -1,
               const std::set<int>& ignored = {})
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::vector<char*> argv;
        std::vector<std::string> all = args;
        all.insert(all.begin(), VANTOREL_CMD);
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(fds[1], 1);
            const int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 0);
            dup2(null_fd, 2);
            close(fds[0]);
            close(fds[1]);
            if (file_size_limit != RLIM_INFINITY) {
                const rlimit limit{file_size_limit, file_size_limit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
                signal(sig, ignored.count(sig) ? SIG_IGN : SIG_DFL);
            unsetenv("QT_LOGGING_RULES");
            unsetenv("QT_LOGGING_CONF");
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_fd = fds[0];
        reader = std::thread([this, keep_lines] {
            char buffer[4096];
            int lines = 0;
            for (;;) {
                const ssize_t n = read(out_fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                for (ssize_t i = 0; i < n; ++i) {
                    out += buffer[i];
                    if (buffer[i] == '\n')
                        ++lines;
                }
                if (keep_lines >= 0 && lines >= keep_lines)
                    break;
            }
            close(out_fd);
        });
    }

    bool reaped = false;

    bool running()
    {
        if (reaped)
            return false;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        reaped = r == pid;
        return r == 0;
    }

    // Waits for the end of the program; its wait status.
    int finish()
    {
        if (!reaped && waitpid(pid, &status, 0) != pid)
            status = -1;
        reaped = true;
        reader.join();
        return status;
    }
};

// Whether the program's handlers of the stop signals are in place: each is
// caught but those in `ignored`, which the program was started with and
// whose fate is what a test looks at.
bool handlers_in_place(pid_t pid, const std::set<int>& ignored = {})
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        if (!ignored.count(sig) && !testsupport::process_signal_is(pid, "SigCgt:", sig))
            return false;
    return true;
}

// Waits (a hang only is cut, after a minute) until the handlers are in
// place; false when the program ended first.
bool wait_for_handlers(Child& child, const std::set<int>& ignored = {})
{
    const auto limit = Clock::now() + std::chrono::minutes(1);
    while (Clock::now() < limit) {
        if (handlers_in_place(child.pid, ignored))
            return true;
        if (!child.running())
            return false;
        std::this_thread::yield();
    }
    return false;
}

// What a moment is tied to: a time after the handlers are in place, or an
// event of the output folder (the hidden movie made or closed, the movie
// named).
enum class Anchor { Time, PartCreated, PartClosed, Named };

const char* anchor_name(Anchor a)
{
    switch (a) {
    case Anchor::Time: return "time";
    case Anchor::PartCreated: return "hidden movie made";
    case Anchor::PartClosed: return "hidden movie closed";
    case Anchor::Named: return "movie named";
    }
    return "";
}

struct Moment {
    int signal;
    Anchor anchor;
    std::chrono::microseconds after{0};
};

std::string describe(const Moment& m, uint64_t seed)
{
    return std::string(strsignal(m.signal)) + " at " + anchor_name(m.anchor) + " + " +
           std::to_string(m.after.count()) + " us (seed " + std::to_string(seed) + ")";
}

// Waits for the folder event of `anchor`; false when the program ended
// before it.
bool wait_for_event(int inotify_fd, Child& child, Anchor anchor, const std::string& final_name)
{
    const auto limit = Clock::now() + std::chrono::minutes(2);
    alignas(inotify_event) char buffer[8192];
    while (Clock::now() < limit) {
        pollfd p{inotify_fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) {
            if (!child.running())
                return false;
            continue;
        }
        const ssize_t n = read(inotify_fd, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string name = e->len ? e->name : "";
            const bool part = name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0;
            if ((anchor == Anchor::PartCreated && part && (e->mask & IN_CREATE)) ||
                (anchor == Anchor::PartClosed && part && (e->mask & IN_CLOSE_WRITE)) ||
                (anchor == Anchor::Named && name == final_name && (e->mask & IN_MOVED_TO)))
                return true;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    return false;
}

class StopsRun : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fs::create_directories(work_dir());
        if (!testsupport::have_tool("ffmpeg"))
            return;
        const fs::path src = testsupport::shared_sources("cli_stops_run", [](const fs::path& at) {
            return sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i "
                      "sine=sample_rate=48000 -ac 2 -t 3 -c:v prores_ks -profile:v 0 -c:a pcm_s16le " +
                      shell_quote((at / "source.mov").string()));
        });
        source = (src / "source.mov").string();
    }

    void SetUp() override
    {
        REQUIRE_TOOLS("ffmpeg", "ffprobe");
        ASSERT_TRUE(fs::exists(source));
        seed = env_number("VANTOREL_STOP_SEED", 20261214);
    }

    std::vector<std::string> render_args(const fs::path& movie) const
    {
        return {"--cmd_line_render", "-i", source, "-codec", "hapq", "-o", movie.string()};
    }

    // What a run left: nothing after exit 3 (and exit 3 whenever the signal
    // came before the movie had its name), the whole movie after exit 0.
    void check_outcome(Child& child, const fs::path& out_dir, const fs::path& movie, bool named_before,
                       const std::string& what)
    {
        SCOPED_TRACE(what);
        ASSERT_TRUE(WIFEXITED(child.status)) << "ended by signal "
                                             << (WIFSIGNALED(child.status) ? WTERMSIG(child.status) : 0) << "\n"
                                             << child.out;
        const int code = WEXITSTATUS(child.status);
        if (!named_before) {
            EXPECT_EQ(code, 3) << child.out;
        }
        if (code == 3) {
            EXPECT_EQ(entries_of(out_dir), std::set<std::string>{}) << "output:\n" << child.out;
            return;
        }
        ASSERT_EQ(code, 0) << child.out;
        EXPECT_EQ(entries_of(out_dir), std::set<std::string>{movie.filename().string()});
        EXPECT_EQ(clitest::probe_values(movie.string(), "v:0", "stream=nb_frames"),
                  std::vector<std::string>{std::to_string(kSourceFrames)});
        EXPECT_NE(child.out.find("INFO : Output file : " + fs::absolute(movie).string() + "\n"), std::string::npos)
            << child.out;
    }

    // One render with one signal at one moment, checked.
    void run_moment(const Moment& m, const std::string& name)
    {
        const std::string what = describe(m, seed);
        SCOPED_TRACE(what);
        const fs::path out_dir = fresh_dir(name);
        const fs::path movie = out_dir / "movie.mov";
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, out_dir.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO), 0);
        Child child;
        child.start(render_args(movie));
        bool reached = false;
        if (m.anchor == Anchor::Time) {
            reached = wait_for_handlers(child);
            std::this_thread::sleep_until(Clock::now() + m.after);
        } else {
            reached = wait_for_event(watch, child, m.anchor, movie.filename().string());
        }
        bool named_before = true;
        if (reached) {
            named_before = fs::exists(movie);
            kill(child.pid, m.signal);
        }
        close(watch);
        child.finish();
        check_outcome(child, out_dir, movie, named_before, what);
    }

    static std::string source;
    uint64_t seed = 0;
};

std::string StopsRun::source;

// How long an undisturbed render takes here, to spread the timed moments
// over it; the render itself must be whole.
std::chrono::microseconds undisturbed(const std::vector<std::string>& args, const fs::path& out_dir,
                                      const fs::path& output)
{
    Child child;
    child.start(args);
    wait_for_handlers(child);
    const auto start = Clock::now();
    child.finish();
    const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.out;
    EXPECT_EQ(entries_of(out_dir), std::set<std::string>{output.filename().string()});
    return spent;
}

} // namespace

TEST_F(StopsRun, SignalsAtAnyMomentLeaveNothingOrTheWholeMovie)
{
    const fs::path ref_dir = fresh_dir("undisturbed");
    const auto whole = undisturbed(render_args(ref_dir / "movie.mov"), ref_dir, ref_dir / "movie.mov");
    const uint64_t timed = env_number("VANTOREL_STOP_MOMENTS", 3);
    std::mt19937_64 random(seed);
    std::vector<Moment> moments;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // One in the first 100 ms, the others anywhere up to a little past
        // the undisturbed end.
        moments.push_back({sig, Anchor::Time,
            std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, 100000)(random))});
        for (uint64_t i = 1; i < timed; ++i)
            moments.push_back({sig, Anchor::Time,
                std::chrono::microseconds(
                    std::uniform_int_distribution<int64_t>(0, whole.count() * 6 / 5)(random))});
        for (Anchor a : {Anchor::PartCreated, Anchor::PartClosed, Anchor::Named})
            moments.push_back({sig, a, std::chrono::microseconds(0)});
    }
    int n = 0;
    for (const Moment& m : moments)
        run_moment(m, "moment_" + std::to_string(n++));
}

// A snapshot stopped at any moment leaves no picture, or writes it whole.
TEST_F(StopsRun, SnapshotStoppedAtAnyMoment)
{
    const fs::path ref_dir = fresh_dir("snapshot_undisturbed");
    const auto args_for = [](const fs::path& picture) {
        return std::vector<std::string>{"--cmd_line_snapshot", "-i", source, "-frame", "60", "-output_format", "png",
                                        "-o", picture.string()};
    };
    const auto whole = undisturbed(args_for(ref_dir / "frame.png"), ref_dir, ref_dir / "frame.png");
    std::mt19937_64 random(seed);
    const uint64_t timed = env_number("VANTOREL_STOP_MOMENTS", 3);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        for (uint64_t i = 0; i < timed; ++i) {
            const std::chrono::microseconds after(
                std::uniform_int_distribution<int64_t>(0, whole.count() * 6 / 5)(random));
            const Moment m{sig, Anchor::Time, after};
            SCOPED_TRACE(describe(m, seed));
            const fs::path out_dir = fresh_dir("snapshot");
            const fs::path picture = out_dir / "frame.png";
            Child child;
            child.start(args_for(picture));
            const bool ready = wait_for_handlers(child);
            std::this_thread::sleep_until(Clock::now() + after);
            const bool written_before = !ready || fs::exists(picture);
            if (ready)
                kill(child.pid, sig);
            child.finish();
            ASSERT_TRUE(WIFEXITED(child.status)) << child.out;
            const int code = WEXITSTATUS(child.status);
            if (!written_before) {
                EXPECT_EQ(code, 3) << child.out;
            }
            if (code == 3) {
                EXPECT_EQ(entries_of(out_dir), std::set<std::string>{}) << child.out;
            } else {
                EXPECT_EQ(code, 0) << child.out;
                EXPECT_EQ(clitest::probe_image(picture).width, 320);
            }
        }
    }
}

// "VantorelCmd ... | head -n 2": the reader of the standard output goes away
// after two lines; the render ends as a stop does.
TEST_F(StopsRun, ClosedStandardOutputStopsTheRender)
{
    const fs::path out_dir = fresh_dir("closed_pipe");
    const fs::path movie = out_dir / "movie.mov";
    Child child;
    child.start(render_args(movie), RLIM_INFINITY, 2);
    child.finish();
    ASSERT_TRUE(WIFEXITED(child.status)) << "ended by signal " << WTERMSIG(child.status);
    EXPECT_EQ(WEXITSTATUS(child.status), 3);
    const std::vector<std::string> lines = clitest::lines_of(child.out);
    ASSERT_GE(lines.size(), 2u) << child.out;
    EXPECT_EQ(lines[0], "INFO : Use command line render");
    EXPECT_EQ(entries_of(out_dir), std::set<std::string>{});
}

// Each stop signal with the disposition the caller gave it. One the caller
// set to be ignored (`nohup`, a background job of a script, `trap '' PIPE`)
// leaves the render whole even when it comes while the hidden movie is
// written; one at its default stops the render there and leaves nothing.
// The last two rows are "VantorelCmd ... | head -n 2" without and with
// `trap '' PIPE`: the reader goes away, and the render stops or goes on.
TEST_F(StopsRun, SignalsTheCallerIgnoresStayIgnored)
{
    struct Row {
        int signal;
        bool ignored;
        bool reader_leaves; // the reader of the standard output goes away instead of a kill
    };
    std::vector<Row> rows;
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE})
        for (bool ignored : {false, true})
            rows.push_back({sig, ignored, false});
    rows.push_back({SIGPIPE, false, true});
    rows.push_back({SIGPIPE, true, true});
    int n = 0;
    for (const Row& row : rows) {
        const std::string what = std::string(strsignal(row.signal)) + (row.ignored ? ", ignored" : ", default") +
            (row.reader_leaves ? ", the reader of the output leaves" : ", sent while the hidden movie is written");
        SCOPED_TRACE(what);
        const fs::path out_dir = fresh_dir("disposition_" + std::to_string(n++));
        const fs::path movie = out_dir / "movie.mov";
        const std::set<int> ignored = row.ignored ? std::set<int>{row.signal} : std::set<int>{};
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, out_dir.c_str(), IN_CREATE), 0);
        Child child;
        child.start(render_args(movie), RLIM_INFINITY, row.reader_leaves ? 2 : -1, ignored);
        if (!row.reader_leaves) {
            EXPECT_TRUE(wait_for_handlers(child, ignored));
            const bool writing = wait_for_event(watch, child, Anchor::PartCreated, movie.filename().string());
            EXPECT_TRUE(writing) << "the render ended before it made its hidden movie";
            if (writing)
                kill(child.pid, row.signal);
        }
        close(watch);
        child.finish();
        ASSERT_TRUE(WIFEXITED(child.status)) << "ended by signal "
                                             << (WIFSIGNALED(child.status) ? WTERMSIG(child.status) : 0) << "\n"
                                             << child.out;
        if (!row.ignored) {
            EXPECT_EQ(WEXITSTATUS(child.status), 3) << child.out;
            EXPECT_EQ(entries_of(out_dir), std::set<std::string>{}) << child.out;
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(child.status), 0) << child.out;
        EXPECT_EQ(child.out.find("Received stop signal"), std::string::npos) << child.out;
        EXPECT_EQ(entries_of(out_dir), std::set<std::string>{movie.filename().string()});
        EXPECT_EQ(clitest::probe_values(movie.string(), "v:0", "stream=nb_frames"),
                  std::vector<std::string>{std::to_string(kSourceFrames)});
    }
}

// A file-size limit ("ulimit -f") below the movie's size, and below a
// snapshot's: the write that passes it fails with the system's reason on an
// ERROR line, and nothing stays.
TEST_F(StopsRun, FileSizeLimitIsAFailedWrite)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        rlim_t limit;
    };
    const fs::path movie_dir = fresh_dir("size_limit_movie");
    const fs::path picture_dir = fresh_dir("size_limit_picture");
    const Case cases[] = {
        {"movie", render_args(movie_dir / "movie.mov"), 256 * 1024},
        {"snapshot",
            {"--cmd_line_snapshot", "-i", source, "-output_format", "png", "-o", (picture_dir / "frame.png").string()},
            1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = c.args[0] == "--cmd_line_render" ? movie_dir : picture_dir;
        Child child;
        child.start(c.args, c.limit);
        child.finish();
        ASSERT_TRUE(WIFEXITED(child.status)) << "ended by signal " << WTERMSIG(child.status) << "\n" << child.out;
        EXPECT_EQ(WEXITSTATUS(child.status), 3) << child.out;
        EXPECT_NE(child.out.find("File too large"), std::string::npos) << child.out;
        for (const std::string& line : clitest::lines_of(child.out))
            if (line.find("File too large") != std::string::npos) {
                EXPECT_EQ(line.rfind("ERROR : ", 0), 0u) << line;
            }
        EXPECT_EQ(entries_of(dir), std::set<std::string>{});
    }
}

// A file-size limit ("ulimit -f") below the pages of the ring that holds a
// source's decoded sound (AAC, MP3, Opus): the ring is refused as a write
// past the limit would be, named so on an ERROR line, and nothing stays.
TEST_F(StopsRun, FileSizeLimitWithDecodedSound)
{
    const fs::path src_dir = fresh_dir("size_limit_sources");
    const std::string ff = "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x90:rate=25:duration=2 -f lavfi -i "
                           "sine=frequency=330:sample_rate=48000:duration=2 -ac 2 -c:v libx264 -pix_fmt yuv420p ";
    struct Source {
        const char* name;
        const char* audio;
    };
    const Source sources[] = {{"aac.mp4", "-c:a aac"}, {"mp3.mkv", "-c:a libmp3lame"}, {"opus.mkv", "-c:a libopus"}};
    int n = 0;
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        const fs::path file = src_dir / s.name;
        ASSERT_TRUE(sh(ff + s.audio + " " + shell_quote(file.string()))) << s.name;
        const fs::path out_dir = fresh_dir("size_limit_sound_" + std::to_string(n++));
        Child child;
        child.start({"--cmd_line_render", "-i", file.string(), "-o", (out_dir / "movie.mov").string()}, 1 << 20);
        child.finish();
        ASSERT_TRUE(WIFEXITED(child.status)) << "ended by signal " << WTERMSIG(child.status) << "\n" << child.out;
        EXPECT_EQ(WEXITSTATUS(child.status), 3) << child.out;
        EXPECT_EQ(child.out.find("Out of memory"), std::string::npos) << child.out;
        const std::vector<std::string> errors = clitest::lines_starting(child.out, "ERROR");
        ASSERT_FALSE(errors.empty()) << child.out;
        EXPECT_NE(errors[0].find("File too large"), std::string::npos) << child.out;
        EXPECT_EQ(entries_of(out_dir), std::set<std::string>{});
    }
}
