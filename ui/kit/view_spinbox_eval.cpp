/*
 * Turns typed expressions and arrow clicks into a number checked against a range. The base class
 * owns the child widgets and the evaluator, receives their signals and calls the virtual steps of
 * the float or integer box. An ended edit runs through the evaluator, take_evaluated_value,
 * refresh and emit_changed, while an arrow click drops the expression and goes through step_value.
 * Each refresh calls show_state, which rewrites the entry, the picto and the arrows from the
 * stored state. Setting a value from code redraws the box but emits no change signal.
 */
#include "ui/kit/view_spinbox_eval.h"

#include "settings/expr_evaluate.h"
#include "ui/kit/debug_line.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_simple_image.h"
#include "ui/kit/view_text_entry.h"


namespace {
constexpr int kBtnW = 10;
constexpr int kBtnH = 7;
constexpr int kPicto = 25;
} // namespace

// ---------------------------------------------------------------------------
// Shared part

ViewSpinBoxEvalBase::ViewSpinBoxEvalBase(QWidget* parent, QRect rect)
    : QWidget(parent)
{
    setGeometry(rect);
    entry = new ViewTextEntry(this, QRect(0, 0, 10, 10));
    btn_up = new ViewBtnImage(this, QRect(0, 0, kBtnW, kBtnH), ":/Rsc/RESSOURCES_UI/SPINBOX_UP.png");
    btn_down = new ViewBtnImage(this, QRect(0, 0, kBtnW, kBtnH), ":/Rsc/RESSOURCES_UI/SPINBOX_DOWN.png");
    picto = new View_SimpleImage(this, QRect(0, 0, kPicto, kPicto), ":/Rsc/RESSOURCES_UI/STATE_ENDED_ERROR.png");
    evaluator = new ExprEvaluate(this);

    entry->clear_focus();
    entry->set_align_center();
    picto->hide();
    update_geometry();

    // Connected last, after the focus call above: the slots reach pure virtual methods, which the
    // typed box does not provide until its own constructor runs.
    connect(btn_up, &ViewBtnImage::ViewBtnImage_Clic, this, &ViewSpinBoxEvalBase::act_btn_up);
    connect(btn_down, &ViewBtnImage::ViewBtnImage_Clic, this, &ViewSpinBoxEvalBase::act_btn_down);
    // Return and Enter end the edit through the focus loss as well.
    connect(entry, &ViewTextEntry::end_text_edit, this, &ViewSpinBoxEvalBase::entry_end_edit);
    connect(entry, &ViewTextEntry::ViewTextEntry_Clic, this, &ViewSpinBoxEvalBase::ViewTextEntry_Clic);
}

ViewSpinBoxEvalBase::~ViewSpinBoxEvalBase()
{
    // The entry loses the focus while the widgets are torn down; by then the
    // typed box is gone and must not hear of it.
    disconnect(entry, nullptr, this, nullptr);
}

void ViewSpinBoxEvalBase::update_geometry()
{
    // At a width of 100, with arrows 10 wide and a picto 25 wide, the entry gets 55, the arrows
    // start at 60 and the picto at 75, ending on the right edge. Vertically the arrows sit 2
    // pixels above and below the middle.
    const int w = width();
    const int h = height();
    entry->setGeometry(0, 0, w - btn_up->width() - picto->width() - 10, h);
    const int btn_x = w - btn_up->width() - picto->width() - 5;
    btn_up->setGeometry(btn_x, h / 2 - btn_up->height() - 2, btn_up->width(), btn_up->height());
    btn_down->setGeometry(btn_x, h / 2 + 2, btn_down->width(), btn_down->height());
    picto->setGeometry(btn_x + btn_up->width() + 5, (h - picto->height()) / 2, picto->width(), picto->height());
}

void ViewSpinBoxEvalBase::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update_geometry();
}

void ViewSpinBoxEvalBase::set_expression(const QString& expression)
{
    // Owners fill their boxes again after every change, with the expression
    // the box reported; that is no new expression, and the error it gave
    // stays shown until another text replaces it.
    if (expression != evaluator->get_expression())
        evaluator->set_expression(expression);
    // Setting a text ends the mixed state even when it is the text already held, so
    // set_multiple_expressions has to be called after this, not before.
    multiple_expressions_ = false;
    refresh();
}

QString ViewSpinBoxEvalBase::get_expression() const
{
    return evaluator->get_expression();
}

void ViewSpinBoxEvalBase::set_enabled(bool enabled)
{
    enabled_ = enabled;
    entry->set_enabled(enabled);
    // The arrows also follow the range, which refresh applies.
    refresh();
}

void ViewSpinBoxEvalBase::show_state(const QString& value_text, bool can_go_down, bool can_go_up)
{
    // Only mixed values blank the entry. Mixed expressions leave the value visible, and the entry
    // is emptied when it is clicked.
    entry->set_text(multiple_values_ ? QString() : value_text);
    if (evaluator->has_eval_error() || evaluator->has_range_error()) {
        picto->setToolTip(evaluator->get_error_text());
        picto->show();
    } else {
        picto->hide();
    }
    // A disabled box keeps both arrows off, whatever its value.
    btn_down->set_enabled(enabled_ && can_go_down);
    btn_up->set_enabled(enabled_ && can_go_up);
}

void ViewSpinBoxEvalBase::act_btn_up()
{
    // The step starts from the value, not from the typed text, so the expression is dropped first;
    // kept, it would come back into the entry on the next click. The change is reported even when
    // step_value refuses the step.
    evaluator->set_expression(QString());
    multiple_expressions_ = false;
    refresh();
    step_value(1);
    refresh();
    emit_changed();
}

void ViewSpinBoxEvalBase::act_btn_down()
{
    evaluator->set_expression(QString());
    multiple_expressions_ = false;
    refresh();
    step_value(-1);
    refresh();
    emit_changed();
}

void ViewSpinBoxEvalBase::entry_end_edit()
{
    // The typed text must be read before refresh, which overwrites the entry with the value.
    // Typing 2*3 in a box from 0 to 10 leaves 6 on show, and the evaluator keeps 2*3 for the next
    // edit.
    evaluator->set_expression(entry->text());
    multiple_expressions_ = false;
    // An evaluation error keeps the value; the picto tells why.
    if (evaluator->evaluate())
        take_evaluated_value();
    refresh();
    entry->clear_focus();
    emit_changed();
}

void ViewSpinBoxEvalBase::ViewTextEntry_Clic(uint32_t, Qt::KeyboardModifiers flags)
{
    if (flags & Qt::AltModifier) {
        reset_by_alt();
        return;
    }
    entry->focus_entry();
    // An edit starts from what the user last typed, not from its result. Mixed expressions are
    // tested first because the entry may still show a value then; with mixed values alone
    // show_state has already blanked it.
    if (multiple_expressions_)
        entry->set_text(QString());
    else if (multiple_values_)
        return;
    else if (evaluator->is_expression_empty())
        entry->set_text(value_text());
    else
        entry->set_text(evaluator->get_expression());
}

// ---------------------------------------------------------------------------
// Float box

ViewSpinBoxFloatEval::ViewSpinBoxFloatEval(QWidget* parent, QRect rect, float default_value, float minimum,
                                           float maximum)
    : ViewSpinBoxEvalBase(parent, rect)
{
    // A reversed range is dropped whole, which leaves the initial members: 0 to 1, with value and
    // default 0.
    if (minimum > maximum) {
        kit::debug_line().noquote() << QString::asprintf(
            "ERREUR : ViewSpinBoxFloatEval : set all values : Min Value (%f) doit etre inferieure ou egale a "
            "maxvalue (%f)",
            double(minimum), double(maximum));
        kit::debug_line() << "Invalid default value";
    } else if (default_value < minimum || default_value > maximum) {
        minimum_ = minimum;
        maximum_ = maximum;
        kit::debug_line().noquote() << QString::asprintf(
            "ERREUR : ViewSpinBoxFloatEval : set all values : Default value invalide (%f) (Min Val : %f : MaxVal : "
            "%f)",
            double(default_value), double(minimum), double(maximum));
        kit::debug_line() << "Invalid default value";
    } else {
        minimum_ = minimum;
        maximum_ = maximum;
        default_ = default_value;
        value_ = default_value;
    }
    // Called here and not in the base constructor, where refresh is still pure virtual.
    refresh();
}

bool ViewSpinBoxFloatEval::set_value(float value)
{
    // Written as a negated test so that NaN, which fails both comparisons, is refused too; the
    // bounds themselves are accepted.
    if (!(minimum_ <= value && value <= maximum_)) {
        kit::debug_line().noquote() << QString::asprintf(
            "ERREUR : ViewSpinBoxFloatEval : set_value : invalid value : %f (Min Value : %f ; Max Value : %f",
            double(value), double(minimum_), double(maximum_));
        return false;
    }
    value_ = value;
    multiple_values_ = false;
    refresh();
    return true;
}

void ViewSpinBoxFloatEval::set_to_default_value()
{
    if (!set_value(default_))
        kit::debug_line().noquote() << "ERREUR : ViewSpinBoxFloatEval : set_to_default_value : Erreur setting default value ("
                                  + QString::number(double(default_)) + ")";
}

void ViewSpinBoxFloatEval::set_multiple_values()
{
    // set_value clears the mixed flag, so the flag is raised only after the default is in; the
    // second refresh then blanks the entry. The arrows follow the default.
    set_to_default_value();
    multiple_values_ = true;
    refresh();
}

QString ViewSpinBoxFloatEval::value_text() const
{
    // Six significant digits hide the rounding noise of a float: 0.1f shows as 0.1, while 1234567
    // shows as 1.23457e+06.
    return QString::number(double(value_), 'g', 6);
}

void ViewSpinBoxFloatEval::refresh()
{
    show_state(value_text(), value_ > minimum_, maximum_ > value_);
}

void ViewSpinBoxFloatEval::step_value(int direction)
{
    // A step past a bound is refused, not cut to it: from 0.5 in a range of 0 to 1 a step up asks
    // for 1.5 and the value stays 0.5.
    set_value(value_ + step_ * float(direction));
}

void ViewSpinBoxFloatEval::take_evaluated_value()
{
    // The range error is read after this call, because the conversion is what checks the range. It
    // stays set while the default goes in, so the picto explains why the typed number was not
    // taken.
    const float v = evaluator->get_float_in_range(minimum_, maximum_, default_);
    if (evaluator->has_range_error())
        set_to_default_value();
    else
        set_value(v);
}

void ViewSpinBoxFloatEval::reset_by_alt()
{
    // The value goes first; set_expression then empties the text, ends mixed expressions and
    // redraws. Owners hear the reset signal and not the change signal.
    set_to_default_value();
    set_expression(QString());
    emit ViewSpinboxFloatEval_ValueResetToDefault(senderTag);
}

void ViewSpinBoxFloatEval::emit_changed()
{
    emit ViewSpinboxFloatEval_Changed(senderTag, value_);
}

// ---------------------------------------------------------------------------
// Integer box

namespace {
void log_refused_int(int64_t value, int32_t minimum, int32_t maximum)
{
    kit::debug_line().noquote() << QStringLiteral(
                              "ERREUR : ViewSpinBoxIntEval : set_value : invalid value : %1 (Min Value : %2 ; Max "
                              "Value : %3")
                              .arg(value)
                              .arg(minimum)
                              .arg(maximum);
}
} // namespace

ViewSpinBoxIntEval::ViewSpinBoxIntEval(QWidget* parent, QRect rect, int default_value, int minimum, int maximum)
    : ViewSpinBoxEvalBase(parent, rect)
{
    if (minimum > maximum) {
        kit::debug_line().noquote() << QStringLiteral(
                                  "ERREUR : ViewSpinBoxIntEval : set all values : Min Value (%1) doit etre "
                                  "inferieure ou egale a maxvalue (%2)")
                                  .arg(minimum)
                                  .arg(maximum);
        kit::debug_line() << "Invalid default value";
    } else if (default_value < minimum || default_value > maximum) {
        minimum_ = minimum;
        maximum_ = maximum;
        kit::debug_line().noquote() << QStringLiteral(
                                  "ERREUR : ViewSpinBoxIntEval : set all values : Default value invalide (%1) (Min "
                                  "Val : %2 : MaxVal : %3)")
                                  .arg(default_value)
                                  .arg(minimum)
                                  .arg(maximum);
        kit::debug_line() << "Invalid default value";
    } else {
        minimum_ = minimum;
        maximum_ = maximum;
        default_ = default_value;
        value_ = default_value;
    }
    refresh();
}

bool ViewSpinBoxIntEval::set_value(int32_t value)
{
    if (value < minimum_ || value > maximum_) {
        log_refused_int(value, minimum_, maximum_);
        return false;
    }
    value_ = value;
    multiple_values_ = false;
    refresh();
    return true;
}

void ViewSpinBoxIntEval::set_to_default_value()
{
    if (!set_value(default_))
        kit::debug_line().noquote() << "ERREUR : ViewSpinBoxIntEval : set_to_default_value : Erreur setting default value ("
                                  + QString::number(default_) + ")";
}

void ViewSpinBoxIntEval::set_multiple_values()
{
    // Same order as in the float box: set_value would clear a flag raised earlier.
    set_to_default_value();
    multiple_values_ = true;
    refresh();
}

QString ViewSpinBoxIntEval::value_text() const
{
    return QString::number(value_);
}

void ViewSpinBoxIntEval::refresh()
{
    show_state(value_text(), value_ > minimum_, maximum_ > value_);
    // isHidden tells only whether the picto itself was hidden, so this also logs before the window
    // is shown, when isVisible would still be false.
    if (!picto->isHidden())
        kit::debug_line().noquote() << "Set picto tooltip : " + evaluator->get_error_text();
}

void ViewSpinBoxIntEval::step_value(int direction)
{
    // Computed wide: a step past the 32-bit limits is refused, not wrapped.
    const int64_t v = int64_t(value_) + int64_t(step_) * direction;
    // With the value at 2147483647 a step up gives 2147483648, which no 32-bit maximum admits;
    // past this test the narrowing below loses nothing.
    if (v < minimum_ || v > maximum_) {
        log_refused_int(v, minimum_, maximum_);
        return;
    }
    set_value(int32_t(v));
}

void ViewSpinBoxIntEval::take_evaluated_value()
{
    const int32_t v = evaluator->get_int_in_range(minimum_, maximum_, default_);
    if (evaluator->has_range_error())
        set_to_default_value();
    else
        set_value(v);
}

void ViewSpinBoxIntEval::reset_by_alt()
{
    set_to_default_value();
    set_expression(QString());
}

void ViewSpinBoxIntEval::emit_changed()
{
    // The integer box has no reset signal; everything else reports here.
    emit ViewSpinboxIntEval_Changed(senderTag, value_);
}
