// One damaged picture in a source of numbered pictures, for every codec that
// can carry one, through the real VantorelCmd. Each picture carries its own
// number in bars across its top (ffmpeg's geq, from the frame's index), so
// the frame a movie or a snapshot shows is read from its pixels, whatever
// reader made it. The source is made by ffmpeg and one of its packets (or
// one file of a sequence) damaged inside the test by a seeded generator.
//
// The movie keeps every frame: frame k shows picture k, or, where the
// source's picture did not decode, the picture before held (the same frame
// again; before the first picture that decodes, that picture, as a player
// starting on the source shows it), and no more than the codec's references
// carry the damage to. At
// least as many are held as FFmpeg fails to decode of the same file, and a
// render that held any says so on one WARNING line whose span holds the
// damaged picture. The snapshot of the damaged frame shows what the render
// shows there, and the snapshot of the frame after it that frame's picture;
// a render that reads one frame at a time, as on a machine of two
// processors, shows the same pictures as one that reads several.
#include "tests/cli/cli_run.h"
#include "tests/cli/damage_readings.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clitest::CmdStreams;
using clitest::lines_of;
using clitest::lines_starting;
using clitest::probe_values;
using clitest::run_cmd_streams;
using clitest::sh;
using clitest::shell_quote;
using damagetest::damage_seed;
using damagetest::mean_difference;
using damagetest::number;
using damagetest::told_span;
using testsupport::Bytes;

namespace {

constexpr int kRate = 25;
constexpr int kGrayWidth = 80, kGrayHeight = 60; // of the compared pictures
constexpr int kNumberBits = 8;                   // bars of the picture's number

// The bars of the number over the top third of testsrc2's moving picture:
// bar b is white where bit b of the frame's index is set.
std::string numbered_pictures(const std::string& size, int frames)
{
    const std::string bar = "mod(floor(N/pow(2\\,floor(X*" + std::to_string(kNumberBits) + "/W)))\\,2)";
    const std::string top = "lt(Y\\,H/3)";
    return "-f lavfi -i testsrc2=size=" + size + ":rate=" + std::to_string(kRate) + " -frames:v " +
        std::to_string(frames) + " -vf \"format=yuv444p,geq=lum='if(" + top + "\\," + "if(" + bar +
        "\\,235\\,16)\\,lum(X\\,Y))':cb='if(" + top + "\\,128\\,cb(X\\,Y))':cr='if(" + top +
        "\\,128\\,cr(X\\,Y))'\"";
}

enum class Damage {
    Middle,  // random bytes over the middle half of the packet
    PngData, // random bytes in the middle of the first IDAT chunk's data (the
             // chunks stay whole, as FFmpeg's PNG parser of AVI and Matroska
             // needs to keep the pictures apart)
    Zeroed,  // the whole packet zeroed
};

struct PictureCase {
    const char* name;
    const char* file;   // the source's name; "%04d" for a sequence
    const char* size;
    const char* encode; // ffmpeg's arguments after the pictures
    int frames;
    int damaged;        // the packet (in file order) or the sequence's picture damaged
    Damage damage;
    int spread;         // frames after the damaged one its damage may reach (references)
};

const PictureCase kPictureCases[] = {
    {"png_mov", "png.mov", "320x240", "-c:v png", 150, 74, Damage::PngData, 0},
    {"png_avi", "png.avi", "320x240", "-c:v png", 150, 74, Damage::PngData, 0},
    {"png_mkv", "png.mkv", "320x240", "-c:v png", 150, 74, Damage::PngData, 0},
    {"mjpeg_avi", "mjpeg.avi", "320x240", "-c:v mjpeg -q:v 3", 150, 74, Damage::Middle, 0},
    {"utvideo_avi", "utvideo.avi", "320x240", "-c:v utvideo", 150, 74, Damage::Middle, 0},
    {"ffv1_mkv", "ffv1.mkv", "320x240", "-c:v ffv1 -level 3 -g 1 -slicecrc 1", 150, 74, Damage::Middle, 0},
    {"qtrle_mov", "qtrle.mov", "320x240", "-c:v qtrle", 150, 74, Damage::Middle, 0},
    {"dv_avi", "dv.avi", "720x576", "-c:v dvvideo -pix_fmt yuv420p", 60, 30, Damage::Middle, 0},
    // Our own movie reader, with our HAP decoder and FFmpeg's ProRes and
    // Photo JPEG decoders.
    {"hap_mov", "hap.mov", "320x240", "-c:v hap", 150, 74, Damage::Middle, 0},
    {"hap_q_mov", "hap_q.mov", "320x240", "-c:v hap -format hap_q", 150, 74, Damage::Middle, 0},
    {"prores_mov", "prores.mov", "320x240", "-c:v prores_ks -profile:v 2", 150, 74, Damage::Middle, 0},
    {"photojpeg_mov", "photojpeg.mov", "320x240", "-c:v mjpeg -q:v 3 -vtag jpeg", 150, 74, Damage::Middle, 0},
    {"dnxhr_mxf", "dnxhr.mxf", "1280x720", "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p", 60, 30,
        Damage::Middle, 0},
    // A key frame's damage reaches the pictures up to the next key frame.
    {"h264_mp4_key_frame", "h264.mp4", "320x240", "-c:v libx264 -g 25 -bf 2 -pix_fmt yuv420p", 150, 75,
        Damage::Middle, 25},
    // Decode times only, B-frames: the pictures after a lost one keep their
    // places.
    {"mpeg4_avi_b_frames", "mpeg4.avi", "320x240", "-c:v mpeg4 -bf 2 -g 25 -q:v 3", 150, 74, Damage::Zeroed, 25},
    // A decoder that holds its pictures until its buffer is full gives those
    // shown before the lost one a packet late.
    {"h264_avi_b_frames", "h264.avi", "320x240", "-c:v libx264 -g 25 -bf 2 -pix_fmt yuv420p", 150, 74, Damage::Zeroed,
        25},
    // Sequences: frame k is the sequence's k-th picture, whatever its first
    // file's number.
    {"png_sequence", "pic_%04d.png", "320x240", "", 60, 30, Damage::Middle, 0},
    {"jpeg_sequence", "pic_%04d.jpg", "320x240", "-q:v 3", 60, 30, Damage::Middle, 0},
    {"tiff_sequence", "pic_%04d.tif", "320x240", "-compression_algo deflate", 60, 30, Damage::Middle, 0},
    // The first picture damaged: no picture before it to hold. Our movie
    // reader's and FFmpeg's.
    {"prores_mov_first", "prores.mov", "320x240", "-c:v prores_ks -profile:v 2", 50, 0, Damage::Middle, 0},
    {"dnxhr_mov_first", "dnxhr.mov", "1280x720", "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p", 25, 0,
        Damage::Middle, 0},
    {"dnxhr_mxf_first", "dnxhr.mxf", "1280x720", "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p", 25, 0,
        Damage::Middle, 0},
    {"hap_mov_first", "hap.mov", "320x240", "-c:v hap", 50, 0, Damage::Middle, 0},
    {"png_mov_first", "png.mov", "320x240", "-c:v png", 50, 0, Damage::PngData, 0},
    {"png_mkv_first", "png.mkv", "320x240", "-c:v png", 50, 0, Damage::PngData, 0},
    {"h264_mp4_first_key_frame", "h264.mp4", "320x240", "-c:v libx264 -g 25 -bf 2 -pix_fmt yuv420p", 75, 0,
        Damage::Middle, 25},
    {"png_sequence_first", "pic_%04d.png", "320x240", "", 30, 0, Damage::Middle, 0},
    // The last picture damaged.
    {"prores_mov_last", "prores.mov", "320x240", "-c:v prores_ks -profile:v 2", 50, 49, Damage::Middle, 0},
    {"dnxhr_mov_last", "dnxhr.mov", "1280x720", "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p", 25, 24,
        Damage::Middle, 0},
    {"dnxhr_mxf_last", "dnxhr.mxf", "1280x720", "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p", 25, 24,
        Damage::Middle, 0},
    {"hap_mov_last", "hap.mov", "320x240", "-c:v hap", 50, 49, Damage::Middle, 0},
    {"png_mov_last", "png.mov", "320x240", "-c:v png", 50, 49, Damage::PngData, 0},
    {"png_sequence_last", "pic_%04d.png", "320x240", "", 30, 29, Damage::Middle, 0},
};

fs::path fresh_dir(const std::string& name)
{
    return clitest::fresh_dir("damaged_pictures", name);
}

bool is_sequence(const PictureCase& c)
{
    return std::string(c.file).find('%') != std::string::npos;
}

// The file of picture `index` of a sequence (numbered from 1).
fs::path sequence_file(const fs::path& dir, const PictureCase& c, int index)
{
    char name[256];
    std::snprintf(name, sizeof name, c.file, index + 1);
    return dir / name;
}

// Makes the source; the file a reader is given (a sequence's first picture).
fs::path make_source(const fs::path& dir, const PictureCase& c)
{
    if (!sh("ffmpeg -v error -y " + numbered_pictures(c.size, c.frames) + " " + c.encode +
            (is_sequence(c) ? " -start_number 1 " : " ") + shell_quote((dir / c.file).string())))
        return {};
    return is_sequence(c) ? sequence_file(dir, c, 0) : dir / c.file;
}

// Where the bytes of the damaged packet lie in the file: [from, to).
struct Span {
    size_t from = 0, to = 0;
};

// The packet `index` of the video, in file order, as ffprobe lists it.
Span video_packet(const fs::path& file, int index)
{
    const std::vector<std::string> lines = probe_values(file.string(), "v:0", "packet=size,pos");
    if (index >= int(lines.size()))
        return {};
    const std::string& line = lines[size_t(index)];
    const size_t comma = line.find(',');
    const size_t size = size_t(number(line.substr(0, comma)));
    const size_t pos = size_t(number(line.substr(comma + 1)));
    return Span{pos, pos + size};
}

// The middle of the data of the first IDAT chunk inside `packet`.
Span png_data(const Bytes& bytes, Span packet)
{
    const std::string idat = "IDAT";
    const auto begin = bytes.begin() + std::ptrdiff_t(packet.from), end = bytes.begin() + std::ptrdiff_t(packet.to);
    const auto at = std::search(begin, end, idat.begin(), idat.end());
    if (at == end || at - begin < 4)
        return {};
    const size_t type = size_t(at - bytes.begin());
    const size_t length = size_t(bytes[type - 4]) << 24 | size_t(bytes[type - 3]) << 16 |
        size_t(bytes[type - 2]) << 8 | size_t(bytes[type - 1]);
    const size_t data = type + 4;
    return Span{data + length / 4, data + length / 2};
}

// Damages the source in place; false when the case cannot be damaged.
bool damage_source(const fs::path& dir, const fs::path& source, const PictureCase& c, uint32_t seed)
{
    const fs::path file = is_sequence(c) ? sequence_file(dir, c, c.damaged) : source;
    Bytes bytes = testsupport::read_file(file);
    Span span = is_sequence(c) ? Span{0, bytes.size()} : video_packet(file, c.damaged);
    if (span.to <= span.from || span.to > bytes.size())
        return false;
    const size_t size = span.to - span.from;
    switch (c.damage) {
    case Damage::Middle: span = Span{span.from + size / 4, span.from + size * 3 / 4}; break;
    case Damage::PngData: span = png_data(bytes, span); break;
    case Damage::Zeroed: break;
    }
    if (span.to <= span.from)
        return false;
    std::mt19937 random(seed);
    for (size_t i = span.from; i < span.to; ++i)
        bytes[i] = c.damage == Damage::Zeroed ? 0 : uint8_t(random());
    testsupport::write_file(file, bytes);
    return true;
}

// The input FFmpeg reads for the source.
std::string ffmpeg_input(const fs::path& dir, const fs::path& source, const PictureCase& c)
{
    if (is_sequence(c))
        return "-framerate " + std::to_string(kRate) + " -start_number 1 -i " + shell_quote((dir / c.file).string());
    return "-i " + shell_quote(source.string());
}

// Every picture as FFmpeg decodes it, small and grey.
std::vector<Bytes> gray_pictures(const std::string& input)
{
    return damagetest::gray_pictures(input, kGrayWidth, kGrayHeight);
}

std::vector<Bytes> gray_pictures_of(const fs::path& file)
{
    return gray_pictures("-i " + shell_quote(file.string()));
}

// The number a picture carries, -1 where its bars are not clear (a picture
// decoded from damaged bytes).
int picture_number(const Bytes& picture)
{
    int value = 0;
    const int bar = kGrayWidth / kNumberBits;
    for (int b = 0; b < kNumberBits; ++b) {
        double sum = 0;
        int count = 0;
        for (int y = 4; y < kGrayHeight / 3 - 4; ++y)
            for (int x = b * bar + bar / 4; x < b * bar + bar * 3 / 4; ++x, ++count)
                sum += picture[size_t(y) * kGrayWidth + size_t(x)];
        const double mean = sum / count;
        if (mean > 60 && mean < 190)
            return -1;
        if (mean >= 190)
            value |= 1 << b;
    }
    return value;
}

// The snapshot of frame `k` as a small grey picture; empty when it failed.
Bytes snapshot_of(const fs::path& dir, const fs::path& source, int k, std::string* out)
{
    return damagetest::snapshot_of(dir, source, k, kGrayWidth, kGrayHeight, out);
}

// Two of the processors this test may run on ("3,5"); empty when it has
// fewer.
std::string two_processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return {};
    std::string list;
    int found = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && found < 2; ++cpu)
        if (CPU_ISSET(cpu, &set)) {
            list += (found++ ? "," : "") + std::to_string(cpu);
        }
    return found == 2 ? list : std::string();
}

class DamagedPicture : public testing::TestWithParam<PictureCase> {};

} // namespace

TEST_P(DamagedPicture, HeldInTheMovieAndTheSnapshot)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const PictureCase& c = GetParam();
    const uint32_t seed = damage_seed(20261215u);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VANTOREL_DAMAGE_SEED replays it)");
    const fs::path dir = fresh_dir(c.name);
    const fs::path source = make_source(dir, c);
    ASSERT_FALSE(source.empty());
    ASSERT_TRUE(damage_source(dir, source, c, seed)) << "no packet " << c.damaged;
    const std::vector<Bytes> ffmpeg_pictures = gray_pictures(ffmpeg_input(dir, source, c));

    const fs::path movie = dir / "movie.mov";
    const CmdStreams r = run_cmd_streams({"--cmd_line_render", "-i", source.string(), "-o", movie.string()});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.err, "");
    const std::vector<Bytes> frames = gray_pictures_of(movie);
    ASSERT_EQ(frames.size(), size_t(c.frames)) << r.out;

    // Frame k shows picture k, or holds the frame before; the frames before
    // the first that shows its own picture show that one.
    std::vector<int> shown(frames.size(), -1);
    for (size_t k = 0; k < frames.size(); ++k)
        shown[k] = picture_number(frames[k]);
    size_t first_own = 0;
    while (first_own < frames.size() && shown[first_own] != int(first_own))
        ++first_own;
    ASSERT_LT(first_own, frames.size()) << "no frame shows its own picture";
    std::vector<int> held;
    int first_damaged = -1; // the first frame of the source's own that is not shown
    for (size_t k = 0; k < frames.size(); ++k) {
        if (shown[k] == int(k))
            continue;
        if (first_damaged < 0)
            first_damaged = int(k);
        if ((k < first_own && frames[k] == frames[k + 1]) || (k > 0 && frames[k] == frames[k - 1])) {
            held.push_back(int(k));
            continue;
        }
        // A picture made from a damaged key picture's references, as
        // FFmpeg makes it.
        if (c.spread > 0 && int(k) >= c.damaged && int(k) <= c.damaged + c.spread && k < ffmpeg_pictures.size() &&
            mean_difference(frames[k], ffmpeg_pictures[k]) < 3.0)
            continue;
        ADD_FAILURE() << "frame " << k << " shows picture " << shown[k];
    }
    // The damaged picture is the packet's in file order: B-frames show it
    // up to a few frames earlier.
    for (const int k : held) {
        EXPECT_GE(k, c.damaged - 3) << "frame " << k << " held before the damage";
        EXPECT_LE(k, c.damaged + c.spread) << "frame " << k << " held past the damage's reach";
    }
    const size_t lost_to_ffmpeg = size_t(c.frames) - std::min(ffmpeg_pictures.size(), size_t(c.frames));
    EXPECT_GE(held.size(), lost_to_ffmpeg) << "FFmpeg decodes " << ffmpeg_pictures.size() << " pictures";

    const std::vector<std::string> lines = lines_starting(r.out, "WARNING : Video file : Damaged source : ");
    if (!held.empty()) {
        ASSERT_EQ(lines.size(), 1u) << r.out;
        double first = -1, last = -1;
        ASSERT_TRUE(told_span(lines[0], &first, &last)) << lines[0];
        // A packet that B-frames follow is told at its decode time.
        EXPECT_LE(first, double(held.front() + (c.spread > 0 ? 3 : 0)) / kRate + 0.005) << lines[0];
        EXPECT_GE(last, double(held.front()) / kRate - 0.125) << lines[0];
    }

    // The snapshot of the damaged frame is the render's picture there; the
    // one of the frame after, that frame's own. Where that picture has no
    // number to read (made from a damaged key picture's references, its
    // lost parts hidden by the decoder), it is FFmpeg's picture of a frame
    // the damage reaches.
    const int d = first_damaged >= 0 ? first_damaged : c.damaged;
    for (const int k : {d, d + 1}) {
        if (k >= c.frames)
            continue;
        std::string said;
        const Bytes snapshot = snapshot_of(dir, source, k, &said);
        ASSERT_FALSE(snapshot.empty()) << "snapshot of frame " << k << ": " << said;
        EXPECT_EQ(picture_number(snapshot), shown[size_t(k)]) << "snapshot of frame " << k << ": " << said;
        EXPECT_LT(mean_difference(snapshot, frames[size_t(k)]), 3.0) << "snapshot of frame " << k << ": " << said;
        if (shown[size_t(k)] < 0) {
            bool ffmpegs = false;
            for (size_t j = size_t(k); j <= size_t(k + c.spread) && j < ffmpeg_pictures.size(); ++j)
                ffmpegs = ffmpegs || mean_difference(snapshot, ffmpeg_pictures[j]) < 3.0;
            EXPECT_TRUE(ffmpegs) << "snapshot of frame " << k << " is none of FFmpeg's pictures";
        }
    }

    // A render that reads one frame at a time (on two processors) decodes
    // the same pictures.
    if (c.spread > 0 && testsupport::have_tool("taskset")) {
        const std::string two = two_processors();
        if (!two.empty()) {
            const fs::path narrow = dir / "movie_two_processors.mov";
            const CmdStreams n = run_cmd_streams(
                {"--cmd_line_render", "-i", source.string(), "-o", narrow.string()}, {}, "taskset -c " + two);
            ASSERT_EQ(n.code, 0) << n.out;
            const std::vector<Bytes> narrow_frames = gray_pictures_of(narrow);
            ASSERT_EQ(narrow_frames.size(), frames.size()) << n.out;
            for (size_t k = 0; k < frames.size(); ++k)
                EXPECT_LT(mean_difference(narrow_frames[k], frames[k]), 3.0) << "frame " << k << " on two processors";
        }
    }
    std::printf("%s: %zu frames, %zu held from %d, FFmpeg decodes %zu; %s\n", c.name, frames.size(), held.size(),
        held.empty() ? -1 : held.front(), ffmpeg_pictures.size(), lines.empty() ? "no warning" : lines[0].c_str());
}

INSTANTIATE_TEST_SUITE_P(DamagedPictures, DamagedPicture, testing::ValuesIn(kPictureCases),
                         [](const testing::TestParamInfo<PictureCase>& p) { return std::string(p.param.name); });
