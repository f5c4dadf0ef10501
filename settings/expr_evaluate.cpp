/*
 * Turns the text of one numeric field into a checked number. The text is stored first, evaluate()
 * then parses it into a double, and the range getters read that stored double without parsing
 * again. So evaluate() has to run after each new text, or a getter works on the value of the text
 * before it. Evaluation and range checks keep separate flags and messages, and the evaluation
 * message takes precedence.
 */
#include "settings/expr_evaluate.h"

#include "platform/log.h"
#include "settings/expr_interpret.h"

#include <QByteArray>

#include <cmath>
#include <limits>

ExprEvaluate::ExprEvaluate(QObject* parent) : QObject(parent) {}

void ExprEvaluate::set_expression(const QString& expression)
{
    expression_ = expression.isNull() ? QString(QLatin1String("")) : expression;
    eval_error_ = false;
    range_error_ = false;
}

bool ExprEvaluate::evaluate()
{
    eval_error_ = false;
    eval_error_text_.clear();
    value_ = 0;
    if (expression_.isEmpty())
        return true;

    const QByteArray utf8 = expression_.toUtf8();
    int32_t error_position = 0;
    double result = expr_interpret(utf8.constData(), &error_position);
    // The evaluator reads up to the first zero byte; a zero inside the text
    // is a character it cannot read, not the end of the expression.
    const qsizetype zero = utf8.indexOf('\0');
    // For "1", a zero byte, then "2", the evaluator stops happily after "1"; the zero is at index
    // 1, so position 2 is reported. A syntax error found earlier keeps its own position.
    if (error_position == 0 && zero >= 0)
        error_position = int32_t(std::min<qsizetype>(zero + 1, std::numeric_limits<int32_t>::max()));

    if (error_position != 0) {
        eval_error_ = true;
        eval_error_text_ = QStringLiteral("Fail to evaluate at character %1").arg(error_position);
        platform::log_debug("Expr evaluate error : %s ; Error : %s\n", qUtf8Printable(expression_),
            qUtf8Printable(eval_error_text_));
        return false;
    }
    // 1/0 and sqrt(-1) are well formed and leave the error position at 0, so only this test
    // catches them. The stored value stays 0.
    if (!std::isfinite(result)) {
        eval_error_ = true;
        eval_error_text_ = QStringLiteral("Fail to evaluate (divide by zero ?)");
        platform::log_debug("Expr evaluate div zero error : %s ; Error : %s\n", qUtf8Printable(expression_),
            qUtf8Printable(eval_error_text_));
        return false;
    }
    value_ = result;
    return true;
}

void ExprEvaluate::set_range_error(const QString& value, const QString& min, const QString& max)
{
    range_error_ = true;
    range_error_text_ = QStringLiteral("Out of range value : %1 not in range %2 -> %3").arg(value, min, max);
}

float ExprEvaluate::get_float_in_range(float min, float max, float fallback)
{
    // Each call starts a fresh check, so the flag and text describe the latest getter call only.
    range_error_ = false;
    range_error_text_.clear();
    if (expression_.isEmpty() || eval_error_)
        return fallback;
    // Values beyond the float range become infinities, which no field takes.
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    const float v = value_ > kFloatMax    ? std::numeric_limits<float>::infinity()
                    : value_ < -kFloatMax ? -std::numeric_limits<float>::infinity()
                                          : float(value_);
    // The comparison is made in float: a typed 0.1 meets a minimum of 0.1f, though as a double it
    // lies just below it.
    if (min <= v && v <= max)
        return v;
    set_range_error(QString::number(double(v), 'g', 6), QString::number(double(min), 'g', 6),
                    QString::number(double(max), 'g', 6));
    return fallback;
}

int32_t ExprEvaluate::get_int_in_range(int32_t min, int32_t max, int32_t fallback)
{
    range_error_ = false;
    range_error_text_.clear();
    if (expression_.isEmpty() || eval_error_)
        return fallback;
    // Rounding comes before the range check: with a maximum of 10, 10.4 is accepted as 10 and 10.5
    // is refused as 11.
    const double rounded = std::round(value_);
    // A value that no 32-bit integer holds is out of every range; it is
    // written whole in the message.
    if (rounded < double(std::numeric_limits<int32_t>::min()) || rounded > double(std::numeric_limits<int32_t>::max())) {
        set_range_error(QString::number(rounded, 'f', 0), QString::number(min), QString::number(max));
        return fallback;
    }
    // The cast is defined only because the test above has excluded values outside 32 bits.
    const int32_t v = int32_t(rounded);
    if (min <= v && v <= max)
        return v;
    set_range_error(QString::number(v), QString::number(min), QString::number(max));
    return fallback;
}

QString ExprEvaluate::get_error_text() const
{
    // Both flags can be set at once, since evaluate() leaves an earlier range error in place.
    if (eval_error_)
        return eval_error_text_;
    if (range_error_)
        return range_error_text_;
    return QString();
}

QString ExprEvaluate::get_expression() const { return expression_; }

bool ExprEvaluate::has_eval_error() const { return eval_error_; }

bool ExprEvaluate::has_range_error() const { return range_error_; }

bool ExprEvaluate::is_expression_empty() const { return expression_.isEmpty(); }
