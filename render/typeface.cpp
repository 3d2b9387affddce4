/*
 * Finds, opens, measures and drops typefaces, both those of installed fonts and custom ones read
 * from .FAC files. find_typeface tries the live list, the installed fonts, a custom file and last
 * the default font under the asked name. The live list counts its typefaces, and each change made
 * to it here is followed by note_typeface_table_change, so that users of the stamp notice. Metrics
 * and built characters outlast the open font: Lock opens the face again when it is needed, and
 * ReleaseFont drops it only while nobody holds a lock. Measures are kept in em, font units divided
 * by design_height.
 */
#include "render/typeface.h"

#include "core/archive_queries.h"
#include "core/fstring.h"
#include "core/int_rect.h"
#include "core/log_file.h"
#include "platform/archive.h"
#include "platform/file_error.h"
#include "platform/font_lookup.h"
#include "render/char_class.h"
#include "render/fac_file.h"
#include "geometry/polydata.h"
#include "render/tfchar.h"
#include "render/render_registrations.h"

#include <algorithm>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <iterator>
#include <utility>

IMPLEMENT_KCLASS(TYPEFACE, KOBJ, 1, "tfac")

namespace
{
TYPEFACE_HOOKS hooks;
// Empty means that custom typefaces are looked for relative to the current directory.
QString face_dir;
// See typeface_table_stamp: renewed on every change of the live list, from any thread.
std::atomic<uint32_t> g_table_stamp{0};

// Goes to the hook when one is set and to the log otherwise, so a message is not lost before the
// hooks are installed.
void prompt(const QString& text)
{
    if (hooks.prompt)
        hooks.prompt(text);
    else
        log_line(text);
}

// Font units to em: 500 units of a design height of 2000 give 0.25. A height of 0 or less gives
// 0.0 and no division.
double em(int32_t units, double design) { return design > 0 ? units / design : 0.0; }

// Orders by first character, then second: (A,V), (A,Y), (T,o). Sorting and searching must both use
// it, or the search by halving misses pairs. The amount plays no part.
bool kerning_before(const KERNING_RECORD& a, const KERNING_RECORD& b)
{
    return a.first != b.first ? a.first < b.first : a.second < b.second;
}
} // namespace

POLYDATA* typeface_parse_outline(const uint8_t* bytes, size_t size)
{
    // The parser takes a 32-bit size; a larger one would be cut by the cast, so it is refused with
    // null.
    if (size > UINT32_MAX)
        return nullptr;
    return ParseGlyphOutline(bytes, uint32_t(size));
}

void set_typeface_hooks(const TYPEFACE_HOOKS& h) { hooks = h; }
const TYPEFACE_HOOKS& typeface_hooks() { return hooks; }

KOBJ_LIST& live_typefaces()
{
    // Never destroyed: typefaces may outlive the static objects at exit.
    static KOBJ_LIST* list = new KOBJ_LIST;
    return *list;
}

uint32_t typeface_table_stamp()
{
    return g_table_stamp.load(std::memory_order_relaxed);
}

void note_typeface_table_change()
{
    // A serial serves as the stamp, so a reader only has to compare it with the one it saw last.
    // The relaxed order covers the stamp alone and says nothing about when another thread sees the
    // list's new contents.
    g_table_stamp.store(next_kobj_serial(), std::memory_order_relaxed);
}

TYPEFACE::TYPEFACE() : KOBJ(&kclass_TYPEFACE) {}

// Lists itself before it is initialised, and stays listed when that fails. Whoever creates one
// must look at valid and take a failed one out, as create_gdi_typeface does. The default
// constructor does not list; load_custom_typeface adds the typeface it reads by itself.
TYPEFACE::TYPEFACE(const QString& n, bool b, bool i, bool c) : KOBJ(&kclass_TYPEFACE)
{
    name = n;
    bold = b;
    italic = i;
    live_typefaces().AddTail(this);
    note_typeface_table_change();
    if (c)
        InitCustom(n);
    else
        InitFromFont();
}

TYPEFACE::~TYPEFACE()
{
    // Taken out without a release: the object is already being destroyed, so its count must not be
    // touched again.
    live_typefaces().DetachWithoutRelease(this);
    note_typeface_table_change();
    m_characters.RemoveAll();
}

// Looks the family up in the given name but with this typeface's own bold and italic, and notes
// the file's size and time so that ReopenFace can tell whether it is still the same file.
bool TYPEFACE::OpenFace(const QString& family)
{
    font_lookup::FONT_MATCH match;
    if (!font_lookup::find_font(family, bold, italic, &match))
        return false;
    QString error;
    m_face = font_lookup::FONT_FACE::Open(match.file, match.index, &error);
    if (!m_face)
        return false;
    font_file = match.file;
    font_index = match.index;
    const QFileInfo file(font_file);
    m_reopenable = true;
    m_file_size = file.size();
    m_file_time = file.lastModified();
    return true;
}

// Opens the remembered file without a font search. False sends Lock to InitFromFont, which
// searches and measures anew.
bool TYPEFACE::ReopenFace()
{
    if (!m_reopenable || font_file.isEmpty())
        return false;
    // A file replaced since (another version of the font) may not hold the metrics read.
    const QFileInfo file(font_file);
    if (!file.exists() || file.size() != m_file_size || file.lastModified() != m_file_time)
        return false;
    QString error;
    m_face = font_lookup::FONT_FACE::Open(font_file, font_index, &error);
    return m_face != nullptr;
}

// Opens the font and takes all measures from it. The order matters: the face comes first, then
// design_height, by which the others are divided, then the widths and heights that need built
// characters.
bool TYPEFACE::InitFromFont()
{
    if (name.isEmpty()) {
        error_text = QStringLiteral("InitFromGdiFont called with empty name");
        prompt(error_text);
        return false;
    }
    custom = 0;
    // The widths must be 0.0 here, since GetCharWidth returns a nonzero space or digit width
    // without measuring.
    design_height = space_width = digit_width = 0.0;
    has_bold_face = has_regular_face = has_italic_face = has_upright_face = 0;
    scale = 1.0;
    const bool was_substituted = substituted;
    const QString family = was_substituted ? default_font_name() : name;
    substituted = was_substituted;
    m_face.reset();
    m_reopenable = false;
    if (!OpenFace(family)) {
        error_text = QStringLiteral("Could not find font");
        return false;
    }
    // Counted as in use while measuring, so that ReleaseFont and ReleaseCaches leave the face
    // alone.
    ++m_lock_count;
    const font_lookup::FAMILY_STYLES styles = font_lookup::family_styles(family);
    has_bold_face = styles.has_bold;
    has_regular_face = styles.has_regular;
    has_upright_face = styles.has_upright;
    has_italic_face = 1;
    const font_lookup::FACE_METRICS& m = m_face->Metrics();
    // The external leading belongs to the em here: a height of 1900 and a leading of 100 make
    // 2000, and an ascent of 1500 becomes 0.75.
    design_height = m.height + m.external_leading;
    ascent = em(m.ascent, design_height);
    // Stored as a negative distance, down from the baseline: 400 units of 2000 give -0.2.
    descent = -em(m.descent, design_height);
    underline_size = em(m.underline_size, design_height);
    underline_position = em(m.underline_position, design_height);
    space_width = GetCharWidth(u' ');
    digit_width = GetCharWidth(u'0');
    // Before the x height, which falls back on a share of the cap height.
    cap_height = GetCapHeight();
    x_height = GetXHeight();
    error_text.clear();
    m_kerning_pairs.clear();
    // -1 stands for "not read yet" and 0 for "read, none there"; LoadKerningPairs reads only on
    // -1.
    m_kerning_count = -1;
    valid = 1;
    --m_lock_count;
    return true;
}

// Gives fixed measures to a typeface that has no font behind it. Serialize calls it first and then
// overwrites most of them with the stored ones, so values set before loading are lost.
bool TYPEFACE::InitCustom(const QString& n)
{
    if (n.isEmpty())
        return false;
    name = n;
    custom = 1;
    bold = italic = 0;
    design_height = 0.0;
    m_lock_count = 0;
    scale = 1.0;
    // Until a scale has been read from an archive, storing writes scale itself.
    m_scale_stored = false;
    reference_height = 1.0 / 6.0;
    ascent = 0.8;
    descent = 0.0;
    cap_height = 0.8;
    x_height = 0.6;
    underline_size = 0.1;
    underline_position = -0.1;
    space_width = 0.7;
    digit_width = 0.7;
    has_bold_face = 0;
    has_regular_face = 1;
    has_italic_face = 0;
    has_upright_face = 1;
    substituted = 0;
    error_text.clear();
    m_face.reset();
    m_kerning_pairs.clear();
    m_kerning_count = -1;
    valid = 1;
    return true;
}

// Counts a user of the font. Only the first lock on a typeface without an open face opens it, and
// only if reinitialise is set; custom typefaces have no face to open. The face can still be
// missing afterwards, so users test m_face.
void TYPEFACE::Lock(bool reinitialise)
{
    if (m_lock_count++ == 0 && !m_face && !name.isEmpty() && !custom && reinitialise) {
        // The count, 1 at this point, is put aside while the font is opened and put back
        // afterwards, so the caller's lock survives the initialisation.
        const int saved = m_lock_count;
        m_lock_count = 0;
        // The file found when the typeface was read serves again: searching the installed
        // fonts costs more than the whole of a typed letter.
        if (!ReopenFace())
            InitFromFont();
        m_lock_count = saved;
    }
}

void TYPEFACE::Unlock()
{
    // Stops at 0, so an extra Unlock does not make the count negative. The face stays open until
    // ReleaseFont.
    if (m_lock_count > 0)
        --m_lock_count;
}

// Drops the face and the kerning read from it, but keeps metrics and characters: text with
// characters already built can be measured without opening the font.
void TYPEFACE::ReleaseFont()
{
    if (m_lock_count > 0)
        return;   // in use: released at the next idle pass
    m_face.reset();
    m_kerning_pairs.clear();
    m_kerning_pairs.shrink_to_fit();
    m_pair_cache.clear();
    // Makes LoadKerningPairs read the table again; with the old count, the emptied list would pass
    // for a font without pairs.
    m_kerning_count = -1;
}

// The lighter release: the face stays open and the kerning table stays loaded, only what can be
// asked again from the open face goes.
void TYPEFACE::ReleaseCaches()
{
    if (m_lock_count > 0)
        return;
    m_pair_cache.clear();
    if (m_face)
        m_face->ReleaseShaping();
}

// Makes the next Lock that finds no face search the family again; an open face is not closed here,
// that takes ReleaseFont.
void TYPEFACE::ReadFamilyAgain()
{
    m_reopenable = false;
}

// Looks only at what is in memory and builds or reads nothing. An edited character wins over the
// loaded one of the same code, and of the loaded ones only variant 0 counts.
TFCHAR* TYPEFACE::FindLoadedChar(char16_t code) const
{
    for (KOBJ* object : m_edited_characters)
        if (static_cast<TFCHAR*>(object)->code == code)
            return static_cast<TFCHAR*>(object);
    for (KOBJ* object : m_characters)
        if (static_cast<TFCHAR*>(object)->code == code && static_cast<TFCHAR*>(object)->variant == 0)
            return static_cast<TFCHAR*>(object);
    return nullptr;
}

TFCHAR* TYPEFACE::GetChar(char16_t code, int variant)
{
    if (is_control_code(code))
        return nullptr;
    for (KOBJ* object : m_characters) {
        auto* character = static_cast<TFCHAR*>(object);
        if (character->code == code && character->variant == variant)
            return character;
    }
    if (custom)
        return ReadCharFromFile(code);
    // The constructor adds the character to m_characters, so it must not be added here a second
    // time.
    auto* character = new TFCHAR(this, code, variant);
    // A character without an advance stays cached but is withheld this once.
    return character->width == 0.0 ? nullptr : character;
}

bool TYPEFACE::HasChar(char16_t code)
{
    return code != 0 && GetChar(code) != nullptr;
}

double TYPEFACE::GetCharWidth(char16_t code)
{
    if (is_control_code(code))
        code = u' ';
    if (code == u' ' && space_width != 0.0)
        return space_width;
    if (code == u'0' && digit_width != 0.0)
        return digit_width;
    TFCHAR* character = GetChar(code);
    const double width = character ? character->GetWidth() : 0.0;
    if (code == u' ')
        space_width = width;
    else if (code == u'0')
        digit_width = width;
    return width;
}

// Takes the top of the first of H, M and A whose outline gives a believable height. A box top of
// 1434 gives 1434 / 2048 = 0.70; a top of 100 gives 0.05 and the next letter is tried.
double TYPEFACE::GetCapHeight()
{
    for (char16_t code : {u'H', u'M', u'A'}) {
        TFCHAR* character = GetChar(code);
        if (!character)
            continue;
        const double top = character->GetBox().top / 2048.0;
        if (top >= 0.1 && top <= 1.0)
            return top;
    }
    return 0.7;
}

double TYPEFACE::GetXHeight()
{
    for (char16_t code : {u'x', u'a'}) {
        TFCHAR* character = GetChar(code);
        if (!character)
            continue;
        const double top = character->GetBox().top / 2048.0;
        if (top >= 0.1 && top <= 1.0)
            return top;
    }
    // With a cap height of 0.7 this gives 0.49.
    return 0.7 * cap_height;
}

void TYPEFACE::LoadKerningPairs()
{
    // Nothing to do when the pairs are already read, even if there were none, or for a custom
    // typeface.
    if (m_kerning_count >= 0 || custom)
        return;
    TYPEFACE_LOCK lock(this);
    m_kerning_pairs.clear();
    if (m_face) {
        for (const font_lookup::KERNING_PAIR& pair : m_face->KernTablePairs())
            m_kerning_pairs.push_back({pair.first, pair.second, pair.amount});
        // Sorted by pair, so that layout finds a pair by halving (the first of equal pairs
        // stays first, as the table's order gave it).
        std::stable_sort(m_kerning_pairs.begin(), m_kerning_pairs.end(), kerning_before);
        // Set only when a face was there: if the font could not be opened, the count stays -1 and
        // the next call tries again.
        m_kerning_count = int(m_kerning_pairs.size());
    }
}

const std::vector<KERNING_RECORD>& TYPEFACE::KerningPairs()
{
    LoadKerningPairs();
    return m_kerning_pairs;
}

// Kerning in em, negative when the pair moves closer: an amount of -100 with a design height of
// 2000 gives -0.05. Custom typefaces have none.
double TYPEFACE::GetKerning(char16_t first, char16_t second)
{
    if (custom || design_height <= 0.0)
        return 0.0;
    LoadKerningPairs();
    const KERNING_RECORD key{first, second, 0};
    const auto found = std::lower_bound(m_kerning_pairs.begin(), m_kerning_pairs.end(), key, kerning_before);
    if (found != m_kerning_pairs.end() && found->first == first && found->second == second)
        return found->amount / design_height;
    // A font with a kern table is taken at its word: a pair that is not listed there has no
    // kerning, and the GPOS data is not asked.
    if (!m_kerning_pairs.empty() || !m_face || m_face->HasKernTable())
        return 0.0;
    // No kern table: the font's GPOS pair adjustments, asked once per pair.
    const uint32_t pair = (uint32_t(first) << 16) | second;
    const auto cached = m_pair_cache.find(pair);
    if (cached != m_pair_cache.end())
        return cached->second / design_height;
    Lock(true);
    const int32_t amount = m_face ? m_face->PairAdjustment(first, second) : 0;
    Unlock();
    // An amount of 0 is remembered too, so pairs without an adjustment are not asked again. The
    // amount stays in font units and is divided on the way out.
    m_pair_cache.emplace(pair, amount);
    return amount / design_height;
}

void TYPEFACE::AddChar(TFCHAR* character)
{
    if (!character)
        return;
    // A custom typeface holds one character per code, so the new one replaces the old whatever its
    // variant. Characters of a font may share a code and differ by variant.
    if (custom) {
        for (auto pos = m_characters.GetHeadPosition(); pos;) {
            // GetNext moves pos on before the entry is removed, so the loop does not step from an
            // entry that is gone. The other loops that remove entries follow the same pattern.
            auto current = pos;
            auto* other = static_cast<TFCHAR*>(m_characters.GetNext(pos));
            if (other != character && other->code == character->code)
                m_characters.RemoveAt(current);
        }
    }
    character->typeface = this;
    m_characters.AddTail(character);
}

// Edited characters live in a list of their own, one per code. The loaded character of the same
// code stays in m_characters, but FindLoadedChar prefers the edited one.
void TYPEFACE::AddEditedChar(TFCHAR* character)
{
    if (!character)
        return;
    for (auto pos = m_edited_characters.GetHeadPosition(); pos;) {
        auto current = pos;
        auto* other = static_cast<TFCHAR*>(m_edited_characters.GetNext(pos));
        if (other != character && other->code == character->code)
            m_edited_characters.RemoveAt(current);
    }
    character->typeface = this;
    m_edited_characters.AddTail(character);
}

void TYPEFACE::DeleteChar(char16_t code)
{
    for (KOBJ_LIST* list : {&m_characters, &m_edited_characters}) {
        for (auto pos = list->GetHeadPosition(); pos;) {
            auto current = pos;
            if (static_cast<TFCHAR*>(list->GetNext(pos))->code == code)
                list->RemoveAt(current);
        }
    }
    // The descriptor goes as well, or the next storing would still list the code.
    for (auto pos = m_descriptors.GetHeadPosition(); pos;) {
        auto current = pos;
        if (static_cast<TFC_DESC*>(m_descriptors.GetNext(pos))->code == code)
            m_descriptors.RemoveAt(current);
    }
}

// Null when the code has no descriptor. The unchecked cast relies on the list holding TFC_DESC
// objects only, which Serialize checks on loading.
TFC_DESC* TYPEFACE::FindDescriptor(char16_t code) const
{
    for (KOBJ* object : m_descriptors)
        if (static_cast<TFC_DESC*>(object)->code == code)
            return static_cast<TFC_DESC*>(object);
    return nullptr;
}

void TYPEFACE::RemoveDescriptors() { m_descriptors.RemoveAll(); }

// Gives each edited character a descriptor unless its code has one, so that a character new to the
// typeface is listed when it is stored.
void TYPEFACE::AddMissingDescriptors()
{
    for (KOBJ* object : m_edited_characters) {
        const char16_t code = static_cast<TFCHAR*>(object)->code;
        if (!FindDescriptor(code))
            m_descriptors.AddTail(new TFC_DESC(code));
    }
}

void TYPEFACE::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        serialize_schema(archive, this, archive_schema);
        // Before the list is written, since the descriptors of newly edited characters have to be
        // in it.
        AddMissingDescriptors();
        m_descriptors.Serialize(archive);
        // A typeface read from a file keeps the size it was read with: its scale is 1.0 only
        // for drawing.
        const double own_scale = m_scale_stored ? stored_scale : scale;
        // The order of these ten values is the file format; loading reads them in the same order.
        for (double v : {reference_height, own_scale, ascent, descent, cap_height, x_height, underline_size,
                         underline_position, space_width, digit_width})
            archive.WriteF64(v);
        return;
    }
    const uint16_t schema = serialize_schema(archive, this, archive_schema);
    InitCustom(QStringLiteral("Custom Typeface"));
    // Checked before the typeface holds them: a damaged file may list the typeface itself
    // (a back-reference), which would then hold itself and never be freed.
    KOBJ_LIST descriptors;
    descriptors.Serialize(archive);
    for (KOBJ* object : descriptors)
        if (!object->IsKindOf(SERIAL_CLASS_OF(TFC_DESC)))
            archive.Fail(ARCHIVE_ERROR::badClass);
    // Moved in only after the class of each entry has been checked.
    m_descriptors.TakeAll(descriptors);
    // Schema 1 has no reference height in the file, so the default of 1/6 stands in and the next
    // value read is already the scale.
    reference_height = schema >= 2 ? archive.ReadF64() : 1.0 / 6.0;
    // Kept apart from scale, which is 1.0 while the typeface is in use, so that storing again
    // writes the value that was read.
    stored_scale = archive.ReadF64();
    m_scale_stored = true;
    scale = 1.0;
    ascent = archive.ReadF64();
    descent = archive.ReadF64();
    cap_height = archive.ReadF64();
    archive.ReadF64();   // the stored x height gives way to the fixed one of custom faces
    x_height = 0.6;
    underline_size = archive.ReadF64();
    underline_position = archive.ReadF64();
    space_width = archive.ReadF64();
    digit_width = archive.ReadF64();
    ARCHIVE_FILE_STATUS status;
    if (archive_file_status(archive, &status) && !status.path.isEmpty()) {
        // Known only when the archive is a file. find_live_typeface uses the path to see whether
        // the typeface still has a file.
        file_path = status.path;
        file_time = QFileInfo(status.path).lastModified();
    }
}

// --- finding typefaces ------------------------------------------------------------------

TYPEFACE* find_live_typeface(const QString& name, bool bold, bool italic)
{
    // Name and both style flags must agree; the name is compared with regard to case. The typeface
    // returned is not counted for the caller.
    KOBJ_LIST& list = live_typefaces();
    for (auto pos = list.GetHeadPosition(); pos;) {
        auto current = pos;
        auto* typeface = static_cast<TYPEFACE*>(list.GetNext(pos));
        if (typeface->name != name || bool(typeface->bold) != bold || bool(typeface->italic) != italic)
            continue;
        if (typeface->custom && !typeface->substituted && !QFileInfo::exists(custom_typeface_path(name)) &&
            !QFileInfo::exists(typeface->file_path)) {
            list.RemoveAt(current);
            note_typeface_table_change();
            return nullptr;
        }
        return typeface;
    }
    return nullptr;
}

// Null when no installed font matches, asked before anything is built so that a wrong name leaves
// no trace in the live list.
TYPEFACE* create_gdi_typeface(const QString& name, bool bold, bool italic)
{
    if (!font_lookup::find_font(name, bold, italic, nullptr))
        return nullptr;
    auto* typeface = new TYPEFACE(name, bold, italic, false);
    if (!typeface->valid) {
        // The constructor has already listed the typeface; without this a later request for the
        // name would be given one that has no measures.
        live_typefaces().Remove(typeface);
        note_typeface_table_change();
        return nullptr;
    }
    return typeface;
}

TYPEFACE* load_custom_typeface(const QString& name, bool bold, bool italic)
{
    // Only names of the custom kind ("<file> (Kavo)") are looked for as files.
    if (!is_custom_typeface_name(name))
        return nullptr;
    // An empty path means that the name itself was refused, which is logged; a file that is merely
    // absent is not.
    const QString path = custom_typeface_path(name);
    if (path.isEmpty()) {
        log_line(QStringLiteral("Custom typeface name %1 refused: a typeface name holds no folder").arg(name));
        return nullptr;
    }
    if (!QFileInfo(path).isFile())
        return nullptr;
    QString error;
    TYPEFACE* typeface = read_fac_file(path, &error, fac_document_hooks());
    if (!typeface) {
        log_line(QStringLiteral("Custom typeface %1: %2").arg(path, error));
        return nullptr;
    }
    // Named as asked; the style flags too, so that the live list answers the next request.
    typeface->name = name;
    // The list is searched by style as well. Without the asked flags, a bold request would read
    // the file again each time, since InitCustom clears both.
    typeface->bold = bold;
    typeface->italic = italic;
    live_typefaces().AddTail(typeface);
    note_typeface_table_change();
    return typeface;
}

// Null only when the default font cannot be had either. Installed fonts come before custom files
// of the same name.
TYPEFACE* find_typeface(const QString& name, bool bold, bool italic)
{
    if (TYPEFACE* typeface = find_live_typeface(name, bold, italic))
        return typeface;
    if (TYPEFACE* typeface = create_gdi_typeface(name, bold, italic))
        return typeface;
    if (TYPEFACE* typeface = load_custom_typeface(name, bold, italic))
        return typeface;
    TYPEFACE* typeface = create_gdi_typeface(default_font_name(), bold, italic);
    if (!typeface)
        return nullptr;
    typeface->name = name;
    // Set after the default font has been opened under its own name. From here on the asked name
    // is what the list is searched by, and InitFromFont goes by this flag to open the default font
    // again.
    typeface->substituted = 1;
    note_typeface_table_change();
    if (hooks.substituted)
        hooks.substituted(name);
    else
        log_line(QStringLiteral("Typeface %1 not found, the default font stands in").arg(name));
    return typeface;
}

// Drops the live list's hold on the plain typeface of this name; bold and italic ones stay.
// Objects that count the typeface keep it alive, but the next request no longer finds it in the
// list.
void forget_typeface(const QString& name)
{
    KOBJ_LIST& list = live_typefaces();
    for (auto pos = list.GetHeadPosition(); pos;) {
        auto current = pos;
        auto* typeface = static_cast<TYPEFACE*>(list.GetNext(pos));
        if (typeface->name == name && !typeface->bold && !typeface->italic) {
            list.RemoveAt(current);
            note_typeface_table_change();
            return;
        }
    }
}

// Skips custom typefaces, which have no face; those under a lock skip themselves in ReleaseCaches.
void release_typeface_gdi_resources()
{
    for (KOBJ* object : live_typefaces())
        if (!static_cast<TYPEFACE*>(object)->custom)
            static_cast<TYPEFACE*>(object)->ReleaseCaches();
}

// Goes further than release_typeface_gdi_resources: the font faces are closed too and opened again
// by the next Lock.
void release_typeface_fonts()
{
    for (KOBJ* object : live_typefaces())
        if (!static_cast<TYPEFACE*>(object)->custom)
            static_cast<TYPEFACE*>(object)->ReleaseFont();
}

void purge_unused_typefaces()
{
    KOBJ_LIST& list = live_typefaces();
    for (auto pos = list.GetHeadPosition(); pos;) {
        auto current = pos;
        KOBJ* object = list.GetNext(pos);
        // A count of 1 is the live list's own, so nobody else uses the typeface and it can go. One
        // still in use only loses its characters that nobody refers to.
        if (object->RefCount() == 1) {
            list.RemoveAt(current);
            note_typeface_table_change();
        } else {
            const_cast<KOBJ_LIST&>(static_cast<TYPEFACE*>(object)->Characters()).RemoveUnreferenced();
        }
    }
}

QString custom_typeface_suffix() { return QStringLiteral(" (Kavo)"); }

// "faces\Script.fac" gives "Script" with the suffix. Backslashes are turned first, so that paths
// written on Windows are split on other systems too.
QString custom_typeface_name(const QString& path)
{
    QString normalised = path;
    normalised.replace(u'\\', u'/');
    QString base = QFileInfo(normalised).completeBaseName();
    // Takes off a doubled extension when the base is longer than 8: "Letters1.FAC.fac" leaves
    // "Letters1.FAC", which becomes "Letters1", while "Ab.FAC" of 6 characters is kept.
    if (base.size() > 8 && base.endsWith(QStringLiteral(".FAC"), Qt::CaseInsensitive))
        base.chop(4);
    return base + custom_typeface_suffix();
}

// The suffix alone is not a name: something must stand before it.
bool is_custom_typeface_name(const QString& name)
{
    return name.endsWith(custom_typeface_suffix()) && name.size() > custom_typeface_suffix().size();
}

// The reverse of custom_typeface_name. An empty result means that the name was refused, so callers
// must test for it before they use the path.
QString custom_typeface_path(const QString& name)
{
    // A typeface is named, never given by path: a name that holds a folder separator or
    // is a folder of its own ("." or "..") must not reach outside the face directory.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(0)) ||
        name == QStringLiteral(".") || name == QStringLiteral(".."))
        return QString();
    QString path = name;
    // Only a name with the suffix gets the extension; another name is taken as a file name as it
    // stands.
    if (path.endsWith(custom_typeface_suffix())) {
        path.chop(custom_typeface_suffix().size());
        path += QStringLiteral(".FAC");
    }
    if (!face_dir.isEmpty())
        path = face_dir + u'/' + path;
    return path;
}

void set_face_directory(const QString& directory) { face_dir = directory; }
QString face_directory() { return face_dir; }

QString typeface_font_file(const QString& name, bool bold, bool italic)
{
    if (name.isEmpty())
        return QString();
    font_lookup::FONT_MATCH match;
    if (font_lookup::find_font(name, bold, italic, &match))
        return match.file;
    return QString();
}

// Puts fresh in the old typeface's place in the list. False, with nothing changed, when either is
// null or the old one is not listed.
bool replace_live_typeface(TYPEFACE* old_typeface, TYPEFACE* fresh)
{
    KOBJ_LIST& list = live_typefaces();
    KOBJ_LIST::POSITION at = old_typeface && fresh ? list.Find(old_typeface) : nullptr;
    if (!at)
        return false;
    // A new typeface appended itself to the list: its place is the old one's now.
    KPTR<TYPEFACE> hold(fresh);
    list.DetachWithoutRelease(fresh);
    // The detached entry's count on fresh is still there while SetAt enters it anew, so one count
    // too many is left, which DecrementCount takes back; hold keeps fresh alive through all of it.
    list.SetAt(at, fresh);
    fresh->DecrementCount();   // the reference the list held through the appended entry
    note_typeface_table_change();
    return true;
}

int reload_substituted_typefaces()
{
    KOBJ_LIST& list = live_typefaces();
    // Collected first and counted, because the second loop appends to the live list and replaces
    // entries in it.
    std::vector<KPTR<TYPEFACE>> substituted;
    for (KOBJ* object : list) {
        auto* typeface = static_cast<TYPEFACE*>(object);
        if (typeface->substituted) {
            substituted.emplace_back(typeface);
        } else if (!typeface->custom) {
            // The family may now be another file: read again at the next open.
            typeface->ReadFamilyAgain();
            typeface->ReleaseFont();
        }
    }
    int replaced = 0;
    for (const KPTR<TYPEFACE>& old : substituted) {
        if (!font_lookup::find_font(old->name, old->bold, old->italic, nullptr))
            continue;
        KPTR<TYPEFACE> fresh(new TYPEFACE(old->name, old->bold, old->italic, false));
        if (!fresh->valid) {
            live_typefaces().Remove(fresh.get());
            note_typeface_table_change();
            continue;
        }
        if (replace_live_typeface(old.get(), fresh.get()))
            ++replaced;
    }
    if (replaced && hooks.clear_glyph_cache)
        hooks.clear_glyph_cache();
    return replaced;
}

namespace
{
bool less_ignoring_case(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}
} // namespace

// Gathers the names of the kinds asked for. Without force a filled list is only sorted again, so
// fonts installed since do not appear.
bool TYPEFACE_LIST::Fill(bool force)
{
    if (m_filled && !force) {
        m_names.sort(Qt::CaseInsensitive);
        return true;
    }
    m_names.clear();
    // The installed families come sorted; the few custom names are merged in.
    if (m_kind & truetype)
        m_names = font_lookup::installed_families();
    if (m_kind & custom) {
        const QDir dir(face_dir.isEmpty() ? QStringLiteral(".") : face_dir);
        // Without QDir::CaseSensitive the filter ignores case, so "SCRIPT.FAC" is found as well as
        // "script.fac".
        const QStringList files = dir.entryList({QStringLiteral("*.fac")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
        QStringList customs;
        for (const QString& file : files)
            customs << custom_typeface_name(file);
        customs.sort(Qt::CaseInsensitive);
        QStringList merged;
        merged.reserve(m_names.size() + customs.size());
        // std::merge needs both lists sorted by the same comparison; that is why the custom names
        // were sorted without regard to case.
        std::merge(m_names.begin(), m_names.end(), customs.begin(), customs.end(), std::back_inserter(merged),
                   less_ignoring_case);
        m_names = std::move(merged);
    }
    m_filled = true;
    return true;
}

// Looks only at the names last gathered, so Fill has to come first.
bool TYPEFACE_LIST::Contains(const QString& name) const
{
    return m_names.contains(name, Qt::CaseInsensitive);
}

QStringList fontlist_lines()
{
    // Runs on from call to call, so a second listing does not begin at 60001 again and no number
    // is given twice in one run.
    static int counter = 60001;
    QStringList lines;
    for (const QString& family : font_lookup::installed_families()) {
        if (!family.endsWith(QStringLiteral("BT")))
            continue;
        QString quoted = family;
        // A quote inside the name is doubled, since the name itself is written between quotes.
        quoted.replace(u'"', QStringLiteral("\"\""));
        for (const font_lookup::FAMILY_MEMBER& member : font_lookup::family_members(family)) {
            // The first bold member comes out as the word font, the family in quotes, then 60001
            // and -b.
            QString line = QStringLiteral("font \"%1\" %2").arg(quoted).arg(counter++);
            if (member.bold)
                line += QStringLiteral(" -b");
            if (member.italic)
                line += QStringLiteral(" -i");
            lines << line;
        }
    }
    return lines;
}

// One line per live typeface, followed by one for each loaded character. Reference counts are
// shown for both, which tells what purge_unused_typefaces would leave in place.
QStringList typeface_dump_lines()
{
    QStringList lines;
    for (KOBJ* object : live_typefaces()) {
        auto* typeface = static_cast<TYPEFACE*>(object);
        lines << QStringLiteral("%1%2%3%4%5 refs %6 chars %7")
                     .arg(typeface->name, typeface->bold ? QStringLiteral(" bold") : QString(),
                          typeface->italic ? QStringLiteral(" italic") : QString(),
                          typeface->custom ? QStringLiteral(" custom") : QString(),
                          typeface->substituted ? QStringLiteral(" substituted") : QString())
                     .arg(typeface->RefCount())
                     .arg(typeface->Characters().GetCount());
        for (KOBJ* c : typeface->Characters()) {
            auto* character = static_cast<TFCHAR*>(c);
            // The code is written as four hex digits, padded with zeros: 'A' appears as 0041.
            lines << QStringLiteral("  %1 variant %2 width %3 refs %4")
                         .arg(uint(character->code), 4, 16, QLatin1Char('0'))
                         .arg(character->variant)
                         .arg(character->width)
                         .arg(character->RefCount());
        }
    }
    return lines;
}

void register_typeface_classes()
{
    register_class_TYPEFACE();
}
