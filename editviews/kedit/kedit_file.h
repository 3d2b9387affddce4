// The macro window's file form. A macro file is read whole: UTF-16 after its byte-order
// mark, else UTF-8, else Windows-1252 (the program's 8-bit text). It is written as 8-bit
// text when reading those bytes back gives the same text, else as UTF-16 little-endian
// after the mark; never with a terminator. The window holds at most kedit_max_size
// characters, and a file longer than that in bytes is refused whole.
#pragma once

#include <QByteArray>
#include <QString>

inline constexpr qint64 kedit_max_size = qint64(32) << 20;

struct KEDIT_FILE_TEXT {
    QString text;       // lines end in '\n' alone
    bool crlf = false;  // the file's first line end was CR LF: saving keeps that form
};

// The window's text of a file's bytes; CR LF and a lone CR become '\n'.
KEDIT_FILE_TEXT kedit_text_from_bytes(const QByteArray& bytes);
// The bytes of the window's text ('\n' as CR LF with crlf).
QByteArray kedit_bytes_from_text(const QString& text, bool crlf);

enum class KEDIT_READ { ok, cannot_open, too_large, read_error };
// Reads a whole regular file of at most limit bytes; the error names the file and why.
KEDIT_READ read_kedit_file(const QString& path, qint64 limit, QByteArray& bytes, QString& error);
// "The file is too large to open." and the name, as the window refuses a file.
QString kedit_too_large_text(const QString& path);
