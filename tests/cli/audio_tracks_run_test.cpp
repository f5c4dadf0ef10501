// The audio of camera and broadcast files through the real VantorelCmd, on
// clips made by ffmpeg and read back with ffmpeg: sound carried as several
// tracks keeps every channel in an output channel of its own, and audio
// resampled for the movie stays whole up to the last block of a clip.
#include "tests/cli/cli_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clitest::CmdStreams;
using clitest::fresh_dir;
using clitest::probe_values;
using clitest::sh;
using clitest::shell_quote;

namespace {

// Renders `source` into `dir`/movie.mov, the run bounded in time.
CmdStreams render(const std::string& source, const fs::path& dir, const std::vector<std::string>& options = {})
{
    std::vector<std::string> args = {"--cmd_line_render", "-i", source};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", (dir / "movie.mov").string()});
    return clitest::run_cmd_streams(args, {}, clitest::kHangLimit);
}

// The samples ffmpeg decodes from one audio stream as 16-bit integers, its
// channels interleaved.
std::vector<int16_t> decode_s16(const std::string& file, uint32_t stream)
{
    const std::string raw = testsupport::capture("ffmpeg -v error -i " + shell_quote(file) + " -map 0:a:" +
                                                 std::to_string(stream) + " -f s16le -acodec pcm_s16le -");
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// Channel `c` of interleaved samples of `channels` channels.
std::vector<int16_t> channel_of(const std::vector<int16_t>& interleaved, uint32_t channels, uint32_t c)
{
    std::vector<int16_t> plane;
    for (size_t i = c; i < interleaved.size(); i += channels)
        plane.push_back(interleaved[i]);
    return plane;
}

// Every channel of every audio stream of a file, in stream order.
std::vector<std::vector<int16_t>> channels_of(const std::string& file)
{
    std::vector<std::vector<int16_t>> planes;
    const std::vector<std::string> counts = probe_values(file, "a", "stream=channels");
    for (uint32_t s = 0; s < counts.size(); ++s) {
        const uint32_t channels = uint32_t(std::stoul(counts[s]));
        const std::vector<int16_t> samples = decode_s16(file, s);
        for (uint32_t c = 0; c < channels; ++c)
            planes.push_back(channel_of(samples, channels, c));
    }
    return planes;
}

class AudioTracks : public testing::Test {
protected:
    void SetUp() override { REQUIRE_TOOLS("ffmpeg", "ffprobe"); }
};

// Files whose sound is several tracks, as cameras and broadcast recorders
// write them (XDCAM- and AVC-Intra-like MXF, HEVC and ProRes MOV): output
// channel k holds source channel k in track order, sample for sample what
// ffmpeg decodes from that track; the layout is the smallest that holds
// them all (two: stereo, three or four: two stereo tracks, eight: 7.1), and
// the channels past the sources' are silent. Nothing is summed, so nothing
// is said about clipping.
TEST_F(AudioTracks, EachSourceChannelHasAnOutputChannelOfItsOwn)
{
    const fs::path dir = fresh_dir("audio_tracks", "apart");
    struct Case {
        const char* file;
        const char* video;
        std::vector<uint32_t> tracks;  // channels of each source track
        std::vector<uint32_t> outputs; // channels of each output track
    } cases[] = {
        {"two_mono.mxf", "-c:v mpeg2video", {1, 1}, {2}},
        {"four_mono.mxf", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p", {1, 1, 1, 1}, {2, 2}},
        {"eight_mono.mxf", "-c:v mpeg2video", {1, 1, 1, 1, 1, 1, 1, 1}, {8}},
        {"two_mono.mov", "-c:v libx265 -preset ultrafast -x265-params log-level=error", {1, 1}, {2}},
        {"four_mono.mov", "-c:v prores_ks -profile:v 0", {1, 1, 1, 1}, {2, 2}},
        {"eight_mono.mov", "-c:v libx265 -preset ultrafast -x265-params log-level=error", {1, 1, 1, 1, 1, 1, 1, 1},
         {8}},
        {"stereo_and_mono.mov", "-c:v prores_ks -profile:v 0", {2, 1}, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path case_dir = dir / c.file;
        fs::create_directories(case_dir);
        const std::string source = (case_dir / c.file).string();
        // Each source channel its own tone, loud enough that two summed
        // would clip.
        std::string inputs, maps;
        uint32_t tone = 0;
        for (size_t t = 0; t < c.tracks.size(); ++t) {
            std::string expressions;
            for (uint32_t k = 0; k < c.tracks[t]; ++k, ++tone)
                expressions += (k ? "|" : "") + std::string("0.7*sin(2*PI*") + std::to_string(300 + 100 * tone) + "*t)";
            inputs += " -f lavfi -i \"aevalsrc=" + expressions + ":s=48000:d=1\"";
            maps += " -map " + std::to_string(t + 1) + ":a";
        }
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x48:rate=25:duration=1" + inputs +
                       " -map 0:v" + maps + " " + c.video + " -c:a pcm_s16le " + shell_quote(source)));
        ASSERT_EQ(probe_values(source, "a", "stream=channels").size(), c.tracks.size());

        const CmdStreams r = render(source, case_dir);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(clitest::lines_starting(r.out, "WARNING"), std::vector<std::string>{}) << r.out;
        const std::string movie = (case_dir / "movie.mov").string();
        std::vector<uint32_t> outputs;
        for (const std::string& n : probe_values(movie, "a", "stream=channels"))
            outputs.push_back(uint32_t(std::stoul(n)));
        EXPECT_EQ(outputs, c.outputs);

        std::vector<std::vector<int16_t>> wanted = channels_of(source);
        const std::vector<std::vector<int16_t>> got = channels_of(movie);
        ASSERT_GE(got.size(), wanted.size());
        for (size_t k = 0; k < got.size(); ++k) {
            SCOPED_TRACE("output channel " + std::to_string(k + 1));
            ASSERT_EQ(got[k].size(), 48000u);
            if (k < wanted.size()) {
                ASSERT_EQ(wanted[k].size(), 48000u);
                EXPECT_TRUE(got[k] == wanted[k]) << "not the source's channel " << k + 1;
            } else {
                EXPECT_EQ(got[k], std::vector<int16_t>(48000, 0));
            }
        }
    }
}

// A tone resampled for the movie (44.1 kHz to 48 kHz and back) in clips of
// 2.002 s at 29.97 and 23.976 fps, whose last audio block is 2 ms long, and
// in clips shorter than one block: the tone runs whole to the clip's end,
// with no run of silence where a block's share came out short, and the
// render says nothing about the conversion.
TEST_F(AudioTracks, ResampledToneHasNoGapBeforeAShortLastBlock)
{
    const fs::path dir = fresh_dir("audio_tracks", "resampled");
    struct Case {
        const char* name;
        const char* rate;
        int frames;
        uint32_t source_rate;
        const char* container; // movie reader's PCM or FFmpeg's demuxer
        uint32_t output_rate;
    } cases[] = {
        {"2.002s_29.97", "30000/1001", 60, 44100, "mov", 48000},
        {"2.002s_23.976", "24000/1001", 48, 44100, "mov", 48000},
        {"2.002s_29.97_ffmpeg", "30000/1001", 60, 44100, "mkv", 48000},
        {"2.002s_23.976_to_44.1", "24000/1001", 48, 48000, "mov", 44100},
        {"2.002s_29.97_to_44.1_ffmpeg", "30000/1001", 60, 48000, "mkv", 44100},
        {"0.5s_29.97", "30000/1001", 15, 44100, "mov", 48000},
        {"0.1s_23.976_to_44.1", "24000/1001", 3, 48000, "mov", 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path case_dir = dir / c.name;
        fs::create_directories(case_dir);
        const std::string source = (case_dir / (std::string("tone.") + c.container)).string();
        // The tone lasts as long as the frames.
        unsigned num = 0, den = 1;
        std::sscanf(c.rate, "%u/%u", &num, &den);
        const double seconds = double(c.frames) * den / num;
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.6f", seconds);
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=" + std::string(c.rate) +
                       ",trim=end_frame=" + std::to_string(c.frames) + " -f lavfi -i sine=frequency=440:sample_rate=" +
                       std::to_string(c.source_rate) + ":duration=" + duration +
                       " -c:v prores_ks -profile:v 0 -c:a pcm_s16le " + shell_quote(source)));
        const CmdStreams r =
            render(source, case_dir,
                   c.output_rate == 48000 ? std::vector<std::string>{} : std::vector<std::string>{"-audio_freq", "44100"});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("frequency conversion"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("frequency conversion"), std::string::npos) << r.err;

        const std::string movie = (case_dir / "movie.mov").string();
        EXPECT_EQ(probe_values(movie, "a:0", "stream=sample_rate"),
                  std::vector<std::string>{std::to_string(c.output_rate)});
        const std::vector<int16_t> pcm = decode_s16(movie, 0);
        const size_t length = size_t(std::llround(seconds * c.output_rate));
        ASSERT_NEAR(double(pcm.size()), double(length), 1.0);
        // A 440 Hz tone crosses zero on one sample at most at a time; the
        // resampler's first samples may start from zero.
        size_t run = 0, longest = 0, longest_at = 0;
        for (size_t i = 16; i < pcm.size(); ++i) {
            run = pcm[i] == 0 ? run + 1 : 0;
            if (run > longest) {
                longest = run;
                longest_at = i + 1 - run;
            }
        }
        EXPECT_LE(longest, 2u) << "silence at " << double(longest_at) / c.output_rate << " s";
    }
}

} // namespace
