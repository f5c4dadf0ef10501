#pragma once
// Helpers of the task editor tests.

#include "kit_test_support.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_spinbox_eval.h"
#include "ui/kit/view_text_entry.h"

#include <QWidget>

namespace edtest {

// Types an expression into a box and ends the edit, as Return would.
inline void type_into(ViewSpinBoxEvalBase* box, const QString& text)
{
    box->entry->setText(text);
    box->entry_end_edit();
}

inline QStringList combo_items(const ViewCombobox2* combo)
{
    QStringList out;
    for (uint32_t i = 0; i < combo->data_source->get_count(); ++i)
        out << combo->data_source->get_item_text(i);
    return out;
}

// Visible within its parent chain up to (not including) `top`.
inline bool shown(const QWidget* w)
{
    return !w->isHidden();
}

} // namespace edtest
