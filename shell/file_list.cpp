// The folder listing behind every "next file" and "previous file" in the program.

#include "shell/file_list.h"

#include "core/fstring.h"
#include "pixels/video_standards.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"

#include <QDir>
#include <QDirIterator>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>

namespace
{
char16_t fold(QChar c)
{
    return wchar_lower(c.unicode());
}

// Iterative '*' matching with one backtrack point: linear in practice, never recursive.
bool match_plain(QStringView pattern, QStringView name)
{
    qsizetype p = 0;
    qsizetype n = 0;
    qsizetype star = -1;
    qsizetype star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            star_n = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (star >= 0) {
            // On a mismatch the last '*' takes one more character and matching resumes right
            // behind it. For "*10" and "t110" the star first takes "t", fails at the second 1
            // against '0', then takes "t1" and the rest fits. Earlier stars need no retry, as the
            // latest one can absorb whatever they would have.
            p = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// What the entry would carry as Windows attribute bits.
uint32_t attributes_of(const QFileInfo& info)
{
    uint32_t bits = 0;
    // QFileInfo follows links, so a link to a folder counts as a folder, and a broken link is
    // neither folder nor file and gets the system bit.
    if (info.isDir())
        bits |= file_attribute_directory;
    else if (!info.isFile())
        bits |= file_attribute_system;
    if (info.fileName().startsWith(u'.'))
        bits |= file_attribute_hidden;
    return bits;
}

QString first_pattern(const QString& text)
{
    const qsizetype semi = text.indexOf(u';');
    return semi < 0 ? text : text.left(semi);
}
}

// The second try is for names without a dot: "clip.*" finds "clip" by matching "clip" alone, and
// "*.*" finds "README" by matching "*". A name with a dot has to match the full pattern.
bool wildcard_match_nocase(QStringView pattern, QStringView name)
{
    if (match_plain(pattern, name))
        return true;
    // "name.*" also finds "name": the search treats a missing extension as an empty one.
    if (pattern.endsWith(u".*") && !name.contains(u'.'))
        return match_plain(pattern.chopped(2), name);
    return false;
}

FILE_LIST::FILE_LIST()
{
    m_names.reserve(50);
}

FILE_LIST::FILE_LIST(const QString& pattern_text, const QString& lower_bound, const QString& upper_bound,
                     uint32_t attribute_mask)
    : m_lower_bound(lower_bound), m_upper_bound(upper_bound), m_attribute_mask(attribute_mask)
{
    m_names.reserve(50);
    // The order matters: Scan needs the pattern and folder set here, and Find needs the sorted
    // names.
    SetPattern(pattern_text);
    Scan();
    Sort();
}

void FILE_LIST::SetPattern(const QString& pattern_text)
{
    m_pattern = pattern_text;
    // The path methods join m_folder and a name directly, so the folder text has to bring its own
    // separator.
    m_folder = FSTRING(first_pattern(pattern_text)).ToDir(false);
}

void FILE_LIST::Scan()
{
    const QStringList pieces = m_pattern.split(u';', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return;
    // The folder may arrive in Windows form (old documents, command text).
    FSTRING folder(m_folder);
    // Converts a copy. m_folder keeps the spelling it was given, and the path methods return that
    // spelling.
    if (!folder.ToPosixPath())
        return;
    const QString scan_folder = folder.isEmpty() ? QDir::currentPath() : QString(folder);
    if (!QFileInfo(scan_folder).isDir())
        return;

    // One directory read serves every piece; pieces keep their order, and an entry that
    // two pieces match is listed twice, as two searches would list it.
    QList<QFileInfo> entries;
    QDirIterator it(scan_folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        entries.append(it.fileInfo());
    }
    for (qsizetype k = 0; k < pieces.size(); ++k) {
        // Only the first piece has its folder cut off; later ones are matched against bare names
        // as they stand. A first piece that is just a folder leaves nothing to match and is passed
        // over.
        const QString piece = k == 0 ? FSTRING(pieces[0]).ToFileName() : pieces[k];
        if (piece.isEmpty())
            continue;
        for (const QFileInfo& info : entries) {
            const QString name = info.fileName();
            if (!wildcard_match_nocase(piece, name))
                continue;
            if (attributes_of(info) & m_attribute_mask)
                continue;
            // Both bounds are inclusive: with t2 and t10, the names t2, T3 and t10 stay while t1
            // and t11 are left out.
            if (!m_lower_bound.isEmpty() && natural_compare_nocase(m_lower_bound, name) > 0)
                continue;
            if (!m_upper_bound.isEmpty() && natural_compare_nocase(m_upper_bound, name) < 0)
                continue;
            Add(name);
        }
    }
}

void FILE_LIST::Add(const QString& name)
{
    m_names.append(name);
}

void FILE_LIST::Clear()
{
    // Pattern, folder, bounds and mask stay, so Scan can list the same folder again.
    m_names.clear();
    m_sorted = false;
    m_cursor = -1;
}

void FILE_LIST::Sort()
{
    // An empty list is marked sorted as well, so names have to be added before the call to be put
    // in order.
    if (m_names.size() > 1 && !m_sorted)
        std::stable_sort(m_names.begin(), m_names.end(),
                         [](const QString& a, const QString& b) { return natural_compare_nocase(a, b) < 0; });
    m_sorted = true;
}

void FILE_LIST::Remove(const QString& name)
{
    // The match ignores case, and of several equal names only the first is removed.
    const int index = Find(name, find_exact);
    if (index < 0)
        return;
    m_names.removeAt(index);
    // Keep the cursor inside -1 .. count.
    m_cursor = std::min(m_cursor, int(m_names.size()));
}

QString FILE_LIST::NameAt(int index) const
{
    return index >= 0 && index < m_names.size() ? m_names[index] : QString();
}

// i is the first name not below the searched one (the count when none):
//   mode  found at i       not found, i < count   not found, i = count
//    -2   i-1              i-1                    count-1
//    -1   i                i-1                    count-1
//     0   i                -1                     -1
//     1   i                i                      count
//     2   i+1              i                      count
// Any other mode: i when found, -1 when not, the count past the end.
int FILE_LIST::Find(const QString& name, int mode) const
{
    // The search stops at the first name not below the given one, so it relies on sorted names. In
    // t1, t3, t5 a search for t4 stops at i = 2: find_before gives 1, find_after 2 and find_exact
    // -1. For t9, i reaches 3, so find_before gives 2 and find_after 3. Results of -1 and the
    // count are not entries, but SetCursor accepts both.
    const int count = int(m_names.size());
    int i = 0;
    int order = 1;
    for (; i < count; ++i) {
        order = natural_compare_nocase(m_names[i], name);
        if (order >= 0)
            break;
    }
    if (i < count && order == 0) {
        switch (mode) {
        case find_before:
            return i - 1;
        case find_after:
            return i + 1;
        default:
            return i;
        }
    }
    if (i < count) {
        switch (mode) {
        case find_before:
        case find_at_or_before:
            return i - 1;
        case find_at_or_after:
        case find_after:
            return i;
        default:
            return -1;
        }
    }
    switch (mode) {
    case find_before:
    case find_at_or_before:
        return count - 1;
    case find_exact:
        return -1;
    default:
        return count;
    }
}

void FILE_LIST::SetCursor(int index)
{
    m_cursor = std::clamp(index, -1, int(m_names.size()));
}

QString FILE_LIST::NextName()
{
    const int count = int(m_names.size());
    // The cursor runs from -1, before the first name, to the count, past the last. Stepping off
    // the end parks it at the count, from where PrevPath returns the last name.
    if (m_cursor >= count - 1) {
        m_cursor = count;
        return QString();
    }
    return m_names[++m_cursor];
}

QString FILE_LIST::CurrentName() const
{
    return NameAt(m_cursor);
}

QString FILE_LIST::NextPath()
{
    const QString name = NextName();
    return name.isEmpty() ? QString() : m_folder + name;
}

QString FILE_LIST::PrevPath()
{
    // From the first name or before it there is nothing to step back to. Beyond this test the list
    // cannot be empty, because the cursor never exceeds the count.
    if (m_cursor < 1) {
        m_cursor = -1;
        return QString();
    }
    // A cursor past the end steps back onto the last name.
    m_cursor = std::min(m_cursor, int(m_names.size())) - 1;
    return m_folder + m_names[m_cursor];
}

QString FILE_LIST::PathAt(int index)
{
    // A bad index leaves the cursor alone; a good one moves it, so NextPath and PrevPath go on
    // from there.
    if (index < 0 || index >= m_names.size())
        return QString();
    m_cursor = index;
    return m_folder + m_names[index];
}

QString FILE_LIST::CurrentPath() const
{
    const QString name = CurrentName();
    return name.isEmpty() ? QString() : m_folder + name;
}

// ---- file information ----

namespace
{
std::function<bool(const VIDEO_RASTER&, QString&)>& video_standard_namer()
{
    // Built on first use, so a caller that runs during static initialisation still finds a
    // constructed object.
    static std::function<bool(const VIDEO_RASTER&, QString&)> namer;
    return namer;
}
}

void set_video_standard_namer(std::function<bool(const VIDEO_RASTER& raster, QString& name)> namer)
{
    video_standard_namer() = std::move(namer);
}

void install_video_standard_namer()
{
    set_video_standard_namer([](const VIDEO_RASTER& raster, QString& name) { return video_standard_name(raster, name); });
}

void describe_file(const QString& path, QString& information, QString& comment)
{
    // The comment is emptied before anything can fail, while information is written only once the
    // file is known to exist.
    comment.clear();
    FSTRING posix(path);
    if (!posix.ToPosixPath())
        return;
    const QFileInfo info(posix);
    if (!info.exists())
        return;
    const QDateTime modified = info.lastModified();
    // The C locale keeps the text the same whatever the user's language. An invalid time or one
    // before 1970 leaves the date blank.
    const QString date = modified.isValid() && modified.toSecsSinceEpoch() >= 0
                             ? QLocale::c().toString(modified.toLocalTime(), QStringLiteral("MM/dd/yy   hh:mm:ssAP"))
                             : QString();
    information = date + QStringLiteral("   ") + FSTRING().FormatThousands(info.size());

    const DOC_MANAGER* manager = get_doc_manager();
    if (!manager || !manager->IsDocumentFileName(posix))
        return;
    const int kind = manager->KindFromFileName(posix);
    // Only the header is read, into a document of our own that nobody else sees.
    DIVUD_DOC header;
    // A copy, taken before ReadHeader can change the document's raster; a reference would compare
    // the raster with itself below.
    const VIDEO_RASTER current = header.GetRaster();
    if (!header.ReadHeader(posix))
        return;
    if (!header.GetComment().isEmpty())
        comment = u'"' + header.GetComment() + u'"';
    if (kind == kind_graphic || kind == kind_style) {
        const VIDEO_RASTER& raster = header.GetRaster();
        QString name;
        // The standard is named only when height or aspect differ from a new document's. The namer
        // is tested before the call, since calling an empty std::function throws.
        if ((raster.Height() != current.Height() || raster.aspect != current.aspect) && video_standard_namer() &&
            video_standard_namer()(raster, name))
            comment += QStringLiteral("   ") + name;
    }
    if (kind == kind_graphic) {
        if (header.HeaderValue() != 0)
            comment += QStringLiteral("  \"pop\"");
        const std::vector<uint32_t>& table = header.GetPictureTable();
        if (!table.empty() && table.front() > 0)
            comment += QStringLiteral("  w/bitmap");
    }
}
