/*
 * Declares a Qt panel that shows the rewriting settings of the edited tasks and hands them back.
 * Single settings travel through getter and setter pairs with a `mixed` flag, which marks a value
 * on which the tasks differ. The setter for the rule list has no such flag, and
 * set_multiple_values is a separate call. Child widgets report to the slots, and the signals pass
 * import, export and preview requests on to the owner.
 */
#pragma once
// How the source name is rewritten before it becomes [src_name]: an ordered
// list of find-and-replace rules, the handling of spaces and a switch to
// upper case. The view edits copies of the rules it is given.

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

// Forward declarations are enough because the header holds these types by pointer; code that calls
// into them needs their own headers.
class SettingNamingSrcNameTxtReplace;
class ViewBtnText;
class ViewCheckbox;
class ViewCombobox2;
class ViewLabel;
class ViewScrollLabelList;
class ViewTextEntry;

class ViewSrcTextReplacement : public QWidget {
    Q_OBJECT
public:
    ViewSrcTextReplacement(QWidget* parent, QRect rect, bool is_video_naming);

    // `mixed` is an output in the getters and an input in the setters, so check it before using a
    // returned value.
    bool get_enabled_txt_replace(bool& mixed) const;
    void set_enabled_txt_replace(bool value, bool mixed);
    bool get_force_upper_case(bool& mixed) const;
    void set_force_upper_case(bool value, bool mixed);
    uint32_t get_space_char_process(bool& mixed) const;
    void set_space_char_process(uint32_t value, bool mixed);
    // Empty with `mixed` while the tasks' lists differ.
    QList<SettingNamingSrcNameTxtReplace*> get_txt_replace_items(bool& mixed) const;
    void set_txt_replace_items(const QList<SettingNamingSrcNameTxtReplace*>& items);
    void set_multiple_values();
    void set_enabled(bool enabled);
    void reset();
    uint32_t get_need_height() const;
    void update_geometry();
    void refresh_rows();
    SettingNamingSrcNameTxtReplace* selected_rule() const;

    bool enabled = true;
    bool multiple_values = false;
    bool is_video_naming = true;
    QList<SettingNamingSrcNameTxtReplace*> rules; // children of the view
    ViewCheckbox* cb_replace = nullptr;
    ViewLabel* label_space = nullptr;
    ViewCombobox2* combo_space = nullptr;
    ViewCheckbox* cb_upper = nullptr;
    ViewLabel* label_find_replace = nullptr;
    ViewLabel* label_multiple = nullptr;
    ViewScrollLabelList* list = nullptr;
    ViewBtnText* btn_add = nullptr;
    ViewBtnText* btn_remove = nullptr;
    ViewBtnText* btn_import = nullptr;
    ViewBtnText* btn_export = nullptr;
    ViewLabel* label_find = nullptr;
    ViewTextEntry* entry_find = nullptr;
    ViewLabel* label_replace = nullptr;
    ViewTextEntry* entry_replace = nullptr;
    ViewCheckbox* cb_match_case = nullptr;

signals:
    // The flag tells the receiver which kind of naming the request concerns, so one slot can serve
    // several panels.
    void ViewSrcTextReplacement_ClicImport(bool isVideoNaming);
    void ViewSrcTextReplacement_ClicExport(bool isVideoNaming);
    void DialogParamsRefresh_NeedPreviewRefresh();

public slots:
    // Rows are identified by a string id, while the checkbox, button and entry slots below receive
    // number tags.
    void ViewItemReorganisable_Clic(const QString& uuidItem);
    void ViewScroll_ClicOutside_for_scroll();
    void ViewCheckboxDelegate(uint32_t senderTag);
    void ViewBtnText_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);
    void ViewTextEntry_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);
    void ViewTextEntry_EndEdit(uint32_t senderTag);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void select_only(SettingNamingSrcNameTxtReplace* rule);
    void clear_rules();
};
