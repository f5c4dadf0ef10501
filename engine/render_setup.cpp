#include "engine/render_setup.h"

#include "engine/audio_chain.h"
#include "engine/output_graph.h"
#include "engine/output_writers.h"
#include "engine/process_rules.h"
#include "media/hap_codec_choice.h"
#include "source/source_kind.h"

#include <stdexcept>

void create_video_process(HapProcess* p)
{
    if (p->video_mode == kVideoModeEncode || p->video_mode == kVideoModeSmartRender) {
        const SrcMediaInfo* src = p->sources.main;
        if (!src)
            throw std::runtime_error("No main input file");
        if (!src->has_video)
            throw std::runtime_error("No supported video for main input file");
        if (p->video_mode == kVideoModeSmartRender && !(src->hap_source || src->codec_kind == VideoFrameHapData))
            throw std::runtime_error("No hap source for conform mode");
        settle_frame_range(p);

        SrcRational rate{p->custom_rate_num, p->custom_rate_den};
        if (!p->custom_rate)
            rate = get_source_fps(p->sources);
        if (rate.num == 0 || rate.den == 0)
            throw std::runtime_error("Invalid target fps val");
        p->target_rate_num = rate.num;
        p->target_rate_den = rate.den;

        p->output_codec =
            hap_codec_to_frame_codec(p->video_mode == kVideoModeSmartRender ? p->smart_codec : p->encode_codec);
        // A pair of codecs smart rendering cannot convert is decoded and
        // encoded again (the task's codec rule, which reads the same table,
        // has set smart_render_fallback already when it refused the pair).
        if (p->video_mode == kVideoModeSmartRender && source_smart_renderable(src)) {
            p->smart_render_fallback = smart_render_refusal(p);
            if (p->smart_render_fallback) {
                p->video_mode = kVideoModeEncode;
                p->output_codec = hap_codec_to_frame_codec(p->encode_codec);
            }
        }
        const bool smart = p->video_mode == kVideoModeSmartRender;
        p->alpha_used = 0;
        if (!smart && source_alpha_usable(p->sources)) {
            const HapCodecChoice* written = hap_codec_choice(p->encode_codec);
            const bool opaque_output = !written || !hap_codec_choice_keeps_alpha(*written);
            p->alpha_used = opaque_output && !needs_alpha_conversion(p) ? 0 : 1;
        }

        // Smart render rewraps the textures of a HAP movie read by our own
        // reader.
        if (smart && !source_smart_renderable(src))
            throw std::runtime_error("No hap source for conform mode");

        // As many frame slots as memory holds: the demuxer and the trees
        // below are sized by the pool.
        fit_frame_slots_to_memory(p, smart ? build_smart_render_slot_tree : [](HapProcess* h) {
            DecodedFormat decoded{};
            return build_output_slot_tree(h, &decoded);
        });

        close_source_video(&p->source_video);
        p->source_video = open_source_video(main_source_request(p));

        create_movie_writers(p);

        if (p->frame_pool.slot_count == 0)
            throw std::runtime_error("Invalid nb frames");

        if (smart)
            build_smart_render_graph(p);
        else
            build_output_video_graph(p);
    }

    count_audio_inputs(p);
    if (p->audio.input_count > 0) {
        setup_audio_outputs(p);
        p->audio.skip_samples = audio_samples_to_skip(p->sample_rate, p->in_point, get_source_fps(p->sources));
        p->audio.skip_pending = p->audio.skip_samples > 0 ? 1 : 0;
        setup_audio_process(p);
    }
}
