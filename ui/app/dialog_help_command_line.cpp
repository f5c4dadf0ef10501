#include "ui/app/dialog_help_command_line.h"

#include "media/hap_codec_choice.h"
#include "ui/kit/view_progress.h"

#include <QTimer>

#include <iterator>
#include <string>

namespace {

using B = DialogHelpCommandLine::Block;
using K = DialogHelpCommandLine::BlockKind;

// The codec option's values come from the codec choice table, as in
// VantorelCmd's own usage.
const std::string kCodecHelp =
    " : Set custom hap codec (equivalent than setting a codec, in Codec custom mode in the UI)\n\t"
    + hap_codec_option_help_line() + "\n\n";

const char* const kAlphaHelp = " : alpha interpretation (use file information or premultiply_black if unknown)\n\tvalid "
                               "values : 'same_as_src', 'premult_black', 'straight', 'ignore'\n\n";

const B kBlocks[] = {
    {K::Block_Title, "Executable Path\n", nullptr},
    {K::Block_Plain, "On macOs you directly use the app executable for command line\nUsually located here : ", nullptr},
    {K::Block_Italic, "/Applications/Vantorel.app/Contents/MacOS/Vantorel\n\n", nullptr},
    {K::Block_Plain, "On Windows, you use a dedicated executable for command line\nUsually located here : ", nullptr},
    {K::Block_Italic, "C:\\Program Files\\Vantorel\\VantorelCmd.exe\n\n", nullptr},
    {K::Block_Title, "Basic usage\n", nullptr},
    {K::Block_Italic,
     "/Applications/Vantorel.app/Contents/MacOS/Vantorel --cmd_line_render -i inputFile -preset preset_path\nC:\\Program "
     "Files\\Vantorel\\VantorelCmd.exe --cmd_line_render -i inputFile -preset preset_path\n",
     nullptr},
    {K::Block_Title, "\nBasic arguments\n", nullptr},
    {K::Block_Option, "--version", " : print app version in console\n"},
    {K::Block_Option, "--help", " : print help in console\n\n"},
    {K::Block_Title, "Command Line rendering\n", nullptr},
    {K::Block_Option, "--cmd_line_render", " : run conversion of one file in console using the next parameters\n"},
    {K::Block_Subtitle, "\nInput File Parameters\n", nullptr},
    {K::Block_Option, "-i input_file_path", " : video file path, or path of one image of an image sequence\n\n"},
    {K::Block_Option, "-i_fps value",
     " : if set force fps interpretation of the source file (same_as_src by default, or 25fps for image sequence\n\tvalid "
     "values : '24000/1001', '24', '25', '30000/1001', '30', '48', '60000/1001', '60' or double value for custom fps\n\n"},
    {K::Block_Option, "-i_alpha value", kAlphaHelp},
    {K::Block_Option, "-i_video_range value",
     " : YUV level interpretation (use file information or Legal if unknown, only used with yuv src file)\n\tvalid "
     "values : 'same_as_src', 'legal', 'full'\n\n"},
    {K::Block_Option, "-i_wav wavPath",
     " : External wav file to use for audio (setting wav audio file will not ignored the main input file audio "
     "track(s))\n\tto set multiple input wav files use -i_wav first_wav_file -i_wav second_wav_file...\n\taudio channel "
     "assignment will be guess based on files suffix and audio track count\n\n"},
    {K::Block_Subtitle, "\nPreset parameters\n", nullptr},
    {K::Block_Option, "-preset presetPath",
     " : Preset to use (preset file can be create using the export option of the Standalone UI)\n\tBy default use the "
     "factory values of 'HAP(A) Fast' preset\n\tYou can customize only some part of the preset by setting custom values "
     "below\n\n"},
    {K::Block_Option, "-codec value", kCodecHelp.c_str()},
    {K::Block_Option, "-enc_quality value", " : Set hap encoding quality\n\tvalid values : 'fast', 'normal', 'slow'\n\n"},
    {K::Block_Option, "-disable_smart_rendering",
     " : if set, disable smart rendering features (disable smart rendering features is not recommended)\n\n"},
    {K::Block_Option, "-alpha_conversion value",
     " : Force target alpha mode (if this mode didn't match the input file alpha mode, an alpha conversion will occured "
     "(premultiply or unpremultiply al\tvalid values : 'same_as_src', 'premult_black', 'straight'\n\n"},
    {K::Block_Option, "-disable_audio",
     " : if set, no audio will be write in the target HAP file (if not set, audio is write only if there are audio track "
     "in the source file (and/or external wav files are set)\n\n"},
    {K::Block_Option, "-audio_freq value",
     " : Set target audio frequency (default 48000 Hz)\n\tvalid values : '48000', '44100'\n\n"},
    {K::Block_Option, "-audio_quantif value",
     " : Set target audio quantification (default to PCM Signed 16 bits Little Endian ('16i')\n\tvalid values : '16i', "
     "'24i', '32i' (Noted that audio can only be write in Little Endian)\n\n"},
    {K::Block_Option, "-audio_gain value", " : set audio gain in Db apply to each audio target track\n\n"},
    {K::Block_Option, "-write_tc", " : value : Choose when writing Timecode metadata in the target file\n"},
    {K::Block_Plain,
     "\t'never' : never write timecode (default). Timecode track can create issue with some media servers\n", nullptr},
    {K::Block_Plain, "\t'auto' : write timecode only if source file have one\n", nullptr},
    {K::Block_Plain,
     "\t'always' : write source file timecode if exists (otherwise 00:00:00:00 wil be use as timecode)\n", nullptr},
    {K::Block_Plain, "\t'overwrite' : ignore input file timecode and write the value choose by -overwrite_tc parameter\n\n",
     nullptr},
    {K::Block_Option, "-overwrite_tc value",
     " : if -write_tc is set to 'overwrite', set the target file timecode.\n\t : use timecode in the form "
     "HH:MM:SS:FF\n\n"},
    {K::Block_Option, "-disable_drop_frame_tc",
     " : if set, file in 29.97 or 59.94 fps, will not use drop frame TC (no effect for other file fps)\n\n"},
    {K::Block_Option, "-disable_crop_box_metadata",
     " : if set, disable Crop box metadata writing. If not set and if preset apply crop to a target file, a metadata "
     "storing the original size and position of the cropped data in this area are stored in the file.\n\n"},
    {K::Block_Option, "-o target_path",
     " : Set output path (by default use preset naming). Real output filepath can be different, if target file(s) "
     "already exists\n\n"},
    {K::Block_Title, "\nCommand Line snapshot\n", nullptr},
    {K::Block_Option, "--cmd_line_snapshot", " :  create snapshot from input file\n\n"},
    {K::Block_Plain, "Basic usage : ", nullptr},
    {K::Block_Italic, "--cmd_line_snapshot -i input_file -o target_file\n\n", nullptr},
    {K::Block_Option, "-i_alpha value", kAlphaHelp},
    {K::Block_Option, "-frame frame_num", " : frame number of the input file (first frame is 0, default : 0)\n"},
    {K::Block_Option, "-output_format", " : snapshot format (default jpg)\n\tvalid values : 'png', 'jpg'\n\n"},
    {K::Block_Option, "-jpg_quality value", " : jpeg quality (in range 1 to 100, default 90)\n\n"},
    {K::Block_Option, "-scale_mode",
     " : scaling mode (default same as source)\n\tvalid values : 'same_as_src', 'fit', 'fit_and_pad'\n\n"},
    {K::Block_Option, "-width v", " : target width (when using fit and fit and pad)\n"},
    {K::Block_Option, "-height v", " : target height (when using fit and fit and pad)\n"},
};

QString html_lines(const char* text)
{
    return QString::fromUtf8(text).replace(QLatin1String("\n"), QLatin1String("<br>"));
}

} // namespace

const DialogHelpCommandLine::Block* DialogHelpCommandLine::blocks(int* count)
{
    if (count != nullptr)
        *count = static_cast<int>(std::size(kBlocks));
    return kBlocks;
}

DialogHelpCommandLine::DialogHelpCommandLine(QWidget* parent)
    : DialogTextScroll(parent, kWidth, kHeight, "Command Line Help", {"Close"})
{
    for (const Block& block : kBlocks) {
        switch (block.kind) {
        case Block_Title:
            text->appendHtml(QString("<p style=\"font-size:16px;\">%1</p>").arg(html_lines(block.text)));
            break;
        case Block_Subtitle:
            text->appendHtml(QString("<p style=\"font-size:14px;\">%1</p>").arg(html_lines(block.text)));
            break;
        case Block_Italic:
            text->appendHtml(QString("<p style=\"font-style:italic;\">%1</p>").arg(html_lines(block.text)));
            break;
        case Block_Option:
            text->appendHtml(QString("<a style=\"font-style:italic;\">%1</a><a>%2</a>")
                                 .arg(QString::fromUtf8(block.text), html_lines(block.description)));
            break;
        case Block_Plain:
            text->appendPlainText(QString::fromUtf8(block.text));
            break;
        }
    }
    update_btns_geometry();
    text->scroll_to_top();
}

void DialogHelpCommandLine::showEvent(QShowEvent* event)
{
    DialogTextScroll::showEvent(event);
    text->scroll_to_top();
    QTimer::singleShot(0, text, [view = text] { view->scroll_to_top(); });
}
