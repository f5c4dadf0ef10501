#pragma once
// Base of every parameter group: a header (open/close triangle, title, Reset
// button, separator line above) over a content widget that the group fills.
// The page holding the groups stores their states and lays them out.

#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

class ViewBarInsertScroll;
class ViewBtnImage;
class ViewBtnText;
class ViewLabel;

class ViewClosableParams : public QWidget {
    Q_OBJECT
public:
    // Header height; the content starts under it.
    static constexpr int kHeaderHeight = 32;

    explicit ViewClosableParams(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 200, 200),
                                const QString& title = QString());

    // Height of the content area for that width.
    virtual int get_need_height(int width);
    // Puts the group's controls back to their defaults.
    virtual void reset();
    virtual void set_enabled(bool enabled);
    // Header and content from the current width; groups place their
    // controls after calling this.
    virtual void update_geometry();

    // 32 while closed (and closable), else 32 + the needed height.
    int get_total_height(int width);
    // Shows the matching triangle without animation; does not lay out.
    void set_closed(bool closed);
    bool is_closed() const { return closed_; }
    void set_closable(bool closable) { closable_ = closable; }
    bool is_closable() const { return closable_; }
    bool is_enabled() const { return enabled_; }

    ViewBtnText* btn_reset = nullptr;
    int32_t need_height = 0;
    bool show_reset = true;
    bool show_separator = true;
    float min_title_width = 150.f;
    QString group_tag;
    uint32_t senderTag = 0;
    QWidget* content = nullptr;
    ViewBtnImage* triangle = nullptr;
    ViewLabel* title = nullptr;
    ViewBarInsertScroll* separator = nullptr;

signals:
    void ViewClosableParams_OpenCloseGroup(uint32_t senderTag, bool nCloseState);
    void ViewClosableParams_OpenCloseAllGroup(uint32_t senderTag, bool nCloseState);
    void ViewClosableParams_ClicReset(uint32_t senderTag);

public slots:
    void ViewBtnImage_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);
    void act_btn_reset();

private:
    bool enabled_ = true;
    bool closed_ = true;
    bool closable_ = true;
};
