#pragma once
// The editor of one conditional preset: its name, the three presets it
// applies (video with alpha, video without alpha, audio files) and its list
// of conditions, with a panel for the selected condition. It edits a working
// copy; the owner reads it after clic_btn_dialog_1. Nothing is validated.

#include "ui/kit/base_dialog.h"

#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

class ConditionalPreset;
class DataSourceSubMenu;
class GlobalSettings;
class PresetConditionObj;
class ViewBtnText;
class ViewCheckbox;
class ViewCombobox2;
class ViewItemsSubMenu;
class ViewLabel;
class ViewScrollLabelList;
class ViewSpinBoxIntEval;
class ViewTextEntry;
class ViewTextScrollable;

// The fields of one condition: the type, then either the text lists with
// "Match case" or the size comparison. The fields of the kind not shown
// keep what they held, so switching a condition's type back and forth keeps
// both kinds of values.
class ViewPresetConditionParams : public QWidget {
    Q_OBJECT
public:
    ViewPresetConditionParams(QWidget* parent, QRect rect);

    void load_condition(const PresetConditionObj* condition);
    void apply_to_condition(PresetConditionObj* condition) const;
    void update_visibility();
    void update_geometry();

    ViewLabel* type_label = nullptr;
    ViewCombobox2* type_combo = nullptr;
    ViewCheckbox* match_case = nullptr;
    ViewLabel* contains_label = nullptr;
    ViewTextScrollable* contains_text = nullptr;
    ViewLabel* not_contains_label = nullptr;
    ViewTextScrollable* not_contains_text = nullptr;
    ViewLabel* size_title = nullptr;
    ViewCombobox2* compare_combo = nullptr;
    ViewSpinBoxIntEval* ref_field = nullptr;

signals:
    void ViewPresetConditionParams_ValueChanged();

public slots:
    void ViewCheckboxDelegate(uint32_t senderTag);
    void ViewSpinboxIntEval_Changed(uint32_t senderTag, int32_t value);
    void ViewTextScrollable_textDidChange(uint32_t senderTag);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool is_size_type() const;
};

class DialogAddEditConditionalPreset : public BaseDialog {
    Q_OBJECT
public:
    // Without source: add mode, a new preset with one selected condition.
    // With a source: edit mode on a copy of it, its first condition selected.
    DialogAddEditConditionalPreset(QWidget* parent, const ConditionalPreset* source, GlobalSettings* settings);

    bool is_add_mode() const { return add_mode_; }
    void refresh();
    void update_btns_geometry() override;

    ConditionalPreset* preset = nullptr; // the working copy, owned

    ViewLabel* name_label = nullptr;
    ViewTextEntry* name_entry = nullptr;
    ViewLabel* presets_title = nullptr;
    ViewLabel* alpha_label = nullptr;
    ViewCombobox2* alpha_combo = nullptr;
    ViewLabel* no_alpha_label = nullptr;
    ViewCombobox2* no_alpha_combo = nullptr;
    ViewLabel* audio_label = nullptr;
    ViewCombobox2* audio_combo = nullptr;
    ViewLabel* conditions_title = nullptr;
    ViewScrollLabelList* conditions_list = nullptr;
    ViewBtnText* btn_add = nullptr;
    ViewBtnText* btn_remove = nullptr;
    ViewPresetConditionParams* condition_panel = nullptr;
    ViewItemsSubMenu* popup = nullptr;

public slots:
    void ViewCombobox2_Clic(uint32_t senderTag, DataSourceSubMenu* datasource);
    void ViewCombobox2_ValueChanged(uint32_t senderTag);
    void viewItemsSubMenuCancel(QString src_obj_tag, uint32_t senderTag);
    void viewItemsSubMenuClose(QString src_obj_tag, uint32_t senderTag, unsigned int index, unsigned int section);
    void ViewPresetConditionParams_ValueChanged();
    void ViewBtnText_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);
    void ViewScroll_ClicOutside_for_scroll();
    void ViewItemReorganisable_Clic(const QString& uuid);
    void close_dialog_ok() override;

private:
    ViewCombobox2* combo_of_tag(uint32_t tag) const;
    // After the type or the compare mode changed.
    void condition_kind_changed();
    void close_popup();

    bool add_mode_ = true;
};
