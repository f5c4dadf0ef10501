/*
 * Measures loudness, peaks and silence of a stream fed block by block, through callbacks that a
 * creator installs in a zeroed record. create_r128_analyser builds the state;
 * audio_analyser_process then cuts each block to the requested sample range and passes a view to
 * r128_process, which converts it when libebur128 can't read it directly and adds it to one or two
 * measuring states. A false return tells the caller that no further blocks are wanted. Results are
 * filled by audio_analyser_compute_results, which has to run before audio_analyser_close frees
 * state, results and record.
 */
#include "audio/audio_analyser.h"

#include "audio/audio_convert.h"
#include "platform/log.h"

#include <ebur128.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace {

// Accepts a half-built state: the struct comes zeroed from calloc, so measuring slots not reached
// yet are null and skipped.
void free_r128_state(R128AnalyserState* st)
{
    if (!st)
        return;
    for (ebur128_state*& s : st->states)
        if (s)
            ebur128_destroy(&s);
    audio_filter_node_free(st->convert);
    st->convert = nullptr;
    std::free(st);
}

// libebur128 takes interleaved samples from one buffer, so planes[0] is enough; a planar frame
// with several channels has to go through the convert node first. The count is per channel: 480
// stereo samples read 960 values.
void add_frames(ebur128_state* st, const AudioFrame* frame, size_t samples)
{
    const void* p = frame->planes[0];
    int err = 0;
    switch (frame->codec) {
    case PcmCodec_F64LE: err = ebur128_add_frames_double(st, static_cast<const double*>(p), samples); break;
    case PcmCodec_F32LE: err = ebur128_add_frames_float(st, static_cast<const float*>(p), samples); break;
    case PcmCodec_S32LE: err = ebur128_add_frames_int(st, static_cast<const int*>(p), samples); break;
    case PcmCodec_S16LE: err = ebur128_add_frames_short(st, static_cast<const short*>(p), samples); break;
    default: throw std::runtime_error("Unsupported audio descriptor");
    }
    if (err != 0)
        throw std::runtime_error("Fail to add audio frame to analyser");
}

// Returns whether more blocks are wanted. The checks come first because the states and the convert
// node were set up for one fixed channel count, codec and layout.
bool r128_process(AudioAnalyser* analyser, AudioFrame* frame)
{
    auto* st = static_cast<R128AnalyserState*>(analyser->state);
    if (frame->channels != st->channels)
        throw std::runtime_error("Invalid audio channels");
    if (frame->codec != st->codec)
        throw std::runtime_error("Not correct descriptor");
    // One channel lies in memory the same way in both layouts, so the flag matters from two
    // channels up.
    if (frame->channels > 1 && frame->planar != st->planar)
        throw std::runtime_error("Not correct planar");

    // Entry s feeds states[s]; the second stays null unless four channels are split into stereo
    // pairs.
    const AudioFrame* measured[2] = {frame, nullptr};
    if (st->use_convert) {
        if (!st->convert)
            throw std::runtime_error("Invalid audio scaling");
        // Set anew for each block, because the frame is a view that lives only during this call.
        st->convert->inputs[0] = frame;
        st->convert->process(st->convert);
        measured[0] = st->convert->output;
        if (st->dual)
            measured[1] = st->convert->output2;
    }
    if (!measured[0])
        throw std::runtime_error("Invalid first audio frame");
    for (uint32_t s = 0; s < st->state_count; ++s) {
        if (!st->states[s])
            throw std::runtime_error("Invalid r128 analyser");
        if (!measured[s])
            continue;
        // The input's count also fits the converted frames, as the convert node is created with
        // equal source and target rates.
        add_frames(st->states[s], measured[s], frame->sample_count);
    }
    const R128AnalyserFlags& f = st->flags;
    // With silence as the sole question, one audible sample settles it, so false stops the
    // feeding. Other measurements need the whole range and go on whatever the signal.
    if (f.silence_check && !f.integrated && !f.short_term && !f.loudness_range && !f.peaks)
        return r128_all_channels_silent(st);
    return true;
}

// 1.0 gives 0 dB, 0.5 about -6.02 dB, and 0 gives minus infinity, which the silence test looks
// for.
double to_db(double linear)
{
    return 20.0 * std::log10(linear);
}

// Queries what the flags asked for, since the states were opened with matching modes. A query that
// fails is logged and the remaining ones still run.
void r128_compute_results(AudioAnalyser* analyser)
{
    auto* st = static_cast<R128AnalyserState*>(analyser->state);
    auto* res = static_cast<R128AnalyserResults*>(analyser->results);
    if (!st || !res)
        return;
    // The peaks of both states share one flat array. With four channels, state 0 fills slots 0 and
    // 1, then state 1 fills 2 and 3.
    uint32_t first_channel = 0;
    for (uint32_t s = 0; s < st->state_count; ++s) {
        ebur128_state* e = st->states[s];
        const uint32_t channels = st->state_channels[s];
        if (!e || channels == 0)
            continue;
        int err;
        if (st->flags.integrated && (err = ebur128_loudness_momentary(e, &res->momentary[s])) != 0)
            platform::log_warning("WARNING : Fail to get momentary loudness : %d\n", err);
        if (st->flags.short_term && (err = ebur128_loudness_shortterm(e, &res->short_term[s])) != 0)
            platform::log_warning("WARNING : Fail to get short term loudness : %d\n", err);
        if (st->flags.integrated && (err = ebur128_loudness_global(e, &res->integrated[s])) != 0)
            platform::log_warning("WARNING : Fail to get global loudness : %d\n", err);
        if (st->flags.loudness_range && (err = ebur128_loudness_range(e, &res->loudness_range[s])) != 0)
            platform::log_warning("WARNING : Fail to get loudness range : %d\n", err);
        if (st->flags.peaks) {
            // The peak arrays have 64 slots, hence the second bound.
            for (uint32_t c = 0; c < channels && first_channel + c < 64; ++c) {
                double peak = 0.0;
                if ((err = ebur128_sample_peak(e, c, &peak)) != 0) {
                    platform::log_warning("WARNING : Fail to get sample peak %d : %d\n", int(c), err);
                    peak = 0.0;
                }
                res->sample_peak_db[first_channel + c] = to_db(peak);
                // Cleared because it still holds the sample peak.
                peak = 0.0;
                if ((err = ebur128_true_peak(e, c, &peak)) != 0) {
                    platform::log_warning("WARNING : Fail to get true peak %d : %d\n", int(c), err);
                    peak = 0.0;
                }
                res->true_peak_db[first_channel + c] = to_db(peak);
            }
        }
        first_channel += channels;
    }
    res->all_silent = r128_all_channels_silent(st) ? 1 : 0;
}

// Leaves the record itself to audio_analyser_close, which frees it right after this callback.
void r128_close(AudioAnalyser* analyser)
{
    free_r128_state(static_cast<R128AnalyserState*>(analyser->state));
    std::free(analyser->results);
    analyser->state = nullptr;
    analyser->results = nullptr;
}

} // namespace

// The peaks cover everything fed since the states were created, not just the latest block, so one
// audible block is enough to make this false for good.
bool r128_all_channels_silent(const R128AnalyserState* st)
{
    for (uint32_t s = 0; s < st->state_count; ++s) {
        if (!st->states[s])
            continue;
        for (uint32_t c = 0; c < st->state_channels[s]; ++c) {
            double peak = 0.0;
            const int err = ebur128_true_peak(st->states[s], c, &peak);
            if (err != 0) {
                platform::log_warning("WARNING : Fail to get sample peak %d (Ch : %d) : %d\n", int(s), int(c), err);
                peak = 0.0;
            }
            // A peak of 0 becomes minus infinity, while even 0.00001 gives -100 dB and counts as
            // sound: there is no noise threshold.
            if (!std::isinf(to_db(peak)))
                return false;
        }
    }
    return true;
}

// calloc leaves callbacks, state and counters null or zero, so a record closed before its creator
// installed anything is simply freed.
AudioAnalyser* audio_analyser_alloc(uint32_t kind, const R128AnalyserParams* params)
{
    auto* a = static_cast<AudioAnalyser*>(std::calloc(1, sizeof(AudioAnalyser)));
    if (!a)
        throw std::bad_alloc();
    a->kind = kind;
    a->start_sample = params->start_sample;
    a->sample_limit = params->sample_limit;
    return a;
}

// With start_sample 1000, sample_limit 500 and blocks of 400, the first two blocks are skipped,
// the third is analysed from offset 200 for 200 samples, and the fourth gives its first 300,
// reaches the limit and returns false.
bool audio_analyser_process(AudioAnalyser* analyser, const AudioFrame* frame)
{
    if (!analyser)
        throw std::runtime_error("Invalid audio analyser (NULL)");
    const uint32_t n = frame->sample_count;
    uint32_t offset = 0;
    if (analyser->skipped < analyser->start_sample) {
        const uint64_t to_skip = analyser->start_sample - analyser->skipped;
        // The whole block lies before the start, so it is counted and not analysed. An empty block
        // ends here too and asks for more.
        if (to_skip >= n) {
            analyser->skipped += n;
            return true;
        }
        analyser->skipped = analyser->start_sample;
        offset = uint32_t(to_skip);
    } else if (n == 0) {
        return true;
    }

    // offset is smaller than n here, since a skip of n or more has already returned.
    uint64_t available = n - offset;
    if (analyser->sample_limit) {
        if (analyser->processed >= analyser->sample_limit)
            return false;
        const uint64_t left = analyser->sample_limit - analyser->processed;
        if (available > left)
            available = left;
    }
    if (available == 0)
        return false;
    if (!analyser->process)
        throw std::runtime_error("Invalid audio analyser (NULL)");

    // Offset and length are set on a view, so the caller's frame keeps its own count.
    AudioFrame view;
    audio_frame_init(&view);
    bool more;
    try {
        audio_frame_make_view(&view, frame);
        audio_frame_view_advance(&view, offset);
        view.sample_count = uint32_t(available);
        more = analyser->process(analyser, &view);
    } catch (...) {
        audio_frame_free_data(&view);
        throw;
    }
    // Counted after the callback, so a block that throws doesn't use up the limit.
    analyser->processed += available;
    audio_frame_free_data(&view);
    // Reaching the limit ends the analysis even when the callback would take more.
    if (analyser->sample_limit && analyser->processed >= analyser->sample_limit)
        return false;
    return more;
}

void audio_analyser_compute_results(AudioAnalyser* analyser)
{
    if (analyser && analyser->compute_results)
        analyser->compute_results(analyser);
}

void audio_analyser_close(AudioAnalyser* analyser)
{
    if (!analyser)
        return;
    // The callback runs first because it reads state and results from the record.
    if (analyser->close)
        analyser->close(analyser);
    else
        platform::log_debug("No close free func\n");
    std::free(analyser);
}

AudioAnalyser* create_r128_analyser(const R128AnalyserParams* params, const R128AnalyserFlags* flags)
{
    const uint32_t ch = params->channels;
    if (ch != 1 && ch != 2 && ch != 4 && ch != 6 && ch != 8) {
        platform::log_debug("Audio Channels not supported (%d)\n", int(ch));
        throw std::runtime_error("Unsupported input");
    }
    AudioAnalyser* analyser = audio_analyser_alloc(AudioAnalyser_Loudness, params);
    auto* st = static_cast<R128AnalyserState*>(std::calloc(1, sizeof(R128AnalyserState)));
    if (!st) {
        audio_analyser_close(analyser);
        throw std::bad_alloc();
    }
    R128AnalyserResults* res = nullptr;
    try {
        st->channels = ch;
        st->codec = params->codec;
        st->planar = ch == 1 ? 1 : params->planar;
        st->dual = ch == 4;
        st->flags = *flags;
        // Four channels get two states of two channels. Six channels get one state, with
        // state_channels {6, 0}.
        st->state_count = st->dual ? 2 : 1;
        st->state_channels[0] = st->dual ? 2 : ch;
        st->state_channels[1] = st->dual ? 2 : 0;

        res = static_cast<R128AnalyserResults*>(std::calloc(1, sizeof(R128AnalyserResults)));
        if (!res)
            throw std::bad_alloc();
        res->state_count = st->state_count;
        res->state_channels[0] = st->state_channels[0];
        res->state_channels[1] = st->state_channels[1];

        // libebur128 rejects a query whose mode was not requested at init, so these bits must
        // cover what r128_compute_results asks for.
        int mode = EBUR128_MODE_M;
        if (flags->integrated)
            mode |= EBUR128_MODE_I;
        if (flags->short_term)
            mode |= EBUR128_MODE_S;
        if (flags->loudness_range)
            mode |= EBUR128_MODE_LRA;
        // In libebur128 this mode includes the sample peak mode, so both peak queries work. The
        // silence test reads true peaks and needs it too.
        if (flags->peaks || flags->silence_check)
            mode |= EBUR128_MODE_TRUE_PEAK;

        for (uint32_t s = 0; s < st->state_count; ++s) {
            if (st->state_channels[s] == 0)
                throw std::runtime_error("Invalid channel number");
            st->states[s] = ebur128_init(st->state_channels[s], params->frequency, mode);
            if (!st->states[s])
                throw std::runtime_error("Can't create ebur128_state");
            // libebur128's default map leaves the seventh and eighth channels unused, so eight
            // channels need their own map. EBUR128_UNUSED keeps the fourth channel out of the
            // loudness.
            if (st->state_channels[s] == 8) {
                static const int kMap[8] = {EBUR128_LEFT,  EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED,
                                            EBUR128_Mp090, EBUR128_Mm090, EBUR128_Mp135,  EBUR128_Mm135};
                for (unsigned c = 0; c < 8; ++c)
                    ebur128_set_channel(st->states[s], c, kMap[c]);
            }
        }

        const bool direct_codec = params->codec == PcmCodec_S16LE || params->codec == PcmCodec_S32LE ||
                                  params->codec == PcmCodec_F32LE || params->codec == PcmCodec_F64LE;
        const bool interleaved = ch == 1 || !params->planar;
        // Interleaved stereo S16 goes straight in, planar stereo S16 is converted, and mono S16
        // passes in either layout. Four channels are converted whatever the codec, because the
        // node does the split into pairs.
        st->use_convert = st->dual || !direct_codec || !interleaved;
        if (st->use_convert) {
            AudioConvertNodeParams cp{};
            cp.seconds = params->seconds;
            cp.channels = ch;
            cp.src_codec = params->codec;
            cp.src_planar = params->planar;
            cp.src_frequency = params->frequency;
            // Float is a codec add_frames takes. Equal rates keep the node from resampling, so it
            // needs no priming and each block comes out in the same call.
            cp.dst_codec = PcmCodec_F32LE;
            cp.dst_planar = 0;
            cp.dst_frequency = params->frequency;
            cp.dual_stereo = st->dual;
            st->convert = create_audio_convert_node(&cp);
        }
    } catch (...) {
        platform::log_error("Fail to create audio analyse loudness");
        // The record doesn't own st and res yet and has no close callback, so closing it frees the
        // record alone and these two are released separately.
        free_r128_state(st);
        std::free(res);
        audio_analyser_close(analyser);
        throw;
    }
    analyser->state = st;
    analyser->results = res;
    analyser->process = r128_process;
    analyser->compute_results = r128_compute_results;
    analyser->close = r128_close;
    return analyser;
}
