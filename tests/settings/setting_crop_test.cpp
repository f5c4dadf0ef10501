/*
 * Checks how a parameter set stores and answers for its crop. Two flags and the mode of the first
 * item in crop_items together give the effective mode, and set_crop_mode moves between modes by
 * resetting, dropping or keeping items. The tests prepare a set either through set_crop_mode or by
 * writing the flags and items directly, then compare the effective mode, the four numbers of an
 * item and the logged refusals. A query on a set without items answers with a spare item that
 * never enters crop_items, so several tests check that the list stays empty.
 */
#include "settings/setting.h"

#include "settings_test_util.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

using settingstest::LogCapture;

namespace {

// Appends straight to the list, past set_crop_mode and the setters, so the flags stay as they were
// and combinations the switch would not produce can be built. The item gets the set as its parent,
// which is why no test deletes it.
CropItem* add_item(Setting& s, int32_t mode, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4)
{
    auto* item = new CropItem(&s);
    item->mode = mode;
    item->crop_1 = v1;
    item->crop_2 = v2;
    item->crop_3 = v3;
    item->crop_4 = v4;
    s.crop_items.append(item);
    return item;
}

// The four numbers of an item, whose meaning depends on its mode: slots 1 and 2 are left and top,
// while slots 3 and 4 are right and bottom for edges, width and height for origin and size, and
// the two sides of the ratio for screen ratio.
struct Values {
    uint32_t v1, v2, v3, v4;
};

// Returns a copy, so a result taken before a call can be compared with the item after it.
Values values_of(const CropItem* item)
{
    return {item->crop_1, item->crop_2, item->crop_3, item->crop_4};
}

// EXPECT_EQ finds this operator and PrintTo by the namespace of Values, so both have to stay in
// the same namespace as the struct.
bool operator==(const Values& a, const Values& b)
{
    return a.v1 == b.v1 && a.v2 == b.v2 && a.v3 == b.v3 && a.v4 == b.v4;
}

// Without this, GoogleTest would print a failed comparison as raw bytes instead of the four
// numbers.
void PrintTo(const Values& v, std::ostream* os)
{
    *os << v.v1 << "," << v.v2 << "," << v.v3 << "," << v.v4;
}

} // namespace

// Fixes the precedence: the multicrop flag wins over the automatic flag, which wins over the mode
// of the first item. An item mode that is not known, such as 9, counts as edges, and only a set
// with no flag and no item has no crop.
TEST(SettingCrop, EffectiveModeFromFlagsAndFirstItem)
{
    struct Case {
        const char* what;
        bool multi, autocrop;
        int32_t first_mode; // 0: no item
        uint32_t mode;
    };
    const std::vector<Case> cases = {
        {"nothing", false, false, 0, CropModeEffective_NoCrop},
        {"origin and size", false, false, 1, CropModeEffective_OriginAndSize},
        {"edges", false, false, 2, CropModeEffective_EdgesCrop},
        {"screen ratio", false, false, 3, CropModeEffective_ScreenRatio},
        {"unknown item mode", false, false, 9, CropModeEffective_EdgesCrop},
        {"automatic", false, true, 1, CropModeEffective_Autocrop},
        {"automatic without items", false, true, 0, CropModeEffective_Autocrop},
        {"multicrop wins", true, true, 3, CropModeEffective_Multicrop},
    };
    for (const Case& c : cases) {
        Setting s;
        s.is_multi_crop = c.multi;
        s.is_auto_crop = c.autocrop;
        if (c.first_mode)
            add_item(s, c.first_mode, 0, 0, 0, 0);
        EXPECT_EQ(s.get_effective_crop_mode(), c.mode) << c.what;
    }
}

// Without items the size falls back to 1920 by 1080 and the offsets to 0, and the item queries
// still return one item so that callers need no empty case.
TEST(SettingCrop, QueriesOfAParameterSetWithoutItems)
{
    Setting s;
    EXPECT_EQ(s.get_crop_width(), 1920u);
    EXPECT_EQ(s.get_crop_height(), 1080u);
    EXPECT_EQ(s.get_crop_left() + s.get_crop_top() + s.get_crop_right() + s.get_crop_bottom(), 0u);
    EXPECT_EQ(s.get_crop_left_eval_str(), "");

    // The spare item is an edges crop of zero, which cuts nothing. It belongs to the set but stays
    // out of crop_items, since an entry there would turn the effective mode from no crop into
    // edges.
    const QList<CropItem*> items = s.get_crop_items();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first()->mode, OrvexCropMode_EdgesCrop);
    EXPECT_EQ(values_of(items.first()), (Values{0, 0, 0, 0}));
    EXPECT_EQ(items.first()->parent(), &s);
    EXPECT_TRUE(s.crop_items.isEmpty());

    // Asking for the items to apply also marks the spare item as selected; the last check of this
    // test shows that a later query clears that mark.
    const QList<CropItem*> applied = s.get_crop_items_to_apply();
    ASSERT_EQ(applied.size(), 1);
    EXPECT_TRUE(applied.first()->selected);
    EXPECT_EQ(values_of(applied.first()), (Values{0, 0, 0, 0}));
    EXPECT_TRUE(s.crop_items.isEmpty());

    // A caller's change to the spare item does not outlive the next query.
    applied.first()->crop_1 = 99;
    applied.first()->name = "Changed";
    EXPECT_EQ(s.get_first_crop_item()->crop_1, 0u);
    EXPECT_EQ(s.get_first_crop_item()->name, "Untitled");
    EXPECT_FALSE(s.get_first_crop_item()->selected);
}

TEST(SettingCrop, ItemsToApply)
{
    Setting s;
    CropItem* first = add_item(s, OrvexCropMode_EdgesCrop, 1, 2, 3, 4);
    CropItem* second = add_item(s, OrvexCropMode_OriginAndSize, 0, 0, 100, 100);
    // Outside multicrop only the first item applies, however many are stored, and the query
    // selects it as a side effect.
    EXPECT_EQ(s.get_crop_items_to_apply(), QList<CropItem*>({first}));
    EXPECT_TRUE(first->selected);
    EXPECT_FALSE(second->selected);
    s.is_auto_crop = true;
    EXPECT_TRUE(s.get_crop_items_to_apply().isEmpty());
    // The automatic flag is still set here, so getting both items back shows that multicrop takes
    // precedence in this query too.
    s.is_multi_crop = true;
    EXPECT_EQ(s.get_crop_items_to_apply(), QList<CropItem*>({first, second}));
}

// Each case builds a set, switches once and checks the result. An item that already has the target
// mode keeps its values; one of another mode is reset, to 0,0,1920,1080 for origin and size or
// screen ratio and to zeros for edges. Items after the first are not reset.
TEST(SettingCrop, SetCropModeTransitions)
{
    struct Case {
        const char* what;
        std::function<void(Setting&)> setup;
        uint32_t target;
        uint32_t mode_after;
        int item_count;
        int32_t first_mode; // of the first item after the switch
        Values first;
    };
    const std::vector<Case> cases = {
        {"no crop to origin and size", [](Setting&) {}, CropModeEffective_OriginAndSize,
            CropModeEffective_OriginAndSize, 1, OrvexCropMode_OriginAndSize, {0, 0, 1920, 1080}},
        {"no crop to edges", [](Setting&) {}, CropModeEffective_EdgesCrop, CropModeEffective_EdgesCrop, 1,
            OrvexCropMode_EdgesCrop, {0, 0, 0, 0}},
        {"no crop to screen ratio", [](Setting&) {}, CropModeEffective_ScreenRatio, CropModeEffective_ScreenRatio, 1,
            OrvexCropMode_ScreenRatio, {0, 0, 1920, 1080}},
        {"edges to origin and size resets", [](Setting& s) { add_item(s, 2, 5, 6, 7, 8); },
            CropModeEffective_OriginAndSize, CropModeEffective_OriginAndSize, 1, OrvexCropMode_OriginAndSize,
            {0, 0, 1920, 1080}},
        {"screen ratio to edges resets", [](Setting& s) { add_item(s, 3, 0, 0, 4, 3); }, CropModeEffective_EdgesCrop,
            CropModeEffective_EdgesCrop, 1, OrvexCropMode_EdgesCrop, {0, 0, 0, 0}},
        {"same mode keeps every value", [](Setting& s) { add_item(s, 1, 5, 6, 7, 8); },
            CropModeEffective_OriginAndSize, CropModeEffective_OriginAndSize, 1, OrvexCropMode_OriginAndSize,
            {5, 6, 7, 8}},
        {"automatic crop keeps the items", [](Setting& s) { add_item(s, 1, 5, 6, 7, 8); }, CropModeEffective_Autocrop,
            CropModeEffective_Autocrop, 1, OrvexCropMode_OriginAndSize, {5, 6, 7, 8}},
        {"automatic back to the item's mode keeps its values",
            [](Setting& s) {
                // The item is already origin and size under the automatic flag, so switching back
                // only has to clear the flag and 5,6,7,8 survives.
                add_item(s, 1, 5, 6, 7, 8);
                s.is_auto_crop = true;
            },
            CropModeEffective_OriginAndSize, CropModeEffective_OriginAndSize, 1, OrvexCropMode_OriginAndSize,
            {5, 6, 7, 8}},
        {"multicrop of three to edges resets only the first",
            [](Setting& s) {
                // The first item has mode 1 and the target is edges, so it is reset to zeros; the
                // other two stay in the list, which keeps the count at 3.
                add_item(s, 1, 5, 6, 7, 8);
                add_item(s, 1, 9, 9, 9, 9);
                add_item(s, 2, 1, 1, 1, 1);
                s.is_multi_crop = true;
            },
            CropModeEffective_EdgesCrop, CropModeEffective_EdgesCrop, 3, OrvexCropMode_EdgesCrop, {0, 0, 0, 0}},
        {"multicrop to edges keeps an edges first item",
            [](Setting& s) {
                // The first item is already an edges one, so leaving multicrop keeps its 5,6,7,8.
                add_item(s, 2, 5, 6, 7, 8);
                add_item(s, 1, 9, 9, 9, 9);
                s.is_multi_crop = true;
            },
            CropModeEffective_EdgesCrop, CropModeEffective_EdgesCrop, 2, OrvexCropMode_EdgesCrop, {5, 6, 7, 8}},
        {"multicrop drops screen-ratio items",
            [](Setting& s) {
                // The first and third items are screen ratio and are dropped, so the middle one
                // with 9,9,9,9 becomes the first. When nothing is left after the drop, as in the
                // next case, an edges item of zeros takes the place.
                add_item(s, 3, 0, 0, 4, 3);
                add_item(s, 1, 9, 9, 9, 9);
                add_item(s, 3, 0, 0, 16, 9);
            },
            CropModeEffective_Multicrop, CropModeEffective_Multicrop, 1, OrvexCropMode_OriginAndSize, {9, 9, 9, 9}},
        {"multicrop of a lone screen-ratio item", [](Setting& s) { add_item(s, 3, 0, 0, 4, 3); },
            CropModeEffective_Multicrop, CropModeEffective_Multicrop, 1, OrvexCropMode_EdgesCrop, {0, 0, 0, 0}},
        {"multicrop from no crop", [](Setting&) {}, CropModeEffective_Multicrop, CropModeEffective_Multicrop, 1,
            OrvexCropMode_EdgesCrop, {0, 0, 0, 0}},
        {"unknown target is multicrop", [](Setting& s) { add_item(s, 1, 5, 6, 7, 8); }, 9, CropModeEffective_Multicrop,
            1, OrvexCropMode_OriginAndSize, {5, 6, 7, 8}},
        {"multicrop keeps the automatic flag",
            [](Setting& s) {
                add_item(s, 1, 5, 6, 7, 8);
                s.is_auto_crop = true;
            },
            CropModeEffective_Multicrop, CropModeEffective_Multicrop, 1, OrvexCropMode_OriginAndSize, {5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Setting s;
        c.setup(s);
        s.set_crop_mode(c.target);
        EXPECT_EQ(s.get_effective_crop_mode(), c.mode_after);
        // Has to be fatal, because first() must not be called on an empty list.
        ASSERT_EQ(s.crop_items.size(), c.item_count);
        EXPECT_EQ(s.crop_items.first()->mode, c.first_mode);
        EXPECT_EQ(values_of(s.crop_items.first()), c.first);
        // Either flag would override the item's mode, so a switch to a single-item mode must leave
        // both clear. Multicrop and automatic crop are the modes that rest on a flag.
        if (c.mode_after != CropModeEffective_Multicrop && c.mode_after != CropModeEffective_Autocrop) {
            EXPECT_FALSE(s.is_multi_crop || s.is_auto_crop);
        }
    }
}

TEST(SettingCrop, RoundTripsBetweenModes)
{
    Setting s;
    s.set_crop_mode(CropModeEffective_OriginAndSize);
    s.set_crop_left(10);
    s.set_crop_width(500);
    // The detour through screen ratio resets the item, so the left of 10 and the width of 500 are
    // gone on the way back.
    s.set_crop_mode(CropModeEffective_ScreenRatio);
    s.set_crop_mode(CropModeEffective_OriginAndSize);
    EXPECT_EQ(values_of(s.crop_items.first()), (Values{0, 0, 1920, 1080}));

    // Multicrop of three, to edges and back: all three again.
    Setting m;
    // Starting from no crop, this creates one edges item; the two added next make three.
    m.set_crop_mode(CropModeEffective_Multicrop);
    add_item(m, 1, 1, 1, 100, 100);
    add_item(m, 1, 2, 2, 100, 100);
    m.set_crop_mode(CropModeEffective_EdgesCrop);
    EXPECT_EQ(m.get_crop_items_to_apply().size(), 1);
    m.set_crop_mode(CropModeEffective_Multicrop);
    EXPECT_EQ(m.get_crop_items_to_apply().size(), 3);

    // No crop empties the list; the items stay children of the parameter set.
    QPointer<CropItem> kept = m.crop_items.first();
    // The QPointer would turn null if the item were destroyed, so it shows that emptying the list
    // does not delete its items.
    m.set_crop_mode(CropModeEffective_NoCrop);
    EXPECT_TRUE(m.crop_items.isEmpty());
    EXPECT_FALSE(kept.isNull());
    EXPECT_EQ(m.get_effective_crop_mode(), uint32_t(CropModeEffective_NoCrop));
}

// Runs each setter in each mode of the loop. A setter that fits the mode writes its number and its
// text to its slot; any other returns false, logs a refusal and leaves the first item's numbers
// alone.
TEST(SettingCrop, ValueSettersByMode)
{
    struct Setter {
        const char* name;
        std::function<bool(Setting&)> set_value;
        std::function<bool(Setting&)> set_text;
        uint32_t allowed; // bits of the effective modes
        // Right, width and screen width share slot 3, and bottom, height and screen height share
        // slot 4, so the mode alone tells what the stored number means.
        int slot;         // 1 to 4
    };
    auto bit = [](uint32_t mode) { return 1u << mode; };
    const uint32_t origin = bit(CropModeEffective_OriginAndSize), edges = bit(CropModeEffective_EdgesCrop),
                   screen = bit(CropModeEffective_ScreenRatio);
    const std::vector<Setter> setters = {
        {"left", [](Setting& s) { return s.set_crop_left(11); }, [](Setting& s) { return s.set_crop_left_eval_str("t"); },
            origin | edges, 1},
        {"top", [](Setting& s) { return s.set_crop_top(11); }, [](Setting& s) { return s.set_crop_top_eval_str("t"); },
            origin | edges, 2},
        {"right", [](Setting& s) { return s.set_crop_right(11); },
            [](Setting& s) { return s.set_crop_right_eval_str("t"); }, edges, 3},
        {"bottom", [](Setting& s) { return s.set_crop_bottom(11); },
            [](Setting& s) { return s.set_crop_bottom_eval_str("t"); }, edges, 4},
        {"width", [](Setting& s) { return s.set_crop_width(11); },
            [](Setting& s) { return s.set_crop_width_eval_str("t"); }, origin, 3},
        {"height", [](Setting& s) { return s.set_crop_height(11); },
            [](Setting& s) { return s.set_crop_height_eval_str("t"); }, origin, 4},
        {"screen width", [](Setting& s) { return s.set_crop_screen_width(11); },
            [](Setting& s) { return s.set_crop_screen_width_eval_str("t"); }, screen, 3},
        {"screen height", [](Setting& s) { return s.set_crop_screen_height(11); },
            [](Setting& s) { return s.set_crop_screen_height_eval_str("t"); }, screen, 4},
    };
    for (const Setter& setter : setters) {
        // Counts through the enumerators by value, so a mode numbered outside these two ends would
        // not be covered.
        for (uint32_t mode = CropModeEffective_OriginAndSize; mode <= CropModeEffective_NoCrop; ++mode) {
            SCOPED_TRACE(testing::Message() << setter.name << " in " << crop_mode_name(mode).toStdString());
            Setting s;
            s.set_crop_mode(mode);
            // Gives automatic crop an item whose numbers a refused setter must leave alone. As it
            // is an edges item, a setter that went by the item's mode instead of the effective
            // mode would wrongly accept left and fail here.
            if (mode == CropModeEffective_Autocrop)
                add_item(s, OrvexCropMode_EdgesCrop, 0, 0, 0, 0);
            const bool allowed = (setter.allowed & bit(mode)) != 0;
            // In no crop there is no item; the zeros are then only a placeholder, and the
            // comparison below is skipped.
            const Values before = s.crop_items.isEmpty() ? Values{} : values_of(s.crop_items.first());
            LogCapture log;
            EXPECT_EQ(setter.set_value(s), allowed);
            EXPECT_EQ(setter.set_text(s), allowed);
            EXPECT_EQ(s.get_effective_crop_mode(), mode);
            if (!allowed) {
                const QString refusal = QStringLiteral("Can't set crop %1 current mode invalide : %2")
                                            .arg(setter.name, crop_mode_name(mode));
                EXPECT_TRUE(log.contains(refusal)) << log.joined().toStdString();
                if (!s.crop_items.isEmpty()) {
                    EXPECT_EQ(values_of(s.crop_items.first()), before);
                }
                continue;
            }
            const CropItem* item = s.crop_items.first();
            const uint32_t values[] = {item->crop_1, item->crop_2, item->crop_3, item->crop_4};
            const QString texts[] = {item->crop_1_eval_str, item->crop_2_eval_str, item->crop_3_eval_str,
                item->crop_4_eval_str};
            // Slots count from 1, so height with slot 4 is read from values[3], which is crop_4.
            // The text was set after the number, so this also shows that setting the text leaves
            // the number at 11.
            EXPECT_EQ(values[setter.slot - 1], 11u);
            EXPECT_EQ(texts[setter.slot - 1], "t");
        }
    }
}

TEST(SettingCrop, SetterRefusalInNoCropIsLogged)
{
    Setting s;
    LogCapture log;
    EXPECT_FALSE(s.set_crop_left(10));
    EXPECT_TRUE(log.contains("Can't set crop left current mode invalide : NoCrop"));
    // A refused setter must not create an item, as that alone would change the effective mode to
    // edges.
    EXPECT_TRUE(s.crop_items.isEmpty());
}

TEST(SettingCrop, MulticropItems)
{
    Setting s;
    CropItem given;
    given.mode = OrvexCropMode_OriginAndSize;
    given.crop_3 = given.crop_4 = 100;
    given.name = "Given";

    LogCapture log;
    EXPECT_FALSE(s.set_multicrop_items({&given}));
    EXPECT_TRUE(log.contains("Can't set crop items current mode invalide : NoCrop"));

    s.set_crop_mode(CropModeEffective_Multicrop);
    // An empty list is refused even in multicrop, and the item made by the switch stays, so the
    // list is not left empty.
    EXPECT_FALSE(s.set_multicrop_items({}));
    EXPECT_TRUE(log.contains("DEV ?? : No crop item in new multicrop"));
    EXPECT_EQ(s.crop_items.size(), 1);

    // Passing the same item twice gives two entries, because the set stores its own copies as
    // children and never the caller's item, which here lives on the stack.
    ASSERT_TRUE(s.set_multicrop_items({&given, &given}));
    ASSERT_EQ(s.crop_items.size(), 2);
    EXPECT_NE(s.crop_items.first(), &given);
    EXPECT_EQ(s.crop_items.first()->parent(), &s);
    EXPECT_EQ(s.crop_items.last()->name, "Given");

    // Handing the parameter set its own list keeps the items' content.
    ASSERT_TRUE(s.set_multicrop_items(s.crop_items));
    EXPECT_EQ(s.crop_items.size(), 2);
    EXPECT_EQ(s.crop_items.first()->name, "Given");
}

// The four numbers of the argument are distances from the edges of a frame of the given size, and
// they are converted to whatever the target item's mode stores.
TEST(SettingCrop, ApplyEdgesToTheSelectedItem)
{
    CropItem edges;
    edges.crop_1 = 100;
    edges.crop_2 = 50;
    edges.crop_3 = 20;
    edges.crop_4 = 30;

    // With no item to write to, one is added and the edges are stored unchanged.
    Setting empty;
    empty.apply_crop_edges_to_selected_item(edges, 1920, 1080);
    ASSERT_EQ(empty.crop_items.size(), 1);
    EXPECT_EQ(values_of(empty.crop_items.first()), (Values{100, 50, 20, 30}));

    Setting origin;
    origin.set_crop_mode(CropModeEffective_OriginAndSize);
    origin.apply_crop_edges_to_selected_item(edges, 1920, 1080);
    // Left and top carry over, and the size is what remains of the frame: 1920 - 100 - 20 = 1800
    // and 1080 - 50 - 30 = 1000.
    EXPECT_EQ(values_of(origin.crop_items.first()), (Values{100, 50, 1800, 1000}));

    Setting multi;
    multi.set_crop_mode(CropModeEffective_Multicrop);
    CropItem* second = add_item(multi, OrvexCropMode_OriginAndSize, 0, 0, 4, 4);
    LogCapture log;
    // No item is selected yet, so the call logs a message instead of falling back to the first
    // item, which must still hold zeros at the end.
    multi.apply_crop_edges_to_selected_item(edges, 1920, 1080);
    EXPECT_TRUE(log.contains("DEV ?? : Fail to find selected multicrop item"));
    second->selected = true;
    multi.apply_crop_edges_to_selected_item(edges, 1920, 1080);
    EXPECT_EQ(values_of(multi.crop_items.first()), (Values{0, 0, 0, 0}));
    EXPECT_EQ(values_of(second), (Values{100, 50, 1800, 1000}));
}

TEST(SettingCrop, TransformAndScalingQueries)
{
    Setting s;
    EXPECT_FALSE(s.has_any_transform());
    EXPECT_FALSE(s.crop_disables_custom_scaling());
    s.vid_transform_mode = 1;
    EXPECT_TRUE(s.has_any_transform());

    s.set_crop_mode(CropModeEffective_Multicrop);
    EXPECT_FALSE(s.has_any_transform()); // the parameter set's transform does not count
    EXPECT_TRUE(s.crop_disables_custom_scaling());
    // In multicrop the transforms of the items count, and one on an item other than the first is
    // enough.
    add_item(s, OrvexCropMode_EdgesCrop, 0, 0, 0, 0)->transform = 4;
    EXPECT_TRUE(s.has_any_transform());

    s.set_crop_mode(CropModeEffective_ScreenRatio);
    EXPECT_FALSE(s.crop_disables_custom_scaling());
    // Stays true for the rest of the test, so the checks that follow show that this option matters
    // in screen ratio but not in automatic, edges or no crop.
    s.vid_crop_scale_to_screen_res = true;
    EXPECT_TRUE(s.crop_disables_custom_scaling());
    s.set_crop_mode(CropModeEffective_Autocrop);
    EXPECT_FALSE(s.crop_disables_custom_scaling());
    s.set_crop_mode(CropModeEffective_EdgesCrop);
    EXPECT_FALSE(s.crop_disables_custom_scaling());
    s.set_crop_mode(CropModeEffective_NoCrop);
    EXPECT_FALSE(s.crop_disables_custom_scaling());

    // Called with no crop, this adds an edges item, which changes the effective mode; called with
    // the multicrop flag set, it clears the flag and adds no second item.
    s.ensure_single_crop_item();
    EXPECT_EQ(s.crop_items.size(), 1);
    EXPECT_EQ(s.get_effective_crop_mode(), uint32_t(CropModeEffective_EdgesCrop));
    s.is_multi_crop = true;
    s.ensure_single_crop_item();
    EXPECT_EQ(s.crop_items.size(), 1);
    EXPECT_FALSE(s.is_multi_crop);
}

TEST(SettingCrop, QueryFromAnotherThread)
{
    // A conversion thread may ask a parameter set that lives on another
    // thread for its items; the spare item is still freed with the set (the
    // sanitizer build checks for the leak).
    auto* s = new Setting;
    CropItem* item = nullptr;
    // Joined at once, so the two threads never use the set at the same time: the test covers which
    // thread creates the item, not concurrent calls. Qt does not let an object be created with a
    // parent that lives in another thread, so the spare item needs care here.
    std::thread([&] { item = s->get_first_crop_item(); }).join();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->mode, OrvexCropMode_EdgesCrop);
    // The query from this thread must return the same spare item rather than make a second one.
    EXPECT_EQ(s->get_first_crop_item(), item);
    delete s;
}
