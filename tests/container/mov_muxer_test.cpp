/*
 * Builds small QuickTime movies with the muxer, reads them back and compares header bytes, atom
 * payloads, chunk offsets and media with values computed by hand. Most tests share one path: init
 * opens the file, audio tracks or metadata are declared, frames and samples go in, finish writes
 * the index and the mdat size, and the helpers cut atoms out of the resulting bytes. The fixture
 * owns the muxer and its output path. Tests that need several movies or a failing disk use local
 * muxers. The last group hands the movies to ffprobe and ffmpeg as independent readers.
 */
#include "container/mov_muxer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include "container/mov_reader.h"
#include "tests/container/mov_test_util.h"

using movtest::B;
using movtest::be32;
using movtest::be64;
using movtest::Bytes;
using movtest::payload_of;

namespace {

// Gives each test its own file, named after suite and test, and one muxer that TearDown releases.
// Tests that loop over cases create their own muxer on the same path_, so each case replaces the
// movie of the previous one.
class MovMuxerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A slash in a test name would be taken as a directory separator, so it becomes an
        // underscore before the name is used as a file name.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        path_ = movtest::temp_dir() / (name + ".mov");
    }
    void TearDown() override
    {
        // Destroy runs before the removal so the file is no longer held open. It must accept a
        // muxer that was never initialised, was already destroyed, or had a failed init, since
        // tests here end in each of those states.
        mov_muxer_destroy(&mux_);
        // The error_code overload keeps remove from throwing when a test never created the file.
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }

    // The defaults describe the plainest movie: 64x32 Hap1 at 25/1 with no timecode. Audio is not
    // part of init; a test that wants it calls mov_muxer_set_audio_tracks afterwards.
    void init(uint32_t num = 25, uint32_t den = 1, const char* fourcc = "Hap1", uint8_t tc = 0,
              uint32_t tc_start = 0, uint8_t drop = 0, uint16_t w = 64, uint16_t h = 32, uint8_t depth = 24)
    {
        mov_muxer_init(&mux_, path_, w, h, depth, num, den, fourcc, 0, 1.0f, tc, tc_start, drop);
    }

    // Adds the same buffer count times, so without audio the offset of frame i is simply 48 + i *
    // frame.size().
    void add_frames(uint32_t count, const Bytes& frame)
    {
        for (uint32_t i = 0; i < count; ++i)
            mov_muxer_add_video_frame(&mux_, frame.data(), static_cast<uint32_t>(frame.size()));
    }

    // Reads the file while the muxer still exists, so finish alone must have pushed the whole
    // movie out; nothing may wait for destroy.
    Bytes finish_and_read()
    {
        mov_muxer_finish(&mux_);
        return movtest::read_file(path_);
    }

    // Quotes the path for the shell commands given to ffprobe and ffmpeg. The path itself must not
    // contain a single quote.
    std::string quoted() const { return "'" + path_.string() + "'"; }

    std::filesystem::path path_;
    MovMuxer mux_;
};

// Decodes the payload of a chunk offset table: 4 bytes of version and flags, a 32-bit entry count,
// then the entries. The payload must hold at least those 8 bytes.
std::vector<uint64_t> chunk_offsets(const Bytes& co)
{
    std::vector<uint64_t> out;
    const uint32_t n = be32(co.data() + 4);
    // The entry width is deduced from the payload length, as the atom type is not passed in. With
    // 3 entries, 32 bytes means 64-bit offsets and 20 bytes means 32-bit ones. With no entries
    // both forms are 8 bytes long and the loop reads nothing.
    const bool wide = co.size() == 8 + 8ull * n;
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(wide ? be64(co.data() + 8 + 8 * i) : be32(co.data() + 8 + 4 * i));
    return out;
}

// Chunk offsets of the stbl of track `trak`, whichever form the table has.
std::vector<uint64_t> track_chunk_offsets(const Bytes& file, size_t trak)
{
    // The pair found here bounds the payload of the track, and the second lookup searches only
    // inside it. A missing track or table gives an empty vector, so callers that index the result
    // check its size first.
    const auto t = movtest::find_atom(file, "moov/trak", trak);
    if (!t)
        return {};
    for (const char* type : {"stco", "co64"}) {
        const auto co = movtest::find_atom(file, std::string("mdia/minf/stbl/") + type, 0, t->first, t->second);
        if (co)
            return chunk_offsets(Bytes(file.begin() + co->first, file.begin() + co->second));
    }
    return {};
}

// Returns the payload of an atom inside track `trak`, without its 8-byte header; path is relative
// to the trak atom. Tracks count from 0: video first, then audio tracks, then timecode. A missing
// atom gives empty bytes, which fails the comparison in the caller.
Bytes track_payload(const Bytes& file, size_t trak, const std::string& path)
{
    const auto t = movtest::find_atom(file, "moov/trak", trak);
    if (!t)
        return {};
    const auto a = movtest::find_atom(file, path, 0, t->first, t->second);
    if (!a)
        return {};
    return Bytes(file.begin() + a->first, file.begin() + a->second);
}

} // namespace

TEST_F(MovMuxerTest, FileHeadAndMdatSize)
{
    init();
    const Bytes frame = movtest::synthetic_hap_frame("Hap1", 64, 32);
    add_frames(3, frame);
    const Bytes file = finish_and_read();

    // ftyp takes 32 bytes and the mdat header 16, so the first sample lands at 48. A 32-bit mdat
    // size of 1 says that the real size follows as 64 bits, and that size counts the header: three
    // frames of 1028 bytes give 16 + 3084 = 3100.
    const Bytes head = B()
                           .u32(32).s("ftyp").s("qt  ").u8(0x20).u8(0x05).u8(0x03).u8(0x00).s("qt  ").zeros(12)
                           .u32(1).s("mdat").u64(16 + 3 * frame.size())
                           .v;
    ASSERT_GE(file.size(), head.size());
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 48), head);

    // No audio and no timecode: the moov follows the frames directly.
    const size_t moov_at = 48 + 3 * frame.size();
    EXPECT_EQ(std::string(file.begin() + moov_at + 4, file.begin() + moov_at + 8), "moov");
    EXPECT_EQ(be32(file.data() + moov_at), file.size() - moov_at);
    // Each frame is a chunk of its own, so the table has one offset per frame.
    EXPECT_EQ(track_chunk_offsets(file, 0), (std::vector<uint64_t>{48, 48 + frame.size(), 48 + 2 * frame.size()}));
    EXPECT_EQ(movtest::find_atom(file, "moov/trak", 1), std::nullopt);
}

// The video description carries gamma 2.2 and the pixel aspect; the maker
// atoms follow the metadata, whose version stays the writer's own.
TEST_F(MovMuxerTest, VideoDescriptionAndMakerAtoms)
{
    init(25, 1, "Hap5", 0, 0, 0, 64, 32, 32);
    TulvoMetadata md;
    md.enabled = 1;
    md.version = 7; // not copied
    md.alpha_mode = 2;
    mov_muxer_set_metadata(&mux_, md);
    add_frames(2, movtest::synthetic_hap_frame("Hap5", 64, 32));
    const Bytes file = finish_and_read();

    const Bytes stsd = track_payload(file, 0, "mdia/minf/stbl/stsd");
    // The sum is version, flags and entry count (8), the entry's own header (8), the fixed video
    // fields (78), gama (12), pasp (16) and a closing zero word (4).
    ASSERT_EQ(stsd.size(), 8u + 8 + 78 + 12 + 16 + 4);
    // Gamma is 16.16 fixed point: 2 + 0x3333 / 65536 is just under 2.2. The aspect 64:64 reduces
    // to square pixels.
    EXPECT_EQ(Bytes(stsd.end() - 32, stsd.end()),
              B().u32(12).s("gama").u16(2).u16(0x3333).u32(16).s("pasp").u32(64).u32(64).u32(0).v);

    const auto udta = movtest::find_atom(file, "moov/udta");
    ASSERT_TRUE(udta.has_value());
    std::vector<std::string> types;
    for (const auto& a : movtest::list_atoms(file.data(), udta->first, udta->second))
        types.push_back(a.type);
    // Compares the whole list, so the order of the atoms matters as well as their presence.
    EXPECT_EQ(types, (std::vector<std::string>{"TULV", "ALFA", "TULA"}));
    EXPECT_EQ(mux_.metadata.version, 1u);
}

// Destroy without finish closes the file as it stands: 48 header bytes and the frames, with no
// index. The 64-bit mdat size at offset 40 stays zero until finish fills it in, which marks the
// movie as incomplete.
TEST_F(MovMuxerTest, UnfinishedFileHasZeroMdatSizeAndNoMoov)
{
    init();
    add_frames(2, movtest::synthetic_hap_frame("Hap1", 64, 32));
    mov_muxer_destroy(&mux_);
    const Bytes file = movtest::read_file(path_);
    ASSERT_EQ(file.size(), 48 + 2 * 1028u);
    EXPECT_EQ(be64(file.data() + 40), 0u);
}

TEST_F(MovMuxerTest, ZeroSizeFrameIsIndexed)
{
    init();
    const Bytes frame = movtest::synthetic_hap_frame("Hap1", 64, 32);
    add_frames(1, frame);
    testing::internal::CaptureStdout();
    // A null pointer is accepted with size 0. The call warns but still records a sample, so later
    // frames keep their place in time.
    mov_muxer_add_video_frame(&mux_, nullptr, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING : Invalid video chunk size zero\n");
    add_frames(1, frame);
    const Bytes file = finish_and_read();
    const Bytes stsz = track_payload(file, 0, "mdia/minf/stbl/stsz");
    // The second word, the common sample size, is 0 because the sizes differ; the per-sample sizes
    // then follow the count.
    EXPECT_EQ(stsz, B().u32(0).u32(0).u32(3).u32(1028).u32(0).u32(1028).v);
    // The empty sample occupies no bytes, so it shares offset 1076 with the frame after it.
    EXPECT_EQ(track_chunk_offsets(file, 0), (std::vector<uint64_t>{48, 48 + 1028, 48 + 1028}));
}

TEST_F(MovMuxerTest, TimecodeSampleFollowsTheMdat)
{
    // At 25 frames per second, start frame 90000 is one hour: 90000 / 25 = 3600 s.
    init(25, 1, "Hap1", 1, 90000);
    const Bytes frame = movtest::synthetic_hap_frame("Hap1", 64, 32);
    add_frames(4, frame);
    const Bytes file = finish_and_read();
    const uint64_t mdat_end = 48 + 4 * frame.size();
    // The mdat atom begins at 32, so its size is its end minus 32. The timecode sample sits in a
    // second, 12-byte mdat and must not be counted here.
    EXPECT_EQ(be64(file.data() + 40), mdat_end - 32);
    EXPECT_EQ(Bytes(file.begin() + mdat_end, file.begin() + mdat_end + 12), B().u32(12).s("mdat").u32(90000).v);
    // Track 1 is the timecode track (no audio), its one chunk is the sample.
    EXPECT_EQ(track_chunk_offsets(file, 1), std::vector<uint64_t>{mdat_end + 8});
    // The sample starts 8 bytes into the small mdat, after its size and type; an offset at the
    // atom itself would make readers take the header for the timecode.
    EXPECT_EQ(mux_.tc_sample_offset, mdat_end + 8);
}

// 25/2 is not a whole frame rate and gets no timecode track, yet finish succeeds with a warning.
// The 12 bytes of the sample stay in the file with no track pointing at them.
TEST_F(MovMuxerTest, TimecodeMdatWrittenEvenWhenTheRateIsRefused)
{
    init(25, 2, "Hap1", 1, 100);
    const Bytes frame = movtest::synthetic_hap_frame("Hap1", 64, 32);
    add_frames(2, frame);
    testing::internal::CaptureStdout();
    const Bytes file = finish_and_read();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning unsupported fps (25/2), for tc\n");
    const uint64_t mdat_end = 48 + 2 * frame.size();
    EXPECT_EQ(Bytes(file.begin() + mdat_end, file.begin() + mdat_end + 12), B().u32(12).s("mdat").u32(100).v);
    EXPECT_EQ(movtest::find_atom(file, "moov/trak", 1), std::nullopt);
}

// 2.3 million frames at 25/1 are 92000 s: 4.4 billion sample frames at 48 kHz,
// more than the audio sample tables can count. Finishing must refuse rather
// than write a truncated index (the frames are only recorded, not written).
TEST_F(MovMuxerTest, AudioPastTheSampleTableLimitIsRefused)
{
    init();
    mov_muxer_set_audio_tracks(&mux_, 1, 48000, 16, 2, 0, 0);
    // Records samples of size 0 at offset 48 without touching the file, so only the sample count
    // grows and the long duration costs no disk space.
    for (uint32_t i = 0; i < 2300000; ++i)
        mov_muxer_record_video_sample(&mux_, 48, 0);
    try {
        mov_muxer_finish(&mux_);
        FAIL() << "finish accepted an audio track it cannot index";
    } catch (const std::runtime_error& e) {
        // rfind with position 0 is a prefix test. 92000 s * 48000 = 4416000000 exceeds the 32-bit
        // maximum of 4294967295; the rest of the message is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Audio too long for the movie index : 4416000000 sample frames", 0), 0u)
            << e.what();
    }
}

// 100 frames at 25/1, one 16-bit stereo 48 kHz track fed 1.5 s of audio after
// the video: blocks go before frames 0, 24, 49, 74 and 99; the track covers
// the 4 s of video with blocks 0 to 3, the rest of it silence.
TEST_F(MovMuxerTest, AudioBlocksPlacedByVideoTime)
{
    init();
    mov_muxer_set_audio_tracks(&mux_, 1, 48000, 16, 2, 0, 0);
    // One block holds one second of the track: 48000 sample frames of 2 channels at 2 bytes each,
    // 192000 bytes.
    const uint64_t block = 48000 * 4;
    const Bytes frame = movtest::synthetic_hap_frame("Hap1", 64, 32);
    add_frames(100, frame);
    // Block k is reserved before the frame whose end reaches second k: frame 24 ends at 25/25 = 1
    // s, frame 99 at 4 s. That last block exists although blocks 0 to 3 already cover the 4 s of
    // video.
    EXPECT_EQ(mux_.block_count, 5u);

    std::vector<int16_t> audio(72000 * 2);
    // A changing, non-zero pattern makes shifted or swapped audio visible, which a constant tone
    // would hide.
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<int16_t>(i * 7 + 1);
    // In two slices, to cross a chunk boundary inside a call.
    mov_muxer_add_audio_samples(&mux_, audio.data(), 30000, 0);
    // The pointer advances in single int16 values, so 30000 stereo frames are 60000 elements. This
    // slice runs from frame 30000 to 72000 and passes the one-second limit at 48000.
    mov_muxer_add_audio_samples(&mux_, audio.data() + 60000, 42000, 0);
    const Bytes file = finish_and_read();

    // Video offsets: a block before frames 0, 24, 49, 74 and 99.
    const std::vector<uint64_t> video = track_chunk_offsets(file, 0);
    ASSERT_EQ(video.size(), 100u);
    // Adds the blocks already placed to the frames already written. For frame 24 that is 48 + 2 *
    // 192000 + 24 * 1028 = 408720.
    auto expected_frame_offset = [&](uint64_t i) {
        const uint64_t blocks_before = 1 + (i >= 24) + (i >= 49) + (i >= 74) + (i >= 99);
        return 48 + blocks_before * block + i * frame.size();
    };
    // Tests frames on both sides of the block positions, where an error of one frame in the
    // placement would show.
    for (uint64_t i : {0u, 23u, 24u, 48u, 49u, 74u, 98u, 99u})
        EXPECT_EQ(video[i], expected_frame_offset(i)) << "frame " << i;

    const std::vector<uint64_t> audio_offsets = track_chunk_offsets(file, 1);
    // A block ends where its frame begins, so its start is the frame offset minus one block. The
    // fifth block is missing from the list because the audio track must not reference it.
    const std::vector<uint64_t> block_starts = {48, expected_frame_offset(24) - block, expected_frame_offset(49) - block,
                                                expected_frame_offset(74) - block};
    EXPECT_EQ(audio_offsets, block_starts);
    // The fourth word is the time scale and the fifth the duration: 4 s * 48000 = 192000, the
    // length of the video rather than the 72000 sample frames supplied.
    EXPECT_EQ(track_payload(file, 1, "mdia/mdhd"), B().u32(0).u32(0).u32(0).u32(48000).u32(192000).u32(0).v);
    // Audio uses a common sample size, 4 bytes per stereo frame, so no per-sample table follows
    // the count.
    EXPECT_EQ(track_payload(file, 1, "mdia/minf/stbl/stsz"), B().u32(0).u32(4).u32(192000).v);

    // Block 0 holds the first second, block 1 half a second then silence.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(audio.data());
    EXPECT_EQ(0, std::memcmp(file.data() + block_starts[0], raw, block));
    EXPECT_EQ(0, std::memcmp(file.data() + block_starts[1], raw + block, block / 2));
    EXPECT_EQ(Bytes(file.begin() + block_starts[1] + block / 2, file.begin() + block_starts[1] + block),
              Bytes(block / 2, 0));
}

// A movie of many megabytes is handed to the disk piece by piece while it
// grows; the audio written afterwards into blocks reserved between those
// pieces, and the mdat size written last, must still land where they belong.
TEST_F(MovMuxerTest, LargeMovieKeepsEveryByteWhileHandedToTheDisk)
{
    init();
    mov_muxer_set_audio_tracks(&mux_, 1, 48000, 16, 2, 0, 0);
    const uint64_t block = 48000 * 4;
    Bytes frame(1 << 20);
    // i * 31 alone repeats every 256 bytes, which would make each 4096-byte page identical. Adding
    // i / 4096 gives the 256 pages of a frame different contents, so a page written to the wrong
    // place is caught.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 31 + i / 4096);
    add_frames(60, frame); // 60 MB, 2.4 s: blocks before frames 0, 24 and 49
    std::vector<int16_t> audio(48000 * 2 * 3);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<int16_t>(i * 5 + 3);
    // The audio arrives after the last frame, so these three seconds have to go back into the
    // blocks reserved earlier. They fill the three blocks exactly and leave no silence.
    mov_muxer_add_audio_samples(&mux_, audio.data(), 48000 * 3, 0);
    const Bytes file = finish_and_read();

    const std::vector<uint64_t> video = track_chunk_offsets(file, 0);
    ASSERT_EQ(video.size(), 60u);
    for (uint64_t i = 0; i < 60; ++i) {
        const uint64_t expected = 48 + (1 + (i >= 24) + (i >= 49)) * block + i * frame.size();
        // Asserts rather than expects, because the memcmp that follows reads at this offset and a
        // wrong one could point outside the buffer.
        ASSERT_EQ(video[i], expected) << "frame " << i;
        ASSERT_EQ(0, std::memcmp(file.data() + video[i], frame.data(), frame.size())) << "frame " << i;
    }
    const std::vector<uint64_t> audio_offsets = track_chunk_offsets(file, 1);
    ASSERT_EQ(audio_offsets.size(), 3u);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(audio.data());
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(0, std::memcmp(file.data() + audio_offsets[k], raw + k * block, block)) << "block " << k;
    // The total is 16 + 576000 + 62914560 = 63490576 bytes. The small field at offset 40 is
    // rewritten after the frames around it have gone to disk.
    EXPECT_EQ(be64(file.data() + 40), 16 + 3 * block + 60 * frame.size());
}

// 8-bit PCM is unsigned, so its silence is the midpoint 0x80 and not 0. Within a block the tracks
// follow each other: with two mono tracks at 8000 Hz, each block is 16000 bytes and track 1 starts
// 8000 bytes in.
TEST_F(MovMuxerTest, TwoEightBitTracksInterleavedWithSilence0x80)
{
    init();
    mov_muxer_set_audio_tracks(&mux_, 2, 8000, 8, 1, 0, 0);
    const Bytes frame = movtest::synthetic_hap_frame("Hap1", 64, 32);
    add_frames(25, frame); // one second: blocks before frames 0 and 24
    const Bytes a(8000, 0x11), b(3000, 0x22);
    mov_muxer_add_audio_samples(&mux_, a.data(), 8000, 0);
    mov_muxer_add_audio_samples(&mux_, b.data(), 3000, 1);
    const Bytes file = finish_and_read();

    const std::vector<uint64_t> t0 = track_chunk_offsets(file, 1);
    const std::vector<uint64_t> t1 = track_chunk_offsets(file, 2);
    // The video lasts exactly one second, so one chunk per track covers it even though a second
    // block was reserved before frame 24.
    ASSERT_EQ(t0, std::vector<uint64_t>{48});
    ASSERT_EQ(t1, std::vector<uint64_t>{48 + 8000});
    EXPECT_EQ(Bytes(file.begin() + 48, file.begin() + 48 + 8000), a);
    EXPECT_EQ(Bytes(file.begin() + 48 + 8000, file.begin() + 48 + 11000), b);
    EXPECT_EQ(Bytes(file.begin() + 48 + 11000, file.begin() + 48 + 16000), Bytes(5000, 0x80));
    // The block reserved before frame 24 is never referenced and stays silent.
    const uint64_t block1 = 48 + 16000 + 24 * frame.size();
    EXPECT_EQ(Bytes(file.begin() + block1, file.begin() + block1 + 16000), Bytes(16000, 0x80));
}

TEST_F(MovMuxerTest, AudioLongerThanVideoIsAppendedButNotReferenced)
{
    init();
    // One second is 1000 samples of 2 bytes, so blocks are 2000 bytes. The 3.5 s of audio need
    // four blocks, of which the video reserved only one.
    mov_muxer_set_audio_tracks(&mux_, 1, 1000, 16, 1, 0, 0);
    const Bytes frame = movtest::synthetic_hap_frame("Hap1", 64, 32);
    add_frames(10, frame); // 0.4 s: one block
    const std::vector<int16_t> audio(3500, 5);
    mov_muxer_add_audio_samples(&mux_, audio.data(), 3500, 0);
    const Bytes file = finish_and_read();
    EXPECT_EQ(mux_.block_count, 4u);
    EXPECT_EQ(track_chunk_offsets(file, 1), std::vector<uint64_t>{48});
    // The index covers the 0.4 s of video: 400 samples of 2 bytes out of the 3500 supplied.
    EXPECT_EQ(track_payload(file, 1, "mdia/minf/stbl/stsz"), B().u32(0).u32(2).u32(400).v);
    // mdat size covers the three extra blocks appended after the frames.
    EXPECT_EQ(be64(file.data() + 40), 16 + 2000 + 10 * frame.size() + 3 * 2000);
}

// Audio declared after the video started gets fewer blocks than the video
// lasts; finish appends silent blocks until the track covers the video.
TEST_F(MovMuxerTest, LateAudioIsPaddedWithSilentBlocksAtTheEnd)
{
    init();
    const Bytes frame = movtest::synthetic_hap_frame("Hap1", 64, 32);
    add_frames(50, frame);
    mov_muxer_set_audio_tracks(&mux_, 1, 1000, 16, 1, 0, 0);
    add_frames(1, frame); // 2.04 s of video, one block reserved before this frame
    EXPECT_EQ(mux_.block_count, 1u);
    const std::vector<int16_t> audio(1500, 3);
    mov_muxer_add_audio_samples(&mux_, audio.data(), 1500, 0);
    const Bytes file = finish_and_read();

    // block0 is 48 + 50 * 1028 = 51448, since the 50 frames written before the audio was declared
    // have no block among them. The end of the video is then 51448 + 2000 + 1028 = 54476.
    const uint64_t block0 = 48 + 50 * frame.size();
    const uint64_t after_video = block0 + 2000 + frame.size();
    // The second chunk was flushed into a new block at the end, then one more
    // silent block covers the last 0.04 s.
    EXPECT_EQ(track_chunk_offsets(file, 1), (std::vector<uint64_t>{block0, after_video, after_video + 2000}));
    // The duration follows the video: 51 / 25 = 2.04 s, or 2040 samples at 1000 Hz.
    EXPECT_EQ(track_payload(file, 1, "mdia/mdhd"), B().u32(0).u32(0).u32(0).u32(1000).u32(2040).u32(0).v);
    // Padding counts as written samples: three full blocks of 1000, although only 1500 samples
    // were supplied.
    EXPECT_EQ(mux_.samples_written[0], 3000u);
    // The second chunk holds 500 real samples in its first 1000 bytes; the remaining 1000 bytes
    // and the whole third block are silence.
    EXPECT_EQ(Bytes(file.begin() + after_video + 1000, file.begin() + after_video + 4000), Bytes(3000, 0));
    EXPECT_EQ(be64(file.data() + 40), after_video + 4000 - 32);
}

// A rate of 0/0 is written as 25/1; audio placement must use the same rate
// instead of dividing by zero.
TEST_F(MovMuxerTest, ZeroRateWithAudioPlacesBlocksAt25)
{
    init(0, 0);
    mov_muxer_set_audio_tracks(&mux_, 1, 1000, 16, 1, 0, 0);
    const Bytes frame = movtest::synthetic_hap_frame("Hap1", 64, 32);
    add_frames(30, frame);
    EXPECT_EQ(mux_.block_count, 2u); // before frames 0 and 24
    testing::internal::CaptureStdout();
    const Bytes file = finish_and_read();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING src fps invalid : 0/0. Fps overwrite by 25/1\n");
    const Bytes mvhd = payload_of(file, "moov/mvhd");
    // mvhd counts in units of the frame rate: time scale 25 and duration 30, one unit per frame.
    // The audio duration below agrees, 30 / 25 * 1000 = 1200.
    EXPECT_EQ(be32(mvhd.data() + 12), 25u);
    EXPECT_EQ(be32(mvhd.data() + 16), 30u);
    EXPECT_EQ(track_payload(file, 1, "mdia/mdhd"), B().u32(0).u32(0).u32(0).u32(1000).u32(1200).u32(0).v);
    EXPECT_EQ(track_chunk_offsets(file, 1).size(), 2u);
}

TEST_F(MovMuxerTest, SetAudioTracksChecksInOrder)
{
    init();
    struct Case {
        uint32_t tracks, rate;
        uint16_t bits;
        uint32_t channels;
        uint8_t is_float;
        const char* error;
    };
    // Several cases have more than one bad value, so the message shows which check comes first.
    // The first has a bad count, rate, sample size and channel number, and must report the count.
    // Each following case repairs what was reported before.
    const Case cases[] = {
        {65, 0, 7, 0, 0, "Unsupported audio track count (max 64 supported)"},
        {1, 0, 7, 0, 0, "Invalid 0 frequency"},
        {1, 48000, 7, 0, 0, "Invalid 0 nb channels by track"},
        {1, 48000, 16, 2, 1, "Unsupported audio quantif for float"},
        {1, 48000, 64, 2, 0, "Unsupported audio quantif for integer"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        try {
            mov_muxer_set_audio_tracks(&mux_, c.tracks, c.rate, c.bits, c.channels, c.is_float, 0);
            ADD_FAILURE() << "no error for " << c.error;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        if (std::string(c.error) == "Unsupported audio quantif for integer") {
            EXPECT_EQ(out, "ERR : Invalid Audio quantif (int) : 64\n");
        }
        // A refused call must leave no tracks declared; otherwise the next case would fail with
        // the repeated-call error instead of its own.
        EXPECT_EQ(mux_.track_count, 0u);
    }
    // A count of 0 changes nothing; a later call may still declare tracks.
    mov_muxer_set_audio_tracks(&mux_, 0, 48000, 16, 2, 0, 0);
    mov_muxer_set_audio_tracks(&mux_, 2, 48000, 16, 2, 0, 0);
    // One second of 16-bit stereo at 48 kHz is 192000 bytes per track; a block holds that chunk
    // for both tracks.
    EXPECT_EQ(mux_.chunk_bytes, 192000u);
    EXPECT_EQ(mux_.block_bytes, 384000u);
    // The inner catch checks the text and throws again, so the outer macro also fails the test
    // when no exception is raised.
    EXPECT_THROW(
        {
            try {
                mov_muxer_set_audio_tracks(&mux_, 1, 48000, 16, 2, 0, 0);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Set audio tracks call multiple times");
                throw;
            }
        },
        std::runtime_error);
    try {
        const int16_t s[4] = {};
        // Track indexes start at 0, so with two tracks 2 is the first invalid one.
        mov_muxer_add_audio_samples(&mux_, s, 1, 2);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid audio track index : 2 Nb Audio tracks (2)");
    }
}

TEST_F(MovMuxerTest, OperationsAfterFinishFail)
{
    init();
    mov_muxer_set_audio_tracks(&mux_, 1, 48000, 16, 2, 0, 0);
    const Bytes frame = movtest::synthetic_hap_frame("Hap1", 64, 32);
    add_frames(1, frame);
    mov_muxer_finish(&mux_);
    const int16_t s[2] = {};
    // Adding video, adding audio and finishing twice must each fail with the same error, since
    // finish leaves no open file to write to. TearDown still destroys this muxer afterwards.
    for (int op = 0; op < 3; ++op) {
        try {
            if (op == 0)
                mov_muxer_add_video_frame(&mux_, frame.data(), static_cast<uint32_t>(frame.size()));
            else if (op == 1)
                mov_muxer_add_audio_samples(&mux_, s, 1, 0);
            else
                mov_muxer_finish(&mux_);
            ADD_FAILURE() << "operation " << op;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid file pointer");
        }
    }
}

TEST_F(MovMuxerTest, OpenFailureNamesThePathAndTheSystemError)
{
    // The parent directory does not exist and the muxer does not create it, so opening fails with
    // error 2.
    const std::filesystem::path bad = movtest::temp_dir() / "no-such-dir" / "out.mov";
    try {
        mov_muxer_init(&mux_, bad, 64, 32, 24, 25, 1, "Hap1", 0, 1.0f, 0, 0, 0);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Can't open target file (write) : " + bad.string() + ". Error : 2. No such file or directory");
    }
    // A failed open leaves no file handle behind for destroy to close.
    EXPECT_EQ(mux_.file, nullptr);
}

// A full disk must never pass for a finished movie: whichever write meets it
// (a frame, an audio block, the moov, the final flush), the error names the
// file and the system's reason.
TEST_F(MovMuxerTest, FullDiskSurfacesWithPathAndSystemText)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    struct Case {
        uint32_t frames;
        bool audio;
    };
    // The cases differ in how much is written before finish: one small frame, about 41 KB of
    // frames, or a large audio block. The error may surface in an add or only at finish, as stdio
    // can hold bytes back, so the try covers both.
    for (const Case c : {Case{1, false}, Case{40, false}, Case{3, true}}) {
        MovMuxer m;
        // Init stands outside the try: opening /dev/full works, and only writes to it fail.
        mov_muxer_init(&m, "/dev/full", 64, 32, 24, 25, 1, "Hap1", 0, 1.0f, 0, 0, 0);
        if (c.audio)
            mov_muxer_set_audio_tracks(&m, 1, 48000, 16, 2, 0, 0);
        const Bytes frame = movtest::synthetic_hap_frame("Hap1", 64, 32);
        testing::internal::CaptureStdout();
        // Stays empty if nothing is thrown, which makes both searches below fail.
        std::string error;
        try {
            for (uint32_t i = 0; i < c.frames; ++i)
                mov_muxer_add_video_frame(&m, frame.data(), static_cast<uint32_t>(frame.size()));
            mov_muxer_finish(&m);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        testing::internal::GetCapturedStdout();
        mov_muxer_destroy(&m);
        SCOPED_TRACE(error);
        EXPECT_NE(error.find("/dev/full"), std::string::npos);
        EXPECT_NE(error.find("No space left on device"), std::string::npos);
    }
}

namespace {

// Runs `body` in a child process whose files may not grow past `limit`
// bytes: the write that reaches the limit is cut there and the next one
// fails with EFBIG, as on a disk that fills at that byte. Only the child is
// limited. Returns what `body` returned, or a text naming how the child
// failed.
std::string run_with_file_size_limit(uint64_t limit, const std::function<std::string()>& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "<no pipe>";
    // Empties the stdio buffer before the fork, as the child would otherwise inherit a copy of the
    // pending output.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0)
        return "<no fork>";
    if (pid == 0) {
        close(fds[0]);
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0)
            dup2(null_fd, STDOUT_FILENO); // the writer's report lines
        // By default SIGXFSZ kills a process that writes past the limit. Ignoring it lets the
        // write return EFBIG, the error that the writer has to report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit rl{};
        // Reads the current values first so that only the soft limit is lowered and the hard limit
        // stays as it was.
        getrlimit(RLIMIT_FSIZE, &rl);
        rl.rlim_cur = limit;
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
            _exit(2);
        const std::string text = body();
        // The size limit applies to regular files and not to the pipe, so the result can be sent
        // back even with a tiny limit.
        const bool sent = write(fds[1], text.data(), text.size()) == ssize_t(text.size());
        // _exit ends the child without running exit handlers or flushing inherited buffers, so the
        // forked copy of the test program produces no results of its own.
        _exit(sent ? 0 : 3);
    }
    // The parent must close its write end; read reports the end of the data only once no writer
    // remains, and the loop would otherwise wait forever.
    close(fds[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    // Waits only after the pipe is drained, since a child blocked on a full pipe would never exit.
    // The number in the failure text is the raw wait status: on Linux exit code 2 appears as 512.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<child failed: " + std::to_string(status) + ">";
    return text;
}

} // namespace

// A disk that fills after the media, while the timecode sample and the index
// are written. The writer must report the file and the reason, and the file
// it leaves must be refused by every reader: a cut index that still opens
// plays the video and silently drops the audio track. Only a file that fits
// is complete, byte for byte the same as one written without a limit.
TEST_F(MovMuxerTest, DiskFillingDuringTheIndexLeavesARefusedFile)
{
    const Bytes frame = movtest::synthetic_hap_frame("Hap1", 64, 32);
    const std::vector<int16_t> audio(9600 * 2, 1000); // 1.2 s of 8 kHz stereo
    // Writes the whole movie and returns the error text, or an empty string on success. It runs
    // once here for the reference file and then in the limited children, so each run must give the
    // same bytes for the limits below to fall where they are meant to.
    auto write_movie = [&]() -> std::string {
        MovMuxer m;
        std::string error;
        try {
            mov_muxer_init(&m, path_, 64, 32, 24, 25, 1, "Hap1", 0, 1.0f, 1, 90000, 0);
            TulvoMetadata md;
            md.enabled = 1;
            mov_muxer_set_metadata(&m, md);
            mov_muxer_set_audio_tracks(&m, 1, 8000, 16, 2, 0, 0);
            for (int i = 0; i < 30; ++i)
                mov_muxer_add_video_frame(&m, frame.data(), static_cast<uint32_t>(frame.size()));
            mov_muxer_add_audio_samples(&m, audio.data(), 9600, 0);
            mov_muxer_finish(&m);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        // Closes the file after a failure too, leaving the cut movie on disk for the parent to
        // inspect.
        mov_muxer_destroy(&m);
        return error;
    };

    testing::internal::CaptureStdout();
    const std::string unlimited = write_movie();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(unlimited, "");
    const Bytes complete = movtest::read_file(path_);
    ASSERT_GT(complete.size(), 48u);
    // Adding the start of mdat, 32, to its size gives the end of the media, where the 12-byte
    // timecode mdat begins.
    const uint64_t media_end = be64(complete.data() + 40) + 32;
    const auto audio_trak = movtest::find_atom(complete, "moov/trak", 1);
    ASSERT_TRUE(audio_trak.has_value());
    ASSERT_EQ(Bytes(complete.begin() + media_end + 4, complete.begin() + media_end + 8), B().s("mdat").v);

    struct Case {
        const char* where;
        uint64_t limit;
    };
    // The limits are taken from the complete file: inside the header of the timecode mdat, between
    // the size and type of moov, inside the audio trak, and one byte short. The last case equals
    // the full size and must succeed, which shows that the limit itself is not too strict.
    const Case cases[] = {
        {"timecode sample", media_end + 6},
        {"moov header", media_end + 12 + 4},
        {"audio track", audio_trak->first + 32}, // the video track is whole
        {"last byte", complete.size() - 1},
        {"nowhere", complete.size()},
    };
    const bool ffprobe = testsupport::have_tool("ffprobe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const std::string error = run_with_file_size_limit(c.limit, write_movie);
        const Bytes file = movtest::read_file(path_);
        // The file must reach the limit exactly, proving that the write failed at the chosen place
        // and not earlier.
        ASSERT_EQ(file.size(), c.limit);
        std::string probed;
        int probe_status = 0;
        if (ffprobe)
            probed = movtest::capture("ffprobe -v quiet -show_entries stream=codec_type -of csv=p=0 " + quoted(),
                                      &probe_status);
        MovReader reader;
        mov_reader_init(&reader);
        MovOpenOptions options;
        options.path = path_;
        testing::internal::CaptureStdout();
        const std::string reader_error = testsupport::thrown_text([&] { mov_reader_open(&reader, options); });
        testing::internal::GetCapturedStdout();
        // Read before the reader is closed, as closing may reset it.
        const uint32_t audio_tracks = reader.audio_track_count;
        mov_reader_close(&reader);

        if (c.limit == complete.size()) {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(file == complete);
            EXPECT_EQ(reader_error, "<no exception>");
            EXPECT_EQ(audio_tracks, 1u);
            if (ffprobe) {
                EXPECT_EQ(probe_status, 0);
                // Only the start is compared, so a line for the timecode track may follow.
                EXPECT_EQ(probed.rfind("video\naudio\n", 0), 0u) << probed;
            }
            continue;
        }
        EXPECT_EQ(error, "Error file write. File : " + path_.string() + ". Error : " + std::to_string(EFBIG) + ". " +
                             std::strerror(EFBIG));
        // The mdat size may be filled in only after the index has been written in full. Even with
        // a single byte missing it has to remain zero, which sets the cut file apart from a
        // complete one.
        EXPECT_EQ(be64(file.data() + 40), 0u);
        EXPECT_NE(reader_error, "<no exception>");
        if (ffprobe) {
            EXPECT_NE(probe_status, 0);
            EXPECT_EQ(probed, "");
        }
    }
}

// ---------------------------------------------------------------------------
// Movies read back by FFmpeg

namespace {

// Prints plain key=value lines without section markers. The entries string goes into the command
// unquoted, so callers can append further options such as -select_streams.
std::string probe(const std::string& quoted_path, const std::string& entries)
{
    return movtest::capture("ffprobe -v error -show_entries " + entries + " -of default=nw=1 " + quoted_path);
}

} // namespace

TEST_F(MovMuxerTest, HapVariantsReadByFfprobe)
{
    REQUIRE_TOOLS("ffprobe", "ffmpeg");
    struct Case {
        const char* fourcc;
        uint8_t depth;
        bool ffmpeg_decodes; // FFmpeg has no HAP R decoder
    };
    const Case cases[] = {
        {"Hap1", 24, true}, {"Hap5", 32, true}, {"HapY", 24, true},
        {"HapM", 32, true}, {"HapA", 24, true}, {"Hap7", 32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourcc);
        MovMuxer m;
        mov_muxer_init(&m, path_, 128, 64, c.depth, 30000, 1001, c.fourcc, 0, 1.0f, 0, 0, 0);
        const Bytes frame = movtest::synthetic_hap_frame(c.fourcc, 128, 64);
        for (int i = 0; i < 12; ++i)
            mov_muxer_add_video_frame(&m, frame.data(), static_cast<uint32_t>(frame.size()));
        mov_muxer_finish(&m);
        mov_muxer_destroy(&m);

        const std::string out = probe(quoted(), "stream=codec_name,codec_tag_string,width,height,r_frame_rate,"
                                                "nb_frames,duration");
        EXPECT_NE(out.find(std::string("codec_tag_string=") + c.fourcc + "\n"), std::string::npos) << out;
        if (c.ffmpeg_decodes) {
            EXPECT_NE(out.find("codec_name=hap\n"), std::string::npos) << out;
        }
        EXPECT_NE(out.find("width=128\nheight=64\n"), std::string::npos) << out;
        EXPECT_NE(out.find("r_frame_rate=30000/1001\n"), std::string::npos) << out;
        EXPECT_NE(out.find("nb_frames=12\n"), std::string::npos) << out;
        // 12 frames * 1001 / 30000 = 0.4004 s.
        EXPECT_NE(out.find("duration=0.400400\n"), std::string::npos) << out;
        if (c.ffmpeg_decodes) {
            int status = 0;
            // Decodes the movie and discards the pictures. stderr is merged into the captured
            // text, so an empty result means that no decoding error was reported.
            const std::string err = movtest::capture("ffmpeg -nostdin -v error -i " + quoted() + " -f null - 2>&1", &status);
            EXPECT_EQ(err, "");
            EXPECT_EQ(status, 0);
        }
    }
}

TEST_F(MovMuxerTest, PcmTracksRoundTripThroughFfmpeg)
{
    REQUIRE_TOOLS("ffprobe", "ffmpeg");
    struct Case {
        uint16_t bits;
        uint8_t is_float;
        uint32_t channels;
        uint32_t rate;
        const char* raw_format; // what ffmpeg writes back
        const char* tag;
    };
    // The expected tag depends on both format and channel count: mono and stereo have a tag per
    // sample format, while the six-channel cases share lpcm.
    const Case cases[] = {
        {16, 0, 2, 48000, "s16le", "sowt"},
        {24, 0, 2, 48000, "s24le", "in24"},
        {32, 0, 2, 44100, "s32le", "in32"},
        {32, 1, 2, 48000, "f32le", "fl32"},
        {16, 0, 6, 48000, "s16le", "lpcm"},
        {24, 0, 6, 48000, "s24le", "lpcm"},
        {32, 1, 6, 96000, "f32le", "lpcm"},
        {8, 0, 1, 22050, "u8", "raw "},
        {8, 0, 6, 48000, "u8", "lpcm"},
    };
    const Bytes frame = movtest::synthetic_hap_frame("Hap1", 64, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.raw_format) + " x" + std::to_string(c.channels));
        MovMuxer m;
        mov_muxer_init(&m, path_, 64, 32, 24, 25, 1, "Hap1", 0, 1.0f, 0, 0, 0);
        mov_muxer_set_audio_tracks(&m, 1, c.rate, c.bits, c.channels, c.is_float, 0);
        // 30 frames = 1.2 s; feed exactly that much audio, in slices.
        const uint64_t frames = uint64_t(c.rate) * 6 / 5;
        const uint64_t frame_bytes = uint64_t(c.channels) * c.bits / 8;
        Bytes audio(frames * frame_bytes);
        // The generator restarts from a fixed seed in each case, so a failure can be reproduced
        // with identical bytes.
        uint32_t seed = 12345;
        for (uint8_t& b : audio) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>(seed >> 16);
        }
        if (c.is_float) {
            // Keep the floats finite and in range.
            for (size_t i = 0; i + 4 <= audio.size(); i += 4) {
                // Random bits could form NaN or huge values. One signed byte divided by 128 gives
                // -1 to 127/128 instead, values that come back bit for bit.
                const float v = static_cast<float>(int8_t(audio[i])) / 128.0f;
                std::memcpy(&audio[i], &v, 4);
            }
        }
        for (int i = 0; i < 30; ++i)
            mov_muxer_add_video_frame(&m, frame.data(), static_cast<uint32_t>(frame.size()));
        // Gives three uneven calls that do not line up with whole seconds: at 48 kHz, 57600 frames
        // are split into 19207, 19207 and 19186.
        const uint64_t slice = frames / 3 + 7;
        for (uint64_t at = 0; at < frames; at += slice)
            mov_muxer_add_audio_samples(&m, audio.data() + at * frame_bytes,
                                        static_cast<int64_t>(std::min(slice, frames - at)), 0);
        mov_muxer_finish(&m);
        mov_muxer_destroy(&m);

        const std::string tag = probe(quoted(), "stream=codec_tag_string -select_streams a:0");
        EXPECT_EQ(tag, std::string("codec_tag_string=") + c.tag + "\n");
        int status = 0;
        const std::string decoded = movtest::capture("ffmpeg -nostdin -v error -i " + quoted() + " -map 0:a:0 -f " +
                                                     c.raw_format + " -",
                                                 &status);
        EXPECT_EQ(status, 0);
        // The audio lasts exactly as long as the video, so neither padding nor a cut is expected.
        // The assert also keeps memcmp inside both buffers.
        ASSERT_EQ(decoded.size(), audio.size());
        EXPECT_EQ(0, std::memcmp(decoded.data(), audio.data(), audio.size()));
    }
}

TEST_F(MovMuxerTest, TimecodeReadByFfprobe)
{
    REQUIRE_TOOLS("ffprobe");
    struct Case {
        uint32_t num, den;
        uint32_t start_frame;
        uint8_t drop;
        const char* timecode;
    };
    // Drop-frame counting skips two numbers each minute except every tenth, 2 * 54 = 108 an hour,
    // so one hour is 108000 - 108 = 107892 frames. Without dropping it is 108000. The semicolon
    // marks drop-frame timecode.
    const Case cases[] = {
        {25, 1, 90000, 0, "01:00:00:00"},
        {30000, 1001, 107892, 1, "01:00:00;00"}, // one hour in drop-frame counting
        {30000, 1001, 108000, 0, "01:00:00:00"},
    };
    const Bytes frame = movtest::synthetic_hap_frame("Hap1", 64, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timecode);
        MovMuxer m;
        mov_muxer_init(&m, path_, 64, 32, 24, c.num, c.den, "Hap1", 0, 1.0f, 1, c.start_frame, c.drop);
        for (int i = 0; i < 5; ++i)
            mov_muxer_add_video_frame(&m, frame.data(), static_cast<uint32_t>(frame.size()));
        mov_muxer_finish(&m);
        mov_muxer_destroy(&m);
        // The tag is requested from the video stream, so this also checks that the timecode track
        // is linked to the video.
        const std::string out = probe(quoted(), "stream_tags=timecode -select_streams v:0");
        EXPECT_EQ(out, std::string("TAG:timecode=") + c.timecode + "\n");
    }
}

// A movie past 4 GiB switches the video chunk table to 64-bit offsets. To keep
// the test fast and its disk use tiny, the gap is left as a hole in a sparse
// file: the writer's position and offset are moved past 4 GiB between frames,
// exactly as if 4 GiB of samples had been written there.
TEST_F(MovMuxerTest, MoviePast4GiBUsesCo64AndStaysReadable)
{
    REQUIRE_TOOLS("ffmpeg");
    init();
    // Three different frames, so a chunk offset pointing at the wrong one changes the packets that
    // ffmpeg returns.
    const Bytes f0 = movtest::synthetic_hap_frame("Hap1", 64, 32, 0x00);
    const Bytes f1 = movtest::synthetic_hap_frame("Hap1", 64, 32, 0x55);
    const Bytes f2 = movtest::synthetic_hap_frame("Hap1", 64, 32, 0xAA);
    add_frames(1, f0);
    const uint64_t gap = 4300000000ull;
    // The file position and write_offset must move together: the first decides where bytes land,
    // the second which offset is indexed. Moving only one would make the index point into the
    // hole.
    ASSERT_EQ(fseeko(mux_.file, static_cast<off_t>(mux_.write_offset + gap), SEEK_SET), 0);
    mux_.write_offset += gap;
    add_frames(1, f1);
    add_frames(1, f2);
    mov_muxer_finish(&mux_);

    const uint64_t size = std::filesystem::file_size(path_);
    ASSERT_GT(size, 4294967296ull);
    // Read the head and everything from the second frame on.
    const uint64_t tail_at = 48 + f0.size() + gap;
    const Bytes head = movtest::read_range(path_, 0, 48);
    EXPECT_EQ(be64(head.data() + 40), tail_at + f1.size() + f2.size() - 32);
    // Reads only the end of the file, so the 4.3 GB hole is never loaded into memory.
    const Bytes tail = movtest::read_range(path_, tail_at, size - tail_at);
    // The tail starts at the second frame, so the search for moov begins after the last two
    // frames. The positions found are relative to the tail and not to the file.
    const auto co64 = movtest::find_atom(tail, "moov/trak/mdia/minf/stbl/co64", 0,
                                         f1.size() + f2.size());
    ASSERT_TRUE(co64.has_value());
    const Bytes table(tail.begin() + co64->first, tail.begin() + co64->second);
    // One offset past 4 GiB makes the whole table 64-bit, including the first entry, which is only
    // 48.
    EXPECT_EQ(table, B().u32(0).u32(3).u64(48).u64(tail_at).u64(tail_at + f1.size()).v);

    int status = 0;
    // Copies the packets without decoding, so the output is the exact sample bytes that the index
    // points to, joined in order.
    const std::string packets = movtest::capture("ffmpeg -nostdin -v error -i " + quoted() + " -map 0:v -c copy -f data -",
                                             &status);
    EXPECT_EQ(status, 0);
    Bytes expected = f0;
    expected.insert(expected.end(), f1.begin(), f1.end());
    expected.insert(expected.end(), f2.begin(), f2.end());
    EXPECT_TRUE(Bytes(packets.begin(), packets.end()) == expected);
    EXPECT_EQ(movtest::capture("ffmpeg -nostdin -v error -i " + quoted() + " -f null - 2>&1"), "");
}
