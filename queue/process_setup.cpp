/*
 * Translates a task and its settings into the flat records the engine works from, and carries
 * analysis results back. Media information is cloned into the record, so the record has its own
 * copy of the sources. The order inside the fill functions matters: the sources come first,
 * because they check the main input and give the picture size, and the output paths come before
 * the video part, which compares their number with the crops. Failures leave by exception, while
 * unknown rate, frequency or sample format choices are logged and replaced by a default.
 */
#include "queue/process_setup.h"

#include "engine/analyse_passes.h"
#include "engine/audio_layout.h"
#include "engine/process_rules.h"
#include "platform/log.h"
#include "queue/media_info_obj.h"
#include "queue/rq_task.h"
#include "settings/crop_item.h"
#include "settings/frame_rates.h"
#include "settings/setting.h"
#include "settings/setting_enums.h"
#include "settings/timecode_text.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace {

// Turns a null clone into an exception, so callers can store the result without checking it.
SrcMediaInfo* clone_or_throw(const SrcMediaInfo* info)
{
    SrcMediaInfo* copy = clone_media_info(info);
    if (!copy)
        throw std::bad_alloc();
    return copy;
}

void fill_sources(ProcessSources* sources, const MediaInfoObj* main)
{
    // The fill functions use task.main_input without a check of their own after this call, so it
    // has to stay ahead of those uses.
    if (!main || !main->info)
        throw std::runtime_error("No main input file");
    sources->main = clone_or_throw(main->info);
    // Without an interpretation these fields keep the values the record already has.
    if (main->interpretation) {
        sources->alpha_mode = main->interpretation->alpha_mode;
        sources->video_range = main->interpretation->video_range;
        sources->interpret_fps = main->interpretation->interpret_fps;
        sources->custom_fps = main->interpretation->custom_fps;
        sources->unknown_alpha_default = main->interpretation->unknown_alpha_default;
    }
}

// The external WAV inputs that reach the layout.
void fill_ext_wavs(ProcessSources* sources, const RqTask& task)
{
    // Collected first because the array is allocated once with its final size. Inputs without
    // audio for the layout take no slot, so an index in ext_wavs can differ from the one in the
    // task's list.
    QList<const MediaInfoObj*> taken;
    for (const MediaInfoObj* wav : task.ext_wav_inputs)
        if (wav && wav->info && wav->has_audio_for_layout(task.audio_layout))
            taken.append(wav);
    alloc_ext_wav_inputs(sources, uint32_t(taken.size()));
    for (qsizetype i = 0; i < taken.size(); ++i)
        sources->ext_wavs[i] = clone_or_throw(taken[i]->info);
}

void fill_paths(PathArray* array, const QStringList& paths)
{
    alloc_path_array(array, uint32_t(paths.size()));
    for (qsizetype i = 0; i < paths.size(); ++i)
        set_path_array_item(array, uint32_t(i), QDir::toNativeSeparators(paths[i]).toStdString());
}

OutputCrop crop_of(const CropScaleParams& params, uint32_t transform)
{
    return OutputCrop{params.left, params.top, params.right, params.bottom, params.transformed_width,
        params.transformed_height, transform};
}

bool any_edge(const CropScaleParams& params)
{
    return params.left || params.top || params.right || params.bottom;
}

// A crop item evaluated on the source size, as its own output.
CropScaleParams evaluate_item(const CropItem& item, uint32_t width, uint32_t height, const QString& log_text,
    const char* error)
{
    // An error in either the crop or the scale rejects the item. The log gets the caller's text,
    // which tells which item it was; the exception carries only the fixed text.
    const CropScaleParams params = item.geometry_on_source(width, height);
    if (params.have_crop_error || params.have_scale_error) {
        platform::log_debug("%s\n", qUtf8Printable(log_text));
        throw std::runtime_error(error);
    }
    return params;
}

void fill_video(HapProcess* p, RqTask& task)
{
    const Setting& s = *task.setting;
    p->video_mode = task.smart_render ? kVideoModeSmartRender : kVideoModeEncode;
    p->smart_codec = task.codec_used;
    p->smart_render_fallback = task.smart_render_fallback;
    // The codec goes into both the smart-render and the encode field, whichever mode was chosen
    // above.
    p->encode_codec = task.codec_used;
    p->hap_quality = s.vid_hap_quality;
    p->scale_quality = s.vid_scale_quality;
    // The size comes from the cloned source, so fill_sources must have run before.
    const uint32_t width = p->sources.main->width;
    const uint32_t height = p->sources.main->height;
    if (task.is_multicrop()) {
        const QList<CropItem*> items = s.get_crop_items();
        alloc_output_crops(p, uint32_t(items.size()));
        p->multicrop = 1;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const CropScaleParams params = evaluate_item(*items[i], width, height,
                QStringLiteral("Invalid crop item in multicrop : %1").arg(i),
                "Fail to create process. Invalid crop found in multicrop mode");
            p->crops[i] = crop_of(params, items[i]->transform);
        }
        // Crops and movie files are paired one to one: three crop items need exactly three output
        // paths. The paths must therefore be filled before this function runs.
        if (p->crop_count != p->hap_paths.count) {
            platform::log_debug("Output hap path (%u) didn't match multicrop item count (%u)\n", p->hap_paths.count,
                p->crop_count);
            throw std::runtime_error("Fail to create process. Invalid target hap files in multicrop");
        }
    } else if (s.get_effective_crop_mode() == CropModeEffective_Autocrop) {
        const CropItem* item = task.get_auto_crop_item();
        if (!item) {
            platform::log_debug("Invalid crop item in autocrop : %%\n");
            throw std::runtime_error("Fail to create process. Invalid crop found in autocrop mode");
        }
        const CropScaleParams params = evaluate_item(*item, width, height,
            QStringLiteral("Invalid crop item in autocrop : %1").arg(item->name),
            "Fail to create process. Invalid crop found in autocrop mode");
        // With all four edges 0 no crop is allocated and the target is the source size, so a
        // 1920x1080 source stays 1920x1080. Otherwise the target comes from the evaluated item.
        if (any_edge(params)) {
            alloc_output_crops(p, 1);
            p->crops[0] = crop_of(params, 0);
            p->target_width = params.target_width;
            p->target_height = params.target_height;
        } else {
            p->target_width = width;
            p->target_height = height;
        }
        // Autocrop works without a transform: both the crop entry and the record get 0, whatever
        // vid_transform_mode says.
        p->transform = 0;
    } else {
        // Uses the geometry already held by the task instead of evaluating an item. The target
        // size is taken even when no edge is cropped, since scaling can be wanted alone.
        const CropScaleParams& params = task.crop_scale;
        if (any_edge(params)) {
            alloc_output_crops(p, 1);
            p->crops[0] = crop_of(params, s.vid_transform_mode);
        }
        p->target_width = params.target_width;
        p->target_height = params.target_height;
        p->transform = s.vid_transform_mode;
    }
    p->tc_mode = s.metadata_tc_mode;
    p->drop_frame = s.metadata_tc_force_drop_frame ? 1 : 0;
    uint32_t h = 0, m = 0, sec = 0, f = 0;
    bool drop = false;
    // Text that does not parse leaves the timecode fields as they were. A drop-frame timecode can
    // switch drop_frame on, but a non-drop one does not switch off what the setting forced.
    if (parse_timecode(s.metadata_start_tc_force, h, m, sec, f, drop)) {
        p->tc_hours = h;
        p->tc_minutes = m;
        p->tc_seconds = sec;
        p->tc_frames = f;
        if (drop)
            p->drop_frame = 1;
    }
}

} // namespace

// Gives the rate as an exact fraction, for instance 24000/1001, so no rounded decimal rate enters
// the record.
SrcRational custom_fps_rate(uint32_t fps_custom)
{
    if (const UserFrameRate* rate = target_frame_rate(fps_custom))
        return {rate->num, rate->den};
    platform::log_debug("Unknown fps mode : %u\n", fps_custom);
    return {25, 1};
}

uint32_t audio_sample_rate_for(uint32_t frequency)
{
    switch (frequency) {
    case AudioSetting_Frequency_44100: return 44100;
    case AudioSetting_Frequency_48000: return 48000;
    default:
        platform::log_debug("Unknown audio frequency : %u\n", frequency);
        return 48000;
    }
}

uint32_t audio_pcm_codec_for(uint32_t quantif)
{
    switch (quantif) {
    case AudioSetting_Quantif_16: return PcmCodec_S16LE;
    case AudioSetting_Quantif_24: return PcmCodec_S24LE;
    case AudioSetting_Quantif_32: return PcmCodec_S32LE;
    default:
        platform::log_debug("Unknown audio setting quantif : %u\n", quantif);
        return PcmCodec_S16LE;
    }
}

void fill_hap_process(HapProcess* p, RqTask& task)
{
    if (!task.setting)
        throw std::runtime_error("No main input file");
    const Setting& s = *task.setting;
    fill_sources(&p->sources, task.main_input);
    // For other inputs the frame numbers stay as the record had them. The main input was checked
    // by fill_sources just above.
    if (task.main_input->is_img_seq()) {
        p->first_frame = task.main_input->get_img_seq_first_frame();
        p->last_frame = task.main_input->get_img_seq_last_frame();
    }
    const bool audio_out = task.has_audio_output();
    const bool video_out = task.has_video_target;
    if (audio_out)
        fill_ext_wavs(&p->sources, task);
    // Throws after the sources have been cloned, so the caller must still free the record.
    if (!audio_out && !video_out)
        throw std::runtime_error("Nothing to export");

    // Must precede fill_video, which compares this count with the number of crops in multicrop
    // mode.
    fill_paths(&p->hap_paths, task.get_hap_output_paths());
    if (audio_out)
        fill_paths(&p->wav_paths, task.get_wav_output_paths());

    if (s.vid_fps_mode == VideoSetting_FpsMode_Custom) {
        const SrcRational rate = custom_fps_rate(s.vid_fps_custom);
        p->custom_rate = 1;
        p->custom_rate_num = rate.num;
        p->custom_rate_den = rate.den;
    }
    p->in_point = task.in_point;
    p->out_point = task.out_point;

    if (video_out)
        fill_video(p, task);
    else
        p->video_mode = kVideoModeNone;

    p->chunk_count = chunk_count_for(s.vid_enable_snappy, s.vid_chunks);
    p->alpha_conversion = s.vid_alpha_conversion;
    p->never_alpha_variant = s.vid_alpha_mode == VideoSetting_CodecAlphaMode_NeverAlpha ? 1 : 0;
    p->write_crop_box = s.metadata_write_crop_box_metadata ? 1 : 0;

    if (audio_out) {
        p->sample_rate = audio_sample_rate_for(s.aud_frequency);
        p->pcm_codec = audio_pcm_codec_for(s.aud_quantif);
        p->channel_layout = task.audio_layout;
        // Embedding needs a movie to embed into: an audio-only export gets 0 here even with the
        // embed setting on.
        p->audio_in_movie = video_out && s.aud_embed_in_hap ? 1 : 0;
        p->wav_files = s.aud_write_wav_file ? 1 : 0;
        // The mono split applies to WAV files only, so it is ignored when no WAV is written.
        p->multi_mono = s.aud_write_wav_file && s.aud_write_multi_mono_file ? 1 : 0;
        const double gain = task.get_audio_gain_db();
        if (gain != 0.0) {
            // Limited to the size of the gain array; channels past kMaxGainChannels get no entry.
            // A gain of -3 dB on a two-channel layout sets gain_db[0] and gain_db[1] to -3, and a
            // gain of 0 leaves the array untouched.
            const uint32_t n = std::min(audio_layout_channel_count(p->channel_layout), kMaxGainChannels);
            for (uint32_t c = 0; c < n; ++c)
                p->gain_db[c] = float(gain);
        }
    }
}

void fill_analyse_process(AnalyseProcess* p, RqTask& task)
{
    if (!task.setting)
        throw std::runtime_error("Invalid input file info");
    const Setting& s = *task.setting;
    fill_sources(&p->sources, task.main_input);
    if (task.main_input->is_img_seq()) {
        p->first_image = uint32_t(task.main_input->get_img_seq_first_frame());
        p->last_image = uint32_t(task.main_input->get_img_seq_last_frame());
    }
    // The audio and video parts are independent. When neither is needed, no pass is switched on
    // and no error is raised.
    if (task.needs_audio_analysis()) {
        fill_ext_wavs(&p->sources, task);
        p->audio_analysis = 1;
        p->channel_layout = task.audio_layout;
        p->silence_test = s.aud_ignore_silent_track ? 1 : 0;
        // Both tests look at the one gain mode, so at most one of them is on; in other modes
        // neither runs.
        p->true_peak_test = s.aud_gain_mode == AudioSetting_GainMode_TruePeak ? 1 : 0;
        p->loudness_test = s.aud_gain_mode == AudioSetting_GainMode_Loudness ? 1 : 0;
    }
    p->in_point = task.in_point;
    p->out_point = task.out_point;
    if (task.needs_video_analysis()) {
        p->video_analysis = 1;
        p->alpha_crop_detect = 1;
    }
}

void give_analyse_results_to_task(const AnalyseProcess* p, RqTask& task)
{
    // The flags set by fill_analyse_process decide what is given back, so results of a pass that
    // was not requested do not overwrite those of the task.
    if (p->audio_analysis && task.setting) {
        const Setting& s = *task.setting;
        // The gain is worked out here from the measurements and the setting's present target
        // values, not from values stored when the record was filled.
        task.set_audio_analysis_results(p->silent != 0,
            analyse_gain_db(p, s.aud_gain_mode, s.aud_true_peak_val, s.aud_target_loudness_val));
    }
    if (p->video_analysis) {
        const AnalyseCrop crop = analyse_crop_result(p);
        // The order here is top, left, right, bottom, unlike the left, top, right, bottom of
        // crop_of.
        task.set_auto_crop_result(crop.top, crop.left, crop.right, crop.bottom);
    }
}
