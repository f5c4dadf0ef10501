#pragma once
// Small helpers shared by the parameter groups of the task editor.

#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>

class QWidget;
class ViewCombobox2;
class ViewLabel;

// One debug log line, written as it stands.
void editor_log(const QString& line);

// A combo with these items, a default index selected.
ViewCombobox2* make_combo(QWidget* parent, const QStringList& items, int32_t default_index, uint32_t sender_tag = 0);
// A label of type 1 (parameter name).
ViewLabel* make_param_label(QWidget* parent, const QString& text);

// Shows `index` (no signal), or nothing selected when `mixed`.
void show_combo_index(ViewCombobox2* combo, int32_t index, bool mixed);
