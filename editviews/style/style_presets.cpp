/*
 * Keeps a font and a look for each preset number and fills an empty slot by running that preset's
 * text through the command interpreter. A getter checks the number and reads its slot; when the
 * slot is empty it calls the matching make function, which takes the text from a table and turns
 * it into an object. Setters and Reset change only the slots, so the next read finds either the
 * stored object or makes the default again. Callers get the presets through style_presets_link,
 * which prefers the installed object to the static one.
 */
#include "editviews/style/style_presets.h"

#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kval.h"
#include "model/look.h"
#include "render/font.h"

namespace
{
// The default texts of the style presets, by number.
constexpr const char16_t* preset_font_texts[STYLE_PRESETS_LINK::preset_count] = {
    u"font", u"font", u"font rotate=20. skew=20.", u"font", u"font -bold", u"font", u"font", u"font",
};
// Indexed by preset number less one, like the font texts. Neighbouring literals join into one
// string and only a comma ends a preset, so a lost comma would merge two presets, move the later
// ones down and leave the last entry null.
constexpr const char16_t* preset_look_texts[STYLE_PRESETS_LINK::preset_count] = {
    u"look (face @white)",
    u"look (face (hsv 0. 0. 0.) priority=41. export=merged) (edge (hsv 0. 0. 92.) 7. size=6. priority=42.)",
    u"look (edge (hsv 0. 0. 92.) type=outer size=1.) (shadow (ramp (hsv 0. 0. 60.) (hsv 0. 0. 18.) "
    u"(hsv 0. 0. 18.) (hsv 0. 0. 60.) -hilite_enabled hilitedirection=106. hilitethickness=7. "
    u"hilitecolor=(hsv 0. 0. 84.)) type=deep distance=4.) (face (ramp (hsv 0. 100. 74.8) (hsv 0. 100. 74.8) "
    u"(hsv 242. 51. 27.) (hsv 242. 51. 27.) hilitedirection=106. hilitethickness=7. hilitecolor=(hsv 0. 0. 84.1)) "
    u"priority=41.) (shadow blur=8. distance=23. priority=42.)",
    u"look (face (ramp (hsv 0. 0. 45.) (hsv 0. 0. 78.) (hsv 0. 0. 78.) (hsv 0. 0. 45.) -hilite_enabled "
    u"hilitedirection=31. hilitethickness=42. hilitecolor=(hsv 0. 0. 94.))) (edge (ramp (hsv 0. 0. 60.) "
    u"(hsv 0. 0. 18.) (hsv 0. 0. 18.) (hsv 0. 0. 60.) -hilite_enabled hilitedirection=106. hilitethickness=7. "
    u"hilitecolor=(hsv 0. 0. 90.)) size=1. priority=31.) (shadow (hsv 0. 0. 0. 60.))",
    u"look (edge (hsv 0. 0. 92.) type=outer size=1.) (edge (hsv 242.2 68.2 75.3) 6. priority=31.)",
    u"look (face (hsv 0. 0. 0.)) (shadow (hsv 0. 0. 98.1) direction=300. distance=1.) (shadow (hsv 0. 0. 0. 39.) "
    u"4. distance=3. priority=41.) (frame (ramp (hsv 0. 0. 80.) (hsv 0. 0. 80. 0.) (hsv 0. 0. 80.) "
    u"(hsv 0. 0. 80. 0.) hilitedirection=106. hilitethickness=7. hilitecolor=(hsv 0. 0. 84.1) group=word) "
    u"height=64.) (underline (hsv 6.7 94.4 92.) height=26. width=19. offset=3. priority=51.)",
    u"look (face (hsv 0. 0. 0.)) (shadow (hsv 0. 0. 92.) direction=300. distance=2.) (shadow (hsv 0. 0. 0. 50.) "
    u"4. distance=3. priority=41.) (frame (ramp (hsv 43.7 34. 100.) (hsv 43.7 73.8 83.2) (hsv 43.7 73.8 83.2) "
    u"(hsv 37.3 100. 63.6) hilitedirection=106. hilitethickness=7. hilitecolor=(hsv 0. 0. 84.1) group=word) "
    u"shape=round height=65. vtoffset=1.) (edge (ramp (hsv 37.3 54. 97.2) (hsv 37.3 100. 77.6) "
    u"(hsv 37.3 100. 77.6) (hsv 37.3 100. 100.) hilitedirection=106. hilitethickness=7. "
    u"hilitecolor=(hsv 0. 0. 84.1) group=row) shape=square size=2. priority=51.)",
    u"look (face (ramp (hsv 37.3 100. 82.2) (hsv 37.3 100. 82.2) (hsv 37.3 28. 94.4) (hsv 37.3 28. 94.4) "
    u"hilitedirection=106. hilitethickness=7. hilitecolor=(hsv 0. 0. 84.1))) (edge (ramp (hsv 37.3 72. 67.3) "
    u"(hsv 37.3 72. 67.3) (hsv 37.3 72. 67.3) (hsv 37.3 72. 67.3) -hilite_enabled hilitedirection=106. "
    u"hilitethickness=12. hilitecolor=(hsv 37.3 22. 93.5)) size=2.) (shadow (hsv 0. 0. 0. 50.) direction=300. "
    u"distance=15.)",
};

// Serves whenever g_presets is null. Its slots start empty, so no text is run while statics are
// being built.
STYLE_PRESETS_LINK g_default_presets;
STYLE_PRESETS_LINK* g_presets = nullptr;

// The object a default text makes, when it is of the class; null without the language.
template <class T>
T* object_of_default_text(const QString& text)
{
    // The getter's slot then stays empty, and a later read tries again once the language is there.
    if (!command_index())
        return nullptr;
    QString error;
    const KVAL* result = execute_command_guarded(text, error);
    // A missing result, an error text or an object of another class all come out as null: a font
    // text asked for as a LOOK fails the cast.
    T* object = result && error.isEmpty() ? dynamic_cast<T*>(k_object_or_null(*result)) : nullptr;
    return object;
}
} // namespace

STYLE_PRESETS_LINK::~STYLE_PRESETS_LINK() = default;

FONT* STYLE_PRESETS_LINK::GetFont(int n)
{
    if (n < 1 || n > preset_count)
        return nullptr;
    // A reference, so that the assignment below fills the member itself: preset 1 is slot 0,
    // preset 8 is slot 7.
    KPTR<FONT>& slot = m_fonts[n - 1];
    if (!slot)
        slot = make_default_preset_font(n);
    // The slot goes on holding the object; SetFont or Reset may let go of it later.
    return slot.get();
}

LOOK* STYLE_PRESETS_LINK::GetLook(int n)
{
    if (n < 1 || n > preset_count)
        return nullptr;
    KPTR<LOOK>& slot = m_looks[n - 1];
    if (!slot)
        slot = make_default_preset_look(n);
    return slot.get();
}

void STYLE_PRESETS_LINK::SetFont(int n, FONT* font)
{
    if (n < 1 || n > preset_count)
        return;
    m_fonts[n - 1] = font;
    // Later edits of the current style never reach a preset.
    m_fonts[n - 1].CopyOnWrite();
}

void STYLE_PRESETS_LINK::SetLook(int n, LOOK* look)
{
    if (n < 1 || n > preset_count)
        return;
    m_looks[n - 1] = look;
    // Works on what the slot holds, so it has to follow the assignment, as for the font.
    m_looks[n - 1].CopyOnWrite();
}

void STYLE_PRESETS_LINK::Reset()
{
    for (KPTR<FONT>& font : m_fonts)
        font.Reset();
    for (KPTR<LOOK>& look : m_looks)
        look.Reset();
}

STYLE_PRESETS_LINK& style_presets_link()
{
    return g_presets ? *g_presets : g_default_presets;
}

STYLE_PRESETS_LINK* set_style_presets_link(STYLE_PRESETS_LINK* link)
{
    // The caller can hand the previous pointer back later to undo its installation; null brings
    // the default back.
    STYLE_PRESETS_LINK* previous = g_presets;
    g_presets = link;
    return previous;
}


KPTR<FONT> make_default_preset_font(int n)
{
    // Checked here too, since this is callable without GetFont and n - 1 would otherwise index
    // outside the table.
    if (n < 1 || n > STYLE_PRESETS_LINK::preset_count)
        return KPTR<FONT>();
    return KPTR<FONT>(object_of_default_text<FONT>(QString::fromUtf16(preset_font_texts[n - 1])));
}

KPTR<LOOK> make_default_preset_look(int n)
{
    if (n < 1 || n > STYLE_PRESETS_LINK::preset_count)
        return KPTR<LOOK>();
    return KPTR<LOOK>(object_of_default_text<LOOK>(QString::fromUtf16(preset_look_texts[n - 1])));
}
