/*
 * Implements the font object: a typeface name, size, spacing, rotation and style flags, resolved
 * on demand into a typeface and a scaling transform. Changes that affect these results call Touch,
 * and the getters compare stamps with serials to decide whether to look up the face or compute the
 * scale again. Typeface comes first in that chain, since the scale can depend on the face's cap
 * height. Serialize stores the values under the lowest schema that can hold them, and on loading
 * resolves the face and adjusts the size. Keyboards, style fonts and look comparison go through
 * replaceable hooks.
 */
#include "render/font.h"
#include "render/glyph_manager.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/fstring.h"
#include "klang/preference.h"
#include "core/rescalable.h"
#include "shell/file_preferences.h"
#include "klang/execute.h"
#include "geometry/tform.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/file_error.h"
#include "render/render_title_access.h"
#include "render/typeface.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "pixels/video_raster.h"
#include "render/render_registrations.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

IMPLEMENT_KCLASS(FONT, KOBJ, 5, "font")

namespace
{
// The highest schema Serialize understands, passed in when loading; when storing, GetStoreSchema
// picks 2, 3 or 5.
constexpr uint16_t font_schema = 5;
// The functions are empty until set_font_hooks runs, so each use tests for an empty one and has a
// fallback.
FONT_HOOKS g_hooks;

// In this mode a font's size is the height of its capitals; otherwise the cap height is a fraction
// of the size. Without preferences the mode is off.
bool cap_size_mode()
{
    const PREFERENCE* preferences = current_preferences();
    return preferences && preferences->cap_size != 0;
}

QString preference_character_list()
{
    const PREFERENCE* preferences = current_preferences();
    return preferences ? preferences->character_list : QString();
}

bool is_hex_name(const QString& name)
{
    // The length is exact: "00000409" passes and "409" does not.
    if (name.size() != 8)
        return false;
    for (QChar c : name)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return false;
    return true;
}

// The file formats that hold rotation and skew as a transform object: every document
// file but the .qvx exchange form.
bool stores_rotation_object(const ARCHIVE& archive)
{
    // Archives that are not file saves hold rotation and skew as two plain numbers.
    if (!archive_is_file_save(archive))
        return false;
    const DIVUD_DOC* document = archive_divud_doc(archive);
    // A file archive with no document attached has no name to test and takes the object form.
    if (!document)
        return true;
    // The file being written or read decides (a new document has no name of its own yet).
    const QString path = !document->GetSavingPath().isEmpty() ? document->GetSavingPath() : document->GetPathName();
    return !path.endsWith(QStringLiteral(".qvx"), Qt::CaseInsensitive);
}

// Native ".kvo" files of builds 1100 to 1130 of release 1 stored a font's rotation and
// skew as two numbers in the place of the transform object.
bool wrote_rotation_as_numbers(const DIVUD_DOC* document)
{
    if (!document)
        return false;
    const QString path = !document->GetSavingPath().isEmpty() ? document->GetSavingPath() : document->GetPathName();
    const int build = document->GetBuildNumber();
    // Both ends of the range count: build 1130 passes and 1131 does not.
    return path.endsWith(QStringLiteral(".kvo"), Qt::CaseInsensitive) && build >= 1100 && build <= 1130 &&
           document->GetRelease().startsWith(QStringLiteral("1."));
}

// The folder of the document a file archive reads or writes.
QString document_folder(const DIVUD_DOC* document)
{
    // The path being saved to wins over the document's present name. A document with neither gives
    // an empty string, which callers test before they build a path from it.
    const QString path = !document->GetSavingPath().isEmpty() ? document->GetSavingPath() : document->GetPathName();
    return path.isEmpty() ? QString() : QString(FSTRING(path).ToDir(true));
}

// A style file named by a font read into a file document is looked for through the style
// template (asking the operator unless the preferences or a quiet load say not to); a file
// found elsewhere replaces the name and marks the document changed. The operator's Cancel
// ends the load.
QString locate_style_file(DIVUD_DOC* document, const QString& stored)
{
    FSTRING name(stored);
    const QString folder = document_folder(document);
    if (!folder.isEmpty())
        name.PrependDir(folder);
    FSTRING posix(name);
    // The converted name is taken only when the conversion reports success; otherwise the name
    // stays as it was.
    if (posix.ToPosixPath())
        name = posix;
    const DOC_MANAGER* manager = get_doc_manager();
    DOC_TEMPLATE* styles = manager ? manager->GetTemplate(kind_style) : nullptr;
    // Stays the answer when there is no style template or the search fails without a Cancel, so a
    // missing style file does not end the load.
    QString located = name;
    if (styles) {
        const bool never_ask =
            !file_preference("prompt_if_file_components_not_found") || (document->GetSaveFlags() & 1) != 0;
        bool cancelled = false;
        QString found;
        if (styles->LocateFile(name, found, QStringLiteral("Style"), &cancelled, never_ask))
            located = found;
        else if (cancelled)
            throw DIVUD_EXCEPTION(QStringLiteral("Cancelled"), DIVUD_EXCEPTION::already_reported);
    }
    // The comparison is with the name after the folder and path conversion, so turning a relative
    // name into a full one does not by itself mark the document changed.
    if (located != name)
        document->SetModified(true);
    document->GetLoadWarnings().AddRelatedFile(name, located, QStringLiteral("FONT"));
    return located;
}

// Where a custom typeface's file lies, by the collector's locate mode: 1 the document's
// folder; 2 the face template's search, then the document's folder; otherwise the search.
QString locate_typeface_file(DIVUD_DOC* document, const QString& path)
{
    const QString file_name = FSTRING(path).ToFileName();
    const QString folder = document_folder(document);
    const QString in_folder = folder.isEmpty() ? QString() : folder + u'/' + file_name;
    // An unsaved document has no folder, and then this is false and the folder is left out of the
    // choices below.
    const bool folder_has_it = !in_folder.isEmpty() && QFileInfo::exists(in_folder);
    const DOC_MANAGER* manager = get_doc_manager();
    const DOC_TEMPLATE* faces = manager ? manager->GetTemplate(kind_face) : nullptr;
    const int mode = document->GetLoadWarnings().related_file_mode;
    QString found;
    if (mode == 1 && folder_has_it)
        return in_folder;
    // Each mode but 1 comes this way: the template's search first, then the document's folder,
    // then the path as given.
    if (mode != 1 && faces && faces->FindFile(file_name, found))
        return found;
    // In mode 1 this line is reached only when the folder lacks the file, so the result is then
    // the path unchanged.
    return folder_has_it ? in_folder : path;
}

// What a font records of the files it uses when it is written into a document file.
void note_font_files(DIVUD_DOC* document, const FONT& font)
{
    // The cast is needed because Typeface() may renew the cached face and its stamp; the values
    // being stored do not change.
    TYPEFACE* face = const_cast<FONT&>(font).Typeface();
    LOAD_WARNINGS& warnings = document->GetLoadWarnings();
    if (face && face->custom) {
        const QString path = custom_typeface_path(font.typeface_name);
        warnings.AddRelatedFile(path, locate_typeface_file(document, path), QStringLiteral("CUSTOM TYPEFACE"));
    } else if (warnings.truetype_flag) {
        // Ordinary fonts are recorded only when the document asks for it by its flag, while custom
        // typefaces are recorded regardless.
        warnings.AddTrueTypeFont(font.typeface_name,
                                 typeface_font_file(font.typeface_name, font.bold != 0, font.italic != 0));
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Hooks

void set_font_hooks(const FONT_HOOKS& hooks)
{
    g_hooks = hooks;
}

const FONT_HOOKS& font_hooks()
{
    return g_hooks;
}

QString font_current_keyboard_name()
{
    if (g_hooks.current_keyboard)
        return g_hooks.current_keyboard();
    // The fallback has the eight-digit form that is_hex_name accepts, so it also passes
    // font_keyboard_loadable when no hooks are set.
    return QStringLiteral("00000409");
}

bool font_keyboard_loadable(const QString& name)
{
    if (g_hooks.keyboard_loadable)
        return g_hooks.keyboard_loadable(name);
    // Without a hook only the form of the name is checked, not whether such a keyboard exists.
    return is_hex_name(name);
}

// Keeps a size within twice the world height on either side of zero: with a height of 9, 20
// becomes 18 and -20 becomes -18. A world height of zero or less sets no limit.
double limit_font_size(double size)
{
    const double limit = 2.0 * world_height();
    // Tested apart because both comparisons below are false for NaN, which would then be returned
    // as it is.
    if (std::isnan(size))
        return 0.0;
    if (limit > 0.0) {
        if (size > limit)
            return limit;
        if (size < -limit)
            return -limit;
    }
    return size;
}

// ---------------------------------------------------------------------------------------
// Construction

FONT::FONT() : KOBJ(&kclass_FONT)
{
}

// Builds a font from raw command values and leaves it with its typeface resolved. The order
// matters: the style flags and the typeface name must be set before the look-up, and the face then
// has the last word on bold, italic and small capitals.
FONT::FONT(const FONT_VALUES& v) : KOBJ(&kclass_FONT)
{
    style_name = v.style_name;
    typeface_name = v.typeface;
    size = limit_font_size(round_to_line_grid(v.size, 10000));
    width = round_to_multiple(v.width, 0.01);
    kerning = round_to_multiple(v.kerning, 0.01);
    leading = round_to_multiple(v.leading, 0.01);
    x_resolution = v.x_resolution == 0 ? 1 : v.x_resolution;
    y_resolution = v.y_resolution == 0 ? 1 : v.y_resolution;
    rotate = v.rotate;
    skew = v.skew;
    accent = v.accent ? 1 : 0;
    bold = v.bold ? 1 : 0;
    italic = v.italic ? 1 : 0;
    // Here and in the ranged fields below, a value out of range becomes the default and not the
    // nearest bound: capitalization 7 becomes 0 and filter_type 9 becomes 3.
    capitalization = uint8_t(v.capitalization >= 0 && v.capitalization <= 4 ? v.capitalization : 0);
    spacing = uint8_t(v.spacing >= 0 && v.spacing <= 2 ? v.spacing : 0);
    orientation = uint8_t(v.orientation >= 1 && v.orientation <= 4 ? v.orientation : 1);
    ligature = v.ligature ? 1 : 0;
    contextual_quotes = v.contextual_quotes ? 1 : 0;
    filter = uint8_t(v.filter >= 0 && v.filter <= 4 ? v.filter : 1);
    filter_type = uint8_t(v.filter_type >= 1 && v.filter_type <= 8 ? v.filter_type : 3);
    filter_scale = v.filter_scale > 250 ? 250 : v.filter_scale;
    // The preference is read once, at construction, so a later change to it does not reach this
    // font.
    character_list = v.character_list.isEmpty() ? preference_character_list() : v.character_list;

    TYPEFACE* face = ResolveTypeface();
    ApplyFaceRule();
    // A custom typeface takes no capitalization mode. Its reference height is kept so that
    // TypefaceChanged can later scale the size by the ratio of new to old.
    if (face && face->custom) {
        small_caps = 0;
        capitalization = 0;
        reference_height = face->reference_height;
    } else {
        small_caps = capitalization == font_caps_smallcaps ? 1 : 0;
        reference_height = 0.0;
    }
    SetKeyboard(v.keyboard.isEmpty() ? font_current_keyboard_name() : v.keyboard);
}

// Fields are listed by hand here and again in operator=, so a new field has to be added to both.
// SameGlyphs and IsEquivalent may need it too.
FONT::FONT(const FONT& other)
    : KOBJ(other), RESCALABLE(other), style_name(other.style_name), typeface_name(other.typeface_name),
      size(other.size), reference_height(other.reference_height), kerning(other.kerning), leading(other.leading),
      x_resolution(other.x_resolution), y_resolution(other.y_resolution), width(other.width), rotate(other.rotate),
      skew(other.skew), accent(other.accent), bold(other.bold), italic(other.italic), small_caps(other.small_caps),
      capitalization(other.capitalization), spacing(other.spacing), orientation(other.orientation),
      ligature(other.ligature), contextual_quotes(other.contextual_quotes), filter(other.filter),
      filter_type(other.filter_type), filter_scale(other.filter_scale), character_list(other.character_list),
      keyboard(other.keyboard), keyboard_id(other.keyboard_id), prerendered(other.prerendered),
      m_transform(other.m_transform)
{
    // The look is cloned, so each font has its own, while the typeface is shared by reference.
    if (other.Look())
        KOBJ::SetPtr(m_look, KOBJ::CloneOrNull(other.Look()));
    if (other.m_typeface)
        KOBJ::SetPtr(m_typeface, other.m_typeface);
    // The copy's caches are stale against its own fresh serial and resolve again.
}

FONT& FONT::operator=(const FONT& other)
{
    // More than a shortcut: the look is released below before the other font's look is cloned, so
    // assigning a font to itself would lose it.
    if (this == &other)
        return *this;
    KOBJ::operator=(other);
    RESCALABLE::operator=(other);
    style_name = other.style_name;
    typeface_name = other.typeface_name;
    size = other.size;
    reference_height = other.reference_height;
    kerning = other.kerning;
    leading = other.leading;
    x_resolution = other.x_resolution;
    y_resolution = other.y_resolution;
    width = other.width;
    rotate = other.rotate;
    skew = other.skew;
    accent = other.accent;
    bold = other.bold;
    italic = other.italic;
    small_caps = other.small_caps;
    capitalization = other.capitalization;
    spacing = other.spacing;
    orientation = other.orientation;
    ligature = other.ligature;
    contextual_quotes = other.contextual_quotes;
    filter = other.filter;
    filter_type = other.filter_type;
    filter_scale = other.filter_scale;
    character_list = other.character_list;
    keyboard = other.keyboard;
    keyboard_id = other.keyboard_id;
    prerendered = other.prerendered;
    m_transform = other.m_transform;
    // Released first so that a source without a look leaves this font without one.
    KOBJ::UnsetPtr(&m_look);
    if (other.Look())
        KOBJ::SetPtr(m_look, KOBJ::CloneOrNull(other.Look()));
    KOBJ::SetPtr(m_typeface, other.m_typeface);
    // The caches resolve again against the new values.
    m_typeface_stamp = 0;
    m_scale_stamp = 0;
    Touch();
    return *this;
}

FONT::~FONT()
{
    KOBJ::UnsetPtr(&m_typeface);
    KOBJ::UnsetPtr(&m_reserved);
    KOBJ::UnsetPtr(&m_look);
}

KOBJ* FONT::Clone() const
{
    return new FONT(*this);
}

double default_font_size()
{
    // A world height of 9 gives a size of 1.5.
    return world_height() / 6.0;
}

// Folds a transform's z rotation and xy skew into the font's own values: rotate 10 with rz 20
// gives 30. A null or another kind of object adds nothing, and the caller's values are left
// untouched because a copy is changed.
FONT* cmd_font(const FONT_VALUES& values)
{
    FONT_VALUES v = values;
    if (const auto* xform = dynamic_cast<const TFORM*>(values.xform)) {
        v.rotate += xform->Values().rz;
        v.skew += xform->Values().kxy;
    }
    return new FONT(v);
}

// ---------------------------------------------------------------------------------------
// Setters

void FONT::SetBold(bool on)
{
    // ApplyFaceRule is not run here, so the flag stays as asked even if the face has no bold form.
    // Touch makes the face stale, and the next Typeface() looks it up with the new flag.
    bold = on ? 1 : 0;
    Touch();
}

void FONT::SetItalic(bool on)
{
    italic = on ? 1 : 0;
    Touch();
}

void FONT::SetSmallCap(bool on)
{
    // Both fields change together because drawing state and archive use different ones: only
    // capitalization is stored, and loading derives small_caps from it. Switching off sets normal,
    // whatever mode was set before.
    small_caps = on ? 1 : 0;
    capitalization = on ? font_caps_smallcaps : font_caps_normal;
    Touch();
}

void FONT::SetSize(double new_size)
{
    // The size is stored as given; a caller that wants the limit applies limit_font_size first.
    size = new_size;
    Touch();
}

void FONT::SetTypeface(const QString& name)
{
    // Touch has to come before the look-up. ResolveTypeface takes a newer stamp than the font's
    // serial, and touching afterwards would make the fresh answer stale at once.
    typeface_name = name;
    Touch();
    ResolveTypeface();
    ApplyFaceRule();
}

void FONT::SetKeyboard(const QString& name)
{
    keyboard = name;
    bool ok = false;
    // Read as unsigned so that eight digits with the top bit set still parse. "00000409" gives
    // 1033, and a name that is not hex gives 0.
    const uint32_t value = name.toUInt(&ok, 16);
    keyboard_id = ok ? int32_t(value) : 0;
}

void FONT::SetLook(KOBJ* look)
{
    // No Touch here: the look plays no part in finding the typeface or computing the scale.
    KOBJ::SetPtr(m_look, look);
}

// ---------------------------------------------------------------------------------------
// Typeface and metrics

void FONT::ApplyFaceRule()
{
    // Works on the face last resolved, so it must follow ResolveTypeface. A family with only a
    // bold face forces bold on, one without a bold face forces it off, and one with both leaves
    // the choice alone; italic follows the same pattern.
    const auto* face = static_cast<const TYPEFACE*>(m_typeface);
    if (!face)
        return;
    if (!face->has_bold_face)
        bold = 0;
    else if (!face->has_regular_face)
        bold = 1;
    if (!face->has_italic_face)
        italic = 0;
    else if (!face->has_upright_face)
        italic = 1;
}

TYPEFACE* FONT::ResolveTypeface()
{
    TYPEFACE* face = find_typeface(typeface_name, bold != 0, italic != 0);
    KOBJ::SetPtr(m_typeface, face);
    // A serial taken after the look-up: newer than the font, the typeface and the live
    // list as they stand, so that the answer holds until one of them changes.
    m_typeface_stamp = next_kobj_serial();
    return face;
}

bool FONT::TypefaceStale() const
{
    // A look-up that found nothing leaves no typeface, so the next request tries again.
    if (!m_typeface)
        return true;
    // Any of three changes outdates the answer: this font, the typeface itself, or the table of
    // typefaces, where a better match may have appeared.
    return m_typeface_stamp < Serial() || m_typeface_stamp < m_typeface->Serial() ||
           m_typeface_stamp < typeface_table_stamp();
}

// The pointer is held through m_typeface and may be replaced by the next look-up, so it should not
// be kept across changes to the font.
TYPEFACE* FONT::Typeface()
{
    if (TypefaceStale())
        return ResolveTypeface();
    return static_cast<TYPEFACE*>(m_typeface);
}

// A fraction of the font size, not a drawn height. Zero stands for no typeface, so code that
// divides by it must test first.
double FONT::GetCapHeight()
{
    const TYPEFACE* face = Typeface();
    return face ? face->cap_height : 0.0;
}

double FONT::GetXHeight()
{
    const TYPEFACE* face = Typeface();
    return face ? face->x_height : 0.0;
}

double FONT::GetDescent()
{
    const TYPEFACE* face = Typeface();
    return face ? face->descent : 0.0;
}

double FONT::GetSpaceWidth()
{
    const TYPEFACE* face = Typeface();
    return face ? face->space_width : 0.0;
}

double FONT::GetTypefaceScale()
{
    const TYPEFACE* face = Typeface();
    // The fallback is 1 and not 0, so multiplying by it changes nothing when there is no typeface.
    return face ? face->scale : 1.0;
}

// Fills the cached transform from rotation, skew, width and size. In cap size mode the size is
// divided by the cap height, so that the capitals come out at the size asked for: size 2 and cap
// height 0.8 give a vertical scale of 2.5, and a width of 50 percent then gives a horizontal scale
// of 1.25.
void FONT::UpdateScale()
{
    // The later of the two stamps satisfies both tests in GetTransform until the font or its face
    // changes again.
    m_scale_stamp = std::max(Serial(), m_typeface_stamp);
    m_transform.Reset();
    m_transform.rz = rotate;
    m_transform.kxy = skew;
    double s = size;
    if (cap_size_mode()) {
        const double cap = GetCapHeight();
        // A zero cap height leaves the size as it is and avoids the division.
        if (cap != 0.0)
            s = size / cap;
    }
    m_scale_x = width * 0.01 * s;
    m_scale_y = s;
    m_transform.sx = m_scale_x;
    m_transform.sy = m_scale_y;
}

const XFORM_PARAMS& FONT::GetTransform()
{
    // Called for its effect: it brings m_typeface_stamp up to date before the scale stamp is
    // compared with it. The reference returned below is to a member that the next update
    // overwrites.
    Typeface();
    if (m_scale_stamp < Serial() || m_scale_stamp < m_typeface_stamp)
        UpdateScale();
    return m_transform;
}

double FONT::GetScaleX()
{
    // The result is ignored; the call refreshes m_scale_x when it is stale.
    GetTransform();
    return m_scale_x;
}

double FONT::GetScaleY()
{
    GetTransform();
    return m_scale_y;
}

double FONT::GetSpaceScaled()
{
    if (!Typeface())
        return 0.0;
    // Only the horizontal scale applies: a space width of 0.25 at scale 1.25 gives 0.3125.
    return GetSpaceWidth() * GetScaleX();
}

double FONT::GetCapHeightSize()
{
    // In cap size mode the size already is the capitals' height; otherwise size 2 with cap height
    // 0.7 gives 1.4.
    return cap_size_mode() ? size : size * GetCapHeight();
}

bool FONT::HasChar(char16_t code)
{
    TYPEFACE* face = Typeface();
    return face && face->HasChar(code);
}

// ---------------------------------------------------------------------------------------
// The glyph cache

GLYPH_MEMORY_OBJECT* FONT::GLYPH_SOURCE::LoadStyleSource()
{
    // The loaded font is kept by the temporary list, not by a reference taken here.
    FONT* font = m_font.LoadStyleFont();
    return font ? font->GetGlyphMemory() : nullptr;
}

GLYPH_MEMORY_OBJECT* FONT::GLYPH_SOURCE::CloneForCache()
{
    // The memory object comes from a full copy with a cloned look, so later changes to this font
    // do not reach it.
    auto* copy = static_cast<FONT*>(m_font.Clone());
    return copy ? copy->GetGlyphMemory() : nullptr;
}

void FONT::GLYPH_SOURCE::CheckSource()
{
    // A walk over the look's details: reading every one is the check.
    render_title_access().ReadLookDetails(m_font.Look());
}

FONT* FONT::LoadStyleFont()
{
    // style_name need not be a file name; only one containing the extension in either of these
    // spellings is loaded.
    if (!style_name.contains(QStringLiteral(".sty")) && !style_name.contains(QStringLiteral(".STY")))
        return nullptr;
    if (!g_hooks.load_style_font)
        return nullptr;
    FONT* font = g_hooks.load_style_font(style_name);
    // Put on the temporary list so that a caller who takes no reference does not leak it.
    if (font)
        font->AddToTempList();
    return font;
}

int FONT::FindCachedGlyphs(KOBJ* look)
{
    if (style_name.isEmpty())
        return 0;
    // The reference keeps the former look alive while another takes its place; without it SetLook
    // could release the object that is put back below.
    KPTR<KOBJ> previous(Look());
    SetLook(look);
    GLYPH_MEMORY_OBJECT* entry = nullptr;
    {
        GLYPH_MANAGER_LOCK lock;
        entry = get_glyph_manager()->GetStyleEntry(&m_glyph_memory, true);
    }
    // The answer is 1 only for an entry that exists and did not come from a style.
    const int result = entry && entry->from_style == 0 ? 1 : 0;
    SetLook(previous.get());
    return result;
}

int FONT::GetCachedGlyphCount(KOBJ* look)
{
    if (style_name.isEmpty())
        return 0;
    // The look stays set just for the search and is cleared at the end. FindCachedGlyphs puts the
    // former look back, but this method leaves the font with none.
    SetLook(look);
    GLYPH_MEMORY_OBJECT* entry = nullptr;
    {
        GLYPH_MANAGER_LOCK lock;
        entry = get_glyph_manager()->GetStyleEntry(&m_glyph_memory, true);
    }
    const int result = entry ? entry->stored_glyphs : 0;
    SetLook(nullptr);
    return result;
}

bool FONT::UsesPrerenderedGlyphs()
{
    if (style_name.isEmpty())
        return false;
    // A style change newer than this font renews its serial, so results stamped before the change
    // count as stale. After the Touch the test no longer holds until the next style change.
    if (g_hooks.style_change_stamp && g_hooks.style_change_stamp() > Serial())
        Touch();
    return prerendered != 0;
}

// ---------------------------------------------------------------------------------------
// Comparison

bool FONT::SameGlyphs(const FONT& o) const
{
    if (&o == this)
        return true;
    // Sizes and angles are compared exactly, without a tolerance. Layout values such as kerning
    // and leading are left to IsEquivalent, so fonts that differ only there still count as having
    // the same glyphs.
    return typeface_name == o.typeface_name && size == o.size && width == o.width && rotate == o.rotate &&
           skew == o.skew && bold == o.bold && italic == o.italic && accent == o.accent &&
           small_caps == o.small_caps && capitalization == o.capitalization && x_resolution == o.x_resolution &&
           y_resolution == o.y_resolution && filter == o.filter && filter_scale == o.filter_scale &&
           character_list == o.character_list && reference_height == o.reference_height &&
           contextual_quotes == o.contextual_quotes;
}

bool FONT::IsEquivalent(const KOBJ* other) const
{
    // A null or an object of another class gives null here and so compares unequal. The looks are
    // not compared; IsSimilar does that.
    const auto* o = dynamic_cast<const FONT*>(other);
    if (!o || !SameGlyphs(*o))
        return false;
    return kerning == o->kerning && leading == o->leading && small_caps == o->small_caps &&
           capitalization == o->capitalization && spacing == o->spacing && ligature == o->ligature &&
           style_name == o->style_name && keyboard == o->keyboard && orientation == o->orientation &&
           reference_height == o->reference_height && contextual_quotes == o->contextual_quotes;
}

bool FONT::IsSimilar(const KOBJ* other) const
{
    const auto* o = dynamic_cast<const FONT*>(other);
    if (!o || !SameGlyphs(*o))
        return false;
    // Takes the faces as last resolved, since a const method cannot look them up again.
    const auto* mine = static_cast<const TYPEFACE*>(m_typeface);
    const auto* theirs = static_cast<const TYPEFACE*>(o->m_typeface);
    // A custom typeface can change under the same name, so the serials must match as well as the
    // names.
    if (mine && mine->custom) {
        if (!theirs || mine->Serial() != theirs->Serial() || mine->substituted != theirs->substituted)
            return false;
    }
    // A font without a look is similar to nothing, itself included.
    if (!Look() || !o->Look())
        return false;
    if (g_hooks.look_similar)
        return g_hooks.look_similar(Look(), o->Look());
    return Look()->IsSimilar(o->Look());
}

// ---------------------------------------------------------------------------------------
// Rescaling

void FONT::Rescale(double factor)
{
    size = limit_font_size(size * factor);
    Touch();
}

void FONT::TypefaceChanged(const QString& name, double height)
{
    // Reads the resolved face directly and acts only on a custom one of the same name. The negated
    // comparison also turns away a NaN reference height, and excluding zero protects the division
    // below.
    const auto* face = static_cast<const TYPEFACE*>(m_typeface);
    if (!face || !face->custom || name != typeface_name || !(reference_height > 0.0))
        return;
    // Size 3 with reference height 2 becomes 6 when the new height is 4. Storing the new height
    // makes a second call with 4 multiply by one.
    size = size * height / reference_height;
    reference_height = height;
    Touch();
}

void FONT::CapSizeChanged(int32_t cap_size)
{
    // Converts the size between its two meanings so that the text keeps its drawn height. With cap
    // height 0.8, size 2.5 becomes 2 when the mode goes on and 2.5 again when it goes off.
    const double cap = GetCapHeight();
    if (cap_size)
        size = limit_font_size(size * cap);
    else if (cap != 0.0)
        size = limit_font_size(size / cap);
    Touch();
}

// ---------------------------------------------------------------------------------------
// Archive

uint16_t FONT::GetStoreSchema() const
{
    // Tested first because schema 5 also carries the reference height, so a custom typeface with
    // these features loses nothing.
    if (contextual_quotes || (capitalization >= 2 && capitalization <= 4))
        return 5;
    if (typeface_name.endsWith(custom_typeface_suffix(), Qt::CaseInsensitive) && reference_height > 0.0)
        return 3;
    return 2;
}

void FONT::Serialize(ARCHIVE& archive)
{
    const bool storing = archive.IsStoring();
    // The schema returned decides which of the later fields are present, so the tests on it must
    // be the same in both halves of this method.
    const uint16_t schema = serialize_schema(archive, this, storing ? GetStoreSchema() : font_schema);
    DIVUD_DOC* document = archive_divud_doc(archive);
    const bool document_file = document && archive_is_file_save(archive);
    if (storing) {
        archive.WriteString(typeface_name.trimmed());
        // A style file is written relative to the folder of the document being saved.
        FSTRING stored_style(style_name.trimmed());
        if (document_file && !stored_style.isEmpty()) {
            const QString folder = document_folder(document);
            if (!folder.isEmpty())
                stored_style.MakeRelativePath(folder);
        }
        archive.WriteString(stored_style);
        if (stores_rotation_object(archive)) {
            // Only the z rotation and the xy skew are set, the two values the loading half takes
            // back out.
            KPTR<TFORM> rotation(new TFORM);
            rotation->SetRotation(0, 0, rotate, false);
            rotation->SetSkew(skew, 0, 0, 0, 0, 0, false);
            KOBJ* slot = rotation.get();
            KOBJ::SerializePtr(slot, archive, TFORM::StaticSerialClass());
        } else {
            archive.WriteF64(rotate);
            archive.WriteF64(skew);
        }
        archive.WriteString(character_list);
        archive.WriteF64(size);
        archive.WriteF64(kerning);
        archive.WriteF64(leading);
        archive.WriteI32(x_resolution);
        archive.WriteI32(y_resolution);
        archive.WriteF64(width);
        archive.WriteU8(accent);
        archive.WriteU8(bold);
        archive.WriteU8(italic);
        // A byte that loading reads and drops; it has to stay so that the fields after it keep
        // their places.
        archive.WriteU8(0);
        archive.WriteU8(capitalization);
        archive.WriteU8(spacing);
        archive.WriteU8(ligature);
        archive.WriteU8(filter);
        archive.WriteU8(filter_type);
        archive.WriteI32(filter_scale);
        if (schema >= 2) {
            archive.WriteString(keyboard);
            archive.WriteU8(orientation);
        }
        if (schema >= 3)
            archive.WriteF64(reference_height);
        if (schema >= 5)
            archive.WriteU8(contextual_quotes);
        if (document_file)
            note_font_files(document, *this);
        return;
    }

    typeface_name = archive.ReadString();
    style_name = archive.ReadString().trimmed();
    // A style document does not search for style files, so its stored name is kept as read.
    if (document_file && !style_name.isEmpty() && document->GetKind() != kind_style)
        style_name = locate_style_file(document, style_name);
    if (stores_rotation_object(archive)) {
        // Remembered so that the same bytes can be read again as numbers if no object comes back.
        const int64_t before = archive.File()->Position();
        KOBJ* slot = nullptr;
        KOBJ::SerializePtr(slot, archive, TFORM::StaticSerialClass());
        KPTR<KOBJ> hold(slot);
        KOBJ::Release(slot);   // the KPTR holds it now
        const auto* rotation = static_cast<const TFORM*>(hold.get());
        if (rotation) {
            rotate = rotation->Values().rz;
            skew = rotation->Values().kxy;
        } else if (wrote_rotation_as_numbers(document)) {
            // Those builds wrote the two numbers where the object belongs; the null the
            // object reader saw is the first two bytes of the rotation.
            archive.File()->Seek(before);
            rotate = archive.ReadF64();
            skew = archive.ReadF64();
        } else {
            // In any other file a null here is an error, since storing writes an object in this
            // form.
            archive.Fail(ARCHIVE_ERROR::badIndex);
        }
    } else {
        rotate = archive.ReadF64();
        skew = archive.ReadF64();
    }
    character_list = archive.ReadString();
    size = archive.ReadF64();
    kerning = archive.ReadF64();
    leading = archive.ReadF64();
    x_resolution = archive.ReadI32();
    y_resolution = archive.ReadI32();
    width = archive.ReadF64();
    accent = archive.ReadU8();
    bold = archive.ReadU8();
    italic = archive.ReadU8();
    (void)archive.ReadU8();
    capitalization = archive.ReadU8();
    // Small capitals have no field of their own in the file and follow from the capitalization
    // mode.
    small_caps = capitalization == font_caps_smallcaps ? 1 : 0;
    spacing = archive.ReadU8();
    ligature = archive.ReadU8();
    filter = archive.ReadU8();
    filter_type = archive.ReadU8();
    filter_scale = archive.ReadI32();
    if (schema >= 2) {
        const QString name = archive.ReadString();
        // A keyboard that cannot be loaded here is replaced by the current one instead of failing
        // the load.
        SetKeyboard(font_keyboard_loadable(name) ? name : font_current_keyboard_name());
        orientation = archive.ReadU8();
    } else {
        // Schema 1 has neither keyboard nor orientation, so the current keyboard and orientation 1
        // stand in.
        SetKeyboard(font_current_keyboard_name());
        orientation = 1;
    }
    // Zero for older schemas keeps TypefaceChanged from rescaling, since there is no height to
    // compare with.
    reference_height = schema >= 3 ? archive.ReadF64() : 0.0;
    contextual_quotes = schema >= 5 ? archive.ReadU8() : 0;

    // Touch comes before the look-up so that the stamp taken there is the newer one.
    Touch();
    TYPEFACE* face = ResolveTypeface();
    if (face && face->custom)
        TypefaceChanged(face->name, face->reference_height);
    RescaleOnLoad(archive);
    // A missing typeface is no error: the default face stands in and the document's
    // warnings name it once, with its style.
    if (document && (!face || face->substituted))
        document->GetLoadWarnings().AddMissingTypeface(typeface_name, bold != 0, italic != 0);
}

ACTION* FONT::GetAction() const
{
    // The arguments are positional, so the null and the constant zeros hold places for those after
    // them. Rotation and skew go out as stored, so what cmd_font once added from a transform comes
    // back as plain numbers.
    return make_routine_action(
        cmd_font,
        {K_ARG(typeface_name), K_ARG::Null(), K_ARG(size), K_ARG(width), K_ARG(kerning), K_ARG(leading),
         K_ARG(int32_t(spacing)), K_ARG(int32_t(0)), K_ARG(int32_t(capitalization)), K_ARG(int32_t(ligature)),
         K_ARG(int32_t(0)), K_ARG(x_resolution), K_ARG(y_resolution), K_ARG(int32_t(filter)), K_ARG(character_list),
         K_ARG(int32_t(accent)), K_ARG(style_name), K_ARG(int32_t(filter_type)), K_ARG(filter_scale),
         K_ARG(int32_t(bold)), K_ARG(int32_t(italic)), K_ARG(rotate), K_ARG(skew), K_ARG(keyboard),
         K_ARG(int32_t(orientation)), K_ARG(int32_t(contextual_quotes))});
}

void register_font_classes()
{
    register_class_FONT();
}
