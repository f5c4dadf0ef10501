#pragma once
// Scroll view with automatic scrolling while dragging, and the lists built on
// it: clickable text lines, selectable rows identified by a UUID text, the
// drop insertion bar and the list of check boxes with an "All" box.

#include <QColor>
#include <QList>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <cstdint>

class QMouseEvent;
class QScrollArea;
class QTimer;
class ViewCheckbox;
class ViewLabel;

class ViewSimpleScroll : public QWidget {
    Q_OBJECT
public:
    // Sizes the content and the scroll area from the rectangle; the view
    // itself is placed by its owner.
    explicit ViewSimpleScroll(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 200, 200));
    ~ViewSimpleScroll() override;

    virtual void update_geometry();

    void set_content_height(int h);
    void fit_content_width();
    int get_scroll_pos() const;
    void set_scroll_pos(int pos);
    QPoint map_to_content(const QPoint& p) const;

    // Automatic scrolling while a drag moves over the view (p in the view's
    // coordinates): 2 px per tick at the inner edge of the 40 px zones at the
    // top and bottom, growing to 15 px at the view's edge, every 10 ms.
    void update_auto_scroll(const QPoint& p);
    void stop_auto_scroll();
    void auto_scroll_step(int step);
    bool is_auto_scrolling() const { return auto_scroll_running_; }

    QWidget* content = nullptr;
    QScrollArea* scroll_area = nullptr;

signals:
    void ViewSimpleScroll_ClicOutside_for_scroll();
    void ViewSimpleScroll_RightClicOutside_for_scroll(QMouseEvent* event);

public slots:
    void act_timer_auto_scroll();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void release_timer();

    QTimer* auto_scroll_timer_ = nullptr;
    std::atomic<bool> auto_scroll_running_{false};
    std::atomic<int32_t> auto_scroll_step_{0};
};

// Drop position over rows given by their rectangles (content coordinates, in
// order): the index of the row to insert before, or -1 for after the last row.
int compute_drop_index(const QPoint& p, const QList<QRect>& rows);

class ViewListLabel : public ViewSimpleScroll {
    Q_OBJECT
public:
    explicit ViewListLabel(QWidget* parent = nullptr);

    void set_lines(const QStringList& lines);
    void update_geometry() override;

    uint32_t senderTag = 0;
    QList<ViewLabel*> labels;   // created on demand, kept for reuse
    int32_t visible_line_count = 0;
    int32_t line_height = 25;

signals:
    void ViewListLabelDelegate_ClicLine(uint32_t senderTag, uint32_t nIndexLine);

public slots:
    void ViewLabel_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);
    void ViewLabel_RightClic(uint32_t senderTag, const QMouseEvent* event);
};

class ViewItemReorganisable : public QWidget {
    Q_OBJECT
public:
    explicit ViewItemReorganisable(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 200, 200));

    virtual int get_need_height(int width);
    void set_enabled_flag(bool flag) { enabled = flag; }

    // Selected rows rgb(69,88,106); others by the parity of their index.
    static void set_row_color(ViewItemReorganisable* row, int index);

    bool enabled = true;
    bool selected = false;
    QString uuid;
    QColor background{0, 0, 0};

signals:
    void ViewItemReorganisable_Clic(QString uuidScene);
    void ViewItemReorganisable_RightClic(QString uuidScene, QPoint clicPoint);
    void ViewItemReorganisable_RightClic2(QString uuidScene, QMouseEvent* event);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class ViewItemLabelReorganisable : public ViewItemReorganisable {
    Q_OBJECT
public:
    explicit ViewItemLabelReorganisable(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 200, 200));

    int get_need_height(int width) override;
    void set_name(const QString& name);

    ViewLabel* name_label = nullptr;
};

class ViewBarInsertScroll : public QWidget {
    Q_OBJECT
public:
    explicit ViewBarInsertScroll(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10));
};

class ViewScrollLabelList : public ViewSimpleScroll {
    Q_OBJECT
public:
    explicit ViewScrollLabelList(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 200, 200));

    // Takes the rows (the previous ones are deleted later).
    void set_items(const QList<ViewItemLabelReorganisable*>& rows);
    int get_items_count() const { return static_cast<int>(rows.size()); }
    void update_geometry() override;

    QList<ViewItemLabelReorganisable*> rows;

signals:
    void ViewScroll_ClicOutside_for_scroll();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class ViewListCheckboxItem : public QWidget {
    Q_OBJECT
public:
    explicit ViewListCheckboxItem(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 200, 200),
                                  const QString& text = QString(), int index = 0);

    ViewCheckbox* checkbox = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

class ViewListCheckbox : public QWidget {
    Q_OBJECT
public:
    explicit ViewListCheckbox(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 200, 200), bool show_all = true,
                              const QStringList& items = QStringList());

    QList<bool> get_states() const;
    void set_all_checked(bool checked);
    void update_geometry();

    uint32_t senderTag = 0;
    bool show_all = true;
    ViewSimpleScroll* scroll = nullptr;
    ViewCheckbox* all_box = nullptr;
    QList<ViewListCheckboxItem*> items;

signals:
    void ViewListCheckbox_StateChanged(uint32_t senderTag);

public slots:
    void act_cb_all();
    void act_cb_list();

protected:
    void resizeEvent(QResizeEvent* event) override;
};
