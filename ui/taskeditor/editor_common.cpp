/*
 * Builds combos and labels with a placeholder geometry, which the parameter groups replace in
 * their own layout pass, and wraps debug output.
 */
#include "ui/taskeditor/editor_common.h"

#include "ui/kit/debug_line.h"
#include "ui/kit/view_combobox.h"
#include "ui/kit/view_label.h"


void editor_log(const QString& line)
{
    // noquote() stops QDebug from putting quotes and escapes around the string.
    kit::debug_line().noquote() << line;
}

ViewCombobox2* make_combo(QWidget* parent, const QStringList& items, int32_t default_index, uint32_t sender_tag)
{
    auto* combo = new ViewCombobox2(parent, QRect(0, 0, 100, 25));
    combo->data_source->set_items(items);
    combo->set_default_index(default_index);
    combo->senderTag = sender_tag;
    return combo;
}

ViewLabel* make_param_label(QWidget* parent, const QString& text)
{
    return new ViewLabel(parent, QRect(0, 0, 100, 25), text, 1);
}

void show_combo_index(ViewCombobox2* combo, int32_t index, bool mixed)
{
    // `mixed` wins over `index`, which is then ignored.
    if (mixed)
        combo->clear_selection();
    else
        combo->set_index(index);
}
