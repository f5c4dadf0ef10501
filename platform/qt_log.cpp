#include "platform/qt_log.h"

#include "platform/log.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QString>

namespace platform {
namespace {

// Qt reads a rules file named by QT_LOGGING_CONF before the rules set here
// and QT_LOGGING_RULES after them, so when the user gave either one,
// nothing is set here and the user's rules decide alone.
void keep_debug_lines_off_unless_asked()
{
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES") || qEnvironmentVariableIsSet("QT_LOGGING_CONF"))
        return;
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void write_program_log_line(LogLevel level, const char* text, size_t length)
{
    if (level != LogLevel::Debug) {
        write_log_to_stdout(level, text, length);
        return;
    }
    if (length > 0 && text[length - 1] == '\n')
        --length; // qDebug ends the line itself
    qDebug().noquote() << QString::fromUtf8(text, qsizetype(length));
}

} // namespace

void install_program_log_sink()
{
    keep_debug_lines_off_unless_asked();
    const bool debug_shown = QLoggingCategory::defaultCategory()->isDebugEnabled();
    set_log_sink(&write_program_log_line, debug_shown ? LogLevel::Debug : LogLevel::Info);
}

} // namespace platform
