/*
 * Keeps the name-to-typeface pairs in a sorted map and moves them to and from a text file. Load
 * decodes and splits the file and hands the lines to FromPairs; Save goes the other way through
 * ToPairs, so the two must agree on the order of name and typeface.
 */
#include "editviews/foreign/foreign_font_map.h"

#include "platform/codepage.h"
#include "platform/regular_file.h"
#include "shell/doc_bytes_save.h"

#include <QFile>

std::optional<QString> CHYRON_FONT_MAP::Lookup(const QString& name) const
{
    const auto found = m_map.constFind(name);
    if (found == m_map.cend())
        return std::nullopt;
    return found.value();
}

void CHYRON_FONT_MAP::Set(const QString& name, const QString& typeface)
{
    m_map.insert(name, typeface);
}

QStringList CHYRON_FONT_MAP::ToPairs() const
{
    QStringList lines;
    for (auto it = m_map.cbegin(); it != m_map.cend(); ++it)
        lines << it.key() << it.value();
    return lines;
}

void CHYRON_FONT_MAP::FromPairs(const QStringList& lines)
{
    // The new pairs replace the old map; when a name comes twice, the later typeface wins.
    m_map.clear();
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2)
        m_map.insert(lines[i], lines[i + 1]);
}

bool CHYRON_FONT_MAP::Load(const QString& path, QString* why)
{
    QFile file(path);
    QString error;
    if (!open_regular_qfile(file, &error)) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(path, error);
        return false;
    }
    // A map of a few dozen names: anything past a megabyte is not one.
    const QByteArray bytes = file.read(1 << 20);
    if (file.error() != QFileDevice::NoError) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QString text = cp1252_to_unicode(bytes);
    // A "\r" left on a line would become part of the name, and Lookup would miss it.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // "A\nX\nB\n" splits into A, X, B and an empty string; unless that last one goes, B would be
    // paired with an empty typeface.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast(); // the last line's end
    FromPairs(lines);
    return true;
}

bool CHYRON_FONT_MAP::Save(const QString& path, QString* why) const
{
    QByteArray bytes;
    for (const QString& line : ToPairs())
        bytes += unicode_to_cp1252(line) + '\n';
    return save_doc_bytes(path, bytes, why);
}
