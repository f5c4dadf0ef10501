// What hostile and huge still pictures cost VantorelCmd, whole processes:
// garbage whose header claims a huge picture and whose data passes the
// checks of what the file can hold (a 2 MB PNG claiming 16383 x 16383 RGBA
// of 16 bits, a TIFF of 16000 x 16000 with a 748 KB Deflate strip, a JPEG of
// 16000 x 16000 with a 533 KB scan), and a true picture of 12000 x 12000
// pixels (a 1-bit PNG), each rendered and snapshotted. One line per run:
//
//   huge_picture file=<name> mode=render|snapshot exit=<code> seconds=<s> max_rss_mib=<m>
//
//   huge_picture_bench [--cmd VantorelCmd] [--dir folder]
//
// The program is --cmd, else $VANTOREL_CMD, else cli/VantorelCmd beside the
// bench folder of the build. The files go to --dir (default a new folder
// under /tmp, removed at the end).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <turbojpeg.h>
#include <zlib.h>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes noise(size_t n, uint32_t seed)
{
    Bytes b(n);
    for (uint8_t& v : b) {
        seed = seed * 1664525u + 1013904223u;
        v = uint8_t(seed >> 24);
    }
    return b;
}

void put_be32(Bytes& b, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(uint8_t(v >> (8 * i)));
}

void put_le(Bytes& b, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

Bytes png_file(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour_type, const Bytes& idat)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&](const char* type, const Bytes& data) {
        put_be32(out, uint32_t(data.size()));
        Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        put_be32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
    };
    Bytes ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr.insert(ihdr.end(), {depth, colour_type, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", idat);
    chunk("IEND", {});
    return out;
}

// 16383 x 16383 RGBA of 16 bits: deflate's best ratio asks for 2 MB of IDAT.
Bytes garbage_png()
{
    Bytes idat = noise(uint64_t(16383) * 16383 * 8 / 1032 + 4096, 1);
    idat[0] = 0x78;
    idat[1] = 0x9C;
    return png_file(16383, 16383, 16, 6, idat);
}

// All-black 1-bit grey pixels, row by row through deflate.
Bytes true_png(uint32_t side)
{
    const Bytes row(1 + (size_t(side) + 7) / 8, 0);
    Bytes idat;
    z_stream z{};
    deflateInit(&z, 9);
    Bytes buf(1 << 16);
    for (uint32_t y = 0; y <= side; ++y) {
        const bool last = y == side;
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = last ? 0 : uInt(row.size());
        do {
            z.next_out = buf.data();
            z.avail_out = uInt(buf.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            idat.insert(idat.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return png_file(side, side, 1, 0, idat);
}

// 16000 x 16000 RGB of 8 bits in one Deflate strip of 748 KB of garbage.
Bytes garbage_tiff()
{
    const uint32_t side = 16000, strip = 748 * 1024;
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const uint32_t entries = 10;
    const uint32_t bits_at = 8 + 2 + entries * 12 + 4;
    const uint32_t data_at = bits_at + 6;
    const uint32_t dir[entries][4] = {
        {256, 4, 1, side}, {257, 4, 1, side}, {258, 3, 3, bits_at}, {259, 3, 1, 8}, {262, 3, 1, 2},
        {273, 4, 1, data_at}, {277, 3, 1, 3}, {278, 4, 1, side}, {279, 4, 1, strip}, {284, 3, 1, 1},
    };
    put_le(b, entries, 2);
    for (const auto& e : dir) {
        put_le(b, e[0], 2);
        put_le(b, e[1], 2);
        put_le(b, e[2], 4);
        put_le(b, e[3], 4);
    }
    put_le(b, 0, 4);
    for (int i = 0; i < 3; ++i)
        put_le(b, 8, 2);
    const Bytes data = noise(strip, 2);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A small JPEG of TurboJPEG whose frame header claims 16000 x 16000 and
// whose scan is 533 KB of garbage without markers.
Bytes garbage_jpeg()
{
    const int side = 64;
    const Bytes pixels = noise(size_t(side) * side * 3, 3);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int r = tjCompress2(tj, pixels.data(), side, side * 3, side, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
    tjDestroy(tj);
    if (r != 0)
        return {};
    const Bytes small(jpeg, jpeg + size);
    tjFree(jpeg);
    Bytes out;
    size_t at = 2;
    while (at + 4 <= small.size() && small[at] == 0xFF) {
        const uint8_t marker = small[at + 1];
        const size_t end = at + 2 + (size_t(small[at + 2]) << 8 | small[at + 3]);
        if (end > small.size())
            return {};
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            out.assign(small.begin(), small.begin() + long(at));
            out.insert(out.end(), small.begin() + long(at), small.begin() + long(end));
            out[at + 5] = uint8_t(16000 >> 8);
            out[at + 6] = uint8_t(16000 & 0xFF);
            out[at + 7] = uint8_t(16000 >> 8);
            out[at + 8] = uint8_t(16000 & 0xFF);
        } else if (!out.empty()) {
            out.insert(out.end(), small.begin() + long(at), small.begin() + long(end));
        }
        if (marker == 0xDA) {
            Bytes scan = noise(533 * 1024, 4);
            for (uint8_t& v : scan)
                v = v == 0xFF ? 0xFE : v;
            out.insert(out.end(), scan.begin(), scan.end());
            out.insert(out.end(), {0xFF, 0xD9});
            return out;
        }
        at = end;
    }
    return {};
}

bool write(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out) && !bytes.empty();
}

struct Outcome {
    int code = -1;
    double seconds = 0;
    long max_rss_kb = 0;
};

Outcome run(const std::string& cmd, const std::vector<std::string>& args, const fs::path& log)
{
    std::vector<std::string> all = {cmd};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Outcome o;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen("/dev/null", "w", stderr))
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.max_rss_kb = usage.ru_maxrss;
    }
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    std::string cmd;
    fs::path dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--cmd")
            cmd = argv[i + 1];
        else if (option == "--dir")
            dir = argv[i + 1];
    }
    if (cmd.empty() && std::getenv("VANTOREL_CMD"))
        cmd = std::getenv("VANTOREL_CMD");
    if (cmd.empty())
        cmd = (fs::canonical("/proc/self/exe").parent_path().parent_path() / "cli" / "VantorelCmd").string();
    if (!fs::exists(cmd)) {
        std::fprintf(stderr, "huge_picture_bench: %s not found (--cmd or VANTOREL_CMD)\n", cmd.c_str());
        return 1;
    }
    const bool own_dir = dir.empty();
    if (own_dir) {
        char folder[] = "/tmp/vantorel_huge.XXXXXX";
        if (!mkdtemp(folder))
            return 1;
        dir = folder;
    }
    fs::create_directories(dir);
    struct File {
        const char* name;
        Bytes bytes;
    };
    const File files[] = {
        {"garbage.png", garbage_png()},
        {"garbage.tif", garbage_tiff()},
        {"garbage.jpg", garbage_jpeg()},
        {"true_12000.png", true_png(12000)},
    };
    int failed = 0;
    for (const File& f : files) {
        const fs::path source = dir / f.name;
        if (!write(source, f.bytes)) {
            std::fprintf(stderr, "huge_picture_bench: cannot write %s\n", source.c_str());
            return 1;
        }
        for (const char* mode : {"render", "snapshot"}) {
            const bool render = std::string(mode) == "render";
            const fs::path out = dir / (std::string("out_") + f.name + (render ? ".mov" : ".jpg"));
            fs::remove(out);
            const Outcome o = run(cmd, {render ? "--cmd_line_render" : "--cmd_line_snapshot", "-i", source.string(),
                                           "-o", out.string()},
                dir / "log.txt");
            std::printf("huge_picture file=%s mode=%s exit=%d seconds=%.2f max_rss_mib=%ld\n", f.name, mode, o.code,
                o.seconds, o.max_rss_kb / 1024);
            std::fflush(stdout);
            failed += o.code < 0 ? 1 : 0;
        }
    }
    if (own_dir)
        fs::remove_all(dir);
    return failed ? 1 : 0;
}
