// The command-line help dialog's "-codec" entry: its values come from the
// codec choice table, as in VantorelCmd's own usage.

#include "ui/app/dialog_help_command_line.h"
#include "ui/kit/view_progress.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(DialogHelpCommandLine, CodecOptionListsEveryCodecWord)
{
    int count = 0;
    const DialogHelpCommandLine::Block* blocks = DialogHelpCommandLine::blocks(&count);
    const DialogHelpCommandLine::Block* codec = nullptr;
    for (int i = 0; i < count; ++i)
        if (blocks[i].kind == DialogHelpCommandLine::Block_Option && std::strcmp(blocks[i].text, "-codec value") == 0)
            codec = &blocks[i];
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec - blocks, 20);
    EXPECT_STREQ(codec->description,
        " : Set custom hap codec (equivalent than setting a codec, in Codec custom mode in the UI)\n\tvalid values : "
        "'hap', 'hapa', 'hapq', 'hapq_alpha', 'hap_alpha_only_from_luma', 'hap_alpha_only_from_alpha', 'hapr'\n\n");

    DialogHelpCommandLine dialog(nullptr);
    EXPECT_TRUE(dialog.text->toPlainText().contains(
        "-codec value : Set custom hap codec (equivalent than setting a codec, in Codec custom mode in the UI)"));
    EXPECT_TRUE(dialog.text->toPlainText().contains(
        "valid values : 'hap', 'hapa', 'hapq', 'hapq_alpha', 'hap_alpha_only_from_luma', "
        "'hap_alpha_only_from_alpha', 'hapr'"));
}
