// Every text a dialog shows is readable whole: each dialog the program opens,
// with its longest real text, is shown on the X server and every label's text
// is laid out with the label's own font against the label's rectangle. The
// quit question, a field error, the notice of an unreadable preferences file
// and a long message box are also saved as screenshots into the build
// folder's test output.

#include "shell_test_support.h"

#include "queue/pool_tasks.h"
#include "queue/render_queue.h"
#include "queue/rq_task.h"
#include "settings/conditional_preset.h"
#include "settings/global_settings.h"
#include "ui/app/dialog_conditional_preset_edit.h"
#include "ui/app/dialog_help_command_line.h"
#include "ui/app/dialog_prefs.h"
#include "ui/app/view_render_queue.h"
#include "ui/kit/about_splash.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/view_closable_params.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_simple_image.h"
#include "ui/kit/view_spinbox_eval.h"
#include "ui/kit/view_text_entry.h"
#include "ui/taskeditor/dialog_crop_autosplit.h"
#include "ui/taskeditor/dialog_snapshot_params.h"
#include "ui/taskeditor/dialog_task_params.h"
#include "ui/taskeditor/view_crop_values.h"
#include "ui/taskeditor/view_preset_bar.h"
#include "ui/taskeditor/view_task_param_pages.h"
#include "ui/taskeditor/view_video_crop_params.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace wintest;
using namespace shelltest;

namespace {

// What keeps a label's text from being read whole, or an empty text.
std::string label_problem(const QLabel* label, const QWidget* dialog)
{
    // Three independent checks follow, and whatever each finds is appended to one text, so a label
    // that is both too small and out of place reports both.
    const QString text = label->text();
    // The contents rectangle leaves out the label's frame and margins, so text that would only fit
    // by running into them counts as too large.
    const QRect room = label->contentsRect();
    const QFontMetrics fm(label->font());
    // The alignment goes in with the wrap flag because a label without word wrap has to be
    // measured as it is drawn, in unbroken lines that may run past its width.
    int flags = int(label->alignment());
    if (label->wordWrap())
        flags |= Qt::TextWordWrap;
    // The text laid out in the label's own rectangle, lines wrapped as the
    // label wraps them: nothing may stick out.
    const QRect laid = fm.boundingRect(room, flags, text);
    // Only the sizes are compared, since the alignment may shift the laid out rectangle. Text 520
    // wide in a label with room for 480 reports "text needs 520 x 16 in 480 x 16".
    std::string why;
    if (laid.width() > room.width() || laid.height() > room.height())
        why += "text needs " + std::to_string(laid.width()) + " x " + std::to_string(laid.height()) + " in " +
               std::to_string(room.width()) + " x " + std::to_string(room.height()) + "; ";
    // A second opinion from the label's own layout: the height it asks for at its present width,
    // margins included, against the height it was given. It finds a wrapped label that was
    // squeezed even when the plain font measure still fits.
    if (label->wordWrap() && label->heightForWidth(label->width()) > label->height())
        why += "wrapped height " + std::to_string(label->heightForWidth(label->width())) + " > " +
               std::to_string(label->height()) + "; ";
    // Inside the dialog, unless a scroll area holds it (it scrolls to it).
    bool scrolled = false;
    // One scroll area anywhere between the label and the dialog is enough. The walk ends at the
    // dialog, so a scroll area around the dialog itself does not excuse the label.
    for (const QWidget* w = label->parentWidget(); w != nullptr && w != dialog; w = w->parentWidget())
        scrolled |= qobject_cast<const QAbstractScrollArea*>(w) != nullptr;
    // The position is taken in the dialog's coordinates, because a label's own geometry is
    // relative to its direct parent. A label 100 wide at x 450 in a dialog 500 wide ends at 550
    // and is reported.
    const QRect in_dialog(label->mapTo(dialog, QPoint(0, 0)), label->size());
    if (!scrolled && !dialog->rect().contains(in_dialog))
        why += "label at (" + std::to_string(in_dialog.x()) + ", " + std::to_string(in_dialog.y()) + ", " +
               std::to_string(in_dialog.width()) + ", " + std::to_string(in_dialog.height()) + ") outside the " +
               std::to_string(dialog->width()) + " x " + std::to_string(dialog->height()) + " dialog; ";
    // Empty means nothing was found; dialog_problems() relies on that to skip the label.
    return why;
}

// Every shown label of a shown dialog, with what keeps it from being read.
std::string dialog_problems(const QWidget* dialog)
{
    // The result is empty for a dialog without problems, so tests compare it with "" and a failure
    // prints the whole list at once.
    std::string out;
    // The available geometry leaves out panels and docks, and the frame geometry takes in the
    // window's title bar, so this compares what really has to fit. Only sizes count here, not
    // where the window stands.
    const QRect screen = dialog->screen()->availableGeometry();
    if (dialog->frameGeometry().height() > screen.height() || dialog->frameGeometry().width() > screen.width())
        out += "dialog larger than the screen\n";
    // The search goes through children at all depths, so labels inside nested views are measured
    // too.
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        // Labels on hidden pages are passed over. The dialog must therefore be shown before this
        // runs: in one that is not, no label is visible and none would be checked.
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const std::string why = label_problem(label, dialog);
        if (!why.empty())
            out += "\"" + s(label->text()) + "\": " + why + "\n";
    }
    return out;
}

// The folder the screenshots go to, made on first use.
QString screenshot_path(const QString& name)
{
    // The build defines the macro as a string literal, which QStringLiteral needs.
    const QString dir = QStringLiteral(VANTOREL_TEST_OUTPUT) + "/screenshots";
    // mkpath() also succeeds when the folder is already there, so every screenshot can ask for it.
    QDir().mkpath(dir);
    return dir + "/" + name;
}

// Returns false when the window was not exposed in time. Callers assert on it, because the
// visibility and the sizes that dialog_problems() reads mean little before that.
bool show_dialog_and_wait(QWidget* dialog)
{
    BaseDialog::show_dialog(dialog, false);
    return QTest::qWaitForWindowExposed(dialog);
}

// The longest names and paths the program takes: a preset name of 200
// bytes and a log file named after a source of 255 bytes.
const QString kLongPresetName = QString(200, QLatin1Char('W'));
// The file name is 246 + 9 = 255 bytes long, the 9 being "_Logs.txt". It has no space to wrap at,
// which is the hard case for a label of limited width.
const QString kLongLogPath = "/home/user/Desktop/" + QString(246, QLatin1Char('m')) + "_Logs.txt";

// Compared letter for letter with the text of the real dialog in the Screenshots test, so the
// spelling has to follow the program's, and the table below measures the true question.
const char* const kQuitQuestion =
    "There is some unfinish task(s). Do you really want to quit Vantorel (unfinish task(s) will be cancel) ?";

} // namespace

// The table holds functions that build the dialogs, not the dialogs themselves, so only one exists
// at a time. The config folder is declared before the settings and so is set up first and outlives
// them.
TEST(DialogTexts, EveryDialogShowsItsLongestTextWhole)
{
    ConfigFolder config;
    GlobalSettings settings;
    // Returns a builder that holds its own copies of the text and the height, as it is called long
    // after ask() has returned. A height of 0 leaves the dialog to size itself; the two cases with
    // 120 must fit their text into that fixed height.
    const auto ask = [](const QString& text, int fixed_height = 0) {
        return [text, fixed_height]() -> QWidget* {
            auto* d = new DialogAsk(nullptr, text, {"Ok", "Cancel"});
            if (fixed_height > 0)
                d->set_fixed_height(fixed_height);
            return d;
        };
    };
    const auto msg = [](const QString& text) {
        return [text]() -> QWidget* { return new DialogSimpleMsg(nullptr, text); };
    };
    // Some builders hold a reference to the settings above, so the table must not outlive this
    // test body.
    const struct {
        const char* name;
        std::function<QWidget*()> open;
    } cases[] = {
        {"quit question", ask(kQuitQuestion)},
        {"stop the queue", ask("Do you really want to cancel unfinish task (can't be undo)")},
        {"cancel tasks", ask("Do you really want to cancel unfinish task(s) (It can't be undo) ?")},
        {"remove tasks", ask("Do you really want to remove unfinish task(s) (It can't be undo) ?")},
        {"overwrite preset",
         ask(QString("Preset '%1' already exists. Do you really want to overwrite it ?").arg(kLongPresetName))},
        {"delete preset",
         ask(QString("Do you really want to delete preset '%1' (it can't be cancel)").arg(kLongPresetName))},
        {"import presets over others",
         ask("Preset(s) with same name will be overwrite. Do you really want to continue (it can't be cancel) ?")},
        {"crop items over others",
         ask("New crop items will overwrite existing one.\nDo you really want to continue (it can't be cancel) ?",
             120)},
        {"replacements over others",
         ask("New items will overwrite existing one. Do you really want to continue (it can't be cancel) ?", 120)},
        {"logs file not written", msg("Fail to write file : " + kLongLogPath + " : Permission denied")},
        {"reserved preset name", msg(QString("Invalid preset name : %1 (reserved name)").arg("Custom"))},
        {"invalid preset name", msg(QString("Invalid preset name : %1").arg(kLongPresetName))},
        {"multicrop export refused", msg("Error : can't export multicrop items as file for multiple files")},
        {"conditional presets file", msg("Can't found valid conditional preset in the file")},
        {"task logs", [] { return new DialogTextScroll(nullptr, 500, 300, "Logs", {"Close", "Save"}); }},
        {"import report",
         [] { return new DialogLogs(nullptr, "Import Errors/Warning", {"ERROR :", "a", "", "WARNING :", "b"}); }},
        {"command line help", [] { return new DialogHelpCommandLine(nullptr); }},
        {"preset name",
         [] {
             // "Fast" is both an existing name and the proposed one, so the overwrite line is
             // among the labels measured.
             auto* d = new DialogSavePresetName(nullptr, {"Fast", "Slow"}, "Fast");
             return d; // "Existing preset will be overwrite." shown
         }},
        {"export conditional presets",
         [] {
             return new DialogModalListCheckbox(nullptr, 600, 500, true, {"a", "b"}, "Export",
                                                "Export conditional presets");
         }},
        {"preferences",
         [&settings] {
             auto* d = new DialogPrefs(nullptr);
             // Filled in before the dialog is shown, so the labels are measured with the settings
             // in place.
             d->set_settings(&settings);
             return d;
         }},
        {"conditional preset", [&settings] { return new DialogAddEditConditionalPreset(nullptr, nullptr, &settings); }},
        {"crop autosplit",
         [&settings] { return new DialogCropAutoSplit(nullptr, 650, 650, 1920, 1080, settings.crop_divide); }},
        {"snapshot parameters", [&settings] { return new DialogSnapshotParams(nullptr, &settings); }},
        {"import export presets", [&settings] { return new DialogImportExportPresets(nullptr, 600, 500, &settings); }},
    };
    // A dialog that fails to show ends the test, while a label problem is only recorded and the
    // remaining dialogs are still checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialogs are built without a parent, so this pointer is their only owner.
        std::unique_ptr<QWidget> dialog(c.open());
        ASSERT_TRUE(show_dialog_and_wait(dialog.get()));
        EXPECT_EQ(dialog_problems(dialog.get()), "");
        dialog->close();
        dialog.reset();
        flush_deletes();
    }
}

// The stages share one config folder and depend on their order: the first window loads the queue
// file written here and stays alive through the field error, then it is destroyed before the
// preferences file is spoiled.
TEST(DialogTexts, Screenshots)
{
    REQUIRE_TOOLS("ffmpeg");
    ConfigFolder config;

    // The quit question while a task runs, as the main window asks it.
    {
        // The queue that writes the file lives only in this block; the window made afterwards
        // reads the file for itself.
        GlobalSettings settings;
        RenderQueue queue(nullptr, &settings);
        queue.tasks.append(new RqTask(nullptr, clip("quit_shot.mov", 20, 1280, 720), &settings));
        QString error;
        ASSERT_TRUE(queue.save_to_file(GlobalSettings::get_renderqueue_filepath(), &error)) << s(error);
    }
    auto win = make_window();
    ASSERT_TRUE(show_and_wait(win.get()));
    run_controls_of(win)->act_btn_play_pause();
    // The question is asked only while a job is active, so without this check a render that never
    // started would look like a missing dialog.
    ASSERT_TRUE(pool_of(win)->has_active_task());
    action_of(win, "act_quit")->trigger();
    ASSERT_NE(shown<DialogAsk>(win, "dialog_ask"), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown<DialogAsk>(win, "dialog_ask")));
    EXPECT_EQ(s(shown<DialogAsk>(win, "dialog_ask")->message->text()), kQuitQuestion);
    // The width stays at 500 whatever the text, so a long question must wrap and grow in height.
    EXPECT_EQ(shown<DialogAsk>(win, "dialog_ask")->width(), 500);
    EXPECT_EQ(dialog_problems(shown<DialogAsk>(win, "dialog_ask")), "");
    EXPECT_TRUE(shown<DialogAsk>(win, "dialog_ask")->grab().save(screenshot_path("quit_question.png")));
    // The second button is Cancel: the window stays and the render goes on, which is why the pool
    // is stopped by hand on the next line.
    emit shown<DialogAsk>(win, "dialog_ask")->clic_btn_dialog_2(0);
    pool_of(win)->stop_all_and_wait();

    // A field error of the task editor, with its tool tip shown.
    {
        GlobalSettings settings;
        // Set before the task and the dialog are built from these settings.
        settings.edit_task->enable_gpu_pvw = false;
        RqTask task(nullptr, clip("field_shot.mov", 1, 640, 360), &settings);
        DialogTaskParams dialog(nullptr, 1280, 900, &settings, nullptr);
        // The dialog gets a separate copy on the heap; the task on the stack is destroyed with
        // this block.
        dialog.set_tasks({new RqTask(task)});
        dialog.setGeometry(0, 0, 1280, 900);
        ASSERT_TRUE(show_and_wait(&dialog));
        dialog.relayout();
        dialog.activateWindow();
        // Keyboard focus is given only in the active window, so the wait for the entry's focus
        // further down depends on this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        // Chooses an entry as a user would, without the mouse: it opens the submenu of the combo
        // box with this tag, then emits the signal the submenu sends when an entry is taken.
        const auto pick = [&dialog](uint32_t tag, unsigned index) {
            dialog.ViewCombobox2_Clic(tag, dialog.combo_for_tag(tag)->data_source);
            ASSERT_NE(dialog.sub_menu, nullptr);
            emit dialog.sub_menu->viewItemsSubMenuClose(QString(), tag, index, 0);
        };
        pick(201, 2); // Expert
        ViewVideoCropParams* crop = dialog.params_tabs->video_page->crop;
        // The group is opened and laid out before the crop mode is picked, so that its spin boxes
        // can be visible for the check and the click below.
        crop->set_closed(false);
        dialog.relayout();
        pick(20, 1); // "Edges Crop"
        ViewSpinBoxIntEval* box = crop->crop_values->spin_left;
        ASSERT_TRUE(box->isVisible());
        QTest::mouseClick(box->entry, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        ASSERT_TRUE(QTest::qWaitFor([box] { return box->entry->hasFocus(); }, 5000));
        // Typing must replace the present value; added to an old "0", the keys would make some
        // other expression than the division by zero wanted here.
        box->entry->selectAll();
        QTest::keyClicks(box->entry, "1/0");
        // Return ends the entry and has it evaluated, and the error picto is then waited for.
        QTest::keyClick(box->entry, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([box] { return box->picto->isVisible(); }, 5000));
        EXPECT_EQ(s(box->picto->toolTip()), "Fail to evaluate (divide by zero ?)");
        // The picto lies whole inside its box and the shown part of the dialog.
        const QRect picto_in_dialog(box->picto->mapTo(&dialog, QPoint(0, 0)), box->picto->size());
        // geometry() is relative to the picto's parent, so it can be held against the box's own
        // rectangle; the next check uses dialog coordinates.
        EXPECT_TRUE(box->rect().contains(box->picto->geometry()));
        EXPECT_TRUE(dialog.rect().contains(picto_in_dialog));
        // The rectangles alone would miss a picto clipped by a view between it and the dialog; its
        // visible region is then empty.
        EXPECT_FALSE(box->picto->visibleRegion().isEmpty());

        // The tool tip comes from a real hover and its delay, hence the generous wait.
        QTest::mouseMove(box->picto, QPoint(12, 12));
        ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 10000));
        EXPECT_EQ(s(QToolTip::text()), "Fail to evaluate (divide by zero ?)");
        QLabel* tip = nullptr;
        // Qt shows tool tips in a private label class and hands out no pointer to it, so the label
        // is found by class name among the top-level windows.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible())
                tip = qobject_cast<QLabel*>(w);
        ASSERT_NE(tip, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tip));
        // The tip is its own dialog here: it maps to (0, 0) in itself, so what is really tested is
        // whether its text fits.
        EXPECT_EQ(label_problem(tip, tip), "");
        EXPECT_TRUE(tip->screen()->availableGeometry().contains(tip->frameGeometry()));
        // The crop group with the tool tip drawn where it shows.
        const QRect area =
            QRect(crop->mapTo(&dialog, QPoint(0, 0)), crop->size()).adjusted(0, 0, 400, 60) & dialog.rect();
        // Grabbing the dialog does not include the tip, which is a window of its own. The area
        // reaches 400 further right and 60 further down than the crop group, cut at the dialog's
        // edge, to leave room for it.
        QImage shot = dialog.grab(area).toImage();
        {
            // The painter has its own block because it must be finished before the image is saved.
            QPainter painter(&shot);
            // Both points are global, so their difference is the tip's place in the picture: a tip
            // at (300, 200) over an area starting at (100, 150) is drawn at (200, 50).
            painter.drawPixmap(tip->mapToGlobal(QPoint(0, 0)) - dialog.mapToGlobal(area.topLeft()), tip->grab());
        }
        EXPECT_TRUE(shot.save(screenshot_path("field_error.png")));
        QToolTip::hideText();
        dialog.close();
    }

    // The notice of a preferences file that could not be read, as the main
    // window shows it at start-up.
    {
        // The old window goes first, so nothing it might still write can replace the broken file.
        win.reset();
        flush_deletes();
        QFile prefs(GlobalSettings::get_prefs_filepath());
        ASSERT_TRUE(prefs.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The text stops inside an attribute, so it is not well-formed XML and cannot be read.
        prefs.write("<root>\n<params k=");
        // Closing flushes the text to disk before the new window reads it.
        prefs.close();
        auto noticed = make_window();
        ASSERT_TRUE(show_and_wait(noticed.get()));
        DialogSimpleMsg* notice = noticed->show_unread_files_notice();
        ASSERT_NE(notice, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(notice));
        // Zero-width spaces are taken out of a copy of the text before the comparison, since they
        // are invisible break points and would upset the match.
        EXPECT_TRUE(notice->message->text().remove(QChar(0x200B)).startsWith("Fail to read preferences file : "))
            << s(notice->message->text());
        EXPECT_EQ(dialog_problems(notice), "");
        EXPECT_TRUE(notice->grab().save(screenshot_path("unreadable_file.png")));
        notice->close();
        noticed.reset();
        flush_deletes();
    }

    // The base message box with a long text.
    DialogSimpleMsg message(nullptr, "Fail to write file : " + kLongLogPath + " : Permission denied");
    ASSERT_TRUE(show_dialog_and_wait(&message));
    // As with the quit question, the long path must wrap within 500 and not widen the box.
    EXPECT_EQ(message.width(), 500);
    EXPECT_EQ(dialog_problems(&message), "");
    EXPECT_TRUE(message.grab().save(screenshot_path("long_message.png")));
    message.close();
    flush_deletes();
}
