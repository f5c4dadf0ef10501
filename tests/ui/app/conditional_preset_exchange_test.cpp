// Export and import of conditional presets from the preferences, through
// Qt's own file dialogs and the check-list choosers: what is written, what
// replaces the list, and that cancelling or failing writes and changes
// nothing.

#include "app_test_support.h"

#include "settings/conditional_preset.h"
#include "ui/app/dialog_prefs.h"
#include "ui/app/view_conditional_preset_list.h"
#include "ui/app/view_prefs_groups.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_scroll.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using apptest::AppTest;
using apptest::flush_deletes;
using apptest::press;
using apptest::press_escape;
using apptest::s;
using apptest::type_path_and_accept;

namespace {

// Exports and imports conditional presets by clicking through a shown preferences dialog, then
// checks the files, the messages and the dialog's list. An export passes the check-list chooser
// first and the file dialog second; an import goes the other way round. The fixture puts three
// presets into the settings before the dialog reads them, and the tests follow a run by the
// dialog's pointers to its open chooser, file dialogs and message. An import changes the dialog's
// own list, and the settings follow when the dialog's first button is pressed.
const char* const kProposed = "Vantorel_ConditionalPresets.json";

class ConditionalPresetExchangeTest : public AppTest {
protected:
    void SetUp() override
    {
        // The base class creates the settings that the presets below go into, so it has to run
        // first.
        AppTest::SetUp();
        settings->enable_conditional_presets = true;
        for (const char* name : {"alpha", "beta", "gamma"}) {
            auto* p = new ConditionalPreset(settings.get());
            p->name = name;
            p->add_condition();
            // The text is derived from the name, gamma giving "gamma_cam", so a test can tell that
            // a preset came back with its conditions and not just its name.
            p->conditions.last()->contains = QStringList{QString(name) + "_cam"};
            settings->conditional_presets.append(p);
        }
        prefs = std::make_unique<DialogPrefs>();
        // Comes after the loop, so that the presets are there when the dialog takes its list from
        // the settings.
        prefs->set_settings(settings.get());
        prefs->show();
    }
    void TearDown() override
    {
        // The dialog holds a raw pointer to the settings, so it goes before the base class
        // destroys them.
        prefs.reset();
        AppTest::TearDown();
    }
    ViewConditionalPresets* list() const { return prefs->default_presets->conditional_presets; }
    QStringList item_names() const
    {
        QStringList names;
        for (const ConditionalPreset* p : list()->list->items)
            names << p->name;
        return names;
    }
    // Reads the labels on screen where item_names() reads the data; comparing both shows that the
    // rows were refreshed along with the list.
    QStringList row_names() const
    {
        QStringList names;
        for (ViewItemConditionalPreset* row : list()->rows_view->rows)
            names << row->name_label->text();
        return names;
    }
    // Unchecks the rows of the open chooser at `indices`.
    void uncheck(const QList<int>& indices)
    {
        // A failed assertion returns from this helper alone, not from the test that called it, so
        // callers still have to expect a null chooser.
        ASSERT_NE(prefs->choice_dialog, nullptr);
        // A press toggles a box, so this unchecks because the chooser opens with its boxes
        // checked.
        for (int i : indices)
            press(prefs->choice_dialog->list->items[i]->checkbox);
    }
    // Export up to the file dialog, with the rows at `unchecked` left out.
    QFileDialog* start_export(const QList<int>& unchecked = {})
    {
        press(list()->btn_export);
        uncheck(unchecked);
        // uncheck() may have returned early on a null chooser. Passing null on lets the caller's
        // own assertion stop the test.
        if (!prefs->choice_dialog)
            return nullptr;
        press(prefs->choice_dialog->right_btns[0]);
        // Null when the chooser led to no file dialog, as when no row was left checked.
        return prefs->export_file_dialog;
    }
    QFileDialog* start_import()
    {
        press(list()->btn_import);
        return prefs->import_file_dialog;
    }
    // Gives an empty text when no message is open, so a missing message fails the comparison
    // instead of dereferencing null.
    QString message_text() const { return prefs->message ? prefs->message->message->text() : QString(); }
    // A file of conditional presets named `names`.
    void write_presets_file(const QString& path, const QStringList& names)
    {
        ConditionalPresetList out;
        for (const QString& name : names) {
            auto* p = new ConditionalPreset(&out);
            p->name = name;
            out.items.append(p);
        }
        // Uses the list's own writer rather than JSON spelled out here, so the file follows the
        // format the program writes.
        ASSERT_TRUE(out.write_file(path));
    }
    // The file dialogs start in this folder, which is empty at first, so a proposed file written
    // by mistake would show up here.
    QStringList desktop_files() const { return QDir(desktop).entryList(QDir::Files); }

    std::unique_ptr<DialogPrefs> prefs;
    // Records requests to reveal a file, as "show " followed by the path, for the tests to
    // compare.
    kittest::FakeDesktop file_manager;
};

} // namespace

TEST_F(ConditionalPresetExchangeTest, ExportTwoOfThreeAndImportThemBack)
{
    press(list()->btn_export);
    DialogModalListCheckbox* chooser = prefs->choice_dialog;
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(s(chooser->windowTitle()), "Export Conditional Presets");
    EXPECT_EQ(chooser->size(), QSize(600, 500));
    EXPECT_EQ(s(chooser->right_btns[0]->text()), "Export");
    EXPECT_EQ(chooser->get_states(), QList<bool>(3, true));
    // Index 1 is beta, so alpha and gamma are left to export.
    uncheck({1});
    press(chooser->right_btns[0]);
    // The chooser must be gone by the time the file dialog is open. The local pointer is not used
    // again until the import gives it a new value.
    EXPECT_EQ(prefs->choice_dialog, nullptr);

    QFileDialog* files = prefs->export_file_dialog;
    ASSERT_NE(files, nullptr);
    EXPECT_TRUE(files->isVisible());
    EXPECT_TRUE(files->isModal());
    EXPECT_EQ(s(files->windowTitle()), "Save Presets");
    EXPECT_EQ(files->nameFilters(), QStringList({"Vantorel Conditional Presets (*.json)"}));
    EXPECT_EQ(files->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(files->fileMode(), QFileDialog::AnyFile);
    EXPECT_EQ(files->supportedSchemes(), QStringList({"file"}));
    // Canonical paths resolve symbolic links, so two spellings of the same folder compare equal.
    EXPECT_EQ(QDir(files->directory()).canonicalPath(), QDir(desktop).canonicalPath());
    EXPECT_EQ(s(files->findChild<QLineEdit*>("fileNameEdit")->text()), kProposed);

    const QString path = root + "/two.json";
    type_path_and_accept(files, path);
    EXPECT_EQ(prefs->export_file_dialog, nullptr);
    EXPECT_EQ(prefs->message, nullptr);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QJsonDocument doc = QJsonDocument::fromJson(written.readAll());
    // Also covers the parsing: fromJson gives a null document for malformed text, and that is not
    // an object.
    ASSERT_TRUE(doc.isObject());
    const QJsonArray items = doc.object().value("items").toArray();
    ASSERT_EQ(items.size(), 2);
    // Comparing the whole list also proves that the file was revealed once and nothing else was.
    EXPECT_EQ(file_manager.calls, QStringList({"show " + QFileInfo(path).absoluteFilePath()}));
    // The list itself is untouched by an export.
    EXPECT_EQ(item_names(), QStringList({"alpha", "beta", "gamma"}));

    // Import: the list becomes exactly what is checked, in file order.
    QFileDialog* open = start_import();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(s(open->windowTitle()), "Import Conditional Preset");
    EXPECT_EQ(open->nameFilters(), QStringList({"Vantorel Condition Preset (*.json)"}));
    EXPECT_EQ(open->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(QDir(open->directory()).canonicalPath(), QDir(desktop).canonicalPath());
    const QList<ViewItemConditionalPreset*> rows_before = list()->rows_view->rows;
    type_path_and_accept(open, path);
    chooser = prefs->choice_dialog;
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(s(chooser->windowTitle()), "Import Conditional Presets");
    EXPECT_EQ(s(chooser->right_btns[0]->text()), "Import");
    EXPECT_EQ(chooser->get_states(), QList<bool>(2, true));
    // The base SetUp clears the collected messages, so a match comes from this test.
    EXPECT_TRUE(kittest::logged("Presets inside file : "));
    press(chooser->right_btns[0]);
    EXPECT_EQ(item_names(), QStringList({"alpha", "gamma"}));
    EXPECT_EQ(row_names(), QStringList({"alpha", "gamma"}));
    // With beta gone, index 1 is gamma. Its condition text shows that the conditions survived the
    // trip through the file.
    EXPECT_EQ(s(list()->list->items[1]->conditions[0]->contains.join(",")), "gamma_cam");
    EXPECT_EQ(prefs->choice_dialog, nullptr);
    EXPECT_EQ(prefs->import_file_dialog, nullptr);
    EXPECT_NE(list()->rows_view->rows, rows_before);

    // Saved, the imported list reaches the preferences.
    press(prefs->right_btns[0]);
    // The settings held three presets until this press. The size is asserted because the next line
    // reads index 1.
    ASSERT_EQ(settings->conditional_presets.size(), 2);
    EXPECT_EQ(s(settings->conditional_presets[1]->name), "gamma");
    // Runs the pending deletions while the dialog and the settings still exist; the flush in
    // TearDown comes after both are gone.
    flush_deletes();
}

TEST_F(ConditionalPresetExchangeTest, ImportKeepsExactlyTheCheckedItems)
{
    const QString path = root + "/three.json";
    // Three names, to match the three presets the fixture starts with; the reuse of the rows
    // checked below depends on equal counts.
    write_presets_file(path, {"one", "two", "three"});
    const QList<ViewItemConditionalPreset*> rows_before = list()->rows_view->rows;

    // All three of the file: the same count, so the rows are reused.
    type_path_and_accept(start_import(), path);
    press(prefs->choice_dialog->right_btns[0]);
    EXPECT_EQ(item_names(), QStringList({"one", "two", "three"}));
    // Compares the row pointers themselves: the same widgets now show the new names.
    EXPECT_EQ(list()->rows_view->rows, rows_before);
    EXPECT_EQ(row_names(), QStringList({"one", "two", "three"}));

    // Two of three checked: exactly those two remain.
    type_path_and_accept(start_import(), path);
    // The file is read afresh, so index 0 is "one". An import that appended would leave five items
    // here, not two.
    uncheck({0});
    press(prefs->choice_dialog->right_btns[0]);
    EXPECT_EQ(item_names(), QStringList({"two", "three"}));
    // The replaced list starts with no selection.
    EXPECT_EQ(list()->get_selected_item(), nullptr);
    flush_deletes();
}

TEST_F(ConditionalPresetExchangeTest, CancellingWritesAndChangesNothing)
{
    const QString path = root + "/three.json";
    write_presets_file(path, {"one", "two", "three"});
    // The file's names differ from these, so anything that leaks in from a cancelled import
    // changes the comparison.
    const QStringList names = item_names();

    // Cancel in the export chooser: no file dialog.
    press(list()->btn_export);
    ASSERT_NE(prefs->choice_dialog, nullptr);
    // The chooser's second button is Cancel.
    press(prefs->choice_dialog->right_btns[1]);
    EXPECT_EQ(prefs->choice_dialog, nullptr);
    EXPECT_EQ(prefs->export_file_dialog, nullptr);

    // Escape in the export file dialog: the proposed file is not written.
    QFileDialog* save = start_export();
    ASSERT_NE(save, nullptr);
    press_escape(save);
    // The names are joined so that a failure prints the stray files; an empty text means there are
    // none.
    EXPECT_EQ(s(desktop_files().join(",")), "");
    EXPECT_EQ(prefs->message, nullptr);
    EXPECT_TRUE(file_manager.calls.isEmpty());

    // Escape in the import file dialog: no message, same list.
    press_escape(start_import());
    EXPECT_EQ(prefs->message, nullptr);
    EXPECT_EQ(prefs->choice_dialog, nullptr);
    EXPECT_EQ(item_names(), names);

    // Cancel in the import chooser.
    type_path_and_accept(start_import(), path);
    ASSERT_NE(prefs->choice_dialog, nullptr);
    press(prefs->choice_dialog->right_btns[1]);
    EXPECT_EQ(item_names(), names);

    // Nothing checked: a message, same list.
    type_path_and_accept(start_import(), path);
    uncheck({0, 1, 2});
    // Accepting with nothing checked must not be taken as a request to empty the list.
    press(prefs->choice_dialog->right_btns[0]);
    EXPECT_EQ(s(message_text()), "No item selected");
    EXPECT_EQ(item_names(), names);
    EXPECT_EQ(prefs->import_file_dialog, nullptr);

    // The message from the import is still open here, so the next check also proves that the new
    // text took its place.
    EXPECT_EQ(start_export({0, 1, 2}), nullptr);
    EXPECT_EQ(s(message_text()), "Can't export (no item selected)");

    // The list gives nothing to export.
    list()->reset_list();
    // Calls the handler directly, so the check does not depend on how the button behaves over an
    // empty list.
    prefs->ViewConditionalPresets_ClicExport();
    EXPECT_EQ(s(message_text()), "Can't export presets (presets list is empty)");
    EXPECT_EQ(prefs->choice_dialog, nullptr);
    EXPECT_EQ(s(desktop_files().join(",")), "");
    flush_deletes();
}

TEST_F(ConditionalPresetExchangeTest, FailedExportWritesNothingAndRevealsNothing)
{
    const QString taken = root + "/kept.json";
    write_presets_file(taken, {"old"});
    // Taken before the first case; the file must still hold exactly these bytes after each of the
    // three.
    const QByteArray old_bytes = settingstest::file_bytes(taken);
    struct Case {
        const char* what;
        QString path;
        // When set, the case exports to full.json under a size limit, and `path` just names the
        // file that already exists.
        bool size_limit;
    };
    const Case cases[] = {
        {"name without the json suffix", root + "/presets.txt", false},
        {"folder that does not exist", root + "/missing/presets.json", false},
        {"disk full", taken, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFileDialog* save = start_export();
        ASSERT_NE(save, nullptr);
        if (c.size_limit) {
            // The limit object lives to the end of this block. The export writes during the
            // accept, so the write falls within it.
            settingstest::FileSizeLimit full(16);
            // Qt asks before replacing a file; answer by a new name first.
            type_path_and_accept(save, root + "/full.json");
        } else {
            type_path_and_accept(save, c.path);
        }
        EXPECT_EQ(s(message_text()), "Fail to write conditional preset file");
        EXPECT_TRUE(file_manager.calls.isEmpty());
        // The disk full case is let through because its path is the existing file, which the byte
        // comparison below covers. For the other two, nothing may exist at the path.
        EXPECT_FALSE(QFileInfo::exists(c.path) && c.path != taken);
        // A write cut short by the limit must not leave a partial file behind.
        EXPECT_FALSE(QFileInfo::exists(root + "/full.json"));
        EXPECT_EQ(settingstest::file_bytes(taken), old_bytes);
        // Closed so that the next case reads its own message and not this one.
        prefs->message->close();
    }
    flush_deletes();
}

TEST_F(ConditionalPresetExchangeTest, UnreadableImportShowsTheMessage)
{
    const QString wrong_suffix = root + "/presets.txt";
    write_presets_file(root + "/good.json", {"one"});
    // The same bytes as a good file, so the suffix alone is the reason for refusing it.
    QFile::copy(root + "/good.json", wrong_suffix);
    QFile not_json(root + "/broken.json");
    ASSERT_TRUE(not_json.open(QIODevice::WriteOnly));
    not_json.write("{ not json");
    not_json.close();
    QFile no_items(root + "/empty.json");
    ASSERT_TRUE(no_items.open(QIODevice::WriteOnly));
    // Well-formed JSON with the expected key but no presets, which counts as nothing valid just as
    // broken text does.
    no_items.write("{\"items\": []}");
    no_items.close();

    const QStringList names = item_names();
    // The last path names a file that was never created.
    for (const QString& path :
         {wrong_suffix, root + "/broken.json", root + "/empty.json", root + "/missing.json"}) {
        SCOPED_TRACE(s(path));
        type_path_and_accept(start_import(), path);
        EXPECT_EQ(s(message_text()), "Can't found valid conditional preset in the file");
        EXPECT_EQ(prefs->choice_dialog, nullptr);
        EXPECT_EQ(prefs->import_file_dialog, nullptr);
        // A refused file leaves the list as it was, with no chooser shown in between.
        EXPECT_EQ(item_names(), names);
        prefs->message->close();
    }
    flush_deletes();
}
