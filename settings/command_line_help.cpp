#include "settings/command_line_help.h"

#include "media/hap_codec_choice.h"

#include <array>

namespace {

// Rows in the order of CmdOption.
std::array<CmdOptionHelp, CmdOption_Count> make_rows()
{
    return {{
        {"--version", " : print app version\n\n", "", " : print app version in console\n"},
        {"--help", " : print this help\n\n", "", " : print help in console\n\n"},
        {"--cmd_line_render", " : run conversion of one file in console using the next parameters\n", "", ""},
        {"-i input_file_path", " : video file path, or path of one image of an image sequence\n\n", "", ""},
        {"-i_fps value",
         " : if set force fps interpretation of the source file (same_as_src by default, or 25fps for image "
         "sequence\nvalid values : '24000/1001', '24', '25', '30000/1001', '30', '48', '60000/1001', '60' or double "
         "value for custom fps\n\n",
         "", ""},
        {"-i_alpha value",
         " : alpha interpretation (use file information or premultiply_black if unknown)\nvalid values : "
         "'same_as_src', 'premult_black', 'straight', 'ignore'\n\n",
         "", ""},
        {"-i_video_range value",
         " : YUV level interpretation (use file information or Legal if unknown, only used with yuv src file)\nvalid "
         "values : 'same_as_src', 'legal', 'full'\n\n",
         "", ""},
        {"-i_wav wavPath",
         " : External wav file to use for audio (setting wav audio file will not ignored the main input file audio "
         "track(s))\nto set multiple input wav files use -i_wav first_wav_file -i_wav second_wav_file...\naudio "
         "channel assignment will be guess based on files suffix and audio track count\n\n",
         "", ""},
        {"-preset presetPath",
         " : Preset to use (preset file can be create using the export option of the Standalone UI)\nBy default use "
         "the factory values of 'HAP(A) Fast' preset\nYou can customize only some part of the preset by setting "
         "custom values below\n\n",
         "", ""},
        {"-codec value",
         " : Set custom hap codec (equivalent than setting a codec, in Codec custom mode in the UI)\n"
             + hap_codec_option_help_line() + "\n\n",
         "", ""},
        {"-enc_quality value", " : Set hap encoding quality\nvalid values : 'fast', 'normal', 'slow'\n\n", "", ""},
        {"-disable_smart_rendering",
         " : if set, disable smart rendering features (disable smart rendering features is not recommended)\n\n", "",
         ""},
        {"-alpha_conversion value",
         " : Force target alpha mode (if this mode didn't match the input file alpha mode, an alpha conversion will "
         "occured (premultiply or unpremultiply alpha)\nvalid values : 'same_as_src', 'premult_black', "
         "'straight'\n\n",
         "",
         " : Force target alpha mode (if this mode didn't match the input file alpha mode, an alpha conversion will "
         "occured (premultiply or unpremultiply al\tvalid values : 'same_as_src', 'premult_black', 'straight'\n\n"},
        {"-disable_audio",
         " : if set, no audio will be write in the target HAP file (if not set, audio is write only if there are "
         "audio track in the source file (and/or external wav files are set)\n\n",
         "", ""},
        {"-audio_freq value", " : Set target audio frequency (default 48000 Hz)\nvalid values : '48000', '44100'\n\n",
         "", ""},
        {"-audio_quantif value",
         " : Set target audio quantification (default to PCM Signed 16 bits Little Endian ('16i'))\nvalid values : "
         "'16i', '24i', '32i' (Noted that audio can only be write in Little Endian)\n\n",
         "",
         " : Set target audio quantification (default to PCM Signed 16 bits Little Endian ('16i')\nvalid values : "
         "'16i', '24i', '32i' (Noted that audio can only be write in Little Endian)\n\n"},
        {"-audio_gain value (in Db)", " : set audio gain apply to each audio target track\n\n", "-audio_gain value",
         " : set audio gain in Db apply to each audio target track\n\n"},
        {"-write_tc",
         " : value : Choose when writing Timecode metadata in the target file\n'never' : never write timecode "
         "(default). Timecode track can create issue with some media servers\n'auto' : write timecode only if source "
         "file have one\n'always' : write source file timecode if exists (otherwise 00:00:00:00 wil be use as "
         "timecode)\n'overwrite' : ignore input file timecode and write the value choose by -overwrite_tc "
         "parameter\n\n",
         "", ""},
        {"-overwrite_tc value",
         " : if -write_tc is set to 'overwrite', set the target file timecode.\n : use timecode in the form "
         "HH:MM:SS:FF\n\n",
         "", ""},
        {"-disable_drop_frame_tc",
         " : if set, file in 29.97 or 59.94 fps, will not use drop frame TC (no effect for other file fps)\n\n", "",
         ""},
        {"-disable_crop_box_metadata",
         " : if set, disable Crop box metadata writing. If not set and if preset apply crop to a target file, a "
         "metadata storing the original size and position of the cropped data in this area are stored in the "
         "file.\n\n",
         "", ""},
        {"-o target_path",
         " : Set output path (by default use preset naming). Real output filepath can be different, if target "
         "file(s) already exists\n\n",
         "", ""},
        {"--cmd_line_snapshot", " : create snapshot from input file\n", "", " :  create snapshot from input file\n\n"},
        {"-frame frame_num", " : frame number of the input file (first frame is 0, default : 0)\n", "", ""},
        {"-output_format", " : snapshot format (default jpg)\nvalid values : 'png', 'jpg'\n\n", "", ""},
        {"-jpg_quality value", " : jpeg quality (in range 1 to 100, default 90)\n\n", "", ""},
        {"-scale_mode", " : scaling mode (default same as source)\nvalid values : 'same_as_src', 'fit', 'fit_and_pad'\n\n",
         "", ""},
        {"-width v", " : target width (when using fit and fit and pad)\n", "", ""},
        {"-height v", " : target height (when using fit and fit and pad)\n", "", ""},
    }};
}

} // namespace

const CmdOptionHelp& cmd_option_help(CmdOption option)
{
    static const std::array<CmdOptionHelp, CmdOption_Count> rows = make_rows();
    return rows[option];
}

std::vector<std::string> split_later_lines(const std::string& text)
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        lines.back() += text[i];
        if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] != '\n')
            lines.emplace_back();
    }
    return lines;
}

std::string indent_later_lines(const std::string& text, const std::string& indent)
{
    const std::vector<std::string> lines = split_later_lines(text);
    std::string out = lines.front();
    for (size_t i = 1; i < lines.size(); ++i)
        out += indent + lines[i];
    return out;
}
