// FONT: the sized and styled use of a typeface that letters, styles and presets hold:
// typeface name with bold and italic, size, width, extra kerning and leading, rotation
// and skew, spacing, capitalisation, ligatures, contextual quotes, the rendering filter,
// the keyboard layout and typing orientation, and optionally the style file whose
// pre-rendered glyph set it stands for. It resolves its TYPEFACE lazily (keyed by change
// serials) and answers the metric questions of text layout in world units.
//
// Made by the command `font` (detail_commands.cpp). The look of a pre-rendered set and
// the keyboard layouts come through FONT_HOOKS, filled by the parts built later.
#pragma once

#include "core/geometry.h"
#include "core/kobj.h"
#include "core/rescalable.h"
#include "klang/action.h"
#include "render/glyph.h"

#include <QString>
#include <cstdint>

class TYPEFACE;

// The size of a font that is given none: one text line (the world height over 6).
double default_font_size();

// The values of the `font` command, in its parameter order.
struct FONT_VALUES {
    QString typeface;
    KOBJ* xform = nullptr;   // a TFORM whose rotation and skew add to rotate and skew
    double size = default_font_size();
    double width = 100.0;
    double kerning = 0.0;
    double leading = 0.0;
    int32_t spacing = 0;
    int32_t small_cap = 0;   // ignored
    int32_t capitalization = 0;
    int32_t ligature = 0;
    int32_t capsize = 0;     // ignored
    int32_t x_resolution = 1;
    int32_t y_resolution = 1;
    int32_t filter = 1;
    QString character_list;
    int32_t accent = 0;
    QString style_name;
    int32_t filter_type = 3;
    int32_t filter_scale = 50;
    int32_t bold = 0;
    int32_t italic = 0;
    double rotate = 0.0;
    double skew = 0.0;
    QString keyboard;
    int32_t orientation = 1;
    int32_t contextual_quotes = 0;
};

enum FONT_CAPITALIZATION : uint8_t {
    font_caps_normal = 0,
    font_caps_smallcaps = 1,
    font_caps_allcaps = 2,
    font_caps_allsmalls = 3,
    font_caps_words = 4,
};

class FONT : public KOBJ, public RESCALABLE {
    DECLARE_KCLASS(FONT)

public:
    // What an archive fills.
    FONT();
    explicit FONT(const FONT_VALUES& values);
    // Every field but the reserved reference; the look is cloned when set.
    FONT(const FONT& other);
    // The same fields into this font, which keeps its identity (an edit in place).
    FONT& operator=(const FONT& other);
    ~FONT() override;

    QString style_name;
    QString typeface_name;
    double size = 1.0;
    double reference_height = 0.0;
    double kerning = 0.0;
    double leading = 0.0;
    int32_t x_resolution = 1;
    int32_t y_resolution = 1;
    double width = 100.0;
    double rotate = 0.0;
    double skew = 0.0;
    uint8_t accent = 0;
    uint8_t bold = 0;
    uint8_t italic = 0;
    uint8_t small_caps = 0;
    uint8_t capitalization = 0;
    uint8_t spacing = 0;
    uint8_t orientation = 1;
    uint8_t ligature = 0;
    uint8_t contextual_quotes = 0;
    uint8_t filter = 1;
    uint8_t filter_type = 3;
    int32_t filter_scale = 50;
    QString character_list;
    QString keyboard;
    int32_t keyboard_id = 0;
    int32_t prerendered = 0;

    // ---- setters (each touches the font, but SetKeyboard) ----
    void SetBold(bool on);
    void SetItalic(bool on);
    // Small caps and capitalization both 1, or both 0.
    void SetSmallCap(bool on);
    void SetSize(double new_size);
    // Stores the name, resolves and applies the face rule to bold and italic.
    void SetTypeface(const QString& name);
    // Stores the name and its hexadecimal value (0 when it is not one).
    void SetKeyboard(const QString& name);

    // ---- typeface and metrics ----
    TYPEFACE* ResolveTypeface();
    TYPEFACE* Typeface();   // resolves when stale
    double GetCapHeight();
    double GetXHeight();
    double GetDescent();
    double GetSpaceWidth();
    double GetTypefaceScale();
    double GetScaleX();
    double GetScaleY();
    double GetSpaceScaled();
    double GetCapHeightSize();
    const XFORM_PARAMS& GetTransform();
    bool HasChar(char16_t code);
    uint8_t GetOrientation() const { return orientation; }

    // ---- comparison ----
    bool SameGlyphs(const FONT& other) const;
    bool IsEquivalent(const KOBJ* other) const override;
    bool IsSimilar(const KOBJ* other) const override;

    // The look of a pre-rendered glyph set (counted); null when none.
    KOBJ* Look() const { return m_look == KOBJ::no_object ? nullptr : m_look; }
    void SetLook(KOBJ* look);
    bool UsesPrerenderedGlyphs();

    // ---- the glyph cache ----
    // The font as the source of cached letter glyphs.
    GLYPH_MEMORY_OBJECT* GetGlyphMemory() { return &m_glyph_memory; }
    // With the look in the look slot for the question: 1 when the cache's entry for this
    // font's style is not a glyph set read from the style file (0 without a style name).
    int FindCachedGlyphs(KOBJ* look);
    // The same entry's stored_glyphs flag; the look slot is empty afterwards.
    int GetCachedGlyphCount(KOBJ* look);
    // The font of the style file (".sty") with the style's look, on the temporary list;
    // null when the name is not a style file or it cannot be read.
    FONT* LoadStyleFont();

    // ---- archive ----
    // 5 with contextual quotes or capitalization 2..4; 3 for a custom typeface with a
    // reference height; else 2.
    uint16_t GetStoreSchema() const;
    void Serialize(ARCHIVE& archive) override;
    ACTION* GetAction() const override;
    KOBJ* Clone() const override;
    RESCALABLE* GetRescalable() override { return this; }
    bool IsSharable(SERIAL_OBJECT*) const override { return true; }

    // ---- rescaling ----
    void Rescale(double factor) override;
    void TypefaceChanged(const QString& typeface, double reference_height) override;
    void* GetOwner() override { return static_cast<KOBJ*>(this); }
    void CapSizeChanged(int32_t cap_size) override;

private:
    // What the glyph cache asks of a font.
    class GLYPH_SOURCE : public GLYPH_MEMORY_OBJECT {
    public:
        explicit GLYPH_SOURCE(FONT& font) : m_font(font) {}
        GLYPH_MEMORY_OBJECT* LoadStyleSource() override;
        QString GetStyleName() const override { return m_font.style_name; }
        KOBJ* GetOwner() override { return &m_font; }
        GLYPH_MEMORY_OBJECT* CloneForCache() override;
        void CheckSource() override;

    private:
        FONT& m_font;
    };

    void ApplyFaceRule();
    bool TypefaceStale() const;
    void UpdateScale();

    KOBJ* m_reserved = nullptr;
    KOBJ* m_look = nullptr;
    KOBJ* m_typeface = nullptr;
    XFORM_PARAMS m_transform;
    uint32_t m_typeface_stamp = 0;
    uint32_t m_scale_stamp = 0;
    double m_scale_x = 1.0;
    double m_scale_y = 1.0;
    GLYPH_SOURCE m_glyph_memory{*this};
};

// The `font` command: adds the xform's rotation and skew, ignores small_cap and capsize.
FONT* cmd_font(const FONT_VALUES& values);

// What fonts need of the parts built later.
struct FONT_HOOKS {
    // The current keyboard layout's name (eight hexadecimal digits).
    QString (*current_keyboard)() = nullptr;
    // True when a layout can be loaded for the name.
    bool (*keyboard_loadable)(const QString& name) = nullptr;
    // LOOK similarity (the title model's looks).
    bool (*look_similar)(const KOBJ* a, const KOBJ* b) = nullptr;
    // The global style-change stamp of the style documents.
    uint32_t (*style_change_stamp)() = nullptr;
    // The font of a style file with the style's look in its look slot (the style
    // document reads it); null when the file cannot be read.
    FONT* (*load_style_font)(const QString& path) = nullptr;
};
void set_font_hooks(const FONT_HOOKS& hooks);
const FONT_HOOKS& font_hooks();

// Without hooks: "00000409", and any name of eight hexadecimal digits is loadable.
QString font_current_keyboard_name();
bool font_keyboard_loadable(const QString& name);
// Twice the world height at most (and at least its negative).
double limit_font_size(double size);
