// The request block's guard inside the program a plug-in loads into. SIGBUS there is that
// program's: the guard's handler, put in place at the first guarded access and kept (so
// guards on several threads never swap it), takes back a SIGBUS the kernel raises inside a
// guarded access on the faulting thread, and hands any other to what handled SIGBUS before.
#include "core/bus_guard.h"

#include <csetjmp>
#include <mutex>
#include <signal.h>

namespace {

// The way back out of the access guarded on this thread; null outside one.
thread_local sigjmp_buf* t_guard = nullptr;

// What handled SIGBUS before the guard's handler; written once, before the handler is put in place.
struct sigaction g_before {};

void end_as_before_or_by_default(int signal, siginfo_t* info, void* context)
{
    if (g_before.sa_flags & SA_SIGINFO) {
        if (g_before.sa_sigaction) {
            g_before.sa_sigaction(signal, info, context);
            return;
        }
    } else if (g_before.sa_handler == SIG_IGN && info->si_code <= 0) {
        return;  // a SIGBUS sent by another process, which this program ignores
    } else if (g_before.sa_handler != SIG_DFL && g_before.sa_handler != SIG_IGN) {
        g_before.sa_handler(signal);
        return;
    }
    // The system's own end: a fault comes again at once under it, a sent signal is raised
    // again and arrives once this handler returns.
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    sigaction(SIGBUS, &by_default, nullptr);
    if (info->si_code <= 0)
        raise(SIGBUS);
}

void on_bus(int signal, siginfo_t* info, void* context)
{
    if (info->si_code > 0)
        if (sigjmp_buf* jump = t_guard) {
            t_guard = nullptr;
            siglongjmp(*jump, 1);
        }
    end_as_before_or_by_default(signal, info, context);
}

std::once_flag g_installed;

} // namespace

bool run_bus_guarded(void (*access)(void* context), void* context)
{
    std::call_once(g_installed, [] {
        struct sigaction action {};
        action.sa_sigaction = on_bus;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, nullptr, &g_before);
        sigaction(SIGBUS, &action, nullptr);
    });
    sigjmp_buf jump;
    sigjmp_buf* const outer = t_guard;
    if (sigsetjmp(jump, 1)) {
        t_guard = outer;
        return false;
    }
    t_guard = &jump;
    access(context);
    t_guard = outer;
    return true;
}
