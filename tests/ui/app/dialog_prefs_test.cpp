// The preferences dialog: layout of its five groups, open states kept
// through the preferences file, Save and Cancel, and what each group shows
// and writes back.

#include "app_test_support.h"

#include "settings/conditional_preset.h"
#include "settings/prefs_fields.h"
#include "ui/app/dialog_conditional_preset_edit.h"
#include "ui/app/dialog_prefs.h"
#include "ui/app/view_conditional_preset_list.h"
#include "ui/app/view_prefs_groups.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_file_link.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_params_color.h"
#include "ui/kit/view_scroll.h"
#include "ui/kit/view_spinbox_eval.h"
#include "ui/kit/view_text_entry.h"

#include <QSet>

#include <functional>
#include <type_traits>
#include <variant>

using apptest::AppTest;
using apptest::choose;
using apptest::flush_deletes;
using apptest::press;
using apptest::s;

namespace {

// These ids stand in the order of dialog.groups. Each one is a group's group_tag and also the key
// under which its open state is kept as a UI bool setting, where true means open. Changing an id
// or the order breaks the geometry test and the check of the stored states.
const QStringList kGroupIds = {"prefs_user_interface", "prefs_desktop_notifs", "prefs_import",
                               "prefs_import_default_preset", "prefs_snapshot"};

// Appends a preset with two conditions, extension "mov" and width 1920, to the live list in gs.
// The returned pointer is the stored object itself. Save puts new objects in that list, so the
// pointer should not be used after a Save.
ConditionalPreset* add_conditional_preset(GlobalSettings& gs, const QString& name, bool enabled)
{
    auto* p = new ConditionalPreset(&gs);
    p->name = name;
    p->is_enabled = enabled;
    p->preset_alpha = "Alpha Set";
    // add_condition() puts the new condition at the end of the list, so conditions.last() has to
    // be filled in before the next call. Adding both first would leave the earlier one unset.
    p->add_condition();
    p->conditions.last()->type = OrvexConditionalPreset_Type_Extension;
    p->conditions.last()->contains = QStringList{"mov"};
    p->add_condition();
    p->conditions.last()->type = OrvexConditionalPreset_Type_Width;
    p->conditions.last()->ref_value = 1920;
    gs.conditional_presets.append(p);
    return p;
}

// The states come in the order of dialog.groups, the same as kGroupIds, so {false, true, false,
// false, false} means that only the desktop notifications group is closed.
QList<bool> closed_states(const DialogPrefs& dialog)
{
    QList<bool> states;
    for (ViewClosableParams* g : dialog.groups)
        states << g->is_closed();
    return states;
}

// Relies on the button order in right_btns: Save at 0, Cancel at 1. The index is not checked here;
// the first test asserts the size and both captions.
ViewBtnText* save_button(DialogPrefs& dialog)
{
    return dialog.right_btns[0];
}

ViewBtnText* cancel_button(DialogPrefs& dialog)
{
    return dialog.right_btns[1];
}

// AppTest supplies settings and add_preset(). gtest builds a new fixture object for each test, so
// a test starts from its own set-up and not from what an earlier one stored.
class DialogPrefsTest : public AppTest {};

} // namespace

// Pins the exact layout of a dialog with default open states. The group heights written here are
// the base for the sums in the Ctrl-click test, so a changed group height has to be carried into
// both.
TEST_F(DialogPrefsTest, OpensWithFiveOpenGroupsInOneScroll)
{
    DialogPrefs dialog;
    dialog.set_settings(settings.get());
    dialog.show();
    EXPECT_EQ(s(dialog.windowTitle()), "Preferences");
    EXPECT_EQ(dialog.size(), QSize(800, 600));
    ASSERT_EQ(dialog.right_btns.size(), 2);
    EXPECT_EQ(s(save_button(dialog)->text()), "Save");
    EXPECT_EQ(s(cancel_button(dialog)->text()), "Cancel");
    EXPECT_EQ(dialog.scroll->geometry(), QRect(10, 10, 780, 545));

    const QStringList titles = {"User Interface", "Desktop Notifications", "Import", "Import Default presets",
                                "Snapshot"};
    const QStringList tooltips = {
        "Reset User interface preferences parameters", "Reset Desktop notification preferences parameters",
        "Reset Import preferences parameters", "Reset Import default presets parameters",
        "Reset default snapshot parameters"};
    const int heights[] = {287, 162, 237, 492, 307};
    ASSERT_EQ(dialog.groups.size(), 5);
    // The first group starts 5 pixels down and each next one 5 pixels below the previous bottom:
    // 5, then 5 + 287 + 5 = 297, then 297 + 162 + 5 = 464.
    int y = 5;
    for (int i = 0; i < 5; ++i) {
        ViewClosableParams* g = dialog.groups[i];
        SCOPED_TRACE(s(titles[i]));
        EXPECT_EQ(g->title->text(), titles[i]);
        EXPECT_EQ(g->group_tag, kGroupIds[i]);
        // Group tags run from 1 to 5 while combobox tags start at 4, so a tag value alone does not
        // tell a group from a combobox.
        EXPECT_EQ(g->senderTag, uint32_t(i + 1));
        EXPECT_EQ(g->btn_reset->toolTip(), tooltips[i]);
        EXPECT_FALSE(g->is_closed());
        EXPECT_EQ(g->geometry(), QRect(0, y, 780, heights[i]));
        y += heights[i] + 5;
    }
    // The five heights add up to 1485, and five gaps of 5 pixels make 1510. The content thus ends
    // exactly at the bottom of the last group, with no gap below it.
    EXPECT_EQ(dialog.scroll->content->height(), 1510);
    EXPECT_EQ(dialog.scroll->content->width(), 780);
}

// Follows the open states the whole way: clicks on the triangles, Save into the settings, the
// preferences file, a second GlobalSettings, and a second dialog that takes them over in
// set_settings().
TEST_F(DialogPrefsTest, CtrlClickClosesAllGroupsAndSaveKeepsTheirStates)
{
    DialogPrefs dialog;
    dialog.set_settings(settings.get());
    dialog.show();
    QSignalSpy saved(&dialog, &BaseDialog::clic_btn_dialog_1);

    // A plain click closes one group.
    press(dialog.desktop_notifs->triangle);
    EXPECT_EQ(closed_states(dialog), QList<bool>({false, true, false, false, false}));
    // A closed group shrinks to 32 pixels, so closing the 162 pixel group takes 130 off the
    // content height. The groups below must move up by the same amount, which the next check
    // confirms for the import group.
    EXPECT_EQ(dialog.scroll->content->height(), 1510 - 130);
    EXPECT_EQ(dialog.import->y(), 5 + 287 + 5 + 32 + 5);

    // Ctrl on another triangle closes them all.
    press(dialog.import->triangle, Qt::ControlModifier);
    // The notifications group was closed already and stays closed. Ctrl therefore gives the groups
    // one common state, that of the clicked group, and does not flip each of them.
    EXPECT_EQ(closed_states(dialog), QList<bool>(5, true));
    EXPECT_EQ(dialog.scroll->content->height(), 5 * 32 + 5 * 5);

    // The states are written to the settings by Save. The checks below need both the presence of
    // the key and its value, since a missing key could otherwise pass for a stored state.
    press(save_button(dialog));
    ASSERT_EQ(saved.count(), 1);
    for (const QString& id : kGroupIds) {
        EXPECT_TRUE(settings->has_ui_bool_setting(id)) << s(id);
        EXPECT_FALSE(settings->get_ui_bool_setting(id, true)) << s(id);
    }

    // Through the preferences file into a dialog that starts all open.
    ASSERT_TRUE(settings->save_prefs());
    GlobalSettings reread;
    // The second GlobalSettings gets its values from the file alone, so closed groups in the next
    // dialog prove that the states were really written out and read back.
    reread.read_prefs_file({QRect(0, 0, 1920, 1080)});
    DialogPrefs again;
    // A new dialog has its groups open until set_settings() runs. Checking this first shows that
    // the closed states seen afterwards come from the settings.
    EXPECT_EQ(closed_states(again), QList<bool>(5, false));
    again.set_settings(&reread);
    EXPECT_EQ(closed_states(again), QList<bool>(5, true));
    // Five closed groups of 32 pixels and five gaps of 5 give 160 + 25 = 185, the same sum as in
    // the first dialog.
    EXPECT_EQ(again.scroll->content->height(), 185);

    // Ctrl-click opens them all again.
    press(again.snapshot->triangle, Qt::ControlModifier);
    EXPECT_EQ(closed_states(again), QList<bool>(5, false));
    EXPECT_EQ(again.scroll->content->height(), 1510);
}

// Guards against values being lost or altered on the way from settings to controls and back. The
// serialized preferences must be identical before and after a Save without edits, so any field a
// group fails to show or write back makes the texts differ.
TEST_F(DialogPrefsTest, SaveWithoutEditsWritesTheSameValues)
{
    add_preset("Alpha Set");
    add_preset("Plain Set");
    settings->default_preset_video_with_alpha = "Alpha Set";
    settings->default_preset_audio_only = "Plain Set";
    settings->enable_conditional_presets = true;
    add_conditional_preset(*settings, "first", true);
    add_conditional_preset(*settings, "", false);
    settings->ui_custom_bg_color = QColor(1, 2, 3);
    settings->ui_audio_notif = false;
    settings->ui_notif_desktop_end_of_task_warning = true;
    settings->import_auto_load_wave_files = true;
    // Both frame rates set in this test have to be entries of their comboboxes. An unlisted rate
    // is replaced by a listed one on display, and Save would then write the replacement.
    settings->set_default_img_fps(60000, 1001);
    settings->default_alpha_mode = VideoSetting_SrcAlphaMode_Straight;
    settings->vfr_limit_max_fps = false;
    settings->set_max_vfr_to_cfr_fps(24, 1);
    settings->snapshot_format = OrvexSnapshot_Format_Png;
    settings->snapshot_output_folder_mode = OrvexSnapshot_OutputFolderMode_Custom;
    settings->snapshot_custom_folder = "/media/shots";
    settings->snapshot_time_naming = OrvexSnapshot_TimeNaming_ClockMs;
    settings->snapshot_scaling_mode = OrvexSnapshot_ScalingMode_FitAndPad;
    settings->snapshot_width = 640;
    settings->snapshot_height = 360;
    settings->snapshot_jpeg_quality = 75;
    settings->edit_task->enable_gpu_pvw = false;
    // Save stores the open state of each group. These entries must be there before the first
    // serialization, or Save would add them and the two texts would differ.
    for (const QString& id : kGroupIds)
        settings->set_ui_bool_setting(true, id);
    const QByteArray before = settings->write_prefs_bytes();
    // Copies only the pointers, to compare addresses after Save. Do not dereference them then,
    // because the list holds new objects by that time.
    const QList<ConditionalPreset*> old_items = settings->conditional_presets;

    DialogPrefs dialog;
    dialog.set_settings(settings.get());
    press(save_button(dialog));
    EXPECT_EQ(s(QString::fromUtf8(settings->write_prefs_bytes())), s(QString::fromUtf8(before)));
    // The conditional presets are equal copies, not the same objects.
    ASSERT_EQ(settings->conditional_presets.size(), 2);
    EXPECT_FALSE(old_items.contains(settings->conditional_presets[0]));
    // The second preset has an empty name and is disabled. Save must neither drop it for that nor
    // lose its two conditions or its disabled state.
    EXPECT_EQ(settings->conditional_presets[1]->conditions.size(), 2);
    EXPECT_FALSE(settings->conditional_presets[1]->is_enabled);
}

// Edits reach only the controls and the dialog's own list until Save. The test touches several
// groups and the preset editor, cancels, and expects unchanged serialized preferences.
TEST_F(DialogPrefsTest, CancelAfterEditsChangesNothing)
{
    settings->enable_conditional_presets = true;
    add_conditional_preset(*settings, "kept", true);
    const QByteArray before = settings->write_prefs_bytes();

    DialogPrefs dialog;
    dialog.set_settings(settings.get());
    dialog.show();
    QSignalSpy cancelled(&dialog, &BaseDialog::clic_btn_dialog_2);
    QSignalSpy saved(&dialog, &BaseDialog::clic_btn_dialog_1);

    press(dialog.user_interface->remember_view);
    press(dialog.desktop_notifs->end_of_task);
    // Entry 1 is "Straight" for the alpha mode and "Png" for the snapshot format. Both differ from
    // the stored defaults, so the check after reopening can tell a refresh from leftover edits.
    choose(dialog, dialog.import->alpha_combo, 1);
    choose(dialog, dialog.snapshot->format_combo, 1);
    press(dialog.desktop_notifs->triangle);
    ViewConditionalPresets* list = dialog.default_presets->conditional_presets;
    press(list->btn_add);
    ASSERT_NE(dialog.editor, nullptr);
    // The first button of the editor accepts the preset. It goes into the dialog's list, which
    // then has two items while the settings still hold one.
    dialog.editor->name_entry->setText("added");
    press(dialog.editor->right_btns[0]);
    EXPECT_EQ(list->list->items.size(), 2);
    // Lets deferred deletions run before Cancel, so that the dialog is tested with the accepted
    // editor already gone.
    flush_deletes();

    press(cancel_button(dialog));
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(s(QString::fromUtf8(settings->write_prefs_bytes())), s(QString::fromUtf8(before)));

    // The next opening shows the stored values again.
    dialog.set_settings(settings.get());
    EXPECT_TRUE(dialog.user_interface->remember_view->is_checked());
    EXPECT_FALSE(dialog.desktop_notifs->end_of_task->is_checked());
    EXPECT_EQ(s(dialog.import->alpha_combo->get_current_text()), "Premultiply");
    EXPECT_EQ(s(dialog.snapshot->format_combo->get_current_text()), "Jpeg");
    ASSERT_EQ(list->list->items.size(), 1);
    EXPECT_EQ(s(list->rows_view->rows[0]->name_label->text()), "kept");
}

// Each case stores one value, reads what the dialog shows for it, presses Save and reads what was
// written. Save writes what is shown, so a value the dialog cannot show is replaced in the
// settings by its fallback.
TEST_F(DialogPrefsTest, GroupsShowAndWriteBackStoredValues)
{
    // The case of the existing default preset needs this one to be found. "Gone" is not added, so
    // its case shows "Last preset" and Save turns the stored name into an empty one.
    add_preset("Alpha Set");
    struct Case {
        const char* what;
        std::function<void(GlobalSettings&)> store;
        std::function<QString(DialogPrefs&)> shown;
        const char* expected_shown;
        std::function<QString(const GlobalSettings&)> written;
        const char* expected_written;
        const char* log; // empty: none expected
    };
    // Rates are compared as numerator and denominator because the shown text is rounded:
    // 30000/1001 appears as "29.97", which could not prove that the exact fraction survived.
    const auto img_fps = [](const GlobalSettings& g) {
        return QString("%1/%2").arg(g.default_img_fps_num).arg(g.default_img_fps_den);
    };
    const auto vfr_fps = [](const GlobalSettings& g) {
        return QString("%1/%2").arg(g.max_vfr_to_cfr_fps_num).arg(g.max_vfr_to_cfr_fps_den);
    };
    // The values sit at the edges of what is accepted. Snapshot time naming 3 is still listed and
    // is written back as 3, while 4 falls back to "Frames" and is written as 0. An image rate of
    // 12/1 shows "25", logs a warning and is saved as 25/1.
    const Case cases[] = {
        {"listed image rate", [](GlobalSettings& g) { g.set_default_img_fps(30000, 1001); },
         [](DialogPrefs& d) { return d.import->img_fps_combo->get_current_text(); }, "29.97", img_fps, "30000/1001",
         ""},
        {"unlisted image rate", [](GlobalSettings& g) { g.set_default_img_fps(12, 1); },
         [](DialogPrefs& d) { return d.import->img_fps_combo->get_current_text(); }, "25", img_fps, "25/1",
         "Warning unknown img sequence fps"},
        {"straight alpha", [](GlobalSettings& g) { g.default_alpha_mode = 2; },
         [](DialogPrefs& d) { return d.import->alpha_combo->get_current_text(); }, "Straight",
         [](const GlobalSettings& g) { return QString::number(g.default_alpha_mode); }, "2", ""},
        {"premultiplied alpha", [](GlobalSettings& g) { g.default_alpha_mode = 1; },
         [](DialogPrefs& d) { return d.import->alpha_combo->get_current_text(); }, "Premultiply",
         [](const GlobalSettings& g) { return QString::number(g.default_alpha_mode); }, "1", ""},
        {"alpha mode 3", [](GlobalSettings& g) { g.default_alpha_mode = 3; },
         [](DialogPrefs& d) { return d.import->alpha_combo->get_current_text(); }, "Straight",
         [](const GlobalSettings& g) { return QString::number(g.default_alpha_mode); }, "2",
         "Unknown default alpha mode : 3"},
        {"listed vfr rate", [](GlobalSettings& g) { g.set_max_vfr_to_cfr_fps(60000, 1001); },
         [](DialogPrefs& d) { return d.import->vfr_fps_combo->get_current_text(); }, "59.94", vfr_fps,
         "60000/1001", ""},
        {"unlisted vfr rate", [](GlobalSettings& g) { g.set_max_vfr_to_cfr_fps(7, 1); },
         [](DialogPrefs& d) { return d.import->vfr_fps_combo->get_current_text(); }, "50", vfr_fps, "50/1",
         "Warning unknown max fps vfr value"},
        {"existing default preset", [](GlobalSettings& g) { g.default_preset_video_with_alpha = "Alpha Set"; },
         [](DialogPrefs& d) { return d.default_presets->alpha_combo->get_current_text(); }, "Alpha Set",
         [](const GlobalSettings& g) { return g.default_preset_video_with_alpha; }, "Alpha Set", ""},
        {"deleted default preset", [](GlobalSettings& g) { g.default_preset_video_without_alpha = "Gone"; },
         [](DialogPrefs& d) { return d.default_presets->no_alpha_combo->get_current_text(); }, "Last preset",
         [](const GlobalSettings& g) { return g.default_preset_video_without_alpha; }, "", ""},
        {"snapshot format out of range", [](GlobalSettings& g) { g.snapshot_format = 5; },
         [](DialogPrefs& d) { return d.snapshot->format_combo->get_current_text(); }, "Jpeg",
         [](const GlobalSettings& g) { return QString::number(g.snapshot_format); }, "0", ""},
        {"snapshot folder out of range", [](GlobalSettings& g) { g.snapshot_output_folder_mode = 3; },
         [](DialogPrefs& d) { return d.snapshot->folder_mode_combo->get_current_text(); }, "Desktop",
         [](const GlobalSettings& g) { return QString::number(g.snapshot_output_folder_mode); }, "0", ""},
        {"snapshot time naming 3", [](GlobalSettings& g) { g.snapshot_time_naming = 3; },
         [](DialogPrefs& d) { return d.snapshot->time_naming_combo->get_current_text(); }, "HH:MM:SS.Milli",
         [](const GlobalSettings& g) { return QString::number(g.snapshot_time_naming); }, "3", ""},
        {"snapshot time naming out of range", [](GlobalSettings& g) { g.snapshot_time_naming = 4; },
         [](DialogPrefs& d) { return d.snapshot->time_naming_combo->get_current_text(); }, "Frames",
         [](const GlobalSettings& g) { return QString::number(g.snapshot_time_naming); }, "0", ""},
        {"snapshot scaling out of range", [](GlobalSettings& g) { g.snapshot_scaling_mode = 99; },
         [](DialogPrefs& d) { return d.snapshot->scaling_combo->get_current_text(); }, "Same as source",
         [](const GlobalSettings& g) { return QString::number(g.snapshot_scaling_mode); }, "0", ""},
        {"checkerboard colour", [](GlobalSettings& g) { g.ui_custom_checkerboard_color_2 = QColor(9, 8, 7); },
         [](DialogPrefs& d) { return d.user_interface->checkerboard_color_2->get_color().name(); }, "#090807",
         [](const GlobalSettings& g) { return g.ui_custom_checkerboard_color_2.name(); }, "#090807", ""},
    };
    // One dialog serves the whole table, so set_settings() must also replace whatever the previous
    // case left in the controls.
    DialogPrefs dialog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh object per case keeps the other fields at their defaults, so only the field
        // under test differs.
        GlobalSettings gs;
        c.store(gs);
        // Must come before set_settings(), because that call logs the warnings about unknown
        // values. A message from an earlier case would otherwise satisfy the check.
        kittest::clear_messages();
        dialog.set_settings(&gs);
        EXPECT_EQ(s(c.shown(dialog)), c.expected_shown);
        if (*c.log) {
            EXPECT_TRUE(kittest::logged(c.log));
        }
        press(save_button(dialog));
        EXPECT_EQ(s(c.written(gs)), c.expected_written);
    }
}

// With null settings the refresh logs an error and the dialog keeps a null pointer. Save must then
// skip the writing but still emit its signal.
TEST_F(DialogPrefsTest, NullSettingsChangeNothing)
{
    DialogPrefs dialog;
    dialog.set_settings(nullptr);
    EXPECT_TRUE(kittest::logged("Error : no settings at refresh"));
    EXPECT_EQ(dialog.settings, nullptr);
    QSignalSpy saved(&dialog, &BaseDialog::clic_btn_dialog_1);
    press(save_button(dialog)); // nothing to write into
    EXPECT_EQ(saved.count(), 1);
}

// Covers controls whose enabled state depends on another control, through the three ways that can
// change it: a direct choice, a Ctrl-click step and Reset.
TEST_F(DialogPrefsTest, ClicksEnableAndDisableDependentControls)
{
    DialogPrefs dialog;
    dialog.set_settings(settings.get());
    dialog.show();
    ViewPrefsImportGroup* import = dialog.import;
    ViewPrefsSnapshotGroup* snap = dialog.snapshot;

    // "Limit FPS" off dims the rate list; Reset brings both back.
    choose(dialog, import->img_fps_combo, 0);
    press(import->limit_fps);
    EXPECT_FALSE(import->limit_fps->is_checked());
    EXPECT_FALSE(import->vfr_fps_combo->is_enabled());
    QSignalSpy reset(import, &ViewClosableParams::ViewClosableParams_ClicReset);
    press(import->btn_reset);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_TRUE(import->limit_fps->is_checked());
    EXPECT_TRUE(import->vfr_fps_combo->is_enabled());
    EXPECT_EQ(s(import->img_fps_combo->get_current_text()), "25");
    // Ctrl-click on the image rate steps it and touches nothing else.
    press(import->img_fps_combo->label, Qt::ControlModifier);
    // The step goes to the entry after "25". The quality field is checked next because it is
    // enabled for "Jpeg" only: had the click reached the format list, the field would be disabled.
    EXPECT_EQ(s(import->img_fps_combo->get_current_text()), "29.97");
    EXPECT_TRUE(snap->quality_field->is_enabled());

    // Snapshot: defaults give quality only.
    EXPECT_TRUE(snap->quality_field->is_enabled());
    // The folder is disabled as the default folder mode is "Desktop", and the size fields as the
    // default scaling is "Same as source". Only the quality field applies, since the default
    // format is "Jpeg".
    EXPECT_FALSE(snap->folder->is_enabled());
    EXPECT_FALSE(snap->width_field->is_enabled());
    EXPECT_FALSE(snap->height_label->is_enabled());

    choose(dialog, snap->format_combo, 1);
    EXPECT_EQ(s(snap->format_combo->get_current_text()), "Png");
    EXPECT_FALSE(snap->quality_field->is_enabled());
    EXPECT_FALSE(snap->quality_label->is_enabled());
    // Entry 2 is the folder mode that makes the folder link usable.
    choose(dialog, snap->folder_mode_combo, 2);
    EXPECT_TRUE(snap->folder->is_enabled());
    choose(dialog, snap->scaling_combo, 1);
    EXPECT_TRUE(snap->width_field->is_enabled());
    EXPECT_TRUE(snap->height_field->is_enabled());
    EXPECT_TRUE(snap->width_label->is_enabled());
    // Scaling entries 1 and 2 both use the size, so changing between them must leave the fields
    // enabled.
    choose(dialog, snap->scaling_combo, 2);
    EXPECT_TRUE(snap->height_field->is_enabled());
    // Ctrl-click steps the format back to "Jpeg" at once.
    press(snap->format_combo->label, Qt::ControlModifier);
    EXPECT_EQ(s(snap->format_combo->get_current_text()), "Jpeg");
    EXPECT_TRUE(snap->quality_field->is_enabled());

    // Both values are set to something other than the default before Reset. The width returns to
    // 1920, but the folder path stays: Reset changes the folder mode and not the chosen folder.
    snap->folder->set_folder("/media/shots");
    snap->width_field->set_value(640);
    press(snap->btn_reset);
    EXPECT_EQ(s(snap->format_combo->get_current_text()), "Jpeg");
    EXPECT_EQ(s(snap->folder_mode_combo->get_current_text()), "Desktop");
    EXPECT_EQ(s(snap->time_naming_combo->get_current_text()), "Frames");
    EXPECT_EQ(s(snap->scaling_combo->get_current_text()), "Same as source");
    EXPECT_EQ(snap->width_field->get_value(), 1920);
    EXPECT_EQ(snap->height_field->get_value(), 1080);
    EXPECT_EQ(snap->quality_field->get_value(), 90);
    EXPECT_EQ(s(snap->folder->get_folder()), "/media/shots");
    EXPECT_TRUE(snap->quality_field->is_enabled());
    EXPECT_FALSE(snap->folder->is_enabled());
    EXPECT_FALSE(snap->width_field->is_enabled());

    // The size fields keep their range.
    const struct {
        int value;
        bool taken;
    } sizes[] = {{4, true}, {65535, true}, {3, false}, {65536, false}};
    for (const auto& c : sizes)
        EXPECT_EQ(snap->width_field->set_value(c.value), c.taken) << c.value;
}

// Reset acts on the controls of one group and leaves the settings alone until Save. Several stored
// values are first moved away from their defaults so that the change can be seen.
TEST_F(DialogPrefsTest, ResetOfUserInterfaceAndNotificationsGivesDefaults)
{
    settings->ui_remember_windows_view_settings = false;
    settings->ui_allow_remove_main_audio_track = true;
    settings->ui_show_splash_screen = false;
    settings->ui_letterbox_pillarbox_color = QColor(10, 20, 30);
    settings->ui_custom_checkerboard_color_1 = QColor(1, 1, 1);
    settings->ui_notif_desktop_end_of_rq = false;
    settings->ui_notif_desktop_end_of_task_success = true;
    DialogPrefs dialog;
    dialog.set_settings(settings.get());
    ViewPrefsUserInterfaceGroup* ui = dialog.user_interface;
    EXPECT_FALSE(ui->remember_view->is_checked());
    EXPECT_EQ(ui->letterbox_color->get_color(), QColor(10, 20, 30));

    press(ui->btn_reset);
    const bool switches[] = {ui->remember_view->is_checked(), ui->allow_remove_main_audio->is_checked(),
                             ui->audio_notif->is_checked(), ui->show_splash->is_checked(),
                             ui->gpu_preview->is_checked()};
    // Compared as one list, in the order of the switches above. Only the second, the removal of
    // the main audio track, is off by default.
    EXPECT_EQ(QList<bool>(std::begin(switches), std::end(switches)), QList<bool>({true, false, true, true, true}));
    EXPECT_EQ(ui->letterbox_color->get_color(), QColor(0, 0, 0));
    EXPECT_EQ(ui->custom_bg_color->get_color(), QColor(27, 43, 54));
    EXPECT_EQ(ui->checkerboard_color_1->get_color(), QColor(255, 255, 255));
    EXPECT_EQ(ui->checkerboard_color_2->get_color(), QColor(228, 85, 87));

    ViewPrefsDesktopNotifsGroup* notifs = dialog.desktop_notifs;
    press(notifs->btn_reset);
    EXPECT_TRUE(notifs->end_of_rq->is_checked());
    EXPECT_FALSE(notifs->end_of_task->is_checked());
    EXPECT_FALSE(notifs->end_of_task_warning->is_checked());
    EXPECT_TRUE(notifs->process_error->is_checked());
    // Nothing reaches the preferences before Save.
    EXPECT_FALSE(settings->ui_remember_windows_view_settings);
    press(save_button(dialog));
    EXPECT_TRUE(settings->ui_remember_windows_view_settings);
    EXPECT_TRUE(settings->ui_notif_desktop_end_of_rq);
}

// The dialog's defaults are the table's: with every preference changed,
// Reset of every group and Save give each preference the dialog shows its
// default, and leave the others as they were.
TEST_F(DialogPrefsTest, ResetOfEveryGroupGivesTheTableDefaults)
{
    // Shown nowhere in the dialog, or kept by its Reset (the snapshot folder).
    const QSet<QString> not_reset = {"version", "ui_bitrate_unit_bits", "ui_bandwidth_gpu_unit_bits",
                                     "ui_filesize_unit_ki", "force_ff_decoding", "snapshot_custom_folder"};
    // Tells which table fields should come back to their defaults. Of the edit task's fields only
    // enable_gpu_pvw has a control here; of the Params fields, those not named in not_reset do.
    // Fields in other places are expected to keep their changed value.
    const auto reset_by_dialog = [&](const PrefsField& f) {
        if (f.place == PrefsPlace::EditTask)
            return QLatin1String(f.key) == QLatin1String("enable_gpu_pvw");
        return f.place == PrefsPlace::Params && !not_reset.contains(QLatin1String(f.key));
    };
    // A valid value other than the default.
    const auto changed = [](const PrefsField& f) -> PrefsValue {
        // The explicit return type is needed because std::visit wants the same type from each
        // alternative, while the branches yield a bool, a colour, a string or a number.
        return std::visit(
            [&](const auto& value) -> PrefsValue {
                using T = std::decay_t<decltype(value)>;
                // decay_t removes the const and the reference from the visited value; without it
                // none of the type comparisons would match. A number becomes its maximum, or its
                // minimum if the default already is the maximum.
                if constexpr (std::is_same_v<T, bool>)
                    return !value;
                else if constexpr (std::is_same_v<T, QColor>)
                    return QColor(1, 2, 3);
                else if constexpr (std::is_same_v<T, QString>)
                    return QStringLiteral("Alpha Set");
                else
                    return value == f.storage.max ? f.storage.min : f.storage.max;
            },
            f.default_value);
    };
    // changed() gives "Alpha Set" to each string field, so a preset of that name must exist for
    // the default preset lists to show it. The custom snapshot folder gets the same text and must
    // still have it after Save.
    add_preset("Alpha Set");
    add_conditional_preset(*settings, "one", true);
    // f.member() yields a variant of typed pointers into the object that prefs_holder() picks for
    // the field's place. std::get asks for exactly the pointed-to type, so a table row whose
    // default has another type than its member throws here.
    for (const PrefsField& f : prefs_fields())
        std::visit([&](auto* member) { *member = std::get<std::remove_pointer_t<decltype(member)>>(changed(f)); },
                   f.member(prefs_holder(*settings, f.place)));

    DialogPrefs dialog;
    dialog.set_settings(settings.get());
    for (ViewClosableParams* group : dialog.groups)
        press(group->btn_reset);
    press(save_button(dialog));

    for (const PrefsField& f : prefs_fields()) {
        const PrefsValue now = std::visit([](auto* member) { return PrefsValue(*member); },
                                          f.member(prefs_holder(*settings, f.place)));
        // A field the dialog resets must equal its default; another must still equal what
        // changed() gave it. This catches a Reset that misses a field as well as a Save that
        // overwrites one it does not show. The key names the failing row.
        EXPECT_EQ(now, reset_by_dialog(f) ? f.default_value : changed(f)) << f.key;
    }
    EXPECT_FALSE(settings->enable_conditional_presets);
    EXPECT_TRUE(settings->conditional_presets.isEmpty());
}

// Runs the same Reset twice, ending once with Cancel and once with Save, to show that emptying the
// conditional presets is itself an edit that Cancel can undo.
TEST_F(DialogPrefsTest, ResetOfDefaultPresetsEmptiesTheConditionalPresets)
{
    add_preset("Alpha Set");
    settings->enable_conditional_presets = true;
    settings->default_preset_audio_only = "Alpha Set";
    add_conditional_preset(*settings, "one", true);
    add_conditional_preset(*settings, "two", true);
    const QByteArray before = settings->write_prefs_bytes();

    DialogPrefs dialog;
    dialog.set_settings(settings.get());
    ViewPrefsImportsDefaultPresetsGroup* group = dialog.default_presets;
    EXPECT_EQ(s(group->audio_combo->get_current_text()), "Alpha Set");
    EXPECT_EQ(group->conditional_presets->rows_view->get_item_count(), 2);

    press(group->btn_reset);
    EXPECT_FALSE(group->conditional_presets->master_switch->is_checked());
    // The list and the rows drawn from it are checked separately, because a Reset that clears the
    // data without refreshing the view would leave two stale rows.
    EXPECT_TRUE(group->conditional_presets->list->is_empty());
    EXPECT_EQ(group->conditional_presets->rows_view->get_item_count(), 0);
    EXPECT_EQ(s(group->audio_combo->get_current_text()), "Last preset");

    press(cancel_button(dialog));
    EXPECT_EQ(settings->write_prefs_bytes(), before);

    // Saved, the reset reaches the preferences.
    dialog.set_settings(settings.get());
    press(group->btn_reset);
    press(save_button(dialog));
    EXPECT_FALSE(settings->enable_conditional_presets);
    EXPECT_TRUE(settings->conditional_presets.isEmpty());
    // "Last preset" is stored as an empty name, which is what Save writes after Reset.
    EXPECT_TRUE(settings->default_preset_audio_only.isEmpty());
}

// Checks how the dialog connects popups to comboboxes by tag: a popup carries the tag of the
// combobox that opened it, and the tag passed with a choice decides which combobox receives it.
TEST_F(DialogPrefsTest, PopupChoicesAndUnknownTags)
{
    DialogPrefs dialog;
    dialog.set_settings(settings.get());
    dialog.show();
    press(dialog.import->alpha_combo->label);
    ASSERT_NE(dialog.popup, nullptr);
    EXPECT_EQ(dialog.popup->senderTag, 5u);
    EXPECT_EQ(dialog.popup->rows.size(), 2);
    // A second click replaces the open popup.
    QPointer<ViewItemsSubMenu> first = dialog.popup;
    press(dialog.snapshot->scaling_combo->label);
    flush_deletes();
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(dialog.popup, nullptr);
    EXPECT_EQ(dialog.popup->senderTag, 14u);
    // Cancelling must also clear dialog.popup, so that no pointer to the closed popup remains.
    dialog.viewItemsSubMenuCancel(QString(), 14);
    EXPECT_EQ(dialog.popup, nullptr);

    // The ten tags are distinct and leave out 8. Keep them so when adding a combobox: a shared tag
    // would send a choice to the wrong list, and the last check of this test needs 8 to be unused.
    const struct {
        ViewCombobox2* combo;
        uint32_t tag;
    } tags[] = {{dialog.import->img_fps_combo, 4},          {dialog.import->alpha_combo, 5},
                {dialog.import->vfr_fps_combo, 10},         {dialog.default_presets->alpha_combo, 6},
                {dialog.default_presets->no_alpha_combo, 7}, {dialog.default_presets->audio_combo, 9},
                {dialog.snapshot->format_combo, 11},        {dialog.snapshot->folder_mode_combo, 12},
                {dialog.snapshot->time_naming_combo, 13},   {dialog.snapshot->scaling_combo, 14}};
    for (const auto& t : tags)
        EXPECT_EQ(t.combo->senderTag, t.tag);

    kittest::clear_messages();
    // Opens a popup first, so that the null check below shows the dialog closing it even for a tag
    // it does not know.
    press(dialog.import->alpha_combo->label);
    // No combobox has tag 8, so the choice is logged and dropped. The alpha list, whose popup was
    // open, keeps "Premultiply".
    dialog.viewItemsSubMenuClose(QString(), 8, 1, 0);
    EXPECT_TRUE(kittest::logged("Unknown combobox sender tag : 8"));
    EXPECT_EQ(dialog.popup, nullptr);
    EXPECT_EQ(s(dialog.import->alpha_combo->get_current_text()), "Premultiply");
}
