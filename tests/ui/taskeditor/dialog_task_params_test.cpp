// The task parameters dialog driven as the main window drives it: built,
// given deep copies of real tasks, connected, shown and laid out; popups
// answered through the dialog's popup slots, preset files in a temporary
// configuration folder.

#include "editor_test_support.h"
#include "engine/media_src_interpretation.h"
#include "queue/media_info_obj.h"
#include "queue/rq_task.h"
#include "queue/rq_task_list.h"
#include "settings/crop_item.h"
#include "settings/global_settings.h"
#include "settings/naming_txt_replace.h"
#include "settings/setting.h"
#include "settings/setting_enums.h"
#include "settings/setting_fields.h"
#include "settings/setting_naming.h"
#include "settings/settings_list.h"
#include "tests/movie_sources.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/kit_desktop.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_closable_params.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_prefs_snapshot_group.h"
#include "ui/kit/view_simple_image.h"
#include "ui/kit/view_spinbox_eval.h"
#include "ui/kit/view_tabs.h"
#include "ui/kit/view_text_entry.h"
#include "ui/preview/view_pvw_transport.h"
#include "ui/preview/view_task_pvw.h"
#include "ui/taskeditor/dialog_crop_autosplit.h"
#include "ui/taskeditor/dialog_snapshot_params.h"
#include "ui/taskeditor/dialog_task_params.h"
#include "ui/taskeditor/view_audio_params.h"
#include "ui/taskeditor/view_crop_values.h"
#include "ui/taskeditor/view_file_interpret.h"
#include "ui/taskeditor/view_info_tasks.h"
#include "ui/taskeditor/view_line_info.h"
#include "ui/taskeditor/view_naming_groups.h"
#include "ui/taskeditor/view_naming_widgets.h"
#include "ui/taskeditor/view_preset_bar.h"
#include "ui/taskeditor/view_src_text_replacement.h"
#include "ui/taskeditor/view_task_param_pages.h"
#include "ui/taskeditor/view_video_crop_params.h"
#include "ui/taskeditor/view_video_main_params.h"
#include "ui/taskeditor/view_video_scale_params.h"
#include "ui/taskeditor/view_video_small_groups.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace moviesources;

namespace {

// Runs the deletions queued with deleteLater. These tests start no event loop of their own, and
// processEvents by itself leaves DeferredDelete events waiting, so they are sent by name first;
// the second call then handles whatever else is pending.
void flush_deletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A control named by the classes (and label texts) of its parent chain, for
// messages.
QString control_name(const QWidget* w)
{
    QStringList path;
    for (const QWidget* p = w; p && !p->isWindow(); p = p->parentWidget()) {
        QString part = p->metaObject()->className();
        if (const auto* l = qobject_cast<const QLabel*>(p); l && !l->text().isEmpty())
            part += " \"" + l->text() + "\"";
        path.prepend(part);
    }
    return path.join(" > ");
}

// Scroll bars and the parts of scroll areas come and go with the content.
bool is_scroll_part(const QWidget* w)
{
    // The walk starts at the control itself and goes on through its ancestors, so a button deep
    // inside a scroll bar counts as well as the bar.
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (qobject_cast<const QScrollBar*>(p))
            return true;
        // A direct child of a scroll area that is not its viewport belongs to the frame around the
        // content, such as the container of a scroll bar. Whatever lies under the viewport passes
        // this check. At the top of the chain parentWidget() is null and the cast gives null.
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
            area && p != area->viewport())
            return true;
    }
    return false;
}

// The content of a scroll area: its viewport shows part of it by design.
bool scrolls(const QWidget* w)
{
    const QWidget* p = w->parentWidget();
    const auto* area = qobject_cast<const QAbstractScrollArea*>(p ? p->parentWidget() : nullptr);
    return area && p == area->viewport();
}

// Shown to the user: visible, and some of it inside each parent up to the
// root (a scroll area's content may lie beyond its view).
bool seen(const QWidget* w, const QWidget* root)
{
    if (w->isWindow() || !w->isVisibleTo(root) || is_scroll_part(w))
        return false;
    // A control at x -50 and 40 wide ends at -11, so it meets nothing of its parent's rectangle
    // and counts as unseen, although Qt calls it visible. The walk stops at the content of a
    // scroll area, whose offset to the viewport is just the scroll position; the area is judged as
    // a control of its own.
    for (const QWidget* p = w; p != root && !scrolls(p); p = p->parentWidget()) {
        if (!p->parentWidget()->rect().intersects(p->geometry()))
            return false;
    }
    return true;
}

// The set holds widget addresses, so two results can be compared while the same widgets live. The
// layout test depends on that when it holds the controls of one dialog size against those of
// another.
QSet<const QWidget*> shown_controls(const QWidget* root)
{
    QSet<const QWidget*> out;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (seen(w, root))
            out.insert(w);
    }
    return out;
}

// What is cut of a shown control, or nothing: a part out of its parent's
// rectangle, a text wider than its label (or taller, over several lines).
QString cut_part(const QWidget* w)
{
    const QWidget* p = w->parentWidget();
    if (!scrolls(w) && !p->rect().contains(w->geometry()))
        return QString("at %1,%2 %3x%4 in %5x%6")
            .arg(w->x())
            .arg(w->y())
            .arg(w->width())
            .arg(w->height())
            .arg(p->width())
            .arg(p->height());
    // Labels with word wrap are passed over, since the width of their longest line says nothing
    // about the room they need.
    if (const auto* l = qobject_cast<const QLabel*>(w); l && !l->text().isEmpty() && !l->wordWrap()) {
        const QFontMetrics fm(l->font());
        const QStringList lines = l->text().split('\n');
        int width = 0;
        for (const QString& line : lines)
            width = std::max(width, fm.horizontalAdvance(line));
        // A single line is judged by its width alone, so its height stays 0. For several lines the
        // need is the spacing of all but the last plus the ascent of the last, leaving out the
        // space below its baseline: three lines with spacing 15 and ascent 11 need 2 * 15 + 11 =
        // 41.
        const int height = lines.size() > 1 ? fm.lineSpacing() * int(lines.size() - 1) + fm.ascent() : 0;
        const QRect room = l->contentsRect();
        if (width > room.width() || height > room.height())
            return QString("text needs %1x%2 in %3x%4").arg(width).arg(height).arg(room.width()).arg(room.height());
    }
    return {};
}

QStringList cut_controls(const QWidget* root)
{
    QStringList out;
    for (const QWidget* w : shown_controls(root)) {
        const QString cut = cut_part(w);
        if (!cut.isEmpty())
            out << control_name(w) + " : " + cut;
    }
    // The iteration order of a QSet is not defined, so the messages are sorted to read the same
    // from run to run.
    out.sort();
    return out;
}

// Fixture that owns the settings, the original tasks and the dialog. A test calls add_preset and
// add_task first, then open(), which hands the dialog copies of the tasks, then pick() or the
// dialog's slots, and last compares dialog->tasks with what it expects. The originals stay as they
// were before the edits and serve as reference.
class TaskParamsTest : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_TOOLS("ffmpeg");
        QCoreApplication::setApplicationName("Vantorel");
        ASSERT_TRUE(config.isValid());
        // Must come before GlobalSettings is built, so that configuration paths looked up from
        // then on lie in the temporary folder and not in the user's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        desktop = config.path() + "/Desktop";
        QDir().mkpath(desktop);
        // On Linux, QStandardPaths reads the desktop folder from user-dirs.dirs in the
        // configuration folder. Writing that file sends the desktop into the temporary folder too,
        // and the export and import tests look for their preset file there.
        QFile dirs(config.path() + "/user-dirs.dirs");
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DESKTOP_DIR=\"" + QFile::encodeName(desktop) + "\"\n");
        dirs.close();
        // From here on the recorder stands in for the real desktop, so no blocking chooser or file
        // manager opens. The previous one is kept for TearDown to put back.
        previous_desktop = set_kit_desktop(&recorder);
        settings = std::make_unique<GlobalSettings>();
        // Keeps the GPU preview off. The preview test expects the state
        // PreviewState_DisabledInPreferences that follows from it.
        settings->edit_task->enable_gpu_pvw = false;
    }
    // The order matters: the dialog goes before the original tasks, and both go before the
    // settings, to which they were given a raw pointer. The queued deletions run while the
    // settings still exist, so a widget destroyed late can still reach them.
    void TearDown() override
    {
        set_kit_desktop(previous_desktop);
        dialog.reset();
        qDeleteAll(originals);
        originals.clear();
        flush_deletes();
        settings.reset();
    }

    // Loads a task from a movie file, applies `edit` to its settings and then validates, so that
    // validation sees the edited values. The fixture keeps ownership; the returned pointer is
    // valid until the originals are deleted. Call it before open(), which copies the tasks present
    // at that moment.
    RqTask* add_task(const QString& path, const std::function<void(Setting&)>& edit = {})
    {
        auto* task = new RqTask(nullptr, path, settings.get());
        EXPECT_TRUE(task->load_error.isEmpty()) << task->load_error.toStdString();
        if (edit)
            edit(*task->setting);
        validate_task(*task);
        originals << task;
        return task;
    }

    // As the main window opens the dialog.
    void open()
    {
        dialog = std::make_unique<DialogTaskParams>(nullptr, 1600, 900, settings.get(), nullptr);
        QList<RqTask*> copies;
        // The dialog works on copies, so its edits never show in `originals`, which the saving
        // tests use as the state to compare with.
        for (RqTask* t : originals)
            copies << new RqTask(*t);
        dialog->set_tasks(copies);
        // New spies at each open, so counts start at zero for each dialog. The first signal
        // reports a save and the second a cancel; QDialog::rejected is watched apart because
        // Escape ends the dialog that way.
        saved = std::make_unique<QSignalSpy>(dialog.get(), &BaseDialog::clic_btn_dialog_1);
        cancelled = std::make_unique<QSignalSpy>(dialog.get(), &BaseDialog::clic_btn_dialog_2);
        rejected = std::make_unique<QSignalSpy>(dialog.get(), &QDialog::rejected);
        dialog->setModal(true);
        dialog->setGeometry(0, 0, 1600, 900);
        dialog->show();
        dialog->relayout();
    }

    // A pick in the popup of the combo of that sender tag.
    void pick(uint32_t tag, int index)
    {
        ViewCombobox2* combo = dialog->combo_for_tag(tag);
        ASSERT_NE(combo, nullptr);
        dialog->ViewCombobox2_Clic(tag, combo->data_source);
        ASSERT_NE(dialog->sub_menu, nullptr);
        emit dialog->sub_menu->viewItemsSubMenuClose(QString(), tag, unsigned(index), 0);
        // The dialog has to forget the popup once it is answered; a pointer left behind would make
        // the next pick look as if its popup had opened.
        EXPECT_EQ(dialog->sub_menu, nullptr);
    }

    // Stores a default Setting under the given name, changed by `edit` if there is one. The tests
    // call it before open(), then look the preset up by its text to pick it in the preset bar.
    void add_preset(const QString& name, const std::function<void(Setting&)>& edit = {})
    {
        Setting preset;
        preset.name = name;
        if (edit)
            edit(preset);
        ASSERT_TRUE(settings->presets->add_preset(preset, true));
    }

    ViewTaskParamVideoHap* video() const { return dialog->params_tabs->video_page; }
    // Gives an empty string while no message dialog exists, so a comparison with an expected text
    // fails cleanly instead of following a null pointer.
    QString message() const
    {
        return dialog->msg_dialog ? dialog->msg_dialog->message->text() : QString();
    }
    // The row of a preset in the bar's combo, to be passed to pick() with tag 200. The position is
    // looked up because the list also holds "Custom" beside the stored presets.
    int preset_index(const QString& name) const
    {
        return dialog->preset_bar->combo->data_source->get_index_of_text(name);
    }

    // Records what would have been shown in the file manager.
    // Answers the blocking file choosers with `answer`.
    struct Recorder : KitDesktop {
        QStringList revealed;
        // While this is clear, the choosers act as if closed without a choice.
        QString answer;
        // Grows by one at each chooser asked, answered or not, so its size tells how often the
        // dialog got as far as asking.
        QStringList captions;
        bool show_item_in_file_manager(const QString& path) override
        {
            revealed << path;
            return true;
        }
        QString choose_open_file(QWidget*, const QString& caption, const QString&, const QString&) override
        {
            captions << caption;
            return answer;
        }
        QString choose_save_file(QWidget*, const QString& caption, const QString&, const QString&) override
        {
            captions << caption;
            return answer;
        }
    };

    // Deletes the folder and its content when the fixture is destroyed, which is after TearDown
    // has released the settings that write there.
    QTemporaryDir config;
    QString desktop;
    // Registered by address in SetUp, so TearDown must put the previous desktop back before this
    // member is destroyed.
    Recorder recorder;
    KitDesktop* previous_desktop = nullptr;
    std::unique_ptr<GlobalSettings> settings;
    // Owned by the fixture. Loops that open several dialogs delete and clear the list themselves,
    // so that each round starts without tasks.
    QList<RqTask*> originals;
    std::unique_ptr<DialogTaskParams> dialog;
    std::unique_ptr<QSignalSpy> saved;
    std::unique_ptr<QSignalSpy> cancelled;
    std::unique_ptr<QSignalSpy> rejected;
};

} // namespace

// With a single task the pages show that task's own texts. The notes are compared with the
// dialog's copy, the output folder and names with the original, since both hold the same settings
// as long as nothing is edited.
TEST_F(TaskParamsTest, OneTaskShowsItsOwnNotesAndPlannedOutputs)
{
    RqTask* task = add_task(prores_pcm());
    open();
    RqTask* copy = dialog->tasks.first();
    EXPECT_EQ(video()->transform->info->get_text(), copy->transform_note);
    EXPECT_EQ(video()->main->info_codec->get_text(), copy->smart_render_note);
    ViewNamingResults* results = video()->naming->results;
    EXPECT_FALSE(results->multiple_tasks);
    EXPECT_EQ(results->folder_label->text(), task->get_hap_output_folder());
    // The list must hold something before its first entry is read below.
    ASSERT_FALSE(task->get_hap_output_names().isEmpty());
    EXPECT_EQ(results->name_count, task->get_hap_output_names().size());
    EXPECT_EQ(results->name_labels.first()->text(), task->get_hap_output_names().first());
    // The information list holds one block for the task.
    EXPECT_EQ(dialog->info_preview->info_list->block_count(), 1);
}

// Two tasks that disagree on the codec are given one crop mode. The save has to write the crop
// mode to both and leave the undecided codec of each alone, so a control without a common value
// must not be written back.
TEST_F(TaskParamsTest, MixedCodecsStayPerTaskAndACropModeReachesEveryTask)
{
    add_task(prores_pcm(), [](Setting& s) {
        s.vid_alpha_mode = VideoSetting_CodecAlphaMode_NeverAlpha;
        s.vid_codec_hap = HAPCodec_HAP;
    });
    add_task(h264_pcm(), [](Setting& s) {
        s.vid_alpha_mode = VideoSetting_CodecAlphaMode_NeverAlpha;
        s.vid_codec_hap = HAPCodec_HAPQ;
    });
    open();
    // Index -1 with an empty text is how a combo shows that the tasks hold different values.
    EXPECT_EQ(video()->main->combo_codec->get_current_index(), -1);
    EXPECT_EQ(video()->main->combo_codec->get_current_text(), QString());
    EXPECT_EQ(video()->transform->info->get_text(), "multiple input tasks");
    EXPECT_TRUE(video()->naming->results->multiple_tasks);

    // Origin and size (combo index 2) for both tasks.
    pick(20, 2);
    dialog->close_dialog_ok();
    ASSERT_EQ(dialog->tasks.size(), 2);
    EXPECT_EQ(dialog->tasks[0]->setting->vid_codec_hap, uint32_t(HAPCodec_HAP));
    EXPECT_EQ(dialog->tasks[1]->setting->vid_codec_hap, uint32_t(HAPCodec_HAPQ));
    for (RqTask* t : dialog->tasks) {
        // The mode is asked through a list of one task at a time, so each answer is that task's
        // own and not one formed over both. `differ` is an output the call demands and has no
        // meaning for a single task.
        bool differ = false;
        RqTaskList one(nullptr, {t});
        EXPECT_EQ(one.get_effective_crop_mode(differ), uint32_t(CropModeEffective_OriginAndSize));
    }
}

// Tag 1 is the alpha mode. Turning alpha off on "HAPQ(A)" must lead to HAPQ, the same family
// without alpha, and not back to plain HAP. Both the combo and the saved task are checked, since
// the combo could be right while the save writes the old codec.
TEST_F(TaskParamsTest, AlphaPickKeepsTheCodecFamily)
{
    add_task(prores_pcm(), [](Setting& s) {
        s.vid_alpha_mode = VideoSetting_CodecAlphaMode_FollowSource;
        s.vid_codec_hap = HAPCodec_HAPQA;
    });
    open();
    EXPECT_EQ(video()->main->combo_codec->get_current_text(), "HAPQ(A)");
    pick(1, 1); // "No alpha"
    EXPECT_EQ(video()->main->combo_codec->get_current_text(), "HAPQ");
    dialog->close_dialog_ok();
    EXPECT_EQ(dialog->tasks.first()->setting->vid_codec_hap, uint32_t(HAPCodec_HAPQ));
    EXPECT_EQ(dialog->tasks.first()->setting->vid_alpha_mode, uint32_t(VideoSetting_CodecAlphaMode_NeverAlpha));
}

// The rows of the mode combo are one less than the mode they stand for: row 2 gives mode 3, and
// row 0 gives mode 1, the value the audio page reports at the end.
TEST_F(TaskParamsTest, ModePickShowsOrHidesTheLeftPanes)
{
    add_task(prores_pcm());
    open();
    pick(201, 2); // Expert
    EXPECT_FALSE(dialog->left_split->isHidden());
    EXPECT_FALSE(video()->metadata->isHidden());
    pick(201, 0); // Basic
    // isHidden reads the widget's own flag and ignores its parents. That makes it fit to tell
    // which panes the mode itself switched off.
    EXPECT_TRUE(dialog->left_split->isHidden());
    EXPECT_FALSE(dialog->info_preview->isHidden());
    EXPECT_TRUE(video()->crop->isHidden());
    EXPECT_FALSE(video()->main->isHidden());
    EXPECT_EQ(dialog->params_tabs->audio_page->ui_mode, 1);
}

// Follows the preset name through a pick, a change that must leave it and a change that must drop
// it. The name lives in the bar and in each task's setting, so both are checked.
TEST_F(TaskParamsTest, PresetNameSurvivesOnlyWithoutLaterEdits)
{
    add_preset("Fast", [](Setting& s) { s.vid_codec_hap = HAPCodec_HAPR; });
    add_task(prores_pcm());
    open();
    EXPECT_EQ(dialog->preset_bar->get_current_preset_name(), "Custom");

    pick(200, preset_index("Fast"));
    EXPECT_EQ(dialog->preset_bar->get_current_preset_name(), "Fast");
    EXPECT_TRUE(dialog->named_preset_shown);
    EXPECT_EQ(dialog->tasks.first()->setting->vid_codec_hap, uint32_t(HAPCodec_HAPR));

    // A change of source interpretation is no parameter edit.
    pick(400, 1);
    EXPECT_EQ(dialog->preset_bar->get_current_preset_name(), "Fast");
    EXPECT_EQ(dialog->tasks.first()->setting->name, "Fast");

    // Any parameter edit turns the bar to "Custom" and clears the name.
    pick(3, 0);
    EXPECT_EQ(dialog->preset_bar->get_current_preset_name(), "Custom");
    // The bar turns to "Custom" at once; the name in the task is checked after the save.
    dialog->close_dialog_ok();
    EXPECT_EQ(dialog->tasks.first()->setting->name, QString());
}

// The task starts with HAPQ and the preset carries HAPR, so each step is visible in the codec:
// picking "Custom" leaves HAPQ, picking "Fast" brings HAPR, and the save after it keeps the name
// because nothing was edited in between.
TEST_F(TaskParamsTest, AppliedPresetKeepsItsNameOnSaveAndCustomChangesNothing)
{
    add_preset("Fast", [](Setting& s) { s.vid_codec_hap = HAPCodec_HAPR; });
    add_task(prores_pcm(), [](Setting& s) {
        s.vid_alpha_mode = VideoSetting_CodecAlphaMode_NeverAlpha;
        s.vid_codec_hap = HAPCodec_HAPQ;
    });
    open();
    pick(200, preset_index("Custom"));
    EXPECT_EQ(dialog->tasks.first()->setting->vid_codec_hap, uint32_t(HAPCodec_HAPQ));
    pick(200, preset_index("Fast"));
    dialog->close_dialog_ok();
    EXPECT_EQ(dialog->tasks.first()->setting->name, "Fast");
    EXPECT_EQ(dialog->tasks.first()->setting->vid_codec_hap, uint32_t(HAPCodec_HAPR));
}

TEST_F(TaskParamsTest, SavePresetRefusesBadNames)
{
    add_task(prores_pcm());
    open();
    // Where "../evil" would land if the presets folder lay directly in the configuration folder.
    // The last check resolves the same name against the real presets folder, so the file is looked
    // for in both places.
    const QString outside = QDir(config.path()).absoluteFilePath("evil.xml");
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"Custom", "Invalid preset name : Custom (reserved name)"},
        {"", "Empty preset name"},
        {"../evil", "Invalid preset name : ../evil"},
        {"a/b", "Invalid preset name : a/b"},
        {".x", "Invalid preset name : .x"},
    };
    // For each name the save dialog is opened afresh, and the slot behind Ok is then called
    // directly. That way the name check is tested apart from the disabled button. A refusal must
    // store no preset and leave the modified flag off, or the next round would start from a
    // changed list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialog->ViewPreset_ClicSave();
        ASSERT_NE(dialog->name_dialog, nullptr);
        dialog->name_dialog->entry->setText(c.name);
        // The Ok button stays off; the chain refuses the name anyway.
        EXPECT_FALSE(dialog->name_dialog->right_btns.first()->is_enabled());
        dialog->save_preset_with_entered_name();
        EXPECT_EQ(message(), c.message);
        EXPECT_TRUE(settings->presets->is_empty());
        EXPECT_FALSE(dialog->presets_modified);
    }
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_FALSE(QFile::exists(QDir(settings->presets->presets_folder).absoluteFilePath("../evil.xml")));
}

// The name dialog alone, with "Fast" as the one existing preset. A name already taken is a warning
// and leaves Ok on; the reserved, empty and path-like names turn Ok off. "fast" gives no warning,
// so the comparison with existing names respects case.
TEST_F(TaskParamsTest, NameDialogWarnings)
{
    const struct {
        const char* text;
        const char* warning;
        bool ok;
    } cases[] = {
        {"", "Empty preset name", false},
        {"Custom", "Reserved name", false},
        {"../x", "Invalid preset name", false},
        {"a/b", "Invalid preset name", false},
        {"Fast", "Existing preset will be overwrite.", true},
        {"fast", "", true},
        {"New one", "", true},
    };
    DialogSavePresetName name_dialog(nullptr, {"Fast"}, QString());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        name_dialog.entry->setText(c.text);
        // QLineEdit emits textChanged just when the text differs from before. The entry starts
        // empty, so setting an empty text says nothing and the slot is called by hand.
        if (QString(c.text).isEmpty())
            name_dialog.textChanged(QString());
        EXPECT_EQ(name_dialog.message_line->text(), c.warning);
        EXPECT_EQ(!name_dialog.message_line->isHidden(), QString(c.warning) != "");
        EXPECT_EQ(name_dialog.right_btns.first()->is_enabled(), c.ok);
    }
}

// The preset holds HAPR and the task HAPQ, so an overwrite shows in the stored codec. The file's
// bytes are read before the question and again after the refusal: cancel must leave them
// identical, not merely leave a file of that name.
TEST_F(TaskParamsTest, SaveUnderAnExistingNameAsksFirst)
{
    add_preset("Fast", [](Setting& s) { s.vid_codec_hap = HAPCodec_HAPR; });
    add_task(prores_pcm(), [](Setting& s) {
        s.vid_alpha_mode = VideoSetting_CodecAlphaMode_NeverAlpha;
        s.vid_codec_hap = HAPCodec_HAPQ;
    });
    open();
    const QString file = settings->presets->find_preset("Fast")->get_preset_filepath(settings->presets->presets_folder);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    // The order of the chain: the save slot opens the name dialog, its Ok opens the question
    // because the name exists, and the answer to the question decides whether anything is written.
    dialog->ViewPreset_ClicSave();
    dialog->name_dialog->entry->setText("Fast");
    dialog->name_dialog->close_dialog_ok();
    ASSERT_NE(dialog->ask_dialog, nullptr);
    EXPECT_EQ(dialog->ask_dialog->message->text(),
              "Preset 'Fast' already exists. Do you really want to overwrite it ?");
    dialog->ask_dialog->close_dialog_cancel();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();
    EXPECT_FALSE(dialog->presets_modified);

    // "Ok" overwrites and the tasks carry the preset.
    dialog->ViewPreset_ClicSave();
    dialog->name_dialog->entry->setText("Fast");
    dialog->name_dialog->close_dialog_ok();
    dialog->ask_dialog->close_dialog_ok();
    EXPECT_TRUE(dialog->presets_modified);
    EXPECT_EQ(settings->presets->find_preset("Fast")->vid_codec_hap, uint32_t(HAPCodec_HAPQ));
    EXPECT_EQ(dialog->preset_bar->get_current_preset_name(), "Fast");
    dialog->close_dialog_ok();
    EXPECT_EQ(dialog->tasks.first()->setting->name, "Fast");
}

// Two dead ends that must end in a message and leave no selection dialog behind: an export with no
// presets, and an import of well-formed XML that holds none.
TEST_F(TaskParamsTest, ExportAndImportMessages)
{
    add_task(prores_pcm());
    open();
    dialog->ViewPreset_ClicExport();
    EXPECT_EQ(message(), "Can't export presets (presets list is empty)");
    EXPECT_EQ(dialog->import_export_dialog, nullptr);

    // A file without presets.
    const QString path = QDir(desktop).absoluteFilePath("Vantorel_Presets.vlr");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\"?><presets/>");
    f.close();
    dialog->ViewPreset_ClicImport();
    ASSERT_NE(dialog->import_file_dialog, nullptr);
    // QFileDialog makes done() protected while it is public in QDialog, so the call goes through
    // the base class. It is virtual, so the file dialog's own code still runs and the result is
    // handled as if the user had accepted.
    static_cast<QDialog*>(dialog->import_file_dialog)->done(QDialog::Accepted);
    EXPECT_EQ(message(), "Can't found valid preset in the file");
    EXPECT_EQ(dialog->import_export_dialog, nullptr);
}

// Writes two presets to a file, removes one from the list and reads the file back. The import then
// meets one preset that exists and one that does not, which covers both kinds of row and the
// question about overwriting.
TEST_F(TaskParamsTest, ExportThenImportRoundTrip)
{
    add_preset("Alpha one");
    add_preset("Beta");
    add_task(prores_pcm());
    open();
    dialog->ViewPreset_ClicExport();
    ASSERT_NE(dialog->import_export_dialog, nullptr);
    // Ok in the list of presets leads on to the file chooser; the export itself is written when
    // that chooser is accepted.
    dialog->import_export_dialog->close_dialog_ok();
    ASSERT_NE(dialog->export_file_dialog, nullptr);
    // The proposed file on the desktop, accepted as it stands.
    const QString path = QDir(desktop).absoluteFilePath("Vantorel_Presets.vlr");
    EXPECT_EQ(dialog->export_file_dialog->nameFilters(), QStringList{"Vantorel Presets (*.vlr)"});
    static_cast<QDialog*>(dialog->export_file_dialog)->done(QDialog::Accepted);
    ASSERT_TRUE(QFile::exists(path)) << message().toStdString();
    EXPECT_EQ(recorder.revealed, QStringList{path});
    // Both dialog pointers must be clear here, because the import below uses the same list dialog
    // member again and checks that it is set.
    EXPECT_EQ(dialog->export_file_dialog, nullptr);
    EXPECT_EQ(dialog->import_export_dialog, nullptr);

    ASSERT_TRUE(settings->presets->remove_preset("Beta"));
    dialog->ViewPreset_ClicImport();
    static_cast<QDialog*>(dialog->import_file_dialog)->done(QDialog::Accepted);
    ASSERT_NE(dialog->import_export_dialog, nullptr);
    QList<ViewItemPresetImportExport*> rows = dialog->import_export_dialog->list->rows;
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0]->already_exists);
    EXPECT_FALSE(rows[1]->already_exists);
    dialog->import_export_dialog->close_dialog_ok();
    // "Alpha one" exists: one question for all.
    ASSERT_NE(dialog->ask_dialog, nullptr);
    dialog->ask_dialog->close_dialog_ok();
    EXPECT_TRUE(settings->presets->contains_preset("Beta"));
    EXPECT_TRUE(dialog->presets_modified);
}

// Rows with a name that would leave the presets folder start unchecked and cannot be checked
// either: after set_checked(true) the expected values are the same as before. The list handed out
// therefore holds "Good" alone.
TEST_F(TaskParamsTest, ImportListLeavesUnusableNamesUnchecked)
{
    SettingsList imported(nullptr, QString());
    for (const char* name : {"Good", "../evil", "a/b"}) {
        auto* s = new Setting(&imported);
        s->name = name;
        imported.presets.append(s);
    }
    DialogImportExportPresets d(nullptr, 600, 500, settings.get(), &imported);
    ASSERT_EQ(d.list->rows.size(), 3);
    const bool expected[] = {true, false, false};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.list->rows[i]->is_checked(), expected[i]);
        d.list->rows[i]->set_checked(true);
        EXPECT_EQ(d.list->rows[i]->is_checked(), expected[i]);
    }
    // The caller owns the returned list, hence the unique_ptr.
    std::unique_ptr<SettingsList> checked(d.get_checked_presets());
    ASSERT_EQ(checked->presets.size(), 1);
    EXPECT_EQ(checked->presets.first()->name, "Good");
    checked->presets.clear();
}

// Each way of closing must be reported by exactly one of the three signals, as the numbers in each
// row add up to 1. The window's close button counts as a cancel and Escape as a reject, so a
// listener has to handle all three to notice every end of the dialog.
TEST_F(TaskParamsTest, EachCloseRepliesOnce)
{
    const struct {
        const char* how;
        std::function<void(DialogTaskParams&)> close;
        int saves;
        int cancels;
        int rejects;
    } cases[] = {
        {"save", [](DialogTaskParams& d) { d.close_dialog_ok(); }, 1, 0, 0},
        {"cancel", [](DialogTaskParams& d) { d.close_dialog_cancel(); }, 0, 1, 0},
        {"close button", [](DialogTaskParams& d) { d.close(); }, 0, 1, 0},
        {"escape", [](DialogTaskParams& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 0, 0, 1},
    };
    add_task(prores_pcm());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        open();
        c.close(*dialog);
        EXPECT_EQ(saved->count(), c.saves);
        EXPECT_EQ(cancelled->count(), c.cancels);
        EXPECT_EQ(rejected->count(), c.rejects);
        EXPECT_FALSE(dialog->isVisible());
        // The dialog is destroyed and its queued deletions run before the next one is opened on
        // the same original tasks, so nothing left over can add to the next counts.
        dialog.reset();
        flush_deletes();
    }
}

// Ends the dialog with and without saving, and with and without the preference to remember window
// views. The mode and the open or closed state of the groups depend on saving alone; the split
// positions and the panel need both.
TEST_F(TaskParamsTest, UiStateIsStoredOnlyOnSave)
{
    const struct {
        bool remember;
        bool save;
    } cases[] = {{true, true}, {false, true}, {true, false}};
    add_task(prores_pcm());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "remember " << c.remember << " save " << c.save);
        // New settings in each round, so values stored by one round cannot satisfy the next. This
        // destroys the settings the original tasks point to, so their pointers must be moved to
        // the new object before open() copies the tasks.
        settings = std::make_unique<GlobalSettings>();
        settings->edit_task->enable_gpu_pvw = false;
        settings->ui_remember_windows_view_settings = c.remember;
        for (RqTask* t : originals)
            t->global_settings = settings.get();
        open();
        pick(201, 2);
        video()->scale->set_closed(true);
        dialog->main_split->set_ratio(0.3f);
        if (c.save)
            dialog->close_dialog_ok();
        else
            dialog->close_dialog_cancel();
        // Row 2 was picked, which is mode 3. After a cancel the value is still the default 1.
        EXPECT_EQ(settings->edit_task->ui_mode, c.save ? 3u : 1u);
        EXPECT_EQ(settings->has_ui_bool_setting("video_scale_params"), c.save);
        if (c.save) {
            // The stored flag is true for an open group, so the closed scale group reads false.
            // The default passed here is true, so a value that was not stored would fail the
            // check.
            EXPECT_FALSE(settings->get_ui_bool_setting("video_scale_params", true));
        }
        // This group was not touched, yet a save stores it too: the save writes the state of the
        // groups as they stand and not just the changes.
        EXPECT_EQ(settings->has_ui_bool_setting("audio_naming_params"), c.save);
        const bool stored = c.save && c.remember;
        EXPECT_EQ(settings->ui_double_states.contains("edit_task_main_vert_split"), stored);
        EXPECT_EQ(settings->ui_double_states.contains("edit_task_left_horiz_split"), stored);
        EXPECT_EQ(settings->edit_task_panel != nullptr, stored);
        if (stored) {
            EXPECT_NEAR(settings->ui_double_states.get_value("edit_task_main_vert_split", 0), 0.3, 0.02);
        }
        dialog.reset();
        flush_deletes();
    }
}

// The way back of the previous test: false stored for the crop group opens it closed, and the
// scale group, for which nothing is stored, comes up open. Both must be set before open(), as the
// dialog reads them while it is being built or filled.
TEST_F(TaskParamsTest, StoredGroupStatesAndModeAreRestored)
{
    settings->set_ui_bool_setting(false, "video_crop_params");
    settings->edit_task->ui_mode = 2;
    add_task(prores_pcm());
    open();
    EXPECT_EQ(dialog->mode_selector->get_mode(), 2u);
    EXPECT_TRUE(video()->crop->is_closed());
    EXPECT_FALSE(video()->scale->is_closed());
}

TEST_F(TaskParamsTest, SnapshotParamsReachThePreferencesOnlyOnSave)
{
    // The cancel comes first. It has to leave the defaults 0, 1920 and 1080 as they are, and the
    // saving round then starts from them; the other way round, the changed values would hide a
    // cancel that writes.
    for (bool save : {false, true}) {
        SCOPED_TRACE(save);
        DialogSnapshotParams d(nullptr, settings.get());
        // "Fit and Pad" through the popup, as a click would.
        d.ViewCombobox2_Clic(6, d.group->scaling_combo->data_source);
        ASSERT_NE(d.popup, nullptr);
        emit d.popup->viewItemsSubMenuClose(QString(), 6, 2, 0);
        EXPECT_EQ(d.popup, nullptr);
        // The size fields can be typed into with this scaling mode, so this is checked before the
        // texts are entered.
        EXPECT_TRUE(d.group->width_field->is_enabled());
        edtest::type_into(d.group->width_field, "1280");
        edtest::type_into(d.group->height_field, "720");
        if (save)
            d.close_dialog_ok();
        else
            d.close_dialog_cancel();
        EXPECT_EQ(settings->snapshot_scaling_mode, save ? uint32_t(OrvexSnapshot_ScalingMode_FitAndPad) : 0u);
        EXPECT_EQ(settings->snapshot_width, save ? 1280u : 1920u);
        EXPECT_EQ(settings->snapshot_height, save ? 720u : 1080u);
        flush_deletes();
    }
}

// Two tasks with different preset names are neither one preset nor "Custom", so the combo shows
// nothing and the buttons that need one preset, Save and Delete, are off. Import does not depend
// on the tasks and stays on.
TEST_F(TaskParamsTest, TasksFromDifferentPresetsShowNoPresetUntilTheFirstEdit)
{
    add_preset("A");
    add_preset("B");
    add_task(prores_pcm(), [](Setting& s) { s.name = "A"; });
    add_task(h264_pcm(), [](Setting& s) { s.name = "B"; });
    open();
    EXPECT_EQ(dialog->preset_bar->combo->get_current_index(), -1);
    EXPECT_EQ(dialog->preset_bar->get_current_preset_name(), QString());
    EXPECT_FALSE(dialog->preset_bar->btn_save->is_enabled());
    EXPECT_FALSE(dialog->preset_bar->btn_delete->is_enabled());
    EXPECT_TRUE(dialog->preset_bar->btn_import->is_enabled());
    // "Delete" in the mixed state does nothing.
    dialog->ViewPreset_ClicDelete();
    EXPECT_EQ(dialog->ask_dialog, nullptr);

    // One common edit makes both tasks custom: the bar shows it at once, and the save must clear
    // the name of each task, not just of the first.
    pick(7, 1); // scale quality
    EXPECT_EQ(dialog->preset_bar->get_current_preset_name(), "Custom");
    dialog->close_dialog_ok();
    for (RqTask* t : dialog->tasks)
        EXPECT_EQ(t->setting->name, QString());
}

TEST_F(TaskParamsTest, PresetBarAndModeBarLayouts)
{
    ViewPreset bar(nullptr, QRect(0, 0, 400, 90), settings->presets);
    bar.show();
    // The widths fit a room of 63 pixels for each button: 4 * 63 = 252 still takes all four, and
    // 251, 188, 125 and 62 are each one pixel short of four, three, two and one times 63. The
    // buttons give way from the right: Export, then Import, Delete and Save.
    const struct {
        int width;
        bool save, del, import, exp;
    } bars[] = {
        {400, true, true, true, true}, {252, true, true, true, true}, {251, true, true, true, false},
        {188, true, true, false, false}, {125, true, false, false, false}, {62, false, false, false, false},
    };
    for (const auto& c : bars) {
        SCOPED_TRACE(c.width);
        bar.resize(c.width, 90);
        EXPECT_EQ(!bar.btn_save->isHidden(), c.save);
        EXPECT_EQ(!bar.btn_delete->isHidden(), c.del);
        EXPECT_EQ(!bar.btn_import->isHidden(), c.import);
        EXPECT_EQ(!bar.btn_export->isHidden(), c.exp);
    }
    EXPECT_EQ(edtest::combo_items(bar.combo), QStringList{"Custom"});

    ViewParamsAdvancedMode mode(nullptr, QRect(0, 0, 300, 50));
    mode.show();
    // Below a width of 190 the title is dropped and the combo takes the bar less 5 pixels on each
    // side: 189 - 10 = 179. From 190 on the combo starts at 110 and keeps 5 pixels at the right:
    // 190 - 110 - 5 = 75.
    mode.resize(189, 50);
    EXPECT_TRUE(mode.title->isHidden());
    EXPECT_EQ(mode.combo->geometry(), QRect(5, 12, 179, 25));
    mode.resize(190, 50);
    EXPECT_FALSE(mode.title->isHidden());
    EXPECT_EQ(mode.combo->geometry(), QRect(110, 12, 75, 25));
    // Modes run from 1 to 3 and the rows from 0 to 2. A mode out of that range, such as 0 or 7,
    // falls back to the first row, so get_mode then gives 1.
    const struct {
        uint32_t set;
        int index;
        uint32_t get;
    } modes[] = {{0, 0, 1}, {1, 0, 1}, {2, 1, 2}, {3, 2, 3}, {7, 0, 1}};
    for (const auto& c : modes) {
        SCOPED_TRACE(c.set);
        mode.set_mode(c.set);
        EXPECT_EQ(mode.combo->get_current_index(), c.index);
        EXPECT_EQ(mode.get_mode(), c.get);
    }
}

TEST_F(TaskParamsTest, MulticropExportRefusals)
{
    // Builds the edit function for a task with one multicrop item, cropped at the right by the
    // given amount. The value is captured by copy, because the returned function runs after this
    // call has ended.
    const auto multicrop = [](uint32_t right) {
        return [right](Setting& s) {
            s.set_crop_mode(CropModeEffective_Multicrop);
            CropItem item;
            item.crop_3 = right;
            ASSERT_TRUE(s.set_multicrop_items({&item}));
        };
    };
    // Different amounts, 16 and 8, so that the two tasks have no common list of items that could
    // be exported.
    add_task(prores_pcm(), multicrop(16));
    add_task(h264_pcm(), multicrop(8));
    open();
    recorder.answer = QDir(desktop).absoluteFilePath("items.json");
    dialog->ViewMultiCrop_ClicExport();
    EXPECT_EQ(message(), "Error : can't export multicrop items as file for multiple files");
    EXPECT_FALSE(QFile::exists(recorder.answer));

    // A chooser left without answer does nothing.
    recorder.answer.clear();
    // The first message is closed so that the second export starts from a dialog without one.
    dialog->msg_dialog->close_dialog_ok();
    dialog->ViewMultiCrop_ClicExport();
    // The chooser was asked both times, so the refusal for several tasks comes after the user has
    // named a file. The second time there was no name, and nothing was written or shown in the
    // file manager.
    EXPECT_EQ(recorder.captions.size(), 2);
    EXPECT_TRUE(recorder.revealed.isEmpty());
}

// The same rules file is imported into the naming rule for sound and then into the one for video,
// chosen by the flag of the slot. Sound comes first, so the video rule is still empty at that
// point and shows whether the import touched the wrong rule.
TEST_F(TaskParamsTest, ReplacementImportReachesTheChosenNamingRule)
{
    add_task(prores_pcm());
    open();
    const QString path = QDir(desktop).absoluteFilePath("rules.json");
    {
        SettingNamingSrcNameTxtReplaceList rules;
        auto* rule = new SettingNamingSrcNameTxtReplace(&rules);
        rule->find = "pcm";
        rule->replace = "sound";
        rules.set_items({rule});
        ASSERT_TRUE(rules.write_file(path));
    }
    for (bool video : {false, true}) {
        SCOPED_TRACE(video);
        recorder.answer = path;
        dialog->ViewSrcTextReplacement_ClicImport(video);
        // An import replaces the rules of the task, so the dialog asks before it does; without
        // this answer the list would stay as it was.
        ASSERT_NE(dialog->ask_dialog, nullptr);
        dialog->ask_dialog->close_dialog_ok();
        const Setting* s = dialog->tasks.first()->setting;
        const SettingNaming* changed = video ? s->naming_video_hap : s->naming_audio_wav;
        ASSERT_EQ(changed->txt_replace.size(), 1);
        EXPECT_EQ(changed->txt_replace.first()->find, "pcm");
        if (!video) {
            EXPECT_TRUE(s->naming_video_hap->txt_replace.isEmpty());
        }
    }
}

// The preview gets no task until its tab is first shown, then takes the first task of the dialog
// and keeps it when an edit refreshes the views.
TEST_F(TaskParamsTest, PreviewTabBindsTheFirstTaskAndFollowsRefreshes)
{
    add_task(prores_pcm());
    add_task(h264_pcm());
    open();
    ViewTaskPvw* preview = dialog->info_preview->preview;
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->task(), nullptr);
    dialog->info_preview->ViewTabBtnDelegate_Clic(1);
    EXPECT_EQ(dialog->info_preview->get_current_tab(), 1u);
    EXPECT_EQ(preview->task(), dialog->tasks.first());
    EXPECT_EQ(preview->state(), int(PreviewState_DisabledInPreferences));
    pick(7, 2);
    EXPECT_EQ(preview->task(), dialog->tasks.first());
    // The deletion is queued, so the pointer is clear only after the queued deletions have run.
    dialog->delete_preview_later();
    flush_deletes();
    EXPECT_EQ(dialog->info_preview->preview, nullptr);
    // A refresh after the preview went needs nothing of it.
    pick(7, 1);
    dialog->close_dialog_ok();
    EXPECT_EQ(saved->count(), 1);
}

// Deleting is refused first and accepted second. The refusal must leave the file, the acceptance
// must remove it and also clear the name in the open task at once, without waiting for a save;
// otherwise the task would name a preset that no longer exists.
TEST_F(TaskParamsTest, DeletingTheShownPresetAsksThenClearsTheNames)
{
    add_preset("Fast");
    add_task(prores_pcm(), [](Setting& s) { s.name = "Fast"; });
    open();
    EXPECT_EQ(dialog->preset_bar->get_current_preset_name(), "Fast");
    EXPECT_TRUE(dialog->preset_bar->btn_delete->is_enabled());
    const QString file =
        settings->presets->find_preset("Fast")->get_preset_filepath(settings->presets->presets_folder);
    ASSERT_TRUE(QFile::exists(file));

    dialog->ViewPreset_ClicDelete();
    ASSERT_NE(dialog->ask_dialog, nullptr);
    EXPECT_EQ(dialog->ask_dialog->message->text(), "Do you really want to delete preset 'Fast' (it can't be cancel)");
    dialog->ask_dialog->close_dialog_cancel();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(dialog->presets_modified);

    dialog->ViewPreset_ClicDelete();
    dialog->ask_dialog->close_dialog_ok();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(dialog->presets_modified);
    EXPECT_EQ(dialog->preset_bar->get_current_preset_name(), "Custom");
    EXPECT_EQ(dialog->tasks.first()->setting->name, QString());
}

// The preview's signals are emitted by hand, since the test has no GPU view with buttons to click.
// One request opens the snapshot parameters, the other shows a text in the dialog's message
// window, whose height is checked as well.
TEST_F(TaskParamsTest, SnapshotRequestsOfThePreview)
{
    add_task(prores_pcm());
    open();
    ViewTaskPvw* preview = dialog->info_preview->preview;
    emit preview->ViewTaskPvwDelegate_ShowSnapshotParams();
    ASSERT_NE(dialog->snapshot_dialog, nullptr);
    EXPECT_TRUE(dialog->snapshot_dialog->isVisible());
    EXPECT_EQ(dialog->snapshot_dialog->windowTitle(), "Snapshot Params");
    emit preview->ViewTaskPvwDelegate_ShowInfoMsgSnapshot("Snapshot written");
    EXPECT_EQ(message(), "Snapshot written");
    EXPECT_EQ(dialog->msg_dialog->height(), 125);
}

// With several tasks most notes give way to "multiple input tasks". The crop note is an exception
// when the crop result is the same for all: the first task's note then holds for each of them. The
// codec note stays general in the same state.
TEST_F(TaskParamsTest, CommonCropResultShowsTheFirstTasksCropNote)
{
    // Two sources of one size in one crop: the crop results are common.
    add_task(prores_pcm());
    add_task(h264_pcm());
    open();
    pick(20, 1); // edges
    ASSERT_TRUE(dialog->task_list->is_crop_result_common());
    EXPECT_EQ(video()->crop->crop_message->get_text(), dialog->tasks.first()->crop_note);
    EXPECT_EQ(video()->main->info_codec->get_text(), "multiple input tasks");
}

// An automatic split proposes a new list of crop items, and the dialog asks before it replaces the
// present one. The refusal comes first, so the single item of the fresh multicrop mode can be seen
// to survive before the second round replaces it.
TEST_F(TaskParamsTest, AutosplitAsksBeforeReplacingTheCropItems)
{
    add_task(prores_pcm());
    open();
    pick(20, 4); // multicrop
    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        dialog->ViewMultiCrop_ClicAutoSplit();
        ASSERT_NE(dialog->autosplit_dialog, nullptr);
        ASSERT_FALSE(dialog->autosplit_dialog->get_crop_items().isEmpty());
        // Read now, because the split dialog is gone once the question has been answered,
        // whichever answer it was.
        const int count = dialog->autosplit_dialog->get_crop_items().size();
        dialog->apply_autosplit_result();
        ASSERT_NE(dialog->ask_dialog, nullptr);
        EXPECT_EQ(dialog->ask_dialog->height(), 120);
        if (accept)
            dialog->ask_dialog->close_dialog_ok();
        else
            dialog->ask_dialog->close_dialog_cancel();
        EXPECT_EQ(dialog->autosplit_dialog, nullptr);
        bool differ = false;
        const int items = dialog->task_list->get_crop_items(differ).size();
        if (accept) {
            EXPECT_EQ(items, count);
        } else {
            EXPECT_EQ(items, 1);
        }
    }
}

namespace {

// Values away from the defaults for every parameter the pages show, with
// `shift` picking another set (0 or 1).
void away_from_defaults(Setting& s, uint32_t shift)
{
    s.vid_enable_smart_render = false;
    s.vid_alpha_mode = VideoSetting_CodecAlphaMode_NeverAlpha;
    s.vid_codec_hap = shift ? HAPCodec_HAPQ : HAPCodec_HAP;
    s.vid_hap_quality = VideoSetting_HapQuality_Slow - shift;
    s.vid_chunks = 4 + shift;
    s.vid_fps_mode = VideoSetting_FpsMode_Custom;
    s.vid_fps_custom = VideoSetting_FpsCustom_30 + shift;
    s.vid_alpha_conversion = VideoSetting_AlphaConversion_Straight - shift;
    s.vid_transform_mode = 1 + shift;
    s.vid_scale_mode = ScaleMode_Custom;
    // With the ratio linked, one side would follow the other. The second set, 644 x 364, does not
    // have the ratio of 640 x 360, so the two sides must be independent.
    s.vid_enable_scale_link_ratio = false;
    // Steps of 4 keep both sizes multiples of 4, as the conform switch set further down asks for:
    // 640 and 644, 360 and 364.
    s.vid_scale_width = 640 + shift * 4;
    s.vid_scale_height = 360 + shift * 4;
    s.vid_scale_screen_width = 1280 + shift * 8;
    s.vid_scale_screen_height = 720 + shift * 8;
    s.vid_scale_quality = VideoSetting_ScaleQuality_Slow - shift;
    s.vid_scale_conform_mult_4 = true;
    s.metadata_tc_mode = MetadataSetting_TcMode_Overwrite - shift;
    s.metadata_tc_force_drop_frame = false;
    s.metadata_start_tc_force = shift ? "02:00:00:00" : "01:00:00:00";
    s.metadata_write_crop_box_metadata = false;
    s.aud_frequency = AudioSetting_Frequency_44100;
    s.aud_quantif = AudioSetting_Quantif_24 + shift;
    s.aud_gain_mode = AudioSetting_GainMode_Loudness - shift;
    s.aud_set_gain_val = 3.0f + float(shift);
    s.aud_true_peak_val = -1.0f - float(shift);
    s.aud_target_loudness_val = -16.0f - float(shift);
    s.aud_embed_in_hap = false;
    s.aud_write_wav_file = true;
    s.aud_write_multi_mono_file = true;
    s.aud_multi_mono_suffix = AudioSetting_MultiMonoSuffix_ChannelNumbers;
    s.aud_ignore_silent_track = true;
    // The sound files get a naming rule of their own, so that the loop below has two separate
    // rules to fill.
    s.nam_use_video_hap_for_wav = false;
    for (SettingNaming* rule : {s.naming_video_hap, s.naming_audio_wav}) {
        rule->folder_mode = SettingNaming_FolderMode__CustomFolder;
        rule->keep_folder_hierarchy_mode = Orvex_KeepFolderHierarchyMode__KeepParentFolders + shift;
        rule->nb_src_folders_to_keep_ignore = 2 + shift;
        rule->custom_folder = QString("/tmp/out%1").arg(shift);
        rule->naming_mask = QString("[src_name]_%1").arg(shift);
        rule->enabled_txt_replace = true;
        rule->space_char_process = Orvex_SpaceCharProcess__Remove + shift;
        rule->force_upper_case = true;
        rule->keep_versioning_at_end = true;
        SettingNamingSrcNameTxtReplace replace;
        replace.find = QString("a%1").arg(shift);
        replace.replace = "b";
        rule->set_txt_replace_items({&replace});
    }
}

} // namespace

// Saves without a single edit. With one task each value passes through its control and back; with
// two tasks that differ the controls cannot show one value, and the save must then leave each
// task's own. The three cases are the first set alone, the second alone and both together.
TEST_F(TaskParamsTest, SavingWhatThePagesShowKeepsEveryParameter)
{
    // One task: each value goes to its view and comes back from it. Two
    // tasks differing everywhere: each keeps its own values.
    const std::vector<std::vector<uint32_t>> cases = {{0}, {1}, {0, 1}};
    for (const std::vector<uint32_t>& shifts : cases) {
        SCOPED_TRACE(shifts.size());
        for (const uint32_t shift : shifts)
            add_task(prores_pcm(), [shift](Setting& s) { away_from_defaults(s, shift); });
        open();
        dialog->close_dialog_ok();
        // Checked with ASSERT because the loop indexes both lists by the same position.
        ASSERT_EQ(dialog->tasks.size(), originals.size());
        for (qsizetype i = 0; i < originals.size(); ++i) {
            const Setting& before = *originals[i]->setting;
            const Setting& after = *dialog->tasks[i]->setting;
            EXPECT_TRUE(after.is_equal(before)) << "task " << i;
        }
        // Each case clears up after itself in the order TearDown uses, dialog first, but keeps the
        // settings for the next case.
        dialog.reset();
        qDeleteAll(originals);
        originals.clear();
        flush_deletes();
    }
}

namespace {

// What a save may change of a task: its element in the render-queue file
// (parameter set, source interpretation, outputs) and the expression texts
// typed beside the numbers, which that file leaves out.
QString stored_state(RqTask& task)
{
    QString text;
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(true);
    task.write_xml(writer);
    const Setting& s = *task.setting;
    const MediaSrcInterpretation& interpret = *task.main_input->interpretation;
    QStringList exprs = {s.vid_chunks_eval_str, s.vid_scale_width_eval_str, s.vid_scale_height_eval_str,
                         s.vid_scale_screen_width_eval_str, s.vid_scale_screen_height_eval_str,
                         s.aud_set_gain_val_eval_str, s.aud_true_peak_val_eval_str,
                         s.aud_target_loudness_val_eval_str, interpret.custom_fps_eval_str};
    for (const CropItem* item : s.crop_items)
        exprs << item->crop_1_eval_str << item->crop_2_eval_str << item->crop_3_eval_str << item->crop_4_eval_str;
    return text + "\nexpressions: " + exprs.join(" | ");
}

struct HiddenValuesCase {
    const char* name;
    // Gives task `shift` (0, 1, ...) its own values.
    void (*edit)(RqTask& task, uint32_t shift);
};

} // namespace

// Each case opens three tasks and saves them unedited. Controls that are hidden or disabled by a
// mode still hold some value, and a save that wrote it back would give all tasks the same one.
// That loss is easy to overlook, as it shows when the user later returns to the mode.
TEST_F(TaskParamsTest, SavingSeveralTasksUneditedKeepsTheValuesTheirModesHide)
{
    // Every task holds its own value everywhere, the values that its modes
    // hide or disable included; the modes are common or differ by case.
    const HiddenValuesCase cases[] = {
        {"custom scale: screen sizes",
         [](RqTask& t, uint32_t shift) {
             Setting& s = *t.setting;
             s.vid_scale_mode = ScaleMode_Custom;
             s.vid_scale_screen_width = 1280 + shift * 8;
             s.vid_scale_screen_height = 720 + shift * 8;
             // The text evaluates to the number beside it: for task 2 it is 1280+16, and the width
             // is 1280 + 2 * 8 = 1296.
             s.vid_scale_screen_width_eval_str = QString("1280+%1").arg(shift * 8);
         }},
        {"fit to screen: custom sizes",
         [](RqTask& t, uint32_t shift) {
             Setting& s = *t.setting;
             s.vid_scale_mode = ScaleMode_FitToScreen;
             s.vid_scale_width = 640 + shift * 4;
             s.vid_scale_height = 360 + shift * 4;
             s.vid_scale_height_eval_str = QString("360+%1").arg(shift * 4);
         }},
        {"fit to screen width and height: the other side",
         [](RqTask& t, uint32_t shift) {
             Setting& s = *t.setting;
             // Task 0 fits to the width, tasks 1 and 2 to the height, so each mode leaves one of
             // the two screen sizes unused and another one for the other tasks.
             s.vid_scale_mode = shift ? ScaleMode_FitToScreenHeight : ScaleMode_FitToScreenWidth;
             s.vid_scale_screen_width = 1024 + shift * 8;
             s.vid_scale_screen_height = 576 + shift * 8;
         }},
        {"source size: every size",
         [](RqTask& t, uint32_t shift) {
             Setting& s = *t.setting;
             s.vid_scale_mode = shift ? ScaleMode_HalfRes : ScaleMode_MatchSource;
             s.vid_scale_width = 800 + shift * 4;
             s.vid_scale_screen_width = 1000 + shift * 4;
             s.vid_scale_screen_height = 500 + shift * 4;
         }},
        {"one custom, one fit to screen",
         [](RqTask& t, uint32_t shift) {
             Setting& s = *t.setting;
             s.vid_scale_mode = shift ? ScaleMode_FitToScreen : ScaleMode_Custom;
             s.vid_scale_width = 640 + shift * 4;
             s.vid_scale_height = 360 + shift * 4;
             s.vid_scale_screen_width = 1280 + shift * 8;
             s.vid_scale_screen_height = 720 + shift * 8;
         }},
        {"frame rate of the source: custom rates",
         [](RqTask& t, uint32_t shift) {
             t.setting->vid_fps_mode = VideoSetting_FpsMode_SameAsSource;
             t.setting->vid_fps_custom = VideoSetting_FpsCustom_30 + shift;
             t.main_input->interpretation->interpret_fps = VideoSetting_SrcInterpretFps_SameAsSource;
             t.main_input->interpretation->custom_fps = 20.0 + shift;
             t.main_input->interpretation->custom_fps_eval_str = QString("20+%1").arg(shift);
         }},
        {"one custom rate, one source rate",
         [](RqTask& t, uint32_t shift) {
             t.setting->vid_fps_mode = shift ? VideoSetting_FpsMode_SameAsSource : VideoSetting_FpsMode_Custom;
             t.setting->vid_fps_custom = VideoSetting_FpsCustom_30 + shift;
             t.main_input->interpretation->interpret_fps =
                 shift ? VideoSetting_SrcInterpretFps_SameAsSource : VideoSetting_SrcInterpretFps_Custom;
             t.main_input->interpretation->custom_fps = 20.0 + shift;
         }},
        {"snappy off, alpha-only codec: chunks and quality",
         [](RqTask& t, uint32_t shift) {
             Setting& s = *t.setting;
             // Task 0 has both reasons to disable controls, snappy off and the codec for alpha
             // alone, while tasks 1 and 2 have neither. The chunk counts are 4, 8 and 12.
             s.vid_enable_snappy = shift != 0;
             s.vid_chunks = 4 + shift * 4;
             s.vid_chunks_eval_str = QString("4+%1").arg(shift * 4);
             s.vid_codec_hap = shift ? HAPCodec_HAP : HAPCodec_HAPAlphaOnlyFromLuma;
             s.vid_hap_quality = VideoSetting_HapQuality_Slow - shift;
         }},
        {"no gain: every gain value",
         [](RqTask& t, uint32_t shift) {
             Setting& s = *t.setting;
             s.aud_gain_mode = AudioSetting_GainMode_None;
             s.aud_set_gain_val = 3.0f + float(shift);
             s.aud_set_gain_val_eval_str = QString("3+%1").arg(shift);
             s.aud_true_peak_val = -1.0f - float(shift);
             s.aud_target_loudness_val = -16.0f - float(shift);
         }},
        {"set gain and true peak: the other values",
         [](RqTask& t, uint32_t shift) {
             Setting& s = *t.setting;
             s.aud_gain_mode = shift ? AudioSetting_GainMode_TruePeak : AudioSetting_GainMode_SetGain;
             s.aud_set_gain_val = 3.0f + float(shift);
             s.aud_true_peak_val = -1.0f - float(shift);
             s.aud_target_loudness_val = -16.0f - float(shift);
             s.aud_target_loudness_val_eval_str = QString("-16-%1").arg(shift);
         }},
        {"no multi-mono files: suffix",
         [](RqTask& t, uint32_t shift) {
             Setting& s = *t.setting;
             s.aud_write_wav_file = true;
             s.aud_write_multi_mono_file = shift != 0;
             s.aud_multi_mono_suffix = shift ? AudioSetting_MultiMonoSuffix_ChannelNames
                                             : AudioSetting_MultiMonoSuffix_ChannelNumbers;
         }},
        {"folders beside the source: custom folders",
         [](RqTask& t, uint32_t shift) {
             for (SettingNaming* rule : {t.setting->naming_video_hap, t.setting->naming_audio_wav}) {
                 // The custom folder and the replacement rules are both out of use here, the first
                 // through the folder mode and the second through its switch, yet both belong to
                 // what is stored.
                 rule->folder_mode = SettingNaming_FolderMode__SourceFolder;
                 rule->custom_folder = QString("/tmp/out%1").arg(shift);
                 rule->enabled_txt_replace = false;
                 SettingNamingSrcNameTxtReplace replace;
                 replace.find = QString("a%1").arg(shift);
                 rule->set_txt_replace_items({&replace});
             }
         }},
        {"edge crops",
         [](RqTask& t, uint32_t shift) {
             Setting& s = *t.setting;
             s.set_crop_mode(CropModeEffective_EdgesCrop);
             s.set_crop_left(8 + shift * 4);
             s.set_crop_right(16 + shift * 4);
             // The text and the value agree: for task 2 the text is 4*3 and the value 4 * (2 + 1)
             // = 12.
             s.set_crop_bottom_eval_str(QString("4*%1").arg(shift + 1));
             s.set_crop_bottom(4 * (shift + 1));
         }},
        {"autocrop: the crop item behind it",
         [](RqTask& t, uint32_t shift) {
             Setting& s = *t.setting;
             // The width is set while a mode that uses it is active, then the mode changes to
             // automatic cropping. This leaves a crop item with its own width, 320, 324 or 328,
             // behind a mode that does not show it.
             s.set_crop_mode(CropModeEffective_OriginAndSize);
             s.set_crop_width(320 + shift * 4);
             s.set_crop_mode(CropModeEffective_Autocrop);
             s.vid_auto_crop_top = shift != 0;
         }},
        {"multicrop and no crop: the items and the transform",
         [](RqTask& t, uint32_t shift) {
             Setting& s = *t.setting;
             s.set_crop_mode(CropModeEffective_OriginAndSize);
             s.set_crop_left(4 + shift * 4);
             // Task 1 has no crop and the others are in multicrop, so the tasks agree neither on
             // the mode nor on the items, and the transform differs as well with 1, 2 and 3.
             s.set_crop_mode(shift == 1 ? CropModeEffective_NoCrop : CropModeEffective_Multicrop);
             s.vid_transform_mode = 1 + shift;
         }},
        {"one screen-ratio crop, one origin-and-size crop",
         [](RqTask& t, uint32_t shift) {
             Setting& s = *t.setting;
             s.set_crop_mode(shift ? CropModeEffective_OriginAndSize : CropModeEffective_ScreenRatio);
             s.set_crop_screen_width(1600 + shift * 4);
             s.set_crop_width(1600 + shift * 4);
             s.vid_crop_scale_to_screen_res = shift == 0;
         }},
    };
    for (const HiddenValuesCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t shift : {0u, 1u, 2u}) {
            // The base values come in two sets, so task 2 starts from the same set as task 0; the
            // edit of the case then gives it its own. That edit runs after add_task has validated,
            // hence the second validation.
            RqTask* task = add_task(prores_pcm(), [shift](Setting& s) { away_from_defaults(s, shift % 2); });
            c.edit(*task, shift);
            validate_task(*task);
        }
        // As handed to the dialog: a task's copy drops the expression texts
        // of the chunk count and the scale sizes.
        QStringList before;
        for (RqTask* task : originals) {
            RqTask copy(*task);
            before << stored_state(copy);
        }
        open();
        dialog->close_dialog_ok();
        ASSERT_EQ(dialog->tasks.size(), originals.size());
        for (qsizetype i = 0; i < originals.size(); ++i) {
            // Two comparisons, as they cover different things: is_equal judges the parameter set,
            // while the stored state also takes in the source interpretation, the outputs and the
            // expression texts.
            EXPECT_TRUE(dialog->tasks[i]->setting->is_equal(*originals[i]->setting)) << "task " << i;
            EXPECT_EQ(stored_state(*dialog->tasks[i]).toStdString(), before[i].toStdString()) << "task " << i;
        }
        dialog.reset();
        qDeleteAll(originals);
        originals.clear();
        flush_deletes();
    }
}

// Here the mode does change, by one pick for both tasks. The mode must reach both, while the
// values that belong to it and differ between the tasks stay as they were: for "fit to screen"
// task 0 keeps 1280 x 720 and task 1 keeps 1288 x 728.
TEST_F(TaskParamsTest, SwitchingSeveralTasksToAModeKeepsTheValuesItUses)
{
    // Each task holds its own value for a mode none of them is in; picking
    // that mode for all shows them as multiple values and keeps them.
    const struct {
        const char* name;
        uint32_t tag;
        // Serves as the row to pick and as the mode expected in the task afterwards, so for these
        // five combos the rows follow the values of the enumeration.
        int index;
        void (*prepare)(RqTask&, uint32_t shift);
        // QVariant lets one table compare sizes, numbers and enumeration values alike.
        QVariant (*value)(const RqTask&);
        uint32_t (*mode)(const RqTask&);
    } cases[] = {
        {"fit to screen", 6, ScaleMode_FitToScreen,
         [](RqTask& t, uint32_t shift) {
             t.setting->vid_scale_mode = ScaleMode_Custom;
             t.setting->vid_scale_screen_width = 1280 + shift * 8;
             t.setting->vid_scale_screen_height = 720 + shift * 8;
         },
         [](const RqTask& t) {
             return QVariant(QSize(int(t.setting->vid_scale_screen_width), int(t.setting->vid_scale_screen_height)));
         },
         [](const RqTask& t) { return uint32_t(t.setting->vid_scale_mode); }},
        {"custom scale", 6, ScaleMode_Custom,
         [](RqTask& t, uint32_t shift) {
             t.setting->vid_scale_mode = ScaleMode_FitToScreen;
             t.setting->vid_scale_width = 640 + shift * 4;
             t.setting->vid_scale_height = 360 + shift * 4;
         },
         [](const RqTask& t) {
             return QVariant(QSize(int(t.setting->vid_scale_width), int(t.setting->vid_scale_height)));
         },
         [](const RqTask& t) { return uint32_t(t.setting->vid_scale_mode); }},
        {"custom frame rate", 4, VideoSetting_FpsMode_Custom,
         [](RqTask& t, uint32_t shift) {
             t.setting->vid_fps_mode = VideoSetting_FpsMode_SameAsSource;
             t.setting->vid_fps_custom = VideoSetting_FpsCustom_30 + shift;
         },
         [](const RqTask& t) { return QVariant(t.setting->vid_fps_custom); },
         [](const RqTask& t) { return t.setting->vid_fps_mode; }},
        {"source at a custom rate", 400, VideoSetting_SrcInterpretFps_Custom,
         [](RqTask& t, uint32_t shift) {
             t.main_input->interpretation->interpret_fps = VideoSetting_SrcInterpretFps_SameAsSource;
             t.main_input->interpretation->custom_fps = 20.0 + shift;
         },
         [](const RqTask& t) { return QVariant(t.main_input->interpretation->custom_fps); },
         [](const RqTask& t) { return t.main_input->interpretation->interpret_fps; }},
        {"true peak gain", 106, AudioSetting_GainMode_TruePeak,
         [](RqTask& t, uint32_t shift) {
             t.setting->aud_gain_mode = AudioSetting_GainMode_None;
             t.setting->aud_true_peak_val = -1.0f - float(shift);
         },
         [](const RqTask& t) { return QVariant(t.setting->aud_true_peak_val); },
         [](const RqTask& t) { return t.setting->aud_gain_mode; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantList own;
        for (uint32_t shift : {0u, 1u}) {
            RqTask* task = add_task(prores_pcm());
            c.prepare(*task, shift);
            validate_task(*task);
            // Read from the original before the dialog opens, after validation, so a value changed
            // by validation is not taken for a loss in the dialog.
            own << c.value(*task);
        }
        open();
        pick(c.tag, c.index);
        dialog->close_dialog_ok();
        ASSERT_EQ(dialog->tasks.size(), 2);
        for (qsizetype i = 0; i < 2; ++i) {
            EXPECT_EQ(c.mode(*dialog->tasks[i]), uint32_t(c.index)) << "task " << i;
            EXPECT_EQ(c.value(*dialog->tasks[i]), own[i]) << "task " << i;
        }
        dialog.reset();
        qDeleteAll(originals);
        originals.clear();
        flush_deletes();
    }
}

// Each case types a bad text and then a good one into a real field. The bad texts cover a division
// by zero, values outside the range, such as 60 where -50 to 50 is allowed, and "4*", which ends
// after two characters where an operand is still due.
TEST_F(TaskParamsTest, FieldErrorStaysShownAfterTheDialogRefillsTheField)
{
    // Return ends the edit, the dialog writes the tasks and fills every field
    // again; the error picto and its message must survive that refill until
    // a good value is typed.
    const struct {
        const char* name;
        uint32_t tab;
        uint32_t combo_tag; // 0: no pick needed to show the field
        int combo_index;
        ViewSpinBoxEvalBase* (*box)(const DialogTaskParams&);
        const char* typed;
        const char* tooltip;
        const char* corrected;
    } cases[] = {
        {"crop edge", 0, 20, 1,
         [](const DialogTaskParams& d) -> ViewSpinBoxEvalBase* {
             return d.params_tabs->video_page->crop->crop_values->spin_left;
         },
         "1/0", "Fail to evaluate (divide by zero ?)", "8"},
        {"set gain", 1, 106, AudioSetting_GainMode_SetGain,
         [](const DialogTaskParams& d) -> ViewSpinBoxEvalBase* {
             return d.params_tabs->audio_page->gain_group->spin_gain;
         },
         "60", "Out of range value : 60 not in range -50 -> 50", "-3"},
        {"max chunks out of range", 0, 0, 0,
         [](const DialogTaskParams& d) -> ViewSpinBoxEvalBase* {
             return d.params_tabs->video_page->main->spin_chunks;
         },
         "100", "Out of range value : 100 not in range 1 -> 64", "4"},
        {"max chunks syntax", 0, 0, 0,
         [](const DialogTaskParams& d) -> ViewSpinBoxEvalBase* {
             return d.params_tabs->video_page->main->spin_chunks;
         },
         "4*", "Fail to evaluate at character 2", "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        add_task(prores_pcm());
        open();
        // Clicks and keys set the focus only in an active window, so the test waits for that
        // before it goes on.
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        pick(201, 2); // Expert: every group, opened
        for (ViewClosableParams* g : video()->groups() + dialog->params_tabs->audio_page->groups())
            g->set_closed(false);
        // The tab and the group come first and the pick last: the field of a gain or crop mode
        // appears once that mode is chosen, and it must be visible to be clicked.
        dialog->params_tabs->set_current_tab(c.tab);
        dialog->relayout();
        if (c.combo_tag != 0)
            pick(c.combo_tag, c.combo_index);
        ViewSpinBoxEvalBase* box = c.box(*dialog);
        ASSERT_TRUE(box->isVisible());

        // Acts as a user would: click for the focus, clear the field, type and press Return.
        // Return is what ends the edit and makes the dialog write the tasks and fill the fields
        // again. `box` is captured by value, so it stays good for both calls.
        const auto type = [box](const QString& text) {
            QTest::mouseClick(box->entry, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
            EXPECT_TRUE(QTest::qWaitFor([box] { return box->entry->hasFocus(); }, 2000));
            box->entry->selectAll();
            QTest::keyClick(box->entry, Qt::Key_Backspace);
            QTest::keyClicks(box->entry, text);
            QTest::keyClick(box->entry, Qt::Key_Return);
        };
        type(c.typed);
        EXPECT_TRUE(QTest::qWaitFor([box] { return box->picto->isVisible(); }, 2000));
        EXPECT_EQ(box->picto->toolTip(), c.tooltip);
        // The faulty text stays in the field as typed, so the user can correct it instead of
        // finding the old value there.
        EXPECT_EQ(box->get_expression(), c.typed);

        type(c.corrected);
        EXPECT_TRUE(QTest::qWaitFor([box] { return box->picto->isHidden(); }, 2000));
        EXPECT_EQ(box->entry->text(), c.corrected);

        dialog.reset();
        qDeleteAll(originals);
        originals.clear();
        flush_deletes();
    }
}

TEST_F(TaskParamsTest, EditsKeepThePagePosition)
{
    // Every edit lays the page out again; what the user scrolled to stays
    // under the pointer, and the content stays where the scroll bar says.
    add_task(prores_pcm());
    open();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    pick(201, 2); // Expert: every group
    for (ViewClosableParams* g : video()->groups())
        g->set_closed(false);
    dialog->relayout();
    ViewTaskParamVideoHap* page = video();
    QScrollBar* bar = page->scroll_area->verticalScrollBar();
    // The distance of a control from the top edge of the visible part of the page. 0 means it
    // touches that edge, and a change means that the content moved under the user's eyes.
    const auto shown_at = [page](const QWidget* w) { return w->mapTo(page->scroll_area->viewport(), QPoint()).y(); };

    // The scale group at the top of the view, then another scale mode.
    page->set_scroll_pos(page->scale->y());
    const int scale_scroll = bar->value();
    // If the page stood at 0, a layout that jumps back to the top would go unnoticed, so the test
    // needs a real offset to prove anything.
    ASSERT_GT(scale_scroll, 0);
    ASSERT_EQ(shown_at(page->scale), 0);
    pick(6, 1);
    EXPECT_EQ(bar->value(), scale_scroll);
    // The bar and the content are moved separately, so both are checked: a bar at 300 must go with
    // content at -300.
    EXPECT_EQ(page->content->y(), -bar->value());
    EXPECT_EQ(shown_at(page->scale), 0);

    // Tab out of a crop field well inside the view.
    pick(20, 1); // edges
    // Leaves the group 100 pixels below the upper edge. Moving the focus may scroll a field into
    // view, and with the field well inside there is no need for that. The position is read anew,
    // since the pick before it has laid out the page again.
    page->set_scroll_pos(page->crop->y() - 100);
    const int crop_scroll = bar->value();
    const int crop_at = shown_at(page->crop);
    ASSERT_GT(crop_scroll, 0);
    ViewSpinBoxIntEval* left = page->crop->crop_values->spin_left;
    QTest::mouseClick(left->entry, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([left] { return left->entry->hasFocus(); }, 2000));
    left->entry->selectAll();
    QTest::keyClicks(left->entry, "16");
    // Tab both ends the edit, which lays the page out, and moves the focus to the next field. The
    // value 16 must have reached the task, and neither step may have moved the page.
    QTest::keyClick(left->entry, Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitFor([left] { return !left->entry->hasFocus(); }, 2000));
    EXPECT_EQ(dialog->tasks.first()->setting->get_crop_left(), 16u);
    EXPECT_EQ(bar->value(), crop_scroll);
    EXPECT_EQ(page->content->y(), -bar->value());
    EXPECT_EQ(shown_at(page->crop), crop_at);
}

// For each mode the controls seen in a very large window are collected first; the smaller sizes
// must then show the same ones, none of them cut. This runs through 3 modes, 6 sizes and 8
// combinations of tabs.
TEST_F(TaskParamsTest, EveryControlShowsWholeAtTheDefaultSizesAndAtTheMinimum)
{
    add_task(prores_pcm());
    open();
    const QSize minimum = dialog->minimumSize();
    ASSERT_GT(minimum.width(), 0);
    ASSERT_GT(minimum.height(), 0);
    // What the main window gives the dialog on common screens (the screen's
    // free area less a title bar), the size of these tests, the minimum, and
    // a size asked below it.
    const QList<QSize> sizes = {QSize(1280, 994), QSize(1366, 738), QSize(1600, 900), QSize(1920, 1050), minimum,
                                QSize(400, 300)};
    // The three bits of `tabs` choose the tab of three views: 5 is 101 in binary, so the
    // parameters and the mapping show their second tab and the information its first. The queued
    // deletions run at the end, so that replaced widgets are not counted as controls.
    const auto lay_out = [this](QSize size, int tabs) {
        dialog->params_tabs->set_current_tab(tabs & 1);
        dialog->info_preview->set_current_tab((tabs >> 1) & 1);
        dialog->mapping_interpret->set_current_tab((tabs >> 2) & 1);
        dialog->resize(size);
        dialog->relayout();
        flush_deletes();
    };
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        pick(201, mode);
        for (ViewClosableParams* g : video()->groups() + dialog->params_tabs->audio_page->groups())
            g->set_closed(false);
        // Every tab of the three tab views, at a size where nothing lacks room.
        QList<QSet<const QWidget*>> reference;
        for (int tabs = 0; tabs < 8; ++tabs) {
            lay_out(QSize(2560, 1440), tabs);
            reference << shown_controls(dialog.get());
        }
        for (const QSize size : sizes) {
            SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
            for (int tabs = 0; tabs < 8; ++tabs) {
                lay_out(size, tabs);
                // A size asked below the minimum, such as 400 x 300, has to be raised to it. The
                // checks after this then run at the minimum.
                EXPECT_GE(dialog->width(), minimum.width());
                EXPECT_GE(dialog->height(), minimum.height());
                const QSet<const QWidget*> shown = shown_controls(dialog.get());
                QStringList missing;
                for (const QWidget* w : reference[tabs]) {
                    if (!shown.contains(w))
                        missing << control_name(w);
                }
                EXPECT_TRUE(missing.isEmpty()) << "tabs " << tabs << ": " << missing.join("\n").toStdString();
                const QStringList cut = cut_controls(dialog.get());
                EXPECT_TRUE(cut.isEmpty()) << "tabs " << tabs << ": " << cut.join("\n").toStdString();
            }
            // The preview's bar of buttons at the preview's width (these
            // tests have no GPU view, under which it lies).
            ViewTaskPvw* preview = dialog->info_preview->preview;
            ViewPvwTaskBottomControls* controls = preview->controls();
            controls->setGeometry(0, 0, preview->width(), controls->height());
            controls->relayout();
            // Direct children only, because their geometry is relative to the bar itself and can
            // be compared with its rectangle.
            for (const QWidget* c : controls->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                EXPECT_TRUE(c->isVisibleTo(controls)) << control_name(c).toStdString();
                EXPECT_TRUE(controls->rect().contains(c->geometry())) << control_name(c).toStdString();
            }
        }
    }
}

// Every field of the table that the task list edits has one control of the
// dialog, and the dialog links nothing else by a field's name.
TEST(TaskParamsLinks, EveryEditedFieldOfTheTableIsLinkedOnce)
{
    QStringList expected;
    for (const SettingField& field : setting_fields()) {
        if (field.edit != FieldEdit::None)
            expected << QLatin1String(field.key);
    }
    QStringList linked = dialog_task_params_linked_fields();
    for (const QString& key : expected)
        EXPECT_EQ(linked.count(key), 1) << key.toStdString() << " must be linked to one control of the dialog";
    for (const QString& key : linked)
        EXPECT_TRUE(expected.contains(key)) << key.toStdString() << " is linked but not an edited field";
}

// The naming group with "Src name text replacement" on: a click on one of
// its switches gives that switch the keyboard focus, Tab and Shift+Tab go
// through the group's controls in the order they are shown (never to Max
// Chunks at the top of the page and back), Space toggles the focused switch,
// and the "Keep versioning at end" switch shows its whole label.
TEST_F(TaskParamsTest, TabGoesThroughTheNamingGroupInItsOrder)
{
    add_task(prores_pcm(), [](Setting& s) { s.naming_video_hap->enabled_txt_replace = true; });
    open();
    pick(201, 2); // Expert: the naming group is shown
    for (ViewClosableParams* g : video()->groups())
        g->set_closed(false);
    dialog->relayout();
    flush_deletes();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    ViewVideoNamingParams* naming = video()->naming;
    ViewSrcTextReplacement* replace = naming->txt_replace;
    ASSERT_TRUE(replace->cb_replace->is_checked());
    ViewCheckbox* keep = naming->cb_keep_versioning;
    ASSERT_TRUE(keep->isVisible());
    EXPECT_TRUE(keep->label()->isVisible());
    EXPECT_EQ(keep->label()->text(), "Keep versioning at end");
    EXPECT_TRUE(cut_part(keep->label()).isEmpty()) << cut_part(keep->label()).toStdString();
    EXPECT_TRUE(keep->rect().contains(keep->label()->geometry()));

    // The click near the left edge toggles the switch and takes the focus, and the walk with Tab
    // starts from there.
    QTest::mouseClick(replace->cb_upper, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(QApplication::focusWidget(), replace->cb_upper);
    EXPECT_TRUE(replace->cb_upper->is_checked());

    QWidget* const max_chunks = video()->main->spin_chunks->entry;
    const QList<QWidget*> forward = {replace->list->scroll_area, keep};
    for (QWidget* expected : forward) {
        // The key is sent to whatever has the focus at that moment, so a wrong stop shows in this
        // step's message and also affects the steps after it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected) << control_name(QApplication::focusWidget()).toStdString();
    }
    QTest::keyClick(keep, Qt::Key_Space);
    EXPECT_TRUE(keep->is_checked());
    const QList<QWidget*> back = {replace->list->scroll_area, replace->cb_upper, replace->cb_replace,
                                  naming->mask->entry};
    for (QWidget* expected : back) {
        // Qt delivers Shift+Tab as the key Backtab with the Shift modifier. The walk back starts
        // at the versioning switch and passes two switches more than the way forward, ending in
        // the naming mask.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), expected) << control_name(QApplication::focusWidget()).toStdString();
        EXPECT_NE(QApplication::focusWidget(), max_chunks);
    }
    // A switch that is disabled is no stop.
    replace->set_enabled(false);
    naming->mask->entry->setFocus(Qt::TabFocusReason);
    QTest::keyClick(naming->mask->entry, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), replace->cb_replace);
}
