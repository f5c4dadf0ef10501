#pragma once
// Base dialog of the graphical program (dark background, title bar without
// buttons, a managed row of bottom buttons, three reply signals) and the
// ready-made dialogs built on it.

#include <QDialog>
#include <QList>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class QScreen;
class QWindow;
class ViewBtnText;
class ViewLabel;
class ViewListCheckbox;
class ViewListLabel;
class ViewTextEntry;
class ViewTextScrollable;

// Geometry (0, 0, current width, h) and minimum and maximum height h.
void fix_widget_height(QWidget* widget, int h);

class BaseDialog : public QDialog {
    Q_OBJECT
public:
    explicit BaseDialog(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10), const QString& title = QString());

    // Right-hand buttons close the dialog with their reply; the first one
    // added is the rightmost.
    void add_btn_ok(const QString& text);
    void add_btn_cancel(const QString& text);
    void add_btn_abort(const QString& text);
    // Left-hand buttons report their tag through act_btn_bottom_left_btn.
    void add_btn_bottom_left(const QString& text, uint32_t tag);
    ViewBtnText* create_btn(const QString& text);

    void resize_btn_left(uint32_t index, int width);
    void resize_btn_right(uint32_t index, int width);
    // Height above the button row.
    int get_content_height() const;
    void set_fixed_height(int h);
    void center_on_screen();

    // Optionally fits the dialog to the primary screen, then shows it
    // window-modal and makes is_high_dpi follow its screen.
    static void show_dialog(QWidget* dialog, bool fit);
    static void link_screen_changed(QWidget* widget);
    static void refresh_high_dpi(BaseDialog* dialog);

    uint32_t senderTag = 0;
    bool is_high_dpi = false;
    QList<ViewBtnText*> right_btns;
    QList<ViewBtnText*> left_btns;

signals:
    void clic_btn_dialog_1(uint32_t sender_tag);
    void clic_btn_dialog_2(uint32_t sender_tag);
    void clic_btn_dialog_3(uint32_t sender_tag);

public slots:
    virtual void update_btns_geometry();
    virtual void close_dialog_ok();
    virtual void close_dialog_cancel();
    virtual void close_dialog_abort();
    virtual void act_btn_bottom_left_btn(uint32_t senderTag);
    void ViewBtnText_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);
    void _set_width_btn(ViewBtnText* tmpBtn, uint32_t nWidth);
    void screen_changed_slot(QScreen* screen);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// Plain top-level window twin of BaseDialog (no bottom buttons).
class BaseDialogWidget : public QWidget {
    Q_OBJECT
public:
    explicit BaseDialogWidget(QWidget* parent = nullptr, const QString& title = QString());

    void refresh_high_dpi();

    uint32_t senderTag = 0;
    bool is_high_dpi = false;

signals:
    void clic_btn_dialog_1(uint32_t sender_tag);
    void clic_btn_dialog_2(uint32_t sender_tag);
    void clic_btn_dialog_3(uint32_t sender_tag);

public slots:
    virtual void close_dialog_ok();
    virtual void close_dialog_cancel();
    virtual void close_dialog_abort();
    void screen_changed_slot(QScreen* screen);
};

// A message with one to three buttons: the first title replies
// clic_btn_dialog_1, the second clic_btn_dialog_2, the third clic_btn_dialog_3.
// The message wraps in the dialog's width; the dialog grows down until all of
// its lines show. The first button is the default one: Return, Enter and
// Space answer with it, as its click does.
class DialogAsk : public BaseDialog {
    Q_OBJECT
public:
    DialogAsk(QWidget* parent, const QString& message, const QStringList& button_titles);

    void set_btn_width(int width, uint32_t index);
    void update_btns_geometry() override;

    ViewLabel* message = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class DialogSimpleMsg : public DialogAsk {
    Q_OBJECT
public:
    DialogSimpleMsg(QWidget* parent, const QString& message);
};

class DialogModalListCheckbox : public BaseDialog {
    Q_OBJECT
public:
    DialogModalListCheckbox(QWidget* parent, int width, int height, bool initial_state, const QStringList& items,
                            const QString& ok_text, const QString& title);

    QList<bool> get_states() const;
    void update_btns_geometry() override;

    ViewListCheckbox* list = nullptr;
};

class DialogTextScroll : public BaseDialog {
    Q_OBJECT
public:
    DialogTextScroll(QWidget* parent, int width, int height, const QString& title_text,
                     const QStringList& button_titles);

    ViewLabel* title_line = nullptr;
    ViewTextScrollable* text = nullptr;
    QList<ViewBtnText*> buttons;
    int button_count = 0;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place_children();
};

class DialogLogs : public DialogTextScroll {
    Q_OBJECT
public:
    DialogLogs(QWidget* parent, const QString& title, const QStringList& lines);

    void set_logs(const QStringList& lines);
};

// A name entry with the list of existing names that contain the typed text.
class DialogAskStringAdvanced : public BaseDialog {
    Q_OBJECT
public:
    DialogAskStringAdvanced(QWidget* parent, int width, int height, const QString& prompt);

    void set_existing_names(const QStringList& names);
    void set_text(const QString& text);
    QString get_text() const;
    void update_btns_geometry() override;

    ViewLabel* prompt_label = nullptr;
    ViewTextEntry* entry = nullptr;
    ViewLabel* message_line = nullptr;
    ViewListLabel* names_list = nullptr;
    QStringList existing_names;
    QStringList filtered_names;

public slots:
    // Subclasses refuse a name by returning false (the Ok button is disabled).
    virtual bool check_text(const QString& text);
    virtual void filter_names();
    void textChanged(const QString& currentStr);
    void ViewListLabelDelegate_ClicLine(uint32_t senderTag, uint32_t nIndexLine);

private:
    void enable_ok(bool enabled);
};
