// How the program reports and propagates errors: a per-thread message text that every
// report fills, report functions that show it and carry on, throw functions that show
// it and raise DIVUD_EXCEPTION, the global cancel flag that long operations poll, and
// the processor-fault report.
//
// Codes of DIVUD_EXCEPTION: 0 the text has been shown already (or needs no showing);
// 4 a program error, shown in a message box by the thrower; 5 fatal: the handler shows
// the text and closes the main window.
#pragma once

#include "core/bus_guard.h"

#include <QString>
#include <cstdint>
#include <exception>
#include <type_traits>

class DIVUD_EXCEPTION : public std::exception {
public:
    enum { already_reported = 0, program_error = 4, fatal = 5 };

    DIVUD_EXCEPTION(const QString& text, int code);
    ~DIVUD_EXCEPTION() override;
    const QString& Text() const { return m_text; }
    int Code() const { return m_code; }
    QString GetErrorMessage() const { return m_text; }
    const char* what() const noexcept override { return m_what.constData(); }
    // For code 5 while a main window exists: shows the text with the stop icon, marks
    // the main window as closing after a fatal error and asks it to close.
    void HandleFatal() const;

protected:
    void SetText(const QString& text);

private:
    QString m_text;
    int m_code;
    QByteArray m_what;
};

// The family's members, each thrown with code 0 so that catchers can tell them apart.
#define DECLARE_DIVUD_EXCEPTION(NAME)                                                      \
    class NAME : public DIVUD_EXCEPTION {                                                  \
    public:                                                                                \
        explicit NAME(const QString& text) : DIVUD_EXCEPTION(text, already_reported) {}    \
    };
DECLARE_DIVUD_EXCEPTION(GLYPH_EXCEPTION)
DECLARE_DIVUD_EXCEPTION(PLUGIN_EXCEPTION)
DECLARE_DIVUD_EXCEPTION(ROTATION_EXCEPTION)
DECLARE_DIVUD_EXCEPTION(SCALE_EXCEPTION)
DECLARE_DIVUD_EXCEPTION(DVE_EFFECT_PROGRESS_EXCEPTION)
DECLARE_DIVUD_EXCEPTION(BLUR_EXCEPTION)
DECLARE_DIVUD_EXCEPTION(REF_SCHEME_EXCEPTION)
#undef DECLARE_DIVUD_EXCEPTION

// Raised while reading motions that this machine cannot play; the text follows the reason.
class MOTION_OBJ_EXCEPTION : public DIVUD_EXCEPTION {
public:
    explicit MOTION_OBJ_EXCEPTION(int reason);
    int Reason() const { return m_reason; }

private:
    int m_reason;
};

// The calling thread's current message text (shared with the status prompts). At most
// 2047 characters are kept.
QString current_message_text();
void set_message_text(const QString& text);

// Reports: the text becomes the current text and is shown; work goes on.
void report_error(const QString& text);
// Returns 1 after a message box, 0 when the remote path was taken.
int report_error_text(const QString& text);
// A warning shown as an error report is: what it tells of was done all the same (a file
// opened or saved with parts missing), so it is no error of the work that shows it.
int report_warning_text(const QString& text);
int show_error_text();

// A user error: shown, then DIVUD_EXCEPTION code 0. An empty text rethrows the current
// text without showing it again.
[[noreturn]] void throw_error(const QString& text = QString());
// A program error: shown in a message box (never the remote path), then code 4.
[[noreturn]] void throw_program_error(const QString& text);

// What the error layer needs of the user interface and the command language, which are
// built on top of it. Unset hooks: no remote frames, no windows; boxes go to stderr and
// the log.
struct ERROR_UI_HOOKS {
    enum { icon_exclamation = 1, icon_stop = 2, icon_information = 3 };
    // True while any command frame on the stack is quiet (its errors reach no box).
    bool (*quiet_frame_active)() = nullptr;
    // An error (not a warning) shown while a quiet frame runs: nobody saw it but the log.
    void (*quiet_error_shown)(const QString& text) = nullptr;
    void (*message_box)(const QString& text, int icon) = nullptr;
    void (*status_text)(const QString& text) = nullptr;
    void (*beep)(int hertz, int milliseconds) = nullptr;
    // Pops command frames while their catch level does not exceed the level.
    void (*unwind_frames)(int level) = nullptr;
    // The current command frame's exit level (its flag bits 0-1).
    int (*frame_exit_level)() = nullptr;
    // True while the running command was compiled from internal command text.
    bool (*running_internal_text)() = nullptr;
    // The fatal close: true when a main window existed and was asked to close.
    bool (*close_main_window_after_fatal)() = nullptr;
};
void set_error_ui_hooks(const ERROR_UI_HOOKS& hooks);
const ERROR_UI_HOOKS& error_ui_hooks();

// Cancellation: one global flag, set by a user action, acted on by the first check.
void cancel_flag_set(int value);
int cancel_flag_get();
int cancel_clear();
void cancel_check();
void cancel_poll();

// A processor fault, described in the program's words. Linux cannot resume after one:
// install_fault_handler makes such a fault log this description, remove the files
// registered for an abnormal end (platform/process_end.h) and end the program with
// code 3; uninstall_fault_handler puts back what was there before. Installs nest: the
// program installs at the first line of main, its start-up again, and the handler stays
// until the last uninstall. A fault in a second thread while one is handled waits for
// that end; a fault inside the handler ends the process with 3 at once.
class SE_EXCEPTION {
public:
    SE_EXCEPTION(uint32_t code, uint64_t address, bool has_access = false, bool writing = false,
                 uint64_t data_address = 0);
    uint32_t Code() const { return m_code; }
    QString Describe() const;
    static const char* CodeName(uint32_t code);

private:
    uint32_t m_code;
    uint64_t m_address;
    bool m_has_access;
    bool m_writing;
    uint64_t m_data_address;
};
void install_fault_handler();
void uninstall_fault_handler();

// The system log stands in for the operating system's application event log. Types:
// 1 error, 2 warning, 4 information; anything else is reported as an error.
int event_type_to_priority(int type);
void report_nt_event(const QString& first, const QString& second, int type, int event_id);
// Tests replace the sink to see what would be reported.
void set_event_sink(void (*sink)(int priority, const QString& text));
