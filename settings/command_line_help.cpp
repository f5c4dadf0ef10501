/*
 * Holds the constant tables behind the command line and answers every question about them from the
 * same rows. An argument becomes a row through cmd_option_by_word, and a value word becomes a
 * number through cmd_word_value. The help text is joined from that same row and word list, so the
 * words printed are the words accepted. Rows are fetched by using the option's number as an index,
 * and a compile-time check holds the table to that order. The codec words and the help texts are
 * built on first use and then kept, so references and spans to them stay valid.
 */
#include "settings/command_line_help.h"

#include "media/hap_codec_choice.h"
#include "settings/frame_rates.h"
#include "settings/preference_enums.h"
#include "settings/setting_enums.h"

#include <array>
#include <cstring>
#include <iterator>

namespace {

// The rates' words, in the rates' order.
constexpr size_t fps_word_count()
{
    size_t n = 0;
    // Adds 1 for each rate that has a word. The sum is the size of kFpsWords, so it has to be
    // computable at compile time.
    for (const UserFrameRate& r : kUserFrameRates)
        n += r.cmd_word != nullptr;
    return n;
}

constexpr std::array<CmdWord, fps_word_count()> kFpsWords = [] {
    std::array<CmdWord, fps_word_count()> words{};
    size_t n = 0;
    // `row` runs over the whole rate table while `n` moves only when a word is stored. If row 0
    // had no word and row 1 had one, words[0] would take the value of row 1, which is why
    // interpret_fps_of_row gets `row` and not `n`. The test must stay the same as in
    // fps_word_count: a stricter one would leave entries with a null word at the end, which the
    // lookup and the help would then read.
    for (size_t row = 0; row < std::size(kUserFrameRates); ++row)
        if (kUserFrameRates[row].cmd_word)
            words[n++] = {kUserFrameRates[row].cmd_word, interpret_fps_of_row(row)};
    return words;
}();

// The order of a word list is the order the help prints. The same word may stand in several lists
// with its own number in each, as "same_as_src" does, because a lookup searches only the list of
// one row.
constexpr CmdWord kSrcAlphaWords[] = {
    {"same_as_src", VideoSetting_SrcAlphaMode_SameAsSource},
    {"premult_black", VideoSetting_SrcAlphaMode_Premultiply},
    {"straight", VideoSetting_SrcAlphaMode_Straight},
    {"ignore", VideoSetting_SrcAlphaMode_IgnoreAlpha},
};

constexpr CmdWord kRangeWords[] = {
    {"same_as_src", VideoSetting_SrcVideoRange_SameAsSource},
    {"legal", VideoSetting_SrcVideoRange_Legal},
    {"full", VideoSetting_SrcVideoRange_Full},
};

constexpr CmdWord kQualityWords[] = {
    {"fast", VideoSetting_HapQuality_Fast},
    {"normal", VideoSetting_HapQuality_Normal},
    {"slow", VideoSetting_HapQuality_Slow},
};

constexpr CmdWord kAlphaConversionWords[] = {
    {"same_as_src", VideoSetting_AlphaConversion_SameAsSource},
    {"premult_black", VideoSetting_AlphaConversion_PremultiplyBlack},
    {"straight", VideoSetting_AlphaConversion_Straight},
};

// These are compared as text, not as numbers: "48000" matches, "48000.0" does not.
constexpr CmdWord kFrequencyWords[] = {
    {"48000", AudioSetting_Frequency_48000},
    {"44100", AudioSetting_Frequency_44100},
};

constexpr CmdWord kQuantifWords[] = {
    {"16i", AudioSetting_Quantif_16},
    {"24i", AudioSetting_Quantif_24},
    {"32i", AudioSetting_Quantif_32},
};

// Each word here has its own help, so the help shows one line per word instead of a "valid values"
// list. A word added without help would be appended as ", 'word'" to the end of the previous
// word's line. The last text spells out -overwrite_tc by hand, so renaming that option in kRows
// means changing it here too.
constexpr CmdWord kTcModeWords[] = {
    {"never", MetadataSetting_TcMode_Never,
        "never write timecode (default). Timecode track can create issue with some media servers"},
    {"auto", MetadataSetting_TcMode_Auto, "write timecode only if source file have one"},
    {"always", MetadataSetting_TcMode_Always,
        "write source file timecode if exists (otherwise 00:00:00:00 wil be use as timecode)"},
    {"overwrite", MetadataSetting_TcMode_Overwrite,
        "ignore input file timecode and write the value choose by -overwrite_tc parameter"},
};

// Only these exact spellings match; "jpeg" is not a word of this list.
constexpr CmdWord kFormatWords[] = {
    {"png", OrvexSnapshot_Format_Png},
    {"jpg", OrvexSnapshot_Format_Jpeg},
};

constexpr CmdWord kScaleWords[] = {
    {"same_as_src", OrvexSnapshot_ScalingMode_SameAsSource},
    {"fit", OrvexSnapshot_ScalingMode_Fit},
    {"fit_and_pad", OrvexSnapshot_ScalingMode_FitAndPad},
};

// Turns a constant list into a plain function, since `words` in CmdOptionRow is a function pointer
// that cannot carry the list along. Each list gives its own instance. The lists have static
// storage, so the returned span never outlives its data.
template <const auto& List>
std::span<const CmdWord> listed()
{
    return List;
}

// The codec choices' option words, in table order.
std::span<const CmdWord> codec_words()
{
    // Static because the returned span points into this vector. It is filled once, on the first
    // call. Only the pointer to each option word is stored, so the characters must live as long as
    // the program uses the list.
    static const std::vector<CmdWord> words = [] {
        std::vector<CmdWord> list;
        for (const HapCodecChoice& choice : hap_codec_choices())
            list.push_back({choice.option_word, choice.codec});
        return list;
    }();
    return words;
}

using K = CmdOptionKind;
// kBoth is 1 | 2 = 3, so masking it with the bit of either mode gives a non-zero result.
constexpr uint8_t kRender = CmdUse_Render, kSnapshot = CmdUse_Snapshot, kBoth = kRender | kSnapshot;

// clang-format off
constexpr CmdOptionRow kRows[] = {
    {CmdOption_Version, "--version", "", K::Mode, 0, " : print app version\n\n", nullptr, "",
     nullptr, " : print app version in console\n"},
    {CmdOption_Help, "--help", "", K::Mode, 0, " : print this help\n\n", nullptr, "",
     nullptr, " : print help in console\n\n"},
    {CmdOption_Render, "--cmd_line_render", "", K::Mode, 0,
     " : run conversion of one file in console using the next parameters\n", nullptr, "", nullptr, nullptr},
    {CmdOption_Input, "-i", "input_file_path", K::Value, kBoth,
     " : video file path, or path of one image of an image sequence\n\n", nullptr, "", nullptr, nullptr},
    {CmdOption_InputFps, "-i_fps", "value", K::Value, kRender,
     " : if set force fps interpretation of the source file (same_as_src by default, or 25fps for image sequence\n",
     listed<kFpsWords>, " or double value for custom fps\n\n", nullptr, nullptr},
    {CmdOption_InputAlpha, "-i_alpha", "value", K::Value, kBoth,
     " : alpha interpretation (use file information or premultiply_black if unknown)\n", listed<kSrcAlphaWords>,
     "\n\n", nullptr, nullptr},
    {CmdOption_InputVideoRange, "-i_video_range", "value", K::Value, kRender,
     " : YUV level interpretation (use file information or Legal if unknown, only used with yuv src file)\n",
     listed<kRangeWords>, "\n\n", nullptr, nullptr},
    {CmdOption_InputWav, "-i_wav", "wavPath", K::Value, kRender,
     " : External wav file to use for audio (setting wav audio file will not ignored the main input file audio "
     "track(s))\nto set multiple input wav files use -i_wav first_wav_file -i_wav second_wav_file...\naudio "
     "channel assignment will be guess based on files suffix and audio track count\n\n", nullptr, "", nullptr,
     nullptr},
    {CmdOption_Preset, "-preset", "presetPath", K::Value, kRender,
     " : Preset to use (preset file can be create using the export option of the Standalone UI)\nBy default use "
     "the factory values of 'HAP(A) Fast' preset\nYou can customize only some part of the preset by setting "
     "custom values below\n\n", nullptr, "", nullptr, nullptr},
    {CmdOption_Codec, "-codec", "value", K::Value, kRender,
     " : Set custom hap codec (equivalent than setting a codec, in Codec custom mode in the UI)\n", codec_words,
     "\n\n", nullptr, nullptr},
    {CmdOption_EncQuality, "-enc_quality", "value", K::Value, kRender, " : Set hap encoding quality\n",
     listed<kQualityWords>, "\n\n", nullptr, nullptr},
    {CmdOption_DisableSmartRendering, "-disable_smart_rendering", "", K::Flag, kRender,
     " : if set, disable smart rendering features (disable smart rendering features is not recommended)\n\n",
     nullptr, "", nullptr, nullptr},
    {CmdOption_AlphaConversion, "-alpha_conversion", "value", K::Value, kRender,
     " : Force target alpha mode (if this mode didn't match the input file alpha mode, an alpha conversion will "
     "occured (premultiply or unpremultiply alpha)\n", listed<kAlphaConversionWords>, "\n\n", nullptr,
     " : Force target alpha mode (if this mode didn't match the input file alpha mode, an alpha conversion will "
     "occured (premultiply or unpremultiply al\t"},
    {CmdOption_DisableAudio, "-disable_audio", "", K::Flag, kRender,
     " : if set, no audio will be write in the target HAP file (if not set, audio is write only if there are "
     "audio track in the source file (and/or external wav files are set)\n\n", nullptr, "", nullptr, nullptr},
    {CmdOption_AudioFreq, "-audio_freq", "value", K::Value, kRender,
     " : Set target audio frequency (default 48000 Hz)\n", listed<kFrequencyWords>, "\n\n", nullptr, nullptr},
    {CmdOption_AudioQuantif, "-audio_quantif", "value", K::Value, kRender,
     " : Set target audio quantification (default to PCM Signed 16 bits Little Endian ('16i'))\n",
     listed<kQuantifWords>, " (Noted that audio can only be write in Little Endian)\n\n", nullptr,
     " : Set target audio quantification (default to PCM Signed 16 bits Little Endian ('16i')\n"},
    {CmdOption_AudioGain, "-audio_gain", "value (in Db)", K::Value, kRender,
     " : set audio gain apply to each audio target track\n\n", nullptr, "", "-audio_gain value",
     " : set audio gain in Db apply to each audio target track\n\n"},
    {CmdOption_WriteTc, "-write_tc", "", K::Value, kRender,
     " : value : Choose when writing Timecode metadata in the target file\n", listed<kTcModeWords>, "\n\n",
     nullptr, nullptr},
    {CmdOption_OverwriteTc, "-overwrite_tc", "value", K::Value, kRender,
     " : if -write_tc is set to 'overwrite', set the target file timecode.\n : use timecode in the form "
     "HH:MM:SS:FF\n\n", nullptr, "", nullptr, nullptr},
    {CmdOption_DisableDropFrameTc, "-disable_drop_frame_tc", "", K::Flag, kRender,
     " : if set, file in 29.97 or 59.94 fps, will not use drop frame TC (no effect for other file fps)\n\n",
     nullptr, "", nullptr, nullptr},
    {CmdOption_DisableCropBoxMetadata, "-disable_crop_box_metadata", "", K::Flag, kRender,
     " : if set, disable Crop box metadata writing. If not set and if preset apply crop to a target file, a "
     "metadata storing the original size and position of the cropped data in this area are stored in the "
     "file.\n\n", nullptr, "", nullptr, nullptr},
    {CmdOption_Output, "-o", "target_path", K::Value, kBoth,
     " : Set output path (by default use preset naming). Real output filepath can be different, if target "
     "file(s) already exists\n\n", nullptr, "", nullptr, nullptr},
    {CmdOption_Snapshot, "--cmd_line_snapshot", "", K::Mode, 0, " : create snapshot from input file\n", nullptr,
     "", nullptr, " :  create snapshot from input file\n\n"},
    {CmdOption_Frame, "-frame", "frame_num", K::Value, kSnapshot,
     " : frame number of the input file (first frame is 0, default : 0)\n", nullptr, "", nullptr, nullptr},
    {CmdOption_OutputFormat, "-output_format", "", K::Value, kSnapshot, " : snapshot format (default jpg)\n",
     listed<kFormatWords>, "\n\n", nullptr, nullptr},
    {CmdOption_JpgQuality, "-jpg_quality", "value", K::Value, kSnapshot,
     " : jpeg quality (in range 1 to 100, default 90)\n\n", nullptr, "", nullptr, nullptr},
    {CmdOption_ScaleMode, "-scale_mode", "", K::Value, kSnapshot, " : scaling mode (default same as source)\n",
     listed<kScaleWords>, "\n\n", nullptr, nullptr},
    {CmdOption_Width, "-width", "v", K::Value, kSnapshot, " : target width (when using fit and fit and pad)\n",
     nullptr, "", nullptr, nullptr},
    {CmdOption_Height, "-height", "v", K::Value, kSnapshot,
     " : target height (when using fit and fit and pad)\n", nullptr, "", nullptr, nullptr},
};
// clang-format on

// Every option has its row, at the place of its number.
constexpr bool rows_in_option_order()
{
    // Catches a swapped row or one left out in the middle: without the row of CmdOption_Frame
    // (23), CmdOption_OutputFormat (24) would stand at index 23.
    for (size_t i = 0; i < std::size(kRows); ++i)
        if (kRows[i].id != i)
            return false;
    // Catches rows missing at the end, which the loop cannot see: without CmdOption_Height, 28
    // rows would pass it but differ from the count of 29.
    return std::size(kRows) == CmdOption_Count;
}
// cmd_option indexes kRows with no check of its own and relies on this. A new option needs its
// enumerator before CmdOption_Count and its row at the same place in the table.
static_assert(rows_in_option_order(), "one row per CmdOption, in its order");

// "valid values : 'a', 'b'", or one "'a' : what it does" line per word.
std::string values_text(std::span<const CmdWord> words)
{
    // For kRangeWords the result is "valid values : 'same_as_src', 'legal', 'full'". The separator
    // goes before a word, and an empty `text` marks the first one. No line break is added at the
    // end; that comes from the row's `after`.
    std::string text;
    for (const CmdWord& w : words) {
        if (w.help) {
            text += (text.empty() ? "'" : "\n'") + std::string(w.word) + "' : " + w.help;
            continue;
        }
        text += (text.empty() ? "valid values : '" : ", '") + std::string(w.word) + "'";
    }
    return text;
}

CmdOptionHelp make_help(const CmdOptionRow& row)
{
    CmdOptionHelp help;
    help.option = row.word;
    // An empty name adds nothing, so "--help" gets no trailing space, while -i_fps becomes "-i_fps
    // value".
    if (row.value_name[0])
        help.option += std::string(" ") + row.value_name;
    const std::string values = row.words ? values_text(row.words()) : std::string();
    help.text = row.about + values + row.after;
    // Falls back on the option text finished above, so it has to come after it. For -audio_gain
    // the console shows "-audio_gain value (in Db)" and the dialog "-audio_gain value".
    help.dialog_option = row.dialog_option ? row.dialog_option : help.option;
    // The dialog's wording replaces `about` alone; the value words and `after` are shared with the
    // console, so an `after` with line breaks ends both texts.
    help.dialog_text = (row.dialog_about ? row.dialog_about : row.about) + values + row.after;
    return help;
}

} // namespace

const CmdOptionRow& cmd_option(CmdOption option)
{
    // `option` must be below CmdOption_Count, which is a count and has no row.
    return kRows[option];
}

const CmdOptionRow* cmd_option_by_word(const char* arg, uint8_t use)
{
    for (const CmdOptionRow& row : kRows) {
        // Modes carry no use bits, so they are found only with `use` 0, and the other options only
        // with a mode's bit. With CmdUse_Render, "-frame" is passed over (2 & 1 = 0) and the
        // result is null, while "-o" (3) is found for either mode. The comparison is of the whole
        // word and case-sensitive.
        const bool taken = use == 0 ? row.kind == CmdOptionKind::Mode : (row.uses & use) != 0;
        if (taken && std::strcmp(arg, row.word) == 0)
            return &row;
    }
    return nullptr;
}

bool cmd_word_value(const CmdOptionRow& row, const char* word, uint32_t* value)
{
    // False here means the option has no word list, as with -width, so it does not by itself mean
    // a bad value. The help of -i_fps likewise offers a custom number beside its words.
    if (!row.words)
        return false;
    for (const CmdWord& w : row.words()) {
        // `*value` is written only on a match, so a default the caller put there survives a false
        // result.
        if (std::strcmp(w.word, word) == 0) {
            *value = w.value;
            return true;
        }
    }
    return false;
}

const CmdOptionHelp& cmd_option_help(CmdOption option)
{
    // All the texts are made together on the first call, and the returned reference stays good
    // afterwards. Since the rows cover every option number, no entry is left empty.
    static const std::array<CmdOptionHelp, CmdOption_Count> helps = [] {
        std::array<CmdOptionHelp, CmdOption_Count> all;
        for (const CmdOptionRow& row : kRows)
            all[row.id] = make_help(row);
        return all;
    }();
    return helps[option];
}

std::vector<std::string> split_later_lines(const std::string& text)
{
    // Starts with one string so that back() here and front() in indent_later_lines are valid even
    // for empty text.
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        lines.back() += text[i];
        // Cuts only after a line break that is followed by something other than another line
        // break. "a\n\nb\n" gives "a\n\n" and "b\n": the first break is followed by a break, and
        // the last by nothing, so no empty piece is left at the end. Joined again, the pieces give
        // the text unchanged.
        if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] != '\n')
            lines.emplace_back();
    }
    return lines;
}

std::string indent_later_lines(const std::string& text, const std::string& indent)
{
    const std::vector<std::string> lines = split_later_lines(text);
    // The first piece gets no indent. With an indent of two spaces, "a\n\nb\n" becomes "a\n\n
    // b\n", and the blank line stays free of trailing spaces.
    std::string out = lines.front();
    for (size_t i = 1; i < lines.size(); ++i)
        out += indent + lines[i];
    return out;
}
