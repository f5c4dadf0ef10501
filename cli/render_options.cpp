// The render options: how the arguments become the task and its parameter
// set.

#include "cli/cmd_render.h"

#include "cli/console.h"
#include "engine/media_src_interpretation.h"
#include "engine/output_files.h"
#include "media/hap_codec_choice.h"
#include "queue/media_info_obj.h"
#include "queue/rq_task.h"
#include "settings/global_settings.h"
#include "settings/setting.h"
#include "settings/setting_enums.h"
#include "settings/settings_list.h"
#include "settings/timecode_text.h"

#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Gains beyond this, in dB, are taken for a typing mistake.
constexpr double kMaxGainDb = 50.0;

QString text_of(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// Reads the number at the start of the text and ignores what follows it, so "29.97fps" gives
// 29.97. Returns false with *value at 0 when no number is there. Words such as "inf" and "nan"
// count as numbers for from_chars, so callers have to check for finite values themselves.
bool read_leading_decimal(const char* text, double* value)
{
    *value = 0.0;
    const char* p = text;
    // from_chars does not skip white space, so blanks and the control characters from tab to
    // carriage return are passed over here.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    // The sign is taken off by hand because from_chars refuses a leading plus.
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // One sign only (from_chars would take a second minus).
    if (*p == '+' || *p == '-')
        return false;
    const char* end = p + std::strlen(p);
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ptr == p)
        return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Too small a magnitude reads as 0, too large as infinite; from_chars
        // leaves the value alone in both cases, so look at the exponent.
        const char* e = p;
        while (e < r.ptr && *e != 'e' && *e != 'E')
            ++e;
        // In "1e-400" the character after the "e" is a minus, so the value becomes 0; "1e400" has
        // none there and becomes infinity.
        const bool tiny = e < r.ptr && e + 1 < r.ptr && e[1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc()) {
        return false;
    }
    *value = negative ? -v : v;
    return true;
}

// Starts from a factory parameter set, so options can be applied to it right away; a later preset
// replaces the whole set.
OrvexCmdRendering::OrvexCmdRendering() : QObject(nullptr)
{
    global_settings = new GlobalSettings(this);
    setting = new Setting(this);
    setting->set_factory_hap_fast();
}

// Walks the options once, then applies the collected result. Parameter options, WAV files and
// output paths are only gathered in the loop, so they may stand before or after "-i". Options that
// describe the input need the task to exist already, and a preset drops the parameters given
// before it. Returns 0 or the exit code of the first error that ends the parse.
int OrvexCmdRendering::parse_arguments(int argc, char** argv)
{
    if (argc < 3) {
        print_error_line(QStringLiteral("Not enough input arguments"));
        return 1;
    }
    wav_paths.clear();
    out_paths.clear();
    setting_options.clear();
    // Starts at 2 to pass over the program name and the mode word.
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        const CmdOptionRow* row = cmd_option_by_word(arg, CmdUse_Render);
        if (!row) {
            std::printf("WARNING : Unknown argument (will be ignore) : '%s'\n", arg);
            continue;
        }
        const char* value = nullptr;
        if (row->kind == CmdOptionKind::Value) {
            if (i + 1 >= argc) {
                std::printf("ERROR : Not enough arguments. %s expect value.\n", row->word);
                return 1;
            }
            // The next argument is taken as the value whatever it looks like: in "-o -i" the "-i"
            // becomes the output path and is not read as an option.
            value = argv[++i] ? argv[i] : "";
        }
        int code = 0;
        if (!apply_option(row->id, row->word, value, &code))
            return code;
    }
    if (!task) {
        print_error_line(QStringLiteral("No valid input file set"));
        return 1;
    }
    // Has to come before the picture check below, which reads the parameter set from the task and
    // not from this object.
    finish_task();
    // A source without a picture gives no movie: the render cannot take it
    // (a parameter set that writes no video may take its sound).
    if (task->setting->vid_enable_video && !task->main_input->has_video()) {
        print_invalid_input_line(input_arg, QStringLiteral("No video in source file"));
        return 2;
    }
    return 0;
}

// Returns false only to end the parse, and then *code holds the exit code. A value that is merely
// ignored prints a warning and still returns true.
bool OrvexCmdRendering::apply_option(CmdOption option, const char* name, const char* value, int* code)
{
    switch (option) {
    case CmdOption_Input:
        return take_input(value, code);
    case CmdOption_InputFps:
    case CmdOption_InputAlpha:
    case CmdOption_InputVideoRange:
        apply_input_option(option, name, value);
        return true;
    case CmdOption_InputWav:
        if (!value[0])
            print_warning_line(QStringLiteral("empty wav path"));
        else if (!QFileInfo(text_of(value)).isFile())
            std::printf("WARNING : Wav file don't exists ('%s')\n", value);
        else
            wav_paths << text_of(value);
        return true;
    case CmdOption_Preset:
        load_preset(value);
        return true;
    case CmdOption_Output:
        if (!value[0]) {
            print_warning_line(QStringLiteral("Empty out path"));
        } else if (output_path_names_folder(text_of(value))) {
            print_output_folder_error(text_of(value));
            *code = 1;
            return false;
        } else {
            out_paths << text_of(value);
        }
        return true;
    default:
        // Only accepted options are remembered, each name once, so that a later preset can name
        // the ones it discards.
        if (apply_setting_option(option, name, value) && !setting_options.contains(text_of(name)))
            setting_options << text_of(name);
        return true;
    }
}

// Creates the task from the first "-i"; further ones give a warning and change nothing. An input
// that cannot be loaded ends the parse with code 2.
bool OrvexCmdRendering::take_input(const char* path, int* code)
{
    if (task) {
        print_warning_line(QStringLiteral("Multiple '-i' arguments/ Only first one will be used"));
        return true;
    }
    // The task is stored before its load error is looked at, so after a failure the pointer is set
    // although the input is unusable. Returning false keeps the later options and finish_task from
    // touching it.
    task = new RqTask(this, text_of(path), global_settings);
    input_arg = text_of(path);
    if (!task->load_error.isEmpty()) {
        print_invalid_input_line(input_arg, task->load_error);
        *code = 2;
        return false;
    }
    task->set_img_seq_fps(global_settings->default_img_fps_num, global_settings->default_img_fps_den);
    task->set_default_alpha_mode(global_settings->get_default_alpha_mode());
    const QString warning = task->get_img_seq_warning();
    if (!warning.isEmpty())
        print_warning_line(warning);
    return true;
}

// Changes how the main input is interpreted, directly on the task. It therefore works only after
// "-i"; before that the option is dropped with a warning. An unknown value leaves the
// interpretation as it was.
void OrvexCmdRendering::apply_input_option(CmdOption option, const char* name, const char* value)
{
    if (!task) {
        std::printf("WARNING : parameter '%s' set before valid input file ('-i' input_path)\n", name);
        return;
    }
    MediaSrcInterpretation& interpretation = *task->main_input->interpretation;
    uint32_t word = 0;
    bool known = false;
    switch (option) {
    case CmdOption_InputFps:
        // The words of the option table go first; only a value that is none of them is tried as a
        // number.
        if (cmd_word_value(cmd_option(option), value, &word)) {
            interpretation.interpret_fps = word;
            known = true;
        } else {
            // A number of frames per second: only rates the task can keep
            // (finite, above 1, at most kMaxCustomFps).
            double fps = 0.0;
            // "23.5" is stored as a custom rate, while "0.5" is read as a number but refused by
            // the range check and reported as unknown.
            if (read_leading_decimal(value, &fps) && is_valid_custom_fps(fps)) {
                interpretation.interpret_fps = VideoSetting_SrcInterpretFps_Custom;
                interpretation.custom_fps = fps;
                known = true;
            }
        }
        break;
    case CmdOption_InputAlpha:
        known = cmd_word_value(cmd_option(option), value, &word);
        if (known)
            interpretation.alpha_mode = word;
        break;
    case CmdOption_InputVideoRange:
        known = cmd_word_value(cmd_option(option), value, &word);
        if (known)
            interpretation.video_range = word;
        break;
    default:
        break;
    }
    if (!known)
        print_unknown_value(value, name);
}

// Replaces the whole parameter set with the one in the file. Two formats are tried: a single
// preset, then an exported list. When neither can be read, the current set and the options already
// applied to it stay in force.
void OrvexCmdRendering::load_preset(const char* path)
{
    const QString file = text_of(path);
    if (!QFileInfo(file).isFile()) {
        std::printf("WARNING : preset file don't exist ('%s')\n", path);
        return;
    }
    auto* loaded = new Setting(this);
    if (!loaded->load_preset_file(file)) {
        delete loaded;
        loaded = nullptr;
        // An export file of the presets list: its first preset.
        auto* list = new SettingsList(this, QString());
        list->read_presets_file(file);
        if (list->is_empty()) {
            std::printf("WARNING : Fail to load preset file ('%s')\n", path);
            delete list;
            return;
        }
        if (list->get_count() > 1)
            std::printf("WARNING : Multiple preset in the preset file ('%s') (the first will be used)\n", path);
        // The first preset is copied into a Setting of its own before the list it is read from is
        // deleted.
        loaded = new Setting(this, *list->get_preset_at(0));
        delete list;
    }
    setting = loaded;
    // What was set on the previous parameter set does not carry over.
    for (const QString& name : setting_options)
        std::printf("WARNING : parameter '%s' set before '-preset' (will be ignored)\n", name.toUtf8().constData());
    // Emptied so that a second "-preset" warns only about options given after this one.
    setting_options.clear();
}

// Writes one option into the current parameter set. Returns true when the value was taken. A break
// out of the switch means a value that is not understood: it is reported and the set stays
// unchanged. An option not handled here returns false without a message.
bool OrvexCmdRendering::apply_setting_option(CmdOption option, const char* name, const char* value)
{
    Setting& s = *setting;
    uint32_t word = 0;
    switch (option) {
    case CmdOption_Codec: {
        // One codec word decides two fields, the codec and the alpha mode, so both are written
        // together.
        const HapCodecChoice* choice = hap_codec_choice_by_option_word(value);
        if (!choice)
            break;
        s.vid_codec_hap = choice->codec;
        s.vid_alpha_mode = VideoSetting_CodecAlphaMode_AsChosen;
        return true;
    }
    case CmdOption_EncQuality:
        if (!cmd_word_value(cmd_option(option), value, &word))
            break;
        s.vid_hap_quality = word;
        return true;
    case CmdOption_DisableSmartRendering:
        s.vid_enable_smart_render = false;
        return true;
    case CmdOption_AlphaConversion:
        if (!cmd_word_value(cmd_option(option), value, &word))
            break;
        s.vid_alpha_conversion = word;
        return true;
    case CmdOption_DisableAudio:
        s.aud_enable_audio = false;
        return true;
    case CmdOption_AudioFreq:
        if (!cmd_word_value(cmd_option(option), value, &word))
            break;
        s.aud_frequency = word;
        return true;
    case CmdOption_AudioQuantif:
        if (!cmd_word_value(cmd_option(option), value, &word))
            break;
        s.aud_quantif = word;
        return true;
    case CmdOption_AudioGain: {
        // Text that is no number is a gain of 0 dB.
        double gain = 0.0;
        // The result can be ignored because the function leaves 0 in gain when it finds no number.
        read_leading_decimal(value, &gain);
        // The finite test is needed for NaN, for which both range comparisons are false. Both
        // limits are included: "-50" is accepted, "50.5" is refused.
        if (!std::isfinite(gain) || gain < -kMaxGainDb || gain > kMaxGainDb)
            break;
        s.aud_gain_mode = AudioSetting_GainMode_SetGain;
        s.aud_set_gain_val = static_cast<float>(gain);
        return true;
    }
    case CmdOption_WriteTc:
        if (!cmd_word_value(cmd_option(option), value, &word))
            break;
        s.metadata_tc_mode = word;
        return true;
    case CmdOption_OverwriteTc: {
        uint32_t h = 0, m = 0, sec = 0, f = 0;
        bool drop = false;
        // The parsed fields serve only to check the text; the timecode is stored as it was typed.
        if (!parse_timecode(text_of(value), h, m, sec, f, drop))
            break;
        s.metadata_start_tc_force = text_of(value);
        return true;
    }
    case CmdOption_DisableDropFrameTc:
        s.metadata_tc_force_drop_frame = false;
        return true;
    case CmdOption_DisableCropBoxMetadata:
        s.metadata_write_crop_box_metadata = false;
        return true;
    default:
        return false;
    }
    print_unknown_value(value, name);
    return false;
}

// Brings everything gathered by the parse into the task: the parameter set first, then the WAV
// files, then the output paths, and a validation at the end if files or paths were added. Problems
// here are printed as warnings and do not stop the program.
void OrvexCmdRendering::finish_task()
{
    task->apply_setting(*setting);
    if (!wav_paths.isEmpty()) {
        const QStringList errors = task->add_ext_wav_files(wav_paths, -1);
        if (!errors.isEmpty()) {
            print_warning_line(QStringLiteral("Fail to load wav file :\n"));
            for (const QString& error : errors)
                print_warning_line(error);
        }
    }
    // A task its validation refused has no outputs: its own error follows,
    // the paths it cannot take say nothing more.
    for (qsizetype k = 0; k < out_paths.size(); ++k) {
        // Paths go to the targets in the order of the "-o" options: the first is for target 0, the
        // second for target 1.
        if (!set_custom_out_path(*task, out_paths[k], static_cast<uint32_t>(k)) && !task->has_blocking_error())
            std::printf("WARNING : Fail to set custom outpath ('%s') for target file : %u\n",
                        out_paths[k].toUtf8().constData(), static_cast<unsigned>(k));
    }
    // The outputs follow the inputs and paths just set (the WAV files take
    // the movie's custom path).
    if (!wav_paths.isEmpty() || !out_paths.isEmpty())
        validate_task(*task);
}
