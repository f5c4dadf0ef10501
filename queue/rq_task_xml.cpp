// The task element of the render-queue file.

#include "engine/output_files.h"
#include "platform/log.h"
#include "queue/media_info_obj.h"
#include "queue/progress_report.h"
#include "queue/rq_task.h"
#include "settings/crop_item.h"
#include "settings/optional_values.h"
#include "settings/setting.h"
#include "settings/setting_xml.h"
#include "settings/settings_log.h"

#include <QMutexLocker>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstdio>

namespace {

// The file numbers the layouts Mono, Stereo, Dual Stereo, 5.1, 7.1.
constexpr uint32_t kLayoutToFile[] = {0, 1, 3, 2, 4};
// Must stay the inverse of kLayoutToFile, or a saved layout would be read back as another one.
// File code 2 gives Dual Stereo and 3 gives 5.1; renumbering them would change the meaning of
// files already written.
constexpr uint32_t kFileToLayout[] = {
    AudioChannelLayout_Mono, AudioChannelLayout_Stereo, AudioChannelLayout_DualStereo, AudioChannelLayout_5_1,
    AudioChannelLayout_7_1};

void write_param(QXmlStreamWriter& writer, const QString& key, const QString& value)
{
    write_xml_key_value_element(QStringLiteral("rq_params"), key, value, writer);
}

// read_rq_params_xml takes exactly YES as true and any other text as false, so this spelling is
// part of the file format.
QString yes_no(bool value)
{
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

// Relies on the end states being the unbroken run from canceled (4) to error (8). write_xml and
// read_rq_params_xml both use it, so analysis results are saved and accepted under the same
// condition.
bool is_end_state(uint32_t state)
{
    return state >= RqTaskState_Canceled && state <= RqTaskState_Error;
}

// A missing attribute reads as empty text, which fails to parse just as a negative or non-numeric
// one does; each of these gives 0.
uint32_t crop_attribute(const QXmlStreamAttributes& attributes, const char* key)
{
    bool ok = false;
    const uint32_t value = attributes.value(QLatin1String(key)).toString().toUInt(&ok);
    return ok ? value : 0;
}

// Writes again, token by token, elements kept as a fragment whose first
// element only wraps them.
void write_kept_fragment(QXmlStreamWriter& writer, const QByteArray& fragment)
{
    if (fragment.isEmpty())
        return;
    QXmlStreamReader reader(fragment);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // For a wrapper w holding one element a: the start of w is skipped and depth becomes 1, a
        // is written while depth goes to 2 and back to 1, and the end of w brings 0 and stops the
        // loop. For other tokens && skips the decrement.
        if (token == QXmlStreamReader::EndElement && --depth == 0)
            break;
        // Text and comments between elements are dropped. The depth is tested before the increment
        // below, which keeps the wrapper's own start out of the output.
        if (depth > 0 && (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::EndElement))
            writer.writeCurrentToken(reader);
        if (token == QXmlStreamReader::StartElement)
            ++depth;
    }
}

} // namespace

// Element order matters: read_rq_params_xml accepts analysis results when the state it has already
// read is an end state, so the state goes out before them. For an unloaded task the error, inputs
// and outputs kept from the file are written back in place of the live ones, so saving does not
// lose them.
void RqTask::write_xml(QXmlStreamWriter& writer)
{
    writer.writeStartElement(QStringLiteral("task"));
    writer.writeAttribute(QStringLiteral("filepath"), get_main_input_path());
    write_param(writer, QStringLiteral("error"), unloaded.active ? unloaded.error : load_error);
    write_param(writer, QStringLiteral("uuid"), uuid);
    // An unknown layout is logged and saved as code 1, Stereo, so the file still holds a valid
    // code.
    uint32_t layout_code = 1;
    if (audio_layout < std::size(kLayoutToFile))
        layout_code = kLayoutToFile[audio_layout];
    else
        platform::log_error("ERR : Unknown audio channel layout : %u\n", audio_layout);
    write_param(writer, QStringLiteral("audio_layout"), QString::number(layout_code));
    // A state past error (8) is saved as 0, waiting. The end-state test further down uses this
    // replaced value, so a task saved as waiting carries no analysis results.
    uint32_t state_code = state;
    if (state > RqTaskState_Error) {
        platform::log_debug("Unknown state UINT : %lu\n", static_cast<unsigned long>(state));
        state_code = 0;
    }
    write_param(writer, QStringLiteral("state"), QString::number(state_code));
    if (in_point >= 0)
        write_param(writer, QStringLiteral("in_point"), QString::number(in_point));
    if (out_point >= 0)
        write_param(writer, QStringLiteral("out_point"), QString::number(out_point));
    if (!progress->is_empty())
        progress->write_xml(writer);
    if (is_end_state(state_code)) {
        // Held over the found flag and its four crop values, so that they are written as one
        // consistent set.
        QMutexLocker lock(&analysis_mutex);
        if (analyse_is_silent_track->is_set())
            write_param(writer, QStringLiteral("analyse_is_silent_track"), yes_no(analyse_is_silent_track->get_value()));
        if (analyse_auto_crop_found->is_set()) {
            // Built by hand because this entry carries the crop attributes beside k and v, which
            // write_param has no room for.
            writer.writeEmptyElement(QStringLiteral("rq_params"));
            writer.writeAttribute(QStringLiteral("k"), QStringLiteral("analyse_auto_crop_value"));
            writer.writeAttribute(QStringLiteral("v"), yes_no(analyse_auto_crop_found->get_value()));
            writer.writeAttribute(QStringLiteral("crop_1"), QString::number(analyse_auto_crop_item->crop_1));
            writer.writeAttribute(QStringLiteral("crop_2"), QString::number(analyse_auto_crop_item->crop_2));
            writer.writeAttribute(QStringLiteral("crop_3"), QString::number(analyse_auto_crop_item->crop_3));
            writer.writeAttribute(QStringLiteral("crop_4"), QString::number(analyse_auto_crop_item->crop_4));
        }
        if (analyse_normalization_gain->is_set()) {
            // Six significant digits of a float: a gain of -3.14159265 is stored as -3.14159.
            const float gain = static_cast<float>(analyse_normalization_gain->get_value());
            write_param(writer, QStringLiteral("analyse_normalization_gain"), QString::number(gain, 'g', 6));
        }
    }
    for (const QString& line : logs)
        write_xml_key_value_element(QStringLiteral("logl"), QStringLiteral("v"), line, writer);
    if (unloaded.active) {
        write_kept_fragment(writer, unloaded.inputs);
    } else {
        // A main input in error gets no element here; its path is already in the task's filepath
        // attribute.
        if (!main_input->has_error()) {
            writer.writeStartElement(QStringLiteral("main_file_in"));
            main_input->write_audio_tracks_xml(writer);
            main_input->interpretation->write_xml(writer);
            writer.writeEndElement();
        }
        for (const MediaInfoObj* input : ext_wav_inputs) {
            writer.writeStartElement(QStringLiteral("ext_wav_in"));
            writer.writeAttribute(QStringLiteral("filepath"), input->get_path());
            // An external input in error keeps its element and path, so the entry survives the
            // save, but its tracks are left out.
            if (!input->has_error())
                input->write_audio_tracks_xml(writer);
            writer.writeEndElement();
        }
    }
    setting->write_xml(writer);
    if (unloaded.active) {
        write_kept_fragment(writer, unloaded.outputs);
    } else {
        for (qsizetype i = 0; i < hap_outputs.size(); ++i)
            hap_outputs[i]->write_xml(writer, QStringLiteral("video_hap"), static_cast<uint32_t>(i));
        for (qsizetype i = 0; i < wav_outputs.size(); ++i)
            wav_outputs[i]->write_xml(writer, QStringLiteral("wav_out"), static_cast<uint32_t>(i));
    }
    writer.writeEndElement();
}

// Applies one element to the task, so the result depends on the order of calls: analysis keys are
// dropped until an end state has been read, and an unloaded task must be marked as such before its
// error arrives. A value that does not parse leaves layout and state as they were.
void RqTask::read_rq_params_xml(const QXmlStreamAttributes& attributes)
{
    const QString k_key = QStringLiteral("k");
    const QString v_key = QStringLiteral("v");
    if (!attributes.hasAttribute(k_key) || !attributes.hasAttribute(v_key)) {
        platform::log_debug("Missing key val\n");
        return;
    }
    const QString key = attributes.value(k_key).toString();
    const QString value = attributes.value(v_key).toString();
    bool ok = false;
    if (key == QLatin1String("audio_layout")) {
        const uint32_t code = value.toUInt(&ok);
        if (!ok)
            platform::log_debug("%s\n", qUtf8Printable(log_excerpt("Invalid audio channel value : " + value)));
        else if (code < std::size(kFileToLayout))
            audio_layout = kFileToLayout[code];
        else
            platform::log_error("ERR : Unknown audio channel layout : %u\n", code);
    } else if (key == QLatin1String("state")) {
        const uint32_t read = value.toUInt(&ok);
        if (!ok) {
            platform::log_debug("%s\n", qUtf8Printable(log_excerpt("Invalid state value : " + value)));
        } else if (read > RqTaskState_Error) {
            platform::log_debug("Invalid state value : %lu\n", static_cast<unsigned long>(read));
        } else if (read == RqTaskState_Processing || read == RqTaskState_Paused) {
            // Both states mean a running job, and reading the element starts none, so the task
            // becomes canceled (4), which counts as an end state for any results that follow.
            platform::log_debug("WARNING : Task with pause or progress at load, set to cancel\n");
            state = RqTaskState_Canceled;
        } else {
            state = read;
        }
    } else if (key == QLatin1String("uuid")) {
        uuid = value;
    } else if (key == QLatin1String("error")) {
        // A task kept without its main input keeps the probe's text as its
        // error and the stored one for writing back.
        if (unloaded.active)
            unloaded.error = value;
        else
            load_error = value;
    } else if (key == QLatin1String("in_point") || key == QLatin1String("out_point")) {
        // Read as signed so that a negative number parses and becomes -1, not set; write_xml then
        // leaves the point out.
        const int32_t point = value.toInt(&ok);
        if (ok) {
            // No in point and an in point of 0 mean the same; an out point
            // of 0 stops after the first frame and is kept.
            if (key == QLatin1String("in_point"))
                in_point = point > 0 ? point : -1;
            else
                out_point = point >= 0 ? point : -1;
        }
        clamp_points();
    } else if (key == QLatin1String("analyse_is_silent_track")) {
        if (!is_end_state(state)) {
            platform::log_debug("WARN XML : Node analyse_is_silent_track found but invalid state\n");
            return;
        }
        QMutexLocker lock(&analysis_mutex);
        analyse_is_silent_track->set_value(value == QLatin1String("YES"));
    } else if (key == QLatin1String("analyse_auto_crop_value")) {
        if (!is_end_state(state)) {
            platform::log_debug("WARN XML : Node analyse_have_autocrop_results found but invalid state\n");
            return;
        }
        QMutexLocker lock(&analysis_mutex);
        analyse_auto_crop_found->set_value(value == QLatin1String("YES"));
        // Read even when the flag is not YES, so values from an earlier result do not linger in
        // the item.
        analyse_auto_crop_item->crop_1 = crop_attribute(attributes, "crop_1");
        analyse_auto_crop_item->crop_2 = crop_attribute(attributes, "crop_2");
        analyse_auto_crop_item->crop_3 = crop_attribute(attributes, "crop_3");
        analyse_auto_crop_item->crop_4 = crop_attribute(attributes, "crop_4");
    } else if (key == QLatin1String("analyse_normalization_gain")) {
        if (!is_end_state(state)) {
            platform::log_debug("WARN XML : Node analyse_normalization_gain found but invalid state\n");
            return;
        }
        const float gain = value.toFloat(&ok);
        QMutexLocker lock(&analysis_mutex);
        // Text that is not a number is stored as a gain of 0.0 rather than skipped.
        analyse_normalization_gain->set_value(ok ? gain : 0.0);
    } else {
        platform::log_debug("%s\n", qUtf8Printable(log_excerpt("Unknown params task : " + key)));
    }
}

void RqTask::read_progress_xml(const QXmlStreamAttributes& attributes)
{
    progress->read_xml_attributes(attributes);
}

void RqTask::read_media_src_interpret_xml(const QXmlStreamAttributes& attributes)
{
    // main_input and its interpretation must already exist when this element is reached.
    main_input->interpretation->read_xml_element(attributes);
}
