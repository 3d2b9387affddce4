#include "platform/codepage.h"

namespace
{
// 0x80-0x9F; the five bytes the code page leaves undefined pass through as the C1
// control of the same number, as the system's own conversion does.
constexpr char16_t high_table[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
}

QString cp1252_to_unicode(const char* bytes, qsizetype length)
{
    QString text(length, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = (b >= 0x80 && b < 0xA0) ? high_table[b - 0x80] : char16_t(b);
    }
    return text;
}

QString cp1252_to_unicode(const QByteArray& bytes)
{
    return cp1252_to_unicode(bytes.constData(), bytes.size());
}

int cp1252_from_char(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i)
        if (high_table[i] == c)
            return 0x80 + i;
    return -1;
}

QByteArray unicode_to_cp1252(QStringView text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const int b = cp1252_from_char(c);
        // A surrogate pair is one character and becomes one '?'.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
        bytes[n++] = b < 0 ? '?' : char(b);
    }
    bytes.truncate(n);
    return bytes;
}
