// Feeds arbitrary bytes to the expression evaluator and to the checked field
// value built on it, and checks what their callers rely on: a failure is a
// NaN with a position inside the text, success leaves no error text, and the
// range getters return either a value inside the range or the fallback.

#include "platform/log.h"
#include "settings/expr_evaluate.h"
#include "settings/expr_interpret.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        platform::set_log_sink([](platform::LogLevel, const char*, size_t) {}, platform::LogLevel::Error);
        return true;
    }();
    (void)quiet;

    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t length = text.find('\0') == std::string::npos ? size : text.find('\0');
    int32_t position = -2;
    const double value = expr_interpret(text.c_str(), &position);
    if (position < 0 || size_t(position) > std::max<size_t>(length, 1))
        std::abort();
    if (position != 0 && !std::isnan(value))
        std::abort();
    ExprEvaluate field;
    field.set_expression(QString::fromUtf8(text.data(), qsizetype(size)));
    const bool ok = field.evaluate();
    if (ok == field.has_eval_error() || ok != field.get_error_text().isEmpty())
        std::abort();
    const int32_t i = field.get_int_in_range(-1000, 1000, 12345);
    if (i != 12345 && (i < -1000 || i > 1000))
        std::abort();
    if (field.has_range_error() && (i != 12345 || !field.get_error_text().startsWith(ok ? "Out of range value : " : "Fail")))
        std::abort();
    const float f = field.get_float_in_range(-1.5f, 2.5f, 7.0f);
    if (f != 7.0f && !(f >= -1.5f && f <= 2.5f))
        std::abort();
    return 0;
}
