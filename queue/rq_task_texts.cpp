// The short lines the queue view shows for a task: video target, crop and
// audio target.

#include "media/alpha_mode.h"
#include "media/hap_codec_choice.h"
#include "platform/log.h"
#include "queue/media_info_obj.h"
#include "queue/rq_task.h"
#include "settings/crop_item.h"
#include "settings/optional_values.h"
#include "settings/setting.h"

#include <QMutexLocker>

namespace {

// A null choice gives an empty text, so the line built from it goes without a codec name.
QString codec_text(const HapCodecChoice* codec)
{
    return codec ? QString::fromLatin1(codec->task_text) : QString();
}

// Only a count of exactly 1 takes the singular; 4 gives "4 chunks".
QString chunk_count_text(uint32_t chunks)
{
    return chunks == 1 ? QStringLiteral("1 chunk") : QStringLiteral("%1 chunks").arg(chunks);
}

// The quality follows the codec with nothing between them, so a quality text has to bring its own
// leading space: 1920, 1080, "Hap", " (Fast)" and "4 chunks" give "1920x1080 px, Hap (Fast), 4
// chunks".
QString size_line(uint32_t width, uint32_t height, const QString& codec, const QString& quality,
    const QString& chunks)
{
    return QStringLiteral("%1x%2 px, %3%4, %5").arg(width).arg(height).arg(codec, quality, chunks);
}

// Fixed notation, so -23 reads "-23.00" and never takes an exponent.
QString two_decimals(double value)
{
    return QString::number(value, 'f', 2);
}

} // namespace

// Uses codec_used, smart_render and crop_scale as validate_task last left them, so the task has to
// be validated again after a setting changes.
QStringList RqTask::get_video_info_lines()
{
    const Setting& s = *setting;
    const HapCodecChoice* choice = hap_codec_choice(codec_used);
    const QString codec = codec_text(choice);
    QString quality;
    // A smart render copies the encoded picture, so no quality applies to it. A codec without a
    // known choice still shows one.
    if (!smart_render && (!choice || choice->has_quality)) {
        quality = s.vid_hap_quality == 0 ? QStringLiteral(" (Fast)")
                  : s.vid_hap_quality == 1 ? QStringLiteral(" (Normal)")
                                           : QStringLiteral(" (Slow)");
    }
    // This is the limit from the settings. The branches below that know a single target size
    // replace it with the count that fits that size; multicrop keeps it, as each crop has its own
    // size.
    QString chunks = !s.vid_enable_snappy ? QStringLiteral("No snappy")
                     : s.vid_chunks == 1  ? QStringLiteral("1 chunk")
                                          : QStringLiteral("%1 chunks max").arg(s.vid_chunks);
    QStringList lines;
    const uint32_t mode = s.get_effective_crop_mode();
    if (mode == CropModeEffective_Autocrop) {
        // In autocrop mode crop_scale describes the uncropped source, so the target size has to
        // come from the autocrop item.
        const CropScaleParams params =
            get_auto_crop_item()->geometry_on_source(main_input->get_width(), main_input->get_height());
        if (params.have_crop_error) {
            lines << QStringLiteral("Invalid autocrop");
        } else {
            // Without Snappy the text stays "No snappy" whatever the size.
            if (s.vid_enable_snappy)
                chunks = chunk_count_text(fit_chunk_count(s.vid_chunks, params.target_width, params.target_height));
            lines << size_line(params.target_width, params.target_height, codec, quality, chunks);
        }
    } else if (mode == CropModeEffective_Multicrop) {
        lines << QStringLiteral("Multicrop, %1%2, %3").arg(codec, quality, chunks);
    } else {
        if (s.vid_enable_snappy)
            chunks = chunk_count_text(fit_chunk_count(s.vid_chunks, crop_scale.target_width, crop_scale.target_height));
        lines << size_line(crop_scale.target_width, crop_scale.target_height, codec, quality, chunks);
    }
    const QString fps = s.get_fps_interpretation_text();
    if (!fps.isEmpty())
        lines << fps;
    // A line appears only when the conversion changes the alpha: a straight source with a straight
    // target adds nothing. validate_task uses the same pairs to rule out smart rendering.
    if (!main_input->has_error() && main_input->has_alpha()) {
        const uint32_t alpha = main_input->get_alpha_mode();
        if (alpha == AlphaMode_Straight && s.vid_alpha_conversion == VideoSetting_AlphaConversion_PremultiplyBlack)
            lines << QStringLiteral("Premultiply Alpha");
        else if (alpha == AlphaMode_PremultBlack && s.vid_alpha_conversion == VideoSetting_AlphaConversion_Straight)
            lines << QStringLiteral("Unpremultiply Alpha");
    }
    return lines;
}

QStringList RqTask::get_crop_info_lines()
{
    const Setting& s = *setting;
    const uint32_t mode = s.get_effective_crop_mode();
    // The size of a source in error is not asked for; the crops are then worked out on 0x0.
    const uint32_t width = main_input->has_error() ? 0 : main_input->get_width();
    const uint32_t height = main_input->has_error() ? 0 : main_input->get_height();
    if (mode == CropModeEffective_Autocrop) {
        // Once the detection has a result the line describes the crop it found; until then, the
        // code below lists the edges that the settings ask to crop.
        if (has_auto_crop_result()) {
            const CropScaleParams params = get_auto_crop_item()->geometry_on_source(width, height);
            if (params.have_crop_error) {
                platform::log_debug("DEV !! : Crop error during get info crop ui multicrop\n");
                return {QStringLiteral("Autocrop : Invalid crop")};
            }
            if (params.is_cropped())
                return {QStringLiteral("Autocrop : ") + describe_crop_scale_params(params, true, false)};
            return {QStringLiteral("Autocrop : No possible crop")};
        }
        // With left and top enabled the line reads "Autocrop : Left / Top".
        QStringList edges;
        if (s.vid_auto_crop_left)
            edges << QStringLiteral("Left");
        if (s.vid_auto_crop_top)
            edges << QStringLiteral("Top");
        if (s.vid_auto_crop_right)
            edges << QStringLiteral("Right");
        if (s.vid_auto_crop_bottom)
            edges << QStringLiteral("Bottom");
        if (edges.isEmpty())
            return {QStringLiteral("No autocrop")};
        return {QStringLiteral("Autocrop : %1").arg(edges.join(QStringLiteral(" / ")))};
    }
    if (mode == CropModeEffective_Multicrop) {
        QStringList lines;
        // An invalid crop keeps its own line, so line n matches crop n of the settings.
        for (const CropItem* item : s.get_crop_items()) {
            const CropScaleParams params = item->geometry_on_source(width, height);
            if (params.have_crop_error) {
                platform::log_debug("DEV !! : Crop error during get info crop ui multicrop\n");
                lines << QStringLiteral("Invalid crop");
            } else {
                lines << get_crop_scale_description(params, true);
            }
        }
        return lines;
    }
    // A single crop was already evaluated by validate_task, so its stored geometry is described as
    // it is.
    return {describe_crop_scale_params(crop_scale, false, true)};
}

QStringList RqTask::get_audio_info_lines()
{
    // Tested before the output, so that the message about silent tracks is left to tasks that do
    // have channels coming in.
    if (audio_channels_in == 0)
        return {QStringLiteral("No audio out")};
    if (!has_audio_output())
        return {QStringLiteral("Silent audio track(s) ignored")};
    const Setting& s = *setting;
    QStringList lines;
    bool silent_known = false;
    bool gain_known = false;
    {
        // Both states are copied under the lock, which is released before the lines are built and
        // get_audio_gain_db is called.
        QMutexLocker lock(&analysis_mutex);
        silent_known = analyse_is_silent_track->is_set();
        gain_known = analyse_normalization_gain->is_set();
    }
    if (!silent_known)
        lines << QStringLiteral("Test silent audio track(s)");
    // Indexed by audio_layout, so the order must follow the layout values: 1 is "Stereo", 3 is
    // "Dual Stereo". A value of 5 or more takes the unknown branch instead of reading past the
    // end.
    static const char* const layouts[] = {"Mono", "Stereo", "5.1", "Dual Stereo", "7.1"};
    QString layout;
    if (audio_layout < std::size(layouts)) {
        layout = QString::fromLatin1(layouts[audio_layout]);
    } else {
        platform::log_debug("Unknown audio layout\n");
        layout = QStringLiteral("Unknown layout");
    }
    lines << QStringLiteral("%1 ; %2Khz %3").arg(layout, s.get_aud_frequency_text(), s.get_aud_quantif_text());
    // A gain mode other than these three adds no line.
    if (s.aud_gain_mode == AudioSetting_GainMode_SetGain)
        lines << QStringLiteral("Audio gain : %1 Db").arg(two_decimals(s.aud_set_gain_val));
    else if (s.aud_gain_mode == AudioSetting_GainMode_TruePeak)
        lines << QStringLiteral("True Peak Normalization : %1 DbTP").arg(two_decimals(s.aud_true_peak_val));
    else if (s.aud_gain_mode == AudioSetting_GainMode_Loudness)
        lines << QStringLiteral("Loudness Normalization : %1 LUFS (Max True Peak : %2 DbTP)")
                     .arg(two_decimals(s.aud_target_loudness_val), two_decimals(s.aud_true_peak_val));
    // A negative number carries its own sign, so only a gain above zero gets one added: 3.5 gives
    // "+3.50", -2 gives "-2.00".
    if (gain_known) {
        const double gain = get_audio_gain_db();
        lines << QStringLiteral("Normalization gain : %1%2 dB")
                     .arg(gain > 0 ? QStringLiteral("+") : QString(), two_decimals(gain));
    }
    return lines;
}
