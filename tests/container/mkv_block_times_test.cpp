// The scan of a Matroska file's block times: against ffprobe's packet times
// on files ffmpeg writes (B-frames, sound between the pictures, a second
// video track), and on small hand-built files for what ffmpeg does not
// write: Clusters of unknown size, BlockGroups, a block before its Cluster's
// Timestamp, a copy cut short. (Damaged bytes: tests/fuzz.)
#include "container/mkv_block_times.h"

#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Scanned {
    MkvBlockScan scan;
    std::vector<int64_t> times;
    std::vector<bool> keys;
};

Scanned scan_bytes(const std::vector<uint8_t>& data, unsigned video = 0)
{
    const MkvReadAt read = [&data](uint64_t pos, uint8_t* out, size_t n) -> size_t {
        if (pos >= data.size())
            return 0;
        const size_t got = std::min<size_t>(n, data.size() - size_t(pos));
        std::memcpy(out, data.data() + pos, got);
        return got;
    };
    Scanned s;
    s.scan = mkv_block_times(read, data.size(), video, [&s](int64_t t, uint64_t, bool key) {
        s.times.push_back(t);
        s.keys.push_back(key);
    });
    return s;
}

// ffprobe's presentation times of a video stream's packets, in file order,
// in milliseconds, and their key flags.
std::vector<int64_t> probed_times(const fs::path& file, int stream)
{
    std::vector<int64_t> times;
    for (const std::string& line : testsupport::probe_values(file.string(), std::to_string(stream), "packet=pts"))
        times.push_back(std::stoll(line));
    return times;
}

std::vector<bool> probed_keys(const fs::path& file, int stream)
{
    std::vector<bool> keys;
    for (const std::string& line : testsupport::probe_values(file.string(), std::to_string(stream), "packet=flags"))
        keys.push_back(line.front() == 'K');
    return keys;
}

TEST(MkvBlockTimes, GiveFfprobesPacketTimesOfTheVideoTrack)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const fs::path dir = fs::path(VANTOREL_TEST_TMP) / "mkv_block_times";
    fs::create_directories(dir);
    struct Case {
        const char* name;
        const char* options;
        unsigned video;
        int stream; // ffprobe's index of that track
        size_t frames;
    } cases[] = {
        // Reordered pictures, sound blocks between them, clusters of 0.3 s.
        {"b_frames", "-map 0:v -map 1:a -c:v libx264 -bf 2 -c:a aac -cluster_time_limit 300", 0, 0, 50},
        // The sound's track first, then two video tracks: the second, at 10 fps.
        {"second_video", "-map 1:a -map 0:v -map 2:v -c:v mpeg4 -c:a pcm_s16le", 1, 2, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".mkv");
        ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i "
                               "sine=sample_rate=48000 -f lavfi -i testsrc2=size=64x48:rate=10 -t 2 " +
                               std::string(c.options) + " '" + file.string() + "'")
                                  .c_str()),
            0);
        std::vector<int64_t> times;
        std::vector<bool> keys;
        const MkvBlockScan scan =
            mkv_file_block_times(file.c_str(), c.video, [&](int64_t t, uint64_t, bool key) {
            times.push_back(t);
            keys.push_back(key);
        });
        EXPECT_TRUE(scan.matroska);
        EXPECT_TRUE(scan.complete);
        EXPECT_EQ(scan.timestamp_scale, 1000000u);
        EXPECT_EQ(times, probed_times(file, c.stream));
        EXPECT_EQ(keys, probed_keys(file, c.stream));
        EXPECT_EQ(times.size(), c.frames);
    }
}

// A small EBML writer: elements with their sizes written, or unknown.
std::vector<uint8_t> id_bytes(uint32_t id)
{
    std::vector<uint8_t> b;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) != 0 || !b.empty())
            b.push_back(uint8_t(id >> shift));
    return b;
}

std::vector<uint8_t> element(uint32_t id, const std::vector<uint8_t>& data, bool unknown_size = false)
{
    std::vector<uint8_t> b = id_bytes(id);
    if (unknown_size) {
        b.push_back(0x01);
        b.insert(b.end(), 7, 0xFF);
    } else {
        // Eight bytes of size, as a muxer that writes it afterwards does.
        b.push_back(0x01);
        for (int shift = 48; shift >= 0; shift -= 8)
            b.push_back(uint8_t(uint64_t(data.size()) >> shift));
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

std::vector<uint8_t> uint_element(uint32_t id, uint64_t v)
{
    return element(id, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> b;
    for (const auto& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

std::vector<uint8_t> track(uint64_t number, uint64_t type)
{
    return element(0xAE, cat({uint_element(0xD7, number), uint_element(0x83, type)}));
}

// A block's data: its track (a one-byte number), its time from the
// Cluster's, flags and a payload of `payload` bytes.
std::vector<uint8_t> block_data(uint8_t track_number, int16_t relative, size_t payload = 5)
{
    std::vector<uint8_t> b = {uint8_t(0x80 | track_number), uint8_t(uint16_t(relative) >> 8),
                              uint8_t(uint16_t(relative)), 0x80};
    b.insert(b.end(), payload, 0x00);
    return b;
}

std::vector<uint8_t> simple_block(uint8_t track_number, int16_t relative)
{
    return element(0xA3, block_data(track_number, relative));
}

std::vector<uint8_t> file_of(const std::vector<uint8_t>& segment_data, bool unknown_segment = false)
{
    return cat({element(0x1A45DFA3, uint_element(0x4286, 1)), element(0xEC, {0, 0}),
                element(0x18538067, segment_data, unknown_segment)});
}

const std::vector<uint8_t> kHead = cat({element(0x1549A966, uint_element(0x2AD7B1, 1000000)),
                                        element(0x1654AE6B, cat({track(2, 2), track(1, 1)}))});

TEST(MkvBlockTimes, FollowTheClustersOfHandBuiltFiles)
{
    const auto cluster = [](uint64_t time, std::vector<uint8_t> blocks, bool unknown = false) {
        return element(0x1F43B675, cat({uint_element(0xE7, time), blocks}), unknown);
    };
    const std::vector<uint8_t> two_clusters = cat({kHead, cluster(1000, cat({simple_block(1, 0), simple_block(2, 5),
                                                                             simple_block(1, 40), simple_block(1, -40)})),
                                                   cluster(500, simple_block(1, 0))});
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool complete;
        std::vector<int64_t> times;
    } cases[] = {
        // The sound's blocks left out; a time that goes back, within a
        // Cluster and from one to the next.
        {"two_clusters", file_of(two_clusters), true, {1000, 1040, 960, 500}},
        {"unknown_sizes",
         file_of(cat({kHead, cluster(0, cat({simple_block(1, 0), simple_block(1, 40)}), true),
                      cluster(80, simple_block(1, 0), true)}),
             true),
         true,
         {0, 40, 80}},
        {"block_groups",
         file_of(cat({kHead, cluster(100, cat({element(0xA0, cat({element(0xA1, block_data(1, 7)),
                                                                    uint_element(0x9B, 40)})),
                                               element(0xA0, cat({element(0xA1, block_data(1, 47)),
                                                                  uint_element(0xFB, 0xFFD8)})),
                                               simple_block(1, 87)}))})),
         true,
         {107, 147, 187}},
        // A Segment whose size runs past the file: the copy was cut short,
        // inside its last block's payload.
        {"cut_short",
         [&] {
             std::vector<uint8_t> f = file_of(two_clusters);
             f.resize(f.size() - 3);
             return f;
         }(),
         true,
         {1000, 1040, 960, 500}},
        // A block of the track before its Cluster's Timestamp: not followed.
        {"untimed_block", file_of(cat({kHead, element(0x1F43B675, cat({simple_block(1, 0), uint_element(0xE7, 9)})),
                                       cluster(50, simple_block(1, 0))})),
         false, {}},
        // No video track: no block is its, whatever number it names
        // (0 included).
        {"no_video_track",
         file_of(cat({element(0x1654AE6B, track(2, 2)), cluster(0, cat({simple_block(0, 0), simple_block(2, 0)}))})),
         true,
         {}},
        // Not Matroska at all.
        {"no_ebml", cat({element(0x18538067, two_clusters)}), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scanned s = scan_bytes(c.file);
        EXPECT_EQ(s.scan.complete, c.complete);
        EXPECT_EQ(s.times, c.times);
        EXPECT_EQ(s.scan.blocks, c.times.size());
        if (std::string(c.name) == "block_groups") {
            EXPECT_EQ(s.keys, (std::vector<bool>{true, false, true})); // the second refers to the first
        }
    }
}

} // namespace
