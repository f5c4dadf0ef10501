#pragma once
// The text typed into one numeric field: evaluated with expr_interpret,
// checked against the field's range, with the message its error marker shows.
// Nothing is thrown; failures are the flags and texts below.

#include <QObject>
#include <QString>

#include <cstdint>

class ExprEvaluate : public QObject {
    Q_OBJECT

public:
    explicit ExprEvaluate(QObject* parent = nullptr);

    // Stores the text (null as empty) and clears both error flags; the error
    // texts and the value stay.
    void set_expression(const QString& expression);
    // False on a syntax error ("Fail to evaluate at character %1") or a
    // result that is not finite ("Fail to evaluate (divide by zero ?)"). An
    // empty expression succeeds with the value 0.
    bool evaluate();
    // The value as a float, or `fallback` when the expression is empty, did
    // not evaluate, or lies outside [min, max] (which sets the range error).
    float get_float_in_range(float min, float max, float fallback);
    // The same with the value rounded to the nearest integer, halves away
    // from zero.
    int32_t get_int_in_range(int32_t min, int32_t max, int32_t fallback);
    // The evaluation's message when it failed, else the range check's, else
    // an empty text.
    QString get_error_text() const;
    QString get_expression() const;
    bool has_eval_error() const;
    bool has_range_error() const;
    bool is_expression_empty() const;

private:
    void set_range_error(const QString& value, const QString& min, const QString& max);

    bool eval_error_ = false;
    bool range_error_ = false;
    QString eval_error_text_;
    QString range_error_text_;
    QString expression_;
    double value_ = 0;
};
