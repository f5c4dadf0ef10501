#include "cli/cmd_help.h"

#include "media/hap_codec_choice.h"

#include <cstdio>
#include <string>

namespace {

// Stands in the list below for the line of the codec option's values, which
// the codec choice table writes.
constexpr const char* kCodecValuesLine = nullptr;

// One entry per line group of the usage, printed in this order.
constexpr const char* kHelpLines[] = {
    "Vantorel command line help :\n\n",
    "--version : print app version\n\n",
    "--help : print this help\n\n",
    "--cmd_line_render : run conversion of one file in console using the next parameters\n",
    "\tBasic usage : --cmd_line_render -i input_file -preset preset_path\n",
    "\n",
    "Input file params :\n",
    "\t-i input_file_path : video file path, or path of one image of an image sequence\n\n",
    "\t-i_fps value : if set force fps interpretation of the source file (same_as_src by default, or 25fps for image sequence\n",
    "\t\tvalid values : '24000/1001', '24', '25', '30000/1001', '30', '48', '60000/1001', '60' or double value for custom fps\n\n",
    "\t-i_alpha value : alpha interpretation (use file information or premultiply_black if unknown)\n",
    "\t\tvalid values : 'same_as_src', 'premult_black', 'straight', 'ignore'\n\n",
    "\t-i_video_range value : YUV level interpretation (use file information or Legal if unknown, only used with yuv src file)\n",
    "\t\tvalid values : 'same_as_src', 'legal', 'full'\n\n",
    "\t-i_wav wavPath : External wav file to use for audio (setting wav audio file will not ignored the main input file audio track(s))\n",
    "\t\tto set multiple input wav files use -i_wav first_wav_file -i_wav second_wav_file...\n",
    "\t\taudio channel assignment will be guess based on files suffix and audio track count\n\n",
    "Preset params :\n\n",
    "\t-preset presetPath : Preset to use (preset file can be create using the export option of the Standalone UI)\n",
    "\t\tBy default use the factory values of 'HAP(A) Fast' preset\n",
    "\t\tYou can customize only some part of the preset by setting custom values below\n\n",
    "\t-codec value : Set custom hap codec (equivalent than setting a codec, in Codec custom mode in the UI)\n",
    kCodecValuesLine,
    "\t-enc_quality value : Set hap encoding quality\n",
    "\t\tvalid values : 'fast', 'normal', 'slow'\n\n",
    "\t-disable_smart_rendering : if set, disable smart rendering features (disable smart rendering features is not recommended)\n\n",
    "\t-alpha_conversion value : Force target alpha mode (if this mode didn't match the input file alpha mode, an alpha conversion will occured (premultiply or unpremultiply alpha)\n",
    "\t\tvalid values : 'same_as_src', 'premult_black', 'straight'\n\n",
    "\t-disable_audio : if set, no audio will be write in the target HAP file (if not set, audio is write only if there are audio track in the source file (and/or external wav files are set)\n\n",
    "\t-audio_freq value : Set target audio frequency (default 48000 Hz)\n",
    "\t\tvalid values : '48000', '44100'\n\n",
    "\t-audio_quantif value : Set target audio quantification (default to PCM Signed 16 bits Little Endian ('16i'))\n",
    "\t\tvalid values : '16i', '24i', '32i' (Noted that audio can only be write in Little Endian)\n\n",
    "\t-audio_gain value (in Db) : set audio gain apply to each audio target track\n\n",
    "\t-write_tc : value : Choose when writing Timecode metadata in the target file\n",
    "\t\t'never' : never write timecode (default). Timecode track can create issue with some media servers\n",
    "\t\t'auto' : write timecode only if source file have one\n",
    "\t\t'always' : write source file timecode if exists (otherwise 00:00:00:00 wil be use as timecode)\n",
    "\t\t'overwrite' : ignore input file timecode and write the value choose by -overwrite_tc parameter\n\n",
    "\t-overwrite_tc value : if -write_tc is set to 'overwrite', set the target file timecode.\n",
    "\t\t : use timecode in the form HH:MM:SS:FF\n\n",
    "\t-disable_drop_frame_tc : if set, file in 29.97 or 59.94 fps, will not use drop frame TC (no effect for other file fps)\n\n",
    "\t-disable_crop_box_metadata : if set, disable Crop box metadata writing. If not set and if preset apply crop to a target file, a metadata storing the original size and position of the cropped data in this area are stored in the file.\n\n",
    "\t-o target_path : Set output path (by default use preset naming). Real output filepath can be different, if target file(s) already exists\n\n",
    "\n\n",
    "--cmd_line_snapshot : create snapshot from input file\n",
    "\tBasic usage : --cmd_line_snapshot -i input_file -o target_file\n",
    "\n",
    "\t-i_alpha value : alpha interpretation (use file information or premultiply_black if unknown)\n",
    "\t\tvalid values : 'same_as_src', 'premult_black', 'straight', 'ignore'\n\n",
    "\t-frame frame_num : frame number of the input file (first frame is 0, default : 0)\n",
    "\t-output_format : snapshot format (default jpg)\n",
    "\t\tvalid values : 'png', 'jpg'\n\n",
    "\t-jpg_quality value : jpeg quality (in range 1 to 100, default 90)\n\n",
    "\t-scale_mode : scaling mode (default same as source)\n",
    "\t\tvalid values : 'same_as_src', 'fit', 'fit_and_pad'\n\n",
    "\t-width v : target width (when using fit and fit and pad)\n",
    "\t-height v : target height (when using fit and fit and pad)\n",
};

} // namespace

void print_help()
{
    for (const char* line : kHelpLines) {
        if (line == kCodecValuesLine)
            std::fputs(("\t\t" + hap_codec_option_help_line() + "\n\n").c_str(), stdout);
        else
            std::fputs(line, stdout);
    }
}

void print_version()
{
    std::fputs("2.1.4\n", stdout);
}
