#include "core/errors.h"

#include "core/log_file.h"
#include "platform/process_end.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>
#include <utility>

namespace
{
constexpr int message_text_limit = 2047;
thread_local QString t_message_text;
// A warning is being shown.
thread_local bool t_warning = false;
ERROR_UI_HOOKS g_hooks;

std::atomic<int> g_cancel_flag{0};
void (*g_event_sink)(int, const QString&) = nullptr;

void show_box(const QString& text, int icon)
{
    if (g_hooks.message_box) {
        g_hooks.message_box(text, icon);
        return;
    }
    // No windows: nothing waits for a click; the text goes where a person can read it.
    std::fprintf(stderr, "VellastroPro: %s\n", text.toUtf8().constData());
    log_line(text);
}
} // namespace

// ---------------------------------------------------------------------------------------
// The exception family

DIVUD_EXCEPTION::DIVUD_EXCEPTION(const QString& text, int code) : m_code(code)
{
    SetText(text);
}

DIVUD_EXCEPTION::~DIVUD_EXCEPTION() = default;

void DIVUD_EXCEPTION::SetText(const QString& text)
{
    m_text = text;
    m_what = text.toUtf8();
}

void DIVUD_EXCEPTION::HandleFatal() const
{
    if (m_code != fatal || !g_hooks.close_main_window_after_fatal)
        return;
    if (!m_text.isEmpty())
        show_box(m_text, ERROR_UI_HOOKS::icon_stop);
    g_hooks.close_main_window_after_fatal();
}

MOTION_OBJ_EXCEPTION::MOTION_OBJ_EXCEPTION(int reason) : DIVUD_EXCEPTION(QString(), already_reported), m_reason(reason)
{
    static const char* const rows_text =
        "Cannot read motion files with actions that contain row, word or character objects on this machine.";
    static const char* const ranges_text =
        "Cannot read motion files with actions that contain detail ranges on this machine.";
    switch (reason) {
    case 0: SetText("There was no error"); break;
    case 1: SetText(rows_text); break;
    case 2: SetText(ranges_text); break;
    case 3: SetText(QString(rows_text) + "\n" + ranges_text); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------
// Message text, reports and throws

QString current_message_text()
{
    return t_message_text;
}

void set_message_text(const QString& text)
{
    t_message_text = text.left(message_text_limit);
}

int show_error_text()
{
    if (g_hooks.quiet_frame_active && g_hooks.quiet_frame_active()) {
        // A remote client drives the program: nobody is there to close a box.
        if (g_hooks.beep)
            g_hooks.beep(500, 50);
        if (g_hooks.status_text)
            g_hooks.status_text(t_message_text);
        log_line(t_message_text);
        if (!t_warning && g_hooks.quiet_error_shown)
            g_hooks.quiet_error_shown(t_message_text);
        return 0;
    }
    show_box(t_message_text, ERROR_UI_HOOKS::icon_exclamation);
    return 1;
}

void report_error(const QString& text)
{
    set_message_text(text);
    show_error_text();
}

int report_error_text(const QString& text)
{
    set_message_text(text);
    return show_error_text();
}

int report_warning_text(const QString& text)
{
    const bool before = std::exchange(t_warning, true);
    const int shown = report_error_text(text);
    t_warning = before;
    return shown;
}

void throw_error(const QString& text)
{
    if (!text.isEmpty()) {
        set_message_text(text);
        show_error_text();
    }
    throw DIVUD_EXCEPTION(t_message_text, DIVUD_EXCEPTION::already_reported);
}

void throw_program_error(const QString& text)
{
    set_message_text(text);
    show_box(t_message_text, ERROR_UI_HOOKS::icon_exclamation);
    throw DIVUD_EXCEPTION(t_message_text, DIVUD_EXCEPTION::program_error);
}

void set_error_ui_hooks(const ERROR_UI_HOOKS& hooks)
{
    g_hooks = hooks;
}

const ERROR_UI_HOOKS& error_ui_hooks()
{
    return g_hooks;
}

// ---------------------------------------------------------------------------------------
// Cancellation

void cancel_flag_set(int value)
{
    g_cancel_flag = value ? 1 : 0;
}

int cancel_flag_get()
{
    return g_cancel_flag;
}

int cancel_clear()
{
    if (!g_cancel_flag)
        return 0;
    g_cancel_flag = 0;
    if (g_hooks.unwind_frames)
        g_hooks.unwind_frames(1);
    return 1;
}

void cancel_check()
{
    if (!g_cancel_flag)
        return;
    if (g_hooks.frame_exit_level && g_hooks.frame_exit_level() > 1) {
        cancel_clear();
        return;
    }
    cancel_clear();
    set_message_text("Command canceled");
    if (g_hooks.status_text)
        g_hooks.status_text(t_message_text);
    log_line(t_message_text);
    throw_error();
}

void cancel_poll()
{
    if (!g_cancel_flag)
        return;
    // Internal command text runs to its end; the cancel stays pending for its caller.
    if (g_hooks.running_internal_text && g_hooks.running_internal_text())
        return;
    cancel_check();
}

// ---------------------------------------------------------------------------------------
// Processor faults

SE_EXCEPTION::SE_EXCEPTION(uint32_t code, uint64_t address, bool has_access, bool writing, uint64_t data_address)
    : m_code(code), m_address(address), m_has_access(has_access), m_writing(writing), m_data_address(data_address)
{
}

const char* SE_EXCEPTION::CodeName(uint32_t code)
{
    switch (code) {
    case 0x80000001: return "Guard page";
    case 0x80000002: return "Datatype misalignment";
    case 0x80000003: return "Breakpoint";
    case 0x80000004: return "Single step";
    case 0xC0000005: return "Access violation";
    case 0xC0000006: return "Page error";
    case 0xC0000008: return "Invalid handle";
    case 0xC000001D: return "Illegal instruction";
    case 0xC0000025: return "Noncontinuable exception";
    case 0xC0000026: return "Invalid disposition";
    case 0xC000008C: return "Array bounds exceeded";
    case 0xC000008D: return "Floating point denormal";
    case 0xC000008E: return "Floating point divide by zero";
    case 0xC000008F: return "Floating point inexact result";
    case 0xC0000090: return "Floating point invalid operation";
    case 0xC0000091: return "Floating point overflow";
    case 0xC0000092: return "Floating point stack check";
    case 0xC0000093: return "Floating point underflow";
    case 0xC0000094: return "Integer divide by zero";
    case 0xC0000095: return "Integer overflow";
    case 0xC0000096: return "Privileged instruction";
    case 0xC00000FD: return "Stack overflow";
    default: return "Undefined exception";
    }
}

namespace
{
// Appends "0x" and eight (or, for a wider address, sixteen) hex digits. Used by the
// signal handler too, so it allocates nothing.
char* append_hex(char* out, uint64_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    const int width = value > 0xFFFFFFFFull ? 16 : 8;
    *out++ = '0';
    *out++ = 'x';
    for (int shift = (width - 1) * 4; shift >= 0; shift -= 4)
        *out++ = digits[(value >> shift) & 0xF];
    return out;
}

char* append_text(char* out, const char* text)
{
    while (*text)
        *out++ = *text++;
    return out;
}

// Writes the description into a buffer of at least 128 bytes; returns its end.
char* describe_fault(char* out, uint32_t code, uint64_t address, bool has_access, bool writing, uint64_t data)
{
    out = append_text(out, SE_EXCEPTION::CodeName(code));
    out = append_text(out, " at ");
    out = append_hex(out, address);
    if (code == 0xC0000005 && has_access) {
        out = append_text(out, writing ? " writing " : " reading ");
        out = append_text(out, "location ");
        out = append_hex(out, data);
    }
    *out = 0;
    return out;
}

void write_all(int fd, const char* bytes, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n <= 0)
            return;
        bytes += n;
        length -= size_t(n);
    }
}

// The thread in the handler, 0 while none is: a fault in another thread meanwhile waits
// for the end the first one makes; a fault inside the handler ends the process at once.
std::atomic<pid_t> g_fault_thread{0};

// The way back out of the access guarded on this thread against SIGBUS; null outside one.
// Initialised as a constant, so the handler reads it without the thread library's help.
thread_local sigjmp_buf* t_bus_guard = nullptr;

// How many installs of the handler are in place; while none is, a SIGBUS outside a guarded
// access is handled as it was before the handler first took the signal.
std::atomic<int> g_fault_installs{0};
// True once a guarded access has needed the handler: it stays on SIGBUS from then on,
// whatever the installs do, and g_bus_outside holds what SIGBUS did before.
std::atomic<bool> g_bus_kept{false};
struct sigaction g_bus_outside {};

NO_SANITIZER_HOOKS void fault_handler(int signal, siginfo_t* info, void* context)
{
    // A page of a guarded access gone from under it (the kernel's SIGBUS, not one another
    // process sent): back to the guard, which reports the access failed.
    if (signal == SIGBUS && info->si_code > 0)
        if (sigjmp_buf* jump = t_bus_guard) {
            t_bus_guard = nullptr;
            siglongjmp(*jump, 1);
        }
    if (signal == SIGBUS && g_fault_installs.load() == 0) {
        // Kept for guarded accesses alone: any other SIGBUS is taken as before the guard.
        // A fault comes again when the access is retried; a signal sent is sent again.
        sigaction(signal, &g_bus_outside, nullptr);
        if (info->si_code <= 0)
            ::raise(signal);
        return;
    }
    const pid_t self = pid_t(::syscall(SYS_gettid));
    pid_t none = 0;
    if (!g_fault_thread.compare_exchange_strong(none, self)) {
        if (none == self)
            end_process_abnormally(3);
        for (;;)
            ::pause();
    }
    uint32_t code = 0;
    switch (signal) {
    case SIGSEGV: code = 0xC0000005; break;
    case SIGBUS: code = info->si_code == BUS_ADRALN ? 0x80000002 : 0xC0000006; break;
    case SIGILL: code = 0xC000001D; break;
    case SIGFPE:
        switch (info->si_code) {
        case FPE_INTDIV: code = 0xC0000094; break;
        case FPE_INTOVF: code = 0xC0000095; break;
        case FPE_FLTDIV: code = 0xC000008E; break;
        case FPE_FLTOVF: code = 0xC0000091; break;
        case FPE_FLTUND: code = 0xC0000093; break;
        case FPE_FLTRES: code = 0xC000008F; break;
        default: code = 0xC0000090; break;
        }
        break;
    default: break;
    }
    uint64_t address = 0;
#if defined(__x86_64__)
    address = static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP];
#else
    (void)context;
#endif
    const bool writing =
#if defined(__x86_64__)
        (static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
        false;
#endif
    // A signal another process sent (kill) has no faulting access to describe.
    const bool sent = info->si_code <= 0;
    char text[256];
    char* end = append_text(text, "VellastroPro: fatal fault: ");
    end = describe_fault(end, code, address, signal == SIGSEGV && !sent, writing,
                         reinterpret_cast<uint64_t>(info->si_addr));
    if (sent)
        end = append_text(end, " (signal sent by another process)");
    end = append_text(end, "\n");
    write_all(STDERR_FILENO, text, size_t(end - text));
    log_write_fault_text(text + 14, size_t(end - text - 14));
    end_process_abnormally(3);
}
} // namespace

QString SE_EXCEPTION::Describe() const
{
    char text[128];
    describe_fault(text, m_code, m_address, m_has_access, m_writing, m_data_address);
    return QString::fromLatin1(text);
}

namespace
{
// SIGILL last: the sanitizers catch the others from the start, so a handler for SIGILL tells
// from outside that all four are this one's.
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_fault_previous[std::size(fault_signals)];
// Installs, uninstalls and the first guarded access change the handling one at a time.
std::mutex g_fault_install_lock;

struct sigaction fault_action()
{
    struct sigaction action{};
    action.sa_sigaction = fault_handler;
    // The handler stays for a fault inside it (SA_NODEFER, no SA_RESETHAND): that one
    // ends the process at once instead of the system's default taking it past the
    // files. A stop signal waits: the process is ending anyway.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&action.sa_mask, signal);
    return action;
}
} // namespace

void install_fault_handler()
{
    const std::lock_guard<std::mutex> lock(g_fault_install_lock);
    if (g_fault_installs.fetch_add(1) == 0) {
        // An alternate stack lets the handler run after a stack overflow too.
        static char alternate_stack[64 * 1024];
        stack_t stack{};
        stack.ss_sp = alternate_stack;
        stack.ss_size = sizeof alternate_stack;
        sigaltstack(&stack, nullptr);
        const struct sigaction action = fault_action();
        for (size_t i = 0; i < std::size(fault_signals); ++i) {
            sigaction(fault_signals[i], &action, &g_fault_previous[i]);
            if (fault_signals[i] == SIGBUS && g_bus_kept)
                g_fault_previous[i] = g_bus_outside;
        }
    }
    // A thread that blocks a fault signal never takes one sent to the process (it stays
    // pending: the program would not end), and one it raises itself bypasses the handler.
    // The mask is inherited: a program started by a thread that blocks them has them
    // blocked from its first instruction. The caller (the main thread at the program's
    // start, before any other runs) takes them, and so do the threads it starts; one sent
    // before is taken here, by the handler now in place.
    sigset_t faults;
    sigemptyset(&faults);
    for (const int signal : fault_signals)
        sigaddset(&faults, signal);
    pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
}

void uninstall_fault_handler()
{
    const std::lock_guard<std::mutex> lock(g_fault_install_lock);
    if (g_fault_installs == 0 || g_fault_installs.fetch_sub(1) > 1)
        return;
    for (size_t i = 0; i < std::size(fault_signals); ++i)
        if (fault_signals[i] != SIGBUS || !g_bus_kept)
            sigaction(fault_signals[i], &g_fault_previous[i], nullptr);
}

bool run_bus_guarded(void (*access)(void* context), void* context)
{
    // One handler for SIGBUS, put in place once: guards on several threads never swap it.
    static const bool kept = [] {
        const std::lock_guard<std::mutex> lock(g_fault_install_lock);
        const struct sigaction action = fault_action();
        struct sigaction before {};
        sigaction(SIGBUS, &action, &before);
        static_assert(fault_signals[1] == SIGBUS);
        g_bus_outside = g_fault_installs > 0 ? g_fault_previous[1] : before;
        g_bus_kept = true;
        return true;
    }();
    (void)kept;
    sigjmp_buf jump;
    sigjmp_buf* const outer = t_bus_guard;
    if (sigsetjmp(jump, 1) != 0) {
        t_bus_guard = outer;
        return false;
    }
    t_bus_guard = &jump;
    access(context);
    t_bus_guard = outer;
    return true;
}

// ---------------------------------------------------------------------------------------
// System log

int event_type_to_priority(int type)
{
    switch (type) {
    case 2: return LOG_WARNING;
    case 4: return LOG_INFO;
    default: return LOG_ERR;
    }
}

void set_event_sink(void (*sink)(int, const QString&))
{
    g_event_sink = sink;
}

void report_nt_event(const QString& first, const QString& second, int type, int event_id)
{
    QString text;
    for (const QString& part : {first, second}) {
        if (part.isEmpty())
            continue;
        if (!text.isEmpty())
            text += " ";
        text += part;
    }
    text = QString("[%1] %2").arg(event_id).arg(text);
    const int priority = event_type_to_priority(type);
    if (g_event_sink) {
        g_event_sink(priority, text);
        return;
    }
    static std::atomic<bool> opened{false};
    if (!opened.exchange(true))
        openlog("VellastroPro", LOG_PID, LOG_USER);
    syslog(priority, "%s", text.toUtf8().constData());
}
