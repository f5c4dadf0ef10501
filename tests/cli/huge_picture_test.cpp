// Pictures too large for their file or for the machine, through the real
// VantorelCmd under a memory cap: still images whose header claims 16384 x
// 16384 pixels over a few hundred bytes are refused by the probe, render and
// snapshot alike, before anything of that size exists; garbage that passes
// those checks ends at its first decode error within one slot; a stop
// signal during the set-up of a genuinely huge picture ends the render at
// once, and one at any later stage of a sequence of such pictures leaves
// nothing; a killed render leaves its hidden file, which the next render into
// the folder removes; a true picture of 12000 x 12000 pixels converts.

#include "tests/cli/cli_run.h"
#include "tests/media/image_fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using clitest::shell_quote;
using clitest::lines_starting;
using clitest::sh;
using testsupport::Bytes;

namespace {

fs::path fresh_dir(const std::string& name)
{
    return clitest::fresh_dir("huge_picture", name);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The memory a run may take: far below the gigabytes a claimed 16384 x
// 16384 picture costs in its frame slots, well above what a refusal costs.
constexpr uint64_t kCapMiB = 3072;
// Less than the pixels of one such picture (a GiB): what a run that made no
// slot of it may have held at most.
constexpr long kLessThanOnePictureKb = 1 << 20;

// One run of VantorelCmd whose memory is capped: an address-space limit, or
// under AddressSanitizer (which reserves terabytes of address space for
// itself) its own resident-memory limit. A run that passes the cap fails
// (out of memory, or aborted) instead of taking the machine's memory.
struct CappedRun {
    pid_t pid = -1;
    FILE* err = nullptr;   // the program's standard error, line by line
    fs::path out_file;     // its standard output
    std::string out;
    int code = -1;         // exit code, -1 when it did not exit normally
    long max_rss_kb = 0;
    double seconds = 0;    // from the start to the end, for the printed lines
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::thread drain;     // reads standard error once the test waits on something else

    CappedRun(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& out_path,
              uint64_t cap_mib = kCapMiB)
        : out_file(out_path)
    {
        // Everything the child needs is made before the fork: it only
        // redirects, caps and runs the program.
        std::vector<std::string> environment;
        std::string asan_options = "ASAN_OPTIONS=";
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("QT_LOGGING_RULES=", 0) == 0 || entry.rfind("QT_LOGGING_CONF=", 0) == 0)
                continue;
            if (entry.rfind("ASAN_OPTIONS=", 0) == 0)
                asan_options = entry + ":";
            else
                environment.push_back(entry);
        }
        environment.insert(environment.end(), env.begin(), env.end());
        if (kAddressSanitizer)
            environment.push_back(asan_options + "hard_rss_limit_mb=" + std::to_string(cap_mib));
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> arguments = {VANTOREL_CMD};
        arguments.insert(arguments.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int out_fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int fds[2];
        if (out_fd < 0 || pipe(fds) != 0)
            return;
        std::fflush(nullptr);
        pid = fork();
        if (pid == 0) {
            dup2(out_fd, STDOUT_FILENO);
            dup2(fds[1], STDERR_FILENO);
            close(out_fd);
            close(fds[0]);
            close(fds[1]);
            if (!kAddressSanitizer) {
                const rlim_t cap = rlim_t(cap_mib) << 20;
                const rlimit limit{cap, cap};
                setrlimit(RLIMIT_AS, &limit);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out_fd);
        close(fds[1]);
        err = fdopen(fds[0], "r");
    }

    // Reads standard error up to a line holding `marker`; false at its end
    // without one.
    bool wait_for(const std::string& marker)
    {
        char* line = nullptr;
        size_t cap = 0;
        bool found = false;
        while (!found && err && getline(&line, &cap, err) > 0)
            found = std::strstr(line, marker.c_str()) != nullptr;
        std::free(line);
        return found;
    }

    // Reads the rest of standard error on a thread of its own, so that the
    // program never waits on a full pipe while the test watches something
    // else.
    void drain_in_background()
    {
        if (err && !drain.joinable())
            drain = std::thread([f = err] {
                char buf[4096];
                while (std::fread(buf, 1, sizeof buf, f) > 0) {
                }
            });
    }

    // Whether the program has ended (not yet waited for).
    bool ended() const
    {
        siginfo_t info{};
        return pid <= 0 || waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
    }

    // Waits until `reached` holds or the program ends, reading nothing but
    // what `reached` reads; the limit only ends a hang.
    template <class Pred>
    bool wait_until(Pred reached)
    {
        drain_in_background();
        const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(30);
        while (!reached()) {
            if (ended() || std::chrono::steady_clock::now() > hang)
                return reached();
            usleep(2000);
        }
        return true;
    }

    // Waits for the end, keeping the exit code, the largest resident size,
    // the time taken and the standard output.
    void finish()
    {
        if (drain.joinable())
            drain.join();
        else if (err) {
            char buf[4096];
            while (std::fread(buf, 1, sizeof buf, err) > 0) {
            }
        }
        if (err) {
            std::fclose(err);
            err = nullptr;
        }
        int status = 0;
        rusage usage{};
        if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            max_rss_kb = usage.ru_maxrss;
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        pid = -1;
        const Bytes bytes = testsupport::read_file(out_file);
        out.assign(bytes.begin(), bytes.end());
    }

    ~CappedRun()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            finish();
        }
    }
};

// The render and the snapshot of a source.
struct Mode {
    const char* name;
    const char* option;
    const char* output; // the file asked for
};
const Mode kRender{"render", "--cmd_line_render", "movie.mov"};
const Mode kSnapshot{"snapshot", "--cmd_line_snapshot", "still.png"};

// What a capped run of one mode on `source` said, and the files it left in
// its own output folder; its outcome printed with the peak memory.
struct Outcome {
    std::string out;
    int code;
    long max_rss_kb;
    std::vector<std::string> files;
};

Outcome run_capped(const Mode& mode, const fs::path& source, const fs::path& dir)
{
    const fs::path out_dir = dir / (std::string("out_") + mode.name);
    fs::remove_all(out_dir);
    fs::create_directories(out_dir);
    CappedRun run({mode.option, "-i", source.string(), "-o", (out_dir / mode.output).string()}, {},
                  dir / "stdout.txt");
    run.finish();
    std::printf("%s %s: exit %d, %ld KB at most, %.1f s\n", source.filename().c_str(), mode.name, run.code,
                run.max_rss_kb, run.seconds);
    return {run.out, run.code, run.max_rss_kb, clitest::file_names(out_dir)};
}

} // namespace

// A 100-byte PNG, a 3 KB JPEG and a 200-byte TIFF, each claiming 16384 x
// 16384 pixels: eight frame slots of a GiB each once took 10 GB and up to a
// minute before the decoder found nothing to read, a snapshot 1 GB. Now the
// probe refuses them for what their bytes can hold, naming the file: the
// render exits 2 (its input cannot be taken), the snapshot 3, and nothing
// is written.
TEST(HugePicture, ClaimsTheFileCannotHoldAreRefusedByTheProbe)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path dir = fresh_dir("claims");
    ASSERT_TRUE(imgfix::ffmpeg_image(dir / "small.png", 16, 8, "rgb24"));
    ASSERT_TRUE(imgfix::ffmpeg_image(dir / "small.jpg", 64, 64, "yuvj420p"));
    struct File {
        const char* name;
        Bytes bytes;
        std::string reason; // the probe's text, up to the numbers it found
    };
    const File files[] = {
        {"claim.png", imgfix::claim_png_size(testsupport::read_file(dir / "small.png"), 16384, 16384),
         "Fail to get png information : Image data too short : 16384 x 16384 pixels need at least 780335 bytes of "
         "PNG data, the file holds "},
        {"claim.jpg", imgfix::claim_jpeg_size(testsupport::read_file(dir / "small.jpg"), 16384, 16384),
         "Fail to get jpeg information : Image data too short : 16384 x 16384 pixels need at least 131072 bytes of "
         "JPEG scans, the file holds "},
        {"claim.tif", imgfix::tiff_one_strip(16384, 16384, COMPRESSION_NONE, 1 << 20, 16384u * 16384u * 3u),
         "Fail to get tiff information : Image data outside the file : strip 0 of "},
    };
    struct Expect {
        const Mode& mode;
        int code;
        const char* error_head; // what the first ERROR line says before the probe's text
    };
    const Expect modes[] = {
        {kRender, 2, "ERROR : Invalid input file : "},
        {kSnapshot, 2, "ERROR : Invalid input file : "},
    };
    for (const File& f : files) {
        ASSERT_FALSE(f.bytes.empty()) << f.name;
        const fs::path source = testsupport::write_file(dir / f.name, f.bytes);
        for (const Expect& m : modes) {
            SCOPED_TRACE(std::string(f.name) + ", " + m.mode.name);
            const Outcome run = run_capped(m.mode, source, dir);
            EXPECT_EQ(run.code, m.code) << run.out;
            const std::vector<std::string> errors = lines_starting(run.out, "ERROR");
            ASSERT_FALSE(errors.empty()) << run.out;
            const std::string head = std::string(m.error_head) + (m.code == 2 ? source.string() + " : " : "");
            EXPECT_EQ(errors[0].rfind(head + f.reason, 0), 0u) << errors[0];
            const std::string named = ". File : " + source.string();
            EXPECT_EQ(errors[0].substr(errors[0].size() - std::min(errors[0].size(), named.size())), named);
            EXPECT_EQ(run.files, std::vector<std::string>{});
            EXPECT_LT(run.max_rss_kb, kLessThanOnePictureKb);
        }
    }
}

// A true 16384 x 16384 picture (a 1-bit PNG of 32 KB) sets up frame slots
// of more than a GiB each. SIGTERM as soon as their set-up begins ends the
// render in its set-up (no step starts) without mapping the slots' pages;
// before, the set-up ran to its end first, gigabytes and seconds later.
// SIGKILL there leaves the hidden movie file, which the next render into the
// same folder removes.
TEST(HugePicture, StopSignalsDuringTheSetUp)
{
    const fs::path dir = fresh_dir("stop");
    const fs::path source = testsupport::write_file(dir / "huge.png", imgfix::png_bomb(16384, 16384));
    const fs::path out_dir = dir / "out";
    const std::vector<std::string> args = {"--cmd_line_render", "-i", source.string(), "-o",
                                           (out_dir / "movie.mov").string()};
    // The debug line of the set-up that begins the frame slots.
    const std::vector<std::string> debug = {"QT_LOGGING_RULES=*.debug=true"};
    const std::string marker = "Frame slots of the conversion : ";

    {
        SCOPED_TRACE("SIGTERM");
        CappedRun run(args, debug, dir / "stdout.txt");
        const bool began = run.wait_for(marker);
        if (began)
            kill(run.pid, SIGTERM);
        run.finish();
        if (!began && run.out.find("Picture too large for memory") != std::string::npos)
            GTEST_SKIP() << "this machine has no memory for one slot of the picture: " << run.out;
        ASSERT_TRUE(began) << run.out;
        EXPECT_EQ(run.code, 3) << run.out;
        EXPECT_NE(run.out.find("INFO : Received stop signal\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Start step"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Fatal error"), std::string::npos) << run.out;
        EXPECT_EQ(lines_starting(run.out, "ERROR"), std::vector<std::string>{"ERROR : Processing failed"}) << run.out;
        EXPECT_EQ(clitest::file_names(out_dir), std::vector<std::string>{});
        // The pages of the first slot were not all mapped.
        EXPECT_LT(run.max_rss_kb, kLessThanOnePictureKb);
        std::printf("stopped in the set-up: %ld KB at most\n", run.max_rss_kb);
    }
    {
        SCOPED_TRACE("SIGKILL");
        CappedRun run(args, debug, dir / "stdout.txt");
        ASSERT_TRUE(run.wait_for(marker));
        // The movie file is opened right after the slots are counted.
        const std::string hidden = ".movie.mov." + std::to_string(run.pid) + ".part";
        ASSERT_TRUE(run.wait_until([&] { return fs::exists(out_dir / hidden); }));
        kill(run.pid, SIGKILL);
        run.finish();
        EXPECT_EQ(run.code, -1);
        EXPECT_EQ(clitest::file_names(out_dir), std::vector<std::string>{hidden});

        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x64:rate=25 -t 0.2 -c:v prores_ks " +
                       shell_quote((dir / "small.mov").string())));
        CappedRun next({"--cmd_line_render", "-i", (dir / "small.mov").string(), "-o",
                        (out_dir / "small.mov").string()},
                       debug, dir / "stdout.txt");
        next.finish();
        EXPECT_EQ(next.code, 0) << next.out;
        EXPECT_EQ(clitest::file_names(out_dir), std::vector<std::string>{"small.mov"});
    }
}

// The highest "PROGRESS : N %" of the video step in a run's standard output
// so far; -1 before that step.
int video_progress(const fs::path& out_file)
{
    const Bytes bytes = testsupport::read_file(out_file);
    const std::string out(bytes.begin(), bytes.end());
    const size_t step = out.find("INFO : Start step : VideoProcessing");
    if (step == std::string::npos)
        return -1;
    int best = -1;
    for (const std::string& line : lines_starting(out.substr(step), "PROGRESS : "))
        best = std::max(best, std::atoi(line.c_str() + std::strlen("PROGRESS : ")));
    return best;
}

// What a render of a sequence of 8192 x 8192 pictures may take: a slot per
// processor of a quarter of a GiB of pixels and their textures.
constexpr uint64_t kSequenceCapMiB = 12288;

// A sequence of ten 8192 x 8192 pictures (1-bit PNGs of a few KB, a quarter
// of a GiB each once decoded), stopped by SIGTERM or SIGINT in its set-up,
// in its first frames and in its last ones. Once the program says it heard
// the stop, the render ends with exit 3 and leaves nothing, whatever it was
// doing: a stop heard while the last frames were under way once let the
// render finish, exit 0 and keep a complete movie.
TEST(HugePicture, AStopHeardIsAStopAtEveryStage)
{
    const fs::path dir = fresh_dir("stop_stages");
    const fs::path pictures = dir / "pictures";
    fs::create_directories(pictures);
    const Bytes png = imgfix::png_bomb(8192, 8192);
    for (int i = 1; i <= 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "huge_%04d.png", i);
        testsupport::write_file(pictures / name, png);
    }
    struct Stage {
        const char* name;
        int signal;
        int progress; // the video step's progress to wait for; -1: the set-up
    };
    const Stage stages[] = {
        {"set-up", SIGTERM, -1},
        {"first frames", SIGINT, 10},
        {"last frames", SIGTERM, 90},
        {"last frames", SIGINT, 90},
    };
    const std::string marker = "Frame slots of the conversion : ";
    for (const Stage& stage : stages) {
        SCOPED_TRACE(std::string(stage.name) + (stage.signal == SIGTERM ? ", SIGTERM" : ", SIGINT"));
        const fs::path out_dir = dir / "out";
        fs::remove_all(out_dir);
        const fs::path out_file = dir / "stdout.txt";
        // The frame slots of such pictures take gigabytes: the cap is the
        // machine's, not the one of the refusals above.
        CappedRun run({"--cmd_line_render", "-i", (pictures / "huge_0001.png").string(), "-o",
                       (out_dir / "movie.mov").string()},
                      {"QT_LOGGING_RULES=*.debug=true"}, out_file, kSequenceCapMiB);
        bool reached = run.wait_for(marker);
        if (reached && stage.progress >= 0) {
            // Polled: the frames of a huge picture take a fraction of a second
            // each, the whole render seconds (minutes sanitized on a busy
            // machine).
            reached = run.wait_until([&] { return video_progress(out_file) >= stage.progress; }) &&
                video_progress(out_file) < 100;
        }
        if (reached)
            kill(run.pid, stage.signal);
        run.finish();
        if (!reached && run.out.find("Picture too large for memory") != std::string::npos)
            GTEST_SKIP() << "this machine has no memory for one slot of the picture: " << run.out;
        ASSERT_TRUE(reached) << run.out;
        std::printf("stopped in the %s after %.1f s: exit %d\n", stage.name, run.seconds, run.code);
        EXPECT_NE(run.out.find("INFO : Received stop signal\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.code, 3) << run.out;
        EXPECT_EQ(lines_starting(run.out, "ERROR"), std::vector<std::string>{"ERROR : Processing failed"}) << run.out;
        EXPECT_EQ(lines_starting(run.out, "INFO : Output file"), std::vector<std::string>{}) << run.out;
        std::vector<std::string> left;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(out_dir, ec))
            left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{});
    }
}

// Pictures whose header claims a huge size and whose data is garbage enough
// to pass the checks of what the file holds: a 2 MB PNG claiming 16383 x
// 16383 RGBA of 16 bits, a TIFF of 16000 x 16000 with a 748 KB Deflate
// strip, a JPEG of 16000 x 16000 with a 533 KB scan. Seven frame slots of
// such a picture once took 6 to 13 GB and up to a minute before the first
// decode failed (the TIFF even gave a black movie, the JPEG was decoded to
// its end first). One picture has one slot now, and the decode stops at its
// first error: the render and the snapshot end with the decoder's ERROR,
// exit 3 and no file, within a slot of the picture.
TEST(HugePicture, GarbageThatPassesTheChecksCostsOneSlotAndEndsAtItsFirstError)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path dir = fresh_dir("garbage");
    ASSERT_TRUE(imgfix::ffmpeg_image(dir / "small.jpg", 64, 64, "yuvj420p"));
    // Scan bytes without a marker in them.
    Bytes scan = imgfix::noise(533 * 1024, 21);
    for (uint8_t& b : scan)
        b = b == 0xFF ? 0xFE : b;
    Bytes idat = imgfix::noise(uint64_t(16383) * 16383 * 8 / 1032 + 4096, 22);
    idat[0] = 0x78; // a zlib header, then garbage
    idat[1] = 0x9C;
    const uint32_t strip = 748 * 1024;
    struct File {
        const char* name;
        Bytes bytes;
        const char* error; // what the decoder's ERROR line says
    };
    const File files[] = {
        {"garbage.png", imgfix::png_file(16383, 16383, 16, 6, idat), "Error reading png file"},
        {"garbage.tif",
         imgfix::tiff_one_strip(16000, 16000, COMPRESSION_ADOBE_DEFLATE, imgfix::kTiffOneStripData, strip,
                                imgfix::noise(strip, 23)),
         "Fail to decode tiff 1 : "},
        {"garbage.jpg",
         imgfix::jpeg_with_scan(
             imgfix::claim_jpeg_size(testsupport::read_file(dir / "small.jpg"), 16000, 16000), scan),
         "Fail to decode jpeg image (Corrupt data)"},
    };
    // A slot of a 16000 x 16000 picture: its GiB of pixels, its texture and
    // its HAP frame (and libtiff's buffer of the whole strip); 2.5 GB is
    // less than two.
    constexpr long kLessThanTwoSlotsKb = 2500L * 1000;
    for (const File& f : files) {
        ASSERT_FALSE(f.bytes.empty()) << f.name;
        const fs::path source = testsupport::write_file(dir / f.name, f.bytes);
        for (const Mode* m : {&kRender, &kSnapshot}) {
            SCOPED_TRACE(std::string(f.name) + ", " + m->name);
            const Outcome run = run_capped(*m, source, dir);
            if (run.out.find("Picture too large for memory") != std::string::npos)
                GTEST_SKIP() << "this machine has no memory for one slot of the picture: " << run.out;
            EXPECT_EQ(run.code, 3) << run.out;
            const std::vector<std::string> errors = lines_starting(run.out, "ERROR");
            ASSERT_FALSE(errors.empty()) << run.out;
            EXPECT_NE(errors[0].find(f.error), std::string::npos) << run.out;
            EXPECT_EQ(run.files, std::vector<std::string>{});
            if (!kAddressSanitizer) {
                EXPECT_LT(run.max_rss_kb, kLessThanTwoSlotsKb);
            }
        }
    }
}

// A true picture of 12000 x 12000 pixels (a 1-bit PNG of 18 KB) still
// converts, in one slot.
TEST(HugePicture, ATruePictureOfTwelveThousandPixelsASideConverts)
{
    REQUIRE_TOOLS("ffprobe");
    const fs::path dir = fresh_dir("true");
    const fs::path source = testsupport::write_file(dir / "black.png", imgfix::png_bomb(12000, 12000));
    const Outcome run = run_capped(kRender, source, dir);
    if (run.out.find("Picture too large for memory") != std::string::npos)
        GTEST_SKIP() << "this machine has no memory for one slot of the picture: " << run.out;
    ASSERT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(testsupport::capture("ffprobe -v error -show_entries stream=codec_tag_string,width,height,nb_frames "
                                   "-of csv=p=0 " + shell_quote((dir / "out_render" / kRender.output).string())),
              "Hap1,12000,12000,1\n");
}
