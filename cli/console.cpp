/*
 * Writes messages to standard output as prefixed UTF-8 lines. The error, warning and info printers
 * share one helper that converts the text and adds the prefix. The task log printer first finds
 * the prefix inside the line it is given, then uses the same helper.
 */
#include "cli/console.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void print_line(const char* prefix, const QString& text)
{
    // Kept in a local because constData() points into the array, which has to outlive the printf
    // call.
    const QByteArray utf8 = text.toUtf8();
    std::printf("%s : %s\n", prefix, utf8.constData());
}

} // namespace

void print_error_line(const QString& text)
{
    print_line("ERROR", text);
}

void print_warning_line(const QString& text)
{
    print_line("WARNING", text);
}

void print_info_line(const QString& text)
{
    print_line("INFO", text);
}

void print_task_log_line(const QString& line)
{
    static const char* const levels[] = {"WARNING", "ERROR", "INFO"};
    const auto skip_spaces = [](QStringView view) {
        while (view.startsWith(QLatin1Char(' ')))
            view = view.mid(1);
        return view;
    };
    const char* prefix = "ERROR";
    QStringView text(line);
    for (const char* level : levels) {
        const QLatin1String word(level);
        if (!text.startsWith(word))
            continue;
        QStringView rest = text.mid(word.size());
        // "INFORMATION lost" starts with "INFO" but goes on without a space, so it stays an error
        // line with its text whole.
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(' ')))
            continue; // a longer word, not the level
        // "WARNING text" and "WARNING : text" alike.
        rest = skip_spaces(rest);
        if (rest.startsWith(QLatin1Char(':')))
            rest = skip_spaces(rest.mid(1));
        prefix = level;
        text = rest;
        break;
    }
    print_line(prefix, text.toString());
    // A redirected standard output may be block buffered; flushing makes each log line appear at
    // once.
    std::fflush(stdout);
}

char* copy_qstring_to_utf8(const QString& text)
{
    // Null and empty differ: an empty string gives a one-byte allocation holding just the
    // terminator.
    if (text.isNull())
        return nullptr;
    const QByteArray utf8 = text.toUtf8();
    auto* copy = static_cast<char*>(std::malloc(static_cast<size_t>(utf8.size()) + 1));
    if (!copy)
        throw std::bad_alloc();
    // The extra byte is the terminating zero that QByteArray keeps after its data.
    std::memcpy(copy, utf8.constData(), static_cast<size_t>(utf8.size()) + 1);
    return copy;
}

void print_unknown_value(const char* value, const char* option)
{
    std::printf("INFO : value '%s' unknown for parameter '%s' (will be ignored)\n", value, option);
}

void print_invalid_input_line(const QString& path, const QString& reason)
{
    print_error_line(QStringLiteral("Invalid input file : %1 : %2").arg(path, reason));
}

void print_output_folder_error(const QString& path)
{
    print_error_line(QStringLiteral("Output path names a folder : %1").arg(path));
}
