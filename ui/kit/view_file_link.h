#pragma once
// A clickable path, URL or plain text, and the folder chooser built on it.

#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

class QFileDialog;
class ViewBtnText;
class ViewLabel;

// What a click on a link does, and what it shows.
using FileLinkKind = uint32_t;
enum : FileLinkKind {
    FileLinkKind_RevealName = 0,  // shows the file name, reveals the file
    FileLinkKind_RevealPath = 1,  // shows the full path, reveals the file
    FileLinkKind_RevealFolder = 2, // shows the full path, reveals it
    FileLinkKind_PlainText = 3,   // shows the full path, does nothing
    FileLinkKind_Url = 4,         // opens the URL with the desktop's handler
    FileLinkKind_ChooseTarget = 5, // save dialog choosing a new target file
};

class ViewFileLink : public QWidget {
    Q_OBJECT
public:
    explicit ViewFileLink(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10),
                          FileLinkKind kind = FileLinkKind_RevealName);
    ~ViewFileLink() override;

    void set_path(const QString& path);
    QString get_path() const { return path_; }
    void set_display_text(const QString& text);
    // The label's look stays the one of the constructor's kind.
    void set_link_kind(FileLinkKind kind);
    FileLinkKind get_link_kind() const { return kind_; }
    void set_multiple_values();
    void clear_multiple_values();
    bool is_multiple_values() const { return multiple_values_; }
    void set_enabled(bool enabled);
    void set_align_center();
    void refresh_text();

    uint32_t senderTag = 0;
    ViewLabel* label = nullptr;
    QFileDialog* file_dialog = nullptr; // the open save dialog of a target link

signals:
    void ViewFileLink_ChooseNewPath(uint32_t senderTag, QString newPath);

public slots:
    void act_clic();
    void close_dialog_set_target_file(int result);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void open_target_dialog();
    // The pointing-hand override cursor, pushed at most once by this link
    // and popped only when this link pushed it.
    void push_hand_cursor();
    void pop_hand_cursor();

    FileLinkKind kind_;
    QString path_;
    QString display_text_;
    bool multiple_values_ = false;
    bool cursor_pushed_ = false;
};

class ViewChooseFolder : public QWidget {
    Q_OBJECT
public:
    explicit ViewChooseFolder(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10),
                              const QString& title = QString());

    void update_geometry();
    // No signal.
    void set_folder(const QString& folder);
    QString get_folder() const { return folder_; }
    void set_multiple_values();
    bool is_multiple_values() const { return multiple_values_; }
    void set_enabled(bool enabled);
    void enable() { set_enabled(true); }
    void disable() { set_enabled(false); }
    bool is_enabled() const { return enabled_; }

    uint32_t senderTag = 0;
    ViewLabel* title = nullptr;
    ViewBtnText* btn_choose = nullptr;
    ViewFileLink* link = nullptr;

signals:
    void ViewChooseFolder_FolderChange(uint32_t senderTag);

public slots:
    void act_btn_choose();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool enabled_ = true;
    QString folder_;
    bool multiple_values_ = false;
};
