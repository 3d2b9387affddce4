#include "platform/font_lookup.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include <hb-ft.h>
#include <hb.h>

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace font_lookup
{
namespace
{
// Generic names end the part of a substituted family list that the caller asked for;
// what follows them is Fontconfig's own fallback.
bool is_generic_family(const QString& name)
{
    static const char* const generic[] = {"sans-serif", "serif", "monospace", "sans", "mono",
                                          "cursive", "fantasy", "emoji", "math", "system-ui"};
    for (const char* g : generic)
        if (name.compare(QLatin1String(g), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The current configuration. A rescan of the installed fonts replaces it, so no pointer to
// it is kept: Fontconfig's calls given null take a reference to the current one for the
// time of the call.
FcConfig* fc_config()
{
    static std::once_flag once;
    std::call_once(once, [] { FcInit(); });
    return nullptr;
}

QString fc_string(FcPattern* pattern, const char* object, int n = 0)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || !value)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(value));
}

bool is_truetype(FcPattern* pattern)
{
    const QString format = fc_string(pattern, FC_FONTFORMAT);
    FcBool outline = FcFalse;
    FcPatternGetBool(pattern, FC_OUTLINE, 0, &outline);
    return outline && format.compare(QLatin1String("TrueType"), Qt::CaseInsensitive) == 0;
}

// The families a request may be answered with: the asked one and those that the alias
// rules bind to it (strong or same binding, as the metric aliases do). Weakly bound
// families are Fontconfig's general fallback and never count.
QStringList accepted_families(const QString& family)
{
    QStringList accepted{family};
    FcPattern* pattern = FcPatternCreate();
    const QByteArray utf8 = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.constData()));
    FcConfigSubstitute(fc_config(), pattern, FcMatchPattern);
    FcValue value;
    FcValueBinding binding;
    for (int i = 0; FcPatternGetWithBinding(pattern, FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
        if (binding == FcValueBindingWeak || value.type != FcTypeString || is_generic_family(
                QString::fromUtf8(reinterpret_cast<const char*>(value.u.s))))
            continue;
        accepted << QString::fromUtf8(reinterpret_cast<const char*>(value.u.s));
    }
    FcPatternDestroy(pattern);
    return accepted;
}

int32_t scale_units(double units, int32_t units_per_em)
{
    return int32_t(std::lround(units * em_units / units_per_em));
}
} // namespace

bool find_font(const QString& family, bool bold, bool italic, FONT_MATCH* match)
{
    if (family.trimmed().isEmpty())
        return false;
    const QStringList accepted = accepted_families(family);
    FcPattern* pattern = FcPatternCreate();
    const QByteArray utf8 = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.constData()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(fc_config(), pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    // Walk the sorted answers and take the first TrueType face of an accepted family,
    // so that a family with one style still answers for the others (as GDI simulates).
    bool found = false;
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(fc_config(), pattern, FcFalse, nullptr, &result);
    if (set) {
        for (int i = 0; i < set->nfont && !found; ++i) {
            FcPattern* font = set->fonts[i];
            if (!is_truetype(font))
                continue;
            for (int n = 0;; ++n) {
                const QString name = fc_string(font, FC_FAMILY, n);
                if (name.isEmpty())
                    break;
                if (!accepted.contains(name, Qt::CaseInsensitive))
                    continue;
                found = true;
                if (match) {
                    match->file = fc_string(font, FC_FILE);
                    int index = 0;
                    FcPatternGetInteger(font, FC_INDEX, 0, &index);
                    match->index = index;
                    match->family = name;
                }
                break;
            }
        }
        FcFontSetDestroy(set);
    }
    FcPatternDestroy(pattern);
    return found && (!match || !match->file.isEmpty());
}

FAMILY_STYLES family_styles(const QString& family)
{
    FAMILY_STYLES styles;
    FONT_MATCH match;
    if (!find_font(family, false, false, &match))
        return styles;
    styles.found = true;
    FcPattern* pattern = FcPatternCreate();
    const QByteArray utf8 = match.family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.constData()));
    FcObjectSet* objects = FcObjectSetBuild(FC_WEIGHT, FC_SLANT, FC_FONTFORMAT, FC_OUTLINE, nullptr);
    FcFontSet* set = FcFontList(fc_config(), pattern, objects);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* font = set->fonts[i];
            if (!is_truetype(font))
                continue;
            int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(font, FC_SLANT, 0, &slant);
            if (weight >= FC_WEIGHT_BOLD)
                styles.has_bold = true;
            else
                styles.has_regular = true;
            if (slant == FC_SLANT_ROMAN)
                styles.has_upright = true;
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return styles;
}

std::vector<FAMILY_MEMBER> family_members(const QString& family)
{
    std::vector<FAMILY_MEMBER> members;
    if (family.isEmpty())
        return members;
    FcPattern* pattern = FcPatternCreate();
    const QByteArray utf8 = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.constData()));
    FcObjectSet* objects = FcObjectSetBuild(FC_STYLE, FC_WEIGHT, FC_SLANT, FC_FONTFORMAT, FC_OUTLINE, nullptr);
    FcFontSet* set = FcFontList(fc_config(), pattern, objects);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* font = set->fonts[i];
            if (!is_truetype(font))
                continue;
            int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(font, FC_SLANT, 0, &slant);
            FAMILY_MEMBER member{fc_string(font, FC_STYLE), weight >= FC_WEIGHT_BOLD, slant != FC_SLANT_ROMAN};
            bool seen = false;
            for (const FAMILY_MEMBER& m : members)
                seen = seen || (m.bold == member.bold && m.italic == member.italic && m.style == member.style);
            if (!seen)
                members.push_back(member);
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return members;
}

namespace
{
// The sort key of a family name: ASCII letters in lower case, anything beyond ASCII case
// folded, as UTF-8 (compared byte by byte, in the order of the characters).
QByteArray family_sort_key(const char* utf8)
{
    QByteArray key(utf8);
    for (char& c : key) {
        if (uchar(c) >= 0x80)
            return QString::fromUtf8(utf8).toCaseFolded().toUtf8();
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
    }
    return key;
}
} // namespace

QStringList installed_families()
{
    struct ENTRY {
        QByteArray key;
        const char* name;
    };
    std::vector<ENTRY> entries;
    // Fontconfig itself leaves out what is not a TrueType outline.
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(fc_config(), pattern, objects);
    QStringList families;
    if (set) {
        entries.reserve(size_t(set->nfont));
        for (int i = 0; i < set->nfont; ++i) {
            // The first family name is the font's own; later ones are localised forms.
            FcChar8* name = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) != FcResultMatch || !name || !*name)
                continue;
            const char* text = reinterpret_cast<const char*>(name);
            entries.push_back({family_sort_key(text), text});
        }
        // Sorted without regard to case; of names that differ only in case the first stays.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const ENTRY& a, const ENTRY& b) { return a.key < b.key; });
        families.reserve(qsizetype(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i)
            if (i == 0 || entries[i].key != entries[i - 1].key)
                families << QString::fromUtf8(entries[i].name);
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return families;
}

bool fonts_up_to_date()
{
    fc_config();
    return FcConfigUptoDate(nullptr) != FcFalse;
}

bool rescan_fonts()
{
    fc_config();
    if (FcConfigUptoDate(nullptr) != FcFalse)
        return false;
    return FcInitReinitialize() != FcFalse;
}

// --- the kern table -------------------------------------------------------------------

namespace
{
uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
} // namespace

bool parse_kern_table(const uint8_t* bytes, size_t size, std::vector<GLYPH_KERNING>* pairs)
{
    std::vector<GLYPH_KERNING> found;
    if (!bytes || size < 4)
        return false;
    // Version 0 (the OpenType form): u16 version, u16 table count. Apple's version 1 form
    // begins with a 32-bit 1.0 and is not read.
    if (be16(bytes) != 0)
        return false;
    const unsigned tables = be16(bytes + 2);
    size_t offset = 4;
    for (unsigned t = 0; t < tables; ++t) {
        if (size - offset < 6)
            return false;
        const uint8_t* sub = bytes + offset;
        const size_t length = be16(sub + 2);
        const unsigned coverage = be16(sub + 4);
        const unsigned format = coverage >> 8;
        const bool horizontal = coverage & 1;
        const bool minimum = coverage & 2;
        const bool cross = coverage & 4;
        size_t used = length;
        if (format == 0) {
            if (size - offset < 14)
                return false;
            const size_t count = be16(sub + 6);
            const size_t needed = 14 + count * 6;
            if (size - offset < needed)
                return false;
            // The u16 length wraps for large tables; the pair count is what holds.
            used = needed;
            if (horizontal && !minimum && !cross) {
                for (size_t i = 0; i < count; ++i) {
                    const uint8_t* p = sub + 14 + i * 6;
                    found.push_back({be16(p), be16(p + 2), int16_t(be16(p + 4))});
                }
            }
        } else if (used < 6 || size - offset < used) {
            return false;
        }
        offset += used;
    }
    if (pairs)
        *pairs = std::move(found);
    return true;
}

// --- faces ----------------------------------------------------------------------------

struct FONT_FACE::PRIVATE {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* hb_font = nullptr;
    FACE_METRICS metrics;
    std::vector<uint8_t> kern_bytes;
    bool has_kern = false;

    ~PRIVATE()
    {
        if (hb_font)
            hb_font_destroy(hb_font);
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }

    FT_UInt Glyph(uint32_t code) const { return FT_Get_Char_Index(face, code); }
    double Scale() const { return double(em_units) / metrics.units_per_em; }
    // HarfBuzz's font over the FreeType face, made on first use: it copies the layout
    // tables it reads, so a face that never needs them does not hold them.
    hb_font_t* HarfBuzz()
    {
        if (!hb_font) {
            hb_face_t* hb_face = hb_ft_face_create_referenced(face);
            hb_font = hb_font_create(hb_face);
            hb_face_destroy(hb_face);
            hb_font_set_scale(hb_font, em_units, em_units);
        }
        return hb_font;
    }
};

FONT_FACE::FONT_FACE(std::unique_ptr<PRIVATE> data) : d(std::move(data)) {}
FONT_FACE::~FONT_FACE() = default;

std::unique_ptr<FONT_FACE> FONT_FACE::Open(const QString& file, int index, QString* error)
{
    auto data = std::make_unique<PRIVATE>();
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return std::unique_ptr<FONT_FACE>();
    };
    if (FT_Init_FreeType(&data->library) != 0)
        return fail(QStringLiteral("FreeType could not start"));
    const QByteArray path = QFile::encodeName(file);
    if (FT_New_Face(data->library, path.constData(), index, &data->face) != 0)
        return fail(QStringLiteral("Could not open font file %1").arg(file));
    FT_Face face = data->face;
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0)
        return fail(QStringLiteral("Font %1 has no outlines").arg(file));
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);

    FACE_METRICS& m = data->metrics;
    m.units_per_em = face->units_per_EM;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    // GDI's text metrics come from the Windows ascent and descent of OS/2; the external
    // leading is what the hhea line gap adds beyond them.
    double ascent = face->ascender, descent = -double(face->descender);
    if (os2 && os2->version != 0xFFFF && (os2->usWinAscent || os2->usWinDescent)) {
        ascent = os2->usWinAscent;
        descent = os2->usWinDescent;
    }
    double leading = 0;
    if (hhea) {
        leading = hhea->Line_Gap - ((ascent + descent) - (hhea->Ascender - hhea->Descender));
        leading = std::max(0.0, leading);
    }
    m.ascent = scale_units(ascent, m.units_per_em);
    m.descent = scale_units(descent, m.units_per_em);
    m.height = m.ascent + m.descent;
    m.external_leading = scale_units(leading, m.units_per_em);
    // FreeType's own underline position is moved by half the thickness; GDI reports the
    // post table's value as it stands.
    if (post) {
        m.underline_size = scale_units(post->underlineThickness, m.units_per_em);
        m.underline_position = scale_units(post->underlinePosition, m.units_per_em);
    } else {
        m.underline_size = scale_units(face->underline_thickness, m.units_per_em);
        m.underline_position = scale_units(face->underline_position, m.units_per_em);
    }

    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) == 0 && length > 0) {
        data->kern_bytes.resize(length);
        if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, data->kern_bytes.data(), &length) == 0) {
            std::vector<GLYPH_KERNING> pairs;
            data->has_kern = parse_kern_table(data->kern_bytes.data(), data->kern_bytes.size(), &pairs)
                             && !pairs.empty();
        }
    }
    return std::unique_ptr<FONT_FACE>(new FONT_FACE(std::move(data)));
}

const FACE_METRICS& FONT_FACE::Metrics() const { return d->metrics; }

QString FONT_FACE::FamilyName() const
{
    return d->face->family_name ? QString::fromUtf8(d->face->family_name) : QString();
}

bool FONT_FACE::HasGlyph(uint32_t code) const { return d->Glyph(code) != 0; }

bool FONT_FACE::Advance(uint32_t code, int32_t* advance) const
{
    const FT_UInt glyph = d->Glyph(code);
    if (glyph == 0 || FT_Load_Glyph(d->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0)
        return false;
    if (advance)
        *advance = scale_units(double(d->face->glyph->advance.x), d->metrics.units_per_em);
    return true;
}

namespace
{
// GGO_NATIVE writer: little-endian records of 16.16 fixed values.
class NATIVE_WRITER {
public:
    explicit NATIVE_WRITER(double scale) : m_scale(scale) {}
    std::vector<uint8_t> bytes;

    void U16(uint16_t v)
    {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void Fixed(double units)
    {
        // FIXED: u16 fraction, then i16 integer part (together a 32-bit 16.16 value).
        const double v = units * m_scale;
        U32(uint32_t(int32_t(std::lround(v * 65536.0))));
    }
    void Point(const FT_Vector& p)
    {
        Fixed(double(p.x));
        Fixed(double(p.y));
    }
    void PatchU32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    }

private:
    double m_scale;
};

} // namespace

std::vector<uint8_t> FONT_FACE::NativeOutline(uint32_t code) const
{
    const FT_UInt glyph = d->Glyph(code);
    if (glyph == 0 || FT_Load_Glyph(d->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0)
        return {};
    FT_GlyphSlot slot = d->face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return {};
    const FT_Outline& outline = slot->outline;
    // Points are doubled so that the implied on-curve midpoints stay integers; the writer
    // halves them again.
    NATIVE_WRITER writer(d->Scale() / 2.0);
    int first = 0;
    for (int c = 0; c < outline.n_contours; ++c) {
        const int last = outline.contours[c];
        if (last < first || last >= outline.n_points)
            return {};
        const int n = last - first + 1;
        auto pt = [&](int i) {
            const FT_Vector& v = outline.points[first + ((i % n) + n) % n];
            return FT_Vector{v.x * 2, v.y * 2};
        };
        auto on = [&](int i) { return (FT_CURVE_TAG(outline.tags[first + ((i % n) + n) % n]) == FT_CURVE_TAG_ON); };
        auto cubic = [&](int i) {
            return FT_CURVE_TAG(outline.tags[first + ((i % n) + n) % n]) == FT_CURVE_TAG_CUBIC;
        };
        if (n < 2) {
            first = last + 1;
            continue;
        }
        // Start at an on-curve point; a contour of control points only starts at the
        // midpoint of its first two.
        int start = -1;
        for (int i = 0; i < n; ++i)
            if (on(i)) {
                start = i;
                break;
            }
        FT_Vector start_point;
        if (start >= 0) {
            start_point = pt(start);
        } else {
            const FT_Vector a = pt(0), b = pt(1);
            start_point = FT_Vector{(a.x + b.x) / 2, (a.y + b.y) / 2};
        }
        const size_t header_at = writer.bytes.size();
        writer.U32(0);   // cb, patched below
        writer.U32(24);  // TT_POLYGON_TYPE
        writer.Point(start_point);

        // Records: runs of on-curve points as lines, runs ending at an on-curve point
        // through control points as quadratic splines.
        const int begin = start >= 0 ? start + 1 : 1;
        const int count = n;   // every point once, ending back at the start
        std::vector<FT_Vector> run;
        int run_type = 0;   // 1 line, 2 qspline
        auto flush = [&] {
            if (run.empty())
                return;
            writer.U16(uint16_t(run_type));
            writer.U16(uint16_t(run.size()));
            for (const FT_Vector& p : run)
                writer.Point(p);
            run.clear();
        };
        bool ok = true;
        for (int k = 0; k < count; ++k) {
            const int i = begin + k;
            const bool is_last = (k == count - 1);
            if (cubic(i)) {
                ok = false;
                break;
            }
            FT_Vector p = pt(i);
            if (start < 0 && is_last) {
                // Back to the synthetic start: the last control ends at it.
                if (run_type != 2)
                    flush();
                run_type = 2;
                run.push_back(p);
                run.push_back(start_point);
                flush();
                break;
            }
            if (on(i)) {
                if (run_type == 2) {
                    run.push_back(p);
                    flush();
                    run_type = 0;
                    continue;
                }
                // A line back to the start is implied by the closing point; leave it out.
                if (is_last && start >= 0)
                    break;
                run_type = 1;
                run.push_back(p);
            } else {
                if (run_type == 1)
                    flush();
                run_type = 2;
                run.push_back(p);
                if (is_last && start >= 0) {
                    // Back to the start point: the spline ends there.
                    run.push_back(start_point);
                    flush();
                }
            }
        }
        if (!ok)
            return {};
        flush();
        writer.PatchU32(header_at, uint32_t(writer.bytes.size() - header_at));
        first = last + 1;
    }
    return writer.bytes;
}

bool FONT_FACE::HasKernTable() const { return d->has_kern; }

std::vector<KERNING_PAIR> FONT_FACE::KernTablePairs() const
{
    std::vector<KERNING_PAIR> result;
    std::vector<GLYPH_KERNING> pairs;
    if (!d->has_kern || !parse_kern_table(d->kern_bytes.data(), d->kern_bytes.size(), &pairs))
        return result;
    // Glyphs back to the characters (16-bit codes) that map to them.
    std::unordered_multimap<FT_UInt, uint16_t> chars;
    FT_UInt glyph = 0;
    for (FT_ULong code = FT_Get_First_Char(d->face, &glyph); glyph != 0 && code <= 0xFFFF;
         code = FT_Get_Next_Char(d->face, code, &glyph))
        chars.emplace(glyph, uint16_t(code));
    for (const GLYPH_KERNING& pair : pairs) {
        const auto lefts = chars.equal_range(pair.left);
        const auto rights = chars.equal_range(pair.right);
        for (auto l = lefts.first; l != lefts.second; ++l)
            for (auto r = rights.first; r != rights.second; ++r)
                result.push_back({l->second, r->second, scale_units(pair.value, d->metrics.units_per_em)});
    }
    return result;
}

int32_t FONT_FACE::PairAdjustment(uint32_t first, uint32_t second) const
{
    const FT_UInt g1 = d->Glyph(first), g2 = d->Glyph(second);
    if (g1 == 0 || g2 == 0)
        return 0;
    hb_buffer_t* buffer = hb_buffer_create();
    const uint32_t text[2] = {first, second};
    hb_buffer_add_utf32(buffer, text, 2, 0, 2);
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    // Kerning alone: the substitutions that could merge or replace the two glyphs are off.
    hb_feature_t features[6];
    const char* const settings[] = {"kern=1", "liga=0", "clig=0", "calt=0", "dlig=0", "rlig=0"};
    for (int i = 0; i < 6; ++i)
        hb_feature_from_string(settings[i], -1, &features[i]);
    // HarfBuzz reads the tables itself (its OpenType functions), scaled to 2048 to the em.
    hb_font_t* font = d->HarfBuzz();
    hb_shape(font, buffer, features, 6);
    int32_t adjustment = 0;
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
    if (count == 2 && info[0].codepoint == g1 && info[1].codepoint == g2) {
        const hb_position_t nominal = hb_font_get_glyph_h_advance(font, g1);
        adjustment = pos[0].x_advance - nominal + pos[1].x_offset;
    }
    hb_buffer_destroy(buffer);
    return adjustment;
}

void FONT_FACE::ReleaseShaping()
{
    if (d->hb_font)
        hb_font_destroy(d->hb_font);
    d->hb_font = nullptr;
}

} // namespace font_lookup
