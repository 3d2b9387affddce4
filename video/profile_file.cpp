/*
 * Changes one value of an INI text by cutting it into lines, finding the section's range and
 * replacing or inserting a single line. Setting and getting share the same line, section and key
 * helpers, so both agree on which line holds a key. The file function reads the old bytes within
 * the size limit, has the text edited in memory and then saves the whole result.
 */
#include "video/profile_file.h"

#include "platform/regular_file.h"

#include <QFile>
#include <QList>

namespace
{
// Profile text is Windows-1252 in the original; the names and values written here are
// plain ASCII, and other bytes are carried through untouched.
QByteArray bytes_of(const QString& text)
{
    return text.toLatin1();
}

QList<QByteArray> lines_of(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    // A closing LF leaves an empty last piece; kept, it would add a blank line at each rewrite.
    // Empty text thus gives no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines)
        while (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

// "[name]" (blanks around it allowed): the name, else null.
QByteArray section_name(const QByteArray& line)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.size() < 2 || !trimmed.startsWith('[') || !trimmed.endsWith(']'))
        return QByteArray();
    return trimmed.mid(1, trimmed.size() - 2).trimmed();
}

bool is_key_line(const QByteArray& line, const QByteArray& key)
{
    const qsizetype equals = line.indexOf('=');
    // Only the part before the first '=' is compared, so "; key=1" is no match for "key", and a
    // line starting with '=' has no key.
    return equals > 0 && line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0;
}

// The range of lines of the section, after its heading: [first, end); first -1 when absent.
void find_section(const QList<QByteArray>& lines, const QByteArray& section, qsizetype& first, qsizetype& end)
{
    first = -1;
    end = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray name = section_name(lines[i]);
        if (name.isNull())
            continue;
        // Tested before the name: any later heading ends the range, even one that repeats the
        // section's name. For "[a]", "x=1", "[b]" section a gives first 1 and end 2.
        if (first >= 0) {
            end = i;
            return;
        }
        if (name.compare(section, Qt::CaseInsensitive) == 0)
            first = i + 1;
    }
}
} // namespace

QByteArray profile_text_set(const QByteArray& text, const QString& section, const QString& key,
                            const QString& value)
{
    QList<QByteArray> lines = lines_of(text);
    const QByteArray section_bytes = bytes_of(section);
    const QByteArray key_bytes = bytes_of(key);
    const QByteArray entry = key_bytes + '=' + bytes_of(value);
    qsizetype first = 0;
    qsizetype end = 0;
    find_section(lines, section_bytes, first, end);
    if (first < 0) {
        lines.append('[' + section_bytes + ']');
        lines.append(entry);
    } else {
        qsizetype at = -1;
        for (qsizetype i = first; i < end; ++i)
            if (is_key_line(lines[i], key_bytes)) {
                // The first match wins, as in profile_text_get; later duplicates stay untouched.
                at = i;
                break;
            }
        if (at >= 0) {
            lines[at] = entry;
        } else {
            // After the section's last line that is not blank.
            qsizetype insert = end;
            // Keeps the blank lines ahead of the next heading: with "[a]", "x=1", "", "[b]" the
            // range is 1 to 3 and the entry goes in at 2. An empty section stops at first, right
            // below its heading.
            while (insert > first && lines[insert - 1].trimmed().isEmpty())
                --insert;
            lines.insert(insert, entry);
        }
    }
    QByteArray out;
    for (const QByteArray& line : lines)
        out += line + '\n';
    return out;
}

QString profile_text_get(const QByteArray& text, const QString& section, const QString& key)
{
    const QList<QByteArray> lines = lines_of(text);
    const QByteArray key_bytes = bytes_of(key);
    qsizetype first = 0;
    qsizetype end = 0;
    find_section(lines, bytes_of(section), first, end);
    // An absent section leaves first at -1; starting at end then skips the loop and gives the null
    // string.
    for (qsizetype i = first < 0 ? end : first; i < end; ++i)
        if (is_key_line(lines[i], key_bytes))
            return QString::fromLatin1(lines[i].mid(lines[i].indexOf('=') + 1).trimmed());
    return QString();
}

bool write_profile_string(const QString& path, const QString& section, const QString& key, const QString& value)
{
    // Stays empty for a missing file, so the edit yields just the heading and the entry.
    QByteArray text;
    QFile file(path);
    if (file.exists()) {
        // A pipe or a device would block the reader: regular files only.
        if (!open_regular_qfile(file) || file.size() > profile_file_limit)
            return false;
        text = read_up_to(file, profile_file_limit);
        file.close();
        if (text.size() > profile_file_limit)
            return false;
    }
    return save_whole_file(path, profile_text_set(text, section, key, value));
}
