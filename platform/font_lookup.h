// The installed-font layer: families found by name through Fontconfig, TrueType faces
// read through FreeType and HarfBuzz. Every length it hands out is in units of 1/2048 em
// (the em that the typefaces work at), whatever the font's own units per em.
// Outlines come in GDI's GGO_NATIVE byte form, so that one parser serves every source.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace font_lookup
{
inline constexpr int em_units = 2048;

// A font file found for a family and style.
struct FONT_MATCH {
    QString file;
    int index = 0;      // face index inside the file
    QString family;     // the family Fontconfig answered with
};

// The file of (family, bold, italic). Fontconfig answers every query with some font; the
// answer counts only when its family is the one asked for (case-insensitive) or one that
// Fontconfig's alias rules put in its place ("Arial" gives Liberation Sans). The generic
// fallbacks (sans-serif and what follows) never count. Only TrueType outlines are taken.
bool find_font(const QString& family, bool bold, bool italic, FONT_MATCH* match);

// Members of an installed family: any of weight bold or more, any lighter, any upright.
struct FAMILY_STYLES {
    bool found = false;
    bool has_bold = false;
    bool has_regular = false;
    bool has_upright = false;
};
FAMILY_STYLES family_styles(const QString& family);

// The TrueType members of an installed family (exact name, case-insensitive), each style
// once, in Fontconfig's order.
struct FAMILY_MEMBER {
    QString style;
    bool bold = false;     // weight bold (700) or more
    bool italic = false;
};
std::vector<FAMILY_MEMBER> family_members(const QString& family);

// Every installed family with TrueType outlines, each once, sorted without regard to case.
QStringList installed_families();

// Whether the installed fonts are as they were when the configuration was read (no font
// folder or configuration file changed since; Fontconfig's clock has whole seconds).
bool fonts_up_to_date();
// When they are not, the configuration and the font list are read again (the system's
// "fonts changed" event); true when that happened.
bool rescan_fonts();

// Metrics of a face in 1/2048 em, as GDI reports them for a font made at height -2048.
struct FACE_METRICS {
    int32_t height = 0;             // ascent + descent (Windows ascent and descent of OS/2)
    int32_t ascent = 0;
    int32_t descent = 0;            // positive below the baseline
    int32_t external_leading = 0;
    int32_t underline_size = 0;     // the post table's thickness
    int32_t underline_position = 0; // the post table's position, negative below the baseline
    int32_t units_per_em = 0;       // the font's own units
};

struct KERNING_PAIR {
    uint16_t first = 0;
    uint16_t second = 0;
    int32_t amount = 0;   // 1/2048 em
};

// One face opened from a file. Not thread-safe; one owner at a time.
class FONT_FACE {
public:
    // Null with the reason in error when the file cannot be read as a scalable face.
    static std::unique_ptr<FONT_FACE> Open(const QString& file, int index, QString* error);
    ~FONT_FACE();
    FONT_FACE(const FONT_FACE&) = delete;
    FONT_FACE& operator=(const FONT_FACE&) = delete;

    const FACE_METRICS& Metrics() const;
    QString FamilyName() const;
    bool HasGlyph(uint32_t code) const;
    // The advance of a character, rounded to whole units; false when it has no glyph.
    bool Advance(uint32_t code, int32_t* advance) const;
    // The outline in GGO_NATIVE form (TTPOLYGONHEADER and TTPOLYCURVE records, 16.16
    // fixed point, y up); empty for a blank glyph or a character without one.
    std::vector<uint8_t> NativeOutline(uint32_t code) const;
    // True when the font has a horizontal kern table of format 0.
    bool HasKernTable() const;
    // The pairs of the kern table in character codes (each glyph pair once for every
    // character that maps to it), in table order; damaged tables give none.
    std::vector<KERNING_PAIR> KernTablePairs() const;
    // The pair adjustment of the font's GPOS kerning for two characters (0 when none).
    // HarfBuzz reads the tables it needs for it on the first question.
    int32_t PairAdjustment(uint32_t first, uint32_t second) const;
    // What HarfBuzz read for the pair adjustments (its copies of the layout tables and what
    // it built from them) goes; it is read again, from the open face, at the next question.
    void ReleaseShaping();

private:
    struct PRIVATE;
    explicit FONT_FACE(std::unique_ptr<PRIVATE> d);
    std::unique_ptr<PRIVATE> d;
};

// Reads the format-0 subtables of a raw kern table into glyph pairs. Every count and
// length is checked against the bytes; a damaged table gives false and no pairs.
struct GLYPH_KERNING {
    uint16_t left = 0;
    uint16_t right = 0;
    int16_t value = 0;
};
bool parse_kern_table(const uint8_t* bytes, size_t size, std::vector<GLYPH_KERNING>* pairs);

} // namespace font_lookup
