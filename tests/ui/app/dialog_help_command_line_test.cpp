// The command-line help dialog: what its text view shows, paragraph by
// paragraph with the look of each piece, against a stored copy; and the
// "-codec" entry, whose values come from the codec choice table as in
// VantorelCmd's own usage.

#include "settings/command_line_help.h"
#include "ui/app/dialog_help_command_line.h"
#include "ui/kit/view_progress.h"

#include <QFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

namespace {

// One line per paragraph of the view; each piece of text in it is preceded by
// its look ("[" italic flag, pixel size "]"), tabs and line breaks written as
// \t and \n.
QString shown_pieces(const QTextDocument& document)
{
    QString out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment piece = it.fragment();
            const QTextCharFormat format = piece.charFormat();
            QString text = piece.text();
            text.replace(QChar('\t'), QLatin1String("\\t")).replace(QChar::LineSeparator, QLatin1String("\\n"));
            const int pixels = format.intProperty(QTextFormat::FontPixelSize); // 0 when unset
            out += QString("[%1%2]%3").arg(format.fontItalic() ? "i" : "").arg(pixels).arg(text);
        }
        out += '\n';
    }
    return out;
}

} // namespace

TEST(DialogHelpCommandLine, ShowsTheStoredTextPieceByPiece)
{
    DialogHelpCommandLine dialog(nullptr);
    QFile golden(VANTOREL_HELP_DIALOG_FILE);
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(shown_pieces(*dialog.text->document()).toStdString(), QString::fromUtf8(golden.readAll()).toStdString());
}

TEST(DialogHelpCommandLine, CodecOptionListsEveryCodecWord)
{
    const std::vector<DialogHelpCommandLine::Block>& blocks = DialogHelpCommandLine::blocks();
    const DialogHelpCommandLine::Block* codec = nullptr;
    for (const DialogHelpCommandLine::Block& block : blocks)
        if (block.kind == DialogHelpCommandLine::Block_Option && block.text == "-codec value")
            codec = &block;
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec - blocks.data(), 20);
    EXPECT_EQ(codec->description,
        " : Set custom hap codec (equivalent than setting a codec, in Codec custom mode in the UI)\n\tvalid values : "
        "'hap', 'hapa', 'hapq', 'hapq_alpha', 'hap_alpha_only_from_luma', 'hap_alpha_only_from_alpha', 'hapr'\n\n");

    DialogHelpCommandLine dialog(nullptr);
    EXPECT_TRUE(dialog.text->toPlainText().contains(
        "-codec value : Set custom hap codec (equivalent than setting a codec, in Codec custom mode in the UI)"));
    EXPECT_TRUE(dialog.text->toPlainText().contains(
        "valid values : 'hap', 'hapa', 'hapq', 'hapq_alpha', 'hap_alpha_only_from_luma', "
        "'hap_alpha_only_from_alpha', 'hapr'"));
}

// The dialog is laid out by a list of its own: every option the table gives
// a mode is under it (but the snapshot's input and output, on its basic
// usage line), in the table's order, and nothing else is.
TEST(DialogHelpCommandLine, ListsEachModesOptionsInTableOrder)
{
    const auto on_basic_usage_line = [](CmdOption mode, CmdOption option) {
        return mode == CmdOption_Snapshot && (option == CmdOption_Input || option == CmdOption_Output);
    };
    std::vector<std::string> expected;
    for (int i = 0; i < CmdOption_Count; ++i) {
        const CmdOptionRow& mode = cmd_option(CmdOption(i));
        if (mode.kind != CmdOptionKind::Mode)
            continue;
        expected.push_back(mode.word);
        const uint8_t use = mode.id == CmdOption_Render ? CmdUse_Render
            : mode.id == CmdOption_Snapshot             ? CmdUse_Snapshot
                                                        : 0;
        for (int j = 0; j < CmdOption_Count && use != 0; ++j)
            if ((cmd_option(CmdOption(j)).uses & use) && !on_basic_usage_line(mode.id, CmdOption(j)))
                expected.push_back(cmd_option(CmdOption(j)).word);
    }
    std::vector<std::string> shown;
    for (const DialogHelpCommandLine::Block& block : DialogHelpCommandLine::blocks())
        if (block.kind == DialogHelpCommandLine::Block_Option)
            shown.push_back(block.text.substr(0, block.text.find(' ')));
    EXPECT_EQ(shown, expected);
}
