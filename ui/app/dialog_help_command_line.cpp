/*
 * Shows the command line help as styled text in a scrolling dialog. A constant table sets the
 * order of headings, examples and options; on first use it is turned into a list of blocks, with
 * the wording of the options fetched from cmd_option_help. The constructor then appends the blocks
 * one by one in the style of their kind. The place of an option is therefore changed here, and its
 * wording where cmd_option_help gets it.
 */
#include "ui/app/dialog_help_command_line.h"

#include "settings/command_line_help.h"
#include "ui/kit/view_progress.h"

#include <QTimer>

namespace {

using K = DialogHelpCommandLine::BlockKind;

// One entry of the layout: a fixed block, or an option line. The later lines
// of an option's description are indented by one tab; with `value_lines`
// they are plain lines of their own under the option line.
struct LayoutEntry {
    // The kind decides which fields count: an option line uses `option` and `value_lines` and has
    // a null text, while the other kinds use `text` alone.
    K kind;
    const char* text;
    CmdOption option;
    bool value_lines;
};

// CmdOption_Count only fills the unused field; make_blocks does not look up an option for a fixed
// block.
constexpr LayoutEntry fixed(K kind, const char* text)
{
    return {kind, text, CmdOption_Count, false};
}

constexpr LayoutEntry option(CmdOption option, bool value_lines = false)
{
    return {K::Block_Option, nullptr, option, value_lines};
}

// The order here is the order on screen, and an option missing here does not appear in the dialog.
// One may be listed twice, as CmdOption_InputAlpha is for rendering and for snapshots. The
// newlines in the fixed texts make the gaps between sections.
constexpr LayoutEntry kLayout[] = {
    fixed(K::Block_Title, "Executable Path\n"),
    fixed(K::Block_Plain, "On macOs you directly use the app executable for command line\nUsually located here : "),
    fixed(K::Block_Italic, "/Applications/Vantorel.app/Contents/MacOS/Vantorel\n\n"),
    fixed(K::Block_Plain, "On Windows, you use a dedicated executable for command line\nUsually located here : "),
    fixed(K::Block_Italic, "C:\\Program Files\\Vantorel\\VantorelCmd.exe\n\n"),
    fixed(K::Block_Title, "Basic usage\n"),
    fixed(K::Block_Italic,
          "/Applications/Vantorel.app/Contents/MacOS/Vantorel --cmd_line_render -i inputFile -preset "
          "preset_path\nC:\\Program Files\\Vantorel\\VantorelCmd.exe --cmd_line_render -i inputFile -preset "
          "preset_path\n"),
    fixed(K::Block_Title, "\nBasic arguments\n"),
    option(CmdOption_Version),
    option(CmdOption_Help),
    fixed(K::Block_Title, "Command Line rendering\n"),
    option(CmdOption_Render),
    fixed(K::Block_Subtitle, "\nInput File Parameters\n"),
    option(CmdOption_Input),
    option(CmdOption_InputFps),
    option(CmdOption_InputAlpha),
    option(CmdOption_InputVideoRange),
    option(CmdOption_InputWav),
    fixed(K::Block_Subtitle, "\nPreset parameters\n"),
    option(CmdOption_Preset),
    option(CmdOption_Codec),
    option(CmdOption_EncQuality),
    option(CmdOption_DisableSmartRendering),
    option(CmdOption_AlphaConversion),
    option(CmdOption_DisableAudio),
    option(CmdOption_AudioFreq),
    option(CmdOption_AudioQuantif),
    option(CmdOption_AudioGain),
    option(CmdOption_WriteTc, true),
    option(CmdOption_OverwriteTc),
    option(CmdOption_DisableDropFrameTc),
    option(CmdOption_DisableCropBoxMetadata),
    option(CmdOption_Output),
    fixed(K::Block_Title, "\nCommand Line snapshot\n"),
    option(CmdOption_Snapshot),
    fixed(K::Block_Plain, "Basic usage : "),
    fixed(K::Block_Italic, "--cmd_line_snapshot -i input_file -o target_file\n\n"),
    option(CmdOption_InputAlpha),
    option(CmdOption_Frame),
    option(CmdOption_OutputFormat),
    option(CmdOption_JpgQuality),
    option(CmdOption_ScaleMode),
    option(CmdOption_Width),
    option(CmdOption_Height),
};

std::vector<DialogHelpCommandLine::Block> make_blocks()
{
    std::vector<DialogHelpCommandLine::Block> blocks;
    for (const LayoutEntry& entry : kLayout) {
        if (entry.kind != K::Block_Option) {
            blocks.push_back({entry.kind, entry.text, {}});
            continue;
        }
        const CmdOptionHelp& help = cmd_option_help(entry.option);
        const std::string text = indent_later_lines(help.text_in_dialog(), "\t");
        if (!entry.value_lines) {
            blocks.push_back({K::Block_Option, help.option_in_dialog(), text});
            continue;
        }
        // The text is split after it was indented. If the split gives three lines, the first stays
        // with the option and the other two become plain blocks after it; front() needs at least
        // one line.
        const std::vector<std::string> lines = split_later_lines(text);
        blocks.push_back({K::Block_Option, help.option_in_dialog(), lines.front()});
        for (size_t i = 1; i < lines.size(); ++i)
            blocks.push_back({K::Block_Plain, lines[i], {}});
    }
    return blocks;
}

// HTML treats a newline as ordinary white space, so each one is turned into a line break element.
QString html_lines(const std::string& text)
{
    return QString::fromStdString(text).replace(QLatin1String("\n"), QLatin1String("<br>"));
}

} // namespace

// The list is built on the first call and kept until the program ends, so the returned reference
// stays valid and later dialogs reuse it.
const std::vector<DialogHelpCommandLine::Block>& DialogHelpCommandLine::blocks()
{
    static const std::vector<Block> list = make_blocks();
    return list;
}

DialogHelpCommandLine::DialogHelpCommandLine(QWidget* parent)
    : DialogTextScroll(parent, kWidth, kHeight, "Command Line Help", {"Close"})
{
    for (const Block& block : blocks()) {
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
            // The two-argument form of arg fills both places in one pass, so a percent sign with a
            // digit in the option's text is not taken for a place marker.
            text->appendHtml(QString("<a style=\"font-style:italic;\">%1</a><a>%2</a>")
                                 .arg(QString::fromStdString(block.text), html_lines(block.description)));
            break;
        case Block_Plain:
            // Added without HTML, so newlines and leading tabs are kept, which HTML would fold
            // into single spaces.
            text->appendPlainText(QString::fromStdString(block.text));
            break;
        }
    }
    update_btns_geometry();
    // Appending can leave the view further down, while the help should open at its first line.
    text->scroll_to_top();
}

void DialogHelpCommandLine::showEvent(QShowEvent* event)
{
    DialogTextScroll::showEvent(event);
    text->scroll_to_top();
    // Scrolls once more when control is back in the event loop, after work queued by the showing
    // that could move the view. With `text` as the context object, the call is dropped if that
    // widget is destroyed first.
    QTimer::singleShot(0, text, [view = text] { view->scroll_to_top(); });
}
