// Damaged sources through the real VantorelCmd. Each source is made by
// ffmpeg and damaged inside the test by a seeded generator: one packet
// overwritten or zeroed, random bytes or garbage in its middle, or the file
// cut.
//
// A damaged packet or picture inside a source that otherwise reads is passed
// over: the movie keeps every frame of the source, the picture before stands
// for each one that did not decode (the same HAP frame again), the sound of
// a damaged audio packet is silence, and one WARNING line says how many and
// when; the render ends with exit 0. The frames that are no copy of the one
// before are the source's own at their place, and at least as many are held
// as FFmpeg fails to decode. The snapshot of a frame the damage reaches
// shows the movie's picture there. A cut file ends at its last whole frame. An
// input no reader can take exits 2, and a source of which nothing decodes
// still fails; standard error stays empty and every line of standard output
// has its level.
#include "tests/cli/cli_run.h"
#include "tests/cli/damage_readings.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clitest::CmdStreams;
using clitest::csv_fields;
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

constexpr double kSeconds = 4.0; // of every source
constexpr int kRate = 25;
constexpr int kGrayWidth = 64, kGrayHeight = 48; // of the compared pictures
// How far a snapshot's picture (from the source's pixels) lies from the
// movie's frame (through the texture codec) of the same picture; the
// neighbouring pictures of a source lie several times farther apart.
constexpr double kSnapshotToMovie = 1.0;

fs::path fresh_dir(const std::string& name)
{
    return clitest::fresh_dir("damaged_sources", name);
}

// The ffmpeg arguments (after the inputs) of each kind of source, and its
// file name.
struct SourceKind {
    const char* name;
    const char* file;
    const char* video_size;
    const char* encode;
};

// The PTS wrap of a transport stream (2^33 ticks of 90 kHz) falls in the
// middle of the source: ffmpeg's muxer adds 1.4 s to the offset.
const SourceKind kSources[] = {
    {"mp4_h264_aac", "h264_aac.mp4", "320x240", "-c:v libx264 -g 25 -pix_fmt yuv420p -c:a aac"},
    {"mp4_mp3", "h264_mp3.mp4", "320x240", "-c:v libx264 -g 25 -pix_fmt yuv420p -c:a libmp3lame"},
    {"mov_prores_aac", "prores_aac.mov", "320x240", "-c:v prores_ks -profile:v 0 -c:a aac"},
    {"mov_photojpeg", "photojpeg.mov", "320x240", "-an -c:v mjpeg -q:v 3 -pix_fmt yuvj420p -vtag jpeg"},
    {"mkv_h264_aac", "h264_aac.mkv", "320x240", "-c:v libx264 -g 25 -pix_fmt yuv420p -c:a aac"},
    {"ts_mpeg2_mp2", "mpeg2_mp2.ts", "320x240", "-c:v mpeg2video -g 12 -b:v 2M -c:a mp2"},
    {"ts_pts_wrap", "wrap.ts", "320x240",
        "-c:v mpeg2video -g 12 -b:v 2M -c:a mp2 -output_ts_offset 95440.3176"},
    {"ps_mpeg2_mp2", "mpeg2_mp2.mpg", "320x240", "-c:v mpeg2video -g 12 -b:v 2M -c:a mp2 -f vob"},
    {"vob_dvd", "dvd.vob", "720x576", "-target pal-dvd"},
    {"ogg_theora_vorbis", "theora_vorbis.ogg", "320x240", "-c:v libtheora -q:v 7 -c:a libvorbis"},
    // Pages of two seconds: the sound in two pages.
    {"ogg_theora_vorbis_long_pages", "theora_vorbis.ogg", "320x240",
        "-c:v libtheora -q:v 7 -c:a libvorbis -page_duration 2000000"},
    {"ogg_theora_flac", "theora_flac.ogg", "320x240", "-c:v libtheora -q:v 7 -c:a flac"},
};

const SourceKind& source_kind(const std::string& name)
{
    for (const SourceKind& k : kSources)
        if (name == k.name)
            return k;
    std::abort();
}

fs::path make_source(const fs::path& dir, const SourceKind& kind)
{
    const fs::path file = dir / kind.file;
    const std::string seconds = std::to_string(kSeconds);
    if (!sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::string(kind.video_size) +
            ":rate=" + std::to_string(kRate) + ":duration=" + seconds +
            " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + seconds + " " + kind.encode +
            " -shortest " + shell_quote(file.string())))
        return {};
    return file;
}

enum class Damage { Packet, Zeroed, ZeroedFirst, PageCut, Bytes, Cut };

struct DamageCase {
    const char* name;
    const char* source; // SourceKind name
    Damage damage;
    const char* stream; // Packet, Zeroed: the stream whose packet nearest the middle is overwritten;
                        // ZeroedFirst: whose first packet is zeroed
    size_t bytes;       // Bytes: how many random bytes from the middle of the file on;
                        // Packet: how many of its first bytes are kept (a Matroska
                        // block's header, without which the block is only lost);
                        // PageCut: which of the Ogg pages of the stream's data is
                        // cut out of the file (0: the first; kLastPage: its last)
};

constexpr size_t kLastPage = SIZE_MAX;

const DamageCase kDamageCases[] = {
    {"mp4_h264_aac_audio_packet", "mp4_h264_aac", Damage::Packet, "a:0", 0},
    {"mp4_h264_aac_video_packet", "mp4_h264_aac", Damage::Packet, "v:0", 0},
    {"mp4_mp3_audio_packet", "mp4_mp3", Damage::Packet, "a:0", 0},
    {"mov_prores_aac_audio_packet", "mov_prores_aac", Damage::Packet, "a:0", 0},
    {"mov_prores_aac_garbage", "mov_prores_aac", Damage::Bytes, "", 64 * 1024},
    {"mov_photojpeg_garbage", "mov_photojpeg", Damage::Bytes, "", 64 * 1024},
    {"mkv_h264_aac_video_packet", "mkv_h264_aac", Damage::Packet, "v:0", 16},
    {"ts_mpeg2_mp2_random_bytes", "ts_mpeg2_mp2", Damage::Bytes, "", 1000},
    {"ts_mpeg2_mp2_video_packet", "ts_mpeg2_mp2", Damage::Packet, "v:0", 0},
    {"ts_pts_wrap_random_bytes", "ts_pts_wrap", Damage::Bytes, "", 1000},
    {"ps_mpeg2_mp2_random_bytes", "ps_mpeg2_mp2", Damage::Bytes, "", 1000},
    {"ps_mpeg2_mp2_cut", "ps_mpeg2_mp2", Damage::Cut, "", 0},
    {"vob_dvd_cut", "vob_dvd", Damage::Cut, "", 0},
    // Zeroed packets that no decoder refuses: FFmpeg's MP3 parser drops the
    // bytes it finds no frame in, a transport stream's reader the packets it
    // lost the sync of, an Ogg reader the page whose sync or checksum it lost
    // (packets of both streams share a page's place).
    {"mp4_mp3_audio_packet_zeroed", "mp4_mp3", Damage::Zeroed, "a:0", 0},
    {"ts_mpeg2_mp2_audio_packet_zeroed", "ts_mpeg2_mp2", Damage::Zeroed, "a:0", 0},
    {"ogg_theora_vorbis_video_packet_zeroed", "ogg_theora_vorbis", Damage::Zeroed, "v:0", 0},
    {"ogg_theora_vorbis_audio_packet_zeroed", "ogg_theora_vorbis", Damage::Zeroed, "a:0", 0},
    // The page of the first sound lost: a page missing from the stream's
    // numbering, where a stream that starts late has none.
    {"ogg_theora_vorbis_first_audio_packet_zeroed", "ogg_theora_vorbis", Damage::ZeroedFirst, "a:0", 0},
    // A page of sound cut out whole: its span silent at its place, the
    // sound after it where it belongs. FFmpeg times the first page it reads
    // of a stream from the stream's start where that page is its last, or
    // the codec is FLAC; the sound of that page ends where the next page's
    // begins, or the stream ends.
    {"ogg_theora_vorbis_first_audio_page_cut", "ogg_theora_vorbis", Damage::PageCut, "a:0", 0},
    {"ogg_theora_vorbis_second_audio_page_cut", "ogg_theora_vorbis", Damage::PageCut, "a:0", 1},
    {"ogg_theora_vorbis_long_pages_first_audio_page_cut", "ogg_theora_vorbis_long_pages", Damage::PageCut, "a:0", 0},
    {"ogg_theora_flac_first_audio_page_cut", "ogg_theora_flac", Damage::PageCut, "a:0", 0},
    // FFmpeg times the page after a lost one from the stream's start for
    // FLAC, wherever the loss lies.
    {"ogg_theora_flac_second_audio_page_cut", "ogg_theora_flac", Damage::PageCut, "a:0", 1},
    // The sound's last page lost: silent to the end of the pictures.
    {"ogg_theora_vorbis_long_pages_last_audio_page_cut", "ogg_theora_vorbis_long_pages", Damage::PageCut, "a:0",
        kLastPage},
};

// A packet of a stream as ffprobe lists it.
struct Packet {
    double time = -1; // seconds from the video's start
    double duration = 0;
    size_t pos = 0, size = 0;
};

double video_start(const fs::path& file)
{
    const std::vector<std::string> v = probe_values(file.string(), "v:0", "stream=start_time");
    return v.empty() ? 0 : number(v[0]);
}

// The packet of `stream` nearest the middle of the source (not a key frame
// for video: the damage then stays inside one group of pictures).
Packet middle_packet(const fs::path& file, const std::string& stream)
{
    const double start = video_start(file);
    Packet best;
    // ffprobe gives the fields in its own order.
    for (const std::string& line : probe_values(file.string(), stream, "packet=pts_time,duration_time,size,pos,flags")) {
        const std::vector<std::string> f = csv_fields(line);
        if (f.size() < 5 || f[3] == "N/A" || (stream[0] == 'v' && f[4].find('K') != std::string::npos))
            continue;
        const Packet p{number(f[0]) - start, number(f[1]), size_t(number(f[3])), size_t(number(f[2]))};
        if (best.time < 0 || std::abs(p.time - kSeconds / 2) < std::abs(best.time - kSeconds / 2))
            best = p;
    }
    return best;
}

// The first packet of `stream` that holds data (its time not before the
// video's start).
Packet first_packet(const fs::path& file, const std::string& stream)
{
    const double start = video_start(file);
    for (const std::string& line : probe_values(file.string(), stream, "packet=pts_time,duration_time,size,pos")) {
        const std::vector<std::string> f = csv_fields(line);
        if (f.size() < 4 || f[3] == "N/A" || f[0] == "N/A" || number(f[0]) < start)
            continue;
        return Packet{number(f[0]) - start, number(f[1]), size_t(number(f[3])), size_t(number(f[2]))};
    }
    return {};
}

// The `index`-th Ogg page of the data of `stream` (0: the first): where it
// lies in the file and the time of its sound. FFmpeg gives each packet the
// place of the page it comes from.
Packet data_page(const fs::path& file, const std::string& stream, size_t index)
{
    const double start = video_start(file);
    std::vector<Packet> pages;
    for (const std::string& line : probe_values(file.string(), stream, "packet=pts_time,duration_time,pos")) {
        const std::vector<std::string> f = csv_fields(line);
        if (f.size() < 3 || f[0] == "N/A" || f[2] == "N/A")
            continue;
        const Packet p{number(f[0]) - start, number(f[1]), size_t(number(f[2])), 0};
        if (!pages.empty() && pages.back().pos == p.pos)
            pages.back().duration = p.time + p.duration - pages.back().time;
        else
            pages.push_back(p);
    }
    if (index == kLastPage && !pages.empty())
        return pages.back();
    return index < pages.size() ? pages[index] : Packet{};
}

// The size of the Ogg page at `pos` of `bytes` (its header, its segment
// table and the segments); 0 where no page begins there.
size_t ogg_page_size(const Bytes& bytes, size_t pos)
{
    if (pos + 27 > bytes.size() || bytes[pos] != 'O' || bytes[pos + 1] != 'g' || bytes[pos + 2] != 'g' ||
        bytes[pos + 3] != 'S')
        return 0;
    const size_t segments = bytes[pos + 26];
    if (pos + 27 + segments > bytes.size())
        return 0;
    size_t size = 27 + segments;
    for (size_t i = 0; i < segments; ++i)
        size += bytes[pos + 27 + i];
    return size;
}

// Damages a copy of `source`; the packet overwritten, for that damage.
Packet damage_copy(const fs::path& source, const fs::path& copy, const DamageCase& c, uint32_t seed)
{
    Bytes bytes = testsupport::read_file(source);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    Packet packet;
    switch (c.damage) {
    case Damage::Packet:
        packet = middle_packet(source, c.stream);
        for (size_t i = c.bytes; i < packet.size && packet.pos + i < bytes.size(); ++i)
            bytes[packet.pos + i] = uint8_t(byte(random));
        break;
    case Damage::Zeroed:
    case Damage::ZeroedFirst:
        packet = c.damage == Damage::Zeroed ? middle_packet(source, c.stream) : first_packet(source, c.stream);
        for (size_t i = 0; i < packet.size && packet.pos + i < bytes.size(); ++i)
            bytes[packet.pos + i] = 0;
        break;
    case Damage::PageCut:
        packet = data_page(source, c.stream, c.bytes);
        packet.size = ogg_page_size(bytes, packet.pos);
        bytes.erase(bytes.begin() + std::ptrdiff_t(packet.pos), bytes.begin() + std::ptrdiff_t(packet.pos + packet.size));
        break;
    case Damage::Bytes:
        for (size_t i = 0; i < c.bytes && bytes.size() / 2 + i < bytes.size(); ++i)
            bytes[bytes.size() / 2 + i] = uint8_t(byte(random));
        break;
    case Damage::Cut:
        bytes.resize(bytes.size() * 6 / 10 + size_t(random() % 4096));
        break;
    }
    testsupport::write_file(copy, bytes);
    return packet;
}

// Every picture of a file's video, small and grey, as ffmpeg decodes it.
std::vector<Bytes> gray_pictures(const fs::path& file)
{
    return damagetest::gray_pictures("-i " + shell_quote(file.string()), kGrayWidth, kGrayHeight);
}

// The frames of the movie: held (the same picture as the one before) or
// the source's own at their place; a frame that is neither is listed.
struct MovieFrames {
    std::vector<size_t> held;
    std::vector<size_t> misplaced;
};

MovieFrames compare_frames(const std::vector<Bytes>& movie, const std::vector<Bytes>& original)
{
    MovieFrames r;
    for (size_t k = 0; k < movie.size(); ++k) {
        if (k > 0 && movie[k] == movie[k - 1])
            r.held.push_back(k);
        else if (k >= original.size() || mean_difference(movie[k], original[k]) > 6.0)
            r.misplaced.push_back(k);
    }
    return r;
}

// The sound of the movie's first track, mono 16-bit at its own rate.
std::vector<int16_t> movie_sound(const fs::path& movie, int* rate)
{
    const std::vector<std::string> r = probe_values(movie.string(), "a:0", "stream=sample_rate");
    *rate = r.empty() ? 0 : std::atoi(r[0].c_str());
    const std::string out = testsupport::capture("ffmpeg -v error -i " + shell_quote(movie.string()) +
                                                 " -map 0:a:0 -ac 1 -f s16le -acodec pcm_s16le -");
    std::vector<int16_t> samples(out.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(uint8_t(out[2 * i])) | uint16_t(uint8_t(out[2 * i + 1])) << 8);
    return samples;
}

// The longest run of silent samples between two times, in seconds.
double longest_silence(const std::vector<int16_t>& samples, int rate, double from, double to)
{
    size_t run = 0, longest = 0;
    const size_t a = size_t(std::max(0.0, from) * rate), b = std::min(samples.size(), size_t(to * rate));
    for (size_t i = a; i < b; ++i) {
        run = samples[i] == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return rate > 0 ? double(longest) / rate : 0;
}

// How much later than the video's first frame the first audio stream of
// `file` begins, in seconds.
double sound_lead(const fs::path& file)
{
    const std::vector<std::string> a = probe_values(file.string(), "a:0", "stream=start_time");
    return (a.empty() ? 0 : number(a[0])) - video_start(file);
}

// The mean difference of the samples of `movie` (from the video's first
// frame) from those of `source` (from `lead` seconds after it) from `from`
// to `to` seconds of the movie; far above a sample where either lacks them.
double sound_difference(const std::vector<int16_t>& movie, const std::vector<int16_t>& source, double lead,
    int rate, double from, double to)
{
    const int64_t shift = std::llround(lead * rate);
    double sum = 0;
    int64_t n = 0;
    for (int64_t k = int64_t(from * rate); k < int64_t(to * rate); ++k, ++n) {
        const int64_t j = k - shift;
        if (k < 0 || size_t(k) >= movie.size() || j < 0 || size_t(j) >= source.size())
            return 32768;
        sum += std::abs(int(movie[size_t(k)]) - int(source[size_t(j)]));
    }
    return n > 0 ? sum / double(n) : 32768;
}

void expect_levelled_lines(const CmdStreams& r)
{
    EXPECT_EQ(r.err, "");
    for (const std::string& line : lines_of(r.out)) {
        // A library's warning keeps its own case ("Warning no frame ...").
        const bool warning = line.size() > 7 && strncasecmp(line.c_str(), "WARNING", 7) == 0 &&
                             (line[7] == ' ' || line[7] == ':');
        const bool levelled = line.rfind("ERROR : ", 0) == 0 || warning || line.rfind("INFO : ", 0) == 0 ||
                              line.rfind("PROGRESS", 0) == 0;
        EXPECT_TRUE(levelled) << "a line without its level: " << line;
    }
}

class DamagedSource : public testing::TestWithParam<DamageCase> {};

} // namespace

TEST_P(DamagedSource, ConvertsWithWhatItHolds)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const DamageCase& c = GetParam();
    const uint32_t seed = damage_seed(20261214u);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VANTOREL_DAMAGE_SEED replays it)");
    const fs::path dir = fresh_dir(c.name);
    const fs::path original = make_source(dir, source_kind(c.source));
    ASSERT_FALSE(original.empty());
    const fs::path damaged = dir / ("damaged_" + original.filename().string());
    const Packet packet = damage_copy(original, damaged, c, seed);
    if (c.damage == Damage::PageCut) {
        ASSERT_GT(packet.size, 0u) << "no page " << c.bytes << " of " << c.stream;
    }

    const fs::path movie = dir / "movie.mov";
    const CmdStreams r = run_cmd_streams({"--cmd_line_render", "-i", damaged.string(), "-o", movie.string()});
    ASSERT_EQ(r.code, 0) << r.out;
    expect_levelled_lines(r);
    const std::vector<std::string> damage_lines = lines_starting(r.out, "WARNING : Video file : Damaged source : ");
    const std::vector<Bytes> source_pictures = gray_pictures(original);
    const std::vector<Bytes> movie_pictures = gray_pictures(movie);
    const size_t ffmpeg_frames = gray_pictures(damaged).size();
    const MovieFrames frames = compare_frames(movie_pictures, source_pictures);

    if (c.damage == Damage::Cut) {
        EXPECT_TRUE(frames.misplaced.empty()) << frames.misplaced.size() << " frames are not the source's, "
                                              << "the first " << frames.misplaced.front();
        // Up to the last whole frame (FFmpeg decodes the cut one in part),
        // the frames promised after it named; nothing held.
        EXPECT_TRUE(damage_lines.empty()) << r.out;
        EXPECT_EQ(lines_starting(r.out, "WARNING : Video file : 1 missing frame").size(), 1u) << r.out;
        EXPECT_EQ(movie_pictures.size() + 1, ffmpeg_frames);
        EXPECT_TRUE(frames.held.empty()) << "frame " << frames.held.front() << " shows the one before again";
        return;
    }
    ASSERT_EQ(damage_lines.size(), 1u) << r.out;
    double first = -1, last = -1;
    ASSERT_TRUE(told_span(damage_lines[0], &first, &last)) << damage_lines[0];
    // The damage lies in the middle of the source (or at its start), and so
    // does the span told; a page cut out: within the page's span.
    const bool at_start = c.damage == Damage::ZeroedFirst || (c.damage == Damage::PageCut && c.bytes == 0);
    if (c.damage == Damage::PageCut) {
        EXPECT_GE(first, packet.time - 0.1) << damage_lines[0];
        EXPECT_LE(last, packet.time + packet.duration + 0.1) << damage_lines[0];
    } else {
        EXPECT_GE(first, at_start ? 0.0 : 1.0) << damage_lines[0];
        EXPECT_LE(last, at_start ? 2.0 : 3.0) << damage_lines[0];
    }
    // Every frame of the source, those lost held.
    EXPECT_EQ(movie_pictures.size(), source_pictures.size());
    if (ffmpeg_frames < source_pictures.size()) {
        EXPECT_GE(frames.held.size(), source_pictures.size() - ffmpeg_frames);
    }
    // Held frames, and damaged pictures the decoder took for whole ones (as
    // FFmpeg's does), lie in the span told, up to a group of pictures after
    // it; every other frame is the source's own at its place.
    for (const std::vector<size_t>* list : {&frames.held, &frames.misplaced})
        for (const size_t k : *list) {
            EXPECT_GE(double(k) / kRate, first - 1.0) << "frame " << k << " before the damage: " << damage_lines[0];
            EXPECT_LE(double(k) / kRate, last + 1.0) << "frame " << k << " after the damage: " << damage_lines[0];
        }
    const bool packet_damage =
        c.damage == Damage::Packet || c.damage == Damage::Zeroed || c.damage == Damage::PageCut || at_start;
    if (packet_damage) {
        // A video decoder tells its failure pictures later (reordering,
        // threads).
        const double early = c.stream[0] == 'a' ? 0.1 : 0.5;
        EXPECT_LE(first, packet.time + early) << damage_lines[0];
        EXPECT_GE(last, packet.time - 0.1) << damage_lines[0];
    }
    // The snapshot of a frame the damage reaches is the render's picture
    // there: the first and the last frame of each run of frames that are no
    // picture of the source at their place, and the frame after the run.
    std::vector<size_t> reached = frames.held;
    reached.insert(reached.end(), frames.misplaced.begin(), frames.misplaced.end());
    std::sort(reached.begin(), reached.end());
    std::vector<size_t> snapped;
    for (size_t i = 0; i < reached.size(); ++i) {
        const bool starts = i == 0 || reached[i - 1] + 1 != reached[i];
        const bool ends = i + 1 == reached.size() || reached[i] + 1 != reached[i + 1];
        if (starts || ends)
            snapped.push_back(reached[i]);
        if (ends && reached[i] + 1 < movie_pictures.size())
            snapped.push_back(reached[i] + 1);
    }
    for (const size_t k : snapped) {
        std::string said;
        const Bytes snapshot = damagetest::snapshot_of(dir, damaged, int(k), kGrayWidth, kGrayHeight, &said);
        ASSERT_FALSE(snapshot.empty()) << "snapshot of frame " << k << ": " << said;
        EXPECT_LT(mean_difference(snapshot, movie_pictures[k]), kSnapshotToMovie)
            << "snapshot of frame " << k << " (the movie's frames " << reached.front() << " to " << reached.back()
            << " are held or damaged)";
    }
    int rate = 0;
    const std::vector<int16_t> sound = movie_sound(movie, &rate);
    if (rate > 0) {
        // The sound goes on around the damage (a zero crossing is one
        // sample), and a damaged audio packet's span is silent.
        const bool audio_damage = packet_damage && c.stream[0] == 'a';
        if (!at_start) {
            EXPECT_LT(longest_silence(sound, rate, 0.3, audio_damage ? std::min(1.0, packet.time - 0.05) : 1.0),
                0.001);
        }
        const double damage_ends = audio_damage ? packet.time + packet.duration : 0.0;
        if (damage_ends < 3.0) {
            EXPECT_LT(longest_silence(sound, rate, 3.0, kSeconds - 0.3), 0.001);
        }
        if (audio_damage) {
            EXPECT_GE(longest_silence(sound, rate, packet.time - 0.05, packet.time + packet.duration + 0.05),
                packet.duration * 0.9);
            // After the damage, the source's own sound at its place, as
            // FFmpeg decodes the whole source. Where the page after the one
            // cut is the stream's last, it ends where the stream ends, but
            // how much of its last block the encoder left out the file
            // does not tell without the page before: up to a block early.
            int source_rate = 0;
            const std::vector<int16_t> own = movie_sound(original, &source_rate);
            ASSERT_EQ(source_rate, rate);
            const bool last_page_after = c.damage == Damage::PageCut && c.bytes != kLastPage &&
                data_page(original, c.stream, c.bytes + 1).time >= 0 &&
                data_page(original, c.stream, c.bytes + 2).time < 0;
            const int64_t most = last_page_after ? int64_t(rate) * 1024 / 48000 : 0;
            const double after = std::max(last, packet.time + packet.duration) + 0.3;
            // (A damage that reaches the end leaves no sound after it.)
            if (after < kSeconds - 0.3) {
                const double lead = sound_lead(original);
                double least = 32768;
                int64_t off = 0;
                for (int64_t shift = -most; shift <= most; ++shift) {
                    const double d = sound_difference(sound, own, lead + double(shift) / rate, rate, after,
                        kSeconds - 0.3);
                    if (d < least) {
                        least = d;
                        off = shift;
                    }
                }
                EXPECT_LT(least, 2.0) << "the sound from " << after << " s is not the source's at its place (best "
                                      << off << " samples off)";
            }
        }
    }
    std::printf("%s: %zu frames, %zu held, FFmpeg decodes %zu; %s\n", c.name, movie_pictures.size(),
        frames.held.size(), ffmpeg_frames, damage_lines[0].c_str());
}

INSTANTIATE_TEST_SUITE_P(DamagedSources, DamagedSource, testing::ValuesIn(kDamageCases),
                         [](const testing::TestParamInfo<DamageCase>& p) { return std::string(p.param.name); });

namespace {

// A whole Ogg file whose sound is shorter than its 4 s of pictures: it
// starts `starts` seconds after them (its silence before the file's own),
// or ends before them.
struct ShortSoundCase {
    const char* name;
    const char* codec;
    double starts, seconds;
};

const ShortSoundCase kShortSoundCases[] = {
    {"vorbis_starts_late", "libvorbis", 1, 3},
    // FFmpeg times the first page of FLAC from the stream's start.
    {"flac_starts_late", "flac", 1, 3},
    {"vorbis_ends_early", "libvorbis", 0, 2.5},
    {"flac_ends_early", "flac", 0, 2.5},
};

class OggShortSound : public testing::TestWithParam<ShortSoundCase> {};

} // namespace

TEST_P(OggShortSound, IsNoDamage)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const ShortSoundCase& c = GetParam();
    const fs::path dir = fresh_dir(std::string("ogg_short_sound_") + c.name);
    const fs::path source = dir / "short.ogg";
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -itsoffset " +
                   std::to_string(c.starts) + " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" +
                   std::to_string(c.seconds) + " -c:v libtheora -q:v 7 -c:a " + c.codec + " " +
                   shell_quote(source.string())));
    const fs::path movie = dir / "movie.mov";
    const CmdStreams r = run_cmd_streams({"--cmd_line_render", "-i", source.string(), "-o", movie.string()});
    ASSERT_EQ(r.code, 0) << r.out;
    expect_levelled_lines(r);
    EXPECT_TRUE(lines_starting(r.out, "WARNING : Video file : Damaged source : ").empty()) << r.out;
    int rate = 0;
    const std::vector<int16_t> sound = movie_sound(movie, &rate);
    ASSERT_GT(rate, 0);
    if (c.starts > 0) {
        EXPECT_GE(longest_silence(sound, rate, 0.0, c.starts + 0.1), c.starts - 0.05);
    }
    const double ends = c.starts + c.seconds;
    EXPECT_LT(longest_silence(sound, rate, c.starts + 0.1, ends - 0.3), 0.001);
    EXPECT_GE(longest_silence(sound, rate, ends, kSeconds), kSeconds - ends - 0.05);
}

INSTANTIATE_TEST_SUITE_P(DamagedSources, OggShortSound, testing::ValuesIn(kShortSoundCases),
                         [](const testing::TestParamInfo<ShortSoundCase>& p) { return std::string(p.param.name); });

namespace {

struct UnreadableCase {
    const char* name;
    const char* source;
    int code; // 2: not readable; 3: read, but nothing of it decodes
};

const UnreadableCase kUnreadableCases[] = {
    {"mp4_cut_inside_moov", "mp4_h264_aac", 2},
    {"mov_unknown_fourcc", "mov_prores_aac", 2},
    {"mkv_unknown_codec_id", "mkv_h264_aac", 2},
    {"mp4_every_video_packet_garbage", "mp4_h264_aac", 3},
    {"png_cut", "", 2},
};

// Replaces every `from` in the bytes by `to` (as long).
void replace_all(Bytes& bytes, const std::string& from, const std::string& to)
{
    for (auto it = bytes.begin();
         (it = std::search(it, bytes.end(), from.begin(), from.end())) != bytes.end(); it += std::ptrdiff_t(to.size()))
        std::copy(to.begin(), to.end(), it);
}

// The unreadable file of a case, made from a whole source.
fs::path unreadable_file(const fs::path& dir, const UnreadableCase& c)
{
    const std::string name = c.name;
    if (name == "png_cut") {
        const fs::path png = dir / "whole.png";
        if (!sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240 -frames:v 1 " + shell_quote(png.string())))
            return {};
        const Bytes bytes = testsupport::read_file(png);
        return testsupport::write_file(dir / "cut.png", Bytes(bytes.begin(), bytes.begin() + 3000));
    }
    const fs::path whole = make_source(dir, source_kind(c.source));
    if (whole.empty())
        return {};
    Bytes bytes = testsupport::read_file(whole);
    const fs::path file = dir / ("unreadable" + whole.extension().string());
    if (name == "mp4_cut_inside_moov") {
        // ffmpeg's MP4 keeps the moov at the end: a copy that ends 400
        // bytes into it.
        const std::string moov = "moov";
        const auto at = std::search(bytes.begin(), bytes.end(), moov.begin(), moov.end());
        if (at == bytes.end())
            return {};
        bytes.erase(at + 400, bytes.end());
    } else if (name == "mov_unknown_fourcc") {
        replace_all(bytes, "apco", "zzzz");
    } else if (name == "mkv_unknown_codec_id") {
        replace_all(bytes, "V_MPEG4/ISO/AVC", "V_QQQQQ/ISO/AVC");
    } else if (name == "mp4_every_video_packet_garbage") {
        std::mt19937 random(damage_seed(20261214u));
        for (const std::string& line : probe_values(whole.string(), "v:0", "packet=size,pos")) {
            const size_t comma = line.find(',');
            const size_t size = size_t(number(line.substr(0, comma))), pos = size_t(number(line.substr(comma + 1)));
            for (size_t i = 0; i < size && pos + i < bytes.size(); ++i)
                bytes[pos + i] = uint8_t(random());
        }
    }
    return testsupport::write_file(file, bytes);
}

class UnreadableSource : public testing::TestWithParam<UnreadableCase> {};

} // namespace

TEST_P(UnreadableSource, FailsWithOneLevelledReason)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const UnreadableCase& c = GetParam();
    SCOPED_TRACE("seed " + std::to_string(damage_seed(20261214u)));
    const fs::path dir = fresh_dir(c.name);
    const fs::path file = unreadable_file(dir, c);
    ASSERT_FALSE(file.empty());
    const fs::path movie = dir / "movie.mov";
    const CmdStreams r = run_cmd_streams({"--cmd_line_render", "-i", file.string(), "-o", movie.string()});
    EXPECT_EQ(r.code, c.code) << r.out;
    expect_levelled_lines(r);
    if (c.code == 2) {
        EXPECT_EQ(lines_starting(r.out, "ERROR : Invalid input file : ").size(), 1u) << r.out;
    }
    EXPECT_FALSE(fs::exists(movie));
    std::printf("%s: exit %d\n%s", c.name, r.code, r.out.c_str());
}

INSTANTIATE_TEST_SUITE_P(DamagedSources, UnreadableSource, testing::ValuesIn(kUnreadableCases),
                         [](const testing::TestParamInfo<UnreadableCase>& p) { return std::string(p.param.name); });
