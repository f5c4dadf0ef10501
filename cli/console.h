#pragma once
// Console lines of the command-line program. Everything goes to the standard
// output as UTF-8, one line per message with a fixed prefix.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

void print_error_line(const QString& text);   // "ERROR : <text>"
void print_warning_line(const QString& text); // "WARNING : <text>"
void print_info_line(const QString& text);    // "INFO : <text>"

// One line of a task's log as a console line, flushed. The log's lines carry
// their own level word ("WARNING Processing video : ...", "INFO : ...",
// "ERROR Output file : ..."): it becomes the line's one prefix and is not
// printed again. A line without one ("Fatal error : ...") is an error.
void print_task_log_line(const QString& line);

// A malloc'ed, zero-terminated UTF-8 copy of the text, null for a null
// string; the caller frees it. Throws std::bad_alloc when memory runs out.
char* copy_qstring_to_utf8(const QString& text);

// "INFO : value '<value>' unknown for parameter '<option>' (will be ignored)"
void print_unknown_value(const char* value, const char* option);

// "ERROR : Invalid input file : <path> : <reason>": the one line of an input
// neither mode can read (exit code 2).
void print_invalid_input_line(const QString& path, const QString& reason);

// "ERROR : Output path names a folder : <path>": an "-o" value that is no
// file name.
void print_output_folder_error(const QString& path);
