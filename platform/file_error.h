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
        diskFull = 14,
        endOfFile = 15,
    };

    FILE_ERROR(Cause cause, const QString& file_name, const QString& detail = QString());
    Cause cause() const { return m_cause; }
    const QString& file_name() const { return m_file_name; }
    QString Describe() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Cause m_cause;
    QString m_file_name;
    QString m_detail;
    QByteArray m_what;
};
