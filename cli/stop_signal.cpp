#include "cli/stop_signal.h"

#include <signal.h>

#include <initializer_list>

volatile std::sig_atomic_t g_stop_requested = 0;

extern "C" void handle_stop_signal(int)
{
    g_stop_requested = 1;
}

bool install_stop_signal_handlers()
{
    struct sigaction action {};
    action.sa_handler = handle_stop_signal;
    sigemptyset(&action.sa_mask);
    // Restart interrupted system calls: the job's own reads and writes must
    // not fail because a stop request arrived.
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction inherited {};
        if (sigaction(signal_number, nullptr, &inherited) != 0) {
            ok = false;
            continue;
        }
        // The caller asked that this one not end the program.
        if (!(inherited.sa_flags & SA_SIGINFO) && inherited.sa_handler == SIG_IGN)
            continue;
        ok = sigaction(signal_number, &action, nullptr) == 0 && ok;
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ok = sigaction(SIGXFSZ, &ignore, nullptr) == 0 && ok;
    return ok;
}
