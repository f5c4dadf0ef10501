#pragma once
// The signals that ask a program to end (SIGINT, SIGTERM, SIGHUP, SIGPIPE),
// caught by a handler of the program's own, except one that its caller set
// to be ignored: `nohup` starts a program with SIGHUP ignored, a script's
// background job (`cmd &`) with SIGINT ignored, `trap '' PIPE` with SIGPIPE
// ignored, each so that the program goes on whatever comes. An ignored
// disposition survives exec, so the program finds it in place at start.

#include <span>

namespace platform {

// Whether `signal_number` is ignored now (false when the system cannot tell).
bool signal_is_ignored(int signal_number);

// Installs `handler` with `flags` (SA_RESTART and the like; no other
// signal blocked while it runs) for each of `signal_numbers` that is not
// ignored; an ignored one keeps its disposition. False when the system
// refused one of them.
bool catch_signals_not_ignored(std::span<const int> signal_numbers, void (*handler)(int), int flags);

// Gives each of `signal_numbers` that is not ignored its default action
// again.
void release_signals_not_ignored(std::span<const int> signal_numbers);

} // namespace platform
