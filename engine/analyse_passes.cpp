/*
 * Measures a source ahead of its conversion: the loudness and peaks of its audio, and the margins
 * its transparent borders allow to be cut. prepare_analyse_process drops the tests that do not
 * apply and builds the remaining passes, run_analyse_passes runs audio and then video, and
 * analyse_gain_db and analyse_crop_result turn the figures into a gain and a crop. They share one
 * AnalyseProcess and must be called in that order. In the video pass the pump asks for frames, the
 * slot graphs examine them, and each finished batch is merged into the running minima.
 */
#include "engine/analyse_passes.h"

#include "audio/audio_analyser.h"
#include "engine/audio_chain.h"
#include "engine/output_graph.h"
#include "filters/crop_detect_filter.h"
#include "filters/scale_filter.h"
#include "media/alpha_mode.h"
#include "media/pix_fmt.h"
#include "platform/log.h"
#include "settings/setting.h"
#include "settings/setting_enums.h"
#include "source/source_frame_reader.h"
#include "source/source_video.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace {

// Must hold the decoder nodes, the optional conversion and the detection. The memory fit and the
// graph allocation both use this figure, so a node added to build_slot_graph has to be counted
// here.
constexpr uint32_t kSlotGraphNodes = 4;

// What the decoder nodes of a slot deliver.
struct AnalyseFormat {
    uint32_t pix_fmt;
    uint32_t width, height;
};

// Decoders, an optional conversion to Packed RGBA8 and the crop detection;
// returns the detection's node index.
int32_t build_slot_graph(FilterGraph* graph, const AnalyseProcess* p)
{
    const SrcMediaInfo* src = p->sources.main;
    DecoderOutputDesc decoded{};
    // Needs p->source_video: create_analyse_video_pass sets a described source before the memory
    // fit and the opened one before it builds the slots.
    source_video_add_decoders(p->source_video, graph, &decoded);
    AnalyseFormat current{decoded.pix_fmt, src->width, src->height};
    if (!filters::crop_detect_takes_pix_fmt(current.pix_fmt)) {
        // Only the alpha is read; the colours take the source's tags as
        // every conversion does.
        const ScaleParams sp = scale_params_for(
            ScalePicture{current.pix_fmt, current.width, current.height, AlphaMode_Straight}, source_colours(src),
            ScalePicture{PixFmt_PackedRGBA8, current.width, current.height, AlphaMode_Straight},
            ScaleQuality_Bilinear);
        filter_graph_add(graph, create_scale_filter(sp));
        // The detection reads the conversion's output, so the format passed on to it has to change
        // here as well.
        current.pix_fmt = PixFmt_PackedRGBA8;
    }
    filters::CropDetectParams cp{};
    cp.mode = 1;
    cp.align_to_4 = p->crop_detect_option;
    cp.rgba_as_grey = 0;
    cp.alpha_need_mode = 0;
    cp.pix_fmt = current.pix_fmt;
    cp.apply_to_frame = 0;
    // Each slot gets the same nodes in the same order, which is why one crop_detect_index can
    // stand for the whole pool.
    return int32_t(filter_graph_add(graph, filters::create_crop_detect_filter(cp)));
}

// The alpha is what the detection reads; one graph runs per processor, so
// the nodes keep to their thread.
SourceVideo* open_analysed_source(const AnalyseProcess* p, uint32_t first, uint32_t last)
{
    const SrcMediaInfo* src = p->sources.main;
    // Works on the by-value copies, so the caller keeps its relative range and can still compute
    // the frame count from it.
    number_source_frames(src, p->first_image, p->last_image, &first, &last);
    return open_source_video(
        SourceVideoRequest{src, first, last, p->frame_pool.half_size, 1, HapTextures_Decoded, ScaleQuality_Bilinear});
}

bool crop_touches_every_edge(const AnalyseProcess* p)
{
    // With all four margins at 0 the box is the whole picture, and unsigned minima cannot go
    // lower.
    return !p->nothing_found && p->min_top == 0 && p->min_left == 0 && p->min_bottom == 0 && p->min_right == 0;
}

} // namespace

void prepare_analyse_process(AnalyseProcess* p)
{
    const SrcMediaInfo* src = p->sources.main;
    if (!src)
        throw std::runtime_error("Invalid input file info");
    if (src->has_video) {
        if (!src->has_alpha && p->alpha_crop_detect) {
            platform::log_debug("No alpha video, no need alpha crop test\n");
            p->alpha_crop_detect = 0;
        }
    } else if (p->video_analysis) {
        platform::log_debug("No video, no need video test\n");
        p->video_analysis = 0;
    }
    // External WAV files count as audio too, so a source without tracks of its own may still be
    // analysed.
    if (p->audio_analysis && src->audio_track_count == 0 && p->sources.ext_wav_count == 0) {
        platform::log_debug("No audio in input, no need audio analyse\n");
        p->audio_analysis = 0;
    }
    if (p->audio_analysis) {
        if (!p->silence_test && !p->loudness_test && !p->true_peak_test) {
            platform::log_warning("WARNING : No audio test to make\n");
            p->audio_analysis = 0;
        } else {
            // analyse_gain_db looks at the silent flag before anything else, so the silence test
            // goes with both other tests.
            p->silence_test = 1;
            // The loudness gain is capped by the true peak, so measuring loudness needs the peak
            // as well.
            if (p->loudness_test)
                p->true_peak_test = 1;
        }
    }
    // Comes after the alpha check above: a source without alpha has just lost its crop test, and
    // the video pass has nothing left to do.
    if (p->video_analysis && !p->alpha_crop_detect) {
        platform::log_warning("WARNING : No video test to make\n");
        p->video_analysis = 0;
    }
    if (p->audio_analysis) {
        // Counting comes before set-up, because the set-up sizes its arrays from these counts and
        // throws when they do not match the inputs it finds.
        count_analyse_audio_inputs(p);
        if (p->audio.input_count == 0) {
            // Tracks exist, but none reaches the output layout.
            platform::log_debug("No audio in input, no need audio analyse\n");
            p->audio_analysis = 0;
        } else {
            setup_analyse_audio_process(p);
        }
    }
    if (p->video_analysis)
        create_analyse_video_pass(p);
}

void analyse_frame_range(uint32_t d, int32_t in_point, int32_t out_point, uint32_t* first, uint32_t* last)
{
    // With one frame or none the range is 0 to 0 whatever the points say, which also keeps d - 1
    // below from wrapping round.
    if (d <= 1) {
        if (d == 0)
            platform::log_error("ERR : Invalid file duration zero\n");
        *first = *last = 0;
        return;
    }
    uint32_t in = 0;
    if (in_point > 0) {
        // Frames are numbered from 0, so with 100 frames the highest valid point is 99.
        if (uint32_t(in_point) > d - 1)
            platform::log_error("ERR : Invalid in point : %d Duration : %u (set to zero)\n", in_point, d);
        else
            in = uint32_t(in_point);
    }
    uint32_t out = d - 1;
    if (out_point > 0) {
        if (uint32_t(out_point) > d - 1) {
            platform::log_error("ERR : Invalid out point : %d Duration : %u (set to last frame)\n", out_point, d);
        } else if (uint32_t(out_point) < in) {
            platform::log_error("ERR : Invalid out point : %d (In point : %u : Duration : %u (clamp to in))\n", out_point,
                in, d);
            // With 100 frames, in 10 and out 5, the range becomes 10 to 10: one frame is still
            // analysed.
            out = in;
        } else {
            out = uint32_t(out_point);
        }
    }
    *first = in;
    *last = out;
}

void create_analyse_video_pass(AnalyseProcess* p)
{
    const SrcMediaInfo* src = p->sources.main;
    if (!src)
        throw std::runtime_error("Invalid input file info");
    FramePool* pool = &p->frame_pool;
    frame_pool_free(pool);
    // One slot's graph is measured on the decoders the source will have;
    // its demuxer reads as many frames as the pool that fits has slots.
    close_source_video(&p->source_video);
    p->source_video = describe_source_video(
        SourceVideoRequest{src, 0, 0, p->frame_half_size, 1, HapTextures_Decoded, ScaleQuality_Bilinear});
    fit_analysis_slots_to_memory(p, kSlotGraphNodes, build_slot_graph);
    // The described source has served its purpose once the slots are fitted. The one that delivers
    // frames is opened further down, since its request takes half_size from the pool created next.
    close_source_video(&p->source_video);
    frame_pool_create_with_half_size(pool, p->frame_half_size);
    frame_pool_alloc_graphs(pool, kSlotGraphNodes);

    uint32_t first = 0, last = 0;
    analyse_frame_range(src->frame_count, p->in_point, p->out_point, &first, &last);
    p->source_video = open_analysed_source(p, first, last);

    // Stays at -1 when the pool has no slot; collect_crop_results then merges nothing.
    p->crop_detect_index = -1;
    for (uint32_t s = 0; s < pool->slot_count; ++s)
        p->crop_detect_index = build_slot_graph(pool->jobs[s].graph, p);
    // Both ends belong to the range: 10 to 19 gives 10 frames.
    p->frames_to_analyse = last - first + 1;
    p->frames_analysed = 0;
}

std::string analyse_frame_error_line(uint32_t frame_number, const char* text)
{
    return "WARNING Analysing video : frame " + std::to_string(frame_number) + " : " + (text ? text : "")
        + " (left out of the crop detection)";
}

uint32_t collect_crop_results(AnalyseProcess* p, uint32_t first_slot, uint32_t count, AnalysePassHost* host)
{
    FramePool* pool = &p->frame_pool;
    uint32_t merged = 0;
    for (uint32_t i = first_slot; i < first_slot + count && i < pool->slot_count; ++i) {
        // A slot without a frame is reported as frame 0.
        const uint32_t frame_number = pool->frames[i] ? pool->frames[i]->frame_number : 0;
        FilterGraph* graph = pool->jobs[i].graph;
        char text[kWorkerErrorTextSize] = {};
        bool failed = false;
        if (worker_thread_has_error(&pool->workers[i])) {
            worker_thread_get_error(&pool->workers[i], text);
            if (text[0] == 0)
                copy_error_text(text, "Unknown");
            failed = true;
        } else if (const char* damage = graph ? decoded_frame_damage(graph) : nullptr) {
            // The worker ended without an error, but the decoded picture is reported as damaged;
            // its alpha must not shape the crop either.
            copy_error_text(text, damage);
            failed = true;
        }
        if (failed) {
            // Only this frame is unknown: the other frames of the batch are
            // merged, so the crop never cuts pixels of a frame that decoded.
            platform::log_error("ERR : Frame %u : %s\n", frame_number, text);
            if (host)
                host->log_analyse_warning(analyse_frame_error_line(frame_number, text));
            continue;
        }
        // Tested after the failure branch, so failed frames are logged even when there is no
        // detection to read.
        if (p->crop_detect_index < 0)
            continue;
        // The index, the node and then its kind are checked before the cast below, which would
        // otherwise read a foreign result as a crop.
        if (!graph || uint32_t(p->crop_detect_index) >= graph->node_count || !graph->nodes[p->crop_detect_index])
            throw std::runtime_error("No autocrop filter");
        const FilterNode* node = graph->nodes[p->crop_detect_index];
        if (node->kind != FilterKind_CropAlphaDetect || !node->result)
            throw std::runtime_error("Invalid index autocrop");
        const auto* result = static_cast<const filters::CropDetectResult*>(node->result);
        // A fully transparent frame counts as merged although it leaves the minima alone: it was
        // examined, but holds no pixel to keep.
        ++merged;
        if (result->fully_transparent)
            continue;
        // From here on the minima are meaningful. They must start at least as large as any real
        // margin, because they are only ever lowered.
        p->nothing_found = 0;
        // Each side keeps its smallest margin: tops of 10, 4 and 7 in three frames give 4, the
        // most that can be cut without touching a visible pixel in any of them.
        p->min_top = std::min(p->min_top, result->top);
        p->min_left = std::min(p->min_left, result->left);
        p->min_bottom = std::min(p->min_bottom, result->bottom);
        p->min_right = std::min(p->min_right, result->right);
    }
    return merged;
}

namespace {

// The state of the video pass, the user of its pump.
struct AnalyseLoop {
    AnalyseProcess* process;
    AnalysePassHost* host;
    bool stopped;
};

uint32_t read_analyse_frames(void* user, VideoFrame** frames, uint32_t, uint32_t capacity)
{
    AnalyseProcess* p = static_cast<AnalyseLoop*>(user)->process;
    if (!p->source_video || !p->frame_pool.frames)
        throw std::runtime_error("Invalid video intern data");
    return source_video_read(p->source_video, kSourceVideoNext, frames, capacity, nullptr);
}

// Merges a batch; the pass ends early once something found touches all four
// edges (no later frame can widen the box), after the batch still running.
uint32_t merge_analyse_frames(void* user, FramePool*, uint32_t first_slot, uint32_t count, uint32_t last)
{
    auto* loop = static_cast<AnalyseLoop*>(user);
    AnalyseProcess* p = loop->process;
    // Failed frames are included, so the progress still reaches frames_to_analyse when some do not
    // decode.
    p->frames_analysed += count;
    collect_crop_results(p, first_slot, count, loop->host);
    // After the last batch there is nothing left to stop, so the host gets the final progress and
    // is not polled.
    if (last) {
        loop->host->report_analyse_progress(p->frames_analysed);
        return FramePoolPump_Continue;
    }
    if (crop_touches_every_edge(p)) {
        platform::log_debug("Ask stop video analyse\n");
        return FramePoolPump_Finish;
    }
    loop->host->report_analyse_progress(p->frames_analysed);
    if (loop->host->analyse_stop_requested()) {
        // Sets a stop by the host apart from the early finish above: both end the pump, but only
        // this one makes run_video_analysis return false.
        loop->stopped = true;
        return FramePoolPump_Abandon;
    }
    return FramePoolPump_Continue;
}

} // namespace

bool run_video_analysis(AnalyseProcess* p, AnalysePassHost& host)
{
    AnalyseLoop loop{p, &host, false};
    frame_pool_pump(&p->frame_pool, FramePoolPump{read_analyse_frames, merge_analyse_frames, &loop});
    return !loop.stopped;
}

void finish_audio_analysis(AnalyseProcess* p)
{
    if (!p->audio.block_slots || !p->analyser)
        throw std::runtime_error("Invalid audio intern data");
    // The loop in run_analyse_passes ends with blocks still in the slots; they have to reach the
    // analyser before it computes its results.
    if (drain_analyse_audio_blocks(p) == AudioBlock_Failed)
        throw std::runtime_error(audio_block_error_line(p->audio.error_text));
    audio_analyser_compute_results(p->analyser);
    const auto* results = static_cast<const R128AnalyserResults*>(p->analyser->results);
    if (!results)
        throw std::runtime_error("Fail to get audio analyse results");
    if (results->state_count == 0)
        throw std::runtime_error("Invalid audio output results");
    p->silent = results->all_silent;
    // Minus infinity gives way to any measured value and remains when there was none, which
    // analyse_gain_db checks for.
    double peak = -std::numeric_limits<double>::infinity();
    double loudness = -std::numeric_limits<double>::infinity();
    uint32_t channel = 0;
    // The channel index runs on across the states: two states of two channels read peaks 0 and 1,
    // then 2 and 3.
    for (uint32_t s = 0; s < results->state_count && s < 2; ++s) {
        loudness = std::max(loudness, results->integrated[s]);
        for (uint32_t c = 0; c < results->state_channels[s] && channel < 64; ++c, ++channel)
            peak = std::max(peak, results->true_peak_db[channel]);
    }
    p->max_true_peak = peak;
    p->max_integrated = loudness;
}

AnalyseOutcome run_analyse_passes(AnalyseProcess* p, AnalysePassHost& host)
{
    // A limit of 0 means an empty audio range; the step is then not even announced to the host.
    if (p->audio_analysis && p->sample_limit != 0) {
        host.begin_analyse_step(kAnalyseStepAudio, p->sample_limit);
        for (;;) {
            // Collecting comes before starting, because both act on the slot at the pass's
            // position and it must be empty before it is filled again. In the first rounds nothing
            // was started there yet, and the call simply returns AudioBlock_Ok.
            const AudioBlockStatus status = collect_analyse_audio_block(p);
            if (status == AudioBlock_Failed)
                throw std::runtime_error(audio_block_error_line(p->audio.error_text));
            if (status == AudioBlock_LimitReached) {
                platform::log_debug("No need to continue audio analyse\n");
                break;
            }
            host.report_analyse_progress(p->audio.samples_done);
            if (host.analyse_stop_requested())
                return AnalyseOutcome_Stopped;
            // False means that enough blocks were requested to cover the audio; those still
            // running are collected by finish_audio_analysis.
            if (!start_analyse_audio_block(p))
                break;
        }
        finish_audio_analysis(p);
        // samples_done counts from the start of the audio and in whole blocks, so it can pass the
        // limit announced as the total.
        host.report_analyse_progress(std::min(p->audio.samples_done, p->sample_limit));
        host.end_analyse_step();
    }
    if (p->video_analysis && p->frames_to_analyse > 0) {
        host.begin_analyse_step(kAnalyseStepVideo, p->frames_to_analyse);
        if (!run_video_analysis(p, host))
            return AnalyseOutcome_Stopped;
        host.end_analyse_step();
    }
    return AnalyseOutcome_Done;
}

double analyse_gain_db(const AnalyseProcess* p, uint32_t gain_mode, double true_peak_target, double loudness_target)
{
    // A silent source has no usable peak or loudness to subtract.
    if (p->silent)
        return 0.0;
    double gain = 0.0;
    switch (gain_mode) {
    case AudioSetting_GainMode_TruePeak: gain = true_peak_target - p->max_true_peak; break;
    case AudioSetting_GainMode_Loudness:
        // With targets of -23 for loudness and -1 for the peak, a source at -30 with a peak of -3
        // asks for 7 dB. That would lift the peak to 4, so the gain falls back to 2 dB.
        gain = loudness_target - p->max_integrated;
        if (p->max_true_peak + gain > true_peak_target)
            gain = true_peak_target - p->max_true_peak;
        break;
    default: return 0.0;
    }
    // Nothing measurable (every block under the loudness gate): no gain
    // rather than an endless one.
    return std::isfinite(gain) ? gain : 0.0;
}

AnalyseCrop analyse_crop_result(const AnalyseProcess* p)
{
    const SrcMediaInfo* src = p->sources.main;
    const uint32_t width = src ? src->width : 0;
    const uint32_t height = src ? src->height : 0;
    // Also catches a missing source, whose size counts as 0, and keeps the subtractions below from
    // wrapping.
    if (width < 4 || height < 4)
        return AnalyseCrop{0, 0, 0, 0};
    // The values are margins to cut: for 1920 x 1080, cutting 1916 on the right and 1076 at the
    // bottom leaves the 4 x 4 box.
    if (p->nothing_found)
        return AnalyseCrop{0, 0, width - 4, height - 4};
    return AnalyseCrop{p->min_top, p->min_left, p->min_right, p->min_bottom};
}
