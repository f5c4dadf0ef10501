/*
 * Carries audio in one-second blocks through a ring of slots, either to the movie and WAV writers
 * or to the loudness analyser. The calling thread reads and converts the inputs in stream order;
 * each slot's worker then mixes them and, when writing, pads, applies gain, checks clipping and
 * converts to the output formats. Inputs are counted first, then the pass is set up, then the
 * caller alternates between collecting and starting blocks, and a drain takes the rest. AudioPass
 * holds the shared state; its position names the slot to collect and then refill.
 */
#include "audio/audio_analyser.h"
#include "audio/audio_convert.h"
#include "audio/audio_gain.h"
#include "audio/audio_mapping.h"
#include "audio/audio_node.h"
#include "engine/audio_chain.h"
#include "engine/output_publication.h"
#include "engine/output_writers.h"
#include "engine/process_rules.h"
#include "platform/log.h"
#include "source/source_audio.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

// The analysis counts its blocks, its start and its limit in samples at this rate, whatever the
// rates of the inputs.
constexpr uint32_t kAnalyseRate = 48000;
constexpr uint32_t kLayoutDualStereo = 3;
constexpr uint32_t kLayout51 = 2;
constexpr uint32_t kLayout71 = 4;

// Returns zeroed memory, so pointers and counters start out empty. A count of 0 still asks for one
// item, because calloc(0) may return null and would be taken for a lack of memory.
template <typename T>
T* calloc_array(uint32_t count)
{
    auto* items = static_cast<T*>(std::calloc(count ? count : 1, sizeof(T)));
    if (!items)
        throw std::bad_alloc();
    return items;
}

// The source tracks and external WAV files that take part, in input order.
struct InputChoice {
    std::vector<uint32_t> main_tracks;         // indices into the main source's tracks
    std::vector<const SrcMediaInfo*> ext_wavs; // external WAV sources that take part
    std::vector<uint32_t> ext_indices;         // their index among the record's sources
};

// Both count_inputs and setup_inputs go through this choice, so they must be given the same
// sources and channel count to agree on the inputs.
InputChoice choose_inputs(const ProcessSources& sources, uint32_t channels)
{
    InputChoice choice;
    if (sources.main) {
        for (uint32_t t = 0; t < sources.main->audio_track_count; ++t)
            if (audio_track_takes_part(&sources.main->audio_tracks[t], channels))
                choice.main_tracks.push_back(t);
    }
    for (uint32_t i = 0; i < sources.ext_wav_count; ++i) {
        const SrcMediaInfo* wav = sources.ext_wavs[i];
        if (!wav)
            continue;
        // Checked before the selection, so a WAV with several tracks or none is refused even if it
        // would not have been used.
        if (wav->audio_track_count != 1)
            throw std::runtime_error("Invalid audio track count for wav");
        if (audio_track_takes_part(&wav->audio_tracks[0], channels)) {
            choice.ext_wavs.push_back(wav);
            choice.ext_indices.push_back(i);
        }
    }
    return choice;
}

void count_inputs(AudioPass* pass, const ProcessSources& sources, uint32_t channels, uint32_t rate)
{
    const InputChoice choice = choose_inputs(sources, channels);
    double longest = 0.0;
    uint32_t total = 0;
    for (uint32_t t : choice.main_tracks) {
        const SrcAudioTrackInfo& track = sources.main->audio_tracks[t];
        total += track.channel_count;
        longest = std::max(longest, track.duration);
    }
    for (const SrcMediaInfo* wav : choice.ext_wavs) {
        total += wav->audio_tracks[0].channel_count;
        longest = std::max(longest, wav->audio_tracks[0].duration);
    }
    pass->main_tracks_used = uint32_t(choice.main_tracks.size());
    pass->ext_wav_used = uint32_t(choice.ext_wavs.size());
    pass->input_count = pass->main_tracks_used + pass->ext_wav_used;
    pass->total_channels = total;
    pass->rate = rate;
    // A block is one second: as many samples as the rate.
    pass->block_size = rate;
    // The longest input sets the length. At 48000 Hz, inputs of 2 and 2.5 seconds give 120000
    // samples, and the shorter one is silent at the end.
    pass->total_samples = uint64_t(std::llround(longest * double(rate)));
}

// Demuxers, inputs (each with its own convert node to F32 LE planar at the
// pass rate) and the channel masks.
void setup_inputs(AudioPass* pass, const ProcessSources& sources, uint32_t channels)
{
    const InputChoice choice = choose_inputs(sources, channels);
    // Looks at the whole WAV list, not just the chosen files, so an unsupported one stops the
    // set-up even when none of its channels is routed.
    for (uint32_t i = 0; i < sources.ext_wav_count; ++i) {
        const SrcMediaInfo* wav = sources.ext_wavs[i];
        if (!wav)
            continue;
        if (wav->audio_container_kind != SrcAudioContainer_Wav)
            throw std::runtime_error("Unsupported ext audio file");
        if (!wav->audio_tracks)
            throw std::runtime_error("Invalid audio track info for wav");
    }
    // The arrays below are sized from the earlier count, so a different choice now would overrun
    // them. An empty choice is refused too.
    const uint32_t found = uint32_t(choice.main_tracks.size() + choice.ext_wavs.size());
    if (found != pass->input_count || found == 0)
        throw std::runtime_error("Invalid audio src count");
    pass->inputs = calloc_array<AudioInput>(pass->input_count);
    pass->channel_masks = calloc_array<uint64_t>(pass->total_channels);
    uint32_t n = 0;
    // Main tracks come first and WAV files after them. The channel masks follow the same order,
    // and audio_clipping_warning relies on it to find the input behind a mask.
    if (!choice.main_tracks.empty()) {
        pass->main_demuxer = open_source_audio(sources.main, choice.main_tracks);
        for (uint32_t t : choice.main_tracks) {
            const SrcAudioTrackInfo* track = &sources.main->audio_tracks[t];
            pass->inputs[n++] = AudioInput{pass->main_demuxer, track->stream_index, track, nullptr};
        }
    }
    if (!choice.ext_wavs.empty()) {
        pass->ext_demuxers = calloc_array<AudioDemuxer*>(uint32_t(choice.ext_wavs.size()));
        for (const SrcMediaInfo* wav : choice.ext_wavs) {
            AudioDemuxer* demuxer =
                create_wav_audio_demuxer(WavDemuxerParams{wav->path ? wav->path : "", 0.0, 0.0}, 1);
            // Counted as soon as it is created, so the pass knows each open demuxer even if a
            // later one fails.
            pass->ext_demuxers[pass->ext_demuxer_count++] = demuxer;
            pass->inputs[n++] = AudioInput{demuxer, 0, &wav->audio_tracks[0], nullptr};
        }
    }
    uint32_t c = 0;
    for (uint32_t i = 0; i < pass->input_count; ++i) {
        AudioInput& input = pass->inputs[i];
        if (!input.track || !input.track->channel_masks)
            throw std::runtime_error("Invalid input track info");
        for (uint32_t k = 0; k < input.track->channel_count; ++k) {
            // Guards the flat mask array, whose size comes from the channel totals taken in
            // count_inputs.
            if (c >= pass->total_channels)
                throw std::runtime_error("Invalid audio src count");
            pass->channel_masks[c++] = input.track->channel_masks[k];
        }
        // One convert node per input serves all the slots, because a resampler carries state from
        // one block to the next. That is why conversion happens on the calling thread, in order,
        // and not on the workers.
        AudioConvertNodeParams p{};
        p.seconds = 1;
        p.channels = input.track->channel_count;
        p.src_codec = static_cast<PcmCodec>(input.track->pcm_codec);
        p.src_planar = input.track->planar;
        p.src_frequency = input.track->sample_rate;
        p.dst_codec = PcmCodec_F32LE;
        p.dst_planar = 1;
        p.dst_frequency = pass->rate;
        p.dual_stereo = 0;
        input.convert = create_audio_convert_node(&p);
    }
}

// The frames and mapping node of one slot.
void setup_slot_inputs(AudioPass* pass, AudioBlockSlot* slot, uint32_t out_channels)
{
    slot->input_count = pass->input_count;
    slot->input_frames = calloc_array<AudioFrame>(pass->input_count);
    slot->float_frames = calloc_array<AudioFrame>(pass->input_count);
    // All frames are initialised before the first allocation, so a failure half way leaves none of
    // them with undefined contents.
    for (uint32_t i = 0; i < pass->input_count; ++i) {
        audio_frame_init(&slot->input_frames[i]);
        audio_frame_init(&slot->float_frames[i]);
    }
    for (uint32_t i = 0; i < pass->input_count; ++i) {
        const SrcAudioTrackInfo* track = pass->inputs[i].track;
        AudioFrame* in = &slot->input_frames[i];
        // Holds one second at the track's own rate, while the float frame below holds one second
        // at the pass rate: 44100 samples against 48000, for instance.
        audio_frame_alloc(in, static_cast<PcmCodec>(track->pcm_codec), track->channel_count, track->sample_rate,
            track->planar, track->sample_rate);
        for (uint32_t k = 0; k < track->channel_count; ++k)
            in->channel_masks[k] = track->channel_masks[k];
        audio_frame_alloc(&slot->float_frames[i], PcmCodec_F32LE, track->channel_count, pass->rate, 1,
            pass->block_size);
    }
    AudioMappingNodeParams mp{};
    mp.capacity = pass->block_size;
    mp.frequency = pass->rate;
    mp.input_count = pass->input_count;
    mp.input_channels = pass->total_channels;
    mp.output_channels = out_channels;
    mp.routing_masks = pass->channel_masks;
    // Each slot has its own mapping node, so that several blocks can be mixed at the same time.
    slot->mapping = create_audio_mapping_node(&mp);
    // The node keeps pointers to the slot's float frames, so those must stay where they are as
    // long as it is used.
    for (uint32_t i = 0; i < pass->input_count; ++i)
        slot->mapping->inputs[i] = &slot->float_frames[i];
}

// The output channels that two source channels or more feed.
uint64_t summed_output_channels(const AudioPass* pass, uint32_t out_channels)
{
    uint64_t summed = 0;
    // With three source channels masked 1, 2 and 1, output 0 is fed twice and output 1 once, so
    // the result is 1. Only 64 outputs fit in the mask.
    for (uint32_t o = 0; o < out_channels && o < 64; ++o) {
        uint32_t feeding = 0;
        for (uint32_t c = 0; c < pass->total_channels; ++c)
            feeding += (pass->channel_masks[c] >> o) & 1u;
        if (feeding >= 2)
            summed |= uint64_t(1) << o;
    }
    return summed;
}

// Silence from the frame's last sample up to `samples` (F32 planar).
void pad_with_silence(AudioFrame* frame, uint32_t samples)
{
    // The request is cut to what the planes can hold, so the memset below stays inside them.
    if (samples > frame->capacity)
        samples = frame->capacity;
    if (frame->sample_count >= samples)
        return;
    // All-zero bytes are 0.0 as a float, so a memset is enough.
    for (uint32_t c = 0; c < frame->channels; ++c)
        std::memset(frame->planes[c] + size_t(frame->sample_count) * sizeof(float), 0,
            size_t(samples - frame->sample_count) * sizeof(float));
    frame->sample_count = samples;
}

// The summed channels of a block, after the gain, that go past full scale.
uint64_t clipped_channels(const AudioFrame* mixed, uint64_t summed)
{
    uint64_t clipped = 0;
    for (uint32_t o = 0; o < mixed->channels && o < 64; ++o) {
        // Outputs with a single source channel are left out: the warning is about mixes. Channels
        // marked silent need no scan.
        if (((summed >> o) & 1u) == 0 || mixed->channel_states[o] == kAudioChannelSilent)
            continue;
        const auto* v = reinterpret_cast<const float*>(mixed->planes[o]);
        // The first sample beyond 1.0 settles the channel; a sample of exactly 1.0 does not count
        // as clipping.
        for (uint32_t i = 0; i < mixed->sample_count; ++i)
            if (std::fabs(v[i]) > 1.0f) {
                clipped |= uint64_t(1) << o;
                break;
            }
    }
    return clipped;
}

// The workers are borrowed from the caller and slot i runs on worker i, so there must be at least
// as many workers as slots; both set-up functions check this first.
void alloc_slots(AudioPass* pass, uint32_t count, WorkerThread* workers)
{
    pass->block_slots = calloc_array<AudioBlockSlot>(count);
    pass->slot_count = count;
    pass->workers = workers;
    pass->position = 0;
}

// Copies one converted block into a slot's own frame.
void copy_float_block(AudioFrame* dst, const AudioFrame* src)
{
    // Tested before the copy, because a larger block or another channel count would write past the
    // slot's planes.
    if (src->sample_count > dst->capacity || src->channels != dst->channels)
        throw std::runtime_error("Invalid converted audio block");
    // The slot needs its own copy: the input's convert node goes on to the next block while this
    // slot's worker may still be mixing.
    for (uint32_t c = 0; c < src->channels; ++c) {
        std::memcpy(dst->planes[c], src->planes[c], size_t(src->sample_count) * sizeof(float));
        dst->channel_masks[c] = src->channel_masks[c];
        dst->channel_states[c] = src->channel_states[c];
    }
    dst->sample_count = src->sample_count;
}

// Reads an input's next block. A demuxer fills every block but the last of
// its audio, so a shorter block ends the input's stream: its convert node
// is told before the block is given, and drains its resampler right after
// feeding it, so that the block before a last block too short for the
// filter's reach still gets its whole share.
void read_input_block(const AudioInput& input, AudioFrame* frame)
{
    audio_demuxer_read(input.demuxer, frame, input.track_index);
    // At 44100 Hz with one second per read, 20000 samples mark the end. Audio that ends exactly on
    // a block boundary is recognised at the next read, which comes back short.
    const uint64_t full = uint64_t(input.demuxer->seconds_per_read) * input.track->sample_rate;
    if (frame->sample_count < full)
        audio_convert_node_ends_stream(input.convert);
}

// A resampling input runs one block ahead: its converter needs the samples
// after a block to finish that block's output. Before the first block each
// such input reads its first block and primes its convert node with it.
void prime_inputs(AudioPass* pass, AudioBlockSlot* slot)
{
    for (uint32_t i = 0; i < pass->input_count; ++i) {
        AudioInput& input = pass->inputs[i];
        if (!audio_convert_node_resamples(input.convert))
            continue;
        // Read even after an earlier input failed, so that the resampling inputs all move on by
        // the same block.
        read_input_block(input, &slot->input_frames[i]);
        // The first failure is kept; its text is what the pass will report.
        if (slot->error)
            continue;
        try {
            // Priming has to take in the samples here, since start_block reads the following block
            // into the same frame.
            input.convert->inputs[0] = &slot->input_frames[i];
            audio_convert_node_prime(input.convert);
        } catch (const std::exception& e) {
            slot->error = 1;
            copy_error_text(slot->error_text, e.what());
        }
    }
}

// The slot at the pass's position.
AudioBlockSlot* slot_at_position(AudioPass* pass)
{
    if (!pass->block_slots || !pass->workers)
        throw std::runtime_error("Invalid audio intern data");
    return &pass->block_slots[pass->position];
}

// Reads the next block of every input and converts it in stream order (a
// resampling input reads the block after it and hands out this block's
// output); then hands the slot to its worker.
bool start_block(AudioPass* pass, WorkerFunction body)
{
    const uint32_t index = pass->position;
    AudioBlockSlot* slot = slot_at_position(pass);
    // Logged but not refused: the slot is about to be overwritten, so callers must collect a
    // started block before starting another in its place.
    if (slot->state != 0)
        platform::log_warning("WARNING : invalid entry state for index : %u\n", index);
    slot->error = 0;
    slot->error_text[0] = 0;
    // Done once per pass, with the first slot. Priming again later would skip a block of each
    // resampling input.
    if (!pass->inputs_primed) {
        pass->inputs_primed = 1;
        prime_inputs(pass, slot);
    }
    // All inputs are read before any is converted, so a conversion error cannot leave some of them
    // a block behind the others.
    for (uint32_t i = 0; i < pass->input_count; ++i)
        read_input_block(pass->inputs[i], &slot->input_frames[i]);
    try {
        for (uint32_t i = 0; i < pass->input_count && !slot->error; ++i) {
            AudioFilterNode* convert = pass->inputs[i].convert;
            convert->inputs[0] = &slot->input_frames[i];
            convert->process(convert);
            copy_float_block(&slot->float_frames[i], convert->output);
        }
    } catch (const std::exception& e) {
        // A conversion error is kept in the slot instead of thrown, so it comes out when this
        // block is collected, after the blocks before it.
        slot->error = 1;
        copy_error_text(slot->error_text, e.what());
    }
    // The full block length, even for the last block; write_audio_block cuts off what lies past
    // the end.
    slot->block_samples = pass->block_size;
    if (!slot->error)
        worker_thread_start(&pass->workers[index], body, slot);
    // Marked as started even when the conversion failed and no worker runs. Otherwise the
    // collector would take the slot for an empty one and the error would be lost.
    slot->state = 2;
    // With two slots, the third block reuses slot 0, after the caller has collected the first
    // block from it.
    pass->position = (index + 1) % pass->slot_count;
    pass->samples_requested += pass->block_size;
    // True while more blocks are needed: with 120000 samples in blocks of 48000, the third call
    // reaches 144000 and returns false.
    return pass->samples_requested < pass->total_samples;
}

// Joins the slot at the position; false when its chain failed (the reason
// goes to the pass's error text).
bool join_block(AudioPass* pass, AudioBlockSlot* slot)
{
    // Uses the pass's position, so it must run before the position moves past this slot.
    WorkerThread* worker = &pass->workers[pass->position];
    const uint8_t ok = worker_thread_join(worker);
    // An error already noted by start_block is the real cause and is not replaced by what the
    // worker says.
    if (!slot->error && ok == 0) {
        slot->error = 1;
        worker_thread_get_error(worker, slot->error_text);
        if (slot->error_text[0] == 0)
            copy_error_text(slot->error_text, "Unknown");
    }
    if (slot->error) {
        platform::log_error("ERR : process audio : %s\n", slot->error_text);
        // The slot's text is cleared when it is used again; the copy in the pass stays, and
        // write_audio_block uses it to hold back later blocks.
        copy_error_text(pass->error_text, slot->error_text);
        return false;
    }
    return true;
}

// The block started at the pass's position, taken back to be collected;
// nullptr when none was started there.
AudioBlockSlot* take_started_block(AudioPass* pass)
{
    AudioBlockSlot* slot = slot_at_position(pass);
    // Happens during the first round of the ring, and while draining a pass that started fewer
    // blocks than it has slots.
    if (slot->state != 2)
        return nullptr;
    slot->state = 0;
    return slot;
}

// Writes `count` samples of a joined slot, leaving out its first `skip`. Each muxer gets the same
// samples; WAV writers get either the one interleaved stream or a plane each.
void write_planes(HapProcess* process, AudioBlockSlot* slot, uint32_t skip, uint32_t count)
{
    if (count == 0)
        return;
    uint8_t* planes[kAudioMaxPlanePointers];
    if (process->movie_output_index >= 0) {
        AudioFilterNode* node = slot->outputs[process->movie_output_index];
        audio_frame_get_plane_pointers(planes, node->output, skip);
        for (uint32_t m = 0; m < process->muxer_count; ++m)
            mov_muxer_add_audio_samples(&process->muxers[m], planes[0], count, 0);
        // Dual stereo goes out as two tracks: the node's second output holds the samples for track
        // 1.
        if (process->channel_layout == kLayoutDualStereo && node->output2) {
            audio_frame_get_plane_pointers(planes, node->output2, skip);
            for (uint32_t m = 0; m < process->muxer_count; ++m)
                mov_muxer_add_audio_samples(&process->muxers[m], planes[0], count, 1);
        }
    }
    if (process->wav_output_index >= 0) {
        const AudioFrame* out = slot->outputs[process->wav_output_index]->output;
        audio_frame_get_plane_pointers(planes, out, skip);
        // For 48000 samples of 24 bits, a mono file gets 144000 bytes and a single interleaved
        // stereo file 288000.
        uint64_t bytes = uint64_t(count) * out->bytes_per_sample;
        if (process->wav_writer_count == 1)
            bytes *= out->channels;
        for (uint32_t w = 0; w < process->wav_writer_count && w < out->plane_count; ++w)
            wav_writer_add_samples(&process->wav_writers[w], planes[w], bytes);
    }
}

} // namespace

// A track takes part when it is selected and at least one of its channels is routed to an output
// the layout has. For two outputs the layout mask is 3, so a track routed just to output 2 (mask
// 4) is left out.
bool audio_track_takes_part(const SrcAudioTrackInfo* track, uint32_t channels)
{
    if (!track || !track->selected || !track->channel_masks || channels == 0)
        return false;
    // Shifting a 64-bit value by 64 is undefined, so the full mask is a separate case.
    const uint64_t layout_mask = channels >= 64 ? ~0ull : ((1ull << channels) - 1);
    for (uint32_t c = 0; c < track->channel_count; ++c)
        if (track->channel_masks[c] & layout_mask)
            return true;
    return false;
}

void count_audio_inputs(HapProcess* process)
{
    AudioPass* pass = &process->audio;
    // Reset before the early return, so a process that writes no audio ends up with zero inputs
    // and zero samples.
    pass->input_count = 0;
    pass->total_samples = 0;
    if (!process->audio_in_movie && !process->wav_files)
        return;
    count_inputs(pass, process->sources, audio_layout_channel_count(process->channel_layout), process->sample_rate);
}

void count_analyse_audio_inputs(AnalyseProcess* process)
{
    count_inputs(&process->audio, process->sources, audio_layout_channel_count(process->channel_layout), kAnalyseRate);
}

uint64_t audio_samples_to_skip(uint32_t sample_rate, int32_t in_point, SrcRational source_rate)
{
    if (in_point <= 0 || source_rate.num == 0)
        return 0;
    // Multiplies before dividing to keep the fraction of the frame rate: frame 30 at 30000/1001
    // and 48000 Hz gives 48048 samples. Any remainder is dropped.
    return uint64_t(sample_rate) * uint64_t(in_point) * uint64_t(source_rate.den) / source_rate.num;
}

// Declares the audio tracks on the muxers and opens the WAV files. The muxers must exist already
// when the movie carries audio, and the number of WAV paths must match the files to write.
void setup_audio_outputs(HapProcess* process)
{
    uint16_t bits = 0;
    switch (process->pcm_codec) {
    case PcmCodec_S16LE: bits = 16; break;
    case PcmCodec_S24LE: bits = 24; break;
    case PcmCodec_S32LE: bits = 32; break;
    default: throw std::runtime_error("Unsupported mov audio pcm");
    }
    const uint32_t channels = audio_layout_channel_count(process->channel_layout);
    if (process->audio_in_movie) {
        if (!process->muxers || process->muxer_count == 0)
            throw std::runtime_error("Can't write audio tracks inside Mov HAP");
        uint32_t tracks = 1;
        uint32_t per_track = channels;
        uint32_t code = 0;
        if (process->channel_layout == kLayoutDualStereo) {
            tracks = 2;
            per_track = 2;
        } else if (process->channel_layout == kLayout51) {
            code = 1;
        } else if (process->channel_layout == kLayout71) {
            code = 4;
        }
        // Each muxer gets the same track layout, just as write_planes later sends each of them the
        // same samples.
        for (uint32_t m = 0; m < process->muxer_count; ++m)
            mov_muxer_set_audio_tracks(&process->muxers[m], tracks, process->sample_rate, bits, per_track, 0, code);
    }
    if (process->wav_files) {
        if (!process->wav_paths.items)
            throw std::runtime_error("Undefined out wav paths");
        // Multi-mono writes one file per output channel; otherwise one file holds all channels.
        const uint32_t files = process->multi_mono ? channels : 1;
        if (process->wav_paths.count != files) {
            platform::log_debug("Invalid wav path count : %u found : %u expected\n", process->wav_paths.count, files);
            throw std::runtime_error("Invalid wav path count");
        }
        process->wav_writers = new WavWriter[files];
        process->wav_writer_count = files;
        // All writers are initialised before the first is opened, so a missing path or a failed
        // open leaves none of them undefined.
        for (uint32_t i = 0; i < files; ++i)
            wav_writer_init(&process->wav_writers[i]);
        for (uint32_t i = 0; i < files; ++i) {
            if (!process->wav_paths.items[i]) {
                platform::log_error("DEV ERROR : Index arr cross str is valid : %u but undefined\n", i);
                platform::log_debug("Undefined wav path for index : %u\n", i);
                throw std::runtime_error("Undefined wav path");
            }
            WavWriter* writer = &process->wav_writers[i];
            wav_writer_set_params(writer, uint8_t(process->multi_mono ? 1 : channels), uint8_t(bits / 8),
                process->sample_rate, 0);
            wav_writer_alloc_buffer(writer, 1);
            // The temporary path is worked out and opened while the lock is held, and the lock is
            // released at the end of each turn of the loop.
            const std::unique_lock<std::mutex> creating = lock_temporary_output_creation();
            wav_writer_open(writer, process_temporary_path(process->wav_paths.items[i]));
        }
    }
}

void setup_audio_process(HapProcess* process)
{
    AudioPass* pass = &process->audio;
    const uint32_t out_channels = audio_layout_channel_count(process->channel_layout);
    // The upper bound comes from the gain node, which every block of this path goes through.
    if (out_channels == 0 || out_channels > kMaxGainChannels)
        throw std::runtime_error("Invalid out");
    setup_inputs(pass, process->sources, out_channels);
    const uint32_t slots = process->half_size > 0 ? process->half_size : 1;
    // The audio runs on the frame pool's workers, so the pool has to be created before this call.
    if (!process->frame_pool.workers || process->frame_pool.slot_count < slots)
        throw std::runtime_error("Invalid audio intern data");
    alloc_slots(pass, slots, process->frame_pool.workers);

    // Outputs: the movie's, then the WAV files' unless they can share it.
    const bool dual = process->channel_layout == kLayoutDualStereo;
    // Room for two: the movie's format and a separate one for the WAV files.
    AudioConvertNodeParams outputs[2];
    uint32_t output_count = 0;
    process->movie_output_index = -1;
    process->wav_output_index = -1;
    if (process->audio_in_movie) {
        outputs[output_count] = AudioConvertNodeParams{1, out_channels, PcmCodec_F32LE, 1, process->sample_rate,
            static_cast<PcmCodec>(process->pcm_codec), 0, process->sample_rate, uint8_t(dual ? 1 : 0)};
        process->movie_output_index = int32_t(output_count++);
    }
    if (process->wav_files) {
        // A plain WAV file takes the same interleaved samples as the movie, so one conversion
        // serves both. Multi-mono needs separate planes and dual stereo splits the movie's audio
        // in two, so each of these gets a second node for the WAV.
        if (process->audio_in_movie && !process->multi_mono && !dual) {
            process->wav_output_index = process->movie_output_index;
        } else {
            outputs[output_count] = AudioConvertNodeParams{1, out_channels, PcmCodec_F32LE, 1, process->sample_rate,
                static_cast<PcmCodec>(process->pcm_codec), uint8_t(process->multi_mono ? 1 : 0),
                process->sample_rate, 0};
            process->wav_output_index = int32_t(output_count++);
        }
    }
    if (output_count == 0)
        throw std::runtime_error("Invalid out");

    // Depends on the routing alone, so it is computed once and copied to each slot.
    const uint64_t summed = summed_output_channels(pass, out_channels);
    for (uint32_t s = 0; s < slots; ++s) {
        AudioBlockSlot* slot = &pass->block_slots[s];
        slot->summed_channels = summed;
        setup_slot_inputs(pass, slot, out_channels);
        AudioGainNodeParams gp{process->sample_rate, pass->block_size, out_channels, process->gain_db, 1};
        slot->gain = create_audio_gain_node(&gp);
        // Mapping, gain and outputs are linked by pointers to the previous node's output frame, so
        // the nodes have to be created in this order.
        slot->gain->inputs[0] = slot->mapping->output;
        for (uint32_t o = 0; o < output_count; ++o) {
            slot->outputs[o] = create_audio_convert_node(&outputs[o]);
            // Raised after each node, so if creating the next one throws, the count matches the
            // nodes that exist.
            slot->output_count = o + 1;
            slot->outputs[o]->inputs[0] = slot->gain->output;
        }
    }
}

void setup_analyse_audio_process(AnalyseProcess* process)
{
    AudioPass* pass = &process->audio;
    const uint32_t out_channels = audio_layout_channel_count(process->channel_layout);
    if (out_channels == 0)
        throw std::runtime_error("Invalid out");
    setup_inputs(pass, process->sources, out_channels);
    // Needs its own worker array with at least one worker per slot; unlike the writing path, it
    // does not use the frame pool.
    const uint32_t slots = process->audio_slot_count > 0 ? process->audio_slot_count : 1;
    if (!process->workers || process->worker_count < slots)
        throw std::runtime_error("Invalid audio intern data");
    alloc_slots(pass, slots, process->workers);

    // The in and out points are video frames, so they are turned into samples with the source's
    // frame rate.
    const SrcRational rate = get_source_fps(process->sources);
    const uint64_t start = audio_samples_to_skip(kAnalyseRate, process->in_point, rate);
    uint64_t end = pass->total_samples;
    // At 25 frames per second, an in point of 50 and an out point of 250 give samples 96000 to
    // 480000, a limit of 384000. Without an out point the range runs to the end of the longest
    // input.
    if (process->out_point > 0 && rate.num != 0)
        end = uint64_t(process->out_point) * rate.den * kAnalyseRate / rate.num;
    // Without this test the unsigned subtraction would wrap to a huge limit, for example when the
    // in point lies after the audio's end.
    if (end < start)
        throw std::runtime_error("Fail to find audio range to analyse");
    process->sample_limit = end - start;

    R128AnalyserParams ap{1, out_channels, PcmCodec_F32LE, 1, kAnalyseRate, start, process->sample_limit};
    R128AnalyserFlags flags{process->loudness_test, process->loudness_test, process->loudness_test,
        process->true_peak_test, process->silence_test};
    process->analyser = create_r128_analyser(&ap, &flags);
    for (uint32_t s = 0; s < slots; ++s) {
        setup_slot_inputs(pass, &pass->block_slots[s], out_channels);
        // All slots point to one analyser, since the measurement spans the whole range; it is fed
        // when blocks are collected, one at a time.
        pass->block_slots[s].analyser = process->analyser;
    }
}

void run_audio_chain(void* data)
{
    auto* slot = static_cast<AudioBlockSlot*>(data);
    // Runs on the slot's worker and touches that slot alone. What it throws or fails with is
    // picked up by join_block.
    slot->mapping->process(slot->mapping);
    // Past the end of its inputs a block is silence: every sample written
    // comes from this block.
    pad_with_silence(slot->mapping->output, slot->block_samples);
    slot->gain->process(slot->gain);
    // Measured on the float samples after the gain, because the conversion to integer PCM that
    // follows cannot hold values past full scale.
    slot->clipped_channels = slot->summed_channels ? clipped_channels(slot->gain->output, slot->summed_channels) : 0;
    for (uint32_t o = 0; o < slot->output_count; ++o)
        slot->outputs[o]->process(slot->outputs[o]);
}

// The workers only mix here: no gain is applied, so the source is measured as it is, and there is
// no padding, so a short last block counts just its own samples.
void run_analyse_audio_chain(void* data)
{
    auto* slot = static_cast<AudioBlockSlot*>(data);
    slot->mapping->process(slot->mapping);
}

bool start_audio_block(HapProcess* process)
{
    return start_block(&process->audio, run_audio_chain);
}

bool start_analyse_audio_block(AnalyseProcess* process)
{
    return start_block(&process->audio, run_analyse_audio_chain);
}

// Collects the block at the position and writes the part of it that belongs to the output. The
// caller then starts a new block in the same slot, or drains the ring.
AudioBlockStatus write_audio_block(HapProcess* process)
{
    AudioPass* pass = &process->audio;
    AudioBlockSlot* slot = take_started_block(pass);
    if (!slot)
        return AudioBlock_Ok;
    // After a failed block nothing more is written: the audio would jump.
    const bool earlier_failure = pass->error_text[0] != 0;
    // The earlier failure is read before join_block, which itself fills the error text. The join
    // stands first in the condition, so the worker is waited for even when its block will not be
    // written.
    const bool ok = join_block(pass, slot) && !earlier_failure;
    const uint64_t remaining = pass->total_samples > pass->samples_done ? pass->total_samples - pass->samples_done : 0;
    // The last block may be partial: with 120000 samples in all, the third block of 48000 writes
    // 24000.
    const uint32_t len = uint32_t(std::min<uint64_t>(pass->block_size, remaining));
    // Advances for a failed block too, so the blocks after it keep their place in the count.
    pass->samples_done += len;
    if (!ok)
        return AudioBlock_Failed;
    pass->clipped_channels |= slot->clipped_channels;
    // The part before the in point is dropped here: with 60000 samples to skip, the first block of
    // 48000 goes entirely, and the second loses 12000 and writes 36000.
    if (pass->skip_samples >= len) {
        pass->skip_samples -= len;
        return AudioBlock_Ok;
    }
    const uint32_t skip = uint32_t(pass->skip_samples);
    pass->skip_samples = 0;
    pass->skip_pending = 0;
    write_planes(process, slot, skip, len - skip);
    return AudioBlock_Ok;
}

AudioBlockStatus collect_analyse_audio_block(AnalyseProcess* process)
{
    AudioPass* pass = &process->audio;
    AudioBlockSlot* slot = take_started_block(pass);
    if (!slot)
        return AudioBlock_Ok;
    if (!join_block(pass, slot))
        return AudioBlock_Failed;
    const AudioFrame* mixed = slot->mapping->output;
    pass->samples_done += mixed->sample_count;
    // Runs on the collecting thread and in block order, as a measurement that builds up over time
    // requires. False means the analyser wants no more samples.
    const bool go_on = audio_analyser_process(process->analyser, mixed);
    return go_on ? AudioBlock_Ok : AudioBlock_LimitReached;
}

namespace {

// Takes every slot of the pass once, from its current position on, through
// `block`; the first failure is the result.
template <class Process>
AudioBlockStatus drain_blocks(Process* process, AudioBlockStatus (*block)(Process*))
{
    AudioPass* pass = &process->audio;
    if (!pass->block_slots)
        throw std::runtime_error("Invalid audio intern data");
    AudioBlockStatus status = AudioBlock_Ok;
    // Does not stop at a failure: each slot still has to be joined before its frames can be freed.
    // The position starts at the oldest block, so the samples stay in order.
    for (uint32_t n = 0; n < pass->slot_count; ++n) {
        const AudioBlockStatus s = block(process);
        // AudioBlock_LimitReached does not count as a failure, so it is left out of the result.
        if (s == AudioBlock_Failed && status == AudioBlock_Ok)
            status = s;
        // The block functions leave the position alone; start_block moves it in the normal loop,
        // and here the drain does. After a full round it is back where it began.
        pass->position = (pass->position + 1) % pass->slot_count;
    }
    return status;
}

} // namespace

AudioBlockStatus drain_audio_blocks(HapProcess* process)
{
    return drain_blocks(process, write_audio_block);
}

AudioBlockStatus drain_analyse_audio_blocks(AnalyseProcess* process)
{
    return drain_blocks(process, collect_analyse_audio_block);
}

namespace {

// "track 2" of the main source, or "WAV file voice.wav".
std::string audio_input_name(const ProcessSources& sources, const SrcAudioTrackInfo* track)
{
    const SrcMediaInfo* main = sources.main;
    // The track pointer lies inside the main source's array, so its distance from the start is the
    // index; 1 is added for a number that counts from 1.
    if (main && track >= main->audio_tracks && track < main->audio_tracks + main->audio_track_count)
        return "track " + std::to_string(track - main->audio_tracks + 1);
    for (uint32_t i = 0; i < sources.ext_wav_count; ++i) {
        const SrcMediaInfo* wav = sources.ext_wavs[i];
        // A WAV source has exactly one track, so the address of its track array identifies the
        // file.
        if (wav && wav->audio_tracks == track)
            return "WAV file " + std::filesystem::path(wav->path ? wav->path : "").filename().string();
    }
    return "an input";
}

} // namespace

// Builds the text from the channels that write_audio_block gathered, so it is complete once the
// blocks are drained. An empty string means no summed channel clipped. Two tracks on the first
// output give "output channel 1 sums track 1, track 2 and clips", followed by the advice.
std::string audio_clipping_warning(const HapProcess* process)
{
    const AudioPass& pass = process->audio;
    if (pass.clipped_channels == 0)
        return {};
    std::string text;
    for (uint32_t o = 0; o < 64; ++o) {
        if (((pass.clipped_channels >> o) & 1u) == 0)
            continue;
        std::string tracks;
        // Walks the flat mask array in step with the inputs, in the order setup_inputs filled it.
        uint32_t c = 0;
        for (uint32_t i = 0; i < pass.input_count; ++i) {
            const AudioInput& input = pass.inputs[i];
            bool feeds = false;
            // Goes through all channels even after a match: leaving early would put c out of step
            // for the next input.
            for (uint32_t k = 0; k < input.track->channel_count; ++k, ++c)
                feeds = feeds || ((pass.channel_masks[c] >> o) & 1u) != 0;
            if (!feeds)
                continue;
            tracks += (tracks.empty() ? "" : ", ") + audio_input_name(process->sources, input.track);
        }
        text += (text.empty() ? "" : " ; ") + std::string("output channel ") + std::to_string(o + 1) + " sums " +
                tracks + " and clips";
    }
    return text + " : lower the audio gain or map the tracks apart";
}
