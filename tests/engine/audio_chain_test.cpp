// The engine's audio chains: which tracks take part, how the outputs are
// declared and opened, and what reaches the files: a resampled stream with no
// seam at block boundaries and no delay, mixed channels, the in-point skip, gains, and a
// failed block that is reported instead of written.

#include "audio/audio_analyser.h"
#include "audio/audio_convert.h"
#include "audio/audio_gain.h"
#include "container/wav_reader.h"
#include "container/wav_writer.h"
#include "engine/audio_chain.h"
#include "engine/output_graph.h"
#include "engine/output_publication.h"
#include "engine/output_writers.h"
#include "engine/process_rules.h"
#include "tests/engine/engine_records.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <vector>

using namespace enginerecords;
using testsupport::thrown_text;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Writes interleaved samples as a WAV file (S16 when `bytes` is 2, else S32).
std::string write_wav(const QTemporaryDir& dir, const char* name, uint32_t rate, uint32_t channels, uint32_t bytes,
    const std::vector<int32_t>& interleaved)
{
    // Each sample contributes its low `bytes` bytes, lowest byte first, so 0x0102 written as S16
    // becomes 02 01. Callers scale values for the chosen width: up to 32767 for two bytes, the
    // full 32-bit range for four. Nothing here clips a larger value.
    const std::string path = (dir.path() + "/" + name).toStdString();
    WavWriter w;
    wav_writer_init(&w);
    wav_writer_set_params(&w, uint8_t(channels), uint8_t(bytes), rate, 0);
    wav_writer_alloc_buffer(&w, 1);
    wav_writer_open(&w, path);
    std::vector<uint8_t> data;
    for (int32_t v : interleaved)
        for (uint32_t b = 0; b < bytes; ++b)
            data.push_back(uint8_t(uint32_t(v) >> (8 * b)));
    wav_writer_add_samples(&w, data.data(), data.size());
    wav_writer_finish(&w);
    return path;
}

// Describes the file by hand instead of probing it, so rate, codec and duration must match what
// write_wav stored. There is one mask per channel, and each bit names an output that channel
// feeds: {1, 2} sends two channels to outputs 0 and 1, while {3} sends one channel to both.
SrcMediaInfo* wav_source(const std::string& path, uint32_t rate, PcmCodec codec, double duration,
    std::vector<uint64_t> masks)
{
    SrcMediaInfo* info = new_media(SrcContainer_Unset);
    // The path set by new_media is released before it is replaced, since overwriting the pointer
    // would leak it.
    std::free(info->path);
    info->path = clone_string(path.c_str());
    set_tracks(info, SrcAudioContainer_Wav, {TrackSpec{rate, codec, duration, std::move(masks)}});
    return info;
}

// Reads a finished S32 WAV file as floats in [-1, 1).
std::vector<std::vector<double>> read_s32_wav(const std::filesystem::path& path)
{
    WavReader r;
    wav_reader_init(&r);
    wav_reader_open(&r, path);
    // sample_count is per channel, so the interleaved buffer needs it multiplied by the channel
    // count.
    std::vector<int32_t> raw(size_t(r.sample_count) * r.channels);
    wav_reader_read_samples(&r, raw.data(), 0, r.sample_count);
    std::vector<std::vector<double>> channels(r.channels);
    // Splits the interleaved data so that the result is indexed by channel first, then by sample.
    // Dividing by 2^31 maps 1 << 24 to 1/128, which is the scale the expected values below use.
    for (uint64_t i = 0; i < r.sample_count; ++i)
        for (uint32_t c = 0; c < r.channels; ++c)
            channels[c].push_back(raw[i * r.channels + c] / 2147483648.0);
    wav_reader_close(&r);
    return channels;
}

// A main process writing one WAV file of S32 samples.
HapProcessPtr wav_process(SrcMediaInfo* main, uint32_t layout, const std::string& out_path)
{
    HapProcessPtr p(new_hap_process());
    p->sources.main = main;
    p->sample_rate = 48000;
    p->pcm_codec = PcmCodec_S32LE;
    p->channel_layout = layout;
    p->wav_files = 1;
    alloc_path_array(&p->wav_paths, 1);
    set_path_array_item(&p->wav_paths, 0, out_path);
    // Bounds the blocks in flight to three, or fewer when the frame pool is smaller. It has to be
    // set before the audio setup calls, and a test may still override it until then.
    p->half_size = std::min<uint32_t>(3, p->frame_pool.slot_count);
    return p;
}

// The main loop's audio part: write, stop at the total, start, drain.
AudioBlockStatus run_audio(HapProcess* p)
{
    for (;;) {
        // On the first pass nothing has been started yet, so the loop relies on this call
        // returning something other than a failure while there is no block to write.
        if (write_audio_block(p) == AudioBlock_Failed)
            break;
        if (p->audio.samples_done >= p->audio.total_samples)
            break;
        // Starting comes after writing, so a slot is emptied before it is used again. A false
        // result means there is nothing more to start, and the blocks still in flight are left to
        // the drain.
        if (!start_audio_block(p))
            break;
    }
    // The drain runs after a failure as well, and before the writers are finished, so no block is
    // still in flight when the files are closed.
    const AudioBlockStatus drained = drain_audio_blocks(p);
    for (uint32_t i = 0; i < p->wav_writer_count; ++i)
        wav_writer_finish(&p->wav_writers[i]);
    // The stored error text decides first, so a failure met inside the loop is reported whatever
    // the drain returned.
    return p->audio.error_text[0] ? AudioBlock_Failed : drained;
}

// 3.5 s, and 2.002 s (a clip of 60 frames at 29.97 fps), whose last block
// holds 2 ms, less than the resampling filter reaches ahead.
void check_resampled_stream(double seconds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const uint32_t in_rate = 44100;
    // Rounded instead of truncated, because a product such as 2.002 * 48000 can land just below
    // 96096 in floating point and would lose a sample. At 44100 Hz the same clip has 88288
    // samples.
    const uint32_t in_samples = uint32_t(std::llround(seconds * in_rate));
    const uint32_t out_samples = uint32_t(std::llround(seconds * 48000));
    std::vector<int32_t> sine(in_samples);
    for (uint32_t i = 0; i < in_samples; ++i)
        sine[i] = int32_t(std::lround(12000.0 * std::sin(2.0 * kPi * 997.0 * i / in_rate)));
    const std::string in_path = write_wav(dir, "sine.wav", in_rate, 1, 2, sine);
    const std::string out_path = (dir.path() + "/out.wav").toStdString();

    HapProcessPtr p = wav_process(wav_source(in_path, in_rate, PcmCodec_S16LE, seconds, {1}), 0, out_path);
    // The tests keep one order: count the inputs, set up the outputs, set up the process, then
    // run. Counting gives the totals checked here, and the block slots are used only after the
    // last setup call.
    count_audio_inputs(p.get());
    ASSERT_EQ(p->audio.input_count, 1u);
    ASSERT_EQ(p->audio.total_samples, out_samples);
    setup_audio_outputs(p.get());
    setup_audio_process(p.get());
    ASSERT_GE(p->audio.slot_count, 2u) << "the ring must hold several blocks in flight";
    ASSERT_EQ(run_audio(p.get()), AudioBlock_Ok);
    // No publication step runs in these tests, so the finished file is still under its temporary
    // name.
    const std::vector<std::vector<double>> written = read_s32_wav(process_temporary_path(out_path.c_str()));
    ASSERT_EQ(written.size(), 1u);
    ASSERT_EQ(written[0].size(), out_samples);

    // One converter over the whole input (padded to whole seconds, as the
    // demuxer delivers it), in a single call.
    AudioConvertNodeParams params{4, 1, PcmCodec_S16LE, 0, in_rate, PcmCodec_F32LE, 1, 48000, 0};
    AudioFilterNode* whole = create_audio_convert_node(&params);
    AudioFrame input;
    audio_frame_init(&input);
    // Four seconds cover both durations. For 3.5 s the last 22050 samples are zeros, and the
    // 176400 input samples must come out as 192000 at 48 kHz.
    audio_frame_alloc(&input, PcmCodec_S16LE, 1, in_rate, 0, 4 * in_rate);
    auto* pcm = reinterpret_cast<int16_t*>(input.planes[0]);
    for (uint32_t i = 0; i < 4 * in_rate; ++i)
        pcm[i] = i < in_samples ? int16_t(sine[i]) : 0;
    input.sample_count = 4 * in_rate;
    input.channel_masks[0] = 1;
    // The node is given the address of a local frame, so the frame must outlive the process call,
    // and its data is released separately from the node.
    whole->inputs[0] = &input;
    whole->process(whole);
    ASSERT_EQ(whole->output->sample_count, 192000u);
    const auto* reference = reinterpret_cast<const float*>(whole->output->planes[0]);
    // Only the largest difference is kept, so a bad run gives one message instead of thousands. An
    // index near a multiple of 48000 points at a block boundary.
    double worst = 0.0;
    uint32_t worst_at = 0;
    for (uint32_t i = 0; i < out_samples; ++i)
        if (std::fabs(written[0][i] - double(reference[i])) > worst) {
            worst = std::fabs(written[0][i] - double(reference[i]));
            worst_at = i;
        }
    // The limit is about a thirtieth of one S16 step (1/32768), which leaves room for S32 and
    // float rounding but not for a filter restarted at a block boundary.
    EXPECT_LT(worst, 1e-6) << "at sample " << worst_at;
    audio_frame_free_data(&input);
    audio_filter_node_free(whole);

    // Both are the source's sine read at 48 kHz, in place: no delay. (The
    // sine starts and stops abruptly; its first and last milliseconds ring.)
    double off = 0.0;
    uint32_t off_at = 0;
    // Leaves out 500 samples, about 10 ms, at each end. For 2.002 s this drops the whole 96-sample
    // last block, so that block is covered only by the comparison with the single-call reference
    // above.
    for (uint32_t i = 500; i < out_samples - 500; ++i) {
        const double ideal = 12000.0 / 32768.0 * std::sin(2.0 * kPi * 997.0 * i / 48000.0);
        if (std::fabs(written[0][i] - ideal) > off) {
            off = std::fabs(written[0][i] - ideal);
            off_at = i;
        }
    }
    // A delay of one output sample would shift the sine by up to 0.366 * 2π * 997 / 48000, about
    // 0.048, so even a small offset is far above this limit.
    EXPECT_LT(off, 1e-4) << "at sample " << off_at;
}

TEST(AudioChain, ResampledStreamHasNoSeamAtBlockBoundaries)
{
    // An ASSERT inside the helper returns only from the helper, so the second duration still runs
    // when the first fails. The trace tells the two apart.
    for (double seconds : {3.5, 2.002}) {
        SCOPED_TRACE(seconds);
        check_resampled_stream(seconds);
    }
}

TEST(AudioChain, MixesTracksIntoTheLayoutAndSkipsTheInPoint)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A stereo main track (left a ramp, right constant) and a mono external
    // WAV fed to both outputs, 2.5 s at 48 kHz.
    const uint32_t n = 120000;
    // Scaled by 2^31, the constants are 1/128 on the right and 1/32 in the mono file. The left
    // ramp rises by 256 / 2^31, about 1.19e-7, per sample, just over the 1e-7 tolerance used
    // below, so a skip that is off by one sample shows up.
    std::vector<int32_t> stereo(2 * n), mono(n);
    for (uint32_t i = 0; i < n; ++i) {
        stereo[2 * i] = int32_t(i) << 8;
        stereo[2 * i + 1] = 1 << 24;
        mono[i] = 1 << 26;
    }
    const std::string main_path = write_wav(dir, "main.wav", 48000, 2, 4, stereo);
    const std::string ext_path = write_wav(dir, "ext.wav", 48000, 1, 4, mono);
    const std::string out_path = (dir.path() + "/mix.wav").toStdString();
    SrcMediaInfo* main = wav_source(main_path, 48000, PcmCodec_S32LE, 2.5, {1, 2});
    HapProcessPtr p = wav_process(main, 1, out_path);
    alloc_ext_wav_inputs(&p->sources, 1);
    // Mask 3 has bits 0 and 1 set, so the one external channel is added to both stereo outputs.
    p->sources.ext_wavs[0] = wav_source(ext_path, 48000, PcmCodec_S32LE, 2.5, {3});
    p->sources.main->frame_rate = {2, 1};
    p->in_point = 3; // 1.5 s at 2 frames per second

    count_audio_inputs(p.get());
    EXPECT_EQ(p->audio.input_count, 2u);
    EXPECT_EQ(p->audio.total_channels, 3u);
    setup_audio_outputs(p.get());
    setup_audio_process(p.get());
    // The skip is 1.5 s * 48000 = 72000 samples, one and a half blocks, so it has to drop the
    // first block whole and cut into the second.
    p->audio.skip_samples = audio_samples_to_skip(48000, p->in_point, get_source_fps(p->sources));
    ASSERT_EQ(p->audio.skip_samples, 72000u);
    ASSERT_EQ(run_audio(p.get()), AudioBlock_Ok);

    const auto written = read_s32_wav(process_temporary_path(out_path.c_str()));
    ASSERT_EQ(written.size(), 2u);
    ASSERT_EQ(written[0].size(), 120000u - 72000u);
    // Output 23999 is the last sample taken from the second input block and 24000 the first from
    // the third, as 24000 + 72000 = 2 * 48000. The other indexes check the start and the very last
    // sample.
    for (uint32_t i : {0u, 1u, 23999u, 24000u, 47999u}) {
        const double ramp = double(int32_t(i + 72000) << 8) / 2147483648.0;
        // At index 0 the ramp has reached (72000 << 8) / 2^31, about 0.00858, and the external
        // file adds 0.03125 to it.
        EXPECT_NEAR(written[0][i], ramp + 1.0 / 32, 1e-7) << i;
        EXPECT_NEAR(written[1][i], 1.0 / 128 + 1.0 / 32, 1e-7) << i;
    }
}

TEST(AudioChain, AFailedBlockIsReportedAndNothingAfterItIsWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<int32_t> ones(48000 * 3, 1 << 24);
    const std::string in_path = write_wav(dir, "in.wav", 48000, 1, 4, ones);
    const std::string out_path = (dir.path() + "/out.wav").toStdString();
    HapProcessPtr p = wav_process(wav_source(in_path, 48000, PcmCodec_S32LE, 3.0, {1}), 0, out_path);
    // Two block slots on any machine (a pool has two halves of at least one).
    p->half_size = 2;
    count_audio_inputs(p.get());
    setup_audio_outputs(p.get());
    setup_audio_process(p.get());
    ASSERT_EQ(p->audio.slot_count, 2u);
    // The second block's mix has lost its input.
    p->audio.block_slots[1].mapping->inputs[0] = nullptr;
    // Three seconds make three blocks for two slots, so the second block runs in the damaged slot
    // while the first slot stays intact.
    EXPECT_EQ(run_audio(p.get()), AudioBlock_Failed);
    EXPECT_STREQ(p->audio.error_text, "Invalid inputs");
    EXPECT_EQ(audio_block_error_line(p->audio.error_text), "ERROR Processing audio : Invalid inputs");
    const auto written = read_s32_wav(process_temporary_path(out_path.c_str()));
    // Exactly one block of 48000 samples is in the file. A third block written after the failure
    // would make it longer, and so would output from the failed one.
    EXPECT_EQ(written[0].size(), 48000u);
}

TEST(AudioChain, FreeingJoinsBlocksStillRunning)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<int32_t> noise(44100 * 4);
    // A repeatable pattern within -10000 to 9999, which fits S16, so that the workers have real
    // samples to resample.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = int32_t((i * 7919) % 20000) - 10000;
    const std::string in_path = write_wav(dir, "busy.wav", 44100, 1, 2, noise);
    HapProcessPtr p =
        wav_process(wav_source(in_path, 44100, PcmCodec_S16LE, 4.0, {1}), 0, (dir.path() + "/o.wav").toStdString());
    count_audio_inputs(p.get());
    setup_audio_outputs(p.get());
    setup_audio_process(p.get());
    // Starts a block for each slot and deliberately neither writes nor drains, so that blocks may
    // still be running when the process is freed.
    for (uint32_t i = 0; i < p->audio.slot_count; ++i)
        start_audio_block(p.get());
    // Ownership leaves the smart pointer first, otherwise the process would be freed a second time
    // at the end of the scope. The free call takes the pointer's address and resets it to null.
    HapProcess* raw = p.release();
    free_hap_process(&raw); // joins every worker before its slot goes
    EXPECT_EQ(raw, nullptr);
}

TEST(AudioChain, InputSelection)
{
    // A mono layout: a track routed only to output 1 takes no part.
    HapProcessPtr p(new_hap_process());
    p->sources.main = new_media(SrcContainer_Unset);
    set_tracks(p->sources.main, SrcAudioContainer_FFmpeg,
        {TrackSpec{48000, PcmCodec_S16LE, 2.0, {1, 2}}, TrackSpec{48000, PcmCodec_S16LE, 4.25, {2}}});
    p->channel_layout = 0;
    p->wav_files = 1;
    p->sample_rate = 44100;
    count_audio_inputs(p.get());
    // Only the first track counts: its two channels give 2 even though the layout has one output,
    // and its 2.0 s give 88200 samples. The 4.25 s track must not stretch the total.
    EXPECT_EQ(p->audio.input_count, 1u);
    EXPECT_EQ(p->audio.total_channels, 2u);
    EXPECT_EQ(p->audio.total_samples, 88200u);
    // Stereo: both take part, the longest sets the total.
    p->channel_layout = 1;
    // The same process is counted again after each change, so the counts must be rebuilt on every
    // call and not added to the previous ones.
    count_audio_inputs(p.get());
    EXPECT_EQ(p->audio.input_count, 2u);
    EXPECT_EQ(p->audio.total_channels, 3u);
    EXPECT_EQ(p->audio.total_samples, uint64_t(std::llround(4.25 * 44100)));
    // Without any audio output nothing is counted.
    p->wav_files = 0;
    count_audio_inputs(p.get());
    EXPECT_EQ(p->audio.input_count, 0u);
    // An external WAV of two tracks is refused.
    p->wav_files = 1;
    alloc_ext_wav_inputs(&p->sources, 1);
    p->sources.ext_wavs[0] = new_media(SrcContainer_Unset);
    set_tracks(p->sources.ext_wavs[0], SrcAudioContainer_Wav,
        {TrackSpec{48000, PcmCodec_S16LE, 1.0, {1}}, TrackSpec{48000, PcmCodec_S16LE, 1.0, {1}}});
    EXPECT_EQ(thrown_text([&] { count_audio_inputs(p.get()); }), "Invalid audio track count for wav");
}

TEST(AudioChain, SkipPositionsUseSixtyFourBits)
{
    EXPECT_EQ(audio_samples_to_skip(48000, 0, {25, 1}), 0u);
    EXPECT_EQ(audio_samples_to_skip(48000, 25, {25, 1}), 48000u);
    // At 30000/1001 fps ten frames last 10010/30000 s, which is exactly 16016 samples at 48 kHz.
    // Rounding the rate to 30 would give 16000.
    EXPECT_EQ(audio_samples_to_skip(48000, 10, {30000, 1001}), 16016u);
    // 2 000 000 frames at 1/1000 fps: far beyond 32 bits on the way.
    EXPECT_EQ(audio_samples_to_skip(48000, 2000000, {1, 1000}), 96000000000000ull);
}

// One row of the output table: the settings come first, up to wav_paths, followed by the values
// expected after setup.
struct OutputCase {
    const char* name;
    uint32_t layout;
    uint8_t in_movie, wav, multi_mono;
    uint32_t wav_paths;
    uint32_t outputs;        // output converts per slot
    // Positions among a slot's outputs, with -1 where that kind of file is not fed. Equal indexes
    // mean the movie and the WAV share one convert, as in the first row.
    int32_t movie_index, wav_index;
    // Compared only when the row writes a movie, so WAV-only rows leave them at zero.
    uint32_t tracks, per_track, code; // movie declaration
    uint32_t wav_writers;
    // The exact text setup_audio_outputs must throw. A row with a text here ends at that check,
    // and its other expectations are not read.
    const char* error;
};

TEST(AudioChain, OutputsOfTheMovieAndTheWavFiles)
{
    const OutputCase cases[] = {
        {"stereo movie and one WAV share their output", 1, 1, 1, 0, 1, 1, 0, 0, 1, 2, 0, 1, ""},
        {"dual stereo movie: two stereo tracks", 3, 1, 0, 0, 0, 1, 0, -1, 2, 2, 0, 0, ""},
        {"dual stereo movie and WAV: separate outputs", 3, 1, 1, 0, 1, 2, 0, 1, 2, 2, 0, 1, ""},
        {"5.1 movie", 2, 1, 0, 0, 0, 1, 0, -1, 1, 6, 1, 0, ""},
        {"7.1 movie", 4, 1, 0, 0, 0, 1, 0, -1, 1, 8, 4, 0, ""},
        {"multi-mono 5.1 WAV", 2, 0, 1, 1, 6, 1, -1, 0, 0, 0, 0, 6, ""},
        {"multi-mono 5.1 WAV with 5 paths", 2, 0, 1, 1, 5, 0, -1, -1, 0, 0, 0, 0, "Invalid wav path count"},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        SrcMediaInfo* src = new_video_media(SrcContainer_FFmpeg, VideoFrameUnknown, PixFmt_PackedRGBX8, 64, 32);
        std::vector<int32_t> silence(48000 * 8, 0);
        const std::string in_path = write_wav(dir, "in.wav", 48000, 8, 4, silence);
        std::free(src->path);
        src->path = clone_string(in_path.c_str());
        // Eight channels with one bit each, from 1 to 128, feed eight separate outputs, so the
        // same source serves every layout in the table, up to 7.1.
        set_tracks(src, SrcAudioContainer_Wav,
            {TrackSpec{48000, PcmCodec_S32LE, 1.0, {1, 2, 4, 8, 16, 32, 64, 128}}});
        HapProcessPtr p(new_hap_process());
        p->sources.main = src;
        p->channel_layout = c.layout;
        p->audio_in_movie = c.in_movie;
        p->wav_files = c.wav;
        p->multi_mono = c.multi_mono;
        p->pcm_codec = PcmCodec_S24LE;
        p->output_codec = HapFrameCodec_Hap;
        p->target_width = 64;
        p->target_height = 32;
        p->target_rate_num = 25;
        p->target_rate_den = 1;
        if (c.in_movie) {
            alloc_path_array(&p->hap_paths, 1);
            set_path_array_item(&p->hap_paths, 0, (dir.path() + "/m.mov").toStdString());
            // The movie writers are created ahead of the audio setup, because the audio
            // declaration checked below is read from muxers[0].
            create_movie_writers(p.get());
        }
        if (c.wav_paths) {
            alloc_path_array(&p->wav_paths, c.wav_paths);
            for (uint32_t i = 0; i < c.wav_paths; ++i)
                set_path_array_item(&p->wav_paths, i, (dir.path() + "/w" + QString::number(i) + ".wav").toStdString());
        }
        count_audio_inputs(p.get());
        if (c.error[0]) {
            // Counting has already succeeded outside the lambda, so the caught text can only come
            // from the output setup. The row stops here because no block slots have been set up.
            EXPECT_EQ(thrown_text([&] { setup_audio_outputs(p.get()); }), c.error);
            continue;
        }
        setup_audio_outputs(p.get());
        setup_audio_process(p.get());
        EXPECT_EQ(p->audio.block_slots[0].output_count, c.outputs);
        EXPECT_EQ(p->movie_output_index, c.movie_index);
        EXPECT_EQ(p->wav_output_index, c.wav_index);
        EXPECT_EQ(p->wav_writer_count, c.wav_writers);
        if (c.in_movie) {
            EXPECT_EQ(p->muxers[0].track_count, c.tracks);
            EXPECT_EQ(p->muxers[0].channels_per_track, c.per_track);
            EXPECT_EQ(p->muxers[0].channel_layout_code, c.code);
            EXPECT_EQ(p->muxers[0].bits_per_sample, 24);
            // One block reaches every declared track.
            start_audio_block(p.get());
            // The position goes back to 0 so that the write below takes the block that was just
            // started in the first slot.
            p->audio.position = 0;
            EXPECT_EQ(write_audio_block(p.get()), AudioBlock_Ok);
            // A muxer may still hold samples in its buffer, so the buffered and written counts are
            // added. Together they must make one whole block of 48000 on each track.
            for (uint32_t t = 0; t < c.tracks; ++t)
                EXPECT_EQ(p->muxers[0].fill[t] + p->muxers[0].samples_written[t], 48000u) << t;
        }
    }
}

TEST(AudioChain, GainReachesEveryChannelOfTheLayout)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<int32_t> silence(48000 * 8, 0);
    const std::string in_path = write_wav(dir, "in.wav", 48000, 8, 4, silence);
    HapProcessPtr p = wav_process(wav_source(in_path, 48000, PcmCodec_S32LE, 1.0, {1, 2, 4, 8, 16, 32, 64, 128}), 4,
        (dir.path() + "/o.wav").toStdString());
    // The gains are set before the setup calls, since the check below reads them from the gain
    // node that setup builds. No block is run, so the silent input does not matter.
    for (uint32_t c = 0; c < 8; ++c)
        p->gain_db[c] = 3.0f;
    count_audio_inputs(p.get());
    setup_audio_outputs(p.get());
    setup_audio_process(p.get());
    const auto* gain = static_cast<const AudioGainContext*>(p->audio.block_slots[0].gain->context);
    ASSERT_EQ(gain->channels, 8u);
    for (uint32_t c = 0; c < 8; ++c)
        EXPECT_FLOAT_EQ(gain->gains_db[c], 3.0f) << c;
}

} // namespace

namespace {

// The analysis pass's loop: collect, stop at the limit, start, then drain.
AudioBlockStatus run_analysis(AnalyseProcess* a)
{
    for (;;) {
        const AudioBlockStatus s = collect_analyse_audio_block(a);
        // Any status other than Ok ends the pass and is handed on unchanged, so reaching the limit
        // and failing both leave here. The caller has to tell them apart.
        if (s != AudioBlock_Ok)
            return s;
        if (!start_analyse_audio_block(a))
            break;
    }
    return drain_analyse_audio_blocks(a);
}

TEST(AnalyseAudioChain, MeasuresTheResampledMixAndReportsAFailedBlock)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const uint32_t rate = 44100;
    std::vector<int32_t> sine(rate * 3);
    for (uint32_t i = 0; i < sine.size(); ++i)
        sine[i] = int32_t(std::lround(16384.0 * std::sin(2.0 * kPi * 1000.0 * i / rate)));
    const std::string path = write_wav(dir, "a.wav", rate, 1, 2, sine);
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failing block" : "whole pass");
        AnalyseProcessPtr a(new_analyse_process());
        a->sources.main = wav_source(path, rate, PcmCodec_S16LE, 3.0, {1});
        a->channel_layout = 0;
        a->silence_test = 1;
        a->true_peak_test = 1;
        // Two slots, or one when there is a single worker. The failing pass therefore damages slot
        // 0, which exists in both cases and takes the first block.
        a->audio_slot_count = std::min<uint32_t>(2, a->worker_count);
        count_analyse_audio_inputs(a.get());
        EXPECT_EQ(a->audio.total_samples, 144000u);
        setup_analyse_audio_process(a.get());
        EXPECT_EQ(a->sample_limit, 144000u);
        if (fail)
            a->audio.block_slots[0].mapping->inputs[0] = nullptr;
        const AudioBlockStatus status = run_analysis(a.get());
        if (fail) {
            EXPECT_EQ(status, AudioBlock_Failed);
            EXPECT_STREQ(a->audio.error_text, "Invalid inputs");
            continue;
        }
        // Only a failure is ruled out, because a pass that stops at the sample limit may end with
        // a status other than Ok. The sample count on the next line proves that the whole 3 s were
        // measured.
        EXPECT_NE(status, AudioBlock_Failed);
        EXPECT_EQ(a->audio.samples_done, 144000u);
        // The results are computed once all blocks have been collected, and must be computed
        // before they are read.
        audio_analyser_compute_results(a->analyser);
        const auto* results = static_cast<const R128AnalyserResults*>(a->analyser->results);
        ASSERT_NE(results, nullptr);
        // The source is a sine of amplitude 16384, half of full scale, so it is not silent, and
        // its peak is 20 * log10(0.5), about -6.02 dB.
        EXPECT_EQ(results->all_silent, 0);
        // A 0.5 full-scale sine peaks near -6 dBTP.
        EXPECT_NEAR(results->true_peak_db[0], -6.02, 0.2);
    }
}

} // namespace
