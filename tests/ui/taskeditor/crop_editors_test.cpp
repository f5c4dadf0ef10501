// The crop group, the crop values, the multi-crop editor and the crop
// division dialog.

#include "editor_test_support.h"
#include "settings/crop_item.h"
#include "settings/global_settings.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_btn_text.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_params_color.h"
#include "ui/kit/view_progress.h"
#include "ui/kit/view_simple_image.h"
#include "ui/taskeditor/dialog_crop_autosplit.h"
#include "ui/taskeditor/view_crop_values.h"
#include "ui/taskeditor/view_line_info.h"
#include "ui/taskeditor/view_multicrop_params.h"
#include "ui/taskeditor/view_video_crop_params.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using edtest::type_into;

// Checks the crop editors from the mode group down to the dialog that divides a picture into
// zones. State goes in through setters, crop items or saved settings; where a widget does not
// follow by itself, the test calls its refresh or geometry method before reading labels, warnings
// and positions. Getters report differing files through a bool argument. Many clicks are made by
// calling the slot with a tag or row id, which also allows invalid ones, and signal spies count
// the preview refreshes each action may cause.
TEST(VideoCropParams, ModeIndexHeightAndShownParts)
{
    struct Case {
        uint32_t mode;
        bool mixed;
        int32_t index;
        int height;
        bool values, multicrop, autocrop, screen_box;
        int32_t values_mode;
    };
    // Stored mode and combo index differ: mode 6 is index 0, mode 2 is index 1 and mode 1 is index
    // 2, while 3, 4 and 5 match. The unknown mode 9 is treated as 2 and reads back as 2. A mixed
    // mode selects nothing and hides the parts of every mode, but keeps the height of 220.
    const Case cases[] = {
        {6, false, 0, 50, false, false, false, false, 0},   {2, false, 1, 220, true, false, false, false, 2},
        {1, false, 2, 220, true, false, false, false, 1},   {3, false, 3, 220, true, false, false, true, 3},
        {4, false, 4, 600, false, true, false, false, 0},   {5, false, 5, 220, false, false, true, false, 0},
        {2, true, -1, 220, false, false, false, false, 0},  {9, false, 1, 220, true, false, false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " mixed " << c.mixed);
        ViewVideoCropParams g;
        g.resize(400, 600);
        // The calls build on each other: the mode decides which parts show, and these decide the
        // layout.
        g.set_crop_mode(c.mode, c.mixed);
        g.update_mode_visibility();
        g.update_geometry();
        EXPECT_EQ(g.combo_mode->get_current_index(), c.index);
        EXPECT_EQ(g.get_need_height(400), c.height);
        EXPECT_EQ(!g.crop_values->isHidden(), c.values);
        EXPECT_EQ(!g.cb_multiple_4->isHidden(), c.values);
        EXPECT_EQ(!g.multicrop->isHidden(), c.multicrop);
        EXPECT_EQ(!g.autocrop->isHidden(), c.autocrop);
        EXPECT_EQ(!g.cb_scale_to_screen->isHidden(), c.screen_box);
        if (c.values) {
            EXPECT_EQ(g.crop_values->get_mode(), c.values_mode);
        }
        bool mixed = false;
        const uint32_t written = g.get_crop_mode(mixed);
        EXPECT_EQ(mixed, c.mixed);
        // For mixed files only the flag is compared; the returned mode is left open.
        if (!c.mixed) {
            EXPECT_EQ(written, c.mode == 9 ? 2u : c.mode);
        }
    }
}

TEST(VideoCropParams, ResetKeepsScreenSwitchAndAutocrop)
{
    ViewVideoCropParams g;
    g.set_crop_mode(3, false);
    g.set_scale_to_screen(true, false);
    g.set_crop_to_multiple_4(true, false);
    g.autocrop->set_left(false, false);
    // Differs from the default of 1920, so the last check can tell that reset() restored it.
    g.crop_values->spin_screen_width->set_value(1000);
    QSignalSpy refresh(&g, &ViewVideoCropParams::DialogParamsRefresh_NeedPreviewRefresh);
    g.reset();
    EXPECT_EQ(refresh.count(), 1);
    bool mixed = true;
    EXPECT_EQ(g.get_crop_mode(mixed), 6u);
    EXPECT_FALSE(g.get_crop_to_multiple_4(mixed));
    EXPECT_TRUE(g.get_scale_to_screen(mixed));
    EXPECT_FALSE(g.autocrop->get_left(mixed));
    EXPECT_EQ(g.crop_values->spin_screen_width->get_value(), 1920);
}

TEST(VideoCropParams, CropMessageFollowsTheEnabledFlag)
{
    ViewVideoCropParams g;
    // The flag picks the kind of line: true for an error, false for plain information.
    g.set_crop_message("Invalid Crop", true);
    EXPECT_EQ(g.crop_message->get_kind(), LineInfoKind_Error);
    g.set_crop_message("Target crop resolution : 100x100 px", false);
    EXPECT_EQ(g.crop_message->get_kind(), LineInfoKind_Info);
    // A disabled group shows no message at all. The error below is passed after the switch, so the
    // setter itself has to respect the state.
    g.set_enabled(false);
    g.set_crop_message("Invalid Crop", true);
    EXPECT_EQ(g.crop_message->get_kind(), LineInfoKind_None);
}

TEST(AutocropSelection, TogglesMixedStateAndPreview)
{
    ViewAutocropSelection sel;
    sel.resize(300, 159);
    sel.set_left(true, false);
    sel.set_top(false, false);
    // A mixed side reads as true together with the flag, even though false was passed as its
    // value.
    sel.set_right(false, true);
    sel.set_bottom(false, false);
    bool multiple = false;
    EXPECT_TRUE(sel.get_left(multiple));
    EXPECT_FALSE(multiple);
    EXPECT_FALSE(sel.get_top(multiple));
    EXPECT_TRUE(sel.get_right(multiple));
    EXPECT_TRUE(multiple);
    EXPECT_TRUE(sel.preview->left);
    EXPECT_FALSE(sel.preview->top);
    EXPECT_TRUE(sel.preview->right); // a mixed toggle draws its band
    EXPECT_FALSE(sel.preview->bottom);

    // One click on a mixed toggle turns it on; the preview waits for the refill.
    QSignalSpy refresh(&sel, &ViewAutocropSelection::DialogParamsRefresh_NeedPreviewRefresh);
    // The tag names the side: 3 is right and 1 is left. The mixed right side becomes a plain on,
    // the lit left side goes off.
    sel.ViewBtnImage_Clic(3, Qt::NoModifier);
    EXPECT_TRUE(sel.get_right(multiple));
    EXPECT_FALSE(multiple);
    sel.ViewBtnImage_Clic(1, Qt::NoModifier);
    EXPECT_FALSE(sel.get_left(multiple));
    EXPECT_TRUE(sel.preview->left);
    EXPECT_EQ(refresh.count(), 2);
    kittest::clear_messages();
    // A tag that belongs to no side is logged and must not cause a refresh.
    sel.ViewBtnImage_Clic(5, Qt::NoModifier);
    EXPECT_TRUE(kittest::logged("Unknown btn"));
    EXPECT_EQ(refresh.count(), 2);

    // Toggles centred on the preview's sides.
    sel.update_geometry();
    // The 160 x 90 preview is centred in 300 x 159: (300 - 160) / 2 = 70 and (159 - 90) / 2 = 34,
    // rounded down. The toggles are 32 px wide and sit 2 px away from it, so the left one starts
    // at 70 - 2 - 32 = 36 and the right one at 70 + 160 + 2 = 232.
    EXPECT_EQ(sel.preview->geometry(), QRect(70, 34, 160, 90));
    EXPECT_EQ(sel.btn_top->pos(), QPoint(134, 0));
    EXPECT_EQ(sel.btn_bottom->pos(), QPoint(134, 126));
    EXPECT_EQ(sel.btn_left->pos(), QPoint(36, 63));
    EXPECT_EQ(sel.btn_right->pos(), QPoint(232, 63));

    // grab() paints the widget without a window. The middle is white, and the left edge is dark
    // because the preview still holds its left side as on.
    const QImage img = sel.preview->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(80, 45)), QColor(Qt::white));
    EXPECT_EQ(QColor(img.pixel(5, 45)), QColor(Qt::darkGray));
}

TEST(CropValues, WarningsByMode)
{
    ViewCropValues v;
    // In this mode 6 on the left warns and 8 at the top does not. The 3 on the right and the 1 at
    // the bottom raise nothing in the width and height warnings.
    v.set_mode(2);
    v.spin_left->set_value(6);
    v.spin_top->set_value(8);
    v.spin_right->set_value(3);
    v.spin_bottom->set_value(1);
    v.refresh_warnings();
    EXPECT_FALSE(v.warn_left->isHidden());
    EXPECT_TRUE(v.warn_top->isHidden());
    EXPECT_TRUE(v.warn_width->isHidden());
    EXPECT_TRUE(v.warn_height->isHidden());

    // Switching the mode hides the old warnings without a call to refresh_warnings(). Two rows of
    // 30 px remain, against four rows and 120 px in mode 1, and the labels are shared between the
    // modes.
    v.set_mode(3);
    EXPECT_TRUE(v.warn_left->isHidden());
    EXPECT_TRUE(v.warn_top->isHidden());
    EXPECT_EQ(v.get_need_height(), 60);
    EXPECT_EQ(v.row_labels[0]->text(), "Screen width");
    EXPECT_TRUE(v.row_labels[2]->isHidden());

    v.set_mode(1);
    v.spin_width->set_value(1918);
    v.refresh_warnings();
    EXPECT_FALSE(v.warn_width->isHidden());
    EXPECT_EQ(v.row_labels[2]->text(), "Width");
    EXPECT_EQ(v.get_need_height(), 120);
}

TEST(CropValues, ItemRoundTripByMode)
{
    struct Case {
        int32_t mode;
        // The box that holds crop_3 depends on the mode, so each case names it by a member
        // pointer.
        ViewSpinBoxIntEval* ViewCropValues::*third;
    };
    const Case cases[] = {{1, &ViewCropValues::spin_width},
                          {2, &ViewCropValues::spin_right},
                          {3, &ViewCropValues::spin_screen_width}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CropItem item;
        item.mode = c.mode;
        item.crop_1 = 12;
        item.crop_2 = 16;
        item.crop_3 = 640;
        item.crop_4 = 480;
        // Agrees with crop_3 (320 * 2 = 640), and both must come back: the number and the
        // expression as typed.
        item.crop_3_eval_str = "320*2";
        ViewCropValues v;
        // Listens before the item is read, to show that filling the boxes from code sends nothing
        // while typing by the user sends one change.
        QSignalSpy change(&v, &ViewCropValues::ViewCropValues_SpinboxChange);
        v.read_from_crop_item(&item);
        EXPECT_EQ(change.count(), 0);
        EXPECT_EQ((v.*c.third)->get_value(), 640);
        CropItem out;
        v.write_to_crop_item(&out);
        EXPECT_EQ(out.mode, c.mode);
        EXPECT_EQ(out.crop_3, 640u);
        EXPECT_EQ(out.crop_4, 480u);
        EXPECT_EQ(out.crop_3_eval_str, "320*2");
        type_into(v.spin_left, "20");
        EXPECT_EQ(change.count(), 1);
    }
}

namespace {

// Item i gets a left crop of 4 * i and the name "Zone" plus i, so a copy can be traced to its
// source by crop_1. The tests declare `owner` before the editor, so it outlives the editor that
// uses the items.
QList<CropItem*> edge_items(QObject* owner, int count)
{
    QList<CropItem*> items;
    for (int i = 0; i < count; ++i) {
        auto* item = new CropItem(owner);
        item->crop_1 = uint32_t(4 * i);
        item->name = QString("Zone%1").arg(i);
        items << item;
    }
    return items;
}

} // namespace

TEST(MultiCropParams, AddCopiesTheSelectedOrLastItem)
{
    QObject owner;
    ViewMultiCropParams m(nullptr, QRect(0, 0, 400, 550));
    m.set_source_size(1920, 1080);
    QSignalSpy refresh(&m, &ViewMultiCropParams::DialogParamsRefresh_NeedPreviewRefresh);

    // Empty: one default item appears when shown.
    m.refresh();
    ASSERT_EQ(m.items.size(), 1);
    EXPECT_EQ(m.items[0]->name, "Crop01");

    m.set_items(edge_items(&owner, 2));
    // Zone1 is last with crop_1 = 4, which the copy takes over, but not its name. The copy is
    // Crop01 although it is third in the list: the number does not follow the position.
    m.act_btn_add(); // no selection: copy of the last
    ASSERT_EQ(m.items.size(), 3);
    EXPECT_EQ(m.items[2]->crop_1, 4u);
    EXPECT_EQ(m.items[2]->name, "Crop01");
    EXPECT_TRUE(m.items[2]->selected);
    EXPECT_EQ(m.selected_item(), m.items[2]);

    // Moves the selection by hand to item 0. Its crop_1 is 0 and the last item's is 4, so the copy
    // shows which of them was the source.
    m.items[2]->selected = false;
    m.items[0]->selected = true;
    m.act_btn_add(); // copy of the selected one
    ASSERT_EQ(m.items.size(), 4);
    EXPECT_EQ(m.items[3]->crop_1, 0u);
    EXPECT_EQ(m.items[3]->name, "Crop02");
    EXPECT_FALSE(m.items[0]->selected);
    // One refresh for each added item; the default item made before by refresh() sent none.
    EXPECT_EQ(refresh.count(), 2);
}

TEST(MultiCropParams, RemoveKeepsTheLastItem)
{
    QObject owner;
    ViewMultiCropParams m(nullptr, QRect(0, 0, 400, 550));
    m.set_items(edge_items(&owner, 2));
    QSignalSpy refresh(&m, &ViewMultiCropParams::DialogParamsRefresh_NeedPreviewRefresh);
    kittest::clear_messages();
    // Nothing is selected yet, so this only logs and removes nothing.
    m.act_btn_remove();
    EXPECT_TRUE(kittest::logged("Can't delete crop item without selected item"));
    m.items[0]->selected = true;
    m.act_btn_remove();
    ASSERT_EQ(m.items.size(), 1);
    EXPECT_EQ(m.items[0]->name, "Zone1");
    // The remaining item is selected at once. The next removal therefore gets past the selection
    // check and is stopped by the rule that one item must stay.
    EXPECT_TRUE(m.items[0]->selected);
    m.act_btn_remove();
    EXPECT_TRUE(kittest::logged("Can't delete last crop item"));
    EXPECT_EQ(m.items.size(), 1);
    EXPECT_EQ(refresh.count(), 1);
}

TEST(MultiCropParams, ButtonRowByWidth)
{
    struct Case {
        int width;
        int first_x;
        bool export_shown;
    };
    // Five buttons of 80 px with gaps of 5 take 420 px and are centred: (424 - 420) / 2 = 2 and
    // (600 - 420) / 2 = 90. At 400 the result would be negative and is held at 0. The export
    // button shows at 600 only, but has its place in the row at each width.
    const Case cases[] = {{400, 0, false}, {424, 2, false}, {600, 90, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ViewMultiCropParams m(nullptr, QRect(0, 0, c.width, 550));
        m.set_source_size(1920, 1080);
        m.refresh();
        m.update_geometry();
        const ViewBtnText* btns[5] = {m.btn_add, m.btn_remove, m.btn_divide, m.btn_import, m.btn_export};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(btns[i]->geometry(), QRect(c.first_x + 85 * i, 210, 80, 25)) << i;
        EXPECT_FALSE(m.btn_import->isHidden());
        EXPECT_EQ(!m.btn_export->isHidden(), c.export_shown);
    }
}

TEST(MultiCropParams, RowsShowDescriptionsWarningsAndErrors)
{
    QObject owner;
    ViewMultiCropParams m(nullptr, QRect(0, 0, 400, 550));
    m.set_source_size(1920, 1080);
    QList<CropItem*> items = edge_items(&owner, 4);
    items[0]->crop_1 = 0;          // no crop at all
    items[1]->crop_1 = 6;          // left 6: width 1914 is not a multiple of 4
    // Changes the item to the origin and size mode, where crop_1 is the left position. At 1918
    // only 2 of the 1920 columns are left.
    items[2]->reset_to_origin_and_size();
    items[2]->crop_1 = 1918;       // leaves less than 4 pixels of the source
    items[3]->name = QString();
    items[3]->crop_2 = 8;
    m.set_items(items);
    // Building the rows is what logs the errors, so the log has to be emptied just before
    // refresh().
    kittest::clear_messages();
    m.refresh();
    ASSERT_EQ(m.list->rows.size(), 4);
    auto* rows = &m.list->rows;
    // The invalid zone logs its error and its record's debug print, once.
    const QStringList logged = kittest::messages();
    // count() on a string list compares whole entries, so longer lines that merely contain these
    // words are not counted.
    EXPECT_EQ(logged.count("Invalid crop"), 1) << logged.join("\n").toStdString();
    EXPECT_EQ(logged.count("Orvex Crop Scale ::"), 1);
    for (const char* line : {"\tSrc dim : 1920 x 1080", "\tCrop mode : OriginAndSize", "\thave_crop_error : 1"})
        EXPECT_TRUE(logged.contains(line)) << line;
    EXPECT_EQ((*rows)[0]->label->text(), "Zone0 : No crop");
    EXPECT_TRUE((*rows)[0]->error_icon->isHidden());
    EXPECT_TRUE((*rows)[0]->warning_icon->isHidden());
    EXPECT_FALSE((*rows)[1]->warning_icon->isHidden()) << (*rows)[1]->label->text().toStdString();
    EXPECT_FALSE((*rows)[1]->warning_icon->toolTip().isEmpty());
    EXPECT_FALSE((*rows)[2]->error_icon->isHidden());
    // An invalid crop shows the error icon alone, without a warning beside it.
    EXPECT_TRUE((*rows)[2]->warning_icon->isHidden());
    EXPECT_EQ((*rows)[2]->error_icon->toolTip(), "Invalid crop");
    EXPECT_TRUE((*rows)[3]->label->text().startsWith("Untitled : Crop :"));
    // A row's id is its item's index as text, and the colour swatch carries the same index as its
    // tag. A click on a row is reported with this id.
    EXPECT_EQ((*rows)[1]->uuid, "1");
    EXPECT_EQ((*rows)[1]->swatch->senderTag, 1u);
    // 2 px on each side leave 96 of the 100.
    EXPECT_EQ((*rows)[0]->geometry(), QRect(2, 2, 96, 35)); // the list is still 100 px wide
}

TEST(MultiCropParams, SelectionShowsTheItemFields)
{
    QObject owner;
    ViewMultiCropParams m(nullptr, QRect(0, 0, 400, 550));
    m.set_source_size(1920, 1080);
    QList<CropItem*> items = edge_items(&owner, 2);
    items[1]->reset_to_origin_and_size();
    items[1]->transform = 1;
    m.set_items(items);
    m.refresh();
    // With no item selected there is nothing to edit: the value boxes are hidden, and the mode
    // combo and the remove button are disabled.
    EXPECT_TRUE(m.crop_values->isHidden());
    EXPECT_FALSE(m.combo_mode->is_enabled());
    EXPECT_FALSE(m.btn_remove->is_enabled());

    QSignalSpy refresh(&m, &ViewMultiCropParams::DialogParamsRefresh_NeedPreviewRefresh);
    m.ViewScroll_Item_Clic("1");
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_FALSE(m.crop_values->isHidden());
    EXPECT_EQ(m.combo_mode->get_current_index(), 1);
    // The combo order differs from the stored transform: value 1 is index 3, and index 1 stores 4
    // further down.
    EXPECT_EQ(m.combo_transform->get_current_index(), 3);
    EXPECT_EQ(m.entry_name->text(), "Zone1");
    EXPECT_TRUE(m.btn_remove->is_enabled());

    // The transform combo writes the item's transform.
    m.set_transform_index(1);
    EXPECT_EQ(m.items[1]->transform, 4u);
    // Mode index 0 reinterprets the boxes as edges.
    m.set_mode_index(0);
    EXPECT_EQ(m.items[1]->mode, 2);

    kittest::clear_messages();
    // An id that is not a number is logged. The id 7 is a number but past the last item; it is
    // ignored and the selection stays.
    m.ViewScroll_Item_Clic("x");
    EXPECT_TRUE(kittest::logged("Invalid UUID (can't be convert to uint : x"));
    m.ViewScroll_Item_Clic("7");
    EXPECT_TRUE(m.items[1]->selected);

    // Counted from here, since the changes above may have sent refreshes of their own.
    const int before = int(refresh.count());
    m.ViewScroll_ClicOutside_for_scroll();
    EXPECT_EQ(m.selected_item(), nullptr);
    EXPECT_TRUE(m.crop_values->isHidden());
    m.ViewScroll_ClicOutside_for_scroll(); // nothing was selected: no refresh
    EXPECT_EQ(refresh.count(), before + 1);
}

TEST(MultiCropParams, MultipleFilesMark)
{
    ViewMultiCropParams m(nullptr, QRect(0, 0, 400, 550));
    m.set_multiple_files(true);
    m.set_source_size(1920, 1080);
    m.refresh();
    EXPECT_FALSE(m.label_multiple->isHidden());
    EXPECT_TRUE(m.list->isHidden());
    bool mixed = false;
    // An empty list here does not mean that the files have no crops; only the flag tells the two
    // apart.
    EXPECT_TRUE(m.get_items(mixed).isEmpty());
    EXPECT_TRUE(mixed);

    // Different source sizes: the editor shows.
    m.set_source_size(0, 0);
    m.refresh();
    EXPECT_TRUE(m.label_multiple->isHidden());
    EXPECT_FALSE(m.list->isHidden());
}

namespace {

// The dialog gets a pointer to `saved`, reads its start values from it and writes to it on OK.
// `saved` is declared first, so it is destroyed after the dialog. A test has to fill it before
// open(), as the dialog takes it in its constructor.
struct SplitFixture {
    GlobalSettingsDialogCropDivide saved;
    std::unique_ptr<DialogCropAutoSplit> dialog;

    void open(uint32_t w, uint32_t h)
    {
        dialog = std::make_unique<DialogCropAutoSplit>(nullptr, 650, 650, w, h, &saved);
    }
};

} // namespace

TEST(DialogCropAutoSplit, ZoneListsAndErrors)
{
    struct Case {
        const char* what;
        uint32_t src_w, src_h;
        uint32_t mode; // saved mode
        // Decides what a and b mean: the number of zones across and down in mode 2, the zone size
        // in pixels in mode 1.
        uint32_t a, b, overlap_h;
        QStringList lines;
    };
    // Zone sizes are rounded up to a multiple of 4 and the last zone takes the rest: 1000 / 3
    // becomes 336, 336 and 328, and 500 / 2 becomes 252 and 248. Three zones across 8 px would be
    // 4 px each, so two of them use up the width and the division fails.
    const Case cases[] = {
        {"3 x 1 on 1920 x 1080", 1920, 1080, 2, 3, 1, 0,
         {"3 target crop zone", "Crop : X : 0px, Y : 0px, Width : 640px, Height : 1080px",
          "Crop : X : 640px, Y : 0px, Width : 640px, Height : 1080px",
          "Crop : X : 1280px, Y : 0px, Width : 640px, Height : 1080px"}},
        {"3 x 2 on 1000 x 500", 1000, 500, 2, 3, 2, 0,
         {"6 target crop zone", "Crop : X : 0px, Y : 0px, Width : 336px, Height : 252px",
          "Crop : X : 336px, Y : 0px, Width : 336px, Height : 252px",
          "Crop : X : 672px, Y : 0px, Width : 328px, Height : 252px",
          "Crop : X : 0px, Y : 252px, Width : 336px, Height : 248px",
          "Crop : X : 336px, Y : 252px, Width : 336px, Height : 248px",
          "Crop : X : 672px, Y : 252px, Width : 328px, Height : 248px"}},
        {"3 across on 8 x 8", 8, 8, 2, 3, 1, 0, {"Error\nFail to calculate autosplit. Invalid parameters"}},
        {"overlap equal to its size", 1920, 1080, 1, 100, 100, 100, {"Error\nInvalid parameters"}},
        {"source under 4 pixels", 3, 1080, 2, 1, 1, 0, {"Error\nInvalid src size"}},
        {"overlapping columns", 3840, 1080, 1, 1920, 1080, 64,
         {"3 target crop zone", "Crop : X : 0px, Y : 0px, Width : 1920px, Height : 1080px",
          "Crop : X : 1856px, Y : 0px, Width : 1920px, Height : 1080px",
          "Crop : X : 3712px, Y : 0px, Width : 128px, Height : 1080px"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SplitFixture f;
        f.saved.mode = c.mode;
        if (c.mode == 2) {
            f.saved.horiz_count = c.a;
            f.saved.verti_count = c.b;
        } else {
            f.saved.horiz_size = c.a;
            f.saved.verti_size = c.b;
            // The step between zones is the size less the overlap. With 1920 and 64 the columns
            // start at 0, 1856 and 3712, and the last is cut to the 128 px left of 3840. An
            // overlap of 100 on a size of 100 leaves no step at all, which must end as an error.
            f.saved.horiz_overlap = c.overlap_h;
        }
        f.open(c.src_w, c.src_h);
        EXPECT_EQ(f.dialog->get_lines(), c.lines);
        // Compared as joined text, because an error is one entry with a line break inside, which
        // the text box may hold as two lines.
        EXPECT_EQ(f.dialog->text_result->get_lines().join("\n"), c.lines.join("\n"));
        const bool ok = c.lines.first().startsWith("Error") == false;
        EXPECT_EQ(f.dialog->is_ok_enabled(), ok);
        // The first line is the count, so there is one item fewer than lines. After an error no
        // items may remain.
        EXPECT_EQ(f.dialog->items.size(), ok ? c.lines.size() - 1 : 0);
    }
}

TEST(DialogCropAutoSplit, ItemsAreNamedInGridOrderAndOkSavesTheState)
{
    SplitFixture f;
    f.saved.mode = 1;
    f.open(3840, 2160);
    // Without overlap, zones of 1920 x 1080 cover the source two by two. They are numbered row by
    // row: the second starts at x 1920, the third at y 1080.
    ASSERT_EQ(f.dialog->items.size(), 4);
    EXPECT_EQ(f.dialog->items[1]->name, "Crop02");
    EXPECT_EQ(f.dialog->items[1]->crop_1, 1920u);
    EXPECT_EQ(f.dialog->items[2]->crop_2, 1080u);
    EXPECT_EQ(f.dialog->items[3]->mode, 1);

    // The step across drops to 1920 - 32 = 1888, so a third column starts at 3776 and the two rows
    // make six zones. Typing alone must recalculate them.
    type_into(f.dialog->spin_overlap_h, "32");
    EXPECT_EQ(f.dialog->items.size(), 6);
    QSignalSpy ok(f.dialog.get(), &DialogCropAutoSplit::clic_btn_dialog_1);
    f.dialog->close_dialog_ok();
    EXPECT_EQ(ok.count(), 1);
    EXPECT_EQ(f.saved.horiz_overlap, 32u);
    EXPECT_EQ(f.saved.mode, 1u);
    EXPECT_EQ(f.dialog->get_crop_items().size(), 6);
}

TEST(DialogCropAutoSplit, WarningsAndModeSwitch)
{
    SplitFixture f;
    // A saved mode the dialog does not know is logged and replaced by the first entry, the target
    // size.
    f.saved.mode = 7;
    kittest::clear_messages();
    f.open(1920, 1080);
    EXPECT_TRUE(kittest::logged("Unknown autosplit mode : 7"));
    EXPECT_EQ(f.dialog->combo_mode->get_current_index(), 0);
    // Marks the width only; the height has a warning of its own, which stays hidden.
    type_into(f.dialog->spin_size_h, "1922");
    EXPECT_FALSE(f.dialog->warnings[0]->isHidden());
    EXPECT_TRUE(f.dialog->warnings[1]->isHidden());
    EXPECT_FALSE(f.dialog->spin_size_h->isHidden());
    EXPECT_TRUE(f.dialog->spin_count_h->isHidden());

    // The mode combo's popup, closed on "Target count".
    f.dialog->ViewCombobox2_Clic(1, f.dialog->combo_mode->data_source);
    ASSERT_NE(f.dialog->popup, nullptr);
    f.dialog->viewItemsSubMenuClose(QString(), 1, 1, 0);
    EXPECT_EQ(f.dialog->popup, nullptr);
    EXPECT_EQ(f.dialog->combo_mode->get_current_index(), 1);
    // The 1922 was typed into a box this mode does not use, so its warning goes away with the box.
    EXPECT_TRUE(f.dialog->warnings[0]->isHidden());
    EXPECT_TRUE(f.dialog->spin_size_h->isHidden());
    EXPECT_EQ(f.dialog->spin_count_h->geometry(), QRect(150, 40, 100, 25));
    // The zones are recalculated by the switch itself, with no further input.
    EXPECT_EQ(f.dialog->get_lines().first(), "1 target crop zone");
}
