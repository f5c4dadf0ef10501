#pragma once
// Numeric fields that take arithmetic expressions: the field keeps the typed
// expression, shows the evaluated value, and shows an error picto with the
// evaluator's message as tool tip. One box for floats, one for integers.

#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

class ExprEvaluate;
class View_SimpleImage;
class ViewBtnImage;
class ViewTextEntry;

// What both boxes share: the entry, the arrows, the picto, the evaluator,
// the mixed states and the reactions to the user.
class ViewSpinBoxEvalBase : public QWidget {
    Q_OBJECT
public:
    ~ViewSpinBoxEvalBase() override;

    void update_geometry();

    // Gives the evaluator the text without evaluating it; errors are cleared
    // unless the text is the one the box already holds.
    void set_expression(const QString& expression);
    void set_multiple_expressions() { multiple_expressions_ = true; }
    QString get_expression() const;
    bool is_multiple_values() const { return multiple_values_; }
    bool is_multiple_expressions() const { return multiple_expressions_; }

    void set_enabled(bool enabled);
    void enable() { set_enabled(true); }
    void disable() { set_enabled(false); }
    bool is_enabled() const { return enabled_; }

    virtual void refresh() = 0;

    uint32_t senderTag = 0;
    ViewTextEntry* entry = nullptr;
    ViewBtnImage* btn_up = nullptr;
    ViewBtnImage* btn_down = nullptr;
    View_SimpleImage* picto = nullptr;
    ExprEvaluate* evaluator = nullptr;

public slots:
    void act_btn_up();
    void act_btn_down();
    void entry_end_edit();
    void ViewTextEntry_Clic(uint32_t senderTag, Qt::KeyboardModifiers flags);

protected:
    ViewSpinBoxEvalBase(QWidget* parent, QRect rect);

    void resizeEvent(QResizeEvent* event) override;

    // The entry's text, the picto and the arrows from the current state.
    void show_state(const QString& value_text, bool can_go_down, bool can_go_up);
    virtual void step_value(int direction) = 0;
    // Takes the evaluated expression: in range it becomes the value, out of
    // range the default (with the range error set).
    virtual void take_evaluated_value() = 0;
    virtual void reset_by_alt() = 0;
    virtual void emit_changed() = 0;
    virtual QString value_text() const = 0;

    bool enabled_ = true;
    bool multiple_values_ = false;
    bool multiple_expressions_ = false;
};

class ViewSpinBoxFloatEval : public ViewSpinBoxEvalBase {
    Q_OBJECT
public:
    explicit ViewSpinBoxFloatEval(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10),
                                  float default_value = 0.f, float minimum = 0.f, float maximum = 1.f);

    // Refused (logged, false) outside [minimum, maximum]. No signal.
    bool set_value(float value);
    void set_to_default_value();
    // Holds the default and shows nothing until a value is set.
    void set_multiple_values();
    float get_value() const { return value_; }
    float get_minimum() const { return minimum_; }
    float get_maximum() const { return maximum_; }
    float get_default() const { return default_; }
    void refresh() override;

signals:
    void ViewSpinboxFloatEval_Changed(uint32_t senderTag, float nVal);
    void ViewSpinboxFloatEval_ValueResetToDefault(uint32_t senderTag);

protected:
    void step_value(int direction) override;
    void take_evaluated_value() override;
    void reset_by_alt() override;
    void emit_changed() override;
    QString value_text() const override;

private:
    float minimum_ = 0.f;
    float maximum_ = 1.f;
    float default_ = 0.f;
    float value_ = 0.f;
    float step_ = 1.f;
};

class ViewSpinBoxIntEval : public ViewSpinBoxEvalBase {
    Q_OBJECT
public:
    explicit ViewSpinBoxIntEval(QWidget* parent = nullptr, QRect rect = QRect(0, 0, 10, 10), int default_value = 0,
                                int minimum = 0, int maximum = 1);

    bool set_value(int32_t value);
    void set_to_default_value();
    void set_multiple_values();
    int32_t get_value() const { return value_; }
    int32_t get_minimum() const { return minimum_; }
    int32_t get_maximum() const { return maximum_; }
    int32_t get_default() const { return default_; }
    void refresh() override;

signals:
    void ViewSpinboxIntEval_Changed(uint32_t senderTag, int32_t nVal);

protected:
    void step_value(int direction) override;
    void take_evaluated_value() override;
    void reset_by_alt() override;
    void emit_changed() override;
    QString value_text() const override;

private:
    int32_t minimum_ = 0;
    int32_t maximum_ = 1;
    int32_t default_ = 0;
    int32_t value_ = 0;
    int32_t step_ = 1;
};
