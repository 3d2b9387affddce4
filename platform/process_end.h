// How the process ends. A program asked to stop by the system (SIGTERM, SIGINT, SIGHUP)
// goes through its own close path: the signal only wakes the event loop, which calls the
// program back. A process that must end without its shut-down (a processor fault, a
// second stop signal while the first is still being handled, a deliberate abnormal end)
// first removes the files it registered here, so no stale lock, socket or scratch file is
// left for the next start. A file-size limit never ends the process: the write fails.
#pragma once

#include <QString>
#include <functional>

// ---- files removed on an abnormal end ----
// Paths of at most 4095 bytes, at most 16 at a time; registering one already there does
// nothing. Main thread; removal reads them from a signal handler without locking.
bool add_abnormal_end_file(const QString& path);
// A lock file that another process may hold at the same path (made exclusively, with the
// maker's process id on its first line): removed only while it names this process, so it
// is registered before the lock is tried and a fault while another holds it leaves it.
bool add_abnormal_end_lock_file(const QString& path);
void remove_abnormal_end_file(const QString& path);
// Unlinks every registered file (async-signal-safe) and forgets them.
void remove_abnormal_end_files();
// Removes the files and ends the process at once with the code, without the shut-down.
// Safe in a signal handler. AddressSanitizer precedes each call of a function that does not
// return with a hook that, on an alternate signal stack, asks the thread library for the
// thread's stack (stdio and malloc on /proc/self/maps, a lock): a handler that landed inside
// malloc would hang there. The handlers that end the process, and this, go without it.
#define NO_SANITIZER_HOOKS __attribute__((no_sanitize("address")))
[[noreturn]] void end_process_abnormally(int exit_code);

// ---- stop signals ----
// From now on SIGTERM, SIGINT and SIGHUP call on_stop(signal) from the event loop of the
// calling (main) thread. A second stop signal that arrives before the program rearms
// ends the process abnormally with 128 + signal: a program stuck on its way out can still
// be stopped. Replaces an earlier installation.
void install_stop_signal_handler(const std::function<void(int signal)>& on_stop);
// After a refused close: the next stop signal asks again instead of forcing the end.
void rearm_stop_signals();
// Puts back the signal handling found at installation.
void uninstall_stop_signal_handler();

// ---- file-size limit ----
// From now on a write past a file-size limit (`ulimit -f`, a quota) fails with EFBIG, which
// the writer reports ("File too large"), instead of ending the process with SIGXFSZ and
// losing the work in memory. Programs started later get the system's handling back.
void install_file_size_limit_handler();
void uninstall_file_size_limit_handler();
