#include "cli/cmd_help.h"

#include "settings/app_version.h"
#include "settings/command_line_help.h"

#include <cstdio>
#include <string>

namespace {

// One line group of the usage: a fixed text, or an option written after
// `indent` with its later lines one tab further in.
struct UsageEntry {
    const char* text;
    CmdOption option;
    const char* indent;
};

constexpr UsageEntry line(const char* text)
{
    return {text, CmdOption_Count, ""};
}

// A mode of the program, at the start of its line.
constexpr UsageEntry mode(CmdOption option)
{
    return {nullptr, option, ""};
}

// An option of a mode, under it.
constexpr UsageEntry param(CmdOption option)
{
    return {nullptr, option, "\t"};
}

// The usage, printed in this order.
constexpr UsageEntry kUsage[] = {
    line("Vantorel command line help :\n\n"),
    mode(CmdOption_Version),
    mode(CmdOption_Help),
    mode(CmdOption_Render),
    line("\tBasic usage : --cmd_line_render -i input_file -preset preset_path\n"),
    line("\n"),
    line("Input file params :\n"),
    param(CmdOption_Input),
    param(CmdOption_InputFps),
    param(CmdOption_InputAlpha),
    param(CmdOption_InputVideoRange),
    param(CmdOption_InputWav),
    line("Preset params :\n\n"),
    param(CmdOption_Preset),
    param(CmdOption_Codec),
    param(CmdOption_EncQuality),
    param(CmdOption_DisableSmartRendering),
    param(CmdOption_AlphaConversion),
    param(CmdOption_DisableAudio),
    param(CmdOption_AudioFreq),
    param(CmdOption_AudioQuantif),
    param(CmdOption_AudioGain),
    param(CmdOption_WriteTc),
    param(CmdOption_OverwriteTc),
    param(CmdOption_DisableDropFrameTc),
    param(CmdOption_DisableCropBoxMetadata),
    param(CmdOption_Output),
    line("\n\n"),
    mode(CmdOption_Snapshot),
    line("\tBasic usage : --cmd_line_snapshot -i input_file -o target_file\n"),
    line("\n"),
    param(CmdOption_InputAlpha),
    param(CmdOption_Frame),
    param(CmdOption_OutputFormat),
    param(CmdOption_JpgQuality),
    param(CmdOption_ScaleMode),
    param(CmdOption_Width),
    param(CmdOption_Height),
};

} // namespace

void print_help()
{
    for (const UsageEntry& entry : kUsage) {
        if (entry.text != nullptr) {
            std::fputs(entry.text, stdout);
            continue;
        }
        const CmdOptionHelp& help = cmd_option_help(entry.option);
        const std::string indent = entry.indent;
        std::fputs((indent + help.option + indent_later_lines(help.text, indent + "\t")).c_str(), stdout);
    }
}

void print_version()
{
    std::printf("%s\n", kAppVersion);
}
