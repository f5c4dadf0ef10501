#include "cli/stop_signal.h"

#include "platform/quit_signals.h"

#include <signal.h>

volatile std::sig_atomic_t g_stop_requested = 0;

extern "C" void handle_stop_signal(int)
{
    g_stop_requested = 1;
}

bool install_stop_signal_handlers()
{
    static constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    // Restart interrupted system calls: the job's own reads and writes must
    // not fail because a stop request arrived.
    bool ok = platform::catch_signals_not_ignored(kStopSignals, handle_stop_signal, SA_RESTART);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ok = sigaction(SIGXFSZ, &ignore, nullptr) == 0 && ok;
    return ok;
}
