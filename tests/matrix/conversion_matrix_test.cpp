// The conversion matrix: the real VantorelCmd run on sources shaped like
// users' files (made by ffmpeg and sox during the run), and every movie it
// writes read back by ffprobe and ffmpeg and compared with FFmpeg's own
// decode of the same source: codec tag, size, rate, frame count and
// duration, picture PSNR frame by frame, audio length to the sample, audio
// alignment by cross-correlation, gain and timecode.
//
// The short set runs under CTest. VANTOREL_MATRIX=long runs every case
// (scripts/matrix.sh). Each case prints one "MATRIX" line and the whole run
// writes matrix_results.tsv and matrix_results.md into the build folder.
//
// A case that names a known fault is expected to fail: it passes while the
// fault is there and fails once its checks all hold, so that the mark gets
// removed (set the column to nullptr) by whoever mends the fault.

#include "tests/cli/cli_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using clitest::shell_quote;

namespace {

// ---------------------------------------------------------------------------
// Faults known today. A case whose `known_fault` names one is expected to
// fail; once the fault is mended, its cases report that they pass and the
// column goes back to nullptr. None is known today.

// ---------------------------------------------------------------------------
// Sources. `make` builds the file (or the images) in the source folder
// `{dir}`; `input` is how ffmpeg reads the same source for the reference.

struct Source {
    const char* id;
    const char* file; // the path given to VantorelCmd (first image of a sequence)
    std::string make;
    std::string input;          // ffmpeg input options; empty: "-i {dir}/file"
    bool sequence = false;      // numbered images, read at 25 fps
    // Frames of differing durations: the movie is expected at the source's
    // base rate over the source's whole duration, each output frame showing
    // the source frame on screen at its time (the last one whose nearest
    // output frame is at or before it), as every reader maps such a track
    // onto a constant rate.
    bool variable_rate = false;
    // The movie's rate when it is not the source's base rate as ffprobe
    // gives it (a rate measured from the frames' timestamps), else nullptr.
    const char* rate = nullptr;
    // A copy cut short: the movie is expected to hold the frames whose
    // samples are whole (up to the latest of their times), and to say so.
    bool cut = false;
};

// A moving test picture, and pink noise that makes a cross-correlation peak
// sharp.
std::string picture(const std::string& size, const std::string& rate, const std::string& seconds)
{
    return "-f lavfi -i testsrc2=size=" + size + ":rate=" + rate + " -t " + seconds;
}

std::string picture_alpha(const std::string& size, const std::string& rate, const std::string& seconds)
{
    return "-f lavfi -i \"testsrc2=size=" + size + ":rate=" + rate +
           ",format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='clip(X*255/W+8*N-64,0,255)'\" -t " + seconds;
}

std::string noise(int rate, const std::string& seconds)
{
    return "-f lavfi -i anoisesrc=color=pink:seed=7:amplitude=0.3:sample_rate=" + std::to_string(rate) +
           " -t " + seconds;
}

const char* const kFf = "ffmpeg -v error -y ";

// A movie (or a WAV) that VantorelCmd and ffmpeg both read by its path.
Source movie(const char* id, const char* file, const std::string& make)
{
    return Source{id, file, make, "", false, false};
}

std::vector<Source> make_sources()
{
    const std::string ff = kFf;
    const std::string bt709 = " -color_primaries bt709 -color_trc bt709 -colorspace bt709";
    const std::string bt601 = " -color_primaries smpte170m -color_trc smpte170m -colorspace smpte170m";
    std::vector<Source> s;
    s.push_back(movie("prores_hq", "prores_hq.mov",
        ff + picture("320x180", "24000/1001", "1") + " " + noise(48000, "1") +
            " -ac 2 -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le" + bt709 +
            " -c:a pcm_s24le {dir}/prores_hq.mov"));
    s.push_back(movie("prores4444_alpha", "prores4444_alpha.mov",
        ff + picture_alpha("320x180", "25", "1") +
            " -c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le -alpha_bits 16 {dir}/prores4444_alpha.mov"));
    s.push_back(movie("dnxhr_hq", "dnxhr_hq.mov",
        ff + picture("640x360", "30000/1001", "1") + " " + noise(48000, "1") +
            " -ac 6 -c:v dnxhd -profile:v dnxhr_hq -pix_fmt yuv422p" + bt709 + " -c:a pcm_s16le {dir}/dnxhr_hq.mov"));
    s.push_back(movie("h264_aac44k", "h264_aac44k.mp4",
        ff + picture("320x180", "25", "1") + " " + noise(44100, "1") +
            " -ac 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p" + bt709 +
            " -color_range tv -c:a aac -b:a 192k {dir}/h264_aac44k.mp4"));
    s.push_back(movie("hevc10_full", "hevc10_full.mov",
        ff + picture("320x180", "60000/1001", "1") + " " + noise(96000, "1") +
            " -ac 1 -c:v libx265 -preset ultrafast -x265-params log-level=error -pix_fmt yuv420p10le -tag:v hvc1" +
            bt709 + " -color_range pc -c:a pcm_f32le {dir}/hevc10_full.mov"));
    s.push_back(movie("vp9_mkv", "vp9.mkv",
        ff + picture("320x180", "50", "1") + " " + noise(48000, "1") +
            " -ac 2 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 2M -c:a pcm_s16le {dir}/vp9.mkv"));
    s.push_back(movie("mpeg4", "mpeg4.mov",
        ff + picture("320x180", "25", "1") + " " + noise(48000, "1") + " -ac 2 -c:v mpeg4 -q:v 2" + bt601 +
            " -c:a pcm_s16le {dir}/mpeg4.mov"));
    // An interrupted copy: the index is at the front, the end of the media
    // data is missing.
    s.push_back(movie("mpeg4_truncated", "mpeg4_truncated.mov",
        ff + picture("320x180", "25", "2") + " " + noise(48000, "2") +
            " -ac 2 -c:v mpeg4 -q:v 2 -c:a pcm_s16le -movflags +faststart {dir}/mpeg4_truncated.mov"
            " && truncate -s $(( $(stat -c %s {dir}/mpeg4_truncated.mov) * 6 / 10 )) {dir}/mpeg4_truncated.mov"));
    s.push_back(movie("photo_jpeg", "photo_jpeg.mov",
        ff + picture("320x180", "25", "1") + " -c:v mjpeg -q:v 2 -pix_fmt yuvj422p -color_range pc" + bt601 +
            " {dir}/photo_jpeg.mov"));
    s.push_back(movie("v210", "v210.mov",
        ff + picture("320x180", "50", "1") + " -c:v v210" + bt709 + " {dir}/v210.mov"));
    s.push_back(movie("2vuy", "2vuy.mov",
        ff + picture("320x180", "60000/1001", "1") + " " + noise(48000, "1") +
            " -ac 2 -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy" + bt601 + " -c:a pcm_s16le {dir}/2vuy.mov"));
    s.push_back(movie("ffv1_alpha", "ffv1_alpha.mkv",
        ff + picture_alpha("320x180", "25", "1") + " -c:v ffv1 -pix_fmt bgra {dir}/ffv1_alpha.mkv"));
    // Image sequences numbered from 100.
    const auto sequence = [&](const char* id, const char* ext, const std::string& gen, const std::string& opts) {
        const std::string dir = std::string("{dir}/") + id;
        s.push_back({id, nullptr,
            "mkdir -p " + dir + " && " + ff + gen + " -start_number 100 " + opts + " " + dir + "/img_%04d." + ext,
            std::string("-framerate 25 -start_number 100 -i {dir}/") + id + "/img_%04d." + ext, true});
    };
    sequence("png8", "png", picture("320x180", "25", "1"), "-pix_fmt rgb24");
    sequence("png8_alpha", "png", picture_alpha("320x180", "25", "1"), "-pix_fmt rgba");
    sequence("png16", "png", picture("320x180", "25", "1"), "-pix_fmt rgb48be");
    sequence("png16_alpha", "png", picture_alpha("320x180", "25", "1"), "-pix_fmt rgba64be");
    sequence("tiff", "tif", picture("320x180", "25", "1"), "-pix_fmt rgb24");
    sequence("jpeg", "jpg", picture("320x180", "25", "1"), "-q:v 2 -pix_fmt yuvj420p");
    // HAP movies for smart rendering.
    s.push_back(movie("hap", "hap.mov",
        ff + picture("320x180", "25", "1") + " " + noise(48000, "1") +
            " -ac 2 -c:v hap -format hap -c:a pcm_s16le {dir}/hap.mov"));
    s.push_back(movie("hap_q", "hap_q.mov",
        ff + picture("320x180", "25", "1") + " -c:v hap -format hap_q {dir}/hap_q.mov"));
    s.push_back(movie("hap_alpha", "hap_alpha.mov",
        ff + picture_alpha("320x180", "25", "1") + " -c:v hap -format hap_alpha {dir}/hap_alpha.mov"));
    // Variable rates: 25 fps for a second then 50 fps for a second, joined
    // without re-encoding; and an irregular pattern of dropped frames.
    s.push_back(movie("vfr_steps", "vfr_steps.mp4",
        ff + picture("320x180", "25", "1") +
            " -c:v libx264 -preset veryfast -pix_fmt yuv420p -video_track_timescale 12800 {dir}/vfr_a.mp4 && " + ff +
            "-f lavfi -i testsrc2=size=320x180:rate=50 -ss 1 -t 1 -c:v libx264 -preset veryfast -pix_fmt yuv420p "
            "-video_track_timescale 12800 {dir}/vfr_b.mp4 && printf \"file '%s'\\nfile '%s'\\n\" {dir}/vfr_a.mp4 "
            "{dir}/vfr_b.mp4 > {dir}/vfr_list.txt && " +
            ff + "-f concat -safe 0 -i {dir}/vfr_list.txt -c copy {dir}/vfr_steps.mp4"));
    s.back().variable_rate = true;
    s.push_back(movie("vfr_steps_mov", "vfr_steps.mov",
        ff + picture("320x180", "25", "1") + " -c:v prores_ks -video_track_timescale 12800 {dir}/vfr_mov_a.mov && " +
            ff + "-f lavfi -i testsrc2=size=320x180:rate=50 -ss 1 -t 1 -c:v prores_ks -video_track_timescale 12800 "
            "{dir}/vfr_mov_b.mov && printf \"file '%s'\\nfile '%s'\\n\" {dir}/vfr_mov_a.mov {dir}/vfr_mov_b.mov > "
            "{dir}/vfr_mov_list.txt && " +
            ff + "-f concat -safe 0 -i {dir}/vfr_mov_list.txt -c copy {dir}/vfr_steps.mov"));
    s.back().variable_rate = true;
    s.push_back(movie("vfr_irregular", "vfr_irregular.mp4",
        ff + picture("320x180", "50", "2") +
            " -vf \"select='not(eq(mod(n\\,7)\\,3))*not(eq(mod(n\\,5)\\,1))'\" -fps_mode vfr -c:v libx264 "
            "-preset veryfast -pix_fmt yuv420p {dir}/vfr_irregular.mp4"));
    s.back().variable_rate = true;
    // Frames of 1/30 s and 1/60 s by turns in Matroska, whose index lists no
    // frames: on the 60 fps grid with one step in three empty, a constant
    // 60 fps (the preferences' cap is for rates that change), over the
    // whole three seconds.
    s.push_back(movie("vfr_mkv", "vfr.mkv",
        ff + picture("320x180", "120", "3") + " " + noise(48000, "3") +
            " -ac 2 -vf \"select='eq(mod(n\\,6)\\,0)+eq(mod(n\\,6)\\,4)'\" -fps_mode vfr -c:v libx264 "
            "-preset veryfast -pix_fmt yuv420p -c:a pcm_s16le {dir}/vfr.mkv"));
    s.back().variable_rate = true;
    s.back().rate = "60/1";
    // A phone's 30 fps whose timestamps wander by up to 4 ms: its mean rate.
    s.push_back(movie("phone_jitter", "phone_jitter.mov",
        ff + picture("320x180", "30", "3") + " " + noise(48000, "3") +
            " -ac 2 -vf \"settb=1/90000,setpts='(N/30+0.004*sin(N*1.7))/TB'\" -fps_mode passthrough "
            "-enc_time_base:v 1:90000 -video_track_timescale 90000 -c:v libx264 -preset veryfast -pix_fmt yuv420p "
            "-c:a aac -b:a 192k {dir}/phone_jitter.mov"));
    s.back().variable_rate = true;
    s.back().rate = "30/1";
    // Copies cut in half, their index in front: H.264 with AAC read by
    // FFmpeg, DNxHR with PCM read by our own movie reader.
    s.push_back(movie("h264_aac_cut", "h264_aac_cut.mp4",
        ff + picture("320x180", "24", "4") + " " + noise(48000, "4") +
            " -ac 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 192k -movflags +faststart "
            "{dir}/h264_aac_cut.mp4 && truncate -s $(( $(stat -c %s {dir}/h264_aac_cut.mp4) / 2 )) "
            "{dir}/h264_aac_cut.mp4"));
    s.back().cut = true;
    s.push_back(movie("dnxhr_cut", "dnxhr_cut.mov",
        ff + picture("640x360", "24", "4") + " " + noise(48000, "4") +
            " -ac 2 -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p -c:a pcm_s16le -movflags +faststart "
            "{dir}/dnxhr_cut.mov && truncate -s $(( $(stat -c %s {dir}/dnxhr_cut.mov) / 2 )) {dir}/dnxhr_cut.mov"));
    s.back().cut = true;
    // A broadcast recording: MPEG-2 and MP2 in a transport stream.
    s.push_back(movie("mpeg2_ts", "broadcast.ts",
        ff + picture("720x576", "25", "3") + " " + noise(48000, "3") +
            " -ac 2 -c:v mpeg2video -q:v 2 -c:a mp2 -b:a 256k -f mpegts {dir}/broadcast.ts"));
    // Sizes: odd, and 4K.
    s.push_back(movie("odd_size", "odd_size.mov",
        ff + picture("1921x1081", "25", "0.4") +
            " -c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le {dir}/odd_size.mov"));
    s.push_back(movie("uhd", "uhd.mp4",
        ff + picture("3840x2160", "25", "0.4") + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p {dir}/uhd.mp4"));
    // Colour bars in YUV movies read by our own movie reader: an untagged
    // MJPEG (JPEG's own full-range BT.601) with 4:2:0 pictures where the
    // movie reader expects 4:2:2, and ProRes coded and tagged BT.601 and
    // BT.709 ("colr" atom).
    const std::string bars = "-f lavfi -i smptehdbars=size=320x180:rate=25 -t 1";
    const auto prores_bars = [&](const char* matrix, const char* tag) {
        return " -vf scale=out_color_matrix=" + std::string(matrix) + ":out_range=tv,setparams=colorspace=" + tag +
               ":color_primaries=" + tag + ":color_trc=" + tag +
               ":range=tv -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le";
    };
    s.push_back(movie("mjpeg_bars", "mjpeg_bars.mov",
        ff + bars + " -c:v mjpeg -q:v 2 -pix_fmt yuvj420p {dir}/mjpeg_bars.mov"));
    s.push_back(movie("prores_601_bars", "prores_601_bars.mov",
        ff + bars + prores_bars("bt601", "smpte170m") + " {dir}/prores_601_bars.mov"));
    s.push_back(movie("prores_709_bars", "prores_709_bars.mov",
        ff + bars + prores_bars("bt709", "bt709") + " {dir}/prores_709_bars.mov"));
    // BT.601 said by the ProRes frames' headers alone: no "colr" atom.
    s.push_back(movie("prores_601_header_bars", "prores_601_header_bars.mov",
        ff + bars + " -vf scale=out_color_matrix=bt601:out_range=tv,setparams=colorspace=smpte170m -c:v prores_ks "
                    "-profile:v 3 -pix_fmt yuv422p10le {dir}/prores_601_header_bars.mov"));
    // VP9 with alpha in WebM: the alpha is a stream of its own, which only
    // libvpx's decoder reads (FFmpeg's own VP9 decoder leaves it).
    s.push_back(Source{"vp9_alpha_webm", "vp9_alpha.webm",
        ff + picture_alpha("320x180", "25", "1") +
            " -c:v libvpx-vp9 -pix_fmt yuva420p -deadline realtime -cpu-used 8 -b:v 2M {dir}/vp9_alpha.webm",
        "-c:v libvpx-vp9 -i {dir}/vp9_alpha.webm"});
    // An external WAV: 24-bit stereo at 48 kHz, made by sox.
    s.push_back(movie("ext_wav", "ext.wav", "sox -R -n -r 48000 -c 2 -b 24 {dir}/ext.wav synth 1 pinknoise vol 0.3"));
    return s;
}

std::string replace_all(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

fs::path matrix_dir()
{
    return fs::path(VANTOREL_TEST_TMP) / "matrix";
}

// The sources are made once per run, when a case first needs them.
class Sources {
public:
    static Sources& get()
    {
        static Sources sources;
        return sources;
    }

    const Source* find(const std::string& id) const
    {
        for (const Source& s : list)
            if (id == s.id)
                return &s;
        return nullptr;
    }

    bool ensure(const Source& s, std::string* error)
    {
        auto it = made.find(s.id);
        if (it == made.end()) {
            int status = 0;
            const std::string cmd = replace_all(s.make, "{dir}", dir.string());
            const std::string out = testsupport::capture("( " + cmd + " ) 2>&1", &status);
            it = made.emplace(s.id, status == 0 ? std::string() : "making " + std::string(s.id) + " failed: " + out)
                     .first;
        }
        *error = it->second;
        return error->empty();
    }

    // ffmpeg's input options for the source.
    std::string input(const Source& s) const
    {
        if (!s.input.empty())
            return replace_all(s.input, "{dir}", dir.string());
        return "-i " + shell_quote((dir / s.file).string());
    }

    fs::path dir;

private:
    Sources()
        : dir(matrix_dir() / "sources"), list(make_sources())
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    std::vector<Source> list;
    std::map<std::string, std::string> made; // id -> error text, empty when made
};

// The first image of a sequence keeps its own extension.
fs::path source_path(const Source& s)
{
    Sources& all = Sources::get();
    if (!s.sequence)
        return all.dir / s.file;
    const std::string in = all.input(s);
    const size_t dot = in.rfind('.');
    return all.dir / s.id / ("img_0100" + in.substr(dot));
}

// ---------------------------------------------------------------------------
// Cases.

// How the pictures are compared: as RGB, RGBA, the output's single channel
// against the source's alpha or luma, or (for HAP R, which FFmpeg 5.1 cannot
// decode) RGBA of a few frames decoded by our own snapshot writer.
enum class Pict { rgb, rgba, alpha, luma, own_rgba };

struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> options; // VantorelCmd options after "-i source"
    const char* tag;                  // the output's video codec tag
    Pict pict;
    double min_psnr;                  // dB over all compared frames (identical pictures count as 999)
    int audio_rate = 0;               // 0: no audio track expected
    double gain_db = 0;
    const char* timecode = nullptr;   // expected timecode, nullptr: none
    const char* wav = nullptr;        // external WAV source
    bool warning = false;             // a WARNING line is expected
    // Rendered a second time on an emulated processor without AVX
    // (qemu-x86_64 -cpu qemu64), where the encoder takes its portable
    // kernels: the video packets must be the same. Not with sanitizers,
    // which do not run under qemu.
    bool portable_twin = false;
    bool short_set = false;
    const char* known_fault = nullptr;
};

// The generated pattern through 8-bit 4:2:0 with its chroma interpolated
// where it sits keeps sharp colour edges, which DXT1 keeps less well than
// blurred ones: 33.9-34.3 dB, as FFmpeg's own HAP encoder gets on the same
// pictures; 33.4-33.5 dB where the untagged pictures are read as BT.601, as
// pictures of their size are, whose more saturated edges DXT1 keeps less
// well still.
constexpr double kSharp420Floor = 33.3;

const std::vector<Case>& all_cases()
{
    static const std::vector<Case> cases = {
        // Every HAP variant, from movies and sequences.
        {.name = "prores_hq_hap", .source = "prores_hq", .options = {}, .tag = "Hap1", .pict = Pict::rgb,
            .min_psnr = 33, .audio_rate = 48000, .short_set = true},
        {.name = "prores_hq_hapq_normal", .source = "prores_hq",
            .options = {"-codec", "hapq", "-enc_quality", "normal"}, .tag = "HapY", .pict = Pict::rgb,
            .min_psnr = 34.5, .audio_rate = 48000, .short_set = true},
        {.name = "prores4444_hap_alpha", .source = "prores4444_alpha", .options = {"-codec", "hapa"}, .tag = "Hap5",
            .pict = Pict::rgba, .min_psnr = 37.5, .short_set = true},
        {.name = "prores4444_hapq_alpha", .source = "prores4444_alpha", .options = {"-codec", "hapq_alpha"},
            .tag = "HapM", .pict = Pict::rgba, .min_psnr = 34.5},
        {.name = "prores4444_alpha_only", .source = "prores4444_alpha",
            .options = {"-codec", "hap_alpha_only_from_alpha"}, .tag = "HapA", .pict = Pict::alpha, .min_psnr = 50,
            .short_set = true},
        {.name = "png8_alpha_only_luma", .source = "png8", .options = {"-codec", "hap_alpha_only_from_luma"},
            .tag = "HapA", .pict = Pict::luma, .min_psnr = 45, .short_set = true},
        {.name = "png8_alpha_hapr", .source = "png8_alpha", .options = {"-codec", "hapr"}, .tag = "Hap7",
            .pict = Pict::own_rgba, .min_psnr = 45, .short_set = true},
        {.name = "png8_hapr_slow", .source = "png8", .options = {"-codec", "hapr", "-enc_quality", "slow"},
            .tag = "Hap7", .pict = Pict::own_rgba, .min_psnr = 41.5},
        // Codecs and containers of users' sources.
        {.name = "dnxhr_6ch_gain", .source = "dnxhr_hq", .options = {"-audio_gain", "-6"}, .tag = "Hap1",
            .pict = Pict::rgb, .min_psnr = 36, .audio_rate = 48000, .gain_db = -6, .short_set = true},
        {.name = "dnxhr_drop_frame_tc", .source = "dnxhr_hq", .options = {"-write_tc", "always", "-disable_audio"},
            .tag = "Hap1", .pict = Pict::rgb, .min_psnr = 36, .timecode = "00:00:00;00", .short_set = true},
        {.name = "h264_aac44k_to_48k", .source = "h264_aac44k", .options = {}, .tag = "Hap1", .pict = Pict::rgb,
            .min_psnr = kSharp420Floor, .audio_rate = 48000, .short_set = true},
        {.name = "hevc10_full_hapq", .source = "hevc10_full", .options = {"-codec", "hapq"}, .tag = "HapY",
            .pict = Pict::rgb, .min_psnr = 35, .audio_rate = 48000, .short_set = true},
        {.name = "vp9_mkv_hap", .source = "vp9_mkv", .options = {}, .tag = "Hap1", .pict = Pict::rgb, .min_psnr = kSharp420Floor,
            .audio_rate = 48000, .short_set = true},
        {.name = "mpeg4_hap", .source = "mpeg4", .options = {"-audio_quantif", "24i"}, .tag = "Hap1",
            .pict = Pict::rgb, .min_psnr = kSharp420Floor, .audio_rate = 48000},
        {.name = "mpeg4_truncated", .source = "mpeg4_truncated", .options = {}, .tag = "Hap1", .pict = Pict::rgb,
            .min_psnr = kSharp420Floor, .audio_rate = 48000, .warning = true, .short_set = true},
        {.name = "photo_jpeg_hap", .source = "photo_jpeg", .options = {}, .tag = "Hap1", .pict = Pict::rgb,
            .min_psnr = 33, .short_set = true},
        {.name = "v210_hapq", .source = "v210", .options = {"-codec", "hapq"}, .tag = "HapY", .pict = Pict::rgb,
            .min_psnr = 34},
        {.name = "2vuy_hap", .source = "2vuy", .options = {}, .tag = "Hap1", .pict = Pict::rgb, .min_psnr = 32,
            .audio_rate = 48000, .short_set = true},
        {.name = "ffv1_alpha_hapa", .source = "ffv1_alpha", .options = {}, .tag = "Hap5", .pict = Pict::rgba,
            .min_psnr = 37, .short_set = true},
        {.name = "png8_hap", .source = "png8", .options = {}, .tag = "Hap1", .pict = Pict::rgb, .min_psnr = 34.5},
        {.name = "png16_hap_slow", .source = "png16", .options = {"-enc_quality", "slow"}, .tag = "Hap1",
            .pict = Pict::rgb, .min_psnr = 34.5},
        {.name = "png16_alpha_hapq_alpha", .source = "png16_alpha", .options = {"-codec", "hapq_alpha"},
            .tag = "HapM", .pict = Pict::rgba, .min_psnr = 34, .short_set = true},
        {.name = "tiff_hap", .source = "tiff", .options = {}, .tag = "Hap1", .pict = Pict::rgb, .min_psnr = 34.5,
            .short_set = true},
        {.name = "jpeg_hapq", .source = "jpeg", .options = {"-codec", "hapq"}, .tag = "HapY", .pict = Pict::rgb,
            .min_psnr = 29.5, .short_set = true},
        {.name = "mjpeg_bars_hap", .source = "mjpeg_bars", .options = {}, .tag = "Hap1", .pict = Pict::rgb,
            .min_psnr = 33, .short_set = true},
        {.name = "prores_601_bars_hap", .source = "prores_601_bars", .options = {}, .tag = "Hap1",
            .pict = Pict::rgb, .min_psnr = 36, .short_set = true},
        {.name = "prores_709_bars_hap", .source = "prores_709_bars", .options = {}, .tag = "Hap1",
            .pict = Pict::rgb, .min_psnr = 38.5, .short_set = true},
        {.name = "prores_601_header_bars_hap", .source = "prores_601_header_bars", .options = {}, .tag = "Hap1",
            .pict = Pict::rgb, .min_psnr = 36, .short_set = true},
        {.name = "vp9_alpha_webm_hapa", .source = "vp9_alpha_webm", .options = {"-codec", "hapa", "-i_alpha",
            "straight"}, .tag = "Hap5", .pict = Pict::rgba, .min_psnr = 33, .short_set = true}, // a realtime VP9 of a busy picture
        // Smart rendering of HAP sources.
        {.name = "hap_smart", .source = "hap", .options = {}, .tag = "Hap1", .pict = Pict::rgb, .min_psnr = 99,
            .audio_rate = 48000, .short_set = true},
        {.name = "hapq_smart", .source = "hap_q", .options = {"-codec", "hapq"}, .tag = "HapY", .pict = Pict::rgb,
            .min_psnr = 99},
        {.name = "hap_alpha_smart", .source = "hap_alpha", .options = {"-codec", "hapa"}, .tag = "Hap5",
            .pict = Pict::rgba, .min_psnr = 99},
        {.name = "hap_to_hapq", .source = "hap", .options = {"-codec", "hapq", "-disable_audio"}, .tag = "HapY",
            .pict = Pict::rgb, .min_psnr = 37},
        // Rates.
        {.name = "vfr_steps", .source = "vfr_steps", .options = {}, .tag = "Hap1", .pict = Pict::rgb, .min_psnr = kSharp420Floor,
            .short_set = true},
        {.name = "vfr_steps_mov", .source = "vfr_steps_mov", .options = {}, .tag = "Hap1", .pict = Pict::rgb,
            .min_psnr = 33, .short_set = true},
        {.name = "vfr_irregular", .source = "vfr_irregular", .options = {}, .tag = "Hap1", .pict = Pict::rgb,
            .min_psnr = kSharp420Floor, .short_set = true},
        {.name = "vfr_mkv", .source = "vfr_mkv", .options = {}, .tag = "Hap1", .pict = Pict::rgb, .min_psnr = kSharp420Floor,
            .audio_rate = 48000, .short_set = true},
        {.name = "phone_jitter", .source = "phone_jitter", .options = {}, .tag = "Hap1", .pict = Pict::rgb,
            .min_psnr = kSharp420Floor, .audio_rate = 48000, .short_set = true},
        // Damaged and broadcast sources.
        {.name = "h264_aac_cut", .source = "h264_aac_cut", .options = {}, .tag = "Hap1", .pict = Pict::rgb,
            .min_psnr = kSharp420Floor, .audio_rate = 48000, .warning = true, .short_set = true},
        {.name = "dnxhr_cut", .source = "dnxhr_cut", .options = {}, .tag = "Hap1", .pict = Pict::rgb,
            .min_psnr = 35, .audio_rate = 48000, .warning = true},
        {.name = "mpeg2_ts_hap", .source = "mpeg2_ts", .options = {}, .tag = "Hap1", .pict = Pict::rgb,
            .min_psnr = 34, .audio_rate = 48000, .short_set = true},
        // Sizes.
        {.name = "odd_size_hap", .source = "odd_size", .options = {}, .tag = "Hap1", .pict = Pict::rgb,
            .min_psnr = 37.5, .short_set = true},
        {.name = "uhd_hapq", .source = "uhd", .options = {"-codec", "hapq"}, .tag = "HapY", .pict = Pict::rgb,
            .min_psnr = 39},
        // Audio and timecode options.
        {.name = "prores_48k_to_44k", .source = "prores_hq", .options = {"-audio_freq", "44100"}, .tag = "Hap1",
            .pict = Pict::rgb, .min_psnr = 33, .audio_rate = 44100, .short_set = true,
            },
        {.name = "prores_gain_tc", .source = "prores_hq",
            .options = {"-audio_gain", "-6", "-write_tc", "overwrite", "-overwrite_tc", "01:02:03:04"}, .tag = "Hap1",
            .pict = Pict::rgb, .min_psnr = 33, .audio_rate = 48000, .gain_db = -6, .timecode = "01:02:03:04",
            .short_set = true},
        {.name = "v210_external_wav", .source = "v210", .options = {}, .tag = "Hap1", .pict = Pict::rgb,
            .min_psnr = 33, .audio_rate = 48000, .wav = "ext_wav", .short_set = true},
        // Portable kernels against vector ones.
        {.name = "prores_hq_hap_portable", .source = "prores_hq", .options = {"-disable_audio"}, .tag = "Hap1",
            .pict = Pict::rgb, .min_psnr = 33, .portable_twin = true},
        {.name = "prores_hq_hapq_portable", .source = "prores_hq",
            .options = {"-codec", "hapq", "-enc_quality", "normal", "-disable_audio"}, .tag = "HapY",
            .pict = Pict::rgb, .min_psnr = 34.5, .portable_twin = true},
        {.name = "prores4444_hapq_alpha_portable", .source = "prores4444_alpha",
            .options = {"-codec", "hapq_alpha", "-enc_quality", "normal"},
            .tag = "HapM", .pict = Pict::rgba, .min_psnr = 34.5, .portable_twin = true},
        {.name = "prores4444_hapa_portable", .source = "prores4444_alpha", .options = {"-codec", "hapa"},
            .tag = "Hap5", .pict = Pict::rgba, .min_psnr = 37.5, .portable_twin = true},
        {.name = "png8_alpha_hapr_portable", .source = "png8_alpha", .options = {"-codec", "hapr"}, .tag = "Hap7",
            .pict = Pict::own_rgba, .min_psnr = 45, .portable_twin = true},
    };
    return cases;
}

// gtest names a failing case by this instead of the bytes of its row.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

bool long_set()
{
    const char* v = std::getenv("VANTOREL_MATRIX");
    return v && std::string(v) == "long";
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::vector<Case> selected_cases()
{
    std::vector<Case> out;
    for (const Case& c : all_cases())
        if ((c.short_set || long_set()) && !(c.portable_twin && kSanitized))
            out.push_back(c);
    return out;
}

// ---------------------------------------------------------------------------
// Reading back.

struct Rational {
    long num = 0;
    long den = 1;
    double value() const { return den ? double(num) / double(den) : 0; }
};

Rational parse_rational(const std::string& text)
{
    Rational r;
    const size_t slash = text.find('/');
    try {
        r.num = std::stol(text.substr(0, slash));
        r.den = slash == std::string::npos ? 1 : std::stol(text.substr(slash + 1));
    } catch (const std::exception&) {
        r = {};
    }
    return r;
}

// "key=value" lines of ffprobe for one stream.
std::map<std::string, std::string> probe(const std::string& given, const std::string& stream,
                                         const std::string& entries, const std::string& extra = "")
{
    // ffprobe takes no decoder choice: an input's "-c:v <decoder>" is left out.
    std::string input = given;
    if (input.rfind("-c:v ", 0) == 0) {
        const size_t end = input.find(' ', 5);
        input = end == std::string::npos ? std::string() : input.substr(end + 1);
    }
    const std::string out = testsupport::capture("ffprobe -v error " + extra + " -select_streams " + stream +
                                                 " -show_entries " + entries + " -of default=nw=1 " + input +
                                                 " 2>/dev/null");
    std::map<std::string, std::string> m;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && !m.count(line.substr(0, eq)))
            m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

long to_long(const std::map<std::string, std::string>& m, const std::string& key)
{
    const auto it = m.find(key);
    if (it == m.end())
        return -1;
    try {
        return std::stol(it->second);
    } catch (const std::exception&) {
        return -1;
    }
}

double to_double(const std::map<std::string, std::string>& m, const std::string& key)
{
    const auto it = m.find(key);
    if (it == m.end())
        return -1;
    try {
        return std::stod(it->second);
    } catch (const std::exception&) {
        return -1;
    }
}

// Frames of raw video from an ffmpeg pipe, one at a time.
class RawFrames {
public:
    RawFrames(const std::string& cmd, size_t frame_bytes)
        : pipe(popen((cmd + " 2>/dev/null").c_str(), "r")), bytes(frame_bytes)
    {
    }
    ~RawFrames()
    {
        if (pipe)
            pclose(pipe);
    }
    RawFrames(const RawFrames&) = delete;
    RawFrames& operator=(const RawFrames&) = delete;

    bool next(std::vector<uint8_t>& frame)
    {
        frame.resize(bytes);
        return pipe && std::fread(frame.data(), 1, bytes, pipe) == bytes;
    }

private:
    FILE* pipe;
    size_t bytes;
};

struct PictureScore {
    double psnr = 0; // over all compared frames; 999 when identical
    long frames = 0; // frames compared
};

double psnr_of(double squared_error, double samples)
{
    if (samples <= 0)
        return 0;
    if (squared_error <= 0)
        return 999;
    return 10.0 * std::log10(255.0 * 255.0 * samples / squared_error);
}

const char* pix_fmt_of(Pict p)
{
    switch (p) {
    case Pict::rgba:
        return "rgba";
    case Pict::alpha:
    case Pict::luma:
        return "gray";
    default:
        return "rgb24";
    }
}

// The scale filter that turns the source's YUV into RGB by the matrix and
// range its stream is tagged with (ffmpeg's own conversion does not always
// follow the tags). An untagged matrix is BT.601 for a picture of 576 lines
// or fewer and BT.709 above, as the program reads it;
// an untagged range is FFmpeg's default (limited, full for JPEG). `flags`
// picks the chroma upsampling: sharp colour edges make two good ones differ
// by more than the texture codec does, so the pictures are compared with
// FFmpeg's default and with the program's own (sited_scale), and the closer
// one counts.
// The matrix code of a QuickTime movie's "colr" atom, -1 without one. FFmpeg's
// ProRes decoder reports the frames' own unspecified code in its place; the
// program takes the atom's.
int colr_matrix_code(const std::string& src_input)
{
    if (src_input.rfind("-i '", 0) != 0 || src_input.back() != '\'')
        return -1;
    const fs::path path = src_input.substr(4, src_input.size() - 5);
    if (path.extension() != ".mov")
        return -1;
    const testsupport::Bytes bytes = testsupport::read_file(path);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (const char* kind : {"colrnclc", "colrnclx"}) {
        const size_t at = text.find(kind);
        if (at != std::string_view::npos && at + 14 <= text.size())
            return int(uint8_t(text[at + 12])) << 8 | int(uint8_t(text[at + 13]));
    }
    return -1;
}

std::string source_scale(const std::string& src_input, const std::string& flags)
{
    const auto v = probe(src_input, "v:0", "stream=color_space,color_range,height");
    std::string opts;
    const std::string space = v.count("color_space") ? v.at("color_space") : "";
    const bool standard_definition = v.count("height") && std::atoi(v.at("height").c_str()) <= 576;
    const bool untagged = (space.empty() || space == "unknown") && colr_matrix_code(src_input) != 1;
    if (space == "smpte170m" || space == "bt470bg" || (untagged && standard_definition))
        opts += ":in_color_matrix=bt601";
    else
        opts += ":in_color_matrix=bt709";
    if (!flags.empty())
        opts += ":flags=" + flags;
    const std::string range = v.count("color_range") ? v.at("color_range") : "";
    if (range == "tv" || range == "pc")
        opts += ":in_range=" + range;
    return "scale=" + opts.substr(1) + ",";
}

// The program's own conversion spelled in FFmpeg's terms: bilinear chroma
// placed where the stream's siting puts it (its tag, else on the left luma
// column and halfway between two rows, JPEG's halfway between two columns),
// into planar RGB, where swscale's bilinear chroma rows are right.
std::string sited_scale(const std::string& src_input, bool alpha)
{
    const auto v = probe(src_input, "v:0", "stream=chroma_location,codec_name,pix_fmt");
    const auto field = [&](const char* name) { return v.count(name) ? v.at(name) : std::string(); };
    std::string place = field("chroma_location");
    if (place.empty() || place == "unspecified")
        place = field("codec_name") == "mjpeg" ? "center" : "left";
    const std::string fmt = field("pix_fmt");
    const bool h_sub = fmt.find("444") == std::string::npos && fmt.find("gbr") == std::string::npos;
    const bool v_sub = fmt.find("420") != std::string::npos || fmt.find("410") != std::string::npos;
    const bool left = place == "left" || place == "topleft" || place == "bottomleft";
    const int h = h_sub && !left ? 128 : 0;
    const int vert = !v_sub ? 0 : (place == "topleft" || place == "top") ? 0
        : (place == "bottomleft" || place == "bottom")                       ? 256
                                                                             : 128;
    std::string scale = source_scale(src_input, "bilinear+full_chroma_int+accurate_rnd");
    scale.pop_back(); // its ","
    return scale + ":in_h_chr_pos=" + std::to_string(h) + ":in_v_chr_pos=" + std::to_string(vert) +
        (alpha ? ",format=gbrap," : ",format=gbrp,");
}

// The output and the source decoded by ffmpeg side by side, frame n against
// frame n (every decoded frame, no rate conversion).
// Source frames an output frame may show: the one on screen, and the next
// one too when that one lies on the edge between two output frames
// (floating-point time sums decide such ties).
struct Pick {
    long first;
    long last;
};

PictureScore compare_pictures(const std::string& out_input, const std::string& src_input, Pict p, int width,
                              int height, const std::vector<Pick>& pick)
{
    const std::string fmt = pix_fmt_of(p);
    const size_t planes = p == Pict::rgba ? 4 : p == Pict::rgb ? 3 : 1;
    const size_t bytes = size_t(width) * size_t(height) * planes;
    const std::string tail = " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt " + fmt + " -";
    const auto src_filter = [&](bool sited) -> std::string {
        const std::string scale = sited ? sited_scale(src_input, p == Pict::rgba || p == Pict::alpha)
                                        : source_scale(src_input, "");
        if (p == Pict::alpha)
            return " -vf " + scale + "format=rgba,alphaextract";
        // The luma texture holds floor((R + G + B) / 3).
        if (p == Pict::luma)
            return " -vf " + scale + "format=rgb24,colorchannelmixer=rr=0.3333:rg=0.3334:rb=0.3333,extractplanes=r";
        return " -vf " + scale + "format=" + fmt;
    };
    RawFrames out("ffmpeg -v error " + out_input + tail, bytes);
    RawFrames src("ffmpeg -v error " + src_input + src_filter(false) + tail, bytes);
    RawFrames src_bilinear("ffmpeg -v error " + src_input + src_filter(true) + tail, bytes);
    std::vector<uint8_t> a;
    // The last two source frames read, in both conversions: [0] is frame
    // `have` - 1, [1] is frame `have`.
    std::vector<uint8_t> b[2], c[2];
    long have = -1;
    const auto read_to = [&](long n) {
        while (have < n) {
            std::swap(b[0], b[1]);
            std::swap(c[0], c[1]);
            if (!src.next(b[1]) || !src_bilinear.next(c[1]))
                return false;
            ++have;
        }
        return true;
    };
    const auto frame_error = [&](const std::vector<uint8_t>& ref) {
        double sum = 0;
        for (size_t i = 0; i < bytes; ++i) {
            const double d = double(a[i]) - double(ref[i]);
            sum += d * d;
        }
        return sum;
    };
    double err = 0, err_bilinear = 0;
    PictureScore score;
    while (out.next(a)) {
        const Pick want = pick.empty() ? Pick{score.frames, score.frames} : pick[size_t(score.frames)];
        if (!read_to(want.last))
            break;
        const int first = want.first < want.last ? 0 : 1;
        err += std::min(frame_error(b[first]), frame_error(b[1]));
        err_bilinear += std::min(frame_error(c[first]), frame_error(c[1]));
        ++score.frames;
        if (!pick.empty() && score.frames >= long(pick.size()))
            break;
    }
    score.psnr = psnr_of(std::min(err, err_bilinear), double(bytes) * double(score.frames));
    return score;
}

// For HAP R: frames 0 and the middle one decoded by our own snapshot
// writer (as RGBA PNG), against ffmpeg's decode of the same source frames.
PictureScore compare_own_snapshots(const fs::path& movie, const std::string& src_input, long frames, int width,
                                   int height, std::string* problem)
{
    PictureScore score;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    const std::string scale = source_scale(src_input, "");
    double err = 0;
    for (long n : {0L, frames / 2}) {
        const fs::path png = movie.parent_path() / ("snapshot_" + std::to_string(n) + ".png");
        const clitest::CmdResult r = clitest::run_cmd({"--cmd_line_snapshot", "-i", movie.string(), "-o",
            png.string(), "-output_format", "png", "-frame", std::to_string(n)});
        if (r.code != 0 || !fs::exists(png)) {
            *problem = "snapshot of frame " + std::to_string(n) + " failed (" + std::to_string(r.code) + "): " + r.out;
            return {};
        }
        const std::string tail = " -frames:v 1 -f rawvideo -pix_fmt rgba -";
        RawFrames ours("ffmpeg -v error -i " + shell_quote(png.string()) + tail, bytes);
        RawFrames theirs("ffmpeg -v error " + src_input + " -vf " +
                             shell_quote(scale + "select=eq(n\\," + std::to_string(n) + ")") +
                             " -fps_mode passthrough" + tail,
                         bytes);
        std::vector<uint8_t> a, b;
        if (!ours.next(a) || !theirs.next(b)) {
            *problem = "frame " + std::to_string(n) + " could not be read back";
            return {};
        }
        for (size_t i = 0; i < bytes; ++i) {
            const double d = double(a[i]) - double(b[i]);
            err += d * d;
        }
        ++score.frames;
    }
    score.psnr = psnr_of(err, double(bytes) * double(score.frames));
    return score;
}

// Decoded PCM as 32-bit float, interleaved.
std::vector<float> decode_pcm(const std::string& cmd)
{
    const std::string out = testsupport::capture(cmd + " 2>/dev/null");
    std::vector<float> pcm(out.size() / sizeof(float));
    std::copy_n(out.data(), pcm.size() * sizeof(float), reinterpret_cast<char*>(pcm.data()));
    return pcm;
}

struct AudioScore {
    long samples = 0;    // per channel
    double lag = 0;      // output behind the reference, in samples
    double gain_db = 0;  // output level over the reference level
    bool aligned = false; // a clear correlation peak was found
};

// One channel of interleaved samples.
std::vector<float> channel_of(const std::vector<float>& pcm, int channels, int channel)
{
    std::vector<float> one(pcm.size() / size_t(std::max(channels, 1)));
    for (size_t i = 0; i < one.size(); ++i)
        one[i] = pcm[i * size_t(channels) + size_t(channel)];
    return one;
}

// The loudest channel of the reference (a mono source spread to 5.1 by
// ffmpeg sits in the centre channel) against the same channel of the
// output: the lag of the best cross-correlation (to a tenth of a sample),
// and the level ratio at that lag.
AudioScore compare_audio(const std::vector<float>& out, int out_channels, const std::vector<float>& ref_pcm,
                         int ref_channels)
{
    AudioScore s;
    s.samples = long(out.size() / size_t(std::max(out_channels, 1)));
    int loudest = 0;
    double loudest_energy = -1;
    for (int ch = 0; ch < ref_channels; ++ch) {
        double e = 0;
        for (float v : channel_of(ref_pcm, ref_channels, ch))
            e += double(v) * double(v);
        if (e > loudest_energy) {
            loudest_energy = e;
            loudest = ch;
        }
    }
    if (loudest >= out_channels)
        return s;
    const std::vector<float> a = channel_of(out, out_channels, loudest);
    const std::vector<float> ref = channel_of(ref_pcm, ref_channels, loudest);
    constexpr long kMaxLag = 2000;
    const long start = kMaxLag;
    const long length = std::min<long>(24000, std::min<long>(long(a.size()), long(ref.size())) - 2 * kMaxLag);
    if (length < 4000)
        return s;
    std::vector<double> corr(2 * kMaxLag + 1);
    for (long lag = -kMaxLag; lag <= kMaxLag; ++lag) {
        double sum = 0;
        for (long i = start; i < start + length; ++i)
            sum += double(a[size_t(i + lag)]) * double(ref[size_t(i)]);
        corr[size_t(lag + kMaxLag)] = sum;
    }
    const long best = long(std::max_element(corr.begin(), corr.end()) - corr.begin());
    double frac = 0;
    if (best > 0 && best < long(corr.size()) - 1) {
        const double l = corr[size_t(best - 1)], c = corr[size_t(best)], r = corr[size_t(best + 1)];
        const double denom = l - 2 * c + r;
        if (denom < 0)
            frac = 0.5 * (l - r) / denom;
    }
    const long lag = best - kMaxLag;
    s.lag = double(lag) + frac;
    double ea = 0, eb = 0;
    for (long i = start; i < start + length; ++i) {
        ea += double(a[size_t(i + lag)]) * double(a[size_t(i + lag)]);
        eb += double(ref[size_t(i)]) * double(ref[size_t(i)]);
    }
    s.gain_db = eb > 0 && ea > 0 ? 10.0 * std::log10(ea / eb) : -999;
    s.aligned = eb > 0 && ea > 0 && corr[size_t(best)] > 0.5 * std::sqrt(ea * eb);
    return s;
}

// A variable-rate source on a constant rate: as many frames as its duration
// holds at `rate`, output frame d showing the source frame on screen at
// d / rate: the last one whose nearest output frame (a half rounded up) is at
// or before d, searched forward from the previous choice.
std::vector<Pick> constant_rate_frames(const std::string& src_input, Rational rate)
{
    std::vector<double> times;
    std::istringstream in(testsupport::capture("ffprobe -v error -select_streams v:0 -show_entries "
                                               "frame=best_effort_timestamp_time -of csv=p=0 " +
                                               src_input + " 2>/dev/null"));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            times.push_back(std::stod(line));
    double duration = to_double(probe(src_input, "v:0", "stream=duration"), "duration");
    if (duration <= 0) // Matroska gives its streams no duration
        duration = to_double(probe(src_input, "v:0", "format=duration"), "duration");
    std::vector<Pick> pick;
    if (times.empty() || duration <= 0)
        return pick;
    const long count = std::lround(duration * rate.value());
    constexpr double kTie = 1e-6; // ffprobe prints times to the microsecond
    size_t s = 0;
    for (long d = 0; d < count; ++d) {
        const double edge = times[0] + (double(d) + 0.5) * double(rate.den) / double(rate.num);
        while (s + 1 < times.size() && times[s + 1] < edge - kTie)
            ++s;
        const bool tie = s + 1 < times.size() && std::fabs(times[s + 1] - edge) <= kTie;
        pick.push_back({long(s), long(tie ? s + 1 : s)});
    }
    return pick;
}

// The frames a copy cut short still holds: those before the first frame (by
// its time, at `rate`) that no whole sample shows. ffprobe lists the samples
// up to the one the cut goes through, with the bytes it got of that one: it
// ends with the file. The source had every frame of its rate.
long complete_frames(const fs::path& file, Rational rate)
{
    std::istringstream in(testsupport::capture("ffprobe -v error -select_streams v:0 -show_entries "
                                               "packet=pts_time,size,pos -of csv=p=0 " +
                                               shell_quote(file.string()) + " 2>/dev/null"));
    const double size = double(fs::file_size(file));
    std::vector<long> shown;
    std::string line;
    while (std::getline(in, line)) {
        double t = 0, pos = 0, bytes = 0; // ffprobe prints them as time, size, position
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &t, &bytes, &pos) == 3 && pos + bytes < size)
            shown.push_back(std::lround(t * rate.value()));
    }
    std::sort(shown.begin(), shown.end());
    long first_missing = 0;
    for (const long frame : shown)
        if (frame == first_missing)
            ++first_missing;
    return first_missing;
}

// Where the source's audio starts against its video's first frame, in
// seconds: the time of the first decoded audio frame after the video
// stream's start.
double audio_lead(const std::string& src_input)
{
    const auto first_time = [&](const char* stream, const char* entry) {
        const std::string out = testsupport::capture("ffprobe -v error -select_streams " + std::string(stream) +
                                                     " -read_intervals %+#1 -show_entries " + entry +
                                                     " -of csv=p=0 " + src_input + " 2>/dev/null");
        return out.empty() || out[0] == 'N' ? 0.0 : std::stod(out);
    };
    return first_time("a:0", "frame=best_effort_timestamp_time") - first_time("v:0", "stream=start_time");
}

// ---------------------------------------------------------------------------
// The results table.

struct Row {
    std::string name;
    std::string verdict; // PASS, FAIL, XFAIL (known fault), XPASS (known fault gone)
    std::string frames;  // written/expected
    std::string duration;
    std::string psnr;
    std::string lag;
    std::string samples; // written/expected
    std::string notes;
};

std::vector<Row>& rows()
{
    static std::vector<Row> r;
    return r;
}

class ResultsFile : public testing::Environment {
public:
    void TearDown() override
    {
        if (rows().empty())
            return;
        // A run of a few cases under CTest keeps its table in its own folder;
        // the build tree's table is the whole run's.
        const char* own_folder = std::getenv("VANTOREL_TEST_TMP");
        const std::string base =
            own_folder ? std::string(own_folder) + "/matrix_results" : std::string(VANTOREL_MATRIX_RESULTS);
        std::FILE* tsv = std::fopen((base + ".tsv").c_str(), "w");
        std::FILE* md = std::fopen((base + ".md").c_str(), "w");
        if (tsv)
            std::fprintf(tsv, "case\tresult\tframes\tduration\tpsnr\taudio_lag\taudio_samples\tnotes\n");
        if (md)
            std::fprintf(md, "| case | result | frames | duration (s) | PSNR (dB) | audio lag | audio samples "
                             "| notes |\n"
                             "|---|---|---|---|---|---|---|---|\n");
        for (const Row& r : rows()) {
            if (tsv)
                std::fprintf(tsv, "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", r.name.c_str(), r.verdict.c_str(),
                             r.frames.c_str(), r.duration.c_str(), r.psnr.c_str(), r.lag.c_str(), r.samples.c_str(),
                             r.notes.c_str());
            if (md)
                std::fprintf(md, "| %s | %s | %s | %s | %s | %s | %s | %s |\n", r.name.c_str(), r.verdict.c_str(),
                             r.frames.c_str(), r.duration.c_str(), r.psnr.c_str(), r.lag.c_str(),
                             r.samples.c_str(), replace_all(r.notes, "|", "/").c_str());
        }
        if (tsv)
            std::fclose(tsv);
        if (md)
            std::fclose(md);
    }
};

const testing::Environment* const kResults = testing::AddGlobalTestEnvironment(new ResultsFile);

std::string fixed(double v, int decimals)
{
    if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals))
        v = 0; // no "-0.0"
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// ---------------------------------------------------------------------------
// One case: render, read back, compare.

class Matrix : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        REQUIRE_TOOLS("ffmpeg", "ffprobe", "sox");
        if (GetParam().portable_twin)
            REQUIRE_TOOLS("qemu-x86_64");
    }
};

// The video packets of a movie, one checksum line each.
std::vector<std::string> packet_sums(const fs::path& movie)
{
    std::istringstream in(testsupport::capture("ffmpeg -v error -i " + shell_quote(movie.string()) +
                                               " -map 0:v:0 -c copy -f framemd5 - 2>/dev/null"));
    std::vector<std::string> sums;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            sums.push_back(line);
    return sums;
}

struct Findings {
    std::vector<std::string> problems;
    void check(bool ok, const std::string& what)
    {
        if (!ok)
            problems.push_back(what);
    }
};

TEST_P(Matrix, ConvertsAsFfmpegReadsTheSource)
{
    const Case& c = GetParam();
    Sources& sources = Sources::get();
    const Source* src = sources.find(c.source);
    ASSERT_NE(src, nullptr) << c.source;
    std::string error;
    ASSERT_TRUE(sources.ensure(*src, &error)) << error;
    const Source* wav = c.wav ? sources.find(c.wav) : nullptr;
    if (c.wav) {
        ASSERT_NE(wav, nullptr) << c.wav;
        ASSERT_TRUE(sources.ensure(*wav, &error)) << error;
    }
    const std::string src_input = sources.input(*src);
    const fs::path src_file = source_path(*src);

    // What the source holds, as ffmpeg sees it.
    Rational rate{25, 1};
    long src_frames = 0;
    int width = 0, height = 0;
    if (src->sequence) {
        for (const auto& e : fs::directory_iterator(src_file.parent_path()))
            src_frames += e.is_regular_file();
        const auto v = probe("-i " + shell_quote(src_file.string()), "v:0", "stream=width,height");
        width = int(to_long(v, "width"));
        height = int(to_long(v, "height"));
    } else {
        const auto v = probe(src_input, "v:0", "stream=width,height,r_frame_rate,nb_read_frames", "-count_frames");
        width = int(to_long(v, "width"));
        height = int(to_long(v, "height"));
        rate = parse_rational(v.count("r_frame_rate") ? v.at("r_frame_rate") : "");
        src_frames = to_long(v, "nb_read_frames");
    }
    if (src->rate)
        rate = parse_rational(src->rate);
    ASSERT_GT(src_frames, 0);
    ASSERT_GT(rate.value(), 0);
    std::vector<Pick> pick; // source frames of each output frame; empty: one each
    if (src->variable_rate) {
        pick = constant_rate_frames(src_input, rate);
        src_frames = long(pick.size());
    }
    if (src->cut) {
        // B-frames stored after the cut leave holes among the complete
        // frames: each output frame shows the one on screen at its time.
        src_frames = complete_frames(src_file, rate);
        pick = constant_rate_frames(src_input, rate);
        if (long(pick.size()) > src_frames)
            pick.resize(size_t(src_frames));
    }
    ASSERT_GT(src_frames, 0);
    const double expected_duration = double(src_frames) * double(rate.den) / double(rate.num);

    // The render.
    const fs::path dir = matrix_dir() / "out" / c.name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path movie = dir / "movie.mov";
    std::vector<std::string> args = {"--cmd_line_render", "-i", src_file.string()};
    if (wav)
        args.insert(args.end(), {"-i_wav", (sources.dir / wav->file).string()});
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", movie.string()});
    const clitest::CmdResult run = clitest::run_cmd(args);

    Findings f;
    Row row;
    row.name = c.name;
    const std::string movie_in = "-i " + shell_quote(movie.string());
    f.check(run.code == 0, "exit code " + std::to_string(run.code));
    f.check(fs::exists(movie), "no movie written");
    const bool warned = run.out.find("\nWARNING") != std::string::npos;
    f.check(warned == c.warning, c.warning ? "no WARNING line" : "unexpected WARNING line");
    if (fs::exists(movie)) {
        // FFmpeg reads it without a complaint (HAP R: FFmpeg 5.1 has no
        // decoder for it, the packets are only read).
        int status = 0;
        const std::string decode_errors = testsupport::capture(
            "ffmpeg -v error " + movie_in + (c.pict == Pict::own_rgba ? " -c:v copy" : "") + " -f null - 2>&1",
            &status);
        f.check(status == 0 && decode_errors.empty(), "ffmpeg decode: " + decode_errors);

        // Container facts.
        const auto v = probe(movie_in, "v:0",
            "stream=codec_tag_string,width,height,r_frame_rate,nb_frames,nb_read_packets,duration", "-count_packets");
        const long frames = to_long(v, "nb_read_packets");
        const double duration = to_double(v, "duration");
        const Rational out_rate = parse_rational(v.count("r_frame_rate") ? v.at("r_frame_rate") : "");
        f.check(v.count("codec_tag_string") && v.at("codec_tag_string") == c.tag,
                "tag " + (v.count("codec_tag_string") ? v.at("codec_tag_string") : "?"));
        f.check(to_long(v, "width") == width && to_long(v, "height") == height,
                "size " + std::to_string(to_long(v, "width")) + "x" + std::to_string(to_long(v, "height")));
        f.check(std::fabs(out_rate.value() - rate.value()) < 1e-6,
                "rate " + std::to_string(out_rate.num) + "/" + std::to_string(out_rate.den));
        f.check(frames == src_frames && to_long(v, "nb_frames") == src_frames,
                "frames " + std::to_string(frames) + " of " + std::to_string(src_frames));
        f.check(std::fabs(duration - expected_duration) < 0.0015,
                "duration " + fixed(duration, 4) + " s, expected " + fixed(expected_duration, 4));
        row.frames = std::to_string(frames) + "/" + std::to_string(src_frames);
        row.duration = fixed(duration, 3) + "/" + fixed(expected_duration, 3);

        // Pictures.
        std::string problem;
        const PictureScore pic = c.pict == Pict::own_rgba
                                     ? compare_own_snapshots(movie, src_input, src_frames, width, height, &problem)
                                     : compare_pictures(movie_in, src_input, c.pict, width, height, pick);
        f.check(problem.empty(), problem);
        f.check(pic.frames > 0 && pic.psnr >= c.min_psnr,
                "PSNR " + fixed(pic.psnr, 2) + " dB below " + fixed(c.min_psnr, 1));
        row.psnr = fixed(pic.psnr, 2);

        // Timecode.
        const std::string tc = testsupport::capture("ffprobe -v error -show_entries stream_tags=timecode -of csv=p=0 " +
                                                    movie_in + " 2>/dev/null");
        const std::string first_tc = tc.substr(0, tc.find_first_of("\n,"));
        f.check(first_tc == (c.timecode ? c.timecode : ""), "timecode '" + first_tc + "'");

        // Audio.
        const auto a = probe(movie_in, "a:0", "stream=sample_rate,channels");
        if (c.audio_rate == 0) {
            f.check(a.empty(), "unexpected audio track");
        } else if (a.empty()) {
            f.check(false, "no audio track");
        } else {
            const int channels = int(to_long(a, "channels"));
            f.check(to_long(a, "sample_rate") == c.audio_rate, "audio rate " + a.at("sample_rate"));
            const long expected_samples = std::lround(expected_duration * c.audio_rate);
            const std::vector<float> out_pcm =
                decode_pcm("ffmpeg -v error " + movie_in + " -map 0:a:0 -f f32le -c:a pcm_f32le -");
            const std::string ref_input = wav ? "-i " + shell_quote((sources.dir / wav->file).string()) : src_input;
            const std::vector<float> ref = decode_pcm("ffmpeg -v error " + ref_input + " -map 0:a:0 -af aresample=" +
                                                      std::to_string(c.audio_rate) +
                                                      ":resampler=soxr:precision=28 -f f32le -c:a pcm_f32le -");
            const int ref_channels = int(to_long(probe(ref_input, "a:0", "stream=channels"), "channels"));
            const AudioScore s = compare_audio(out_pcm, channels, ref, ref_channels);
            f.check(s.samples == expected_samples,
                    "audio samples " + std::to_string(s.samples) + " of " + std::to_string(expected_samples));
            f.check(s.aligned, "audio does not match the source");
            // The audio plays where its time puts it against the first
            // frame (a WAV file beside the source, from the first frame).
            const double lead = wav ? 0.0 : audio_lead(src_input) * c.audio_rate;
            f.check(std::fabs(s.lag - lead) <= 1.0 + std::fabs(lead) / 1000.0,
                    "audio lag " + fixed(s.lag, 1) + " samples, expected " + fixed(lead, 1));
            f.check(std::fabs(s.gain_db - c.gain_db) < 0.3,
                    "audio gain " + fixed(s.gain_db, 2) + " dB, expected " + fixed(c.gain_db, 1));
            row.lag = fixed(s.lag, 1);
            row.samples = std::to_string(s.samples) + "/" + std::to_string(expected_samples);
        }
    }

    if (c.portable_twin && fs::exists(movie)) {
        const fs::path portable = dir / "portable.mov";
        std::vector<std::string> twin_args(args.begin(), args.end() - 1);
        twin_args.push_back(portable.string());
        int status = 0;
        testsupport::capture("qemu-x86_64 -cpu qemu64 " + clitest::cmd_line(twin_args) + " >/dev/null 2>&1", &status);
        const std::vector<std::string> vector_sums = packet_sums(movie);
        const std::vector<std::string> portable_sums = packet_sums(portable);
        long differing = 0;
        for (size_t i = 0; i < std::min(vector_sums.size(), portable_sums.size()); ++i)
            differing += vector_sums[i] != portable_sums[i];
        f.check(status == 0 && fs::exists(portable), "the portable render failed");
        f.check(vector_sums.size() == portable_sums.size(), "the portable render has another frame count");
        f.check(differing == 0, "portable render differs in " + std::to_string(differing) + " of " +
                                    std::to_string(vector_sums.size()) + " frames");
    }

    const bool ok = f.problems.empty();
    std::string notes;
    for (const std::string& p : f.problems)
        notes += (notes.empty() ? "" : "; ") + p;
    if (c.known_fault) {
        row.verdict = ok ? "XPASS" : "XFAIL";
        notes = std::string("known fault: ") + c.known_fault + (notes.empty() ? "" : " -- " + notes);
    } else {
        row.verdict = ok ? "PASS" : "FAIL";
    }
    row.notes = notes;
    std::printf("MATRIX %-26s %-5s frames %-9s duration %-13s psnr %-6s lag %-6s samples %-13s %s\n",
                row.name.c_str(), row.verdict.c_str(), row.frames.c_str(), row.duration.c_str(), row.psnr.c_str(),
                row.lag.empty() ? "-" : row.lag.c_str(), row.samples.empty() ? "-" : row.samples.c_str(),
                row.notes.c_str());
    std::fflush(stdout);
    rows().push_back(row);

    if (c.known_fault)
        EXPECT_FALSE(ok) << "known fault no longer seen (" << c.known_fault
                         << "): set this case's known_fault to nullptr";
    else
        EXPECT_TRUE(ok) << notes << "\nVantorelCmd printed:\n" << run.out;
}

// One frame of a bars source three ways: VantorelCmd's console snapshot
// (PNG), the frame of VantorelCmd's render read back by ffmpeg, and FFmpeg's
// own decode of the source. Inside the flat bars (every pixel whose 9 x 9
// neighbourhood has one colour in FFmpeg's decode) the snapshot agrees with
// FFmpeg within one level, and the render with both within the step of the
// texture's 5-6-5 colours (a flat block keeps the nearest colour DXT1 can
// give).
class BarsColours : public testing::TestWithParam<const char*> {};

TEST_P(BarsColours, SnapshotRenderAndFfmpegAgree)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    Sources& sources = Sources::get();
    const Source* src = sources.find(GetParam());
    ASSERT_NE(src, nullptr);
    std::string error;
    ASSERT_TRUE(sources.ensure(*src, &error)) << error;
    const fs::path dir = matrix_dir() / "out" / (std::string("colours_") + src->id);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string file = (sources.dir / src->file).string();
    const int width = 320, height = 180;
    const size_t bytes = size_t(width) * height * 3;
    const long n = 12;

    const fs::path png = dir / "snapshot.png";
    const clitest::CmdResult shot = clitest::run_cmd({"--cmd_line_snapshot", "-i", file, "-o", png.string(),
        "-output_format", "png", "-frame", std::to_string(n)});
    ASSERT_EQ(shot.code, 0) << shot.out;
    const fs::path movie = dir / "movie.mov";
    const clitest::CmdResult render = clitest::run_cmd({"--cmd_line_render", "-i", file, "-o", movie.string()});
    ASSERT_EQ(render.code, 0) << render.out;
    EXPECT_EQ(render.out.find("WARNING"), std::string::npos) << render.out;
    EXPECT_EQ(render.out.find("Unknown FF fmt"), std::string::npos) << render.out;

    const std::string pick = "select=eq(n\\," + std::to_string(n) + "),";
    const std::string tail = " -fps_mode passthrough -frames:v 1 -f rawvideo -pix_fmt rgb24 -";
    std::vector<uint8_t> ours, rendered, theirs;
    RawFrames a("ffmpeg -v error -i " + shell_quote(png.string()) + tail, bytes);
    RawFrames b("ffmpeg -v error -i " + shell_quote(movie.string()) + " -vf " + shell_quote(pick + "format=rgb24") +
                    tail, bytes);
    const std::string src_input = sources.input(*src);
    RawFrames c("ffmpeg -v error " + src_input + " -vf " +
                    shell_quote(pick + source_scale(src_input, "bilinear+full_chroma_int+accurate_rnd") +
                                "format=rgb24") + tail, bytes);
    ASSERT_TRUE(a.next(ours) && b.next(rendered) && c.next(theirs));

    const auto at = [&](const std::vector<uint8_t>& p, int x, int y, int k) { return int(p[(size_t(y) * width + x) * 3 + k]); };
    const auto flat = [&](int x, int y) {
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx)
                for (int k = 0; k < 3; ++k)
                    if (at(theirs, x + dx, y + dy, k) != at(theirs, x, y, k))
                        return false;
        return true;
    };
    int pixels = 0, snapshot_render = 0, snapshot_ffmpeg = 0, render_ffmpeg = 0;
    for (int y = 4; y < height - 4; ++y)
        for (int x = 4; x < width - 4; ++x) {
            if (!flat(x, y))
                continue;
            ++pixels;
            for (int k = 0; k < 3; ++k) {
                snapshot_render = std::max(snapshot_render, std::abs(at(ours, x, y, k) - at(rendered, x, y, k)));
                snapshot_ffmpeg = std::max(snapshot_ffmpeg, std::abs(at(ours, x, y, k) - at(theirs, x, y, k)));
                render_ffmpeg = std::max(render_ffmpeg, std::abs(at(rendered, x, y, k) - at(theirs, x, y, k)));
            }
        }
    ASSERT_GT(pixels, width * height / 4);
    std::printf("COLOURS %-16s flat pixels %d, largest difference: snapshot-ffmpeg %d, render-snapshot %d, "
                "render-ffmpeg %d\n", src->id, pixels, snapshot_ffmpeg, snapshot_render, render_ffmpeg);
    EXPECT_LE(snapshot_ffmpeg, 1);
    EXPECT_LE(snapshot_render, 2);
    EXPECT_LE(render_ffmpeg, 3);
}

INSTANTIATE_TEST_SUITE_P(Sources, BarsColours,
    testing::Values("mjpeg_bars", "prores_601_bars", "prores_709_bars", "prores_601_header_bars"));

INSTANTIATE_TEST_SUITE_P(Cases, Matrix, testing::ValuesIn(selected_cases()),
                         [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

} // namespace
