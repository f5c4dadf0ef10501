// What the damage tables read back: the span a damage WARNING tells, every
// picture of a file as FFmpeg decodes it (small and grey) and how far two
// such pictures lie apart, the snapshot of one frame, and the seed that
// places the damage.
#pragma once

#include "tests/cli/cli_run.h"
#include "tests/test_support.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace damagetest {

inline double number(const std::string& text)
{
    return text.empty() ? 0 : std::strtod(text.c_str(), nullptr);
}

// "... passed over at X s" or "... from X s to Y s": the span told.
inline bool told_span(const std::string& line, double* first, double* last)
{
    const size_t at = line.find(" at ");
    if (at != std::string::npos) {
        *first = *last = number(line.substr(at + 4));
        return true;
    }
    const size_t from = line.find(" from "), to = line.find(" to ");
    if (from == std::string::npos || to == std::string::npos)
        return false;
    *first = number(line.substr(from + 6));
    *last = number(line.substr(to + 4));
    return true;
}

// Every picture of the first video stream of `input` (ffmpeg's input
// options and -i), scaled to width x height grey bytes.
inline std::vector<testsupport::Bytes> gray_pictures(const std::string& input, int width, int height)
{
    const std::string out = testsupport::capture("ffmpeg -v error " + input +
        " -map 0:v:0 -fps_mode passthrough -vf scale=" + std::to_string(width) + ":" + std::to_string(height) +
        ",format=gray -f rawvideo - 2>/dev/null");
    const size_t n = size_t(width) * size_t(height);
    std::vector<testsupport::Bytes> pictures;
    for (size_t at = 0; at + n <= out.size(); at += n)
        pictures.emplace_back(out.begin() + std::ptrdiff_t(at), out.begin() + std::ptrdiff_t(at + n));
    return pictures;
}

// The mean of the bytes' differences; 255 for pictures of other sizes.
inline double mean_difference(const testsupport::Bytes& a, const testsupport::Bytes& b)
{
    if (a.size() != b.size() || a.empty())
        return 255;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

// The snapshot VantorelCmd writes of frame `k` of `source` (a PNG in `dir`),
// scaled to width x height grey bytes; empty when it failed, and what the
// run said in `out`.
inline testsupport::Bytes snapshot_of(const std::filesystem::path& dir, const std::filesystem::path& source, int k,
    int width, int height, std::string* out)
{
    const std::filesystem::path png = dir / ("snapshot_" + std::to_string(k) + ".png");
    const clitest::CmdStreams r = clitest::run_cmd_streams({"--cmd_line_snapshot", "-i", source.string(), "-frame",
        std::to_string(k), "-output_format", "png", "-o", png.string()});
    *out = "exit " + std::to_string(r.code) + "\n" + r.out + r.err;
    if (r.code != 0 || !std::filesystem::exists(png))
        return {};
    const std::vector<testsupport::Bytes> pictures =
        gray_pictures("-i " + testsupport::shell_quote(png.string()), width, height);
    return pictures.empty() ? testsupport::Bytes() : pictures[0];
}

// VANTOREL_DAMAGE_SEED, or the table's own seed.
inline uint32_t damage_seed(uint32_t table_seed)
{
    const char* s = std::getenv("VANTOREL_DAMAGE_SEED");
    return s ? uint32_t(std::strtoul(s, nullptr, 10)) : table_seed;
}

} // namespace damagetest
