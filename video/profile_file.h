// Profile files in the old INI form ("[section]" lines and "key=value" lines), as the
// video boards' own configuration file is kept: one value is set and everything else in
// the file stays as it was. Sections and keys match without regard to case.
#pragma once

#include <QByteArray>
#include <QString>

// Profile files larger than this are not read (nor rewritten).
inline constexpr qsizetype profile_file_limit = 1 << 20;

// The text with key=value in the section: an existing line of the key is replaced, else
// the line is added at the end of the section, else the section is added at the end.
// Lines end in LF; CRs before it are dropped.
QByteArray profile_text_set(const QByteArray& text, const QString& section, const QString& key,
                            const QString& value);
// The value of the key in the section (blanks around it removed); null when absent.
QString profile_text_get(const QByteArray& text, const QString& section, const QString& key);

// Sets the value in the file (made when missing) by a whole new file put in place of the
// old one; false when the file is too large or cannot be read or written.
bool write_profile_string(const QString& path, const QString& section, const QString& key, const QString& value);
