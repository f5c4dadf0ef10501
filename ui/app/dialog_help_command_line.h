#pragma once
// The usage of the command-line program VantorelCmd, shown inside the
// graphical program: a fixed text of titles, option lines and plain lines.
// The options and their descriptions come from the table both help texts
// share (settings/command_line_help.h).

#include "ui/kit/base_dialog.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class DialogHelpCommandLine : public DialogTextScroll {
    Q_OBJECT
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;

    enum BlockKind : uint8_t { Block_Title, Block_Subtitle, Block_Italic, Block_Option, Block_Plain };
    struct Block {
        BlockKind kind;
        std::string text;        // the option text for an option line
        std::string description; // option lines only
    };
    // The blocks in display order.
    static const std::vector<Block>& blocks();

    explicit DialogHelpCommandLine(QWidget* parent);

protected:
    // Fitting the dialog to the screen lays the text out again: it opens
    // at its top all the same.
    void showEvent(QShowEvent* event) override;
};
