#include "platform/qt_log.h"

#include "platform/log.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QString>

#include <cstring>
#include <strings.h>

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

// Whether the line opens with a level word of the console followed by a
// space or a colon: "ERROR" as the console writes it, "WARNING", "INFO" and
// "PROGRESS" in any case ("Warning : inconsistent sample count ..."). A
// library's "Error ..." is the detail of a failure its caller reports (or
// passes over): an ERROR line of the console is the job's failure.
bool has_level_word(const char* text, size_t length)
{
    struct Word {
        const char* text;
        bool any_case;
    };
    static const Word words[] = {{"ERROR", false}, {"WARNING", true}, {"INFO", true}, {"PROGRESS", true}};
    for (const Word& word : words) {
        const size_t n = std::strlen(word.text);
        if (length <= n || (text[n] != ' ' && text[n] != ':'))
            continue;
        if (word.any_case ? strncasecmp(text, word.text, n) == 0 : std::memcmp(text, word.text, n) == 0)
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
