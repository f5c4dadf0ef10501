// Validation of a task: whether it can run, what it writes and how, the
// notes the editor shows, the naming data and the output lists.

#include "engine/output_files.h"
#include "filters/hap_conversion_table.h"
#include "media/alpha_mode.h"
#include "media/video_frame.h"
#include "platform/log.h"
#include "queue/media_info_obj.h"
#include "queue/rq_task.h"
#include "settings/crop_item.h"
#include "settings/naming_data.h"
#include "settings/setting.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The smallest picture side a conversion takes: what is left after a crop
// must hold this much too.
constexpr uint32_t kMinPictureSide = 4;

// A folder found at the path does not count as the file.
bool names_existing_file(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// Flags are only ever cleared here, never set. The caller can therefore pass the same result for
// several crops, and one bad crop is enough to make the whole task invalid or to rule out smart
// rendering.
void evaluate_into(const CropScaleParams& params, CropScaleEvaluation& result)
{
    if (params.have_crop_error)
        result.crop_valid = false;
    if (params.have_scale_error)
        result.scale_valid = false;
    if (!params.allows_smart_render())
        result.smart_allowed = false;
}

// The scale factors are fractions: a 960x540 target with both factors at 0.5 gives "Target
// resolution : 960x540 px (50.00% x 50.00%)". Each arg call fills the lowest marker left, so the
// calls must stay in the order of the numbers.
QString scale_text(const CropScaleParams& params)
{
    const QString percent = QStringLiteral("%");
    return QStringLiteral("Target resolution : %1x%2 px (%3%4 x %5%6)")
        .arg(params.target_width)
        .arg(params.target_height)
        .arg(double(params.percent_scale_x) * 100.0, 0, 'f', 2)
        .arg(percent)
        .arg(double(params.percent_scale_y) * 100.0, 0, 'f', 2)
        .arg(percent);
}

// Step 2: every input must still be there.
bool check_missing_files(RqTask& task)
{
    // All the paths are gathered before reporting: a single missing file is named, while three
    // give "3 missing files".
    QStringList missing;
    if (!names_existing_file(task.get_main_input_path()))
        missing << task.get_main_input_path();
    for (const QString& path : task.get_ext_wav_paths())
        if (!names_existing_file(path))
            missing << path;
    if (missing.isEmpty())
        return true;
    task.blocking_error = missing.size() == 1 ? QStringLiteral("Missing file : %1").arg(missing.first())
                                              : QStringLiteral("%1 missing files").arg(missing.size());
    return false;
}

// Relies on the notes and invalid flags having been reset by validate_task, and on crop_scale
// having been filled by evaluate_crop_scale. The crop part runs first because the scale part reads
// crop_invalid.
void set_crop_and_scale_notes(RqTask& task, bool crop_valid, bool multicrop, bool autocrop)
{
    const Setting& s = *task.setting;
    const CropScaleParams& cs = task.crop_scale;
    // In multicrop this covers all the crops together, so one invalid crop blocks the task.
    if (!crop_valid) {
        task.crop_invalid = true;
        task.crop_note = QStringLiteral("Invalid Crop");
        task.blocking_error = task.crop_note;
    } else if (multicrop) {
        task.crop_note = QStringLiteral("Multicrop");
    } else if (autocrop) {
        task.crop_note = (s.vid_auto_crop_top || s.vid_auto_crop_left || s.vid_auto_crop_right ||
                          s.vid_auto_crop_bottom)
                             ? QStringLiteral("Autocrop")
                             : QStringLiteral("Autocrop no crop");
    } else if (cs.crop_out_width != cs.src_width || cs.crop_out_height != cs.src_height) {
        // Here the crop is also scaled to the screen size, so the note gives the final size and
        // percentages rather than the size of the cropped area.
        if (s.get_effective_crop_mode() == CropModeEffective_ScreenRatio && s.vid_crop_scale_to_screen_res)
            task.crop_note = scale_text(cs);
        else
            task.crop_note = QStringLiteral("Target crop resolution : %1x%2 px").arg(cs.crop_out_width).arg(cs.crop_out_height);
    } else {
        task.crop_note = QStringLiteral("No Crop");
    }

    // evaluate_crop_scale leaves crop_scale unevaluated in multicrop, so the scale tests below
    // have nothing to work on. A crop error set above stays in place.
    if (multicrop) {
        task.transform_note = QStringLiteral("In multicrop, transform need to be set by crop area");
        return;
    }
    // When crop and scale are both in error, the scale message replaces the crop message in
    // blocking_error.
    if (cs.have_scale_error) {
        task.scale_invalid = true;
        task.scale_note = QStringLiteral("Invalid Scale");
        task.blocking_error = task.scale_note;
    } else if (cs.target_width != cs.transformed_width || cs.target_height != cs.transformed_height) {
        // The target is compared with the size after the transform, not with the source, so a size
        // change that comes from the crop or the transform alone is not reported as scaling.
        task.scale_note = scale_text(cs);
    } else if (task.crop_invalid) {
        task.scale_note = QStringLiteral("Invalid Crop");
        task.scale_invalid = true;
    } else {
        task.scale_note =
            QStringLiteral("Target resolution : %1x%2 px (No scaling)").arg(cs.target_width).arg(cs.target_height);
    }
    // Replaces a transform note that the smart rendering step may have written before.
    if (autocrop)
        task.transform_note = QStringLiteral("Transform not available in Autocrop mode");
}

// Builds a new list, carries over the paths of the old outputs by position, then hands both lists
// to replace_outputs. Without a video target the new list is empty.
void build_movie_outputs(RqTask& task, uint32_t count)
{
    QList<OutputFilepath*> fresh;
    if (task.has_video_target) {
        // The loop reads one naming entry per movie. If there are too few, no movie output is
        // built at all rather than a partial list.
        if (task.naming_data.size() < qsizetype(count)) {
            platform::log_debug("DEV !! : Not enough naming data : %lu (Nb Hap : %lu)\n",
                   static_cast<unsigned long>(task.naming_data.size()), static_cast<unsigned long>(count));
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                NamingData& data = *task.naming_data[i];
                // Must come before the folder and the name are asked for, as both are worked out
                // from this data.
                data.set_from_setting_naming(*task.setting->naming_video_hap);
                auto* output = new OutputFilepath(nullptr, task.setting->get_video_hap_output_folder(data),
                                                  task.setting->get_video_hap_output_name(data), QStringLiteral("mov"));
                // Paths follow the position, not the crop: with 2 old outputs and 3 crops, the
                // first two inherit theirs and the third keeps the paths it was built with.
                if (i < uint32_t(task.hap_outputs.size()))
                    output->copy_paths_from(task.hap_outputs[i]);
                fresh << output;
            }
        }
    }
    task.replace_outputs(task.hap_outputs, fresh);
}

// Must run after build_movie_outputs: the WAV names can depend on the custom path of the first
// movie, read here from the new list.
void build_wav_outputs(RqTask& task)
{
    QList<OutputFilepath*> fresh;
    if (task.audio_channels_out > 0 && task.setting->aud_write_wav_file) {
        const QString movie_base = task.hap_outputs.isEmpty() ? QString() : task.hap_outputs.first()->custom_path;
        // An empty entry to fall back on, so that data is never null when the task has no naming
        // data.
        NamingData none;
        NamingData* data = &none;
        if (task.naming_data.isEmpty())
            platform::log_debug("Invalid naming audio\n");
        else
            data = task.naming_data.first();
        // Puts the audio rule into the same first entry that named the first movie. The movie
        // names are already built by then, so they are not affected.
        data->set_from_setting_naming(*task.setting->naming_audio_wav);
        const QString folder = task.setting->get_wav_output_folder(*data, movie_base);
        const QStringList names = task.setting->get_wav_output_names(*data, movie_base);
        // The naming rule decides how many WAV files there are: one output per name, all in the
        // same folder. Paths carry over by position, as for the movies.
        for (qsizetype i = 0; i < names.size(); ++i) {
            auto* output = new OutputFilepath(nullptr, folder, names[i], QStringLiteral("wav"));
            if (i < task.wav_outputs.size())
                output->copy_paths_from(task.wav_outputs[i]);
            fresh << output;
        }
    }
    task.replace_outputs(task.wav_outputs, fresh);
}

} // namespace

// Besides returning the verdict, this refills crop_scale, which the notes, the naming data and the
// info lines read later. It has to run again whenever the source size, crop, scale or transform
// changes.
CropScaleEvaluation RqTask::evaluate_crop_scale(uint32_t mode)
{
    CropScaleEvaluation result;
    const uint32_t width = main_input->get_width();
    const uint32_t height = main_input->get_height();
    crop_scale.init();
    crop_scale.src_width = width;
    crop_scale.src_height = height;
    if (mode == CropModeEffective_Autocrop) {
        // The detected edges take no part here: the source is evaluated at its own size, without
        // the scale and transform settings. refresh_naming_data takes the cropped size from the
        // autocrop item.
        crop_scale.scale_mode = ScaleMode_MatchSource;
        crop_scale.evaluate();
        evaluate_into(crop_scale, result);
        return result;
    }
    if (mode == CropModeEffective_Multicrop) {
        // Each crop is judged on its own geometry. crop_scale keeps only the source size in this
        // mode, as no single target size could describe all the crops.
        for (const CropItem* item : setting->get_crop_items())
            evaluate_into(item->geometry_on_source(width, height), result);
        return result;
    }
    const CropItem* item = setting->get_first_crop_item();
    // The item fills its part first, so the assignments below have the last word on the fields
    // they set.
    item->fill_crop_scale_params(crop_scale);
    crop_scale.crop_to_multiple_4 = setting->vid_crop_to_multiple_4;
    crop_scale.scale_mode = setting->vid_scale_mode;
    crop_scale.scale_width = setting->vid_scale_width;
    crop_scale.scale_height = setting->vid_scale_height;
    crop_scale.scale_screen_width = setting->vid_scale_screen_width;
    crop_scale.scale_screen_height = setting->vid_scale_screen_height;
    crop_scale.scale_to_multiple_4 = setting->vid_scale_conform_mult_4;
    // The screen option counts only in the screen ratio mode; left on in the settings, it has no
    // effect in the other crop modes.
    crop_scale.scale_to_screen_size = item->mode == OrvexCropMode_ScreenRatio && setting->vid_crop_scale_to_screen_res;
    crop_scale.transform = setting->vid_transform_mode;
    crop_scale.evaluate();
    evaluate_into(crop_scale, result);
    return result;
}

// Replaces all the entries from the current state, so the codec, the output channel count and
// crop_scale must be settled before the call. Entry i later names movie i.
void RqTask::refresh_naming_data()
{
    const QList<CropItem*> items = setting->get_crop_items();
    clear_naming_data();
    // The list owns the data, without a parent: a console job validates its
    // task on the job's thread, and a parent must live on the same thread.
    const auto common = [&]() {
        auto* data = new NamingData(nullptr);
        data->folder_src = QFileInfo(main_input->get_path()).absolutePath();
        data->basename_src = get_src_base_name();
        data->codec = codec_used;
        data->chunks = int32_t(setting->get_effective_chunk_count());
        data->rq_date = creation_date;
        data->ch_count = int32_t(audio_channels_out);
        return data;
    };
    const uint32_t width = main_input->get_width();
    const uint32_t height = main_input->get_height();
    const uint32_t mode = setting->get_effective_crop_mode();
    if (mode == CropModeEffective_Multicrop) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            NamingData* data = common();
            data->is_multi_crop = true;
            data->crop_index = int32_t(i);
            // A copy made with the entry as its parent, so it goes away with the entry and does
            // not depend on the item in the settings.
            data->crop_item = new CropItem(data, *items[i]);
            const CropScaleParams params = items[i]->geometry_on_source(width, height);
            // A crop in error still gets its entry, with a size of 0x0, so the entries stay
            // aligned with the crop indexes.
            data->width = params.have_crop_error ? 0 : int32_t(params.target_width);
            data->height = params.have_crop_error ? 0 : int32_t(params.target_height);
            naming_data << data;
        }
    } else {
        // Outside multicrop there is exactly one entry, even for an audio only task, where
        // build_wav_outputs needs it to name its files.
        NamingData* data = common();
        if (mode == CropModeEffective_Autocrop) {
            const CropItem* item = get_auto_crop_item();
            data->crop_item = new CropItem(data, *item);
            const CropScaleParams params = item->geometry_on_source(width, height);
            data->width = int32_t(params.target_width);
            data->height = int32_t(params.target_height);
        } else {
            data->crop_item = new CropItem(data, *setting->get_first_crop_item());
            data->width = int32_t(crop_scale.target_width);
            data->height = int32_t(crop_scale.target_height);
        }
        naming_data << data;
    }
    // Can only happen in multicrop with no crop item, as the other modes add one entry.
    if (naming_data.isEmpty())
        platform::log_debug("DEV ?? : No naming data after refresh\n");
}

// The steps build on each other and must keep their order. A return before step 8 leaves the
// naming data and the output lists as an earlier run built them, so blocking_error has to be
// looked at before they are used. An invalid crop or scale also sets blocking_error but does not
// return: names and outputs are still rebuilt.
void validate_task(RqTask& task)
{
    // Nothing is known of its sources yet: read_task_sources validates it.
    if (task.sources_unread())
        return;
    const Setting& s = *task.setting;
    // 1. Reset.
    task.has_video_target = false;
    // Starts as the user's wish; the steps below decide whether it can be granted.
    task.smart_render = s.vid_enable_smart_render;
    task.blocking_error.clear();
    task.codec_used = 0;
    task.audio_channels_in = 0;
    task.audio_channels_out = 0;
    task.crop_scale.init();
    task.smart_render_note.clear();
    task.smart_render_fallback = nullptr;
    task.crop_note.clear();
    task.transform_note.clear();
    task.scale_note.clear();
    task.scale_smart_note.clear();
    task.crop_invalid = false;
    task.scale_invalid = false;
    bool has_alpha = false;
    bool alpha_conversion = false;

    // 2. Missing files.
    if (!check_missing_files(task))
        return;

    // 3. Video.
    if (s.vid_enable_video) {
        if (!task.main_input->has_video()) {
            task.smart_render = false;
            task.blocking_error = QStringLiteral("No video in source file");
            return;
        }
        // Every crop, scale and texture needs at least one 4x4 block.
        const uint32_t width = task.main_input->get_width();
        const uint32_t height = task.main_input->get_height();
        // One short side is enough to refuse: 1920x3 is blocked, 4x4 passes.
        if (width < kMinPictureSide || height < kMinPictureSide) {
            task.smart_render = false;
            task.blocking_error = QStringLiteral("Picture too small : %1x%2 px (at least %3x%3 px)")
                                      .arg(width)
                                      .arg(height)
                                      .arg(kMinPictureSide);
            return;
        }
        task.has_video_target = true;
        has_alpha = task.main_input->has_alpha();
        const uint32_t alpha = task.main_input->get_alpha_mode();
        // True only when the source alpha and the requested one differ. Pixels then have to
        // change, so step 6 cannot copy the encoded picture.
        alpha_conversion =
            has_alpha && ((alpha == AlphaMode_Straight && s.vid_alpha_conversion == VideoSetting_AlphaConversion_PremultiplyBlack) ||
                          (alpha == AlphaMode_PremultBlack && s.vid_alpha_conversion == VideoSetting_AlphaConversion_Straight));
    }

    // 4. Audio.
    if (s.aud_enable_audio) {
        // The layout gives the channel count, but it counts as zero when no input feeds that
        // layout.
        task.audio_channels_in = audio_layout_channel_count(task.audio_layout);
        if (!task.any_input_feeds_layout())
            task.audio_channels_in = 0;
        // Audio without a destination blocks the task even when its video could run.
        if (!s.aud_embed_in_hap && !s.aud_write_wav_file) {
            task.blocking_error = QStringLiteral("Audio output need 'Embed in HAP' and/or 'Write Wav file(s)'");
            return;
        }
        task.audio_channels_out = task.audio_channels_in;
        // Only the output count is cleared. Channels in without channels out is what lets
        // get_audio_info_lines tell ignored silent tracks from a task with no audio.
        if (task.audio_channels_out != 0 && s.aud_ignore_silent_track && task.is_silent_result())
            task.audio_channels_out = 0;
    }

    uint32_t movie_count = 0;
    if (!task.has_video_target) {
        // 5. Audio only.
        if (task.audio_channels_out == 0) {
            task.blocking_error = QStringLiteral("No video/audio target");
            return;
        }
        // Blocks the task even when WAV files are requested too, since there is no movie to embed
        // into.
        if (s.aud_enable_audio && s.aud_embed_in_hap) {
            task.blocking_error = QStringLiteral("Can't embed audio in HAP file without video");
            return;
        }
        task.smart_render = false;
    } else {
        // 6. Smart rendering and codec.
        const uint32_t mode = s.get_effective_crop_mode();
        const bool multicrop = mode == CropModeEffective_Multicrop;
        const bool autocrop = mode == CropModeEffective_Autocrop;
        // Runs before the codec choice because the verdict and the refilled crop_scale are both
        // needed below.
        const CropScaleEvaluation geometry = task.evaluate_crop_scale(mode);
        // Multicrop writes one movie per crop item, so three crops give 3. An audio only task
        // keeps the count at 0.
        movie_count = multicrop ? uint32_t(s.get_crop_items().size()) : 1;
        if (task.main_input->is_hap_source()) {
            const uint32_t kind = task.main_input->get_hap_data_kind();
            // Goes into the call as the user's wish and is read afterwards as the answer: whether
            // the codec choice lets the source be copied.
            bool copy_allowed = task.smart_render;
            task.codec_used = s.get_effective_codec_for_smart_render(kind, has_alpha, copy_allowed);
            // The reasons are worked out only if smart rendering was asked for. The codec refusal
            // is tested first, so it hides an alpha conversion that would also prevent the copy.
            if (task.smart_render) {
                if (!copy_allowed) {
                    task.smart_render_note = QStringLiteral("Hap codec choice disable smart rendering");
                    task.smart_render_fallback = s.smart_render_refusal(kind, has_alpha);
                } else if (alpha_conversion) {
                    task.smart_render_note = QStringLiteral("Alpha conversion disable smart rendering");
                    copy_allowed = false;
                } else {
                    task.smart_render_note = QStringLiteral("Hap codec choice enable smart rendering");
                }
                // A transform turns the copied blocks; a texture whose blocks
                // do not turn is decoded, turned and encoded again.
                const bool transform = multicrop ? s.has_any_transform() : s.vid_transform_mode != 0;
                // In multicrop a transform on any crop counts. The refusal depends on the codec,
                // so codec_used must be set by now; a null result means that the transform does
                // not prevent the copy.
                const char* turn_refusal =
                    transform ? filters::hap_smart_render_transform_refusal(task.codec_used) : nullptr;
                if (turn_refusal) {
                    task.transform_note = QStringLiteral("Using Transform with HapR codec disable smart rendering");
                    // The transform becomes the fallback reason only if nothing else had already
                    // stopped the copy; otherwise the earlier reason stays.
                    if (copy_allowed) {
                        copy_allowed = false;
                        task.smart_render_fallback = turn_refusal;
                    }
                }
            }
            // The geometry has the last word: a crop or scale that rules out copying wins over a
            // codec that allows it.
            if (geometry.smart_allowed) {
                task.smart_render = copy_allowed;
            } else {
                task.smart_render = false;
                // Shown only when the scale is what stands in the way. Multicrop is left out
                // because its crop_scale is not evaluated.
                if (!multicrop && task.crop_scale.scale_disable_smart && copy_allowed)
                    task.scale_smart_note = QStringLiteral("Scale disable smart rendering");
            }
        } else {
            // Only a Hap source has blocks to copy, so any other source is encoded and its codec
            // follows from the settings and the alpha.
            task.smart_render = false;
            task.codec_used = s.get_effective_codec(has_alpha);
            task.smart_render_note = QStringLiteral("Source codec disable smart rendering");
        }
        // 7. Crop and scale notes.
        set_crop_and_scale_notes(task, geometry.crop_valid, multicrop, autocrop);
    }

    // 8 to 10. Names and outputs.
    task.refresh_naming_data();
    // Needs the entries just made by refresh_naming_data, and must precede the WAV outputs, which
    // look at the first movie.
    build_movie_outputs(task, movie_count);
    build_wav_outputs(task);
}
