#pragma once
// The pieces of the naming groups: the output-name mask with its token
// buttons, the preview of the target folder and file names, and the choice
// of the target folder. They hold what the user typed; the dialog writes
// it into the tasks' naming rules.

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class ViewBtnText;
class ViewChooseFolder;
class ViewCombobox2;
class ViewLabel;
class ViewSpinBoxIntEval;
class ViewTextEntry;

class ViewNamingMaskParams : public QWidget {
    Q_OBJECT
public:
    // Lists of different lengths log an error and give no buttons.
    ViewNamingMaskParams(QWidget* parent, QRect rect, const QStringList& labels, const QStringList& tokens,
                         uint32_t button_width = 50);

    void set_tooltips(const QStringList& tooltips);
    QString get_text() const;
    // True only while the flag is set and the entry is empty.
    bool is_multiple_values() const;
    void set_text(const QString& text);
    void set_multiple_values();
    void set_enabled(bool enabled);
    uint32_t get_need_height(int width) const;
    void update_geometry();

    bool enabled = true;
    ViewLabel* title = nullptr;
    ViewTextEntry* entry = nullptr;
    QList<ViewBtnText*> buttons;
    QStringList tokens;
    bool multiple_values = false;
    uint32_t button_width = 50;

signals:
    void DialogParamsRefresh_NeedPreviewRefresh();

public slots:
    void ViewBtnText_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);
    void act_btn_mask();
    void end_text_edit(uint32_t tag_view);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

class ViewNamingResults : public QWidget {
    Q_OBJECT
public:
    ViewNamingResults(QWidget* parent, QRect rect);

    void set_folder(const QString& folder);
    void set_names(const QStringList& names);
    void set_multiple_tasks(bool multiple) { multiple_tasks = multiple; }
    uint32_t get_need_height() const;
    void update_geometry();
    void set_enabled(bool enabled);

    bool multiple_tasks = false;
    int32_t name_count = 0;
    ViewLabel* label_multiple = nullptr;
    ViewLabel* folder_title = nullptr;
    ViewLabel* folder_label = nullptr;
    ViewLabel* names_title = nullptr;
    QList<ViewLabel*> name_labels;
};

class ViewNamingTargetFolder : public QWidget {
    Q_OBJECT
public:
    explicit ViewNamingTargetFolder(QWidget* parent = nullptr);

    uint32_t get_folder_mode(bool& mixed) const;
    uint32_t get_keep_folder_hierarchy_mode(bool& mixed) const;
    int32_t get_nb_src_folders(bool& mixed) const;
    QString get_custom_folder(bool& mixed) const;
    void set_folder_mode(uint32_t value, bool mixed);
    void set_keep_folder_hierarchy_mode(uint32_t value, bool mixed);
    void set_nb_src_folders(int32_t value, bool mixed);
    void set_custom_folder(const QString& folder, bool mixed);
    void select_folder_mode(int32_t index);
    void set_enabled(bool enabled);
    void reset();
    uint32_t get_need_height() const;
    void refresh_state();
    void update_geometry();

    bool enabled = true;
    ViewLabel* title = nullptr;
    ViewCombobox2* combo_folder_mode = nullptr;
    ViewChooseFolder* chooser = nullptr;
    ViewLabel* label_hierarchy = nullptr;
    ViewCombobox2* combo_hierarchy = nullptr;
    ViewLabel* label_count = nullptr;
    ViewSpinBoxIntEval* spin_count = nullptr;

signals:
    void DialogParamsRefresh_NeedPreviewRefresh();

public slots:
    void ViewSpinboxIntEval_Changed(uint32_t senderTag, int32_t nVal);

protected:
    void resizeEvent(QResizeEvent* event) override;
};
