#include "editviews/kedit/kedit_file.h"

#include "klang/macro_files.h"
#include "platform/codepage.h"
#include "platform/regular_file.h"

#include <QFile>

namespace
{
QString with_line_feeds(QString text, bool* crlf)
{
    const qsizetype cr = text.indexOf(u'\r');
    const qsizetype lf = text.indexOf(u'\n');
    if (crlf)
        *crlf = cr >= 0 && cr + 1 == lf;
    if (cr < 0)
        return text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

QByteArray utf16_with_mark(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(2 + 2 * text.size());
    bytes.append(char(0xFF)).append(char(0xFE));
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        bytes.append(char(unit & 0xFF)).append(char(unit >> 8));
    }
    return bytes;
}
} // namespace

KEDIT_FILE_TEXT kedit_text_from_bytes(const QByteArray& bytes)
{
    KEDIT_FILE_TEXT result;
    result.text = with_line_feeds(decode_macro_text(bytes), &result.crlf);
    return result;
}

QByteArray kedit_bytes_from_text(const QString& text, bool crlf)
{
    QString written = text;
    if (crlf)
        written.replace(u'\n', QStringLiteral("\r\n"));
    // 8-bit text is read back as UTF-8 when it happens to be valid UTF-8, and a mark at its
    // start would be taken for one: such text, and text outside the code page, goes as UTF-16.
    const QByteArray eight_bit = unicode_to_cp1252(written);
    if (kedit_text_from_bytes(eight_bit).text == with_line_feeds(text, nullptr))
        return eight_bit;
    return utf16_with_mark(written);
}

KEDIT_READ read_kedit_file(const QString& path, qint64 limit, QByteArray& bytes, QString& error)
{
    QFile file(path);
    QString why;
    if (path.isEmpty() || !open_regular_qfile(file, &why)) {
        // A folder, pipe or device says so, as every document's reading does.
        error = why == not_a_file_text(path) ? why : QStringLiteral("Cannot open the file '%1'").arg(path);
        return KEDIT_READ::cannot_open;
    }
    // The size is checked before anything is read, and the read stops past the limit
    // in case the file grows meanwhile.
    if (file.size() > limit) {
        error = kedit_too_large_text(path);
        return KEDIT_READ::too_large;
    }
    QByteArray read = read_up_to(file, limit);
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("Cannot read the file '%1'.\n%2").arg(path, file.errorString());
        return KEDIT_READ::read_error;
    }
    if (read.size() > limit) {
        error = kedit_too_large_text(path);
        return KEDIT_READ::too_large;
    }
    bytes = std::move(read);
    return KEDIT_READ::ok;
}

QString kedit_too_large_text(const QString& path)
{
    return QStringLiteral("%1\nThe file is too large to open.").arg(path);
}
