#include "cli/cmd_entry.h"

#include "cli/cmd_help.h"
#include "cli/cmd_job.h"
#include "cli/cmd_render.h"
#include "cli/cmd_snapshot.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLoggingCategory>

#include <cstdio>
#include <cstring>

namespace {

// The layers' debug lines (qDebug, Qt's "default" category) are for
// developers; a console user sees them only by asking through Qt's logging
// rules. Qt reads a rules file named by QT_LOGGING_CONF before the rules set
// here and QT_LOGGING_RULES after them, so when the user gave either one,
// nothing is set here and the user's rules decide alone.
void keep_debug_lines_off_unless_asked()
{
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES") || qEnvironmentVariableIsSet("QT_LOGGING_CONF"))
        return;
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

// The media layers' debug lines follow the same rule as Qt's: they reach
// the console (standard error, like qDebug) only when the rules ask for them.
// Every other line goes to standard output, as the layers wrote it.
void write_cmd_log_line(platform::LogLevel level, const char* text, size_t length)
{
    if (level != platform::LogLevel::Debug) {
        platform::write_log_to_stdout(level, text, length);
        return;
    }
    if (length > 0 && text[length - 1] == '\n')
        --length; // qDebug ends the line itself
    qDebug().noquote() << QString::fromUtf8(text, qsizetype(length));
}

void route_library_lines()
{
    const bool debug_shown = QLoggingCategory::defaultCategory()->isDebugEnabled();
    platform::set_log_sink(&write_cmd_log_line, debug_shown ? platform::LogLevel::Debug : platform::LogLevel::Info);
}

} // namespace

int dispatch_cmd_mode(int argc, char** argv)
{
    if (argc < 2 || !argv || !argv[1]) {
        print_help();
        return 0;
    }
    const char* mode = argv[1];
    if (std::strcmp(mode, "--cmd_line_render") == 0) {
        print_info_line(QStringLiteral("Use command line render"));
        return run_render_mode(argc, argv);
    }
    if (std::strcmp(mode, "--cmd_line_snapshot") == 0) {
        OrvexCmdSnapshot job;
        return run_cmd_job(job, argc, argv);
    }
    if (std::strcmp(mode, "--version") == 0) {
        print_version();
        return 0;
    }
    if (std::strcmp(mode, "--help") == 0) {
        print_help();
        return 0;
    }
    print_error_line(QStringLiteral("Unknown mode"));
    return 1;
}

int vantorel_cmd_main(int argc, char** argv)
{
    keep_debug_lines_off_unless_asked();
    route_library_lines();
    // The application object only makes Qt's services available (files,
    // strings, the global thread pool); its event loop never runs. It gets
    // the program name alone so that Qt takes none of our options for its own.
    char program_name[] = "VantorelCmd";
    char* qt_argv[] = {argc > 0 && argv && argv[0] ? argv[0] : program_name, nullptr};
    int qt_argc = 1;
    QCoreApplication app(qt_argc, qt_argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vantorel"));
    const int code = dispatch_cmd_mode(argc, argv);
    std::fflush(stdout);
    return code;
}
