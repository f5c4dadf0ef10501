// Crop selection of a parameter set: the effective crop mode, switching
// between modes, and the values each mode lets the editor set.

#include "settings/setting.h"

#include "settings/settings_log.h"

#include <QThread>

namespace {

// Turns a mode number into one bit, so a set of allowed modes fits in a single mask. The effective
// modes run from 1 to 6, so bit 0 stays unused.
constexpr uint32_t mode_bit(uint32_t mode)
{
    return 1u << mode;
}

// OriginAndSize is 1 and EdgesCrop is 2, so this mask is 2 | 4 = 6. Both modes accept crop_1 and
// crop_2 as left and top.
constexpr uint32_t kOriginOrEdges = mode_bit(CropModeEffective_OriginAndSize) | mode_bit(CropModeEffective_EdgesCrop);
constexpr uint32_t kEdgesOnly = mode_bit(CropModeEffective_EdgesCrop);
constexpr uint32_t kOriginOnly = mode_bit(CropModeEffective_OriginAndSize);
constexpr uint32_t kScreenOnly = mode_bit(CropModeEffective_ScreenRatio);

} // namespace

CropItem* Setting::new_crop_item()
{
    return new CropItem(this);
}

// The flags outrank the items: multicrop wins over autocrop, and either one hides the mode of the
// first item. Code that switches modes must therefore clear the flags tested earlier, or the
// change has no effect.
uint32_t Setting::get_effective_crop_mode() const
{
    if (is_multi_crop)
        return CropModeEffective_Multicrop;
    if (is_auto_crop)
        return CropModeEffective_Autocrop;
    if (crop_items.isEmpty())
        return CropModeEffective_NoCrop;
    const int32_t mode = crop_items.first()->mode;
    if (mode == OrvexCropMode_OriginAndSize)
        return CropModeEffective_OriginAndSize;
    if (mode == OrvexCropMode_ScreenRatio)
        return CropModeEffective_ScreenRatio;
    return CropModeEffective_EdgesCrop;
}

// The result is never empty, so callers may take first() without a test. With no stored items,
// each call resets the shared spare item: whatever a caller wrote to it is lost at the next query.
QList<CropItem*> Setting::get_crop_items() const
{
    if (!crop_items.isEmpty())
        return crop_items;
    // One default item that is not part of the parameter set. It is kept and
    // reset rather than made anew, so that repeated queries do not pile up
    // children.
    if (!spare_crop_item_) {
        // A parameter set read by a conversion thread cannot take children
        // there; the destructor frees the spare item in that case.
        Setting* owner = QThread::currentThread() == thread() ? const_cast<Setting*>(this) : nullptr;
        spare_crop_item_ = new CropItem(owner);
    }
    CropItem fresh;
    CropItem* spare = spare_crop_item_;
    spare->mode = fresh.mode;
    spare->transform = fresh.transform;
    spare->crop_1 = spare->crop_2 = spare->crop_3 = spare->crop_4 = 0;
    spare->crop_1_eval_str.clear();
    spare->crop_2_eval_str.clear();
    spare->crop_3_eval_str.clear();
    spare->crop_4_eval_str.clear();
    spare->name = fresh.name;
    spare->color = fresh.color;
    spare->selected = false;
    return {spare};
}

CropItem* Setting::get_first_crop_item() const
{
    return get_crop_items().first();
}

// Multicrop hands over the whole list, selected or not, and Autocrop hands over nothing. Every
// other mode gives exactly one item; under NoCrop that is the spare item with its four values at
// 0.
QList<CropItem*> Setting::get_crop_items_to_apply() const
{
    switch (get_effective_crop_mode()) {
    case CropModeEffective_Multicrop:
        return get_crop_items();
    case CropModeEffective_Autocrop:
        return {};
    default: {
        CropItem* first = get_first_crop_item();
        // This comes after the query because get_crop_items clears the flag on the spare item.
        first->selected = true;
        return {first};
    }
    }
}

uint32_t Setting::get_crop_left() const
{
    return crop_items.isEmpty() ? 0 : crop_items.first()->crop_1;
}

uint32_t Setting::get_crop_top() const
{
    return crop_items.isEmpty() ? 0 : crop_items.first()->crop_2;
}

uint32_t Setting::get_crop_right() const
{
    return crop_items.isEmpty() ? 0 : crop_items.first()->crop_3;
}

// Reads the same crop_3 as get_crop_right; the mode of the item decides which meaning holds, and
// it is not checked here. With no items the answer is 1920, whereas the spare item carries 0.
uint32_t Setting::get_crop_width() const
{
    return crop_items.isEmpty() ? 1920 : crop_items.first()->crop_3;
}

uint32_t Setting::get_crop_bottom() const
{
    return crop_items.isEmpty() ? 0 : crop_items.first()->crop_4;
}

uint32_t Setting::get_crop_height() const
{
    return crop_items.isEmpty() ? 1080 : crop_items.first()->crop_4;
}

QString Setting::get_crop_left_eval_str() const
{
    return crop_items.isEmpty() ? QString() : crop_items.first()->crop_1_eval_str;
}

QString Setting::get_crop_top_eval_str() const
{
    return crop_items.isEmpty() ? QString() : crop_items.first()->crop_2_eval_str;
}

QString Setting::get_crop_right_eval_str() const
{
    return crop_items.isEmpty() ? QString() : crop_items.first()->crop_3_eval_str;
}

QString Setting::get_crop_bottom_eval_str() const
{
    return crop_items.isEmpty() ? QString() : crop_items.first()->crop_4_eval_str;
}

// In multicrop each item has its own transform, so one is enough and vid_transform_mode is
// ignored. In the other modes only vid_transform_mode counts, whatever the first item holds.
bool Setting::has_any_transform() const
{
    if (is_multi_crop) {
        for (const CropItem* item : crop_items) {
            if (item->has_transform())
                return true;
        }
        return false;
    }
    return vid_transform_mode != 0;
}

bool Setting::crop_disables_custom_scaling() const
{
    switch (get_effective_crop_mode()) {
    case CropModeEffective_Multicrop:
        return true;
    case CropModeEffective_ScreenRatio:
        return vid_crop_scale_to_screen_res;
    default:
        return false;
    }
}

// An existing first item is left as it is, so the effective mode becomes that item's own mode.
// Further items left from multicrop stay in the list.
void Setting::ensure_single_crop_item()
{
    is_multi_crop = false;
    is_auto_crop = false;
    if (crop_items.isEmpty())
        crop_items.append(new_crop_item());
}

void Setting::set_crop_mode(uint32_t mode)
{
    // Asking for the mode already in effect leaves the items and their values alone.
    if (get_effective_crop_mode() == mode)
        return;
    switch (mode) {
    case CropModeEffective_OriginAndSize:
    case CropModeEffective_EdgesCrop:
    case CropModeEffective_ScreenRatio: {
        const int32_t item_mode = mode == CropModeEffective_OriginAndSize ? OrvexCropMode_OriginAndSize
            : mode == CropModeEffective_EdgesCrop                         ? OrvexCropMode_EdgesCrop
                                                                          : OrvexCropMode_ScreenRatio;
        if (crop_items.isEmpty())
            crop_items.append(new_crop_item());
        // Only the first item is reset, and only when it is in another mode.
        CropItem* first = crop_items.first();
        // The same field means different things in different modes: crop_3 is a right value for
        // edges but a width for origin and size. Going from multicrop to EdgesCrop keeps the
        // values of a first item already in that mode; going to OriginAndSize resets it.
        if (first->mode != item_mode) {
            if (item_mode == OrvexCropMode_OriginAndSize)
                first->reset_to_origin_and_size();
            else if (item_mode == OrvexCropMode_EdgesCrop)
                first->reset_to_edges_crop();
            else
                first->reset_to_screen_ratio();
        }
        is_multi_crop = false;
        is_auto_crop = false;
        break;
    }
    case CropModeEffective_Autocrop:
        // The items are kept, so their values are still there when a single-item mode is chosen
        // later. is_multi_crop has to be cleared because it is tested before is_auto_crop.
        is_multi_crop = false;
        is_auto_crop = true;
        break;
    case CropModeEffective_NoCrop:
        // The items stay children of this parameter set: views may still
        // point at them.
        crop_items.clear();
        is_multi_crop = false;
        is_auto_crop = false;
        break;
    default: {
        is_multi_crop = true;
        // Survivors are gathered in a second list so that the list being walked does not change
        // under the loop. Coming from ScreenRatio with a single item, nothing survives and a new
        // item is added below.
        QList<CropItem*> kept;
        for (CropItem* item : crop_items) {
            if (item->mode == OrvexCropMode_ScreenRatio)
                delete item;
            else
                kept.append(item);
        }
        crop_items = kept;
        if (crop_items.isEmpty())
            crop_items.append(new_crop_item());
        break;
    }
    }
}

// Replaces the whole list with copies that are children of this parameter set; null entries are
// skipped. Outside multicrop, or with an empty list, it returns false and the current items stay.
bool Setting::set_multicrop_items(const QList<CropItem*>& items)
{
    const uint32_t mode = get_effective_crop_mode();
    if (mode != CropModeEffective_Multicrop) {
        settings_log_debug(QStringLiteral("Can't set crop items current mode invalide : %1").arg(crop_mode_name(mode)));
        return false;
    }
    if (items.isEmpty()) {
        settings_log_debug(QStringLiteral("DEV ?? : No crop item in new multicrop"));
        return false;
    }
    QList<CropItem*> copies;
    for (const CropItem* item : items) {
        if (item)
            copies.append(new CropItem(this, *item));
    }
    const QList<CropItem*> old = crop_items;
    crop_items = copies;
    // Views may still point at the replaced items: they go once control is
    // back in the event loop (or with this parameter set).
    for (CropItem* item : old) {
        // An old item that the caller also passed in is not deleted here.
        if (!items.contains(item))
            item->deleteLater();
    }
    return true;
}

// In multicrop the first selected item takes the edges, and with none selected nothing changes.
// Otherwise selection is ignored and the first item is used, or created if there is none.
// is_auto_crop is not touched, so autocrop stays in effect.
void Setting::apply_crop_edges_to_selected_item(const CropItem& edges, uint32_t src_width, uint32_t src_height)
{
    if (is_multi_crop) {
        for (CropItem* item : crop_items) {
            if (item->selected) {
                item->set_from_edges(edges, src_width, src_height);
                return;
            }
        }
        settings_log_debug(QStringLiteral("DEV ?? : Fail to find selected multicrop item"));
        return;
    }
    if (crop_items.isEmpty()) {
        CropItem* item = new_crop_item();
        item->set_from_edges(edges, src_width, src_height);
        crop_items.append(item);
        return;
    }
    crop_items.first()->set_from_edges(edges, src_width, src_height);
}

// Shared by the numeric setters: the mask says in which modes the value exists, and the member
// pointer says which field holds it. For set_crop_width in EdgesCrop mode, the mode bit is 4 and
// the mask is 2, so 4 & 2 is 0 and the call is refused and logged. The refusal text needs a %1 for
// the mode name.
bool Setting::set_first_item_value(uint32_t allowed_modes, const char* refusal, uint32_t CropItem::*value, uint32_t v)
{
    const uint32_t mode = get_effective_crop_mode();
    // An empty list is refused before first() is reached, even if a mask were to allow NoCrop or
    // Autocrop.
    if ((allowed_modes & mode_bit(mode)) == 0 || crop_items.isEmpty()) {
        settings_log_debug(QString::fromLatin1(refusal).arg(crop_mode_name(mode)));
        return false;
    }
    crop_items.first()->*value = v;
    return true;
}

// Same gate as set_first_item_value, for the texts. Number and text are stored separately: setting
// one does not update the other.
bool Setting::set_first_item_text(
    uint32_t allowed_modes, const char* refusal, QString CropItem::*text, const QString& t)
{
    const uint32_t mode = get_effective_crop_mode();
    if ((allowed_modes & mode_bit(mode)) == 0 || crop_items.isEmpty()) {
        settings_log_debug(QString::fromLatin1(refusal).arg(crop_mode_name(mode)));
        return false;
    }
    crop_items.first()->*text = t;
    return true;
}

namespace {
constexpr const char* kRefuseLeft = "Can't set crop left current mode invalide : %1";
constexpr const char* kRefuseTop = "Can't set crop top current mode invalide : %1";
constexpr const char* kRefuseRight = "Can't set crop right current mode invalide : %1";
constexpr const char* kRefuseBottom = "Can't set crop bottom current mode invalide : %1";
constexpr const char* kRefuseWidth = "Can't set crop width current mode invalide : %1";
constexpr const char* kRefuseHeight = "Can't set crop height current mode invalide : %1";
constexpr const char* kRefuseScreenWidth = "Can't set crop screen width current mode invalide : %1";
constexpr const char* kRefuseScreenHeight = "Can't set crop screen height current mode invalide : %1";
} // namespace

bool Setting::set_crop_left(uint32_t v)
{
    return set_first_item_value(kOriginOrEdges, kRefuseLeft, &CropItem::crop_1, v);
}

bool Setting::set_crop_left_eval_str(const QString& t)
{
    return set_first_item_text(kOriginOrEdges, kRefuseLeft, &CropItem::crop_1_eval_str, t);
}

bool Setting::set_crop_top(uint32_t v)
{
    return set_first_item_value(kOriginOrEdges, kRefuseTop, &CropItem::crop_2, v);
}

bool Setting::set_crop_top_eval_str(const QString& t)
{
    return set_first_item_text(kOriginOrEdges, kRefuseTop, &CropItem::crop_2_eval_str, t);
}

// crop_3 has three setters, for right, width and screen width, and crop_4 likewise for bottom,
// height and screen height. Their masks do not overlap, so in a given mode at most one of the
// three can write the field.
bool Setting::set_crop_right(uint32_t v)
{
    return set_first_item_value(kEdgesOnly, kRefuseRight, &CropItem::crop_3, v);
}

bool Setting::set_crop_right_eval_str(const QString& t)
{
    return set_first_item_text(kEdgesOnly, kRefuseRight, &CropItem::crop_3_eval_str, t);
}

bool Setting::set_crop_bottom(uint32_t v)
{
    return set_first_item_value(kEdgesOnly, kRefuseBottom, &CropItem::crop_4, v);
}

bool Setting::set_crop_bottom_eval_str(const QString& t)
{
    return set_first_item_text(kEdgesOnly, kRefuseBottom, &CropItem::crop_4_eval_str, t);
}

bool Setting::set_crop_width(uint32_t v)
{
    return set_first_item_value(kOriginOnly, kRefuseWidth, &CropItem::crop_3, v);
}

bool Setting::set_crop_width_eval_str(const QString& t)
{
    return set_first_item_text(kOriginOnly, kRefuseWidth, &CropItem::crop_3_eval_str, t);
}

bool Setting::set_crop_height(uint32_t v)
{
    return set_first_item_value(kOriginOnly, kRefuseHeight, &CropItem::crop_4, v);
}

bool Setting::set_crop_height_eval_str(const QString& t)
{
    return set_first_item_text(kOriginOnly, kRefuseHeight, &CropItem::crop_4_eval_str, t);
}

// Accepted only in ScreenRatio mode, whose bit is 1 << 3 = 8.
bool Setting::set_crop_screen_width(uint32_t v)
{
    return set_first_item_value(kScreenOnly, kRefuseScreenWidth, &CropItem::crop_3, v);
}

bool Setting::set_crop_screen_width_eval_str(const QString& t)
{
    return set_first_item_text(kScreenOnly, kRefuseScreenWidth, &CropItem::crop_3_eval_str, t);
}

bool Setting::set_crop_screen_height(uint32_t v)
{
    return set_first_item_value(kScreenOnly, kRefuseScreenHeight, &CropItem::crop_4, v);
}

bool Setting::set_crop_screen_height_eval_str(const QString& t)
{
    return set_first_item_text(kScreenOnly, kRefuseScreenHeight, &CropItem::crop_4_eval_str, t);
}
