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
