/*
 * Words the messages of the two exception types and translates system error numbers into causes.
 * Each constructor runs Describe once and stores the UTF-8 result, so what() merely returns a
 * pointer, valid as long as the exception object lives.
 */
#include "platform/file_error.h"

#include "platform/regular_file.h"

#include <cerrno>
#include <cstring>

// m_what is declared last and so initialized last; Describe reads the other members, which must be
// set by then.
ARCHIVE_ERROR::ARCHIVE_ERROR(Cause cause, const QString& file_name)
    : m_cause(cause), m_file_name(file_name), m_what(Describe().toUtf8())
{
}

QString ARCHIVE_ERROR::Describe() const
{
    QString what;
    switch (m_cause) {
    case none: what = "No error"; break;
    case genericException: what = "Unexpected archive error"; break;
    case readOnly: what = "Tried to write into an archive opened for loading"; break;
    case endOfFile: what = "Unexpected end of file"; break;
    case writeOnly: what = "Tried to read from an archive opened for storing"; break;
    case badIndex: what = "Invalid file format"; break;
    case badClass: what = "Unexpected object type in file"; break;
    case badSchema: what = "Object written by a newer version of the program"; break;
    }
    // Both arguments are filled in one pass, so a "%1" inside a file name stays as it is.
    return m_file_name.isEmpty() ? what : QString("%1 in %2").arg(what, m_file_name);
}

FILE_ERROR::FILE_ERROR(Cause cause, const QString& file_name, const QString& detail, int os_error)
    : m_cause(cause), m_file_name(file_name), m_detail(detail), m_os_error(os_error), m_what(Describe().toUtf8())
{
}

FILE_ERROR FILE_ERROR::FromSystem(int os_error, const QString& file_name)
{
    Cause cause = generic;
    switch (os_error) {
    case ENOENT: cause = fileNotFound; break;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: cause = badPath; break;
    case EACCES:
    case EPERM:
    case EROFS: cause = accessDenied; break;
    case ENOSPC:
    case EDQUOT: cause = diskFull; break;
    default: break;
    }
    // Number 0 gets no detail, as strerror would supply a text meaning success.
    return FILE_ERROR(cause, file_name, os_error ? QString::fromLocal8Bit(std::strerror(os_error)) : QString(),
                      os_error);
}

QString FILE_ERROR::Describe() const
{
    QString what;
    switch (m_cause) {
    case none: what = "No error"; break;
    case generic: what = "File error"; break;
    case fileNotFound: what = "File not found"; break;
    case badPath: what = "Bad path"; break;
    case accessDenied: what = "Access denied"; break;
    // Returns at once: the name goes into that text, and no detail is appended.
    case notAFile: return not_a_file_text(m_file_name);
    case diskFull: what = "Disk full"; break;
    case endOfFile: what = "Unexpected end of file"; break;
    }
    // A reason the system gave and no cause of ours names is said in the system's words.
    const bool system_words = m_cause == generic && m_os_error != 0 && !m_detail.isEmpty();
    if (system_words)
        what = m_detail;
    QString text = m_file_name.isEmpty() ? what : QString("%1: %2").arg(what, m_file_name);
    // For a.dat, ENOENT gives "File not found: a.dat (No such file or directory)", while EFBIG,
    // which has no cause here, gives "File too large: a.dat" without repeating the words in
    // brackets.
    if (!m_detail.isEmpty() && !system_words)
        text += QString(" (%1)").arg(m_detail);
    return text;
}
