#pragma once
// Console lines of the command-line program. Everything goes to the standard
// output as UTF-8, one line per message with a fixed prefix.

#include <QString>

void print_error_line(const QString& text);   // "ERROR : <text>"
void print_warning_line(const QString& text); // "WARNING : <text>"
void print_info_line(const QString& text);    // "INFO : <text>"

// A malloc'ed, zero-terminated UTF-8 copy of the text, null for a null
// string; the caller frees it. Throws std::bad_alloc when memory runs out.
char* copy_qstring_to_utf8(const QString& text);
