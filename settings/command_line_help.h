#pragma once
// The options of VantorelCmd and the texts that describe them, for the two
// help texts: the console's usage (cli/cmd_help.cpp) and the graphical
// program's help dialog (ui/app/dialog_help_command_line.cpp), each of which
// lays them out its own way. A description is written without the
// indentation of its later lines: each layout gives its own.

#include <cstdint>
#include <string>
#include <vector>

enum CmdOption : uint8_t {
    CmdOption_Version,
    CmdOption_Help,
    CmdOption_Render,
    CmdOption_Input,
    CmdOption_InputFps,
    CmdOption_InputAlpha,
    CmdOption_InputVideoRange,
    CmdOption_InputWav,
    CmdOption_Preset,
    CmdOption_Codec,
    CmdOption_EncQuality,
    CmdOption_DisableSmartRendering,
    CmdOption_AlphaConversion,
    CmdOption_DisableAudio,
    CmdOption_AudioFreq,
    CmdOption_AudioQuantif,
    CmdOption_AudioGain,
    CmdOption_WriteTc,
    CmdOption_OverwriteTc,
    CmdOption_DisableDropFrameTc,
    CmdOption_DisableCropBoxMetadata,
    CmdOption_Output,
    CmdOption_Snapshot,
    CmdOption_Frame,
    CmdOption_OutputFormat,
    CmdOption_JpgQuality,
    CmdOption_ScaleMode,
    CmdOption_Width,
    CmdOption_Height,
    CmdOption_Count
};

struct CmdOptionHelp {
    std::string option; // the option and what follows it: "-i_fps value"
    std::string text;   // " : " and the description, its later lines not indented
    // The help dialog's own wording, where it has one.
    std::string dialog_option;
    std::string dialog_text;

    const std::string& option_in_dialog() const { return dialog_option.empty() ? option : dialog_option; }
    const std::string& text_in_dialog() const { return dialog_text.empty() ? text : dialog_text; }
};

const CmdOptionHelp& cmd_option_help(CmdOption option);

// `text` cut before each of its later lines; a blank line stays with the
// line above it.
std::vector<std::string> split_later_lines(const std::string& text);
// `text` with `indent` at the start of each of its later lines.
std::string indent_later_lines(const std::string& text, const std::string& indent);
