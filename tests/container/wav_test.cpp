// WAV reader and writer: files made by sox and FFmpeg read sample by sample,
// hand-made headers for the parsing rules, the writer checked by soxi and by
// our own reader, and the 64-bit form for data of 4 GiB and more.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "container/wav_reader.h"
#include "container/wav_writer.h"
#include "tests/bounded_run.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds little-endian byte strings for the hand-made files. Calls chain because the methods
// return the object itself; a chain ends by reading v, which is copied out before the temporary is
// gone. Integers are split by shifts, so the bytes come out the same on any host.
struct L {
    Bytes v;
    L& u16(uint16_t x) { v.push_back(uint8_t(x)); v.push_back(uint8_t(x >> 8)); return *this; }
    L& u32(uint32_t x) { for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i))); return *this; }
    // Low half first, which keeps the eight bytes little-endian as a whole.
    L& u64(uint64_t x) { u32(uint32_t(x)); return u32(uint32_t(x >> 32)); }
    L& s(const std::string& t) { v.insert(v.end(), t.begin(), t.end()); return *this; }
    L& raw(const Bytes& b) { v.insert(v.end(), b.begin(), b.end()); return *this; }
    L& chunk(const std::string& id, const Bytes& payload)
    {
        // The size field holds the payload's real length, without the pad byte added below. Bytes
        // "abc" give a size of 3 but take 8 + 3 + 1 = 12 bytes. Cases that need a false size, such
        // as 0xFFFFFFFF, spell out the header with s() and u32() instead.
        s(id).u32(uint32_t(payload.size())).raw(payload);
        if (payload.size() & 1)
            v.push_back(0);
        return *this;
    }
};

// Payload of a 16-byte fmt chunk, without its id and size. Two channels of 16 bits at 48000 Hz
// give a byte rate of 192000 and a frame of 4 bytes. The values are not checked, so the refusal
// tests can pass a tag or bit depth that the reader must turn down.
Bytes fmt_pcm(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    return L().u16(tag).u16(channels).u32(rate).u32(rate * channels * bits / 8).u16(uint16_t(channels * bits / 8))
        .u16(bits).v;
}

// The 16 bytes of fmt_pcm with tag 0xFFFE, then an extension whose size field says 22: 2 + 4 + 2 +
// 14 bytes, 40 in all. The real sample format is in sub (1 integer, 3 float), so the reader has to
// look past the first tag.
Bytes fmt_extensible(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t sub)
{
    // The explicit length 14 is needed: the literal starts with a zero byte, and a string built
    // from the bare pointer would be empty.
    return L().raw(fmt_pcm(0xFFFE, channels, rate, bits)).u16(22).u16(bits).u32(0x3F).u16(sub)
        .s(std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14)).v;
}

Bytes riff(const Bytes& chunks, const char* kind = "RIFF")
{
    // The size field counts the four bytes of "WAVE" plus the chunks, but not the eight bytes
    // before it. The real size is written for RF64 as well.
    return L().s(kind).u32(uint32_t(chunks.size() + 4)).s("WAVE").raw(chunks).v;
}

// Test samples in which neighbouring bytes differ, so a shifted or swapped read shows up: 1, 14,
// 27, 40 and so on, modulo 256. The pattern repeats after 256 bytes.
Bytes counting(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 13 + 1);
    return b;
}

// Creating a directory that already exists is no error, so each test can call this without caring
// which one runs first. The tests share the directory, which is why file names carry a prefix for
// the test or the case.
fs::path tmp_dir()
{
    const fs::path p = fs::path(VANTOREL_TEST_TMP) / "wav";
    fs::create_directories(p);
    return p;
}

fs::path write_file(const std::string& name, const Bytes& data)
{
    return testsupport::write_file(tmp_dir() / name, data);
}

using testsupport::capture;
using testsupport::read_file;
using testsupport::thrown_text;


// Goes through the shell, so paths inside cmd must already be quoted. A nonzero exit status counts
// as failure.
bool run(const std::string& cmd)
{
    return std::system(cmd.c_str()) == 0;
}

// Ties a WavReader to a scope. Init comes first, so that the close in the destructor has a defined
// state to work on even when open threw or was not called. Some tests also close by hand, so close
// must stand being called twice.
struct Reader {
    WavReader r;
    Reader() { wav_reader_init(&r); }
    ~Reader() { wav_reader_close(&r); }
};

// Turns the outcome of an open into text that can be compared: the exception's message, or an
// empty string if the file opened. The reader is closed on both paths.
std::string open_error(const fs::path& p)
{
    Reader rd;
    try {
        wav_reader_open(&rd.r, p);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Reads the whole data region in blocks of 7777 frames and relies on the reader to shorten the
// last one: 48000 frames take six full reads and one of 1338. The buffer is sized from
// sample_count, so a reader that returned more than is left would write past its end. A read of 0
// ends the loop and leaves the rest zero.
Bytes read_all(WavReader* r)
{
    Bytes out(r->sample_count * r->bytes_per_frame);
    uint64_t at = 0;
    while (at < r->sample_count) {
        const uint64_t n = wav_reader_read_samples(r, out.data() + at * r->bytes_per_frame, at, 7777);
        if (n == 0)
            break;
        at += n;
    }
    return out;
}

// ---- hand-made headers -------------------------------------------------------

TEST(WavReader, ParsesHeaders)
{
    const Bytes data12 = counting(12);
    struct Case {
        const char* name;
        Bytes file;
        uint16_t channels, bits;
        uint8_t is_float, rf64;
        uint32_t rate;
        // Expected whole frames in the data present. Twelve bytes of stereo 24-bit give 12 / 6 =
        // 2; in short_data, ten bytes with 4-byte frames give 2 and the last two bytes are
        // dropped.
        uint64_t frames;
        PcmCodec codec;
    } cases[] = {
        {"s24_96k", riff(L().chunk("fmt ", fmt_pcm(1, 2, 96000, 24)).chunk("data", data12).v), 2, 24, 0, 0, 96000,
         2, PcmCodec_S24LE},
        {"u8", riff(L().chunk("fmt ", fmt_pcm(1, 1, 8000, 8)).chunk("data", data12).v), 1, 8, 0, 0, 8000, 12,
         PcmCodec_U8},
        {"float64", riff(L().chunk("fmt ", fmt_pcm(3, 1, 44100, 64)).chunk("data", data12).v), 1, 64, 1, 0, 44100, 1,
         PcmCodec_F64LE},
        {"ext_float", riff(L().chunk("fmt ", fmt_extensible(3, 48000, 32, 3)).chunk("data", data12).v), 3, 32, 1, 0,
         48000, 1, PcmCodec_F32LE},
        {"ext_int", riff(L().chunk("fmt ", fmt_extensible(6, 48000, 16, 1)).chunk("data", data12).v), 6, 16, 0, 0,
         48000, 1, PcmCodec_S16LE},
        // Odd-sized chunks are followed by a pad byte.
        {"odd_list", riff(L().chunk("LIST", Bytes{'a', 'b', 'c'}).chunk("fmt ", fmt_pcm(1, 1, 48000, 16))
                              .chunk("junk", Bytes(5, 0)).chunk("data", data12).v),
         1, 16, 0, 0, 48000, 6, PcmCodec_S16LE},
        // The data chunk claims more than the file holds: the frames present.
        {"short_data", riff(L().chunk("fmt ", fmt_pcm(1, 2, 48000, 16)).s("data").u32(1000).raw(Bytes(10, 1)).v),
         2, 16, 0, 0, 48000, 2, PcmCodec_S16LE},
        // A damaged chunk after fmt and data only ends the walk.
        {"damaged_tail", riff(L().chunk("fmt ", fmt_pcm(1, 1, 48000, 16)).chunk("data", data12)
                                  .chunk("fmt ", Bytes(4, 0)).v),
         1, 16, 0, 0, 48000, 6, PcmCodec_S16LE},
        {"rf64", riff(L().chunk("ds64", L().u64(0).u64(12).u64(6).u32(0).v).chunk("fmt ", fmt_pcm(1, 1, 48000, 16))
                          .s("data").u32(0xFFFFFFFF).raw(data12).v, "RF64"),
         1, 16, 0, 1, 48000, 6, PcmCodec_S16LE},
    };
    for (const Case& c : cases) {
        const fs::path p = write_file(std::string("hdr_") + c.name + ".wav", c.file);
        Reader rd;
        // An assertion that ends the test, because the fields checked below mean nothing if the
        // open failed.
        ASSERT_NO_THROW(wav_reader_open(&rd.r, p)) << c.name;
        EXPECT_EQ(rd.r.channels, c.channels) << c.name;
        EXPECT_EQ(rd.r.bits_per_sample, c.bits) << c.name;
        EXPECT_EQ(rd.r.is_float, c.is_float) << c.name;
        EXPECT_EQ(rd.r.rf64, c.rf64) << c.name;
        EXPECT_EQ(rd.r.sample_rate, c.rate) << c.name;
        EXPECT_EQ(rd.r.sample_count, c.frames) << c.name;
        EXPECT_EQ(rd.r.bytes_per_frame, uint64_t(c.channels) * c.bits / 8) << c.name;
        EXPECT_EQ(wav_reader_pcm_codec(&rd.r), c.codec) << c.name;
        // The division is done in double and narrowed once at the end; the comparison allows for
        // the rounding of a float.
        EXPECT_FLOAT_EQ(rd.r.duration, float(double(c.frames) / c.rate)) << c.name;
        // The samples are the data chunk's first bytes, as stored.
        const Bytes got = read_all(&rd.r);
        // The name is compared as a std::string because comparing two char pointers would compare
        // addresses. The conditional yields a temporary vector in both cases, and binding it to
        // the const reference keeps it alive to the end of the loop body.
        const Bytes& src = c.name == std::string("short_data") ? Bytes(10, 1) : data12;
        // Compares as many bytes as were read, so got must not be longer than src. For short_data
        // that is 8 of the 10 bytes.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), src.begin())) << c.name;
    }
}

TEST(WavReader, RefusesBrokenFiles)
{
    const Bytes data = counting(8);
    // A complete chunk with id and size, unlike the result of fmt_pcm, so the cases insert it with
    // raw() and not with chunk().
    const Bytes fmt = L().chunk("fmt ", fmt_pcm(1, 2, 48000, 16)).v;
    struct Case {
        const char* name;
        Bytes file;
        // The full message, compared exactly, so rewording an error in the reader means changing
        // it here too. Several faults share one text: an unsupported tag, 12-bit samples and a
        // ds64 table that is cut short are all reported as a missing FMT chunk.
        const char* error;
    } cases[] = {
        {"tiny", Bytes(43, 0), "Not enough bytes in wav file"},
        {"not_riff", L().s("RIFX").u32(0).s("WAVE").raw(Bytes(40, 0)).v, "Not a riff/rf64 file"},
        {"not_wave", L().s("RIFF").u32(0).s("AVI ").raw(Bytes(40, 0)).v, "Not a wav file"},
        {"empty_data", riff(L().chunk("fmt ", fmt_pcm(1, 2, 48000, 16)).chunk("data", {}).v),
         "Can't calculate data samples count"},
        {"no_fmt", riff(L().chunk("LIST", Bytes(20, 0)).chunk("data", data).v), "Can't find valid FMT Chunk"},
        {"no_data", riff(L().raw(fmt).chunk("LIST", Bytes(20, 0)).v), "Can't find valid DATA Chunk"},
        {"adpcm", riff(L().chunk("fmt ", fmt_pcm(2, 2, 48000, 16)).chunk("data", data).v),
         "Can't find valid FMT Chunk"},
        {"bits_12", riff(L().chunk("fmt ", fmt_pcm(1, 2, 48000, 12)).chunk("data", data).v),
         "Can't find valid FMT Chunk"},
        // RF64 with its ds64 after the data: the data chunk cannot be sized.
        {"rf64_order", riff(L().raw(fmt).s("data").u32(0xFFFFFFFF).raw(data)
                                .chunk("ds64", L().u64(0).u64(8).u64(2).u32(0).v).v, "RF64"),
         "Can't find valid DATA Chunk"},
                // The data chunk cannot be sized without ds64: the walk ends there.
        {"rf64_no_ds64", riff(L().raw(fmt).chunk("data", data).v, "RF64"), "Can't find valid DATA Chunk"},
        {"rf64_table", riff(L().chunk("ds64", L().u64(0).u64(8).u64(2).u32(1).u64(0).v).raw(fmt)
                                .chunk("data", data).v, "RF64"),
         "Can't find valid FMT Chunk"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(open_error(write_file(std::string("bad_") + c.name + ".wav", c.file)), c.error) << c.name;
    }
    // rfind with position 0 can match at the start only, which makes this a prefix test. The rest
    // of the message is left open.
    EXPECT_EQ(open_error(tmp_dir() / "missing.wav").rfind("Can't open file for read : ", 0), 0u);
}

TEST(WavReader, FormatsBeyondTheAudioChainAreRefusedWithTheFileName)
{
    // Buffers downstream hold a second per block: a rate of 1e9 once cost
    // 3.9 GB before anything was read.
    struct Case {
        // Limits are tested in pairs, the last accepted value and the first refused one: 768000
        // and 768001 Hz, 64 and 65 channels.
        const char* name;
        uint16_t channels;
        uint32_t rate;
        const char* error; // empty: opens
    } cases[] = {
        {"rate_1e9", 2, 1000000000, "Unsupported sample rate : 1000000000 Hz (1 to 768000 Hz)"},
        {"rate_768001", 2, 768001, "Unsupported sample rate : 768001 Hz (1 to 768000 Hz)"},
        {"rate_768000", 2, 768000, ""},
        {"rate_1", 2, 1, ""},
        {"channels_65", 65, 48000, "Unsupported channel count : 65 (1 to 64)"},
        {"channels_64", 64, 48000, ""},
    };
    for (const Case& c : cases) {
        // Two bytes per sample times ten gives ten frames whatever the channel count, so an
        // accepted file must report "10".
        const fs::path p = write_file(std::string("limit_") + c.name + ".wav",
                                      riff(L().chunk("fmt ", fmt_pcm(1, c.channels, c.rate, 16))
                                               .chunk("data", counting(size_t(c.channels) * 2 * 10)).v));
        // The open runs under limits on time and memory, so a reader that allocates by the
        // header's rate fails the test and does not take the test program down. The text that
        // comes back is either the frame count or the message of the exception.
        const testsupport::BoundedRun r = testsupport::run_bounded([&] {
            Reader rd;
            wav_reader_open(&rd.r, p);
            return std::to_string(rd.r.sample_count);
        });
        // Checked first, since the memory figure and the text say something about the reader only
        // if the run came to its end.
        ASSERT_TRUE(r.finished) << c.name << ": " << testsupport::describe(r);
        EXPECT_LT(r.added_kib, testsupport::kHostileInputMemoryKib) << c.name;
        if (c.error[0]) {
            EXPECT_EQ(r.text, std::string(c.error) + ". File : " + p.string()) << c.name;
        } else {
            EXPECT_FALSE(r.threw) << c.name << ": " << r.text;
            EXPECT_EQ(r.text, "10") << c.name;
        }
    }
}

// The 200 bytes are 100 mono 16-bit frames, numbered 0 to 99. A read that runs over the end is
// shortened, a count of zero gives zero, but a start equal to the frame count is an error and not
// an empty read.
TEST(WavReader, ReadLimits)
{
    const fs::path p = write_file("limits.wav", riff(L().chunk("fmt ", fmt_pcm(1, 1, 48000, 16))
                                                     .chunk("data", counting(200)).v));
    Reader rd;
    wav_reader_open(&rd.r, p);
    ASSERT_EQ(rd.r.sample_count, 100u);
    uint8_t buf[64];
    // Frames 96 to 99 are left, so 4 of the 10 asked for come back.
    EXPECT_EQ(wav_reader_read_samples(&rd.r, buf, 96, 10), 4u);
    EXPECT_EQ(wav_reader_read_samples(&rd.r, buf, 5, 0), 0u);
    try {
        wav_reader_read_samples(&rd.r, buf, 100, 1);
        // Reached if the read did not throw; without it a missing exception would pass unnoticed.
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Can't read samples (invalid start sample : 100 ; Max samples count : 100");
    }
}

// Four threads share one reader, each with its own buffer. Reads that moved a common file position
// without protection would hand one thread the bytes of another, and the comparison with the
// source would show it.
TEST(WavReader, ReadsFromSeveralThreadsAtOnce)
{
    const Bytes samples = counting(4 * 20000);
    const fs::path p = write_file("threads.wav", riff(L().chunk("fmt ", fmt_pcm(1, 2, 48000, 16))
                                                      .chunk("data", samples).v));
    Reader rd;
    wav_reader_open(&rd.r, p);
    // The threads count mismatches here and the main thread makes the single assertion after the
    // joins.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            Bytes buf(4 * 300);
            for (uint64_t i = 0; i < 200; ++i) {
                // Spreads the starts so the threads jump back and forth in different places:
                // thread 0 begins at 0, 7919, 15838 and 4757, thread 1 at 9729. The modulus keeps
                // start + 300 below 20000 frames, so each read must return the full 300.
                const uint64_t start = (i * 7919 + uint64_t(t) * 104729) % 19000;
                const uint64_t n = wav_reader_read_samples(&rd.r, buf.data(), start, 300);
                if (n != 300 || !std::equal(buf.begin(), buf.end(), samples.begin() + long(start * 4)))
                    ++wrong;
            }
        });
    // The threads hold references to rd, samples and wrong, so they must have ended before the
    // count is read and those objects go out of scope.
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Cuts a 156-byte RF64 file at each length from 0 to the whole. Its samples start at byte 116, so
// the cuts fall in the RIFF header, in each chunk header, in the payloads, on the pad byte and
// inside frames. A cut file may be refused or may open with fewer frames.
TEST(WavReader, EveryTruncationIsHandled)
{
    const Bytes file = riff(L().chunk("ds64", L().u64(0).u64(40).u64(10).u32(0).v).chunk("LIST", Bytes(3, 7))
                                .chunk("fmt ", fmt_extensible(2, 48000, 16, 1)).s("data").u32(0xFFFFFFFF)
                                .raw(counting(40)).v,
                            "RF64");
    for (size_t n = 0; n <= file.size(); ++n) {
        // Declared inside the loop so that the file is closed before the next round writes over
        // the same name.
        Reader rd;
        try {
            wav_reader_open(&rd.r, write_file("every_cut.wav", Bytes(file.begin(), file.begin() + long(n))));
        } catch (const std::exception&) {
            continue;
        }
        // The ds64 chunk still claims 40 bytes of data after a cut, so this holds only if the
        // frame count is bounded by the real file length. With 120 bytes kept, one 4-byte frame is
        // the most that fits.
        ASSERT_LE(rd.r.data_offset + rd.r.sample_count * rd.r.bytes_per_frame, n);
        // The bytes are not compared here; reading back all the frames the reader promised must
        // simply not throw.
        read_all(&rd.r);
    }
}

// ---- files made by sox and FFmpeg ----------------------------------------------

TEST(WavReaderTools, MatchesWhatTheToolsExtract)
{
    REQUIRE_TOOLS("sox", "ffmpeg");
    struct Case {
        const char* name;
        std::string make;     // writes %o
        // Used both as the container format and, after "pcm_", as the codec name. It has to match
        // the stored format, otherwise FFmpeg would convert the samples and the byte comparison
        // would fail.
        const char* raw;      // FFmpeg's raw format of the samples as stored
        uint16_t channels, bits;
        uint8_t is_float, rf64;
    } cases[] = {
        {"sox_s16", "sox -n -r 48000 -c 2 -b 16 %o synth 1 sine 440 sine 660", "s16le", 2, 16, 0, 0},
        {"sox_s24", "sox -n -r 44100 -c 2 -b 24 %o synth 1 sine 440 sine 660", "s24le", 2, 24, 0, 0},
        {"sox_s32", "sox -n -r 48000 -c 1 -b 32 %o synth 1 sine 440", "s32le", 1, 32, 0, 0},
        {"sox_f32", "sox -n -r 48000 -c 2 -e floating-point -b 32 %o synth 1 sine 440 sine 660", "f32le", 2, 32, 1, 0},
        {"sox_ext_6ch", "sox -n -r 48000 -c 6 -b 16 %o synth 1 sine 100 sine 200 sine 300 sine 400 sine 500 sine 600",
         "s16le", 6, 16, 0, 0},
        {"ff_s16_list", "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:r=48000:d=1 -ac 2 -c:a pcm_s16le "
                        "-metadata title=odd %o", "s16le", 2, 16, 0, 0},
        {"ff_s24_ext_4ch", "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:r=48000:d=1 -ac 4 -c:a pcm_s24le %o", "s24le",
         4, 24, 0, 0},
        {"ff_f64", "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:r=48000:d=1 -c:a pcm_f64le %o", "f64le", 1, 64, 1, 0},
        {"ff_rf64", "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:r=48000:d=1 -ac 2 -c:a pcm_s16le -rf64 always %o",
         "s16le", 2, 16, 0, 1},
    };
    for (const Case& c : cases) {
        const fs::path p = tmp_dir() / (std::string(c.name) + ".wav");
        std::string cmd = c.make;
        // Replaces the two characters of %o by the path in single quotes, so each command must
        // contain the placeholder.
        cmd.replace(cmd.find("%o"), 2, "'" + p.string() + "'");
        ASSERT_TRUE(run(cmd)) << c.name;
        const fs::path ref = tmp_dir() / (std::string(c.name) + ".raw");
        ASSERT_TRUE(run("ffmpeg -nostdin -v error -y -i '" + p.string() + "' -c:a pcm_" + c.raw + " -f " + c.raw + " '" +
                        ref.string() + "'"))
            << c.name;
        const Bytes expect = read_file(ref);

        Reader rd;
        ASSERT_NO_THROW(wav_reader_open(&rd.r, p)) << c.name;
        EXPECT_EQ(rd.r.channels, c.channels) << c.name;
        EXPECT_EQ(rd.r.bits_per_sample, c.bits) << c.name;
        EXPECT_EQ(rd.r.is_float, c.is_float) << c.name;
        EXPECT_EQ(rd.r.rf64, c.rf64) << c.name;
        const Bytes got = read_all(&rd.r);
        // The size must agree first; the comparison of the cut file below also relies on expect
        // holding all the samples.
        ASSERT_EQ(got.size(), expect.size()) << c.name;
        EXPECT_TRUE(got == expect) << c.name;

        // Cut mid-frame: every complete frame before the cut, no more.
        const uint64_t cut_frames = rd.r.sample_count / 2;
        // One byte into the next frame. A second of 48 kHz sound has 48000 frames, so 24000 are
        // kept plus a stray byte, while the header still claims them all. The count must therefore
        // come from the file's length, and the stray byte must not add a frame.
        const uint64_t cut_size = rd.r.data_offset + cut_frames * rd.r.bytes_per_frame + 1;
        // The values needed from rd have been taken by now. The destructor closes it once more at
        // the end of the round.
        wav_reader_close(&rd.r);
        const fs::path cut = tmp_dir() / (std::string(c.name) + "_cut.wav");
        fs::copy_file(p, cut, fs::copy_options::overwrite_existing);
        fs::resize_file(cut, cut_size);
        Reader rc;
        ASSERT_NO_THROW(wav_reader_open(&rc.r, cut)) << c.name;
        EXPECT_EQ(rc.r.sample_count, cut_frames) << c.name;
        const Bytes part = read_all(&rc.r);
        EXPECT_TRUE(std::equal(part.begin(), part.end(), expect.begin())) << c.name;
    }
}

// ---- writer -----------------------------------------------------------------------

struct Writer {
    WavWriter w;
    Writer() { wav_writer_init(&w); }
    // Finish can throw, and an exception leaving a destructor would end the program, so it is
    // swallowed here. Tests that care about the result of finish call it themselves or use a bare
    // WavWriter. Finish must also accept a writer that was never opened and one that is already
    // finished.
    ~Writer()
    {
        try {
            wav_writer_finish(&w);
        } catch (const std::exception&) {
        }
    }
};

// Each byte is widened before the shift, as a top byte of 0x80 or more would not fit a signed int
// when shifted by 24. There is no range check: the vector must reach at least at + 4.
uint32_t le32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

uint16_t le16(const Bytes& b, size_t at)
{
    return uint16_t(b[at] | (b[at + 1] << 8));
}

uint64_t le64(const Bytes& b, size_t at)
{
    return le32(b, at) | (uint64_t(le32(b, at + 4)) << 32);
}

TEST(WavWriter, ParameterChecks)
{
    struct Case {
        // Here bytes is the size of one sample, not of a frame.
        uint8_t channels, bytes;
        uint32_t rate;
        uint8_t is_float;
        // A null pointer marks parameters that must be accepted.
        const char* error;
    } cases[] = {
        {0, 2, 48000, 0, "Invalid channels count : 0"},
        {2, 3, 48000, 1, "Unsupported quantification float (32 bits f (4) supporte) : 3"},
        {2, 1, 48000, 0, "Unsupported quantification (16 bits i (2), 24 bits i (3), 32 bits i (4) supporte) : 1"},
        {2, 2, 96000, 0, "Unsupported frequence (44100, 48000 supportes) : 96000"},
        {2, 4, 44100, 1, nullptr},
    };
    for (const Case& c : cases) {
        Writer w;
        try {
            wav_writer_set_params(&w.w, c.channels, c.bytes, c.rate, c.is_float);
            EXPECT_EQ(c.error, nullptr);
        } catch (const std::runtime_error& e) {
            // Ends the test with the unexpected message before the string comparison is given a
            // null pointer.
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    Writer w;
    wav_writer_set_params(&w.w, 2, 2, 48000, 0);
    wav_writer_alloc_buffer(&w.w, 1);
    // One and a half stereo 16-bit frames. The writer takes whole frames only, so a block of six
    // bytes is refused.
    const uint8_t six[6] = {};
    try {
        wav_writer_add_samples(&w.w, six, 6);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid interleaved data size : 6 (Non multiple de channels * quantif : 4)");
    }
    // Parameters but no buffer: four bytes are a valid frame, so the refusal is due to the missing
    // buffer.
    Writer nobuf;
    wav_writer_set_params(&nobuf.w, 2, 2, 48000, 0);
    EXPECT_THROW(wav_writer_add_samples(&nobuf.w, six, 4), std::runtime_error);
    EXPECT_THROW(wav_writer_open(&nobuf.w, tmp_dir() / "no_such_dir" / "x.wav"), std::runtime_error);
    // Samples beyond the buffer with no file open are refused, not written
    // through a null stream.
    Writer unopened;
    wav_writer_set_params(&unopened.w, 1, 2, 44100, 0);
    wav_writer_alloc_buffer(&unopened.w, 1);
    // Exactly one second of mono 16-bit sound, 88200 bytes, which fills the buffer. The first add
    // succeeds without a file because nothing has to leave memory yet; the next two bytes force a
    // write.
    const Bytes block = counting(44100 * 2);
    wav_writer_add_samples(&unopened.w, block.data(), block.size());
    EXPECT_THROW(wav_writer_add_samples(&unopened.w, block.data(), 2), std::runtime_error);
}

TEST(WavWriter, WritesFilesThatToolsAndReaderAccept)
{
    struct Case {
        const char* name;
        uint8_t channels, bytes;
        uint32_t rate;
        uint8_t is_float;
        uint32_t frames;
        // An 80-byte header plus the samples: 48000 frames of 4 bytes give 192080.
        uint64_t file_size;
    } cases[] = {
        {"stereo_s16_48k", 2, 2, 48000, 0, 48000, 192080},
        {"mono_f32_44k", 1, 4, 44100, 1, 44100, 176480},
        {"s24_6ch_48k", 6, 3, 48000, 0, 12000, 80 + 12000 * 18},
    };
    for (const Case& c : cases) {
        const fs::path p = tmp_dir() / (std::string("out_") + c.name + ".wav");
        const uint64_t frame = uint64_t(c.channels) * c.bytes;
        const Bytes samples = counting(c.frames * frame);
        {
            Writer w;
            wav_writer_set_params(&w.w, c.channels, c.bytes, c.rate, c.is_float);
            wav_writer_alloc_buffer(&w.w, 1);
            wav_writer_open(&w.w, p);
            // Uneven blocks that cross the buffer's end.
            uint64_t at = 0;
            // Blocks of 1000, 1777, 2554 frames and so on, always multiples of the frame size
            // because the writer refuses partial frames. The last block is cut to what is left.
            uint64_t block = frame * 1000;
            while (at < samples.size()) {
                const uint64_t n = std::min<uint64_t>(block, samples.size() - at);
                wav_writer_add_samples(&w.w, samples.data() + at, n);
                at += n;
                block += frame * 777;
            }
            // Called here and not left to the destructor, which would hide an error. The file is
            // read back next, so the buffered samples and the final sizes must be in it by now.
            wav_writer_finish(&w.w);
        }
        const Bytes file = read_file(p);
        ASSERT_EQ(file.size(), c.file_size) << c.name;
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
        // The RIFF size leaves out the id and the size field itself, eight bytes.
        EXPECT_EQ(le32(file, 4), c.file_size - 8) << c.name;
        // The JUNK chunk holds the place that ds64 takes in the 64-bit form, so the header can be
        // patched without moving the samples.
        EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "JUNK");
        // The fmt payload starts at byte 56: tag at 56, byte rate at 64, frame size at 68, bits at
        // 70. The data chunk's size is at 76 and the samples start at 80. Tag 3 is float, 1 is
        // integer.
        EXPECT_EQ(le16(file, 56), c.is_float ? 3 : 1) << c.name;
        EXPECT_EQ(le32(file, 64), c.rate * frame) << c.name;
        EXPECT_EQ(le16(file, 68), frame) << c.name;
        EXPECT_EQ(le16(file, 70), c.bytes * 8) << c.name;
        EXPECT_EQ(le32(file, 76), c.frames * frame) << c.name;
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), file.begin() + 80)) << c.name;

        Reader rd;
        wav_reader_open(&rd.r, p);
        EXPECT_EQ(rd.r.sample_count, c.frames) << c.name;
        EXPECT_EQ(rd.r.channels, c.channels) << c.name;

        // An extra check where soxi is installed; the checks above do not depend on it. The
        // newline is part of the captured output and so of the expected text.
        if (testsupport::optional_tool("soxi")) {
            const std::string q = "'" + p.string() + "'";
            EXPECT_EQ(capture("soxi -r " + q), std::to_string(c.rate) + "\n") << c.name;
            EXPECT_EQ(capture("soxi -c " + q), std::to_string(c.channels) + "\n") << c.name;
            EXPECT_EQ(capture("soxi -b " + q), std::to_string(c.bytes * 8) + "\n") << c.name;
            EXPECT_EQ(capture("soxi -s " + q), std::to_string(c.frames) + "\n") << c.name;
        }
    }
}

TEST(WavWriter, FullBufferStaysInMemoryUntilTheNextAdd)
{
    const fs::path p = tmp_dir() / "buffered.wav";
    Writer w;
    wav_writer_set_params(&w.w, 1, 2, 48000, 0);
    wav_writer_alloc_buffer(&w.w, 1);
    wav_writer_open(&w.w, p);
    // 48000 frames of 2 bytes, exactly the capacity of a one-second buffer.
    const Bytes second = counting(96000);
    wav_writer_add_samples(&w.w, second.data(), second.size());
    EXPECT_EQ(w.w.fill, 96000u);
    // Counts sample bytes that have gone to the file; the header written at open is not included.
    // A full buffer is written when the next block finds no room, so the last samples reach the
    // file only through a later add or finish.
    EXPECT_EQ(w.w.bytes_written, 0u);
    wav_writer_add_samples(&w.w, second.data(), 2);
    EXPECT_EQ(w.w.bytes_written, 96000u);
    EXPECT_EQ(w.w.fill, 2u);
}

// The header goes out at open with both sizes zero, and finish puts the real ones in. A file whose
// writer was cut off can be told by those zeros.
TEST(WavWriter, UnfinishedFileKeepsZeroSizes)
{
    const fs::path p = tmp_dir() / "unfinished.wav";
    // A bare WavWriter, since the test takes the stream away from it by hand.
    WavWriter w;
    wav_writer_init(&w);
    wav_writer_set_params(&w, 2, 2, 48000, 0);
    wav_writer_alloc_buffer(&w, 1);
    wav_writer_open(&w, p);
    std::fclose(w.file); // as if the process ended here
    // With no stream, finish has no file to patch, so the zeros stay. It must not touch the stream
    // closed above.
    w.file = nullptr;
    wav_writer_finish(&w);
    const Bytes file = read_file(p);
    ASSERT_EQ(file.size(), 80u);
    EXPECT_EQ(le32(file, 4), 0u);
    EXPECT_EQ(le32(file, 76), 0u);
}

// A full disk met while samples are written (a whole buffer at once) or only
// when the sizes are patched (the few bytes still buffered by the stream)
// names the file and the system's reason; the writer is closed and freed.
TEST(WavWriter, FullDiskNamesTheFileAndTheReason)
{
    // This device accepts an open, but writes to it fail as on a full disk.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const std::string reason = ". File : /dev/full. Error : 28. No space left on device";
    struct Case {
        uint64_t bytes;
        // Which call must report the failure. The buffer holds 96000 bytes, so 96002 force a write
        // inside add. The 400 bytes stay in memory until finish, where they still fit the stream's
        // own buffer, and the error appears when the seek to offset 4 flushes it.
        bool fails_in_add;
        std::string error;
    } cases[] = {
        {96000 + 2, true, "Error file write" + reason},
        {400, false, "Seek from start error (return != 0) : -1. Offset from start : 4" + reason},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // A bare WavWriter, so that the exception from finish reaches the test.
        WavWriter w;
        wav_writer_init(&w);
        wav_writer_set_params(&w, 1, 2, 48000, 0);
        wav_writer_alloc_buffer(&w, 1);
        wav_writer_open(&w, "/dev/full");
        const Bytes samples = counting(c.bytes);
        // Keeps anything the writer prints out of the test output. The capture must be ended
        // before the next round; both calls in between have their exceptions turned into text, so
        // the end is reached.
        testing::internal::CaptureStdout();
        const std::string in_add = thrown_text([&] { wav_writer_add_samples(&w, samples.data(), samples.size()); });
        const std::string in_finish = thrown_text([&] { wav_writer_finish(&w); });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.fails_in_add ? in_add : in_finish, c.error);
        // Null after a failure too: an error must not leave the stream open or the buffer
        // allocated.
        EXPECT_EQ(w.file, nullptr);
        EXPECT_EQ(w.buffer, nullptr);
    }
}

TEST(WavWriter, DataOf4GiBIsWrittenAsRf64)
{
    // A sparse file: the header as the writer makes it, the data region
    // never written, one last frame at the end. Only the size bookkeeping and
    // the header patch run; the disk holds a few blocks.
    const fs::path p = tmp_dir() / "big.wav";
    const uint64_t data_bytes = (uint64_t(1) << 32) + 4; // 4 GiB + one stereo 16-bit frame
    {
        WavWriter w;
        wav_writer_init(&w);
        wav_writer_set_params(&w, 2, 2, 48000, 0);
        wav_writer_alloc_buffer(&w, 1);
        wav_writer_open(&w, p);
        // The last frame's place, 80 + 4294967296. Seeking there and writing leaves a hole that
        // reads as zeros.
        ASSERT_EQ(fseeko(w.file, off_t(kWavHeaderSize + data_bytes - 4), SEEK_SET), 0);
        const uint8_t last[4] = {1, 2, 3, 4};
        ASSERT_EQ(std::fwrite(last, 1, 4, w.file), 4u);
        // Set by hand because the samples did not pass through add; finish takes the data size
        // from this field.
        w.bytes_written = data_bytes;
        wav_writer_finish(&w);
    }
    std::ifstream in(p, std::ios::binary);
    Bytes head(80);
    in.read(reinterpret_cast<char*>(head.data()), 80);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 4), "RF64");
    // All ones in a 32-bit size field sends the reader to the ds64 chunk for the real value.
    EXPECT_EQ(le32(head, 4), 0xFFFFFFFFu);
    EXPECT_EQ(std::string(head.begin() + 12, head.begin() + 16), "ds64");
    // Three 64-bit values and a 32-bit table count, 28 bytes: RIFF size at 20, data size at 28,
    // frame count at 36, table count at 44. With its 8-byte header the chunk ends at 48, where fmt
    // starts in the short form as well.
    EXPECT_EQ(le32(head, 16), 28u);
    EXPECT_EQ(le64(head, 20), kWavHeaderSize + data_bytes - 8);
    EXPECT_EQ(le64(head, 28), data_bytes);
    EXPECT_EQ(le64(head, 36), data_bytes / 4);
    EXPECT_EQ(le32(head, 44), 0u);
    EXPECT_EQ(std::string(head.begin() + 48, head.begin() + 52), "fmt ");
    EXPECT_EQ(le32(head, 76), 0xFFFFFFFFu);

    Reader rd;
    wav_reader_open(&rd.r, p);
    EXPECT_EQ(rd.r.rf64, 1);
    EXPECT_EQ(rd.r.data_size, data_bytes);
    EXPECT_EQ(rd.r.sample_count, data_bytes / 4);
    uint8_t last[4] = {};
    // Five frames are asked for but the buffer has room for one, so this relies on the reader
    // stopping at the end of the data.
    ASSERT_EQ(wav_reader_read_samples(&rd.r, last, rd.r.sample_count - 1, 5), 1u);
    // Shows that the offset was kept in 64 bits. Cut to 32 bits it would be 80, the start of the
    // hole, and the byte would be 0.
    EXPECT_EQ(last[3], 4);
    if (testsupport::optional_tool("ffprobe")) {
        const std::string out = capture("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 '" +
                                        p.string() + "'");
        EXPECT_EQ(out, std::to_string(data_bytes / 4) + "\n");
    }
    // Closed before the file is removed; its apparent size is over 4 GiB, so it is not left in the
    // directory.
    wav_reader_close(&rd.r);
    fs::remove(p);
}

TEST(WavWriter, SizeBookkeepingAtThe32BitLimit)
{
    // The patch alone on a small file, for file sizes either side of the
    // limit: 4294967294 + 8 still fits, one more does not.
    struct Case {
        uint64_t file_size;
        bool rf64;
    } cases[] = {{4294967294ull + 8, false}, {4294967295ull + 8, true}};
    // The size field holds file size minus 8. The first case gives 4294967294, the largest value
    // that can be stored, because 4294967295 is the all-ones mark of the 64-bit form.
    for (const Case& c : cases) {
        const fs::path p = tmp_dir() / "patch.wav";
        WavWriter w;
        wav_writer_init(&w);
        wav_writer_set_params(&w, 1, 2, 48000, 0);
        wav_writer_open(&w, p);
        // The sizes are passed in, so the file itself stays as small as its header.
        wav_writer_patch_sizes(&w, c.file_size, c.file_size - kWavHeaderSize);
        std::fclose(w.file);
        // Closing the stream has written the patch out. With the pointer cleared, finish cannot
        // patch again with the file's true, small sizes.
        w.file = nullptr;
        wav_writer_finish(&w);
        const Bytes head = read_file(p);
        EXPECT_EQ(std::string(head.begin(), head.begin() + 4), c.rf64 ? "RF64" : "RIFF") << c.file_size;
        EXPECT_EQ(std::string(head.begin() + 12, head.begin() + 16), c.rf64 ? "ds64" : "JUNK") << c.file_size;
        EXPECT_EQ(le32(head, 4), c.rf64 ? 0xFFFFFFFFu : uint32_t(c.file_size - 8)) << c.file_size;
        // In the second case the data size, 4294967223, would still fit 32 bits, yet the field
        // must be all ones: the RIFF size decides the form for both fields.
        EXPECT_EQ(le32(head, 76), c.rf64 ? 0xFFFFFFFFu : uint32_t(c.file_size - kWavHeaderSize)) << c.file_size;
    }
}

} // namespace
