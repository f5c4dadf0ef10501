/*
 * Builds the main video settings group and converts between what its controls show and the values
 * a task stores. Codec lists depend on the alpha choice, so a codec index has meaning only
 * together with the current alpha index, and alpha has to be set before the codec. User edits of
 * the checkboxes and the chunk count go through act_ui, which refreshes the dependent controls and
 * then emits the preview signal. Setters only change what is shown, so a caller that loads values
 * must run update_controls afterwards to bring enabled states and layout into line.
 */
#include "ui/taskeditor/view_video_main_params.h"

#include "media/hap_codec_choice.h"
#include "settings/frame_rates.h"
#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_spinbox_eval.h"
#include "ui/taskeditor/editor_common.h"
#include "ui/taskeditor/view_line_info.h"

#include <array>
#include <vector>

namespace {

// One alpha choice's list with lookups in both directions. Items and values run in parallel, while
// shown is indexed by codec value and not by item position.
struct CodecRow {
    QStringList items;
    std::vector<uint32_t> values;                // written by each item
    std::array<int32_t, HAPCodec_Count> shown{}; // item showing each HAPCodec value
};

// The codec list of one alpha choice, from the codec choice table: the
// codecs that stand for themselves there, in table order, under their label
// for that choice; every other codec is shown by the item that stands for it.
CodecRow make_codec_row(HAPCodec HapCodecChoice::*item_of, const char* HapCodecChoice::*label)
{
    // Takes pointers to members, so the same code can build each list from a different column of
    // the table.
    CodecRow row;
    std::array<int32_t, HAPCodec_Count> item_index{};
    for (const HapCodecChoice& choice : hap_codec_choices()) {
        // A codec that names another codec as its item gets no line of its own. With the codec
        // column itself as item_of, this test never skips, so the Custom list holds the whole
        // table.
        if (choice.*item_of != choice.codec)
            continue;
        item_index[choice.codec] = int32_t(row.values.size());
        row.items << QString::fromUtf8(choice.*label);
        row.values.push_back(choice.codec);
    }
    // This needs a second pass because a codec may come before the one that stands for it, whose
    // position would not be known yet. For example, if codec A is shown by B and B got position 1,
    // shown[A] becomes 1.
    for (const HapCodecChoice& choice : hap_codec_choices())
        row.shown[choice.codec] = item_index[choice.*item_of];
    return row;
}

const CodecRow& codec_row(int32_t alpha_index)
{
    // The three lists are built together on the first call and then kept, so the returned
    // references stay valid. Building them here and not at namespace level delays reading the
    // codec table until it is needed.
    static const CodecRow preserve = make_codec_row(&HapCodecChoice::with_alpha, &HapCodecChoice::preserve_label);
    static const CodecRow no_alpha = make_codec_row(&HapCodecChoice::no_alpha_item, &HapCodecChoice::editor_label);
    static const CodecRow custom = make_codec_row(&HapCodecChoice::codec, &HapCodecChoice::editor_label);
    if (alpha_index == 0)
        return preserve;
    if (alpha_index == 1)
        return no_alpha;
    // Index -1, which the alpha combo gives when tasks differ, also ends up here and uses the full
    // list.
    return custom;
}

// The items keep the order of kUserFrameRates, so the combo index, which is also the stored custom
// fps value, is a position in that table. Reordering the table would change the meaning of stored
// values.
const QStringList kFpsItems = [] {
    QStringList items;
    for (const UserFrameRate& r : kUserFrameRates)
        items << QString::fromLatin1(r.text);
    return items;
}();

} // namespace

QStringList codec_items_for_alpha(int32_t alpha_index)
{
    return codec_row(alpha_index).items;
}

uint32_t codec_value_for_index(int32_t alpha_index, int32_t codec_index)
{
    const CodecRow& row = codec_row(alpha_index);
    if (codec_index < 0 || size_t(codec_index) >= row.values.size()) {
        editor_log("Err : invalid codec choice");
        return 0;
    }
    return row.values[size_t(codec_index)];
}

int32_t codec_index_for_value(int32_t alpha_index, uint32_t codec_value)
{
    // This check must come before the lookup, because codec_value is used directly as an array
    // index and an unknown number could read past the end.
    if (!hap_codec_choice(codec_value)) {
        editor_log("Err : invalid codec choice");
        return 0;
    }
    return codec_row(alpha_index).shown[codec_value];
}

// The rectangles are placeholders until update_geometry places the controls. The codec list is
// filled for alpha index 0 to match the alpha combo's starting choice. No combo is connected here,
// so code that handles a combo choice has to trigger the refresh itself.
ViewVideoMainParams::ViewVideoMainParams(QWidget* parent)
    : ViewClosableParams(parent, QRect(0, 0, 100, 100), "Main params")
{
    cb_smart_render = new ViewCheckbox(content, QRect(0, 0, 100, 25), "Enable smart rendering", 5, 1);
    cb_smart_render->setToolTip("Avoid HAP recompression if possible");
    label_alpha = make_param_label(content, "Alpha");
    combo_alpha = make_combo(content, {"Preserve", "No alpha", "Custom"}, 0);
    label_codec = make_param_label(content, "HAP codec");
    combo_codec = make_combo(content, codec_items_for_alpha(0), 0);
    info_codec = new ViewLineInfoWarnError(content, QRect(0, 0, 100, 25));
    label_quality = make_param_label(content, "Speed/Quality");
    combo_quality = make_combo(content, {"Fast", "Normal", "Slow (Higher quality)"}, 1);
    cb_snappy = new ViewCheckbox(content, QRect(0, 0, 100, 25), "Enable snappy compression", 5, 1);
    cb_snappy->setToolTip("Use lossless Snappy compression");
    label_chunks = make_param_label(content, "Max Chunks");
    spin_chunks = new ViewSpinBoxIntEval(content, QRect(0, 0, 100, 25), 8, 1, 64);
    label_fps_mode = make_param_label(content, "Fps mode");
    combo_fps_mode = make_combo(content, {"Same as source", "Interpret as"}, 0);
    label_fps_custom = make_param_label(content, "Custom fps");
    combo_fps_custom = make_combo(content, kFpsItems, 2);

    connect(cb_smart_render, &ViewCheckbox::act_mouse_clic, this, &ViewVideoMainParams::act_ui);
    connect(cb_snappy, &ViewCheckbox::act_mouse_clic, this, &ViewVideoMainParams::act_ui);
    connect(spin_chunks, &ViewSpinBoxIntEval::ViewSpinboxIntEval_Changed, this,
            &ViewVideoMainParams::ViewSpinboxIntEval_Changed);
}

int ViewVideoMainParams::get_need_height(int)
{
    if (ui_mode_ == 1)
        return 170;
    // A mixed fps mode has index -1 and so also gets the taller size, in step with
    // update_geometry, which shows the custom fps row then. That row ends at 260 + 25 = 285, hence
    // 300; without it the last row ends at 255.
    return combo_fps_mode->get_current_index() != 0 ? 300 : 270;
}

void ViewVideoMainParams::reset()
{
    cb_smart_render->set_checked(true);
    combo_alpha->set_to_default_value();
    // The list is refilled after alpha is back at its default, so that index 0 below selects from
    // the right list.
    fill_codec_items();
    combo_codec->set_index(0);
    combo_quality->set_to_default_value();
    cb_snappy->set_checked(true);
    spin_chunks->set_to_default_value();
    combo_fps_mode->set_to_default_value();
    combo_fps_custom->set_to_default_value();
    update_controls();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewVideoMainParams::set_enabled(bool enabled)
{
    // The base class goes first because update_controls reads the state back through is_enabled.
    ViewClosableParams::set_enabled(enabled);
    update_controls();
}

void ViewVideoMainParams::set_ui_mode(int32_t mode)
{
    ui_mode_ = mode;
    update_controls();
}

void ViewVideoMainParams::fill_codec_items()
{
    // Only the list is replaced here; no codec index is chosen. The same index can mean another
    // codec in the new list, so a caller that changes alpha must select the codec again.
    combo_codec->data_source->set_items(codec_items_for_alpha(combo_alpha->get_current_index()));
    combo_codec->refresh_label();
}

// Brings enabled states in line with the group and the snappy checkbox. The quality label and
// combo are left out on purpose of this method's scope: set_quality_available decides their state.
void ViewVideoMainParams::update_controls()
{
    const bool e = is_enabled();
    cb_smart_render->set_enabled(e);
    label_alpha->set_enabled(e);
    combo_alpha->set_enabled(e);
    label_codec->set_enabled(e);
    combo_codec->set_enabled(e);
    cb_snappy->set_enabled(e);
    label_fps_mode->set_enabled(e);
    combo_fps_mode->set_enabled(e);
    fill_codec_items();
    if (e) {
        // The chunk count is editable only while snappy is checked.
        label_chunks->set_enabled(cb_snappy->is_checked());
        spin_chunks->set_enabled(cb_snappy->is_checked());
        label_fps_custom->set_enabled(true);
        combo_fps_custom->set_enabled(true);
    } else {
        // Enabling the group again does not bring this text back; set_codec_info has to supply it.
        info_codec->clear();
        label_chunks->set_enabled(false);
        spin_chunks->set_enabled(false);
        label_fps_custom->set_enabled(false);
        combo_fps_custom->set_enabled(false);
    }
    // Layout comes last, since the custom fps row appears or disappears with the fps mode.
    update_geometry();
}

// Basic mode hides smart rendering, the codec information and both fps rows, and moves the
// remaining rows up. Height changes made here must be matched in get_need_height.
void ViewVideoMainParams::update_geometry()
{
    ViewClosableParams::update_geometry();
    const int w = width();
    const bool basic = ui_mode_ == 1;
    const bool custom_fps = !basic && combo_fps_mode->get_current_index() != 0;
    cb_smart_render->setVisible(!basic);
    info_codec->setVisible(!basic);
    label_fps_mode->setVisible(!basic);
    combo_fps_mode->setVisible(!basic);
    label_fps_custom->setVisible(custom_fps);
    combo_fps_custom->setVisible(custom_fps);

    // Controls start at 115 and are w - 130 wide, so they end at w - 15, the same right edge as
    // the full-width rows (10 + w - 25).
    auto row = [w](QWidget* label, QWidget* control, int y) {
        label->setGeometry(10, y, 100, 25);
        control->setGeometry(115, y, w - 130, 25);
    };
    cb_smart_render->setGeometry(10, 5, w - 25, 25);
    row(label_alpha, combo_alpha, basic ? 10 : 40);
    row(label_codec, combo_codec, basic ? 40 : 70);
    info_codec->setGeometry(10, basic ? 70 : 100, w - 25, 25);
    // Basic mode loses two 30-pixel rows above this one, so quality moves from 130 to 70 and the
    // rows below follow through q.
    const int q = basic ? 130 - 60 : 130;
    row(label_quality, combo_quality, q);
    cb_snappy->setGeometry(10, q + 35, w - 25, 25);
    row(label_chunks, spin_chunks, q + 65);
    row(label_fps_mode, combo_fps_mode, q + 100);
    row(label_fps_custom, combo_fps_custom, basic ? q + 65 + 35 : q + 65 + 65);
    // Runs after the combos have their new sizes, because their inner labels are laid out
    // separately.
    for (ViewCombobox2* c : {combo_alpha, combo_codec, combo_quality, combo_fps_mode, combo_fps_custom})
        c->update_label_geometry();
}

void ViewVideoMainParams::act_ui()
{
    // The controls are refreshed before the signal, so a listener sees a consistent group.
    update_controls();
    emit DialogParamsRefresh_NeedPreviewRefresh();
}

void ViewVideoMainParams::ViewSpinboxIntEval_Changed(uint32_t, int32_t)
{
    act_ui();
}

bool ViewVideoMainParams::get_enable_smart_render(bool& mixed) const
{
    mixed = cb_smart_render->is_multiple_values();
    return cb_smart_render->is_checked();
}

void ViewVideoMainParams::set_enable_smart_render(bool value, bool mixed)
{
    if (mixed)
        cb_smart_render->set_multiple_values();
    else
        cb_smart_render->set_checked(value);
}

uint32_t ViewVideoMainParams::get_alpha_mode(bool& mixed) const
{
    const int32_t index = combo_alpha->get_current_index();
    mixed = index < 0;
    // The fallback for differing tasks is only a placeholder; the caller must check mixed before
    // storing it.
    return mixed ? 2 : uint32_t(index);
}

void ViewVideoMainParams::set_alpha_mode(uint32_t value, bool mixed)
{
    // The range is checked only for a real value, since with mixed set the number is not meant to
    // be shown. A value of 3 is logged and becomes 2, Custom.
    if (!mixed && value > 2) {
        editor_log(QString("Unknown alpha mode : %1").arg(value));
        value = 2;
    }
    show_combo_index(combo_alpha, int32_t(value), mixed);
    // The codec list must follow the new alpha at once, or a later set_codec would compute an
    // index for one list and show it in another.
    fill_codec_items();
}

void ViewVideoMainParams::choose_alpha_index(int32_t index)
{
    bool mixed = false;
    // The codec is read before alpha changes, because the old index can be decoded only with the
    // old list. After the refill it is turned into an index of the new list. With differing codecs
    // there is no single value to carry over, so the codec index is not set.
    const uint32_t codec = get_codec(mixed);
    combo_alpha->set_index(index);
    fill_codec_items();
    if (!mixed)
        combo_codec->set_index(codec_index_for_value(index, codec));
}

uint32_t ViewVideoMainParams::get_codec(bool& mixed) const
{
    const int32_t index = combo_codec->get_current_index();
    mixed = index < 0;
    return mixed ? 0 : codec_value_for_index(combo_alpha->get_current_index(), index);
}

void ViewVideoMainParams::set_codec(uint32_t value, bool mixed)
{
    const int32_t alpha = combo_alpha->get_current_index();
    // With differing alpha choices no single list applies, so the codec is shown as mixed even if
    // the tasks share one codec. get_codec then reports mixed too.
    show_combo_index(combo_codec, mixed ? 0 : codec_index_for_value(alpha, value), mixed || alpha < 0);
}

uint32_t ViewVideoMainParams::get_quality(bool& mixed) const
{
    const int32_t index = combo_quality->get_current_index();
    mixed = index < 0;
    // Index 1 is also the starting choice given to the combo in the constructor.
    return mixed ? 1 : uint32_t(index);
}

void ViewVideoMainParams::set_quality(uint32_t value, bool mixed)
{
    if (!mixed && value > 2) {
        editor_log(QString("Unknown quality mode : %1").arg(value));
        value = 1;
    }
    show_combo_index(combo_quality, int32_t(value), mixed);
}

bool ViewVideoMainParams::get_enable_snappy(bool& mixed) const
{
    mixed = cb_snappy->is_multiple_values();
    return cb_snappy->is_checked();
}

// The chunk controls do not follow by themselves: update_controls must run afterwards to enable or
// disable them.
void ViewVideoMainParams::set_enable_snappy(bool value, bool mixed)
{
    if (mixed)
        cb_snappy->set_multiple_values();
    else
        cb_snappy->set_checked(value);
}

int32_t ViewVideoMainParams::get_chunks(bool& mixed) const
{
    mixed = spin_chunks->is_multiple_values();
    return spin_chunks->get_value();
}

void ViewVideoMainParams::set_chunks(int32_t value, bool mixed)
{
    if (mixed)
        spin_chunks->set_multiple_values();
    else
        spin_chunks->set_value(value);
}

QString ViewVideoMainParams::get_chunks_eval_str(bool& mixed) const
{
    // Differing expressions have their own flag, separate from the one get_chunks reports for
    // differing numbers.
    mixed = spin_chunks->is_multiple_expressions();
    return spin_chunks->get_expression();
}

void ViewVideoMainParams::set_chunks_eval_str(const QString& text, bool mixed)
{
    if (mixed)
        spin_chunks->set_multiple_expressions();
    else
        spin_chunks->set_expression(text);
}

uint32_t ViewVideoMainParams::get_fps_mode(bool& mixed) const
{
    const int32_t index = combo_fps_mode->get_current_index();
    mixed = index < 0;
    return mixed ? 0 : uint32_t(index);
}

// Only the combo changes here. The custom fps row and the needed height depend on this index, so
// the layout must be refreshed afterwards.
void ViewVideoMainParams::set_fps_mode(uint32_t value, bool mixed)
{
    if (!mixed && value > 1) {
        editor_log(QString("Unknown fps target mode : %1").arg(value));
        value = 0;
    }
    show_combo_index(combo_fps_mode, int32_t(value), mixed);
}

uint32_t ViewVideoMainParams::get_fps_custom(bool& mixed) const
{
    const int32_t index = combo_fps_custom->get_current_index();
    mixed = index < 0;
    return mixed ? 2 : uint32_t(index);
}

void ViewVideoMainParams::set_fps_custom(uint32_t value, bool mixed)
{
    // Indexes 0 to 8 are accepted and 9 is logged and shown as item 0. The limit is a fixed number
    // while the items come from kUserFrameRates, so the two must be kept in step.
    if (!mixed && value > 8) {
        editor_log(QString("Unknown fps target val : %1").arg(value));
        value = 0;
    }
    show_combo_index(combo_fps_custom, int32_t(value), mixed);
}

void ViewVideoMainParams::set_codec_info(const QString& text)
{
    info_codec->set_info(text);
}

void ViewVideoMainParams::set_quality_available(bool available)
{
    label_quality->set_enabled(available);
    combo_quality->set_enabled(available);
}
