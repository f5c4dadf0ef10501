#pragma once
// Tab view with its tab buttons, and the two-pane splitters whose pane sizes
// are set and read as a ratio.

#include <QList>
#include <QRect>
#include <QSplitter>
#include <QString>
#include <QWidget>

#include <cstdint>

class ViewLabel;

class ViewTabBtn : public QWidget {
    Q_OBJECT
public:
    explicit ViewTabBtn(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10), const QString& title = QString());

    // Shows the selected or the unselected face; no signal.
    void set_selected(bool selected);
    bool is_selected() const { return selected_; }
    QString title() const { return title_; }

    uint32_t senderTag = 0;
    ViewLabel* selected_face = nullptr;
    ViewLabel* unselected_face = nullptr;

signals:
    void ViewTabBtnDelegate_Clic(uint32_t senderTag);

public slots:
    void ViewLabel_Clic();

private:
    bool selected_ = false;
    QString title_;
};

class ViewTabAndContent : public QWidget {
    Q_OBJECT
public:
    explicit ViewTabAndContent(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10));

    void add_tab(const QString& title, QWidget* page, int button_width);
    void create_sub_header(int height);
    uint32_t get_current_tab() const { return current_tab_; }
    void set_current_tab(uint32_t index);
    void update_geometry();

    uint32_t senderTag = 0;
    QList<ViewTabBtn*> tab_buttons;
    QList<QWidget*> pages;
    QWidget* band = nullptr;

signals:
    void ViewTabAndContent_Clic(uint32_t senderTag, uint32_t indexBtnSender);

public slots:
    void ViewTabBtnDelegate_Clic(uint32_t index);

private:
    void select_tab(uint32_t index);

    uint32_t current_tab_ = 0;
};

// Two panes stacked, the first on top; the ratio is the first pane's share of
// the height.
class ViewHorizontalSplit : public QSplitter {
    Q_OBJECT
public:
    explicit ViewHorizontalSplit(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10));

    // Clamped to [0, 1]; NaN counts as 0.5.
    void set_ratio(float ratio);
    // 0.5 when both panes are empty.
    float get_ratio() const;

    QString split_name;
    QWidget* first_pane = nullptr;
    QWidget* second_pane = nullptr;
};

// Two panes side by side, the first on the left; the ratio is the first
// pane's share of the width.
class ViewVerticalSplit : public QSplitter {
    Q_OBJECT
public:
    explicit ViewVerticalSplit(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10));

    void set_ratio(float ratio);
    float get_ratio() const;

    QString split_name;
    QWidget* first_pane = nullptr;
    QWidget* second_pane = nullptr;
};
