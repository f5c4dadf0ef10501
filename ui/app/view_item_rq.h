#pragma once
// One row of the render-queue list: state, source name, preset, outputs and
// progress of one task. The row keeps a copy of what it shows and the task's
// uuid, never a pointer to the task; the list refreshes it from a task.

// Signals carry DataSourceSubMenu*, which moc needs complete.
#include "ui/kit/view_combobox.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

class QMouseEvent;
class RqTask;
class SettingsList;
class View_SimpleImage;
class ViewBtnImage;
class ViewCombobox2;
class ViewFileLink;
class ViewLabel;
class ViewTaskProgressBar;

class ViewItemRq : public QWidget {
    Q_OBJECT
public:
    ViewItemRq(QWidget* parent, QRect rect, uint32_t tag, RqTask* task, SettingsList* presets);

    void set_task(RqTask* task);
    void set_progress(RqTask* task);
    void update_layout(int width);
    bool set_minimized(bool minimized);
    bool set_selected(bool selected);
    void set_tag(uint32_t tag);
    QString get_preset_text() const;
    int get_current_height() const { return minimized ? height_minimized : height_maximized; }

    // The background for the shown state, the selection and the tag's parity.
    static QColor row_color(int32_t shown_state, bool selected, uint32_t tag);

    uint32_t senderTag = 0;
    bool minimized = true;
    bool selected = false;
    int32_t height_minimized = 40;
    int32_t height_maximized = 40;
    bool error_row = false;
    QString uuid;
    int32_t shown_state = 0;
    SettingsList* presets = nullptr; // not owned
    bool waiting = true;

    ViewBtnImage* btn_minimize = nullptr;
    ViewLabel* label_name = nullptr;
    View_SimpleImage* icon_smart_render = nullptr;
    View_SimpleImage* icon_video = nullptr;
    View_SimpleImage* icon_audio = nullptr;
    ViewLabel* label_preset = nullptr;
    ViewCombobox2* combo_preset = nullptr;
    View_SimpleImage* icon_state = nullptr;
    ViewTaskProgressBar* progress_bar = nullptr;
    ViewLabel* caption_step = nullptr;
    ViewLabel* value_step = nullptr;
    ViewLabel* caption_elapsed = nullptr;
    ViewLabel* value_elapsed = nullptr;
    ViewLabel* caption_remain = nullptr;
    ViewLabel* value_remain = nullptr;
    ViewLabel* caption_fps = nullptr;
    ViewLabel* value_fps = nullptr;
    ViewLabel* caption_wav = nullptr;
    QList<ViewFileLink*> wav_links;
    ViewLabel* caption_targets = nullptr;
    QList<ViewFileLink*> target_links;

    // The pictures the three icons show (empty: none).
    QString state_image;
    QString video_image;
    QString audio_image;

signals:
    void ViewItemRq_ClicMinimize(uint32_t senderTag);
    void ViewItemRq_ClicMaximize(uint32_t senderTag);
    void ViewItemRq_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);
    void ViewItemRq_RightClicItem(uint32_t senderTag, const QMouseEvent* eventClic);
    void ViewItemRq_ClicComboPreset(uint32_t senderTag, const QRect& rectCombo, DataSourceSubMenu* dataSrc);
    void ViewItemRq_ComboPresetValueChanged(uint32_t senderTag);
    void ViewItemRq_ChangeOutFile(uint32_t senderTag, const QString& currentPath, uint32_t indexOut);

public slots:
    void act_btn_minimize();
    void ViewCombobox2_Clic(uint32_t tag, DataSourceSubMenu* datasource);
    void ViewCombobox2_ValueChanged(uint32_t tag);
    void ViewFileLink_ChooseNewPath(uint32_t tag, QString currentPath);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void apply_color();
    void set_state_image(const QString& path);
    void fill_combo(RqTask* task);
    void set_links_kind();
};
