#pragma once
// How VantorelCmd runs one job of its modes.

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
