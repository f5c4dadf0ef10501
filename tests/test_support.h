#pragma once
// Small helpers shared by the test programs: files, shell commands and the
// tools they run, thrown texts.

#include "tests/shell_quote.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

inline Bytes read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::filesystem::path write_file(const std::filesystem::path& path, const Bytes& data)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return path;
}

// Writes `head`, a comment of spaces, then `tail`, `size` bytes in all: a
// file that reads as the document it would be without the comment, too big
// to hold in memory twice.
inline void write_padded_xml(const std::filesystem::path& path, std::string_view head, std::string_view tail,
                             int64_t size)
{
    std::ofstream out(path, std::ios::binary);
    out << head << "<!--";
    int64_t left = size - int64_t(head.size() + 7 + tail.size());
    const std::string spaces(1 << 20, ' ');
    while (left > 0) {
        const int64_t n = left < int64_t(spaces.size()) ? left : int64_t(spaces.size());
        out.write(spaces.data(), std::streamsize(n));
        left -= n;
    }
    out << "-->" << tail;
}

// The path an open descriptor names, empty when it names none.
inline std::string descriptor_path(int descriptor)
{
    std::error_code error;
    const std::filesystem::path path =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error);
    return error ? std::string() : path.string();
}

// Whether two files hold the same bytes, compared piece by piece.
inline bool same_file_bytes(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::ifstream in_a(a, std::ios::binary);
    std::ifstream in_b(b, std::ios::binary);
    if (!in_a || !in_b)
        return false;
    std::string piece_a(1 << 20, '\0');
    std::string piece_b(1 << 20, '\0');
    for (;;) {
        in_a.read(piece_a.data(), std::streamsize(piece_a.size()));
        in_b.read(piece_b.data(), std::streamsize(piece_b.size()));
        if (in_a.gcount() != in_b.gcount())
            return false;
        if (in_a.gcount() == 0)
            return true;
        if (piece_a.compare(0, size_t(in_a.gcount()), piece_b, 0, size_t(in_b.gcount())) != 0)
            return false;
    }
}

// True when `name` is a command on PATH.
inline bool have_tool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// True under CI=true. CI installs every tool the tests run, so there a
// missing tool is a failure, never a reason to skip.
inline bool in_ci()
{
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true";
}

// The tools among `names` that are not on PATH, separated by spaces; empty
// when all are there.
inline std::string missing_tools(std::initializer_list<const char*> names)
{
    std::string missing;
    for (const char* name : names)
        if (!have_tool(name)) {
            if (!missing.empty())
                missing += ' ';
            missing += name;
        }
    return missing;
}

// For a check a test makes only when `name` is at hand: whether it is on
// PATH. Under CI a missing tool fails the running test.
inline bool optional_tool(const char* name)
{
    if (have_tool(name))
        return true;
    if (in_ci())
        ADD_FAILURE() << name << " not installed (CI=true)";
    return false;
}

// Skips the running test when a tool it runs is not on PATH; under CI fails
// it instead.
#define REQUIRE_TOOLS(...)                                                           \
    do {                                                                             \
        const std::string missing_tools_ = ::testsupport::missing_tools({__VA_ARGS__}); \
        if (!missing_tools_.empty()) {                                               \
            if (::testsupport::in_ci())                                              \
                GTEST_FAIL() << missing_tools_ << " not installed (CI=true)";        \
            GTEST_SKIP() << missing_tools_ << " not installed";                      \
        }                                                                            \
    } while (0)

// Runs a shell command and returns its standard output; the exit status goes
// to *status (-1 when the command could not be started).
inline std::string capture(const std::string& cmd, int* status = nullptr)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int st = pclose(p);
    if (status)
        *status = st;
    return out;
}

// A shell command's standard output as bytes.
inline Bytes capture_bytes(const std::string& cmd)
{
    const std::string out = capture(cmd);
    return Bytes(out.begin(), out.end());
}

// The lines of a text, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t eol = text.find('\n', pos);
        lines.push_back(text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos));
        pos = eol == std::string::npos ? text.size() : eol + 1;
    }
    return lines;
}

// ffprobe's values of the given entries for one stream, one line each.
inline std::vector<std::string> probe_values(const std::string& file, const std::string& stream,
                                             const std::string& entries)
{
    std::vector<std::string> lines;
    for (std::string& line : lines_of(capture("ffprobe -v error -select_streams " + stream + " -show_entries " +
                                              entries + " -of csv=p=0 " + shell_quote(file))))
        if (!line.empty())
            lines.push_back(std::move(line));
    return lines;
}

// The fields of one of ffprobe's csv lines, split at its commas.
inline std::vector<std::string> csv_fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
        fields.push_back(line.substr(from, comma - from));
    fields.push_back(line.substr(from));
    return fields;
}

// The text of the exception `fn` throws, or "<no exception>".
inline std::string thrown_text(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no exception>";
}

// Whether another process, by /proc's status lines, catches `signal_number`
// with a handler ("SigCgt:") or ignores it ("SigIgn:"). False when the
// process is gone.
inline bool process_signal_is(int pid, const char* field, int signal_number)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const std::string_view name(field);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, name.size(), name) == 0)
            return (std::strtoull(line.c_str() + name.size(), nullptr, 16) >> (signal_number - 1)) & 1;
    return false;
}

} // namespace testsupport
