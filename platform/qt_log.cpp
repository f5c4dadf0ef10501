#include "platform/qt_log.h"

#include "platform/log.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QString>

#include <cstring>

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

// Whether the line opens with a level word of the console ("ERROR",
// "WARNING", "INFO", "PROGRESS") followed by a space or a colon.
bool has_level_word(const char* text, size_t length)
{
    static const char* const words[] = {"ERROR", "WARNING", "INFO", "PROGRESS"};
    for (const char* word : words) {
        const size_t n = std::strlen(word);
        if (length > n && std::memcmp(text, word, n) == 0 && (text[n] == ' ' || text[n] == ':'))
            return true;
    }
    return false;
}

void write_debug_line(const char* text, size_t length)
{
    if (length > 0 && text[length - 1] == '\n')
        --length; // qDebug ends the line itself
    qDebug().noquote() << QString::fromUtf8(text, qsizetype(length));
}

void write_program_log_line(LogLevel level, const char* text, size_t length)
{
    // Every line of the standard output says its level: a library's line
    // without a level word is detail of what the task's own lines report
    // (its failure, its warning), kept with the debug lines.
    if (level != LogLevel::Debug && has_level_word(text, length)) {
        write_log_to_stdout(level, text, length);
        return;
    }
    write_debug_line(text, length);
}

} // namespace

void install_program_log_sink()
{
    keep_debug_lines_off_unless_asked();
    const bool debug_shown = QLoggingCategory::defaultCategory()->isDebugEnabled();
    set_log_sink(&write_program_log_line, debug_shown ? LogLevel::Debug : LogLevel::Info);
}

} // namespace platform
