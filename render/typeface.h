// TYPEFACE: one outline typeface in one style, either an installed TrueType family read at
// 2048 units to the em, or a custom typeface read from a .FAC file. It answers the metrics
// of text layout and hands out its characters (TFCHAR), building each on first use.
// Every typeface stands in live_typefaces; find_typeface is the one way to get one.
#pragma once

#include "core/kobj.h"
#include "core/kobj_list.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class BYTE_FILE;
class POLYDATA;
class TFCHAR;
class TFC_DESC;
namespace font_lookup
{
class FONT_FACE;
}

struct KERNING_RECORD {
    uint16_t first = 0;
    uint16_t second = 0;
    int32_t amount = 0;   // 1/2048 em
};

class TYPEFACE : public KOBJ {
    DECLARE_KCLASS(TYPEFACE)

public:
    static constexpr uint16_t archive_schema = 2;

    TYPEFACE();
    TYPEFACE(const QString& name, bool bold, bool italic, bool custom);
    ~TYPEFACE() override;

    // Reads the installed family of this name; false (with error_text) when it fails.
    bool InitFromFont();
    // A custom typeface with the defaults of one made in the face editor; false for an
    // empty name.
    bool InitCustom(const QString& name);

    // The font file is opened on the first lock after ReleaseFont, when reinitialise is set:
    // the file the typeface was read from, as long as it is there unchanged (no new search
    // of the installed fonts); otherwise the typeface is read again from its family.
    void Lock(bool reinitialise = true);
    void Unlock();
    // Closes the font file and drops the kerning table (memory running short).
    void ReleaseFont();
    // Drops what is cheap to make again from the open face (the quiet pass of the idle
    // loop): the pair adjustments asked of a font without a kern table and what they read.
    // The face and the kern table stay, so the next letter costs no file open.
    void ReleaseCaches();
    // The next open after ReleaseFont reads the typeface again from its family, not from
    // font_file (the installed fonts changed).
    void ReadFamilyAgain();
    font_lookup::FONT_FACE* Face() const { return m_face.get(); }

    TFCHAR* GetChar(char16_t code, int variant = 0);
    bool HasChar(char16_t code);
    double GetCharWidth(char16_t code);
    // The pair's kerning in units of the design height; 0.0 when there is none.
    double GetKerning(char16_t first, char16_t second);
    // The pairs of the kern table (read on demand), sorted by pair; -1 before they are read.
    int KerningCount() const { return m_kerning_count; }
    const std::vector<KERNING_RECORD>& KerningPairs();
    double GetCapHeight();
    double GetXHeight();

    // Character lists of the face editor.
    void AddChar(TFCHAR* character);
    void AddEditedChar(TFCHAR* character);
    void DeleteChar(char16_t code);
    TFC_DESC* FindDescriptor(char16_t code) const;
    void RemoveDescriptors();
    void AddMissingDescriptors();
    const KOBJ_LIST& Characters() const { return m_characters; }
    const KOBJ_LIST& EditedCharacters() const { return m_edited_characters; }
    KOBJ_LIST& Descriptors() { return m_descriptors; }
    // The loaded or edited character of a code (no file read, no build).
    TFCHAR* FindLoadedChar(char16_t code) const;

    void Serialize(ARCHIVE& archive) override;

    // Fields.
    QString name;
    int custom = 0;
    int bold = 0;
    int has_bold_face = 0;
    int has_regular_face = 0;
    int italic = 0;
    int has_italic_face = 0;
    int has_upright_face = 0;
    int substituted = 0;
    double design_height = 0.0;
    double scale = 1.0;
    // Custom: the typeface's own size as the file it was read from holds it (scale is then
    // 1.0); written back as it was read when the typeface is saved again.
    double stored_scale = 0.0;
    double reference_height = 1.0 / 6.0;
    double ascent = 0.0;
    double descent = 0.0;
    double cap_height = 0.0;
    double x_height = 0.0;
    double underline_size = 0.0;
    double underline_position = 0.0;
    double space_width = 0.0;
    double digit_width = 0.0;
    QString error_text;
    QString font_file;            // the file the TrueType face was read from
    int font_index = 0;           // the face's index in that file
    QDateTime file_time;          // custom: modification time of the .FAC file read
    QString file_path;            // custom: the .FAC file the characters are read from
    int valid = 0;
    int LockCount() const { return m_lock_count; }

    // Custom: reads the character of a code from the file at its descriptor's offset
    // (render/fac_file.cpp). A file changed since it was read, an offset past its end or
    // an unreadable image gives none, a message, and the descriptor's offset set to 0.
    TFCHAR* ReadCharFromFile(char16_t code);
    // Appends one archive image per descriptor to the file and patches the offsets in. A
    // character that fails to write is reported and the next one follows; the number of
    // such failures is returned (a file missing one is not a good file).
    int WriteChars(BYTE_FILE& file);
    // The .FAC file the characters are read from.
    QString GetFilePath() const;

private:
    bool OpenFace(const QString& family);
    // The face opened again from font_file; false when the file is gone or has changed.
    bool ReopenFace();
    void LoadKerningPairs();

    int m_lock_count = 0;
    // Read from an archive: its own size is stored_scale, not scale.
    bool m_scale_stored = false;
    int m_kerning_count = -1;
    std::vector<KERNING_RECORD> m_kerning_pairs;
    std::unordered_map<uint32_t, int32_t> m_pair_cache;   // GPOS answers of a font without a kern table
    std::unique_ptr<font_lookup::FONT_FACE> m_face;
    // Whether font_file may be opened again as it was read, and its size and time then: a
    // file changed since is not.
    bool m_reopenable = false;
    qint64 m_file_size = -1;
    QDateTime m_file_time;
    KOBJ_LIST m_characters;
    KOBJ_LIST m_edited_characters;
    KOBJ_LIST m_descriptors;
};

// Holds a typeface's lock, and with it its font, for a scope (null: nothing).
class TYPEFACE_LOCK {
public:
    explicit TYPEFACE_LOCK(TYPEFACE* typeface, bool reinitialise = true) : m_typeface(typeface)
    {
        if (m_typeface)
            m_typeface->Lock(reinitialise);
    }
    ~TYPEFACE_LOCK()
    {
        if (m_typeface)
            m_typeface->Unlock();
    }
    TYPEFACE_LOCK(const TYPEFACE_LOCK&) = delete;
    TYPEFACE_LOCK& operator=(const TYPEFACE_LOCK&) = delete;

private:
    TYPEFACE* m_typeface;
};

// The list of every typeface (one reference each).
KOBJ_LIST& live_typefaces();
// The object serial (next_kobj_serial) taken at the last change of the live list: a typeface
// added, removed, replaced or renamed by the functions below. A font's resolved typeface
// holds while this stamp is older than its resolution.
uint32_t typeface_table_stamp();
// Renews the stamp; code that changes the live list outside these functions calls it.
void note_typeface_table_change();
// The live list's place of the old typeface goes to the fresh one (which keeps its own
// entry only there); false when the old one is not listed.
bool replace_live_typeface(TYPEFACE* old_typeface, TYPEFACE* fresh);

// The typeface of a name and style: a live one, an installed family, a custom typeface,
// or the default font under the asked name, marked substituted. Null only when even the
// default font cannot be read.
TYPEFACE* find_typeface(const QString& name, bool bold = false, bool italic = false);
TYPEFACE* find_live_typeface(const QString& name, bool bold, bool italic);
TYPEFACE* create_gdi_typeface(const QString& name, bool bold, bool italic);
TYPEFACE* load_custom_typeface(const QString& name, bool bold, bool italic);
void forget_typeface(const QString& name);
// The idle loop's quiet pass: what every TrueType typeface holds that is cheap to make
// again goes (ReleaseCaches); faces and kern tables stay.
void release_typeface_gdi_resources();
// Memory running short: every TrueType typeface closes its font file and drops its kerning
// table (ReleaseFont); each is opened again from its file when next used.
void release_typeface_fonts();
void purge_unused_typefaces();
// After a change of the installed fonts: every substituted typeface whose family can now
// be read is replaced in the live list; when any was, the glyph cache is cleared through
// the hook. The others read their family again at their next open. Returns the number
// replaced.
int reload_substituted_typefaces();

// Typeface names for the pickers: installed TrueType families (kind 1), custom typefaces
// of the face directory (kind 2) or both (3), sorted without regard to case.
class TYPEFACE_LIST {
public:
    enum KIND { truetype = 1, custom = 2, both = 3 };
    explicit TYPEFACE_LIST(int kind) : m_kind(kind) {}
    // Refills unless filled already and not forced (then only sorts again).
    bool Fill(bool force = false);
    bool Contains(const QString& name) const;   // case-insensitive
    const QStringList& Names() const { return m_names; }
    bool IsFilled() const { return m_filled; }

private:
    int m_kind;
    bool m_filled = false;
    QStringList m_names;
};

// Custom typeface names: "<file name> (Kavo)".
QString custom_typeface_suffix();
QString custom_typeface_name(const QString& path);
// True for a name of the custom kind: something followed by the suffix.
bool is_custom_typeface_name(const QString& name);
// Uses the face directory set here (the preferences' face directory). Empty for a name
// that holds a folder separator or is "." or "..": it names no file of the directory.
QString custom_typeface_path(const QString& name);
void set_face_directory(const QString& directory);
QString face_directory();

// The font file of an installed family's style, or an empty string.
QString typeface_font_file(const QString& name, bool bold, bool italic);

// The lines of the `fontlist` command: for every installed family whose name ends in "BT",
// one "font" line per style, numbered from a counter that starts at 60001 with the
// program and goes on across runs of the command.
QStringList fontlist_lines();
// Connects the language's `fontlist` function to fontlist_lines. Done at start-up.
void install_typeface_commands();
// The `typefacedump` walk: one line per live typeface and per cached character.
QStringList typeface_dump_lines();
// The command `typefacedump`: the walk's lines go to the log.
void cmd_typefacedump();

// Where the program hears of typeface events; unset members log.
struct TYPEFACE_HOOKS {
    // A missing family was replaced by the default font.
    void (*substituted)(const QString& name) = nullptr;
    // A message for the prompt line and the log, with a beep.
    void (*prompt)(const QString& text) = nullptr;
    // Clears the glyph cache (after substituted typefaces were replaced).
    void (*clear_glyph_cache)() = nullptr;
};
void set_typeface_hooks(const TYPEFACE_HOOKS& hooks);
const TYPEFACE_HOOKS& typeface_hooks();
