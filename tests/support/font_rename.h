// A copy of a TrueType font whose family has another name: every name record that holds
// the old family (plain or without its blanks, as the PostScript name writes it) has it
// replaced in place by a name of the same length, so nothing else in the file moves.
// The tests and the benchmarks make the fonts they install this way.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>

namespace font_rename
{
inline uint32_t be32(const QByteArray& data, qsizetype at)
{
    if (at < 0 || at + 4 > data.size())
        return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData() + at);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline uint16_t be16(const QByteArray& data, qsizetype at)
{
    if (at < 0 || at + 2 > data.size())
        return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData() + at);
    return uint16_t((p[0] << 8) | p[1]);
}

// The old text in the bytes of one record (UTF-16BE for Unicode and Windows records,
// single bytes for Macintosh ones) replaced by the new text of the same length.
inline int replace_in(QByteArray& data, qsizetype at, qsizetype length, const QString& from, const QString& to,
                      bool wide)
{
    QByteArray old_bytes;
    QByteArray new_bytes;
    for (qsizetype i = 0; i < from.size(); ++i) {
        const char16_t a = from[i].unicode();
        const char16_t b = to[i].unicode();
        if (wide) {
            old_bytes.append(char(a >> 8)).append(char(a & 0xFF));
            new_bytes.append(char(b >> 8)).append(char(b & 0xFF));
        } else {
            old_bytes.append(char(a));
            new_bytes.append(char(b));
        }
    }
    int replaced = 0;
    QByteArray record = data.mid(at, length);
    for (qsizetype found = record.indexOf(old_bytes); found >= 0; found = record.indexOf(old_bytes, found + 1)) {
        record.replace(found, new_bytes.size(), new_bytes);
        ++replaced;
    }
    if (replaced)
        data.replace(at, length, record);
    return replaced;
}

// The font's bytes with the family renamed; empty when the new name's length differs
// from the old one's or the file holds no name table with the old family.
inline QByteArray renamed_family(const QByteArray& font, const QString& from, const QString& to)
{
    if (from.size() != to.size() || from.isEmpty())
        return {};
    QByteArray data = font;
    const uint16_t tables = be16(data, 4);
    qsizetype name_offset = -1;
    qsizetype name_length = 0;
    for (uint16_t t = 0; t < tables; ++t) {
        const qsizetype entry = 12 + qsizetype(t) * 16;
        if (data.mid(entry, 4) == "name") {
            name_offset = be32(data, entry + 8);
            name_length = be32(data, entry + 12);
        }
    }
    if (name_offset <= 0 || name_offset + name_length > data.size())
        return {};
    const uint16_t count = be16(data, name_offset + 2);
    const qsizetype strings = name_offset + be16(data, name_offset + 4);
    QString from_tight = from;
    QString to_tight = to;
    from_tight.remove(u' ');
    to_tight.remove(u' ');
    int replaced = 0;
    for (uint16_t r = 0; r < count; ++r) {
        const qsizetype record = name_offset + 6 + qsizetype(r) * 12;
        const uint16_t platform = be16(data, record);
        const qsizetype length = be16(data, record + 8);
        const qsizetype at = strings + be16(data, record + 10);
        if (at + length > data.size())
            return {};
        const bool wide = platform != 1;
        replaced += replace_in(data, at, length, from, to, wide);
        // The PostScript name has no blanks: its new form keeps the same length only when
        // both names lose as many.
        if (from_tight != from && from_tight.size() == to_tight.size())
            replaced += replace_in(data, at, length, from_tight, to_tight, wide);
    }
    return replaced ? data : QByteArray();
}

// Writes the renamed copy of the font file; false when it could not be made.
inline bool write_renamed_font(const QString& source, const QString& target, const QString& from, const QString& to)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = renamed_family(in.readAll(), from, to);
    if (data.isEmpty())
        return false;
    QFile out(target);
    return out.open(QIODevice::WriteOnly) && out.write(data) == data.size();
}
} // namespace font_rename
