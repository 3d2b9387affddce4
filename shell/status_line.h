// STATUS LINE: the one-line text each thread keeps for the operator. The text shares its
// buffer with the thread's error text (core/errors.h), so a status message and an error
// overwrite each other. Only the main thread's text reaches the main frame's status bar
// (its first 120 characters); with `verbose` every shown text is logged too. A text can
// be marked to clear itself at the next idle pass; showing a newer text cancels that.
#pragma once

#include <QString>
#include <functional>

class QWidget;

// At most this many characters of a text are kept (the rest is cut).
inline constexpr int status_text_limit = 2047;
// The status bar shows this many.
inline constexpr int status_bar_text_limit = 120;
// A formatted status text is cut to this many characters before it is kept.
inline constexpr int status_format_limit = 4096;

// What the status line needs of the windows. Unset members: the application object's main
// frame (its QMainWindow status bar), its verbose flag, and Qt's beep.
struct STATUS_LINE_HOOKS {
    std::function<bool()> main_window_exists;
    // Shows a text in the main frame's status bar (main thread only).
    std::function<void(const QString& text)> set_status_text;
    std::function<bool()> verbose;
    std::function<void(int hertz, int milliseconds)> beep;
};
void set_status_line_hooks(const STATUS_LINE_HOOKS& hooks);
const STATUS_LINE_HOOKS& status_line_hooks();

// printf-style: formats (cut to 4096 characters), keeps at most 2047 and shows them.
void status_message(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// The same for an eight-bit (Windows-1252) format and arguments.
void status_message_a(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// Keeps the text as it stands (no format directives) and shows it.
void status_message_text(const QString& text);
// Shows the thread's text: clears the clear-at-idle flag and puts the first 120
// characters in the status bar when a main window exists (main thread only); logs it
// when the program runs verbose and the text is not empty.
void show_status_message();
// The text the status bar's message line shows now (the thread's text may have been
// overwritten since by an error text that was never shown). Main thread only.
QString status_line_shown();
// Logs the thread's text unless the program runs verbose (then showing logged it); an
// empty text logs nothing.
void log_status_message();
// Empties a non-empty text and shows the empty text.
void clear_status_message();
// Shows the idle message, "Ready": what the status line says once the window that told of
// its file (a browser's, the stills') is no longer the one worked in.
void show_idle_status_message();
// A window tells of what it holds (the file it has selected) on the status line only while
// it is the window worked in: one refreshed behind another (the browser after a save) keeps
// quiet, and the line goes on naming the file of the window worked in.
bool status_line_speaks_for(const QWidget* window);
// The next idle pass clears the text unless another text is shown first.
void status_message_clear_on_idle();
bool status_message_clears_on_idle();
// The idle loop's call at idle count 0.
void status_message_idle_clear();
// A tone (the status line's beep hook; unset: the window system's bell).
void status_beep(int hertz, int milliseconds);
// 500 Hz for 50 ms.
void error_beep();
// Shows the text of the last system error (errno) in a plain message box.
void message_box_last_error();

// How a text goes into the log: every line end becomes a tab, one line.
QString status_log_line(const QString& text);

// Fills the idle loop's status hook (clear at idle), the error layer's status-text and
// beep hooks and the language's `beep` with this status line. Called once the main frame
// exists.
void install_status_line();
