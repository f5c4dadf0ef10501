#pragma once
// The console's stop request: SIGINT, SIGTERM, SIGHUP (the terminal or the
// connection went away) and SIGPIPE (the reader of the standard output went
// away) only set a process-wide flag that a job reads between its steps.
// One of them that the caller set to be ignored stays ignored: `nohup`
// (SIGHUP), a background job of a script (SIGINT), `trap '' PIPE` (a closed
// standard output then only fails the writes to it).
// SIGXFSZ is ignored: a write past the file-size limit then fails with
// EFBIG and is reported as the failed write it is.

#include <csignal>

// 0 at start; 1 once a stop signal arrived. Written only by the handler.
extern volatile std::sig_atomic_t g_stop_requested;

// The handler: stores 1 into g_stop_requested and returns.
extern "C" void handle_stop_signal(int signal_number);

// Installs handle_stop_signal for those of SIGINT, SIGTERM, SIGHUP and
// SIGPIPE that are not ignored, and ignores SIGXFSZ. Called first thing,
// before any file is opened. False when the system refused one of them.
bool install_stop_signal_handlers();

inline bool stop_was_requested()
{
    return g_stop_requested == 1;
}
