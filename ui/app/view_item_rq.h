#pragma once
// One row of the render-queue list: state, source name, preset, outputs and
// progress of one task. What a row shows is copied from the task into an
// `RqRowData` (the row never keeps a pointer to the task); the list keeps one
// such copy per task and shows it through a row widget only while the row
// is in view.

// Signals carry DataSourceSubMenu*, which moc needs complete.
#include "ui/kit/view_combobox.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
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

// The height of a minimized row.
inline constexpr int kRqRowMinimizedHeight = 40;

// What a row shows of one task.
struct RqRowData {
    QString uuid;
    QString name = QStringLiteral("Name");
    QStringList wav_paths;
    QStringList output_paths;
    // The name of the task's parameter set; empty for a custom one.
    QString preset_name;
    uint32_t task_state = 0;
    // The state the row is coloured for: 8 for a task with a blocking error.
    int32_t shown_state = 0;
    QString state_image;
    QString video_image;
    QString audio_image;
    bool waiting = true;
    bool error_row = false;
    bool smart_render = false;
    int32_t height_maximized = kRqRowMinimizedHeight;
    // Progress figures, as shown ("-" for none).
    uint32_t percent = 0;
    QString step = QStringLiteral("-");
    QString elapsed = QStringLiteral("-");
    QString remain = QStringLiteral("-");
    QString fps = QStringLiteral("-");
};
// Its members are: a list of thousands of rows grows without moving each.
Q_DECLARE_TYPEINFO(RqRowData, Q_RELOCATABLE_TYPE);

// The row of a task: its data and its progress figures.
RqRowData rq_row_data(const RqTask& task);
// Only the progress figures (and whether the task waits).
void rq_row_take_progress(RqRowData& data, const RqTask& task);
// The text the preset combo of the row shows: its preset's name when the
// list has that preset, else "Custom".
QString rq_row_preset_text(const RqRowData& data, const SettingsList* presets);

class ViewItemRq : public QWidget {
    Q_OBJECT
public:
    ViewItemRq(QWidget* parent, QRect rect, uint32_t tag, RqTask* task, SettingsList* presets);

    void set_task(RqTask* task);
    void set_progress(RqTask* task);
    // Shows a row of the list as row `tag`, laid out for `width` (used by the
    // list for the rows in view).
    void show_row(const RqRowData& row, uint32_t tag, bool is_selected, bool is_minimized, int width);
    void show_progress(const RqRowData& row);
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
    int32_t height_minimized = kRqRowMinimizedHeight;
    int32_t height_maximized = kRqRowMinimizedHeight;
    bool error_row = false;
    bool smart_render_shown = false;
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
    void show_task_data(const RqRowData& row);
    // The smart-render, video and audio icons, when the top line has room.
    void show_output_icons(bool room);
    void apply_color();
    void fill_combo(const QString& preset_name);
    void set_links_kind();
};
