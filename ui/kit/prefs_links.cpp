/*
 * Keeps dialog controls and preference rows in step through one list of links. Binding gives a
 * control its row's default and records the pair; set_values, get_values and reset then walk the
 * list, and the pointer type held in each variant selects the value type to read or write. That
 * type has to match the row, which the add templates check at compile time.
 */
#include "ui/kit/prefs_links.h"

#include "ui/kit/view_checkbox.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_params_color.h"
#include "ui/kit/view_spinbox_eval.h"

namespace {

// An opaque RGB copy: the swatches and the preferences hold no alpha.
QColor opaque(const QColor& color)
{
    // The three-argument constructor sets alpha to 255. An invalid colour reads as 0, 0, 0 and so
    // comes out as valid black.
    return QColor(color.red(), color.green(), color.blue());
}

int32_t index_of_value(const PrefsField& field, uint32_t value)
{
    // The range test runs on the unsigned value, before the cast: in a row from 0 to 3, 2 stays 2
    // and 7 gives 0.
    return value >= field.storage.min && value <= field.storage.max ? static_cast<int32_t>(value) : 0;
}

uint32_t value_of_index(const PrefsField& field, int32_t index)
{
    // The sign is tested before the casts, since -1 would turn into 4294967295 and could pass a
    // large maximum.
    return index >= 0 && uint32_t(index) >= field.storage.min && uint32_t(index) <= field.storage.max
               ? static_cast<uint32_t>(index)
               : 0u;
}

} // namespace

void PrefsLinks::bind(ViewCheckbox* box, const PrefsField& field)
{
    box->set_checked(std::get<bool>(field.default_value));
    // Both pointers are borrowed: the control and the row must stay alive as long as the list may
    // be walked.
    links_.push_back({box, &field});
}

void PrefsLinks::bind(ViewParamsColor* swatch, const PrefsField& field)
{
    const QColor color = opaque(std::get<QColor>(field.default_value));
    swatch->set_default_color(color);
    swatch->set_color(color);
    links_.push_back({swatch, &field});
}

void PrefsLinks::bind(ViewCombobox2* combo, const PrefsField& field)
{
    combo->set_default_index(index_of_value(field, std::get<uint32_t>(field.default_value)));
    links_.push_back({combo, &field});
}

ViewSpinBoxIntEval* PrefsLinks::number_field(QWidget* parent, QRect rect, const PrefsField& field)
{
    // The default and the bounds are handed over as int, so the row has to keep them at or below
    // 2147483647.
    auto* number = new ViewSpinBoxIntEval(parent, rect, static_cast<int>(std::get<uint32_t>(field.default_value)),
                                          static_cast<int>(field.storage.min), static_cast<int>(field.storage.max));
    links_.push_back({number, &field});
    return number;
}

void PrefsLinks::set_values(const GlobalSettings& settings) const
{
    for (const Link& link : links_) {
        const PrefsField& field = *link.field;
        if (auto* box = std::get_if<ViewCheckbox*>(&link.control))
            (*box)->set_checked(prefs_value<bool>(field, settings));
        else if (auto* swatch = std::get_if<ViewParamsColor*>(&link.control))
            (*swatch)->set_color(opaque(prefs_value<QColor>(field, settings)));
        else if (auto* combo = std::get_if<ViewCombobox2*>(&link.control))
            (*combo)->set_index(index_of_value(field, prefs_value<uint32_t>(field, settings)));
        else if (auto* number = std::get_if<ViewSpinBoxIntEval*>(&link.control))
            (*number)->set_value(static_cast<int32_t>(prefs_value<uint32_t>(field, settings)));
    }
}

// Overwrites only the fields that have a bound control; the rest of settings keeps its values.
// Numbers are stored without a range check here, relying on the bounds given to the control in
// number_field.
void PrefsLinks::get_values(GlobalSettings& settings) const
{
    for (const Link& link : links_) {
        const PrefsField& field = *link.field;
        if (auto* box = std::get_if<ViewCheckbox*>(&link.control))
            prefs_value<bool>(field, settings) = (*box)->is_checked();
        else if (auto* swatch = std::get_if<ViewParamsColor*>(&link.control))
            prefs_value<QColor>(field, settings) = opaque((*swatch)->get_color());
        else if (auto* combo = std::get_if<ViewCombobox2*>(&link.control))
            prefs_value<uint32_t>(field, settings) = value_of_index(field, (*combo)->get_current_index());
        else if (auto* number = std::get_if<ViewSpinBoxIntEval*>(&link.control))
            prefs_value<uint32_t>(field, settings) = static_cast<uint32_t>((*number)->get_value());
    }
}

// Changes the controls alone: a settings record sees the defaults only after a later get_values.
void PrefsLinks::reset() const
{
    for (const Link& link : links_) {
        if (auto* box = std::get_if<ViewCheckbox*>(&link.control))
            (*box)->set_checked(std::get<bool>(link.field->default_value));
        else if (auto* swatch = std::get_if<ViewParamsColor*>(&link.control))
            (*swatch)->reset_to_default();
        else if (auto* combo = std::get_if<ViewCombobox2*>(&link.control))
            (*combo)->set_to_default_value();
        else if (auto* number = std::get_if<ViewSpinBoxIntEval*>(&link.control))
            (*number)->set_to_default_value();
    }
}
