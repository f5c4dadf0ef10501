// Movie reader: hand-made movies that isolate one rule each, movies made by
// FFmpeg at test time, and movies made by our own writer.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "container/mov_muxer.h"
#include "container/mov_reader.h"
#include "media/hap_frame.h"
#include "tests/bounded_run.h"
#include "tests/container/mov_test_util.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// ---- byte building -------------------------------------------------------

using movtest::atom;
using movtest::B;
using movtest::cat;

uint32_t tag(const char* s)
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

struct Stts {
    uint32_t count;
    uint32_t duration;
};

// One trak of a hand-made movie. Its samples are laid out in the mdat in
// chunks of `samples_per_chunk`.
struct TrakSpec {
    std::string handler = "vide";
    Bytes stsd_entry;               // the first sample description entry
    uint8_t tkhd_version = 0;
    uint16_t tkhd_width = 64, tkhd_height = 48;
    uint8_t mdhd_version = 0;
    uint32_t time_scale = 25;
    uint64_t duration = 5;
    std::vector<Stts> stts{{5, 1}};
    std::vector<uint32_t> sample_sizes{100, 101, 102, 103, 104};
    uint32_t constant_size = 0;     // with sample_count: stsz without table
    uint32_t constant_count = 0;
    uint32_t samples_per_chunk = 1;
    uint32_t extra_stsz_entries = 0; // sizes listed but beyond the samples in the mdat
    bool co64 = false;
    // Tables that disagree with the mdat on purpose: explicit chunk offsets
    // (file offsets), samples per chunk and stsz count (constant form).
    std::vector<uint64_t> chunk_offsets;
    uint32_t stsc_per_chunk = 0;
    uint32_t stsz_count = 0;
    std::vector<Stts> ctts; // composition offsets: count, offset; none when empty
};

Bytes video_entry(const std::string& fourcc, uint16_t w, uint16_t h, uint16_t depth, const Bytes& extra = {})
{
    B e;
    e.u32(0).s(fourcc).zeros(6).u16(1);          // size patched below, format, reserved, dref
    e.u16(0).u16(0).s("test").u32(0).u32(0);      // version, revision, vendor, qualities
    e.u16(w).u16(h).u32(0x00480000).u32(0x00480000).u32(0).u16(1);
    e.zeros(32).u16(depth).u16(0xFFFF);
    e.raw(extra);
    const uint32_t n = uint32_t(e.v.size());
    e.v[0] = uint8_t(n >> 24); e.v[1] = uint8_t(n >> 16); e.v[2] = uint8_t(n >> 8); e.v[3] = uint8_t(n);
    return e.v;
}

Bytes with_size(Bytes e)
{
    const uint32_t n = uint32_t(e.size());
    e[0] = uint8_t(n >> 24); e[1] = uint8_t(n >> 16); e[2] = uint8_t(n >> 8); e[3] = uint8_t(n);
    return e;
}

// Version 0/1 sound description.
Bytes sound_entry_v0(const std::string& fourcc, uint16_t channels, uint16_t bits, uint32_t rate,
                     uint16_t version = 0, const Bytes& extra = {})
{
    B e;
    e.u32(0).s(fourcc).zeros(6).u16(1);
    e.u16(version).u16(0).u32(0).u16(channels).u16(bits).u16(0).u16(0).u32(rate << 16);
    if (version == 1)
        e.u32(1).u32(bits / 8).u32(channels * bits / 8).u32(bits / 8);
    e.raw(extra);
    return with_size(e.v);
}

Bytes sound_entry_v2(uint32_t channels, uint32_t bits, uint32_t flags, double rate, const Bytes& extra = {})
{
    B e;
    e.u32(0).s("lpcm").zeros(6).u16(1);
    e.u16(2).u16(0).u32(0).u16(3).u16(16).u16(0xFFFE).u16(0).u32(0x00010000).u32(72);
    uint64_t rb;
    std::memcpy(&rb, &rate, 8);
    e.u64(rb).u32(channels).u32(0x7F000000).u32(bits).u32(flags).u32(channels * bits / 8).u32(1);
    e.raw(extra);
    return with_size(e.v);
}

struct MovieSpec {
    std::vector<TrakSpec> traks;
    Bytes udta;          // children of the moov's udta; none when empty
    bool mdat_first = false; // no ftyp: the file starts with the mdat
};

// Builds the file: ftyp, mdat holding every trak's samples, moov.
Bytes build_movie(const MovieSpec& spec)
{
    const Bytes ftyp = atom("ftyp", B().s("qt  ").u32(0x200).s("qt  ").v);
    const uint64_t mdat_start = spec.mdat_first ? 0 : ftyp.size();
    Bytes mdat_payload;
    std::vector<std::vector<uint64_t>> chunk_offsets(spec.traks.size());
    for (size_t t = 0; t < spec.traks.size(); ++t) {
        const TrakSpec& tr = spec.traks[t];
        std::vector<uint32_t> sizes = tr.sample_sizes;
        if (tr.constant_size)
            sizes.assign(tr.constant_count, tr.constant_size);
        for (size_t i = 0; i < sizes.size(); ++i) {
            if (i % tr.samples_per_chunk == 0)
                chunk_offsets[t].push_back(mdat_start + 8 + mdat_payload.size());
            for (uint32_t b = 0; b < sizes[i]; ++b)
                mdat_payload.push_back(uint8_t(t * 64 + i + b));
        }
    }
    const Bytes mdat = atom("mdat", mdat_payload);

    B moov_kids;
    moov_kids.raw(atom("mvhd", B().zeros(100).v));
    for (size_t t = 0; t < spec.traks.size(); ++t) {
        const TrakSpec& tr = spec.traks[t];
        B tkhd;
        if (tr.tkhd_version == 1)
            tkhd.u8(1).zeros(3).zeros(8 + 8 + 4 + 4 + 8 + 8 + 2 + 2 + 2 + 2 + 36);
        else
            tkhd.u8(0).zeros(3).zeros(4 + 4 + 4 + 4 + 4 + 8 + 2 + 2 + 2 + 2 + 36);
        tkhd.u16(tr.tkhd_width).u16(0).u16(tr.tkhd_height).u16(0);
        B mdhd;
        if (tr.mdhd_version == 1)
            mdhd.u8(1).zeros(3).u64(0).u64(0).u32(tr.time_scale).u64(tr.duration).u32(0);
        else
            mdhd.u8(0).zeros(3).u32(0).u32(0).u32(tr.time_scale).u32(uint32_t(tr.duration)).u32(0);
        const Bytes hdlr = atom("hdlr", B().u32(0).s("mhlr").s(tr.handler).zeros(12).u8(0).v);
        B stts;
        stts.u32(0).u32(uint32_t(tr.stts.size()));
        for (const Stts& e : tr.stts)
            stts.u32(e.count).u32(e.duration);
        B stsz;
        if (tr.constant_size) {
            stsz.u32(0).u32(tr.constant_size).u32(tr.stsz_count ? tr.stsz_count : tr.constant_count);
        } else {
            stsz.u32(0).u32(0).u32(uint32_t(tr.sample_sizes.size() + tr.extra_stsz_entries));
            for (uint32_t s : tr.sample_sizes)
                stsz.u32(s);
            for (uint32_t i = 0; i < tr.extra_stsz_entries; ++i)
                stsz.u32(50);
        }
        const uint32_t per_chunk = tr.stsc_per_chunk ? tr.stsc_per_chunk : tr.samples_per_chunk;
        const Bytes stsc = B().u32(0).u32(1).u32(1).u32(per_chunk).u32(1).v;
        const std::vector<uint64_t>& offsets = tr.chunk_offsets.empty() ? chunk_offsets[t] : tr.chunk_offsets;
        B stco;
        stco.u32(0).u32(uint32_t(offsets.size()));
        for (uint64_t o : offsets)
            tr.co64 ? stco.u64(o) : stco.u32(uint32_t(o));
        const Bytes stsd = B().u32(0).u32(1).raw(tr.stsd_entry).v;
        B ctts;
        ctts.u32(0).u32(uint32_t(tr.ctts.size()));
        for (const Stts& e : tr.ctts)
            ctts.u32(e.count).u32(e.duration);
        const Bytes stbl = atom("stbl", cat({atom("stsd", stsd), atom("stts", stts.v), atom("stsc", stsc),
                                             atom("stsz", stsz.v), atom(tr.co64 ? "co64" : "stco", stco.v),
                                             tr.ctts.empty() ? Bytes{} : atom("ctts", ctts.v)}));
        const Bytes minf = atom("minf", cat({atom("vmhd", B().zeros(12).v), stbl}));
        const Bytes mdia = atom("mdia", cat({atom("mdhd", mdhd.v), hdlr, minf}));
        moov_kids.raw(atom("trak", cat({atom("tkhd", tkhd.v), mdia})));
    }
    if (!spec.udta.empty())
        moov_kids.raw(atom("udta", spec.udta));
    const Bytes moov = atom("moov", moov_kids.v);
    return spec.mdat_first ? cat({mdat, moov}) : cat({ftyp, mdat, moov});
}

TrakSpec hap_trak()
{
    TrakSpec t;
    t.stsd_entry = video_entry("Hap1", 64, 48, 24);
    return t;
}

// ---- files and tools -----------------------------------------------------

fs::path tmp_dir()
{
    const fs::path p = fs::path(VANTOREL_TEST_TMP) / "mov_reader";
    fs::create_directories(p);
    return p;
}

fs::path write_file(const std::string& name, const Bytes& data)
{
    return testsupport::write_file(tmp_dir() / name, data);
}

using testsupport::capture;
using testsupport::read_file;


bool run(const std::string& cmd)
{
    return std::system(cmd.c_str()) == 0;
}

// An opened reader that is always closed.
struct Opened {
    MovReader r;
    Opened() { mov_reader_init(&r); }
    ~Opened() { mov_reader_close(&r); }
    void open(const fs::path& p, uint64_t flags = 0, uint32_t cap_num = 60, uint32_t cap_den = 1)
    {
        MovOpenOptions o;
        o.path = p;
        o.open_flags = flags;
        o.cap_num = cap_num;
        o.cap_den = cap_den;
        mov_reader_open(&r, o);
    }
};

std::string open_error(const fs::path& p, uint64_t flags = 0)
{
    Opened o;
    try {
        o.open(p, flags);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// ---- hand-made movies ------------------------------------------------------

TEST(MovReader, RejectsFilesThatAreNotMovies)
{
    MovieSpec good;
    good.traks.push_back(hap_trak());
    const Bytes movie = build_movie(good);

    Bytes wide = movie;
    std::memcpy(wide.data() + 4, "wide", 4);
    Bytes no_moov = movie;
    // Turn the moov into a free atom.
    for (size_t i = no_moov.size() - 8; i > 0; --i)
        if (std::memcmp(no_moov.data() + i, "moov", 4) == 0) {
            std::memcpy(no_moov.data() + i, "free", 4);
            break;
        }
    Bytes overlong = movie;
    overlong.resize(overlong.size() - 1); // the moov now claims one byte more than the file

    struct Case {
        const char* name;
        Bytes data;
        const char* error;
    } cases[] = {
        {"tiny", Bytes(11, 0), "Not a mov file (too small)"},
        {"wide", wide, "Not a mov file"},
        {"no_moov", no_moov, "No Moov atom found"},
        {"overlong", overlong, "Fail to parse root atom"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(open_error(write_file(std::string("bad_") + c.name + ".mov", c.data)), c.error) << c.name;
    EXPECT_EQ(open_error(tmp_dir() / "does_not_exist.mov").rfind("Can't open file for read : ", 0), 0u);
    EXPECT_EQ(open_error(fs::path()), "No input filepath mov demuxer");
}

TEST(MovReader, ReadsAMovieWhoseMdatComesFirst)
{
    MovieSpec spec;
    spec.mdat_first = true;
    spec.traks.push_back(hap_trak());
    const Bytes data = build_movie(spec);
    Opened o;
    o.open(write_file("mdat_first.mov", data));
    ASSERT_EQ(o.r.frame_count, 5u);
    EXPECT_EQ(o.r.fourcc, tag("Hap1"));
    EXPECT_EQ(o.r.video_readable, 1);
    uint64_t expect = 8;
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(o.r.video_index[i].offset, expect);
        EXPECT_EQ(o.r.video_index[i].size, 100u + i);
        EXPECT_EQ(data[expect], uint8_t(i)); // first byte of sample i
        expect += 100 + i;
    }
}

TEST(MovReader, FrameRatesFromTheTimeToSampleTable)
{
    struct Case {
        const char* name;
        uint32_t time_scale;
        uint64_t duration;
        std::vector<Stts> stts;
        uint32_t samples;
        uint64_t flags;
        uint32_t num, den, frames;
        uint8_t vfr;
    };
    // 29.97 fps stored in milliseconds: durations of 33 and 34 ms.
    std::vector<Stts> ntsc_in_ms;
    for (int i = 0; i < 60; ++i)
        ntsc_in_ms.push_back({1, uint32_t(std::llround((i + 1) * 1001.0 / 30) - std::llround(i * 1001.0 / 30))});
    const Case cases[] = {
        {"ntsc", 30000, 250 * 1001, {{250, 1001}}, 250, 0, 30000, 1001, 250, 0},
        {"reduced", 2500, 500, {{5, 100}}, 5, 0, 25, 1, 5, 0},
        // 100 x 512, 1 x 1024, 100 x 512 in 12800: a frame held on the 25 fps
        // grid, mapped onto 25/1, a constant rate.
        {"held_conform", 12800, 201 * 512 + 512, {{100, 512}, {1, 1024}, {100, 512}}, 201, 0, 25, 1, 202, 0},
        // 29.97 fps in milliseconds (33 and 34 ms): its own grid, not the
        // shortest duration's 1000/33.
        {"ntsc_ms", 1000, 2002, ntsc_in_ms, 60, 0, 30000, 1001, 60, 0},
        {"vfr_keep", 12800, 201 * 512 + 512, {{100, 512}, {1, 1024}, {100, 512}}, 201, kMovOpenKeepSamples, 25,
         1, 201, 1},
        // 120 then 60 fps: one grid, 120 fps, no cap.
        {"two_rates_one_grid", 12000, 100 * 100 + 100 * 200, {{100, 100}, {100, 200}}, 200, kMovOpenCapRate, 120, 1,
         300, 0},
        // 120 then 80 fps, on no standard grid: variable, capped at 60.
        {"vfr_cap", 12000, 100 * 100 + 100 * 150, {{100, 100}, {100, 150}}, 200, kMovOpenCapRate, 60, 1, 125, 1},
    };
    for (const Case& c : cases) {
        MovieSpec spec;
        TrakSpec t = hap_trak();
        t.time_scale = c.time_scale;
        t.duration = c.duration;
        t.stts = c.stts;
        t.sample_sizes.assign(c.samples, 10);
        t.samples_per_chunk = 10;
        spec.traks.push_back(t);
        Opened o;
        o.open(write_file(std::string("rate_") + c.name + ".mov", build_movie(spec)), c.flags);
        EXPECT_EQ(o.r.rate_num, c.num) << c.name;
        EXPECT_EQ(o.r.rate_den, c.den) << c.name;
        EXPECT_DOUBLE_EQ(o.r.frame_rate, double(c.num) / c.den) << c.name;
        EXPECT_EQ(o.r.frame_count, c.frames) << c.name;
        EXPECT_EQ(o.r.video_index.size(), c.frames) << c.name;
        EXPECT_EQ(o.r.variable_frame_rate, c.vfr) << c.name;
    }
}

TEST(MovReader, HeldSampleIsRepeated)
{
    // Samples at 0, 512, ..., the 101st lasts two frames: output frame 101
    // repeats sample 100 and later frames follow one sample behind.
    MovieSpec spec;
    TrakSpec t = hap_trak();
    t.time_scale = 12800;
    t.stts = {{100, 512}, {1, 1024}, {100, 512}};
    t.duration = 201 * 512 + 512;
    t.sample_sizes.clear();
    for (uint32_t i = 0; i < 201; ++i)
        t.sample_sizes.push_back(10 + i);
    t.samples_per_chunk = 201;
    spec.traks.push_back(t);
    Opened o;
    o.open(write_file("vfr_map.mov", build_movie(spec)));
    ASSERT_EQ(o.r.frame_count, 202u);
    for (uint32_t d = 0; d < 202; ++d) {
        const uint32_t s = d <= 100 ? d : d - 1;
        EXPECT_EQ(o.r.video_index[d].size, 10 + s) << "frame " << d;
    }
}

TEST(MovReader, TwoRatesMapTheSlowerFramesInPairs)
{
    // One second at 25 fps then one at 50 fps, in time scales where the
    // steps add up exactly and where they do not in binary: at 50 fps every
    // odd output frame of the first second lies halfway between two samples
    // and shows the earlier one, so each 25 fps sample is shown twice.
    struct Case {
        uint32_t time_scale;
        uint32_t slow, fast; // sample durations
    } cases[] = {{12800, 512, 256}, {90000, 3600, 1800}, {1000, 40, 20}, {600, 24, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time_scale);
        MovieSpec spec;
        TrakSpec t = hap_trak();
        t.time_scale = c.time_scale;
        t.stts = {{25, c.slow}, {50, c.fast}};
        t.duration = 2 * uint64_t(c.time_scale);
        t.sample_sizes.clear();
        for (uint32_t i = 0; i < 75; ++i)
            t.sample_sizes.push_back(10 + i);
        t.samples_per_chunk = 75;
        spec.traks.push_back(t);
        Opened o;
        o.open(write_file("two_rates_" + std::to_string(c.time_scale) + ".mov", build_movie(spec)), kMovOpenCapRate,
               50, 1);
        // One grid holds both: a constant 50 fps.
        EXPECT_EQ(o.r.variable_frame_rate, 0);
        EXPECT_EQ(o.r.rate_num, 50u);
        EXPECT_EQ(o.r.rate_den, 1u);
        ASSERT_EQ(o.r.frame_count, 100u);
        ASSERT_EQ(o.r.video_index.size(), 100u);
        for (uint32_t d = 0; d < 100; ++d) {
            const uint32_t s = d < 50 ? d / 2 : d - 25;
            EXPECT_EQ(o.r.video_index[d].size, 10 + s) << "frame " << d;
        }
    }
}

// Presentation times ("ctts") that go back, as a recorder whose clock was
// set back writes them: each stretch follows the one before from its next
// frame, every sample shown in its order, to the last one the table lists
// even where the stated duration counts only the span of the times; where
// each stretch begins is kept for the warning line.
TEST(MovReader, PresentationTimesThatGoBackFollowTheStretchBefore)
{
    struct Case {
        const char* name;
        uint32_t samples;
        std::vector<Stts> stts;
        std::vector<Stts> ctts;  // offsets in ticks of 1/25 s
        uint64_t duration;       // the stated one
        std::vector<double> joins;
    } cases[] = {
        {"back two frames once", 60, {{60, 1}}, {{37, 2}, {23, 0}}, 60, {37.0 / 25.0}},
        {"back five frames once, the last sample longer", 60, {{59, 1}, {1, 2}}, {{20, 5}, {40, 0}}, 56,
         {20.0 / 25.0}},
        // Two seconds back every three: the stated duration spans the
        // times, six seconds of the twelve.
        {"back 2 s every 3 s", 300, {{299, 1}, {1, 1}}, {{75, 150}, {75, 100}, {75, 50}, {75, 0}}, 150,
         {3.0, 6.0, 9.0}},
        {"offsets that never go back", 60, {{60, 1}}, {{30, 3}, {30, 3}}, 60, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieSpec spec;
        TrakSpec t = hap_trak();
        t.time_scale = 25;
        t.stts = c.stts;
        t.ctts = c.ctts;
        t.duration = c.duration;
        t.sample_sizes.clear();
        for (uint32_t i = 0; i < c.samples; ++i)
            t.sample_sizes.push_back(10 + i);
        t.samples_per_chunk = c.samples;
        spec.traks.push_back(t);
        const fs::path file = write_file("back.mov", build_movie(spec));
        // A description (the probe's) counts the same frames and stretches.
        Opened described;
        described.open(file, kMovOpenCapRate | kMovOpenDescribeOnly, 50, 1);
        EXPECT_EQ(described.r.frame_count, c.samples);
        EXPECT_EQ(described.r.video_join_seconds.size(), c.joins.size());
        Opened o;
        o.open(file, kMovOpenCapRate, 50, 1);
        EXPECT_EQ(o.r.rate_num, 25u);
        EXPECT_EQ(o.r.rate_den, 1u);
        ASSERT_EQ(o.r.video_join_seconds.size(), c.joins.size());
        for (size_t i = 0; i < c.joins.size(); ++i)
            EXPECT_NEAR(o.r.video_join_seconds[i], c.joins[i], 1e-9);
        ASSERT_EQ(o.r.frame_count, c.samples);
        ASSERT_EQ(o.r.video_index.size(), c.samples);
        for (uint32_t d = 0; d < c.samples; ++d)
            EXPECT_EQ(o.r.video_index[d].size, 10 + d) << "frame " << d;
    }
}

// Presentation times apart from the decode times that do not go back as
// the steps' rule judges them are still the times the samples show at, as
// the other readers take them: a picture on the time of the one before (a
// step back of one frame, not told from two pictures on one tick) shares
// its slot, the later decoded shown, and the movie is a frame shorter;
// offsets that move every sample alike change nothing.
TEST(MovReader, PresentationTimesPlaceTheSamplesWithoutAStepBack)
{
    struct Case {
        const char* name;
        std::vector<Stts> ctts; // offsets in ticks of 1/25 s
        std::vector<uint32_t> shown; // the sample each output frame shows
        size_t left_out;
    } cases[] = {
        {"a picture on the time of the one before", {{37, 1}, {23, 0}}, {}, 1},
        {"every offset the same", {{60, 3}}, {}, 0},
    };
    for (uint32_t d = 0; d < 59; ++d)
        cases[0].shown.push_back(d < 36 ? d : d + 1);
    for (uint32_t d = 0; d < 60; ++d)
        cases[1].shown.push_back(d);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieSpec spec;
        TrakSpec t = hap_trak();
        t.time_scale = 25;
        t.stts = {{60, 1}};
        t.ctts = c.ctts;
        t.duration = 60;
        t.sample_sizes.clear();
        for (uint32_t i = 0; i < 60; ++i)
            t.sample_sizes.push_back(10 + i);
        t.samples_per_chunk = 60;
        spec.traks.push_back(t);
        const fs::path file = write_file("apart.mov", build_movie(spec));
        Opened described;
        described.open(file, kMovOpenCapRate | kMovOpenDescribeOnly, 50, 1);
        EXPECT_EQ(described.r.frame_count, c.shown.size());
        Opened o;
        o.open(file, kMovOpenCapRate, 50, 1);
        EXPECT_EQ(o.r.rate_num, 25u);
        EXPECT_EQ(o.r.rate_den, 1u);
        EXPECT_TRUE(o.r.video_join_seconds.empty());
        EXPECT_EQ(o.r.video_unshown.size(), c.left_out);
        ASSERT_EQ(o.r.frame_count, c.shown.size());
        ASSERT_EQ(o.r.video_index.size(), c.shown.size());
        for (size_t d = 0; d < c.shown.size(); ++d)
            EXPECT_EQ(o.r.video_index[d].size, 10 + c.shown[d]) << "frame " << d;
    }
}

TEST(MovReader, SamplesLeftOutAreThoseNoOutputFrameShows)
{
    // The samples the mapping leaves out are named at their own times: each
    // is a sample no output frame shows (but the last, which ends the
    // stream), and no shown sample is among them.
    struct Case {
        const char* name;
        std::vector<Stts> stts;
        uint32_t cap_num;
        size_t left_out;
    } cases[] = {
        // 120 then 80 fps, on no grid: capped at 60, every other sample of
        // the first second and every fourth of the next are left out.
        {"vfr_cap_60", {{100, 100}, {100, 150}}, 60, 75},
        // 25 then 60 fps capped at 50: one in six of the faster ones.
        {"vfr_cap_50", {{50, 480}, {60, 200}}, 50, 10},
        // 120 then 60 fps on one grid: every sample shown.
        {"one_grid", {{100, 100}, {100, 200}}, 60, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieSpec spec;
        TrakSpec t = hap_trak();
        t.time_scale = 12000;
        uint32_t samples = 0;
        t.duration = 0;
        for (const Stts& e : c.stts) {
            samples += e.count;
            t.duration += uint64_t(e.count) * e.duration;
        }
        t.stts = c.stts;
        t.sample_sizes.clear();
        for (uint32_t i = 0; i < samples; ++i)
            t.sample_sizes.push_back(10 + i);
        t.samples_per_chunk = samples;
        spec.traks.push_back(t);
        Opened o;
        o.open(write_file(std::string("left_out_") + c.name + ".mov", build_movie(spec)), kMovOpenCapRate,
               c.cap_num, 1);
        EXPECT_EQ(o.r.video_time_scale, 12000u);
        std::vector<bool> shown(samples, false);
        for (const MovSampleRef& ref : o.r.video_index)
            shown[ref.size - 10] = true;
        std::vector<int64_t> sample_ticks;
        int64_t at = 0;
        for (const Stts& e : c.stts)
            for (uint32_t i = 0; i < e.count; ++i, at += e.duration)
                sample_ticks.push_back(at);
        std::vector<int64_t> want;
        for (uint32_t s = 0; s + 1 < samples; ++s)
            if (!shown[s])
                want.push_back(sample_ticks[s]);
        std::vector<int64_t> got;
        for (const MovUnshownSample& u : o.r.video_unshown)
            got.push_back(u.ticks);
        EXPECT_EQ(got, want);
        EXPECT_EQ(got.size(), c.left_out);
        // Fewer output frames than samples: the last still shows the last
        // sample, not one frozen where the output frames' count ran out.
        ASSERT_FALSE(o.r.video_index.empty());
        EXPECT_EQ(o.r.video_index.back().size, 10 + samples - 1);
    }
}

TEST(MovReader, CodedSizeComesFromTheSampleDescription)
{
    // An anamorphic picture: 720x576 coded, 1024x576 presented, with 64/45
    // pixels; the newer (version 1) header atoms carry 64-bit times.
    MovieSpec spec;
    TrakSpec t = hap_trak();
    t.stsd_entry = video_entry("Hap1", 720, 576, 24, atom("pasp", B().u32(64).u32(45).v));
    t.tkhd_version = 1;
    t.tkhd_width = 1024;
    t.tkhd_height = 576;
    t.mdhd_version = 1;
    t.time_scale = 50;
    t.duration = 10;
    t.stts = {{5, 2}};
    spec.traks.push_back(t);
    Opened o;
    o.open(write_file("anamorphic.mov", build_movie(spec)));
    EXPECT_EQ(o.r.width, 720u);
    EXPECT_EQ(o.r.height, 576u);
    EXPECT_EQ(o.r.pixel_aspect_h, 64u);
    EXPECT_EQ(o.r.pixel_aspect_v, 45u);
    EXPECT_EQ(o.r.rate_num, 25u);
    EXPECT_EQ(o.r.frame_count, 5u);
}

TEST(MovReader, SampleDescriptionExtensions)
{
    struct Case {
        const char* name;
        std::string fourcc;
        Bytes extra;
        uint32_t aspect_h, aspect_v;
        uint8_t range_known, full_range;
        uint8_t field_present, field_count, field_detail;
        uint32_t sub_codec;
    } cases[] = {
        {"pasp_40_33", "Hap1", atom("pasp", B().u32(40).u32(33).v), 40, 33, 0, 0, 0, 1, 0, 0},
        {"pasp_2_2", "Hap1", atom("pasp", B().u32(2).u32(2).v), 1, 1, 0, 0, 0, 1, 0, 0},
        {"pasp_zero", "Hap1", atom("pasp", B().u32(0).u32(3).v), 1, 1, 0, 0, 0, 1, 0, 0},
        {"fiel_tff", "Hap1", atom("fiel", B().u8(2).u8(9).v), 1, 1, 0, 0, 1, 2, 9, 0},
        {"fiel_bad", "Hap1", atom("fiel", B().u8(3).u8(0).v), 1, 1, 0, 0, 0, 1, 0, 0},
        {"colr_nclx_full", "Hap1", atom("colr", B().s("nclx").u16(1).u16(1).u16(1).u8(0x80).v), 1, 1, 1, 1, 0, 1,
         0, 0},
        {"colr_nclc", "Hap1", atom("colr", B().s("nclc").u16(1).u16(1).u16(1).v), 1, 1, 0, 0, 0, 1, 0, 0},
        {"aclr_limited", "AVdn", atom("ACLR", B().s("ACLR").u32(1).u32(0).v), 1, 1, 1, 0, 0, 1, 0, 0},
        {"aprg_interlaced", "AVdn", atom("APRG", B().s("APRG").u32(2).u32(0).v), 1, 1, 0, 0, 1, 2, 1, 0},
        {"ares_1241", "AVdn", atom("ARES", B().s("ARES").u32(1241).zeros(24).v), 1, 1, 0, 0, 0, 1, 0, 2},
        {"adhr_444_12", "AVdh", atom("ADHR", B().u32(2).u32(3).zeros(16).v), 1, 1, 0, 0, 0, 1, 0, 9},
        {"aclr_not_dnx", "Hap1", atom("ACLR", B().s("ACLR").u32(1).u32(0).v), 1, 1, 0, 0, 0, 1, 0, 0},
        {"broken_ext", "Hap1", B().u32(4).s("pasp").v, 1, 1, 0, 0, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        MovieSpec spec;
        TrakSpec t = hap_trak();
        t.stsd_entry = video_entry(c.fourcc, 64, 48, 24, c.extra);
        if (c.fourcc == "AVdh")
            t.sample_sizes.assign(5, 700); // the DnxHR check reads 640 bytes
        spec.traks.push_back(t);
        Opened o;
        o.open(write_file(std::string("ext_") + c.name + ".mov", build_movie(spec)));
        EXPECT_EQ(o.r.pixel_aspect_h, c.aspect_h) << c.name;
        EXPECT_EQ(o.r.pixel_aspect_v, c.aspect_v) << c.name;
        EXPECT_EQ(o.r.range_known, c.range_known) << c.name;
        EXPECT_EQ(o.r.full_range, c.full_range) << c.name;
        EXPECT_EQ(o.r.field_info_present, c.field_present) << c.name;
        EXPECT_EQ(o.r.field_count, c.field_count) << c.name;
        EXPECT_EQ(o.r.field_detail, c.field_detail) << c.name;
        if (c.fourcc != "AVdh") { // the frame check decides DnxHR's kind
            EXPECT_EQ(o.r.sub_codec, c.sub_codec) << c.name;
        }
    }
    const MovFieldInfo progressive{1, 1, 0}, tff{1, 2, 9}, bff{1, 2, 6}, none{0, 1, 0};
    EXPECT_TRUE(mov_reader_is_progressive(progressive));
    EXPECT_FALSE(mov_reader_is_progressive(none));
    EXPECT_TRUE(mov_reader_is_top_field_first(tff));
    EXPECT_FALSE(mov_reader_is_top_field_first(bff));
}

TEST(MovReader, FirstFrameChecks)
{
    // ProRes 4444 with an alpha channel flag in the frame header; DXV's
    // texture FourCC at the frame start.
    struct Case {
        const char* name;
        std::string fourcc;
        uint16_t depth;
        Bytes first;
        uint64_t flags;
        uint16_t depth_after;
        uint32_t sub_codec;
    } cases[] = {
        {"prores_alpha", "ap4h", 24, [] { Bytes b(40, 0); b[25] = 0x12; return b; }(), 0, 32, 0},
        {"prores_no_alpha", "ap4h", 24, Bytes(40, 0), 0, 24, 0},
        {"prores_skip", "ap4h", 24, [] { Bytes b(40, 0); b[25] = 0x02; return b; }(), kMovOpenSkipProresCheck, 24,
         0},
        {"dxv_dxt5", "DXD3", 24, B().s("5TXD").zeros(20).v, 0, 32, tag("DXT5")},
        {"dxv_ycg6", "DXD3", 24, B().s("6GCY").zeros(20).v, 0, 24, tag("YCG6")},
    };
    for (const Case& c : cases) {
        MovieSpec spec;
        TrakSpec t = hap_trak();
        t.stsd_entry = video_entry(c.fourcc, 64, 48, c.depth);
        t.sample_sizes.assign(5, uint32_t(c.first.size()));
        spec.traks.push_back(t);
        Bytes data = build_movie(spec);
        // The first sample starts right after the 20-byte ftyp and the mdat header.
        const size_t at = 20 + 8;
        std::memcpy(data.data() + at, c.first.data(), c.first.size());
        Opened o;
        o.open(write_file(std::string("check_") + c.name + ".mov", data), c.flags);
        EXPECT_EQ(o.r.depth, c.depth_after) << c.name;
        EXPECT_EQ(o.r.sub_codec, c.sub_codec) << c.name;
    }
}

TEST(MovReader, TruncatedFileKeepsEveryCompleteSample)
{
    MovieSpec spec;
    TrakSpec t = hap_trak();
    t.sample_sizes = {100, 100, 100, 100, 100};
    spec.traks.push_back(t);
    const Bytes data = build_movie(spec);
    // Cutting the file must leave the moov whole, so it is moved in front of
    // the mdat: ftyp, moov, mdat.
    const size_t moov_at = 20 + 8 + 500;
    const Bytes moov(data.begin() + long(moov_at), data.end());
    const Bytes ftyp(data.begin(), data.begin() + 20);

    Bytes file = cat({ftyp, moov});
    const uint64_t shift = moov.size();
    Bytes mdat(data.begin() + 20, data.begin() + long(moov_at));
    file.insert(file.end(), mdat.begin(), mdat.end());
    // Patch the stco entries (5 x 32-bit) in the moved moov.
    for (size_t i = 20; i + 8 < 20 + moov.size(); ++i)
        if (std::memcmp(file.data() + i, "stco", 4) == 0) {
            for (int e = 0; e < 5; ++e) {
                uint8_t* p = file.data() + i + 12 + 4 * e;
                uint32_t v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
                v += uint32_t(shift);
                p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
            }
            break;
        }
    const uint64_t sample3_end = 20 + shift + 8 + 400;
    {
        Opened o;
        o.open(write_file("complete.mov", file));
        EXPECT_EQ(o.r.frame_count, 5u);
        EXPECT_EQ(o.r.status_flags & kMovStatusIncomplete, 0u);
    }
    // The frame count stays what the tables give; the index holds the
    // complete frames.
    struct Case {
        uint64_t cut;
        uint32_t frames;
    } cases[] = {{sample3_end - 1, 3}, {sample3_end, 4}, {sample3_end + 99, 4}};
    for (const Case& c : cases) {
        Bytes cut(file.begin(), file.begin() + long(c.cut));
        Opened o;
        o.open(write_file("cut.mov", cut));
        EXPECT_EQ(o.r.frame_count, 5u) << c.cut;
        ASSERT_EQ(o.r.video_index.size(), c.frames) << c.cut;
        EXPECT_NE(o.r.status_flags & kMovStatusIncomplete, 0u) << c.cut;
        const MovSampleRef& last = o.r.video_index.back();
        EXPECT_LE(last.offset + last.size, c.cut);
    }
    // A cut inside the first sample leaves nothing to read.
    Bytes first(file.begin(), file.begin() + long(20 + shift + 8 + 50));
    EXPECT_EQ(open_error(write_file("cut_first.mov", first)), "Invalid offset size");
}

// A variable-rate movie mapped onto its constant rate and cut short after
// sample 149: the mapping ends where sample 150 would begin, output frame
// 151 (sample 100 lasts two frames), not with the last sample repeated to
// the end of the movie.
TEST(MovReader, TruncatedVariableRateEndsWithItsLastCompleteSample)
{
    MovieSpec spec;
    TrakSpec t = hap_trak();
    t.time_scale = 12800;
    t.duration = 201 * 512 + 512;
    t.stts = {{100, 512}, {1, 1024}, {100, 512}};
    t.sample_sizes.assign(201, 10);
    // The samples lie one after the other behind the 20-byte ftyp and the
    // mdat header; from sample 150 on the chunk offsets point past the file.
    for (uint64_t i = 0; i < 201; ++i)
        t.chunk_offsets.push_back(i < 150 ? 20 + 8 + 10 * i : uint64_t(1) << 30);
    spec.traks.push_back(t);
    Opened o;
    o.open(write_file("vfr_cut.mov", build_movie(spec)));
    EXPECT_NE(o.r.status_flags & kMovStatusIncomplete, 0u);
    EXPECT_EQ(o.r.rate_num, 25u);
    EXPECT_EQ(o.r.frame_count, 202u);
    ASSERT_EQ(o.r.video_index.size(), 151u);
    EXPECT_EQ(o.r.video_index[100].offset, o.r.video_index[101].offset);
    EXPECT_EQ(o.r.video_index[150].offset, 20u + 8 + 10 * 149);
}

TEST(MovReader, SampleTableLimits)
{
    // More sizes than frames: exactly frame-count samples.
    {
        MovieSpec spec;
        TrakSpec t = hap_trak();
        t.extra_stsz_entries = 3;
        spec.traks.push_back(t);
        Opened o;
        o.open(write_file("stsz_extra.mov", build_movie(spec)));
        EXPECT_EQ(o.r.frame_count, 5u);
        EXPECT_EQ(o.r.video_index.size(), 5u);
    }
    // Constant sample size, several samples per chunk, 64-bit chunk offsets.
    {
        MovieSpec spec;
        TrakSpec t = hap_trak();
        t.constant_size = 7;
        t.constant_count = 5;
        t.samples_per_chunk = 2;
        t.co64 = true;
        spec.traks.push_back(t);
        Opened o;
        o.open(write_file("stsz_const.mov", build_movie(spec)));
        ASSERT_EQ(o.r.frame_count, 5u);
        for (uint32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(o.r.video_index[i].offset, 28u + 7 * i);
            EXPECT_EQ(o.r.video_index[i].size, 7u);
        }
    }
    // Describe only: no index.
    {
        MovieSpec spec;
        spec.traks.push_back(hap_trak());
        Opened o;
        o.open(write_file("describe.mov", build_movie(spec)), kMovOpenDescribeOnly);
        EXPECT_EQ(o.r.frame_count, 5u);
        EXPECT_TRUE(o.r.video_index.empty());
    }
    // Errors of the tables fail the open with their text.
    struct Case {
        const char* name;
        std::vector<Stts> stts;
        std::vector<uint32_t> sizes;
        const char* error;
    } cases[] = {
        {"zero_duration", {{5, 0}}, {1, 1, 1, 1, 1}, "Sample duration zero (invalid)"},
        {"zero_sample", {{5, 1}}, {1, 0, 1, 1, 1}, "Stsz sample zero for frame"},
        {"no_frames", {{0, 1}}, {1, 1, 1, 1, 1}, "Invalid video duration"},
    };
    for (const Case& c : cases) {
        MovieSpec spec;
        TrakSpec t = hap_trak();
        t.stts = c.stts;
        t.sample_sizes = c.sizes;
        spec.traks.push_back(t);
        EXPECT_EQ(open_error(write_file(std::string("table_") + c.name + ".mov", build_movie(spec))), c.error)
            << c.name;
    }
}

TEST(MovReader, SecondVideoTrakIsIgnored)
{
    MovieSpec spec;
    spec.traks.push_back(hap_trak());
    TrakSpec second = hap_trak();
    second.stsd_entry = video_entry("apch", 32, 16, 24);
    spec.traks.push_back(second);
    Opened o;
    o.open(write_file("two_video.mov", build_movie(spec)));
    EXPECT_EQ(o.r.video_track_count, 2u);
    EXPECT_EQ(o.r.fourcc, tag("Hap1"));
    EXPECT_EQ(o.r.width, 64u);
}

TEST(MovReader, UnknownCodecIsDescribedButNotReadable)
{
    MovieSpec spec;
    TrakSpec t = hap_trak();
    t.stsd_entry = video_entry("avc1", 64, 48, 24);
    spec.traks.push_back(t);
    Opened o;
    o.open(write_file("avc1.mov", build_movie(spec)));
    EXPECT_EQ(o.r.video_readable, 0);
    EXPECT_EQ(o.r.fourcc, tag("avc1"));
    EXPECT_TRUE(o.r.video_index.empty());
}

TEST(MovReader, MakerUserData)
{
    const Bytes tulv_crop = atom("TULV", B().le16(1).u8(1).u8(1).le32(3840).le32(2160).le32(100).le32(50).v);
    const Bytes tulv_v2 = atom("TULV", B().le16(2).u8(1).u8(0).zeros(16).v);
    const Bytes tulv_straight = atom("TULV", B().le16(1).u8(2).u8(0).zeros(16).v);
    const Bytes tulv_bad_crop = atom("TULV", B().le16(1).u8(0).u8(1).le32(0).le32(10).zeros(8).v);
    const Bytes alfa_straight = atom("ALFA", B().u8(0).u8(1).zeros(8).v);
    const Bytes alfa_premult = atom("ALFA", B().u8(0).u8(1).zeros(3).u8(1).zeros(3).u8(1).v);
    const Bytes tula_straight = atom("TULA", B().s("straight").u8(0).v);
    const Bytes tula_premult = atom("TULA", B().s("premultiply_black").u8(0).v);
    struct Case {
        const char* name;
        Bytes udta;
        uint8_t found, alpha, crop;
        uint32_t dw, dh, cx, cy, alfa;
    } cases[] = {
        {"crop", tulv_crop, 1, 1, 1, 3840, 2160, 100, 50, kMovAlfaNone},
        {"version2", tulv_v2, 0, 0, 0, 0, 0, 0, 0, kMovAlfaNone},
        {"bad_crop", tulv_bad_crop, 0, 0, 0, 0, 0, 0, 0, kMovAlfaNone},
        {"straight_all", cat({tulv_straight, alfa_straight, tula_straight}), 1, 2, 0, 0, 0, 0, 0, kMovAlfaStraight},
        {"alfa_premult", alfa_premult, 0, 0, 0, 0, 0, 0, 0, kMovAlfaPremultiplied},
        {"tula_only", tula_straight, 1, 2, 0, 0, 0, 0, 0, kMovAlfaNone},
        // A TULV with a known alpha mode wins over a later TULA.
        {"tulv_then_tula", cat({tulv_straight, tula_premult}), 1, 2, 0, 0, 0, 0, 0, kMovAlfaNone},
        {"v2_then_tula", cat({tulv_v2, tula_premult}), 1, 1, 0, 0, 0, 0, 0, kMovAlfaNone},
    };
    for (const Case& c : cases) {
        MovieSpec spec;
        spec.traks.push_back(hap_trak());
        spec.udta = c.udta;
        Opened o;
        o.open(write_file(std::string("udta_") + c.name + ".mov", build_movie(spec)));
        EXPECT_EQ(o.r.metadata_found, c.found) << c.name;
        EXPECT_EQ(o.r.metadata_alpha_mode, c.alpha) << c.name;
        EXPECT_EQ(o.r.metadata_crop_flag, c.crop) << c.name;
        EXPECT_EQ(o.r.display_width, c.dw) << c.name;
        EXPECT_EQ(o.r.display_height, c.dh) << c.name;
        EXPECT_EQ(o.r.crop_x, c.cx) << c.name;
        EXPECT_EQ(o.r.crop_y, c.cy) << c.name;
        EXPECT_EQ(o.r.alfa_code, c.alfa) << c.name;
        EXPECT_EQ(o.r.frame_count, 5u) << c.name;
    }
}

TEST(MovReader, TimecodeTrak)
{
    MovieSpec spec;
    spec.traks.push_back(hap_trak());
    TrakSpec tc;
    tc.handler = "tmcd";
    tc.stsd_entry = with_size(B().u32(0).s("tmcd").zeros(6).u16(1).u32(0).u32(1).u32(1001).u32(30000).u8(30).u8(0).v);
    tc.sample_sizes = {4};
    tc.stts = {{1, 5}};
    spec.traks.push_back(tc);
    Bytes data = build_movie(spec);
    // The timecode sample follows the video samples: 28 + 510.
    const size_t at = 28 + 510;
    data[at] = 0; data[at + 1] = 0x01; data[at + 2] = 0x5F; data[at + 3] = 0x90; // 90000
    Opened o;
    o.open(write_file("timecode.mov", data));
    EXPECT_EQ(o.r.timecode_present, 1);
    EXPECT_EQ(o.r.timecode_start, 90000u);
    EXPECT_EQ(o.r.timecode_flags & 1, 1u);

    // A timecode sample outside the file drops the timecode only.
    Bytes broken = data;
    for (size_t i = broken.size() - 8; i > 0; --i)
        if (std::memcmp(broken.data() + i, "stco", 4) == 0) {
            broken[i + 12] = 0x7F; // the last stco is the timecode's
            break;
        }
    Opened b;
    b.open(write_file("timecode_broken.mov", broken));
    EXPECT_EQ(b.r.timecode_present, 0);
    EXPECT_EQ(b.r.frame_count, 5u);
}

// ---- audio tracks of hand-made movies ----------------------------------------

TrakSpec audio_trak(Bytes entry, uint32_t rate, uint32_t frames, uint32_t bytes_per_frame, uint32_t per_chunk)
{
    TrakSpec t;
    t.handler = "soun";
    t.stsd_entry = std::move(entry);
    t.time_scale = rate;
    t.duration = frames;
    t.stts = {{frames, 1}};
    t.sample_sizes.clear();
    // One stsz entry per frame is what the writers do; the constant form
    // keeps the moov small.
    t.constant_size = bytes_per_frame;
    t.constant_count = frames;
    t.samples_per_chunk = per_chunk;
    return t;
}

TEST(MovReaderAudio, DescriptionsGiveTheirPcmCodec)
{
    const Bytes enda_le = atom("wave", cat({atom("frma", B().s("in24").v), atom("enda", B().u16(1).v)}));
    const Bytes enda_be = atom("wave", cat({atom("enda", B().u16(0).v)}));
    struct Case {
        const char* name;
        Bytes entry;
        uint32_t bytes_per_frame;
        uint8_t readable;
        PcmCodec codec;
        uint32_t channels;
    } cases[] = {
        {"sowt", sound_entry_v0("sowt", 2, 16, 48000), 4, 1, PcmCodec_S16LE, 2},
        {"twos", sound_entry_v0("twos", 2, 16, 48000), 4, 1, PcmCodec_S16BE, 2},
        {"raw", sound_entry_v0("raw ", 1, 8, 48000), 1, 1, PcmCodec_U8, 1},
        {"in24_le", sound_entry_v0("in24", 2, 24, 48000, 1, enda_le), 6, 1, PcmCodec_S24LE, 2},
        {"in24_be", sound_entry_v0("in24", 2, 24, 48000, 1), 6, 1, PcmCodec_S24BE, 2},
        {"fl64_le", sound_entry_v0("fl64", 1, 64, 48000, 1, enda_le), 8, 1, PcmCodec_F64LE, 1},
        {"fl32_be", sound_entry_v0("fl32", 1, 32, 48000, 1, enda_be), 4, 1, PcmCodec_F32BE, 1},
        {"lpcm_v2_float", sound_entry_v2(6, 32, 9, 48000.0), 24, 1, PcmCodec_F32LE, 6},
        {"lpcm_v2_s32be", sound_entry_v2(2, 32, 14, 48000.0), 8, 1, PcmCodec_S32BE, 2},
        {"lpcm_v2_unset", sound_entry_v2(2, 32, 0x80000000u, 48000.0), 8, 0, PcmCodec_None, 2},
        {"lpcm_v2_12bit", sound_entry_v2(2, 12, 12, 48000.0), 3, 0, PcmCodec_None, 2},
        {"v1_packets", [] {
             Bytes e = sound_entry_v0("sowt", 2, 16, 48000, 1);
             e[36 + 3] = 2; // samples per packet
             return e;
         }(), 4, 0, PcmCodec_None, 2},
        {"mp4a", sound_entry_v0("mp4a", 2, 16, 48000), 4, 0, PcmCodec_None, 2},
        {"bad_ext", sound_entry_v0("sowt", 2, 16, 48000, 0, B().u32(3).s("chan").v), 4, 0, PcmCodec_None, 2},
    };
    for (const Case& c : cases) {
        MovieSpec spec;
        spec.traks.push_back(hap_trak());
        spec.traks.push_back(audio_trak(c.entry, 48000, 100, c.bytes_per_frame, 100));
        Opened o;
        o.open(write_file(std::string("pcm_") + c.name + ".mov", build_movie(spec)));
        ASSERT_EQ(o.r.audio_track_count, 1u) << c.name;
        const MovAudioTrack& t = o.r.audio_tracks[0];
        EXPECT_EQ(t.readable, c.readable) << c.name;
        EXPECT_EQ(mov_audio_track_pcm_codec(&t), c.codec) << c.name;
        EXPECT_EQ(t.channels, c.channels) << c.name;
        EXPECT_EQ(t.sample_rate, 48000u) << c.name;
        if (c.readable) {
            EXPECT_EQ(t.bytes_per_frame, c.bytes_per_frame) << c.name;
            EXPECT_EQ(t.total_samples, 100u) << c.name;
            EXPECT_EQ(t.chunk_count, 1u) << c.name;
        }
        EXPECT_EQ(o.r.frame_count, 5u) << c.name;
    }
}

TEST(MovReaderAudio, FailedParseLeavesTheTrackUnreadable)
{
    // The description is fine, the rest of the trak is not: the track is
    // listed for the probe but never offered for reading.
    struct Case {
        const char* name;
        uint32_t time_scale;
        uint32_t stsc_first; // 0 breaks the samples-per-chunk table
    } cases[] = {{"timescale_600", 600, 1}, {"bad_stsc", 48000, 0}};
    for (const Case& c : cases) {
        MovieSpec spec;
        spec.traks.push_back(hap_trak());
        TrakSpec a = audio_trak(sound_entry_v0("sowt", 2, 16, 48000), 48000, 100, 4, 100);
        a.time_scale = c.time_scale;
        spec.traks.push_back(a);
        Bytes data = build_movie(spec);
        if (c.stsc_first == 0) {
            // The last stsc is the audio trak's; its first-chunk field follows
            // the version, flags and entry count.
            for (size_t i = data.size() - 8; i > 0; --i)
                if (std::memcmp(data.data() + i, "stsc", 4) == 0) {
                    data[i + 12 + 3] = 0;
                    break;
                }
        }
        Opened o;
        o.open(write_file(std::string("audio_fail_") + c.name + ".mov", data));
        ASSERT_EQ(o.r.audio_track_count, 1u) << c.name;
        EXPECT_EQ(o.r.audio_tracks[0].readable, 0) << c.name;
        EXPECT_TRUE(o.r.audio_tracks[0].chunks.empty()) << c.name;
        EXPECT_EQ(mov_audio_track_pcm_codec(&o.r.audio_tracks[0]), PcmCodec_None) << c.name;
        uint8_t buf[16];
        try {
            mov_reader_read_audio(&o.r, buf, 0, 0, 1);
            ADD_FAILURE() << c.name;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Demuxing audio track unsupported");
        }
    }
}

TEST(MovReaderAudio, ReadsAcrossChunksAndStopsAtTheEnd)
{
    // 48000 Hz mono 16-bit in chunks of 48000 frames, the last one shorter,
    // with a 64-bit mdhd.
    MovieSpec spec;
    spec.traks.push_back(hap_trak());
    TrakSpec a = audio_trak(sound_entry_v0("sowt", 1, 16, 48000), 48000, 100000, 2, 48000);
    a.mdhd_version = 1;
    spec.traks.push_back(a);
    const Bytes data = build_movie(spec);
    const fs::path p = write_file("audio_chunks.mov", data);
    Opened o;
    o.open(p);
    ASSERT_EQ(o.r.audio_track_count, 1u);
    const MovAudioTrack& t = o.r.audio_tracks[0];
    EXPECT_EQ(t.chunk_count, 3u);
    EXPECT_EQ(t.leading_equal_chunks, 2u);
    EXPECT_EQ(t.samples_per_leading_chunk, 48000u);
    EXPECT_EQ(t.total_samples, 100000u);

    struct Case {
        uint64_t start, count, expect;
    } cases[] = {{47500, 1000, 1000}, {95900, 200, 200}, {99990, 100, 10}, {0, 100000, 100000}};
    for (const Case& c : cases) {
        std::vector<uint8_t> buf(c.count * 2, 0xEE);
        EXPECT_EQ(mov_reader_read_audio(&o.r, buf.data(), 0, c.start, c.count), c.expect);
        for (uint64_t i = 0; i < c.expect; ++i) {
            const uint64_t frame = c.start + i;
            const uint64_t chunk = frame / 48000;
            const uint64_t off = t.chunks[chunk].offset + (frame % 48000) * 2;
            ASSERT_EQ(buf[2 * i], data[off]) << c.start << " " << i;
            ASSERT_EQ(buf[2 * i + 1], data[off + 1]) << c.start << " " << i;
        }
    }
    // Reads from several threads share the file through the reader's lock.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int th = 0; th < 4; ++th)
        threads.emplace_back([&, th] {
            std::vector<uint8_t> buf(2 * 500);
            for (uint64_t i = 0; i < 100; ++i) {
                const uint64_t start = (i * 7919 + uint64_t(th) * 104729) % 99000;
                if (mov_reader_read_audio(&o.r, buf.data(), 0, start, 500) != 500) {
                    ++wrong;
                    continue;
                }
                for (uint64_t k = 0; k < 500; ++k) {
                    const uint64_t frame = start + k;
                    const uint64_t off = t.chunks[frame / 48000].offset + (frame % 48000) * 2;
                    if (buf[2 * k] != data[off] || buf[2 * k + 1] != data[off + 1]) {
                        ++wrong;
                        break;
                    }
                }
            }
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);

    uint8_t b[4];
    EXPECT_EQ(mov_reader_read_audio(&o.r, b, 0, 100000, 1), 0u);
    EXPECT_THROW(mov_reader_read_audio(&o.r, b, 0, 10, 0), std::runtime_error);
    EXPECT_THROW(mov_reader_read_audio(&o.r, b, 1, 0, 1), std::runtime_error);
}

TEST(MovReaderAudio, TruncatedAudioKeepsEveryCompleteFrame)
{
    // Audio after the video; the file ends 3 bytes into frame 150 of the
    // second chunk (chunks of 100 stereo 16-bit frames).
    MovieSpec spec;
    spec.traks.push_back(hap_trak());
    spec.traks.push_back(audio_trak(sound_entry_v0("sowt", 2, 16, 48000), 48000, 300, 4, 100));
    const Bytes data = build_movie(spec);
    // Rather than cutting the file (the moov is at its end), the second chunk
    // is moved so close to the end that only part of it is in the file.
    Bytes cut = data;
    for (size_t i = cut.size() - 8; i > 0; --i)
        if (std::memcmp(cut.data() + i, "stco", 4) == 0) {
            // Chunk 1 starts so that only 50 frames and 3 bytes remain.
            const uint64_t c1 = cut.size() - (50 * 4 + 3);
            uint8_t* p = cut.data() + i + 12 + 4;
            p[0] = uint8_t(c1 >> 24); p[1] = uint8_t(c1 >> 16); p[2] = uint8_t(c1 >> 8); p[3] = uint8_t(c1);
            break;
        }
    Opened o;
    o.open(write_file("audio_cut.mov", cut));
    ASSERT_EQ(o.r.audio_track_count, 1u);
    const MovAudioTrack& t = o.r.audio_tracks[0];
    EXPECT_EQ(t.readable, 1);
    EXPECT_EQ(t.chunk_count, 2u);
    EXPECT_EQ(t.total_samples, 150u);
    EXPECT_NE(o.r.status_flags & kMovStatusIncomplete, 0u);
    std::vector<uint8_t> buf(300 * 4);
    EXPECT_EQ(mov_reader_read_audio(&o.r, buf.data(), 0, 0, 300), 150u);
}

TEST(MovReaderAudio, SkipAudioFlagAndChannelLabels)
{
    const Bytes chan = atom("chan", B().u32(0).u32(0).u32(0).u32(2).u32(1).zeros(16).u32(2).zeros(16).v);
    MovieSpec spec;
    spec.traks.push_back(hap_trak());
    spec.traks.push_back(audio_trak(sound_entry_v0("sowt", 3, 16, 48000, 0, chan), 48000, 100, 6, 100));
    const fs::path p = write_file("chan.mov", build_movie(spec));
    {
        Opened o;
        o.open(p);
        ASSERT_EQ(o.r.audio_track_count, 1u);
        EXPECT_EQ(o.r.audio_tracks[0].channel_labels, (std::vector<int32_t>{1, 2, -1}));
    }
    {
        Opened o;
        o.open(p, kMovOpenSkipAudio);
        EXPECT_EQ(o.r.audio_track_count, 0u);
    }
}

TEST(MovReader, EveryTruncationOfAMovieIsHandled)
{
    // Cut a movie with video, audio, timecode and user data at every length:
    // the open either fails with an exception or gives an index inside the
    // file. Run under the sanitizers this finds reads past any buffer.
    MovieSpec spec;
    spec.mdat_first = true;
    TrakSpec v = hap_trak();
    v.sample_sizes = {3, 4, 5, 6, 7};
    spec.traks.push_back(v);
    spec.traks.push_back(audio_trak(sound_entry_v2(2, 24, 12, 48000.0), 48000, 10, 6, 5));
    spec.udta = atom("TULV", B().le16(1).u8(1).u8(0).zeros(16).v);
    const Bytes data = build_movie(spec);
    for (size_t n = 0; n <= data.size(); ++n) {
        const Bytes cut(data.begin(), data.begin() + long(n));
        Opened o;
        try {
            o.open(write_file("every_cut.mov", cut));
        } catch (const std::exception&) {
            continue;
        }
        for (const MovSampleRef& s : o.r.video_index)
            ASSERT_LE(s.offset + s.size, n);
    }
}

// ---- sample tables that claim more than the file holds ------------------------

// The file offset of the first mdat byte in build_movie's layout.
constexpr uint64_t kMdatData = 28;

TEST(MovReaderLimits, VideoIndexNeverOutgrowsTheFile)
{
    // Counts are only numbers: a few hundred kilobytes whose 60000 chunks
    // all point at the same bytes (or at bytes shifted by one), with stsz and
    // stts counts of 2^32-1, once grew the index towards 64 GiB.
    constexpr uint32_t kBytes = 300000;
    struct Case {
        const char* name;
        uint64_t step; // between chunk offsets
    } cases[] = {{"same_offset", 0}, {"shifted_by_one", 1}};
    for (const Case& c : cases) {
        MovieSpec spec;
        TrakSpec t = hap_trak();
        t.constant_size = 1;
        t.constant_count = kBytes;
        t.stsz_count = 0xFFFFFFFFu;
        t.stts = {{0xFFFFFFFFu, 1}};
        t.duration = 0xFFFFFFFFu;
        t.stsc_per_chunk = kBytes / 2;
        for (uint64_t i = 0; i < 60000; ++i)
            t.chunk_offsets.push_back(kMdatData + i * c.step);
        spec.traks.push_back(t);
        const fs::path p = write_file(std::string("index_bomb_") + c.name + ".mov", build_movie(spec));
        const testsupport::BoundedRun r = testsupport::run_bounded([&] {
            Opened o;
            o.open(p);
            return "opened with " + std::to_string(o.r.video_index.size()) + " samples";
        });
        std::printf("%s: %s\n", c.name, testsupport::describe(r).c_str());
        EXPECT_TRUE(r.finished && r.threw) << c.name << ": " << testsupport::describe(r);
        EXPECT_NE(r.text.find("Invalid video sample table : more samples than a file of"), std::string::npos)
            << c.name << ": " << r.text;
        EXPECT_LT(r.added_kib, testsupport::kHostileInputMemoryKib) << c.name;
    }
}

TEST(MovReaderLimits, ChunksThatShareBytesStillOpen)
{
    // A still shown 50 times: every chunk points at one 1000-byte frame, so
    // the samples add up to far more bytes than the file has, yet the movie
    // is sound and reads as 50 frames of those bytes.
    MovieSpec spec;
    TrakSpec t = hap_trak();
    t.constant_size = 1000;
    t.constant_count = 1;
    t.stsz_count = 50;
    t.stts = {{50, 1}};
    t.duration = 50;
    t.chunk_offsets.assign(50, kMdatData);
    spec.traks.push_back(t);
    const fs::path p = write_file("shared_chunks.mov", build_movie(spec));
    ASSERT_LT(fs::file_size(p), 50u * 1000u);
    Opened o;
    o.open(p);
    ASSERT_EQ(o.r.frame_count, 50u);
    ASSERT_EQ(o.r.video_index.size(), 50u);
    for (const MovSampleRef& s : o.r.video_index) {
        EXPECT_EQ(s.offset, kMdatData);
        EXPECT_EQ(s.size, 1000u);
    }
    EXPECT_EQ(o.r.status_flags, 0u);
}

TEST(MovReaderLimits, AudioChunkTablesAndFormats)
{
    // The video trak's five samples (100 to 104 bytes) come first in the
    // mdat; the audio trak's frames follow.
    constexpr uint64_t kAudioData = kMdatData + 510;
    constexpr uint32_t kFrames = 20000; // 4 bytes each
    struct Case {
        const char* name;
        Bytes entry;
        uint32_t rate;
        std::vector<uint64_t> chunk_offsets;
        uint32_t frames_per_chunk;
        uint8_t readable;
        uint64_t total_samples;
        const char* message; // printed when the track is refused
    } cases[] = {
        // Two chunks over the same frames: sound, each frame read twice.
        {"shared", sound_entry_v0("sowt", 2, 16, 48000), 48000, {kAudioData, kAudioData}, kFrames, 1,
         2 * kFrames, ""},
        {"bomb", sound_entry_v0("sowt", 2, 16, 48000), 48000, std::vector<uint64_t>(60000, kAudioData), kFrames,
         0, 0, "Invalid audio sample table : more samples than a file of"},
        {"rate_1e9", sound_entry_v2(2, 16, 12, 1e9), 1000000000, {}, kFrames, 0, 0,
         "Unsupported sample rate : 1000000000 Hz (1 to 768000 Hz). File : "},
        {"channels_200", sound_entry_v2(200, 16, 12, 48000.0), 48000, {}, 100, 0, 0,
         "Unsupported channel count : 200 (1 to 64). File : "},
    };
    for (const Case& c : cases) {
        MovieSpec spec;
        spec.traks.push_back(hap_trak());
        TrakSpec a = audio_trak(c.entry, c.rate, kFrames, 4, c.frames_per_chunk);
        a.chunk_offsets = c.chunk_offsets;
        a.duration = 0xFFFFFFFFu;
        spec.traks.push_back(a);
        const fs::path p = write_file(std::string("audio_limits_") + c.name + ".mov", build_movie(spec));
        testing::internal::CaptureStdout();
        const testsupport::BoundedRun r = testsupport::run_bounded([&] {
            Opened o;
            o.open(p);
            const MovAudioTrack& t = o.r.audio_tracks.at(0);
            return std::to_string(t.readable) + " " + std::to_string(t.readable ? t.total_samples : 0) + " " +
                   std::to_string(o.r.frame_count);
        });
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(r.finished && !r.threw) << c.name << ": " << testsupport::describe(r);
        EXPECT_EQ(r.text, std::to_string(c.readable) + " " + std::to_string(c.total_samples) + " 5") << c.name;
        EXPECT_LT(r.added_kib, testsupport::kHostileInputMemoryKib) << c.name;
        if (c.message[0]) {
            EXPECT_NE(printed.find(c.message), std::string::npos) << c.name << ": " << printed;
            if (std::string(c.message).find("File : ") != std::string::npos) {
                EXPECT_NE(printed.find(p.filename().string()), std::string::npos) << c.name;
            }
        }
    }
    // The shared chunks read the same frames twice.
    MovieSpec spec;
    spec.traks.push_back(hap_trak());
    TrakSpec a = audio_trak(sound_entry_v0("sowt", 2, 16, 48000), 48000, kFrames, 4, kFrames);
    a.chunk_offsets = {kAudioData, kAudioData};
    a.duration = 2 * kFrames;
    spec.traks.push_back(a);
    Opened o;
    o.open(write_file("audio_shared_read.mov", build_movie(spec)));
    std::vector<uint8_t> first(4 * 10), second(4 * 10);
    ASSERT_EQ(mov_reader_read_audio(&o.r, first.data(), 0, 5, 10), 10u);
    ASSERT_EQ(mov_reader_read_audio(&o.r, second.data(), 0, kFrames + 5, 10), 10u);
    EXPECT_EQ(first, second);
}

// ---- movies made by FFmpeg ---------------------------------------------------

struct ProbePacket {
    uint64_t pos;
    uint32_t size;
};

std::vector<ProbePacket> probe_video_packets(const fs::path& p)
{
    std::vector<ProbePacket> out;
    std::istringstream in(capture("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size -of csv=p=0 '" +
                                  p.string() + "'"));
    std::string line;
    while (std::getline(in, line)) {
        ProbePacket pk{};
        const size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        pk.size = uint32_t(std::stoul(line.substr(0, comma)));
        pk.pos = std::stoull(line.substr(comma + 1));
        out.push_back(pk);
    }
    return out;
}

TEST(MovReaderFFmpeg, HapVariantsWithChunksAndTimecode)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    struct Case {
        const char* format;
        const char* fourcc;
        uint16_t depth;
    } cases[] = {{"hap", "Hap1", 24}, {"hap_alpha", "Hap5", 32}, {"hap_q", "HapY", 24}};
    for (const Case& c : cases) {
        const fs::path p = tmp_dir() / (std::string("ff_") + c.format + ".mov");
        ASSERT_TRUE(run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 5 -c:v hap -format " +
                        std::string(c.format) + " -chunks 8 -timecode 01:00:00:12 '" + p.string() + "'"));
        Opened o;
        o.open(p);
        EXPECT_EQ(o.r.fourcc, tag(c.fourcc)) << c.format;
        EXPECT_EQ(o.r.depth, c.depth) << c.format;
        EXPECT_EQ(o.r.width, 64u);
        EXPECT_EQ(o.r.height, 48u);
        EXPECT_EQ(o.r.rate_num, 25u);
        EXPECT_EQ(o.r.rate_den, 1u);
        EXPECT_EQ(o.r.variable_frame_rate, 0);
        EXPECT_EQ(o.r.video_readable, 1);
        EXPECT_EQ(o.r.timecode_present, 1);
        EXPECT_EQ(o.r.timecode_start, 90012u) << c.format;
        EXPECT_EQ(o.r.timecode_flags & 1, 0u);
        EXPECT_EQ(o.r.status_flags, 0u);
        const std::vector<ProbePacket> packets = probe_video_packets(p);
        ASSERT_EQ(o.r.frame_count, packets.size()) << c.format;
        ASSERT_EQ(o.r.frame_count, 5u);
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(o.r.video_index[i].offset, packets[i].pos) << c.format << " " << i;
            EXPECT_EQ(o.r.video_index[i].size, packets[i].size) << c.format << " " << i;
        }
        // The first frame read through the index is a HAP frame of 8 chunks.
        std::vector<uint8_t> frame(o.r.video_index[0].size);
        ASSERT_EQ(fseeko(o.r.file, off_t(o.r.video_index[0].offset), SEEK_SET), 0);
        ASSERT_EQ(std::fread(frame.data(), 1, frame.size(), o.r.file), frame.size());
        uint32_t chunks = 0;
        ASSERT_EQ(HapFrameChunkCount(frame.data(), frame.size(), 0, &chunks), HapResult_No_Error) << c.format;
        EXPECT_EQ(chunks, 8u) << c.format;
    }
}

TEST(MovReaderFFmpeg, DropFrameTimecode)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path p = tmp_dir() / "ff_drop.mov";
    ASSERT_TRUE(run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=32x32:rate=30000/1001 -frames:v 3 -c:v hap "
                    "-timecode '00:01:00;02' '" + p.string() + "'"));
    Opened o;
    o.open(p);
    EXPECT_EQ(o.r.rate_num, 30000u);
    EXPECT_EQ(o.r.rate_den, 1001u);
    EXPECT_EQ(o.r.timecode_present, 1);
    EXPECT_EQ(o.r.timecode_flags & 1, 1u);
    EXPECT_EQ(o.r.timecode_start, 1800u); // 00:01:00;02 drops frames 0 and 1 of that minute
}

TEST(MovReaderFFmpeg, ProRes)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    struct Case {
        const char* name;
        const char* args;
        const char* fourcc;
        uint16_t depth;
    } cases[] = {
        {"hq", "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le", "apch", 24},
        {"4444_alpha", "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le", "ap4h", 32},
    };
    for (const Case& c : cases) {
        const fs::path p = tmp_dir() / (std::string("ff_prores_") + c.name + ".mov");
        ASSERT_TRUE(run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=24 -frames:v 3 " +
                        std::string(c.args) + " '" + p.string() + "'"));
        Opened o;
        o.open(p);
        EXPECT_EQ(o.r.fourcc, tag(c.fourcc)) << c.name;
        EXPECT_EQ(o.r.depth, c.depth) << c.name;
        EXPECT_EQ(o.r.rate_num, 24u);
        EXPECT_EQ(o.r.width, 64u);
        EXPECT_EQ(o.r.height, 48u);
        const std::vector<ProbePacket> packets = probe_video_packets(p);
        ASSERT_EQ(o.r.frame_count, packets.size()) << c.name;
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(o.r.video_index[i].offset, packets[i].pos);
            EXPECT_EQ(o.r.video_index[i].size, packets[i].size);
        }
    }
}

TEST(MovReaderFFmpeg, DnxhrKindFromTheFirstFrame)
{
    REQUIRE_TOOLS("ffmpeg");
    struct Case {
        const char* profile;
        const char* pix_fmt;
        uint32_t sub_codec;
    } cases[] = {{"dnxhr_hq", "yuv422p", 4}, {"dnxhr_hqx", "yuv422p10le", 5}, {"dnxhr_444", "yuv444p10le", 8}};
    for (const Case& c : cases) {
        const fs::path p = tmp_dir() / (std::string("ff_") + c.profile + ".mov");
        ASSERT_TRUE(run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=256x128:rate=25 -frames:v 2 -c:v dnxhd "
                        "-profile:v " + std::string(c.profile) + " -pix_fmt " + c.pix_fmt + " '" + p.string() + "'"));
        Opened o;
        o.open(p);
        EXPECT_EQ(o.r.fourcc, tag("AVdh")) << c.profile;
        EXPECT_EQ(o.r.video_readable, 1) << c.profile;
        EXPECT_EQ(o.r.frame_count, 2u) << c.profile;
        EXPECT_EQ(o.r.sub_codec, c.sub_codec) << c.profile;
    }
}

const char* ffmpeg_raw_format(PcmCodec c)
{
    switch (c) {
    case PcmCodec_U8: return "u8";
    case PcmCodec_S16LE: return "s16le";
    case PcmCodec_S16BE: return "s16be";
    case PcmCodec_S24LE: return "s24le";
    case PcmCodec_S24BE: return "s24be";
    case PcmCodec_S32LE: return "s32le";
    case PcmCodec_S32BE: return "s32be";
    case PcmCodec_F32LE: return "f32le";
    case PcmCodec_F32BE: return "f32be";
    case PcmCodec_F64LE: return "f64le";
    case PcmCodec_F64BE: return "f64be";
    default: return nullptr;
    }
}

TEST(MovReaderFFmpeg, PcmTracksReadSampleAccurately)
{
    REQUIRE_TOOLS("ffmpeg");
    const std::string stereo = "aevalsrc=exprs=0.9*sin(440*2*PI*t)|0.5*sin(660*2*PI*t):s=48000:d=1";
    const std::string surround =
        "aevalsrc=exprs=0.9*sin(440*2*PI*t)|0.5*sin(660*2*PI*t)|0.3*sin(100*2*PI*t)|0.1*sin(50*2*PI*t)|"
        "0.2*sin(880*2*PI*t)|0.7*sin(1000*2*PI*t):s=48000:d=1:channel_layout=5.1";
    struct Case {
        const char* codec;
        bool surround;
        PcmCodec expect;
        uint32_t bits;
    } cases[] = {
        {"pcm_s16le", false, PcmCodec_S16LE, 16}, {"pcm_s16be", false, PcmCodec_S16BE, 16},
        {"pcm_s24le", false, PcmCodec_S24LE, 24}, {"pcm_s32le", false, PcmCodec_S32LE, 32},
        {"pcm_f32le", false, PcmCodec_F32LE, 32}, {"pcm_f64be", false, PcmCodec_F64BE, 64},
        {"pcm_s16le", true, PcmCodec_S16LE, 16},  {"pcm_s24le", true, PcmCodec_S24LE, 24},
        {"pcm_f32le", true, PcmCodec_F32LE, 32},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.codec) + (c.surround ? "_51" : "_stereo");
        const fs::path p = tmp_dir() / ("ff_" + name + ".mov");
        ASSERT_TRUE(run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=32x32:rate=25 -f lavfi -i '" +
                        (c.surround ? surround : stereo) + "' -frames:v 25 -c:v hap -c:a " + c.codec + " '" +
                        p.string() + "'"))
            << name;
        Opened o;
        o.open(p);
        ASSERT_EQ(o.r.audio_track_count, 1u) << name;
        const MovAudioTrack& t = o.r.audio_tracks[0];
        const uint32_t channels = c.surround ? 6 : 2;
        EXPECT_EQ(t.readable, 1) << name;
        EXPECT_EQ(t.channels, channels) << name;
        EXPECT_EQ(t.sample_rate, 48000u) << name;
        EXPECT_EQ(t.bits_per_channel, c.bits) << name;
        const PcmCodec codec = mov_audio_track_pcm_codec(&t);
        EXPECT_EQ(codec, c.expect) << name;
        const char* raw = ffmpeg_raw_format(codec);
        ASSERT_NE(raw, nullptr) << name;

        const fs::path ref = tmp_dir() / ("ff_" + name + ".raw");
        ASSERT_TRUE(run("ffmpeg -nostdin -v error -y -i '" + p.string() + "' -map 0:a:0 -c:a pcm_" + raw + " -f " + raw +
                        " '" + ref.string() + "'"));
        const Bytes expect = read_file(ref);
        std::vector<uint8_t> got(t.total_samples * t.bytes_per_frame);
        // Read in uneven pieces to cross chunk borders at odd places.
        uint64_t at = 0;
        while (at < t.total_samples) {
            const uint64_t n = mov_reader_read_audio(&o.r, got.data() + at * t.bytes_per_frame, 0, at, 12345);
            ASSERT_GT(n, 0u);
            at += n;
        }
        // Every frame FFmpeg extracts, and no more.
        ASSERT_GT(t.total_samples, 40000u) << name;
        ASSERT_EQ(got.size(), expect.size()) << name;
        EXPECT_TRUE(got == Bytes(expect)) << name;
    }
}

// ---- movies made by our own writer ---------------------------------------------

TEST(MovReaderOwn, ReadsWhatTheWriterWrote)
{
    const fs::path p = tmp_dir() / "own.mov";
    MovMuxer m;
    TulvoMetadata meta;
    meta.enabled = 1;
    meta.alpha_mode = 2;
    meta.crop_flag = 1;
    meta.display_width = 128;
    meta.display_height = 96;
    meta.crop_x = 16;
    meta.crop_y = 8;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int16_t> audio(2 * 48000 * 2 + 2 * 1000);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = int16_t(i * 7);
    try {
        mov_muxer_init(&m, p, 64, 48, 32, 25, 1, "Hap5", 0, 1.0f, 1, 1234, 0);
        mov_muxer_set_metadata(&m, meta);
        mov_muxer_set_audio_tracks(&m, 2, 48000, 16, 2, 0, 0);
        for (int i = 0; i < 50; ++i) {
            frames.emplace_back(100 + i, uint8_t(i));
            mov_muxer_add_video_frame(&m, frames.back().data(), uint32_t(frames.back().size()));
        }
        for (uint32_t track = 0; track < 2; ++track)
            mov_muxer_add_audio_samples(&m, audio.data(), int64_t(audio.size() / 2), track);
        mov_muxer_finish(&m);
    } catch (const std::exception& e) {
        mov_muxer_destroy(&m);
        FAIL() << "movie writer failed: " << e.what();
    }
    const std::vector<uint64_t> offsets = m.sample_offsets;
    mov_muxer_destroy(&m);

    Opened o;
    o.open(p);
    EXPECT_EQ(o.r.fourcc, tag("Hap5"));
    EXPECT_EQ(o.r.width, 64u);
    EXPECT_EQ(o.r.height, 48u);
    EXPECT_EQ(o.r.depth, 32u);
    EXPECT_EQ(o.r.rate_num, 25u);
    EXPECT_EQ(o.r.rate_den, 1u);
    ASSERT_EQ(o.r.frame_count, 50u);
    for (uint32_t i = 0; i < 50; ++i) {
        EXPECT_EQ(o.r.video_index[i].offset, offsets[i]);
        EXPECT_EQ(o.r.video_index[i].size, 100u + i);
    }
    EXPECT_EQ(o.r.timecode_present, 1);
    EXPECT_EQ(o.r.timecode_start, 1234u);
    EXPECT_EQ(o.r.metadata_found, 1);
    EXPECT_EQ(o.r.metadata_alpha_mode, 2);
    EXPECT_EQ(o.r.metadata_crop_flag, 1);
    EXPECT_EQ(o.r.display_width, 128u);
    EXPECT_EQ(o.r.display_height, 96u);
    EXPECT_EQ(o.r.crop_x, 16u);
    EXPECT_EQ(o.r.crop_y, 8u);
    EXPECT_EQ(o.r.alfa_code, kMovAlfaStraight);

    ASSERT_EQ(o.r.audio_track_count, 2u);
    for (uint32_t track = 0; track < 2; ++track) {
        const MovAudioTrack& t = o.r.audio_tracks[track];
        EXPECT_EQ(t.readable, 1);
        EXPECT_EQ(mov_audio_track_pcm_codec(&t), PcmCodec_S16LE);
        EXPECT_EQ(t.samples_per_leading_chunk, 48000u);
        // Two seconds of video: the track is padded to the video's length.
        EXPECT_EQ(t.total_samples, 2u * 48000u);
        std::vector<int16_t> got(2 * 1000);
        ASSERT_EQ(mov_reader_read_audio(&o.r, got.data(), track, 47500, 1000), 1000u);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], audio[2 * 47500 + i]) << track << " " << i;
    }
}

} // namespace
