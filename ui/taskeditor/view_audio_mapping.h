#pragma once
// "Audio mapping" page: for the one edited task, one row per audio track of
// the main input and per external WAV input, one line of eight output-channel
// toggles per source channel, the output layout, track removal and WAV files
// added by dropping them on the list. Edits go straight into the task.

#include "ui/kit/view_scroll.h"

#include <QList>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class DialogLogs;
class MediaInfoObj;
class RqTask;
class ViewBarInsertScroll;
class ViewBtnImage;
class ViewCombobox2;
class ViewFileLink;
class ViewLabel;

// Output channel names of a layout ("Unknown dst channel : <layout>" and
// none for an unknown one).
QStringList audio_layout_channel_names(uint32_t layout);
// Layout combo ("Mono", "Stereo", "Dual Stereo", "5.1", "7.1") and layout codes.
uint32_t audio_layout_for_index(int32_t index); // unknown: logs, Stereo
int32_t audio_index_for_layout(uint32_t layout); // unknown: -1
// Where dropped files go among rows stacked in `rows` (content coordinates):
// the row index to insert before, or -1 after the last; raised to at least
// `main_rows`.
int32_t mapping_drop_index(const QPoint& p, const QList<QRect>& rows, int32_t main_rows);

class ViewTrackAudioChannelMap : public QWidget {
    Q_OBJECT
public:
    ViewTrackAudioChannelMap(QWidget* parent, QRect rect, int32_t channel);

    void set_mask(uint64_t mask);
    uint64_t get_mask() const;
    void set_layout(int32_t layout);
    int get_need_width() const;
    void update_geometry();

    ViewLabel* label = nullptr;
    ViewBtnImage* toggles[8] = {};
    int32_t layout = 4;
    int32_t channel = 0;

signals:
    void ViewAudioChannelMap_Channel(uint32_t nChannelNum, uint64_t nMapping);

public slots:
    void ViewBtnImage_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int visible_count() const;
};

class ViewTrackNameHeader : public QWidget {
    Q_OBJECT
public:
    ViewTrackNameHeader(QWidget* parent, QRect rect, uint32_t layout);

    void set_layout(uint32_t layout);
    void update_geometry();

    QList<ViewLabel*> names;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

class ViewTrackAudioMap : public QWidget {
    Q_OBJECT
public:
    ViewTrackAudioMap(QWidget* parent, const MediaInfoObj* media, int32_t index, bool is_main);

    void set_row_index(int32_t index);
    void set_layout(int32_t layout);
    void hide_delete_button();
    int get_need_height() const { return channel_count * 40; }
    void update_geometry();

    int32_t row_index = -1;
    ViewBtnImage* btn_delete = nullptr;
    ViewFileLink* link = nullptr;
    ViewLabel* track_label = nullptr;
    QList<ViewTrackAudioChannelMap*> lines;
    int32_t channel_count = 0;
    bool is_main = true;
    int32_t track_index = 0;

signals:
    void ViewAudioMap_DeleteMainFileTrack(uint32_t track_index);
    void ViewAudioMap_DeleteExtWavTrack(uint32_t file_index);
    void ViewAudioMap_MappingMainFileChange(uint32_t track_index, uint32_t src_channel, uint64_t nMapping);
    void ViewAudioMap_MappingExtWavChange(uint32_t file_index, uint32_t src_channel, uint64_t nMapping);

public slots:
    void act_btn_delete();
    void ViewAudioChannelMap_Channel(uint32_t nChannelNum, uint64_t nMapping);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

class ViewScrollMappingAudio : public ViewSimpleScroll {
    Q_OBJECT
public:
    explicit ViewScrollMappingAudio(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 200, 200));

    void set_task(RqTask* task, QObject* receiver);
    void set_layout(int32_t layout);
    void update_geometry() override;
    QList<QRect> row_rects() const;

    ViewBarInsertScroll* bar = nullptr;
    QList<ViewTrackAudioMap*> rows;
    int32_t main_row_count = 0;
    int32_t main_rows_bottom = 0;
    bool main_tracks_removable = false;
    int32_t drop_index = -1;

signals:
    void ViewScrollMappingAudio_DropFilesAtIndex(QStringList arr_filepaths, uint32_t indexExtWavInsert);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void clear_rows();
    void place_bar();
};

class ViewTaskMappingAudio : public QWidget {
    Q_OBJECT
public:
    ViewTaskMappingAudio(QWidget* parent, QRect rect);

    void set_tasks(const QList<RqTask*>& tasks);
    void refresh_from_task();
    void apply_layout_choice();
    void update_geometry();
    void set_main_tracks_removable(bool removable);

    bool single_task = false;
    RqTask* task = nullptr; // not owned
    ViewLabel* label_layout = nullptr;
    ViewCombobox2* combo_layout = nullptr;
    ViewTrackNameHeader* header = nullptr;
    ViewScrollMappingAudio* list = nullptr;
    ViewLabel* label_multiple = nullptr;
    DialogLogs* import_dialog = nullptr;

signals:
    void ViewTaskMappingAudio_Change();
    void ViewTaskMappingTracksChange();

public slots:
    void ViewAudioMap_DeleteMainFileTrack(uint32_t track_index);
    void ViewAudioMap_DeleteExtWavTrack(uint32_t file_index);
    void ViewAudioMap_MappingMainFileChange(uint32_t track_index, uint32_t src_channel, uint64_t nMapping);
    void ViewAudioMap_MappingExtWavChange(uint32_t file_index, uint32_t src_channel, uint64_t nMapping);
    void ViewScrollMappingAudio_DropFilesAtIndex(const QStringList& arr_filepaths, uint32_t indexExtWavInsert);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool has_task() const;
};
