#pragma once
// Controls of the preferences dialog bound to rows of the preferences'
// table (settings/prefs_fields.h). A bound control takes its default (and a
// number field its bounds) from its row, shows the preference
// (set_values), writes it back (get_values) and returns to the default
// (reset): a group binds each such control with one line and needs no code
// of its own for it.

#include "settings/prefs_fields.h"

#include <QRect>

#include <type_traits>
#include <variant>
#include <vector>

class QWidget;
class ViewCheckbox;
class ViewCombobox2;
class ViewParamsColor;
class ViewSpinBoxIntEval;

class PrefsLinks {
public:
    // A switch of a bool row.
    template <auto member>
    ViewCheckbox* add(ViewCheckbox* box)
    {
        static_assert(std::is_same_v<typename PrefsFieldRow<member>::Type, bool>, "a switch shows a bool");
        bind(box, prefs_field<member>());
        return box;
    }
    // A colour swatch; its default colour is the row's.
    template <auto member>
    ViewParamsColor* add(ViewParamsColor* swatch)
    {
        static_assert(std::is_same_v<typename PrefsFieldRow<member>::Type, QColor>, "a swatch shows a colour");
        bind(swatch, prefs_field<member>());
        return swatch;
    }
    // A list whose indices are the values of an enumeration row; a value
    // outside the row's range shows as index 0 and an index outside it is
    // written as 0.
    template <auto member>
    ViewCombobox2* add(ViewCombobox2* combo)
    {
        static_assert(std::is_same_v<typename PrefsFieldRow<member>::Type, uint32_t>, "a list shows a number");
        bind(combo, prefs_field<member>());
        return combo;
    }
    // A new number field in `parent` with the row's default and bounds.
    template <auto member>
    ViewSpinBoxIntEval* add_number_field(QWidget* parent, QRect rect)
    {
        static_assert(std::is_same_v<typename PrefsFieldRow<member>::Type, uint32_t>, "a field shows a number");
        return number_field(parent, rect, prefs_field<member>());
    }

    void set_values(const GlobalSettings& settings) const;
    void get_values(GlobalSettings& settings) const;
    void reset() const;

private:
    using Control = std::variant<ViewCheckbox*, ViewParamsColor*, ViewCombobox2*, ViewSpinBoxIntEval*>;
    struct Link {
        Control control;
        const PrefsField* field;
    };

    void bind(ViewCheckbox* box, const PrefsField& field);
    void bind(ViewParamsColor* swatch, const PrefsField& field);
    void bind(ViewCombobox2* combo, const PrefsField& field);
    ViewSpinBoxIntEval* number_field(QWidget* parent, QRect rect, const PrefsField& field);

    std::vector<Link> links_;
};
