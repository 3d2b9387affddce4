// The exceptions of files and archives. Causes keep the numbers that stored error
// reports and callers know (badClass is 6).
#pragma once

#include <QString>
#include <exception>

class ARCHIVE_ERROR : public std::exception {
public:
    enum Cause {
        none = 0,
        genericException = 1,
        readOnly = 2,
        endOfFile = 3,
        writeOnly = 4,
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
    };

    ARCHIVE_ERROR(Cause cause, const QString& file_name = QString());
    Cause cause() const { return m_cause; }
    const QString& file_name() const { return m_file_name; }
    // A readable sentence naming the cause and, when known, the file.
    QString Describe() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Cause m_cause;
    QString m_file_name;
    QByteArray m_what;
};

class FILE_ERROR : public std::exception {
public:
    enum Cause {
        none = 0,
        generic = 1,
        fileNotFound = 2,
        badPath = 3,
        accessDenied = 5,
        notAFile = 6,       // a directory, pipe, socket or device given as a file name
        diskFull = 14,
        endOfFile = 15,
    };

    FILE_ERROR(Cause cause, const QString& file_name, const QString& detail = QString(), int os_error = 0);
    // A system call that failed with the error number: the cause it means and the
    // system's own words for it ("File too large").
    static FILE_ERROR FromSystem(int os_error, const QString& file_name);
    Cause cause() const { return m_cause; }
    const QString& file_name() const { return m_file_name; }
    // The system's error number, 0 when the error did not come from the system.
    int os_error() const { return m_os_error; }
    QString Describe() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Cause m_cause;
    QString m_file_name;
    QString m_detail;
    int m_os_error;
    QByteArray m_what;
};
