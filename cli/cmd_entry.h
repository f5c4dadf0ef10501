#pragma once
// The entry of VantorelCmd: chooses the job by the first argument, prints the
// version or the usage, and turns the job's outcome into the exit code.
//
// Exit codes: 0 success (also no arguments, "--version", "--help"); 1 the
// arguments are unusable (also an unknown mode); 2 the render's input file
// cannot be taken; 3 the job failed.
//
// Arguments are UTF-8 (argv of main). Qt never sees them: the application
// object is created with the program name only.

#include "cli/console.h"

// "ERROR : Processing failed": the last line of a job that failed.
inline void print_job_failed_line()
{
    print_error_line(QStringLiteral("Processing failed"));
}

// The two steps every job runs, with the entry's one line for a failed step.
// Job has `int parse_arguments(int argc, char** argv)` and `int run()`, each
// returning an exit code (0 when all went well).
template <typename Job>
int run_cmd_job(Job& job, int argc, char** argv)
{
    int code = job.parse_arguments(argc, argv);
    if (code != 0) {
        print_error_line(QStringLiteral("Fail to process input arguments"));
        return code;
    }
    code = job.run();
    if (code != 0)
        print_job_failed_line();
    return code;
}

// Creates the Qt application object (program name only, application name
// "Vantorel"), dispatches, and returns the exit code.
int vantorel_cmd_main(int argc, char** argv);

// Dispatch without the application object (which the caller provides).
int dispatch_cmd_mode(int argc, char** argv);
