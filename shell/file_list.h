// FILE_LIST: the sorted list of the entries of one folder that match a set of wildcard
// patterns, with a cursor for stepping to the next or previous file. Names are in natural
// order without regard to case (t1, t2, T3, t10).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

struct VIDEO_RASTER;

// Attribute bits a listing can leave out. A Linux folder has no system or temporary
// bits: hidden means a name starting with '.', system anything that is neither a
// regular file nor a folder (devices, sockets, pipes, broken links).
enum FILE_ATTRIBUTE_BITS : uint32_t {
    file_attribute_hidden = 0x2,
    file_attribute_system = 0x4,
    file_attribute_directory = 0x10,
    file_attribute_temporary = 0x100,
};
// What every listing in the program leaves out: folders (with "." and ".."), hidden,
// system and temporary entries.
inline constexpr uint32_t file_list_default_mask = 278;

// Wildcard match as the file system's search does it: '*' any run, '?' one character,
// without regard to case; a pattern ending in ".*" also matches the name without the
// extension ("*.*" matches every name).
bool wildcard_match_nocase(QStringView pattern, QStringView name);

class FILE_LIST {
public:
    // Cursor search modes of Find.
    enum FIND_MODE { find_before = -2, find_at_or_before = -1, find_exact = 0, find_at_or_after = 1, find_after = 2 };

    // An empty list that its owner fills with Add.
    FILE_LIST();
    // Lists the folder: pattern text "folder/first*.ext;*.other" (later patterns are
    // put behind the folder of the first), inclusive natural-order bounds (empty: none),
    // attribute mask of entries to leave out.
    FILE_LIST(const QString& pattern_text, const QString& lower_bound, const QString& upper_bound,
              uint32_t attribute_mask = file_list_default_mask);

    // Stores the text and takes the folder from its first pattern.
    void SetPattern(const QString& pattern_text);
    // Appends the matching entries of the folder (a missing folder adds nothing).
    void Scan();
    void Add(const QString& name);
    void Clear();
    // Sorts once; a sorted list stays marked sorted after further Add calls until Clear.
    void Sort();
    // Removes the name when Find (exact) finds it.
    void Remove(const QString& name);

    QString GetFolder() const { return m_folder; }
    QString GetPattern() const { return m_pattern; }
    int GetCount() const { return int(m_names.size()); }
    int GetCursor() const { return m_cursor; }
    QString NameAt(int index) const;
    const QStringList& Names() const { return m_names; }

    // Index by mode (FIND_MODE) in the sorted names; see the table in file_list.cpp.
    int Find(const QString& name, int mode) const;

    void Rewind() { m_cursor = -1; }
    // At or past the count: the count; below -1: -1.
    void SetCursor(int index);
    QString NextName();
    QString CurrentName() const;
    QString NextPath();
    QString PrevPath();
    QString PathAt(int index);
    QString CurrentPath() const;

private:
    QStringList m_names;
    int m_cursor = -1;
    QString m_pattern;
    QString m_folder;
    QString m_lower_bound;
    QString m_upper_bound;
    uint32_t m_attribute_mask = 0;
    bool m_sorted = false;
};

// The one-line information of a file under its name in the browser, the open dialog and
// the stills window: "date   size" (left as given when the file cannot be read), and for
// a document its stored comment in quotes, the standard of a graphic or style made for
// another raster, and "pop" and "w/bitmap" marks of a graphic.
void describe_file(const QString& path, QString& information, QString& comment);
// The name of a raster's video standard ("PAL 16x9"); false when it is none. Unset: none.
void set_video_standard_namer(std::function<bool(const VIDEO_RASTER& raster, QString& name)> namer);
// The namer of the video standards the pictures know (pixels/video_standards.h), as the
// program's composition sets it.
void install_video_standard_namer();
