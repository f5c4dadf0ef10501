#pragma once
// Movie fixtures made at test time with the ffmpeg command line: a short clip,
// its compressed frames one file per packet, and FFmpeg's own raw decode.

#include "media/video_frame.h"
#include "tests/test_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fffix {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline fs::path tmp_dir(const std::string& name)
{
    const fs::path dir = fs::path(VANTOREL_TEST_TMP) / name;
    fs::create_directories(dir);
    return dir;
}

inline bool run(const std::string& command)
{
    return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

using testsupport::read_file;

// ffmpeg -f lavfi testsrc2 of the given size and frame count, encoded with
// `codec_args` into `file` inside `dir`.
inline bool make_clip(const fs::path& file, const std::string& size, int frames, const std::string& codec_args,
    const std::string& extra_input = "")
{
    return run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + size +
        ":rate=25 " + extra_input + " -frames:v " + std::to_string(frames) + " " + codec_args + " '" +
        file.string() + "'");
}

// The compressed frames of the video stream, in order.
inline std::vector<Bytes> packets_of(const fs::path& file)
{
    const fs::path dir = file.parent_path() / (file.stem().string() + "_pkts");
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<Bytes> out;
    if (!run("ffmpeg -hide_banner -loglevel error -y -i '" + file.string() + "' -map 0:v:0 -c copy -f image2 '" +
            (dir / "p%04d.bin").string() + "'"))
        return out;
    for (int i = 1;; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "p%04d.bin", i);
        if (!fs::exists(dir / name))
            break;
        out.push_back(read_file(dir / name));
    }
    return out;
}

// FFmpeg's decode of the video stream as raw frames of `pix_fmt` (optionally
// scaled with `vf`; `options`: more output options, such as
// "-fps_mode passthrough" for each decoded frame once, where ffmpeg would
// otherwise fill its own constant rate).
inline Bytes raw_decode(const fs::path& file, const std::string& pix_fmt, const std::string& vf = "",
    const std::string& options = "")
{
    const fs::path out = file.parent_path() / (file.stem().string() + "_" + pix_fmt + ".raw");
    if (!run("ffmpeg -hide_banner -loglevel error -y -i '" + file.string() + "' -map 0:v:0 " +
            (vf.empty() ? "" : "-vf " + vf + " ") + (options.empty() ? "" : options + " ") + "-f rawvideo -pix_fmt " +
            pix_fmt + " '" + out.string() + "'"))
        return {};
    return read_file(out);
}

// Largest difference between the planes of `f` (up to `planes` of them) and
// frame `index` of a raw FFmpeg dump holding those planes, tightly packed.
inline int frame_max_diff(const VideoFrame* f, const Bytes& raw, uint32_t index, uint32_t planes = 4)
{
    pixel::PixFmtRow d = get_pix_descriptor(static_cast<PixFmt>(f->pix_fmt));
    if (f->pix_fmt == PixFmt_PackedUYVY422)
        d.bytes[0] = 2; // four bytes per pair of pixels
    const auto row_bytes = [&](uint32_t p) {
        return (f->width + d.hsub[p] - 1) / d.hsub[p] * d.bytes[p];
    };
    const auto rows = [&](uint32_t p) { return (f->height + d.vsub[p] - 1) / d.vsub[p]; };
    size_t frame_bytes = 0;
    for (uint32_t p = 0; p < d.planes && p < planes; ++p)
        frame_bytes += static_cast<size_t>(row_bytes(p)) * rows(p);
    if (raw.size() < frame_bytes * (index + 1))
        return 1 << 20;
    const uint8_t* src = raw.data() + frame_bytes * index;
    int worst = 0;
    for (uint32_t p = 0; p < d.planes && p < planes; ++p) {
        const bool wide = d.bits[p] > 8;
        for (uint32_t y = 0; y < rows(p); ++y) {
            const uint8_t* a = f->planes[p] + y * f->linesize[p];
            const uint8_t* b = src + static_cast<size_t>(y) * row_bytes(p);
            for (uint32_t x = 0; x < row_bytes(p); x += wide ? 2 : 1) {
                const int va = wide ? a[x] | (a[x + 1] << 8) : a[x];
                const int vb = wide ? b[x] | (b[x + 1] << 8) : b[x];
                worst = std::max(worst, std::abs(va - vb));
            }
        }
        src += static_cast<size_t>(row_bytes(p)) * rows(p);
    }
    return worst;
}

} // namespace fffix
