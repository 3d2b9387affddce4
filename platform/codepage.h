// Windows-1252, the 8-bit text of old documents, archives and macro files, in both
// directions. Characters outside the code page become '?'.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

QString cp1252_to_unicode(const QByteArray& bytes);
QString cp1252_to_unicode(const char* bytes, qsizetype length);
QByteArray unicode_to_cp1252(QStringView text);
// The code-page byte of one character, or -1 when the code page has none.
int cp1252_from_char(char16_t c);
