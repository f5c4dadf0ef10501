#pragma once
// Clips whose pictures show their own frame numbers, and what the tests read
// back from a source or a movie: the numbers (three bands of grey, units,
// tens and hundreds, 20 levels a digit, that survive a texture codec) and
// the sound.

#include "tests/cli/cli_run.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace clitest {

constexpr int kNumberedWidth = 96, kNumberedHeight = 48;

// The filter that paints frame N's number plus `first` in its bands.
inline std::string numbering(int first = 0)
{
    const std::string n = first == 0 ? "N" : "(N+" + std::to_string(first) + ")";
    return "geq=lum='16+20*if(lt(X\\,W/3)\\,mod(" + n + "\\,10)\\,if(lt(X\\,2*W/3)\\,mod(floor(" + n +
           "/10)\\,10)\\,mod(floor(" + n + "/100)\\,10)))':cb=128:cr=128";
}

// The number each decoded frame of a file shows, in decoding order.
inline std::vector<int> frame_numbers(const std::string& file)
{
    const std::string raw = testsupport::capture(
        "ffmpeg -v error -i " + shell_quote(file) + " -map 0:v:0 -fps_mode passthrough -vf scale=" +
        std::to_string(kNumberedWidth) + ":" + std::to_string(kNumberedHeight) +
        " -pix_fmt yuv420p -f rawvideo - 2>/dev/null");
    const size_t frame = size_t(kNumberedWidth) * kNumberedHeight * 3 / 2;
    std::vector<int> numbers;
    for (size_t at = 0; at + frame <= raw.size(); at += frame) {
        int number = 0, scale = 1;
        for (int band = 0; band < 3; ++band, scale *= 10) {
            double sum = 0;
            for (int y = 12; y < 36; ++y)
                for (int x = band * 32 + 8; x < band * 32 + 24; ++x)
                    sum += uint8_t(raw[at + size_t(y) * kNumberedWidth + size_t(x)]);
            number += scale * int(std::lround((sum / (24.0 * 16.0) - 16.0) / 20.0));
        }
        numbers.push_back(number);
    }
    return numbers;
}

// The first audio stream of a file as 48 kHz mono samples, from its first
// decoded sample.
inline std::vector<float> audio_of(const std::string& file)
{
    const std::string raw = testsupport::capture("ffmpeg -v error -i " + shell_quote(file) +
                                                 " -map 0:a:0 -ac 1 -ar 48000 -f f32le - 2>/dev/null");
    std::vector<float> pcm(raw.size() / sizeof(float));
    std::copy_n(raw.data(), pcm.size() * sizeof(float), reinterpret_cast<char*>(pcm.data()));
    return pcm;
}

// The level of `frequency` in `n` samples at `pcm` (48 kHz), by one Goertzel
// filter.
inline double level_at(const float* pcm, size_t n, double frequency)
{
    const double w = 2.0 * M_PI * frequency / 48000.0;
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double s0 = pcm[i] + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(std::max(s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2, 0.0)) / double(n);
}

inline double level_at(const std::vector<float>& pcm, double frequency)
{
    return level_at(pcm.data(), pcm.size(), frequency);
}

} // namespace clitest
