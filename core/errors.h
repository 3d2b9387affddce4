// The program's one exception family and the functions that raise it. Code 0: the text
// has been shown already (or needs no showing); 4: a program error; 5: fatal.
//
// Until the reporting layer (message boxes, the status line, the log) is in place the
// raise functions only keep the text in the thread's message buffer and throw.
#pragma once

#include <QString>
#include <exception>

class DIVUD_EXCEPTION : public std::exception {
public:
    enum { already_reported = 0, program_error = 4, fatal = 5 };

    DIVUD_EXCEPTION(const QString& text, int code);
    ~DIVUD_EXCEPTION() override;
    const QString& Text() const { return m_text; }
    int Code() const { return m_code; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_text;
    int m_code;
    QByteArray m_what;
};

// The calling thread's current message text (at most 2047 characters are kept).
QString current_message_text();
void set_message_text(const QString& text);

// A user error: the text becomes the current text, is shown, and DIVUD_EXCEPTION code 0
// is thrown.
[[noreturn]] void throw_error(const QString& text);
// A program error: shown as such and thrown with code 4.
[[noreturn]] void throw_program_error(const QString& text);
