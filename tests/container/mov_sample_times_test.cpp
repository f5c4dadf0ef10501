// The times of an MP4 track's samples read from its sample table, and the
// reorder and the steps back judged from them, on a table of neighbouring
// streams: pictures one by one and reordered (I0 P4 B2 b1 b3), times that
// go back at a key picture once, every few pictures or within the first
// ones, by less than FFmpeg's estimate of the reorder spans. Ground truth:
// how the times were made.
#include "container/mov_sample_times.h"
#include "tests/container/mov_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using movtest::atom;
using movtest::B;
using movtest::Bytes;
using movtest::cat;

// A full atom's table: version and flags, the count, then the words.
Bytes table(const std::vector<uint32_t>& words, uint32_t count)
{
    B b;
    b.u32(0).u32(count);
    for (const uint32_t w : words)
        b.u32(w);
    return b.v;
}

Bytes trak(uint32_t id, const Bytes& stbl)
{
    const Bytes tkhd = B().zeros(4 + 8).u32(id).v;
    return atom("trak", cat({atom("tkhd", tkhd), atom("mdia", atom("minf", atom("stbl", stbl)))}));
}

std::vector<MovSampleTime> read(const Bytes& moov, uint32_t id, uint64_t count)
{
    return mov_track_sample_times(ByteCursor(moov.data(), moov.size()), id, count);
}

TEST(MovSampleTimes, TableGivesEverySamplesTimes)
{
    // Five samples 10 ticks apart, shown 20, 50, 30, 20, 30 ticks after
    // their decode time; the first and the fourth are key samples.
    const Bytes stbl = cat({atom("stts", table({5, 10}, 1)),
        atom("ctts", table({1, 20, 1, 50, 1, 30, 1, 20, 1, uint32_t(30)}, 5)), atom("stss", table({1, 4}, 2))});
    const Bytes moov = cat({atom("mvhd", Bytes(100, 0)), trak(1, table({1, 1}, 1)), trak(2, stbl)});
    const std::vector<MovSampleTime> s = read(moov, 2, 5);
    ASSERT_EQ(s.size(), 5u);
    const int64_t shown[] = {20, 60, 50, 50, 70};
    for (size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(s[i].decoded, int64_t(i) * 10);
        EXPECT_EQ(s[i].shown, shown[i]);
        EXPECT_EQ(s[i].duration, 10);
        EXPECT_EQ(s[i].key, i == 0 || i == 3);
    }
    // Without "stss" every sample is a key one; without "ctts" each shows
    // at its decode time.
    const std::vector<MovSampleTime> plain = read(cat({trak(7, atom("stts", table({3, 5}, 1)))}), 7, 3);
    ASSERT_EQ(plain.size(), 3u);
    for (const MovSampleTime& p : plain)
        EXPECT_TRUE(p.key && p.shown == p.decoded);

    // Tables that cannot be the track's: none.
    struct Refused {
        const char* name;
        Bytes moov;
        uint32_t id;
        uint64_t count;
    };
    const Refused refused[] = {
        {"another track", moov, 3, 5},
        {"another count than the index's", moov, 2, 6},
        {"offsets for fewer samples", cat({trak(2, cat({atom("stts", table({5, 10}, 1)), atom("ctts", table({4, 0}, 1))}))}), 2, 5},
        {"offsets for more samples", cat({trak(2, cat({atom("stts", table({5, 10}, 1)), atom("ctts", table({6, 0}, 1))}))}), 2, 5},
        {"a table shorter than its count", cat({trak(2, atom("stts", table({5, 10}, 2)))}), 2, 10},
        {"a movie in fragments", cat({atom("mvex", Bytes(8, 0)), trak(2, atom("stts", table({5, 10}, 1)))}), 2, 5},
        {"an atom longer than its parent", cat({trak(2, atom("stts", table({5, 10}, 1))), Bytes{0, 0, 1, 0, 't', 'r', 'a', 'k'}}), 9, 5},
    };
    for (const Refused& r : refused)
        EXPECT_TRUE(read(r.moov, r.id, r.count).empty()) << r.name;
}

constexpr int64_t kPeriod = 40; // 25 fps in milliseconds

// `count` samples decoded from `decoded` on, shown from `shown` on, the
// first a key one: one by one, or in groups of four whose anchor decodes
// before the three shown ahead of it, shown two periods after decoding.
std::vector<MovSampleTime> stretch(int64_t decoded, int64_t shown, int count, bool reordered)
{
    std::vector<MovSampleTime> s;
    const auto add = [&](int picture) {
        const int64_t at = int64_t(s.size());
        s.push_back({decoded + at * kPeriod, shown + (picture + (reordered ? 2 : 0)) * kPeriod, kPeriod, at == 0});
    };
    add(0);
    int i = 1;
    if (reordered)
        for (; i + 3 < count; i += 4)
            for (const int k : {3, 1, 0, 2})
                add(i + k);
    for (; i < count; ++i)
        add(i);
    return s;
}

// Stretches of `each` samples, the decode times going on, the presentation
// times going back by `back` ms at each stretch's key sample.
std::vector<MovSampleTime> going_back(int stretches, int each, int64_t back, bool reordered)
{
    std::vector<MovSampleTime> all;
    for (int k = 0; k < stretches; ++k) {
        const int64_t decoded = int64_t(k) * each * kPeriod;
        const std::vector<MovSampleTime> s =
            stretch(decoded, decoded + int64_t(stretches - 1 - k) * back, each, reordered);
        all.insert(all.end(), s.begin(), s.end());
    }
    return all;
}

TEST(MovSampleTimes, ReorderAndStepsBackOfTheTable)
{
    struct Case {
        std::string name;
        std::vector<MovSampleTime> samples;
        int depth;
        bool back;
    };
    std::vector<Case> cases;
    for (const bool reordered : {false, true}) {
        const std::string r = reordered ? "reordered, " : "";
        const int depth = reordered ? 2 : 0;
        cases.push_back({r + "steady", stretch(0, 0, 41, reordered), depth, false});
        // Steps back shorter than sixteen periods: FFmpeg's estimate of the
        // reorder of such a file, a window they would all lie inside.
        cases.push_back({r + "back 0.5 s every 13 samples", going_back(6, 13, 500, reordered), depth, true});
        cases.push_back({r + "back 0.4 s once", going_back(2, 30, 400, reordered), depth, true});
        cases.push_back({r + "back 3 s after the first 10 samples", going_back(2, 10, 3000, reordered), depth, true});
        // Every sample a key one (a table without "stss"): the keys tell
        // nothing, the reorder is counted all the same.
        std::vector<MovSampleTime> keys = going_back(1, 41, 0, reordered);
        for (MovSampleTime& s : keys)
            s.key = true;
        cases.push_back({r + "steady, every sample a key one", keys, depth, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mov_reorder_depth(c.samples), c.depth);
        EXPECT_EQ(mov_times_go_back(c.samples, 1, 1000, c.depth), c.back);
    }
}

} // namespace
