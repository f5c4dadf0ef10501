#pragma once
// The options of VantorelCmd, one row each: the word on the command line,
// the mode it belongs to, the words its value may be and the text that
// describes it. The parsers (cli/render_options.cpp, cli/cmd_snapshot.cpp,
// cli/cmd_entry.cpp), the console's usage (cli/cmd_help.cpp) and the
// graphical program's help dialog (ui/app/dialog_help_command_line.cpp) all
// read these rows; each help lays them out its own way. A description is
// written without the indentation of its later lines: each layout gives its
// own.

#include <cstdint>
#include <span>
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

enum class CmdOptionKind : uint8_t {
    Mode,  // the program's first argument
    Flag,  // an option alone
    Value, // an option followed by its value
};

// The modes whose arguments take an option.
enum CmdOptionUse : uint8_t {
    CmdUse_Render = 1,
    CmdUse_Snapshot = 2,
};

// One word an option's value may be and the number it stands for; `help`,
// when set, describes it on a line of its own in the help.
struct CmdWord {
    const char* word;
    uint32_t value;
    const char* help = nullptr;
};

struct CmdOptionRow {
    CmdOption id;
    const char* word;       // "-i_fps"
    const char* value_name; // what the usage writes after the word ("value"), or ""
    CmdOptionKind kind;
    uint8_t uses;           // CmdOptionUse bits; 0 for a mode
    // The description: `about`, then the value words (none when `words` is
    // null), then `after`. `about` starts with " : ".
    const char* about;
    std::span<const CmdWord> (*words)();
    const char* after;
    // The help dialog's own wording of the option and of `about`, where it
    // has one.
    const char* dialog_option;
    const char* dialog_about;
};

const CmdOptionRow& cmd_option(CmdOption option);
// The row whose word `arg` is, among the modes (use 0) or the options a
// mode takes; null when none.
const CmdOptionRow* cmd_option_by_word(const char* arg, uint8_t use);
// The number the word stands for among the row's value words; false when it
// is none of them.
bool cmd_word_value(const CmdOptionRow& row, const char* word, uint32_t* value);

struct CmdOptionHelp {
    std::string option; // the option and what follows it: "-i_fps value"
    std::string text;   // " : " and the description, its later lines not indented
    // The help dialog's wording.
    std::string dialog_option;
    std::string dialog_text;

    const std::string& option_in_dialog() const { return dialog_option; }
    const std::string& text_in_dialog() const { return dialog_text; }
};

// The texts of an option, made from its row.
const CmdOptionHelp& cmd_option_help(CmdOption option);

// `text` cut before each of its later lines; a blank line stays with the
// line above it.
std::vector<std::string> split_later_lines(const std::string& text);
// `text` with `indent` at the start of each of its later lines.
std::string indent_later_lines(const std::string& text, const std::string& indent);
