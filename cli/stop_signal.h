#pragma once
// The console's stop request: SIGINT and SIGTERM only set a process-wide flag
// that a job's polling loop reads between its checks.

#include <csignal>

// 0 at start; 1 once a stop signal arrived. Written only by the handler.
extern volatile std::sig_atomic_t g_stop_requested;

// The handler: stores 1 into g_stop_requested and returns.
extern "C" void handle_stop_signal(int signal_number);

// Installs handle_stop_signal for SIGINT, then SIGTERM. False when the system
// refused one of them.
bool install_stop_signal_handlers();
