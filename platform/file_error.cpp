#include "platform/file_error.h"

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
    return m_file_name.isEmpty() ? what : QString("%1 in %2").arg(what, m_file_name);
}

FILE_ERROR::FILE_ERROR(Cause cause, const QString& file_name, const QString& detail)
    : m_cause(cause), m_file_name(file_name), m_detail(detail), m_what(Describe().toUtf8())
{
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
    case diskFull: what = "Disk full"; break;
    case endOfFile: what = "Unexpected end of file"; break;
    }
    QString text = m_file_name.isEmpty() ? what : QString("%1: %2").arg(what, m_file_name);
    if (!m_detail.isEmpty())
        text += QString(" (%1)").arg(m_detail);
    return text;
}
