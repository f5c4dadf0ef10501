// The times of small MPEG-1/2 pictures in program streams made by ffmpeg's
// muxer, as FFmpeg reads them and mended: where a key picture's sequence
// header lies in the pack before its picture and the pack of its picture
// begins the picture after it, FFmpeg gives the key picture that picture's
// time and the pictures it times from there come late; mended, every picture
// is decoded where the one before ends. Shapes without the fault (the pack
// of the picture carries no time, no header apart, a transport stream) keep
// FFmpeg's times untouched. A read that begins where a seek lands times
// every picture it takes as known as the read from the start does.
#include "container/ffmpeg_open.h"
#include "container/pack_stamps.h"
#include "container/stream_joins.h"

#include "tests/mpeg_clock_times.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Times {
    int64_t pts, dts, duration;
};

// The video packets' times, as FFmpeg reads them or mended.
std::vector<Times> video_times(const fs::path& file, bool mended)
{
    FfmpegFile f = open_ffmpeg_file(file.string().c_str());
    EXPECT_EQ(f.failure, FfmpegOpenFailure::None);
    std::vector<Times> times;
    if (f.format == nullptr)
        return times;
    const int video = av_find_best_stream(f.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    PackStamps stamps = mended ? PackStamps(f.format, video) : PackStamps();
    AVPacket* packet = av_packet_alloc();
    while (packet != nullptr && av_read_frame(f.format, packet) >= 0) {
        stamps.mend(packet);
        if (packet->stream_index == video)
            times.push_back({packet->pts, packet->dts, packet->duration});
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&f.format);
    return times;
}

// The packets decoded elsewhere than where the one before ends.
int clock_breaks(const std::vector<Times>& times)
{
    int breaks = 0;
    for (size_t i = 1; i < times.size(); ++i)
        breaks += times[i].dts != times[i - 1].dts + times[i - 1].duration;
    return breaks;
}

struct Case {
    const char* name;
    const char* size;
    const char* encode; // ffmpeg's arguments after the pictures
    bool fault;         // FFmpeg's reading breaks the decode clock
};

const Case kCases[] = {
    {"MPEG-2 without B-frames, 2048-byte packs, 128x96",
        "128x96", "-c:v mpeg2video -q:v 3 -bf 0 -g 15 -packetsize 2048 -f vob", true},
    {"MPEG-2, two B-frames, closed groups, 512-byte packs, 128x96",
        "128x96", "-c:v mpeg2video -q:v 3 -bf 2 -g 15 -flags +cgop -sc_threshold 1000000000 -packetsize 512 -f vob",
        true},
    {"MPEG-1 without B-frames, 2048-byte packs, 176x144",
        "176x144", "-c:v mpeg1video -q:v 3 -bf 0 -g 15 -packetsize 2048 -f mpeg", true},
    // A key picture's headers in the pack before, the pack of its picture
    // stamped with the presentation time only of the B-picture after it:
    // FFmpeg decodes the key picture where the one before ends and guesses
    // the decode time of the reference picture after it from that stamp.
    {"MPEG-2, one B-frame, 2048-byte packs, 128x96",
        "128x96", "-c:v mpeg2video -q:v 3 -bf 1 -g 8 -packetsize 2048 -f vob", true},
    {"MPEG-2, two B-frames, 2048-byte packs, 176x144",
        "176x144", "-c:v mpeg2video -q:v 3 -bf 2 -g 12 -packetsize 2048 -f vob", true},
    // A key picture's headers in the pack before, the pack of its picture
    // without a time.
    {"MPEG-2, two B-frames, closed groups, 2048-byte packs, 352x288",
        "352x288", "-c:v mpeg2video -q:v 3 -bf 2 -g 15 -flags +cgop -sc_threshold 1000000000 -packetsize 2048 -f vob",
        false},
    {"MPEG-2, two B-frames, 2048-byte packs, 128x96",
        "128x96", "-c:v mpeg2video -q:v 3 -bf 2 -g 15 -packetsize 2048 -f vob", false},
    {"MPEG-2 without B-frames in a transport stream, 128x96",
        "128x96", "-c:v mpeg2video -q:v 3 -bf 0 -g 15 -f mpegts", false},
};

// The case's file: 150 numbered pictures, each unlike the one before.
fs::path make_file(const Case& c, int n)
{
    const fs::path dir = fs::path(VANTOREL_TEST_TMP) / "pack_stamps";
    fs::create_directories(dir);
    fs::path file = dir / std::to_string(n);
    file += ".mpg";
    std::string make = "ffmpeg -v error -y -f lavfi -i color=c=black:r=25:s=";
    make += c.size;
    make += " -vf \"trim=end_frame=150,geq=lum='16+20*if(lt(X\\,W/3)\\,mod(N\\,10)\\,"
            "if(lt(X\\,2*W/3)\\,mod(floor(N/10)\\,10)\\,mod(floor(N/100)\\,10)))':cb=128:cr=128\" ";
    make += c.encode;
    make += ' ';
    make += testsupport::shell_quote(file.string());
    EXPECT_EQ(std::system(make.c_str()), 0);
    return file;
}

using Picture = std::string; // a whole picture's bytes

// The mended times of each picture, read from the start; those of pictures
// whose bytes another has too are left out.
std::map<Picture, std::pair<int64_t, int64_t>> times_in_order(AVFormatContext* fmt, int video)
{
    std::map<Picture, std::pair<int64_t, int64_t>> times;
    std::map<Picture, int> seen;
    PackStamps stamps(fmt, video);
    AVPacket* packet = av_packet_alloc();
    while (packet != nullptr && av_read_frame(fmt, packet) >= 0) {
        stamps.mend(packet);
        if (packet->stream_index == video) {
            const Picture picture(reinterpret_cast<const char*>(packet->data), size_t(packet->size));
            times[picture] = {packet->pts, packet->dts};
            ++seen[picture];
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    for (const auto& [picture, count] : seen)
        if (count > 1)
            times.erase(picture);
    return times;
}

} // namespace

TEST(PackStamps, EveryPictureDecodedWhereTheOneBeforeEnds)
{
    REQUIRE_TOOLS("ffmpeg");
    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const fs::path file = make_file(c, n++);
        const std::vector<Times> read = video_times(file, false);
        const std::vector<Times> mended = video_times(file, true);
        ASSERT_EQ(read.size(), 150u);
        ASSERT_EQ(mended.size(), read.size());
        EXPECT_EQ(clock_breaks(read) > 0, c.fault);
        EXPECT_EQ(clock_breaks(mended), 0);
        size_t changed = 0;
        for (size_t i = 0; i < read.size(); ++i)
            changed += read[i].pts != mended[i].pts || read[i].dts != mended[i].dts;
        if (!c.fault) {
            EXPECT_EQ(changed, 0u);
        }
    }
}

// A seek lands on a pack: by time, on one whose time is at or before the
// target, by bytes, on any. The first packet read may be the tail of a
// picture begun in a pack before, or a key picture whose headers lay there,
// its pack stamped with the picture after it. From there on, each whole
// picture read whose time is taken as known has the time the read from the
// start gives it. (Where pictures are reordered, FFmpeg guesses the decode
// times of the first ones after a seek otherwise than from the start,
// whatever the packs: the shapes without B-frames are read.)
TEST(PackStamps, ReadFromWhereASeekLandsTimesPicturesAsFromTheStart)
{
    REQUIRE_TOOLS("ffmpeg");
    constexpr int kPacketsRead = 12;
    int n = 0;
    for (const Case& c : kCases) {
        if (std::string(c.encode).find("-bf 0") == std::string::npos)
            continue;
        SCOPED_TRACE(c.name);
        const fs::path file = make_file(c, 100 + n++);
        FfmpegFile f = open_ffmpeg_file(file.string().c_str());
        ASSERT_EQ(f.failure, FfmpegOpenFailure::None);
        const int video = av_find_best_stream(f.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const auto in_order = times_in_order(f.format, video);
        ASSERT_GT(in_order.size(), 100u);

        // Every picture time as a target, then every 512th byte.
        std::vector<std::pair<int64_t, int>> landings;
        for (const auto& [picture, times] : in_order)
            if (times.first != AV_NOPTS_VALUE)
                landings.push_back({times.first, 0});
        for (int64_t at = 0; at < int64_t(fs::file_size(file)); at += 512)
            landings.push_back({at, AVSEEK_FLAG_BYTE});

        PackStamps stamps(f.format, video);
        AVPacket* packet = av_packet_alloc();
        ASSERT_NE(packet, nullptr);
        int compared = 0;
        for (const auto& [at, flags] : landings) {
            ASSERT_GE(av_seek_frame(f.format, flags ? -1 : video, at, flags ? flags : AVSEEK_FLAG_BACKWARD), 0);
            stamps.restart();
            for (int read = 0; read < kPacketsRead && av_read_frame(f.format, packet) >= 0;) {
                stamps.mend(packet);
                if (packet->stream_index == video) {
                    ++read;
                    const auto whole =
                        in_order.find(Picture(reinterpret_cast<const char*>(packet->data), size_t(packet->size)));
                    if (whole != in_order.end() && stamps.time_known()) {
                        ++compared;
                        // (FFmpeg guesses a presentation time from the
                        // pictures read before, or none.)
                        const int64_t pts = whole->second.first;
                        if (packet->pts != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE) {
                            EXPECT_EQ(packet->pts, pts) << (flags ? "byte " : "time ") << at << ", packet " << read;
                        }
                        EXPECT_EQ(packet->dts, whole->second.second)
                            << (flags ? "byte " : "time ") << at << ", packet " << read;
                    }
                }
                av_packet_unref(packet);
            }
        }
        av_packet_free(&packet);
        avformat_close_input(&f.format);
        EXPECT_GT(compared, int(landings.size()) * kPacketsRead / 2);
    }
}

namespace {

// Sets the clock of a program stream of 2048-byte packs back by `back`
// ticks from the pack at `from` on: its packs' SCR and its video packets'
// times, as a recorder whose clock was set back writes them.
std::string set_back(std::string b, size_t from, uint64_t back)
{
    for (size_t at = 0; at + 14 <= b.size();) {
        if (b.compare(at, 3, std::string("\0\0\1", 3)) != 0)
            break;
        const uint8_t code = uint8_t(b[at + 3]);
        if (code == 0xB9)
            break;
        if (code == 0xBA) {
            if (at >= from)
                testsupport::put_scr_time(&b, at + 4, testsupport::scr_time(b, at + 4) - back);
            at += 14 + (uint8_t(b[at + 13]) & 7);
            continue;
        }
        const size_t length = size_t(uint8_t(b[at + 4])) << 8 | uint8_t(b[at + 5]);
        const int flags = uint8_t(b[at + 7]) >> 6;
        if (at >= from && code == 0xE0 && flags >= 2) {
            testsupport::put_pes_time(&b, at + 9, testsupport::pes_time(b, at + 9) - back);
            if (flags == 3)
                testsupport::put_pes_time(&b, at + 14, testsupport::pes_time(b, at + 14) - back);
        }
        at += 6 + length;
    }
    return b;
}

std::string file_text(const fs::path& file)
{
    const testsupport::Bytes bytes = testsupport::read_file(file);
    return std::string(bytes.begin(), bytes.end());
}

// The parts StreamJoins finds in a program stream read from its start with
// its PackStamps, and the pictures it leaves out.
std::pair<size_t, uint64_t> parts_read(const fs::path& file)
{
    FfmpegFile f = open_ffmpeg_file(file.string().c_str());
    EXPECT_EQ(f.failure, FfmpegOpenFailure::None);
    if (f.format == nullptr)
        return {};
    const int video = av_find_best_stream(f.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVRational tb = f.format->streams[video]->time_base;
    StreamJoins joins(tb.num, tb.den, true);
    PackStamps stamps(f.format, video);
    AVPacket* packet = av_packet_alloc();
    while (packet != nullptr && av_read_frame(f.format, packet) >= 0) {
        stamps.mend(packet);
        if (packet->stream_index == video)
            joins.take(packet, stamps);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&f.format);
    uint64_t left_out = 0;
    for (const StreamJoin& j : joins.joins())
        left_out += j.left_out;
    return {joins.part(), left_out};
}

// One recording whose clock is set back at a picture, and recordings joined
// end to end, in program streams of 2048-byte packs whose pictures carry
// times of their own (grained: a pack or more each). A step back of any
// size at a picture with its own time is a part; where one recording's
// clock is set back, its pictures decode whole from the ones before (a
// picture that is no key picture, or a key picture whose open group's
// B-pictures refer to the group before): none is left out. A recording cut
// at a pack and joined after another still leaves out its pictures up to
// its first key picture.
struct StepCase {
    const char* name;
    const char* encode;
    int picture;  // decode index of the picture the clock is set back at (-1: the first key after the 5th)
    int back;     // pictures it is set back by; 0: a second recording joined, cut at that picture's pack
    uint64_t left_out;
};

const StepCase kStepCases[] = {
    {"one recording set back two pictures at a P-picture", "-bf 0 -g 12", 20, 2, 0},
    {"one recording set back four pictures at a P-picture", "-bf 0 -g 12", 17, 4, 0},
    {"one recording set back half a second at a P-picture between B-pictures", "-bf 2 -g 12", 7, 12, 0},
    {"one recording set back half a second at a key picture of an open group", "-bf 2 -g 12", -1, 12, 0},
    {"a recording cut at a P-picture's pack, joined after a whole one", "-bf 2 -g 12", 7, 0, 5},
    {"a recording cut at a P-picture's pack without B-pictures, joined", "-bf 0 -g 12", 20, 0, 4},
};

} // namespace

TEST(PackStamps, AClockSetBackInOneRecordingIsAStepNotAJoin)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const fs::path dir = fs::path(VANTOREL_TEST_TMP) / "pack_stamps_steps";
    fs::create_directories(dir);
    int n = 0;
    for (const StepCase& c : kStepCases) {
        SCOPED_TRACE(c.name);
        const fs::path recording = dir / (std::to_string(n) + "_recording.mpg");
        const fs::path file = dir / (std::to_string(n++) + ".mpg");
        const std::string make = "ffmpeg -v error -y -f lavfi -i color=c=black:r=25:s=176x144 -vf "
                                 "\"trim=end_frame=60,noise=alls=12:allf=t\" -c:v mpeg2video -q:v 2 -sc_threshold 1000000000 " +
            std::string(c.encode) + " -packetsize 2048 -f vob " + testsupport::shell_quote(recording.string());
        ASSERT_EQ(std::system(make.c_str()), 0);
        // The place of each picture's time, and its flags.
        const std::string listed = testsupport::capture("ffprobe -v error -select_streams v:0 -show_entries "
                                                        "packet=pos,flags -of csv=p=0 " +
            testsupport::shell_quote(recording.string()));
        std::vector<std::pair<std::string, bool>> pictures;
        for (size_t at = 0; at < listed.size();) {
            const size_t end = std::min(listed.find('\n', at), listed.size());
            const std::string line = listed.substr(at, end - at);
            const size_t comma = line.find(',');
            if (comma != std::string::npos)
                pictures.push_back({line.substr(0, comma), line.find('K', comma) != std::string::npos});
            at = end + 1;
        }
        ASSERT_EQ(pictures.size(), 60u);
        size_t at = size_t(c.picture);
        if (c.picture < 0)
            for (at = 6; at < pictures.size() && !pictures[at].second; ++at) {
            }
        ASSERT_LT(at, pictures.size());
        ASSERT_FALSE(pictures[at].first.empty() || pictures[at].first == "N/A") << "picture " << at;
        const size_t pack = size_t(std::stoll(pictures[at].first)) / 2048 * 2048;
        const std::string bytes = file_text(recording);
        const std::string made = c.back > 0 ? set_back(bytes, pack, uint64_t(c.back) * 3600) : bytes + bytes.substr(pack);
        testsupport::write_file(file, testsupport::Bytes(made.begin(), made.end()));
        const auto [parts, left_out] = parts_read(file);
        EXPECT_EQ(parts, 1u);
        EXPECT_EQ(left_out, c.left_out);
    }
}
