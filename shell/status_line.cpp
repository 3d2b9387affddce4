#include "shell/status_line.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "klang/builtins.h"
#include "platform/codepage.h"
#include "shell/divud_app.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QThread>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
STATUS_LINE_HOOKS g_hooks;
thread_local bool t_clear_on_idle = false;

bool on_main_thread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QMainWindow* app_main_window()
{
    DIVUD_APP* app = get_divud_app();
    return app ? qobject_cast<QMainWindow*>(app->MainFrame()) : nullptr;
}

bool status_window_exists()
{
    if (g_hooks.main_window_exists)
        return g_hooks.main_window_exists();
    return app_main_window() != nullptr;
}

bool running_verbose()
{
    if (g_hooks.verbose)
        return g_hooks.verbose();
    DIVUD_APP* app = get_divud_app();
    return app && app->IsVerbose();
}

// What the status bar was last given (main thread).
QString& shown_text()
{
    static QString text;
    return text;
}

void show_in_status_bar(const QString& text)
{
    shown_text() = text;
    if (g_hooks.set_status_text) {
        g_hooks.set_status_text(text);
        return;
    }
    // The main frame's message pane takes every text, the empty one that clears it too: the
    // bar's own message line, which the pane follows for other writers, never passes an
    // empty text on.
    QMainWindow* window = app_main_window();
    if (auto* frame = qobject_cast<MAIN_FRAME*>(window))
        frame->SetStatusText(text);
    else if (window)
        window->statusBar()->showMessage(text);
}

void write_log(const QString& text)
{
    log_write(status_log_line(text) + QLatin1Char('\n'));
}

// A formatted text cut as the fixed buffers cut it: the format's result to 4096, the kept
// text to 2047.
QString format_cut(const char* format, va_list arguments, bool eight_bit)
{
    if (!format)
        return QString();
    if (eight_bit) {
        char buffer[status_format_limit + 1];
        const int written = std::vsnprintf(buffer, sizeof buffer, format, arguments);
        if (written < 0)
            return QString();
        return cp1252_to_unicode(buffer, qsizetype(std::strlen(buffer)));
    }
    return QString::vasprintf(format, arguments).left(status_format_limit);
}
} // namespace

void set_status_line_hooks(const STATUS_LINE_HOOKS& hooks)
{
    g_hooks = hooks;
}

const STATUS_LINE_HOOKS& status_line_hooks()
{
    return g_hooks;
}

QString status_log_line(const QString& text)
{
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\t"));
    line.replace(QLatin1Char('\n'), QLatin1Char('\t'));
    line.replace(QLatin1Char('\r'), QLatin1Char('\t'));
    return line;
}

void status_message(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const QString text = format_cut(format, arguments, false);
    va_end(arguments);
    status_message_text(text);
}

void status_message_a(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const QString text = format_cut(format, arguments, true);
    va_end(arguments);
    status_message_text(text);
}

void status_message_text(const QString& text)
{
    set_message_text(text.left(status_text_limit));
    show_status_message();
}

void show_status_message()
{
    const QString text = current_message_text();
    // A text shown after the clear request survives the next idle pass.
    t_clear_on_idle = false;
    // Workers never touch the frame (nor ask whether it exists).
    if (on_main_thread() && status_window_exists())
        show_in_status_bar(text.left(status_bar_text_limit));
    if (!text.isEmpty() && running_verbose())
        write_log(text);
}

QString status_line_shown()
{
    if (auto* frame = qobject_cast<MAIN_FRAME*>(app_main_window()); frame && !g_hooks.set_status_text)
        return frame->PaneText(pane_message);
    return shown_text();
}

void log_status_message()
{
    const QString text = current_message_text();
    if (text.isEmpty() || running_verbose())
        return;
    write_log(text);
}

void clear_status_message()
{
    if (current_message_text().isEmpty())
        return;
    set_message_text(QString());
    show_status_message();
}

void show_idle_status_message()
{
    status_message_text(QStringLiteral("Ready"));
}

bool status_line_speaks_for(const QWidget* window)
{
    // The window's own frame says whether it is worked in: the desk learns of an activation
    // only after the window itself has, and a window names its file as it is activated.
    for (const QWidget* up = window; up; up = up->parentWidget())
        if (const auto* frame = qobject_cast<const QMdiSubWindow*>(up))
            return frame->windowState().testFlag(Qt::WindowActive);
    return false;
}

void status_message_clear_on_idle()
{
    t_clear_on_idle = true;
}

bool status_message_clears_on_idle()
{
    return t_clear_on_idle;
}

void status_message_idle_clear()
{
    if (!t_clear_on_idle)
        return;
    t_clear_on_idle = false;
    clear_status_message();
}

void status_beep(int hertz, int milliseconds)
{
    if (g_hooks.beep) {
        g_hooks.beep(hertz, milliseconds);
        return;
    }
    // The window system's bell has neither pitch nor length.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

void error_beep()
{
    status_beep(500, 50);
}

void message_box_last_error()
{
    const int error = errno;
    do_message_box(QString::fromLocal8Bit(std::strerror(error)), 0);
}

void install_status_line()
{
    idle_hooks().status_idle_clear = status_message_idle_clear;
    ERROR_UI_HOOKS errors = error_ui_hooks();
    errors.status_text = [](const QString& text) { status_message_text(text); };
    errors.beep = status_beep;
    set_error_ui_hooks(errors);
    // The language's `beep`.
    BUILTIN_HOOKS builtins = builtin_hooks();
    if (!builtins.beep)
        builtins.beep = [](int32_t frequency, int32_t length) { status_beep(int(frequency), int(length)); };
    set_builtin_hooks(builtins);
}
