#pragma once
// Runs the real VantorelCmd and inspects what it wrote.

#include "tests/test_support.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace clitest {

using testsupport::lines_of;
using testsupport::probe_values;
using testsupport::csv_fields;
using testsupport::shell_quote;

// The wrapper of a run that must end: its limit only ends a hang, long past
// what a sanitized build takes on a machine busy with other work.
inline const std::string kHangLimit = "timeout 30m";

struct CmdResult {
    std::string out; // standard output only
    int code;        // exit code, -1 when the program did not exit normally
};

inline std::string cmd_line(const std::vector<std::string>& args)
{
    std::string cmd = shell_quote(VANTOREL_CMD);
    for (const std::string& a : args)
        cmd += " " + shell_quote(a);
    return cmd;
}

inline CmdResult run_cmd(const std::vector<std::string>& args)
{
    int status = 0;
    CmdResult r;
    r.out = testsupport::capture(cmd_line(args) + " 2>/dev/null", &status);
    r.code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

struct CmdStreams {
    std::string out;     // standard output
    std::string err;     // standard error
    int code;            // exit code, -1 when the program did not exit normally
    long max_rss_kb = 0; // the largest resident size of this run, in KB
};

// Runs a shell command; its wait status (-1 when it could not start) and the
// largest resident size of the shell and what it ran, in KB: the measure of
// this run alone, whatever other children this program had before.
struct ShellRun {
    int status = -1;
    long max_rss_kb = 0;
};

inline ShellRun run_shell(const std::string& cmd)
{
    ShellRun r;
    const char* text = cmd.c_str();
    const pid_t pid = fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", text, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
        r.status = status;
        r.max_rss_kb = usage.ru_maxrss;
    }
    return r;
}

// Runs VantorelCmd keeping both output streams, without any Qt logging rules
// of the caller's environment, with `env` ("NAME=value") added and under the
// command `wrapper` when one is given (`kHangLimit`).
inline CmdStreams run_cmd_streams(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                                  const std::string& wrapper = "")
{
    const std::filesystem::path out_file = std::filesystem::path(VANTOREL_TEST_TMP) / "cli_stdout.txt";
    const std::filesystem::path err_file = std::filesystem::path(VANTOREL_TEST_TMP) / "cli_stderr.txt";
    std::string cmd = wrapper + (wrapper.empty() ? "" : " ") + "env -u QT_LOGGING_RULES -u QT_LOGGING_CONF";
    for (const std::string& e : env)
        cmd += " " + shell_quote(e);
    cmd += " " + cmd_line(args) + " >" + shell_quote(out_file.string()) + " 2>" + shell_quote(err_file.string()) +
        " </dev/null";
    const ShellRun run = run_shell(cmd);
    CmdStreams r;
    r.code = run.status != -1 && WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
    r.max_rss_kb = run.max_rss_kb;
    const testsupport::Bytes out = testsupport::read_file(out_file);
    r.out.assign(out.begin(), out.end());
    const testsupport::Bytes err = testsupport::read_file(err_file);
    r.err.assign(err.begin(), err.end());
    std::filesystem::remove(out_file);
    std::filesystem::remove(err_file);
    return r;
}

// An empty folder `name` inside the test folder `group`, made anew.
inline std::filesystem::path fresh_dir(const std::string& group, const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::path(VANTOREL_TEST_TMP) / group / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Runs a shell command for its side effects; true when it exited with 0.
inline bool sh(const std::string& cmd)
{
    int status = 0;
    testsupport::capture(cmd + " >/dev/null 2>&1", &status);
    return status == 0;
}

struct ImageInfo {
    int width = 0;
    int height = 0;
    std::string pix_fmt;
};

inline ImageInfo probe_image(const std::filesystem::path& file)
{
    const std::string out = testsupport::capture("ffprobe -v error -select_streams v:0 -show_entries "
                                                 "stream=width,height,pix_fmt -of csv=p=0 " +
                                                 shell_quote(file.string()));
    ImageInfo info;
    const size_t a = out.find(',');
    const size_t b = out.find(',', a + 1);
    if (a == std::string::npos || b == std::string::npos)
        return info;
    info.width = std::stoi(out.substr(0, a));
    info.height = std::stoi(out.substr(a + 1, b - a - 1));
    info.pix_fmt = out.substr(b + 1);
    while (!info.pix_fmt.empty() && (info.pix_fmt.back() == '\n' || info.pix_fmt.back() == '\r'))
        info.pix_fmt.pop_back();
    return info;
}

// The picture decoded by ffmpeg as packed RGBA, row after row.
inline testsupport::Bytes decode_rgba(const std::filesystem::path& file)
{
    const std::string out =
        testsupport::capture("ffmpeg -v error -i " + shell_quote(file.string()) + " -f rawvideo -pix_fmt rgba -");
    return testsupport::Bytes(out.begin(), out.end());
}

// PSNR of two pictures of the same size, over every byte; 999 when they
// are the same, 0 when they cannot be compared.
inline double psnr(const testsupport::Bytes& a, const testsupport::Bytes& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double err = 0;
    for (size_t i = 0; i < a.size(); ++i)
        err += double(int(a[i]) - int(b[i])) * double(int(a[i]) - int(b[i]));
    return err == 0 ? 999 : 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / err);
}

// Files directly inside a folder, by name.
inline std::vector<std::string> file_names(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_regular_file())
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The lines of `out` that begin with `prefix`.
inline std::vector<std::string> lines_starting(const std::string& out, const std::string& prefix)
{
    std::vector<std::string> lines;
    for (std::string& line : lines_of(out))
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(std::move(line));
    return lines;
}

} // namespace clitest
