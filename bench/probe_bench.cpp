// What it costs to start on a long file: the bytes VantorelCmd reads to
// snapshot frame 0 of a one-hour Matroska file and a one-hour transport
// stream (64x36 MPEG-2 at 25 fps with MP2 audio, ten seconds copied over and
// over) and of a one-hour FLV (the same pictures in H.264 with AAC), and
// with --render the bytes a whole render to HAP reads.
//
//   probe_bench [--dir DIR] [--cmd VANTORELCMD] [--render]
//
// The sources are made once in DIR (default /tmp/probe_bench) with ffmpeg.
// Prints one line per file and run:
//
//   probe_bench file=mkv_1h run=snapshot size=<bytes> bytes_read=<bytes> ratio=<read/size>
//
// The bytes read are the program's rchar (/proc/<pid>/io), taken when it
// has ended and before it is reaped: everything it read through read(),
// the source and its few small files alike.

#include "tests/program_reads.h"
#include "tests/shell_quote.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool sh(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    fs::path dir = "/tmp/probe_bench";
    std::string cmd = VANTOREL_CMD;
    bool render = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "--cmd" && i + 1 < argc)
            cmd = argv[++i];
        else if (a == "--render")
            render = true;
        else {
            std::fprintf(stderr, "usage: probe_bench [--dir DIR] [--cmd VANTORELCMD] [--render]\n");
            return 2;
        }
    }
    fs::create_directories(dir);
    // Ten seconds of each kind of source, copied over and over into an hour.
    const struct {
        const char* file;
        const char* codecs;
    } pieces[] = {{"piece.ts", "-c:v mpeg2video -g 12 -q:v 4 -c:a mp2 -b:a 64k"},
        {"piece.flv", "-c:v libx264 -preset veryfast -g 50 -bf 2 -c:a aac -b:a 64k"}};
    for (const auto& p : pieces) {
        const fs::path piece = dir / p.file;
        if (!fs::exists(piece) &&
            !sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x36:rate=25 -f lavfi -i sine=sample_rate=48000 -t 10 " +
                std::string(p.codecs) + " " + testsupport::shell_quote(piece.string()))) {
            std::fprintf(stderr, "probe_bench: ffmpeg failed on %s\n", p.file);
            return 1;
        }
    }
    const struct {
        const char* name;
        const char* file;
        const char* piece;
    } files[] = {{"mkv_1h", "hour.mkv", "piece.ts"}, {"ts_1h", "hour.ts", "piece.ts"}, {"flv_1h", "hour.flv", "piece.flv"}};
    for (const auto& f : files) {
        const fs::path source = dir / f.file;
        if (!fs::exists(source) && !sh("ffmpeg -v error -y -stream_loop 359 -i " + testsupport::shell_quote((dir / f.piece).string()) +
                                       " -c copy " + testsupport::shell_quote(source.string()))) {
            std::fprintf(stderr, "probe_bench: ffmpeg failed on %s\n", f.file);
            return 1;
        }
        const double size = double(fs::file_size(source));
        const fs::path out = dir / "out";
        struct Run {
            const char* name;
            std::vector<std::string> args;
        };
        std::vector<Run> runs = {{"snapshot", {cmd, "--cmd_line_snapshot", "-i", source.string(), "-frame", "0",
                                               "-o", (out / "shot.png").string()}}};
        if (render)
            runs.push_back({"render", {cmd, "--cmd_line_render", "-i", source.string(), "-o",
                                       (out / "render.mov").string()}});
        for (const Run& r : runs) {
            fs::remove_all(out);
            fs::create_directories(out);
            const long long read = testsupport::bytes_read_by_program(r.args);
            if (read < 0) {
                std::fprintf(stderr, "probe_bench: %s of %s failed\n", r.name, f.file);
                return 1;
            }
            std::printf("probe_bench file=%s run=%s size=%.0f bytes_read=%lld ratio=%.4f\n", f.name, r.name, size,
                        read, double(read) / size);
            std::fflush(stdout);
        }
    }
    return 0;
}
