/*
 * Queries, installs and resets signal dispositions, leaving alone a signal found ignored at the
 * time of the call.
 */
#include "platform/quit_signals.h"

#include <signal.h>

namespace platform {

bool signal_is_ignored(int signal_number)
{
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0)
        return false;
    // sa_handler may share its storage with sa_sigaction, so it has a meaning only when SA_SIGINFO
    // is off.
    return !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
}

bool catch_signals_not_ignored(std::span<const int> signal_numbers, void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    bool ok = true;
    // The call stands left of the && so that one refused signal does not keep the later ones from
    // being tried.
    for (const int signal_number : signal_numbers)
        if (!signal_is_ignored(signal_number))
            ok = sigaction(signal_number, &action, nullptr) == 0 && ok;
    return ok;
}

void release_signals_not_ignored(std::span<const int> signal_numbers)
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (const int signal_number : signal_numbers)
        if (!signal_is_ignored(signal_number))
            sigaction(signal_number, &fallback, nullptr);
}

} // namespace platform
