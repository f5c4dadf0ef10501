#include "tests/cli/joined_parts.h"

#include "tests/cli/cli_run.h"
#include "tests/cli/numbered_frames.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;
using clitest::audio_of;
using clitest::CmdResult;
using clitest::csv_fields;
using clitest::frame_numbers;
using clitest::level_at;
using clitest::lines_starting;
using clitest::numbering;
using clitest::probe_values;
using clitest::sh;
using clitest::shell_quote;

namespace joined_parts {
namespace {

constexpr int kRate = 25;
// The longest forward jump of a clock that is one recording's pause.
constexpr double kPauseSeconds = 10.0;

// One packet as ffprobe reads it: its times in seconds (NaN where it has
// none) and whether it is a key frame.
struct Packet {
    double pts, dts, duration;
    bool key;
};

std::vector<Packet> packets_of(const std::string& file, const std::string& stream)
{
    const auto number = [](const std::string& text) { return text.rfind("N/A", 0) == 0 || text.empty()
                                                                 ? std::nan("") : std::stod(text); };
    std::vector<Packet> packets;
    for (const std::string& line : probe_values(file, stream, "packet=pts_time,dts_time,duration_time,flags")) {
        const std::vector<std::string> fields = csv_fields(line);
        if (fields.size() < 4)
            continue;
        packets.push_back({number(fields[0]), number(fields[1]), number(fields[2]), fields[3].find('K') == 0});
    }
    return packets;
}



// The uncut recording of a cut part, kept beside it.
fs::path whole_of(const fs::path& file)
{
    fs::path whole = file;
    whole.replace_extension(".whole" + file.extension().string());
    return whole;
}

} // namespace

bool make_part(const fs::path& file, const Part& p, const std::string& options, const std::string& size)
{
    const std::string video = "color=c=black:s=" + size +
                              ":r=" + std::to_string(kRate);
    const std::string numbered = "[0:v]trim=end_frame=" + std::to_string(p.frames) + "," + numbering(p.first) + "[v]";
    std::string cmd = "ffmpeg -v error -y -f lavfi -i " + video;
    if (p.tone > 0)
        cmd += " -f lavfi -i sine=frequency=" + std::to_string(p.tone) + ":sample_rate=48000 -filter_complex \"" +
               numbered + ";[1:a]atrim=end=" + std::to_string(p.audio) + "[a]\" -map \"[v]\" -map \"[a]\"";
    else
        cmd += " -filter_complex \"" + numbered + "\" -map \"[v]\"";
    cmd += " " + options + " -output_ts_offset " + std::to_string(p.start) + " " + shell_quote(file.string());
    if (!sh(cmd))
        return false;
    if (p.cut <= 0)
        return true;
    const std::vector<std::string> positions = probe_values(file.string(), "v:0", "packet=pos");
    if (positions.size() <= size_t(p.cut))
        return false;
    // At the transport packet, or the program stream's pack, it begins in
    // (a picture that does not begin a pack has no position of its own:
    // the pack of the one before).
    const long unit = file.extension() == ".ts" ? 188 : 2048;
    size_t at = size_t(p.cut);
    while (at > 0 && (positions[at].empty() || !std::isdigit(static_cast<unsigned char>(positions[at].front()))))
        --at;
    const long from = std::stol(positions[at]) / unit * unit;
    testsupport::Bytes bytes = testsupport::read_file(file);
    testsupport::write_file(whole_of(file), bytes);
    bytes.erase(bytes.begin(), bytes.begin() + from);
    testsupport::write_file(file, bytes);
    return true;
}

namespace {

// What one part brings to the joined file, on the joined clock (the first
// part's).
struct Expected {
    std::vector<double> times; // of the frames shown, from its first key frame on
    std::vector<int> numbers;
    double begins = 0;         // where its pictures begin
    size_t left_out = 0;       // its pictures before its first key frame
    double sound_from = 0, sound_to = 0; // its tone, where it has one
    bool cut_in_pack = false;  // begins with the tail of a picture cut off
    int last_decoded = -1;     // the number of its picture decoded last
};

// How the file's first video packets begin. A program stream cut at a
// pack begins with the tail of the picture before its first: joined, those
// bytes end the part before's last picture decoded, which decodes damaged
// (`tail`). FFmpeg's parser gives the tail out in one packet or more (a few
// bytes with the pack's time, then the rest of the picture alone, before
// the next picture start code), or with the key picture after it; a packet
// that holds no picture start code is no picture of its own (`picture`, of
// each of the first `count` packets).
struct FirstPackets {
    bool tail = false;
    std::vector<bool> picture;
};

FirstPackets first_packets(const fs::path& file, size_t count)
{
    const std::string dump = testsupport::capture("ffprobe -v error -select_streams v:0 -read_intervals %+#" +
                                                  std::to_string(count) + " -show_packets -show_data " +
                                                  shell_quote(file.string()) + " 2>/dev/null");
    FirstPackets first;
    for (size_t data = dump.find("data=\n"); data != std::string::npos && first.picture.size() < count;
         data = dump.find("data=\n", data + 1)) {
        // The hex of the packet's bytes: each line "00000000: 0000 01b3 ...  text".
        std::string hex;
        for (size_t line = data + 6; line < dump.size() && dump.compare(line, 1, "0") == 0;) {
            const size_t end = dump.find('\n', line);
            const std::string text = dump.substr(line, end == std::string::npos ? std::string::npos : end - line);
            const size_t bytes_end = std::min(text.find("  ", 10), text.size()); // then the bytes as text
            for (size_t i = 10; i < bytes_end; ++i)
                if (std::isxdigit(static_cast<unsigned char>(text[i])) != 0)
                    hex += text[i];
            if (end == std::string::npos)
                break;
            line = end + 1;
        }
        if (first.picture.empty())
            first.tail = hex.rfind("000001", 0) != 0 && hex.rfind("00000001", 0) != 0;
        bool picture = false;
        for (size_t at = hex.find("00000100"); at != std::string::npos && !picture; at = hex.find("00000100", at + 1))
            picture = at % 2 == 0;
        first.picture.push_back(picture);
    }
    return first;
}

// Each part's frames and sound moved by its shift: its first key frame is
// decoded one packet after the last packet of the part before. `closed`:
// the recordings' groups of pictures are flagged closed.
std::vector<Expected> expected_parts(const std::vector<fs::path>& files, const std::vector<Part>& parts, bool closed)
{
    std::vector<Expected> out;
    double end_of_last = std::nan(""); // decode time after the last packet of the part before, joined
    for (size_t n = 0; n < files.size(); ++n) {
        const std::vector<Packet> video = packets_of(files[n].string(), "v:0");
        size_t key = 0;
        while (key < video.size() && !video[key].key)
            ++key;
        if (key == video.size())
            return {};
        double key_dts = std::isnan(video[key].dts) ? video[key].pts : video[key].dts;
        double shift = n == 0 ? 0.0 : end_of_last - key_dts;
        const bool ps = files[n].extension() == ".mpg";
        Expected e;
        // (A program stream cut at a pack: the packets before its key
        // picture that are only pieces of the tail of a picture cut off are
        // none of its pictures. FFmpeg's parser may give the tail out with
        // the key picture after it, in one packet flagged key: the tail ends
        // the part before's last picture all the same.)
        const FirstPackets begins = ps ? first_packets(files[n], key + 1) : FirstPackets{};
        e.cut_in_pack = begins.tail;
        e.left_out = key - size_t(std::count(begins.picture.begin(),
                               begins.picture.begin() + std::ptrdiff_t(std::min(key, begins.picture.size())), false));
        // The frames FFmpeg decodes of the part alone.
        const std::vector<std::string> times =
            probe_values(files[n].string(), "v:0", "frame=best_effort_timestamp_time");
        const std::vector<int> numbers = frame_numbers(files[n].string());
        double own_end = std::nan(""); // where its last picture ends, on its own clock
        if (ps) {
            // A program stream's small pictures share packs, and only the
            // first a pack begins carries a time: FFmpeg guesses the
            // others', some a picture or two off, the key picture's too.
            // Each picture comes at the rate it was made at, by its number,
            // from the first picture of the recording before it was cut.
            const fs::path whole = parts[n].cut > 0 ? whole_of(files[n]) : files[n];
            const std::vector<Packet> whole_video = packets_of(whole.string(), "v:0");
            if (whole_video.empty() || std::isnan(whole_video.front().pts))
                return {};
            // Its pictures decode one after another at the rate, from the
            // first of the recording (whose pack carries its own time) to
            // the last: FFmpeg's times for the last ones may be guessed on
            // from a pack's time it gave the picture before the one the
            // pack was stamped for.
            own_end = (std::isnan(whole_video.front().dts) ? whole_video.front().pts : whole_video.front().dts) +
                      double(whole_video.size()) / kRate;
            const auto time_of = [&](int number) {
                return whole_video.front().pts + double(number - parts[n].first) / kRate;
            };
            // The first picture that decodes whole: the key picture, in the
            // order the decoder shows them.
            const std::vector<std::string> types = probe_values(files[n].string(), "v:0", "frame=pict_type");
            size_t shown_key = 0;
            while (shown_key < types.size() && shown_key < numbers.size() && types[shown_key].rfind('I', 0) != 0)
                ++shown_key;
            if (shown_key >= numbers.size())
                return {};
            const int key_number = numbers[shown_key];
            // The key picture decodes as in the whole recording: before its
            // B-pictures shown just before it, and a picture before those
            // (the stream's delay), its own time on. (Read alone, a part
            // cut at a pack may give the key picture's times to the tail of
            // the picture cut off, and FFmpeg guesses the key's.)
            if (n > 0 || parts[n].cut > 0) {
                const std::vector<int> whole_numbers = frame_numbers(whole.string());
                const std::vector<std::string> whole_types = probe_values(whole.string(), "v:0", "frame=pict_type");
                const auto at = std::find(whole_numbers.begin(), whole_numbers.end(), key_number);
                size_t b_before = 0;
                for (size_t i = size_t(at - whole_numbers.begin()); i > 0 && i - 1 < whole_types.size() &&
                                                                    whole_types[i - 1].rfind('B', 0) == 0;
                     --i)
                    ++b_before;
                if (n > 0) {
                    key_dts = time_of(key_number) - double(b_before + 1) / kRate;
                    shift = end_of_last - key_dts;
                }
                // Of an open group, the B-frames shown just before the key
                // picture are decoded after it and refer to the group cut off.
                if (!closed)
                    e.left_out += b_before;
            }
            e.begins = time_of(key_number) + shift;
            const std::vector<std::string> coded = probe_values(files[n].string(), "v:0", "frame=coded_picture_number");
            for (size_t i = 0, latest = 0; i < coded.size() && i < numbers.size(); ++i)
                if (std::isdigit(static_cast<unsigned char>(coded[i].front())) && size_t(std::stoul(coded[i])) >= latest) {
                    latest = size_t(std::stoul(coded[i]));
                    e.last_decoded = numbers[i];
                }
            for (size_t i = shown_key; i < numbers.size(); ++i) {
                e.times.push_back(time_of(numbers[i]) + shift);
                e.numbers.push_back(numbers[i]);
            }
        } else {
            e.begins = video[key].pts + shift;
            // Of a part cut inside an open group of pictures, the pictures
            // decoded after its first key frame but shown before it refer
            // to the group cut off: left out too.
            if (parts[n].cut > 0)
                for (size_t i = key + 1; i < video.size(); ++i)
                    e.left_out += !std::isnan(video[i].pts) && video[i].pts < video[key].pts;
            double t = std::nan("");
            for (size_t i = 0; i < times.size() && i < numbers.size(); ++i) {
                t = times[i].rfind("N/A", 0) == 0 ? t + 1.0 / kRate : std::stod(times[i]);
                if (t >= video[key].pts - 1e-6) {
                    e.times.push_back(t + shift);
                    e.numbers.push_back(numbers[i]);
                }
            }
            // Its last packet ends a packet's duration after it decodes.
            const Packet& last = video.back();
            const Packet& before = video[video.size() - 2];
            const double last_dts = std::isnan(last.dts) ? last.pts : last.dts;
            own_end = last_dts + (!std::isnan(last.duration) && last.duration > 0
                                      ? last.duration
                                      : last_dts - (std::isnan(before.dts) ? before.pts : before.dts));
        }
        // The next part follows this one's last picture.
        end_of_last = own_end + shift;
        // The tone where the recording plays it: its first sample at the
        // time of the first frame its decoder gives, rising where the
        // codec's priming ends and falling where the tone ends (a codec's
        // padding after it is silence). Of a part cut at a pack, the
        // recording before the cut: the part begins with the tail of a
        // sound frame, which FFmpeg's parser gives out alone or with the
        // frames after it, and the frames after it are timed by counting
        // from it, a frame off until the next time of their own; the part
        // holds no sound before its first packet's time, nor before the
        // tone it holds alone (MP3's first frames after the cut draw on
        // bytes of the frames cut off, and decode to silence): as long as
        // its tone alone lasts, up to where the recording's ends (FFmpeg's
        // times for the part alone are counted from the tail, frames off).
        if (parts[n].tone > 0) {
            // The tone's first and last loud sample of a file, on its clock.
            const auto tone_of = [](const fs::path& file, double* from, double* to) {
                double first_frame = std::nan("");
                for (const std::string& t : probe_values(file.string(), "a:0", "frame=pts_time"))
                    if (!t.empty() && t.rfind("N/A", 0) != 0) {
                        first_frame = std::stod(t);
                        break;
                    }
                const std::vector<float> pcm = audio_of(file.string());
                size_t rise = 0;
                while (rise < pcm.size() && std::fabs(pcm[rise]) < 0.05f)
                    ++rise;
                size_t fall = pcm.size();
                while (fall > rise && std::fabs(pcm[fall - 1]) < 0.05f)
                    --fall;
                if (std::isnan(first_frame) || rise == pcm.size())
                    return false;
                *from = first_frame + double(rise) / 48000.0;
                *to = first_frame + double(fall) / 48000.0;
                return true;
            };
            const fs::path recording = parts[n].cut > 0 ? whole_of(files[n]) : files[n];
            double from = 0, to = 0;
            if (!tone_of(recording, &from, &to))
                return {};
            e.sound_from = from + shift;
            e.sound_to = to + shift;
            if (parts[n].cut > 0) {
                const std::vector<Packet> sound = packets_of(files[n].string(), "a:0");
                double alone_from = 0, alone_to = 0;
                if (sound.empty() || std::isnan(sound.front().pts) || !tone_of(files[n], &alone_from, &alone_to))
                    return {};
                // MPEG audio of layers I and II keeps frames of one length:
                // what the cut leaves of the tone is told by the bytes it
                // leaves, whatever FFmpeg's parser makes of the frame's tail
                // the part begins with (a false header in it leads it from
                // false frame to false frame over the real ones).
                double alone = alone_to - alone_from;
                const std::vector<std::string> codec = probe_values(recording.string(), "a:0", "stream=codec_name,bit_rate");
                const std::vector<std::string> fields = codec.empty() ? std::vector<std::string>{} : csv_fields(codec[0]);
                if (fields.size() >= 2 && (fields[0] == "mp2" || fields[0] == "mp1") && !fields[1].empty() &&
                    std::isdigit(static_cast<unsigned char>(fields[1][0]))) {
                    const auto bytes = [](const fs::path& file) {
                        double sum = 0;
                        for (const std::string& size : probe_values(file.string(), "a:0", "packet=size"))
                            if (!size.empty() && std::isdigit(static_cast<unsigned char>(size[0])))
                                sum += std::stod(size);
                        return sum;
                    };
                    const double cut_off = (bytes(recording) - bytes(files[n])) * 8.0 / std::stod(fields[1]);
                    alone = std::max(alone, to - from - cut_off);
                }
                e.sound_from = std::max({e.sound_from, sound.front().pts + shift, e.sound_to - alone});
            }
        }
        out.push_back(e);
    }
    // A program stream part cut at a pack begins with the tail of a picture
    // cut off: joined, it ends the last picture decoded of the part before,
    // which decodes damaged, and the picture before it stays on screen.
    for (size_t n = 1; n < out.size(); ++n) {
        Expected& before = out[n - 1];
        const auto damaged = std::find(before.numbers.begin(), before.numbers.end(), before.last_decoded);
        if (out[n].cut_in_pack && damaged != before.numbers.end()) {
            before.times.erase(before.times.begin() + (damaged - before.numbers.begin()));
            before.numbers.erase(damaged);
        }
    }
    // A part's sound plays from where its pictures begin until the next
    // part's do.
    for (size_t n = 0; n < out.size(); ++n) {
        out[n].sound_from = std::max(out[n].sound_from, out[n].begins);
        if (n + 1 < out.size())
            out[n].sound_to = std::min(out[n].sound_to, out[n + 1].begins);
    }
    return out;
}

// A small random sequence of the seed's own.
class Draw {
public:
    explicit Draw(uint32_t seed) : state_(seed * 2654435761u + 0x7F4A7C15u) {}
    uint32_t next()
    {
        state_ = state_ * 1103515245u + 12345u;
        return (state_ >> 8) & 0xFFFFFF;
    }
    int between(int low, int high) { return low + int(next() % uint32_t(high - low + 1)); }
    bool chance(int percent) { return int(next() % 100) < percent; }

private:
    uint32_t state_;
};

} // namespace

CmdResult run_bounded(const std::vector<std::string>& args)
{
    int status = 0;
    CmdResult r;
    r.out = testsupport::capture("timeout 300 " + clitest::cmd_line(args) + " 2>/dev/null", &status);
    r.code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

std::vector<std::string> check_joined(const Joined& c, const std::string& dir_text)
{
    std::vector<std::string> failures;
    const auto fail = [&](const std::string& what) { failures.push_back(c.name + ": " + what); };
    const fs::path dir(dir_text);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<fs::path> files;
    testsupport::Bytes joined_bytes;
    for (size_t n = 0; n < c.parts.size(); ++n) {
        files.push_back(dir / ("p" + std::to_string(n) + c.extension));
        if (!make_part(files.back(), c.parts[n], c.options, c.size)) {
            fail("ffmpeg could not write part " + std::to_string(n));
            return failures;
        }
        const testsupport::Bytes bytes = testsupport::read_file(files.back());
        joined_bytes.insert(joined_bytes.end(), bytes.begin(), bytes.end());
    }
    const fs::path joined = dir / ("joined" + c.extension);
    testsupport::write_file(joined, joined_bytes);
    const std::vector<Expected> parts = expected_parts(files, c.parts, c.options.find("+cgop") != std::string::npos);
    if (parts.size() != c.parts.size()) {
        fail("the parts' own packets could not be read");
        return failures;
    }

    const fs::path movie = dir / "movie.mov";
    const CmdResult r = run_bounded({"--cmd_line_render", "-i", joined.string(), "-o", movie.string()});
    if (r.code != 0) {
        fail("render exit " + std::to_string(r.code) + "\n" + r.out);
        return failures;
    }
    const double origin = parts.front().times.front();
    std::string at;
    for (size_t n = 1; n < parts.size(); ++n) {
        at += (at.empty() ? "" : ", ") + seconds_text(parts[n].begins - origin);
        if (parts[n].left_out > 0)
            at += " (its first " + std::to_string(parts[n].left_out) +
                  (parts[n].left_out == 1 ? " frame" : " frames") + ", before its first key frame, left out)";
    }
    // One recording alone, cut or not, was joined to nothing and lost
    // nothing: no warning but, where it begins inside a group of pictures,
    // the pictures before its first key frame left out.
    const std::vector<std::string> said = lines_starting(r.out, "WARNING");
    std::vector<std::string> want;
    if (parts.size() > 1) {
        want.push_back("WARNING : Video file : recordings joined end to end (times jump) at " + at +
                       " : each part follows the one before");
    } else if (const size_t left_out = parts.front().left_out; left_out > 0) {
        want.push_back("WARNING : Video file : begins inside a group of pictures : its first " +
                       std::to_string(left_out) + (left_out == 1 ? " frame" : " frames") +
                       ", before the first key frame, cannot be decoded and " + (left_out == 1 ? "is" : "are") +
                       " left out");
    }
    if (said != want) {
        std::string text;
        for (const std::string& line : said)
            text += "\n  said: " + line;
        fail("warnings differ" + text + "\n  want: " + (want.empty() ? std::string("none") : want.front()));
    }

    // Output frame k shows the last frame whose slot is at or before k.
    std::vector<double> times;
    std::vector<int> numbers;
    for (const Expected& e : parts) {
        times.insert(times.end(), e.times.begin(), e.times.end());
        numbers.insert(numbers.end(), e.numbers.begin(), e.numbers.end());
    }
    const double last = *std::max_element(times.begin(), times.end());
    const size_t count = size_t(std::lround((last - origin) * kRate)) + 1;
    const std::vector<int> shown = frame_numbers(movie.string());
    if (shown.size() != count) {
        fail(std::to_string(shown.size()) + " frames, not " + std::to_string(count));
        return failures;
    }
    size_t misplaced = 0;
    for (size_t k = 0; k < count; ++k) {
        long best = -1;
        for (size_t i = 0; i < times.size(); ++i)
            if (std::lround((times[i] - origin) * kRate) <= long(k) && (best < 0 || times[i] >= times[size_t(best)]))
                best = long(i);
        if (best < 0 || shown[k] != numbers[size_t(best)]) {
            if (misplaced++ < 4)
                fail("output frame " + std::to_string(k) + " shows " + std::to_string(shown[k]) + ", not " +
                    (best < 0 ? std::string("none") : std::to_string(numbers[size_t(best)])));
        }
    }
    if (misplaced > 4)
        fail(std::to_string(misplaced) + " output frames misplaced in all");
    // The console snapshot shows the render's frames on both sides of each
    // join, and its last (transport streams: a program stream's pictures
    // without a time are not placed after a seek).
    if (c.extension == ".ts") {
        std::vector<size_t> shots = {count - 1};
        for (size_t n = 1; n < parts.size(); ++n) {
            const size_t k = size_t(std::lround((parts[n].begins - origin) * kRate));
            shots.insert(shots.end(), {k - 1, k});
        }
        for (const size_t k : shots) {
            if (k >= count)
                continue;
            const fs::path shot = dir / ("shot_" + std::to_string(k) + ".png");
            const CmdResult s = run_bounded({"--cmd_line_snapshot", "-i", joined.string(), "-frame",
                std::to_string(k), "-output_format", "png", "-o", shot.string()});
            if (s.code != 0 || frame_numbers(shot.string()) != std::vector<int>{shown[k]})
                fail("snapshot of frame " + std::to_string(k) + " is not the render's");
        }
    }

    // Each 10 ms of the sound: a part's tone where it plays, loud and alone;
    // silence where none plays.
    const bool any_sound = std::any_of(c.parts.begin(), c.parts.end(), [](const Part& p) { return p.tone > 0; });
    const std::vector<float> pcm = any_sound ? audio_of(movie.string()) : std::vector<float>{};
    if (!any_sound)
        return failures;
    if (std::fabs(double(pcm.size()) / 48000.0 - double(count) / kRate) > 0.001) {
        fail("sound of " + std::to_string(double(pcm.size()) / 48000.0) + " s for " +
            std::to_string(double(count) / kRate) + " s of pictures");
        return failures;
    }
    const size_t window = 480;
    const double margin = 0.015;
    const bool mp3 = c.options.find("libmp3lame") != std::string::npos;
    size_t wrong = 0;
    for (size_t from = 0; from + window <= pcm.size(); from += window) {
        const double t0 = double(from) / 48000.0 + origin, t1 = t0 + double(window) / 48000.0;
        int playing = -1;
        bool edge = false;
        for (size_t n = 0; n < parts.size(); ++n) {
            if (c.parts[n].tone == 0)
                continue;
            if (t0 >= parts[n].sound_from + margin && t1 <= parts[n].sound_to - margin)
                playing = int(n);
            else if (t1 > parts[n].sound_from - margin && t0 < parts[n].sound_to + margin)
                edge = true;
        }
        const float* w = pcm.data() + from;
        const float peak =
            std::fabs(*std::max_element(w, w + window, [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
        char when[80];
        std::snprintf(when, sizeof when, "%.2f s: ", t0 - origin);
        // Every tone is an eighth of full scale: of MP3, anything twice as
        // loud, at an edge too, is a frame decoded from bytes not its own (a
        // part's first frames drawing on the part before).
        if (mp3 && peak >= 0.25f) {
            if (wrong++ < 4)
                fail(when + std::string("a click"));
            continue;
        }
        if (edge && playing < 0)
            continue;
        std::string what;
        if (playing < 0) {
            if (peak >= 0.02f)
                what = "sound where no part plays";
        } else {
            const double own = level_at(w, window, c.parts[size_t(playing)].tone);
            if (own < 0.03)
                what = "part " + std::to_string(playing) + "'s tone missing";
            for (size_t n = 0; n < parts.size() && what.empty(); ++n)
                if (int(n) != playing && c.parts[n].tone > 0 && level_at(w, window, c.parts[n].tone) > own / 4)
                    what = "part " + std::to_string(n) + "'s tone in part " + std::to_string(playing) + "'s";
        }
        if (!what.empty() && wrong++ < 4)
            fail(when + what);
    }
    if (wrong > 4)
        fail(std::to_string(wrong) + " windows of 10 ms of sound wrong in all");
    return failures;
}

Joined make_joined(uint32_t seed)
{
    Draw draw(seed ^ 0x3c6ef372u);
    Joined j;
    const bool ts = draw.chance(50);
    j.extension = ts ? ".ts" : ".mpg";
    const bool h264 = ts && draw.chance(50);
    const char* sizes[] = {"128x96", "176x144", "320x240", "352x288"};
    j.size = ts ? "96x48" : sizes[draw.between(0, 3)];
    if (ts && draw.chance(40))
        j.size = sizes[draw.between(0, 3)];
    // The groups of pictures: open (MPEG-2's default) or closed.
    const bool closed = !h264 && draw.chance(40);
    const int gop = draw.between(10, 18);
    const int b = draw.between(0, 3);
    std::string video = h264 ? "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -bf " + std::to_string(std::min(b, 2))
                             : "-c:v mpeg2video -q:v 3 -bf " + std::to_string(b) + (closed ? " -flags +cgop -sc_threshold 1000000000" : "");
    video += " -g " + std::to_string(gop);
    const char* ts_sound[] = {"aac", "ac3", "mp2", "libmp3lame"};
    const char* ps_sound[] = {"mp2", "ac3", "pcm_s16be", "libmp3lame"};
    std::string sound = ts ? ts_sound[draw.between(0, 3)] : ps_sound[draw.between(0, 3)];
    // Opus and SMPTE 302M PCM, which transport streams carry too, in a
    // third of those, drawn apart so that the other seeds keep their files.
    Draw more(seed ^ 0x1b873593u);
    if (ts && more.chance(33))
        sound = more.chance(50) ? "libopus" : "s302m";
    j.options = video + " -c:a " + sound + (sound == "s302m" ? " -ac 2 -strict -2" : "") +
        (ts ? " -f mpegts" : " -packetsize 2048 -f vob");
    const int count = draw.between(2, 4);
    // Sound at every part, but none at one of them (the first, a middle or
    // the last) in half the seeds.
    const int silent = draw.chance(50) ? draw.between(0, count - 1) : -1;
    const bool one_clock = draw.chance(60);
    int first = 0;
    std::string kind;
    for (int n = 0; n < count; ++n) {
        Part p{};
        p.first = first;
        p.frames = draw.between(50, 120);
        p.start = one_clock ? 0.0 : draw.between(0, 400) / 10.0;
        // A clock that jumps forward by less than ten seconds is one
        // recording's pause, as FFmpeg plays it too, not a join: a later
        // recording's clock lies further on (or back).
        if (!one_clock && n > 0) {
            const Part& before = j.parts.back();
            if (p.start > before.start + before.frames / double(kRate) - 1.0 &&
                p.start < before.start + before.frames / double(kRate) + kPauseSeconds + 2.0)
                p.start += kPauseSeconds + 3.0;
        }
        p.tone = n == silent ? 0 : 300 * (n + 1);
        p.audio = p.tone > 0 ? p.frames / double(kRate) + draw.between(-30, 30) / 100.0 : 0.0;
        // A later part cut at or inside a group of pictures.
        p.cut = n > 0 && draw.chance(40) ? draw.between(1, gop + 4) : 0;
        first += p.frames;
        j.parts.push_back(p);
    }
    char text[200];
    std::snprintf(text, sizeof text, "seed %u: %s %s %s gop %d b %d, sound %s, %d parts, %s, %s", seed,
        ts ? "ts" : "ps", h264 ? "h264" : "mpeg2", closed ? "closed" : "open", gop, b, sound.c_str(), count,
        silent < 0 ? "sound in all" : silent == 0 ? "first silent" : silent == count - 1 ? "last silent" : "middle silent",
        std::any_of(j.parts.begin(), j.parts.end(), [](const Part& p) { return p.cut > 0; }) ? "cut" : "uncut");
    j.name = text;
    return j;
}

} // namespace joined_parts
