// The reorder depth a stream's codec states, the order its decoder shows
// its pictures in, and steps back judged in that order. The depth and the
// order: on files ffmpeg writes with every encoder a source comes in (no
// B-frames, B-frames 2 and 3, pyramid or not), against the depth and the
// order their clean packets' times show. The steps: streams of 0, 2 and 3
// B-frames, plain and pyramid, whose presentation times go back by 1 to 5
// frames from every picture of a group of pictures on (a network camera
// whose clock is corrected), each judged with its codec's depth and order:
// every step, one frame included, begins one later stretch, none is found where the times do not go back,
// and the pictures show in the order made, the later stretch one period
// after the earlier. (The depth FFmpeg estimates from such times, 4 and
// more, or a window of at least four times, misses the steps of two and
// three frames inside a group; judged in decode order, a reference picture
// decoded before the step but shown after it stays in the earlier stretch,
// on a slot shown already.)
#include "container/codec_reorder.h"
#include "container/stream_joins.h"

#include "tests/test_support.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int64_t kPeriod = 40; // 25 fps in milliseconds

struct Packet {
    int64_t pts;
    int picture; // its place in the order the pictures were made
    bool key;
};

// A group-of-pictures pattern in decode order: each entry the picture's
// place within its mini-group, the anchor first.
struct Pattern {
    const char* name;
    int depth;                // the depth its codec states
    std::vector<int> order;   // the decode order of one mini-group's pictures after the key picture
};

const std::vector<Pattern>& patterns()
{
    static const std::vector<Pattern> all = {
        {"no B-frames", 0, {0}},
        {"2 B-frames", 1, {2, 0, 1}},
        {"3 B-frames", 1, {3, 0, 1, 2}},
        {"3 B-frames, pyramid", 2, {3, 1, 0, 2}},
    };
    return all;
}

// `count` pictures from the stream's start, their group `gop` pictures
// long, in decode order; from picture `step_at` on (in the order made),
// every time goes back by `back` frames.
std::vector<Packet> stream(const Pattern& p, int count, int gop, int step_at, int back)
{
    std::vector<int> pictures;
    for (int g = 0; g < count; g += gop) {
        const int end = std::min(count, g + gop);
        pictures.push_back(g);
        const int group = int(p.order.size());
        int i = g + 1;
        for (; i + group <= end; i += group)
            for (const int k : p.order)
                pictures.push_back(i + k);
        for (; i < end; ++i)
            pictures.push_back(i);
    }
    std::vector<Packet> packets;
    for (size_t d = 0; d < pictures.size(); ++d) {
        const int n = pictures[d];
        const int64_t shift = step_at >= 0 && n >= step_at ? back : 0;
        packets.push_back({1000 + (n - shift) * kPeriod, n, n % gop == 0});
    }
    return packets;
}

// The packets given in decode order, each with its picture's place in the
// order made; the shift of each and the part it shows in, in decode order.
std::vector<StreamJoins::Taken> judge(StreamJoins* joins, const std::vector<Packet>& packets, bool durations)
{
    std::vector<StreamJoins::Taken> taken;
    for (const Packet& q : packets) {
        joins->give(q.pts, AV_NOPTS_VALUE, durations ? kPeriod : 0, q.key, q.picture);
        while (joins->ready())
            taken.push_back(joins->take_given());
    }
    joins->finish();
    while (joins->ready())
        taken.push_back(joins->take_given());
    return taken;
}

TEST(ReorderSteps, EveryStepBackInAGroupBeginsAStretch)
{
    // Groups of whole mini-groups after their key picture, as encoders
    // close them.
    constexpr int kCount = 60, kGop = 25;
    for (const Pattern& p : patterns()) {
        for (const bool durations : {false, true}) {
            // The clean stream: no stretch.
            {
                StreamJoins joins(1, 1000, true, JoinSteps::Back, p.depth);
                judge(&joins, stream(p, kCount, kGop, -1, 0), durations);
                EXPECT_EQ(joins.part(), 0u) << p.name;
            }
            for (int back = 1; back <= 5; ++back)
                for (int at = kGop + 1; at < 2 * kGop; ++at) {
                    SCOPED_TRACE(std::string(p.name) + ", back " + std::to_string(back) + " frames from picture " +
                        std::to_string(at) + (durations ? ", with durations" : ""));
                    const std::vector<Packet> packets = stream(p, kCount, kGop, at, back);
                    StreamJoins joins(1, 1000, true, JoinSteps::Back, p.depth);
                    const std::vector<StreamJoins::Taken> taken = judge(&joins, packets, durations);
                    ASSERT_EQ(taken.size(), packets.size());
                    EXPECT_EQ(joins.part(), 1u);
                    std::vector<std::pair<int64_t, int>> shown;
                    for (size_t i = 0; i < packets.size(); ++i) {
                        shown.push_back({packets[i].pts + taken[i].shift, packets[i].picture});
                        EXPECT_EQ(taken[i].part, packets[i].picture >= at ? 1u : 0u) << "picture " << packets[i].picture;
                    }
                    std::sort(shown.begin(), shown.end());
                    for (size_t i = 0; i + 1 < shown.size(); ++i) {
                        EXPECT_EQ(shown[i + 1].second, shown[i].second + 1) << "at " << shown[i].first;
                        EXPECT_EQ(shown[i + 1].first - shown[i].first, kPeriod) << "at " << shown[i].first;
                    }
                }
        }
    }
}

// The depth the clean packets' times show: how many pictures, at most,
// decode before one they show after.
int depth_of_times(const std::vector<int64_t>& pts)
{
    int depth = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        int lead = 0;
        for (size_t j = 0; j < i; ++j)
            lead += pts[j] > pts[i] ? 1 : 0;
        depth = std::max(depth, lead);
    }
    return depth;
}

TEST(ReorderSteps, DepthIsTheOneTheCodecStates)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const fs::path dir = fs::path(VANTOREL_TEST_TMP) / "reorder_depth";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // `stated`: the depth the headers give, which the decoder waits for;
    // never below the one the clean times show.
    struct Case {
        const char* name;
        const char* options;
        const char* extension;
        int stated;
        bool reorders = true; // the codec may show pictures in another order than decoded
    };
    const Case cases[] = {
        {"H.264 without B-frames", "-c:v libx264 -preset ultrafast", "mp4", 0},
        {"H.264, 2 B-frames", "-c:v libx264 -bf 2 -x264-params b-pyramid=none", "mp4", 1},
        {"H.264, 3 B-frames", "-c:v libx264 -bf 3 -x264-params b-pyramid=none:b-adapt=0", "mkv", 1},
        {"H.264, 3 B-frames, pyramid", "-c:v libx264 -bf 3 -x264-params b-pyramid=normal:b-adapt=0", "mov", 2},
        // A pyramid of two B-frames is stated two deep, shown one deep.
        {"H.264 in FLV, 2 B-frames, pyramid", "-c:v libx264 -bf 2", "flv", 2},
        {"HEVC without B-frames", "-c:v libx265 -x265-params bframes=0:log-level=none", "mp4", 0},
        {"HEVC, 4 B-frames", "-c:v libx265 -x265-params bframes=4:b-adapt=0:log-level=none", "mkv", 2},
        {"MPEG-4 without B-frames", "-c:v mpeg4 -bf 0", "avi", 0},
        {"MPEG-4, 2 B-frames", "-c:v mpeg4 -bf 2", "mp4", 1},
        // Not flagged low-delay: its decoder waits a picture all the same.
        {"MPEG-2 without B-frames", "-c:v mpeg2video -bf 0", "mkv", 1},
        {"MPEG-2, 2 B-frames", "-c:v mpeg2video -bf 2", "mov", 1},
        {"ProRes", "-c:v prores_ks", "mov", 0, false},
        {"VP9", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8", "webm", 0, false},
        {"MJPEG", "-c:v mjpeg", "avi", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string("clip.") + c.extension);
        int status = 0;
        testsupport::capture("ffmpeg -v error -y -f lavfi -i testsrc2=s=160x96:r=25:d=3 -pix_fmt yuv420p " +
                                 std::string(c.options) + " -g 30 " + testsupport::shell_quote(file.string()) +
                                 " 2>&1",
            &status);
        ASSERT_EQ(status, 0);
        std::vector<int64_t> pts;
        for (const std::string& t : testsupport::probe_values(file.string(), "v:0", "packet=pts"))
            pts.push_back(std::stoll(t));
        ASSERT_GT(pts.size(), 30u);
        AVFormatContext* fmt = nullptr;
        ASSERT_EQ(avformat_open_input(&fmt, file.c_str(), nullptr, nullptr), 0);
        // FLV makes its streams as it reads their first packets.
        const int video = avformat_find_stream_info(fmt, nullptr) >= 0
            ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
            : -1;
        const int depth = video >= 0 ? codec_reorder_depth(fmt->streams[video]->codecpar) : -2;
        // The place of each picture, from its codec's headers: in the order
        // of the clean times, for every codec that reorders.
        std::vector<std::pair<int64_t, int64_t>> places; // place, time
        if (video >= 0) {
            PictureOrder order(fmt->streams[video]->codecpar);
            AVPacket* packet = av_packet_alloc();
            while (packet != nullptr && av_read_frame(fmt, packet) >= 0) {
                if (packet->stream_index == video)
                    places.push_back({order.place(packet), packet->pts});
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
        }
        avformat_close_input(&fmt);
        EXPECT_EQ(depth, c.stated);
        EXPECT_GE(depth, depth_of_times(pts));
        if (c.reorders) {
            ASSERT_EQ(places.size(), pts.size());
            for (size_t i = 0; i < places.size(); ++i) {
                ASSERT_NE(places[i].first, AV_NOPTS_VALUE) << "packet " << i;
                for (size_t j = 0; j < i; ++j)
                    EXPECT_EQ(places[j].first < places[i].first, places[j].second < places[i].second)
                        << "packets " << j << " and " << i;
            }
        }
    }
}

} // namespace

namespace {

// Frames dropped just before a step back (a camera that lost frames while
// its clock was corrected), shown as decoded, each packet lasting to the
// next one's time as MP4's do: the later stretch follows the latest frame
// by one period, not by the drop's length nor by a mean the drop stretched.
TEST(ReorderSteps, FramesDroppedBesideAStepKeepThePeriod)
{
    for (const int dropped : {1, 2, 3}) {
        for (const int back : {2, 3, 5}) {
            SCOPED_TRACE("dropped " + std::to_string(dropped) + ", back " + std::to_string(back));
            std::vector<int64_t> times;
            for (int n = 0; n < 40; ++n)
                times.push_back((n + (n >= 15 ? dropped : 0) - (n >= 16 ? back : 0)) * kPeriod);
            StreamJoins joins(1, 1000, true, JoinSteps::Back, 0);
            for (size_t i = 0; i < times.size(); ++i)
                joins.shift(times[i], times[i], i + 1 < times.size() ? times[i + 1] - times[i] : kPeriod, i == 0);
            ASSERT_EQ(joins.part(), 1u);
            EXPECT_EQ(joins.joins()[0].shown, (15 + dropped + 1) * kPeriod);
        }
    }
}

} // namespace
