#include "cli/cmd_entry.h"

#include "cli/cmd_help.h"
#include "cli/cmd_job.h"
#include "cli/cmd_render.h"
#include "cli/cmd_snapshot.h"
#include "cli/stop_signal.h"
#include "platform/qt_log.h"
#include "settings/command_line_help.h"

#include <QCoreApplication>

#include <cstdio>

int dispatch_cmd_mode(int argc, char** argv)
{
    if (argc < 2 || !argv || !argv[1]) {
        print_help();
        return 0;
    }
    const CmdOptionRow* mode = cmd_option_by_word(argv[1], 0);
    switch (mode ? mode->id : CmdOption_Count) {
    case CmdOption_Render:
        print_info_line(QStringLiteral("Use command line render"));
        return run_render_mode(argc, argv);
    case CmdOption_Snapshot: {
        OrvexCmdSnapshot job;
        return run_cmd_job(job, argc, argv);
    }
    case CmdOption_Version:
        print_version();
        return 0;
    case CmdOption_Help:
        print_help();
        return 0;
    default:
        print_error_line(QStringLiteral("Unknown mode"));
        return 1;
    }
}

int vantorel_cmd_main(int argc, char** argv)
{
    // A stop that comes while the source is being probed or a file opened
    // is heard like any other: the job then ends without leaving a file.
    install_stop_signal_handlers();
    platform::install_program_log_sink();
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
