/*
 * Routes reads and writes of the "font" and "fontlist" system variables to whichever font link is
 * active, the installed one or the built-in default. The accessors ask for the link on each
 * access, so swapping links needs no reinstallation. The default link holds counted fonts and
 * makes a missing preset on its first read. Installing keeps the earlier accessors, which removal
 * puts back.
 */
#include "render/font_styles.h"

#include "core/fstring.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "render/font.h"

namespace
{
FONT_STYLE_LINK g_default;
FONT_STYLE_LINK* g_link = nullptr;

struct SAVED {
    bool installed = false;
    SYSVAR_ACCESSORS font;
    SYSVAR_ACCESSORS fontlist;
};
SAVED g_saved;

// The element a row's access names: its subscript, element 1 without one.
int preset_number(const SYSVAR_ROW* row)
{
    // Subscript 3 gives 3, while 0, 9 or a null row gives 1.
    return row && row->current >= 1 && row->current <= FONT_STYLE_LINK::preset_count ? row->current : 1;
}

void font_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_object(font_style_link().GetCurrentFont(), result);
}

int font_set(const KVAL& value, SYSVAR_ROW*)
{
    auto* font = dynamic_cast<FONT*>(k_object_or_null(value));
    // A value that is not a font is refused and the current font stays; fontlist_set instead
    // empties the preset.
    if (!font)
        return 0;
    font_style_link().SetCurrentFont(font);
    return 1;
}

void fontlist_get(KVAL& result, SYSVAR_ROW* row)
{
    k_set_object(font_style_link().GetPresetFont(preset_number(row)), result);
}

int fontlist_set(const KVAL& value, SYSVAR_ROW* row)
{
    font_style_link().SetPresetFont(preset_number(row), dynamic_cast<FONT*>(k_object_or_null(value)));
    return 1;
}
} // namespace

FONT_STYLE_LINK::~FONT_STYLE_LINK()
{
    Reset();
}

FONT* FONT_STYLE_LINK::GetCurrentFont()
{
    return m_current ? m_current : GetPresetFont(1);
}

void FONT_STYLE_LINK::SetCurrentFont(FONT* font)
{
    KOBJ* slot = m_current;
    KOBJ::SetPtr(slot, font);
    m_current = static_cast<FONT*>(slot);
}

FONT* FONT_STYLE_LINK::GetPresetFont(int n)
{
    if (n < 1 || n > preset_count)
        return nullptr;
    KOBJ* slot = m_presets[n - 1];
    if (!slot) {
        FONT_VALUES values;
        values.typeface = default_font_name();
        // Holds the new font until the slot has its own count.
        KPTR<FONT> made(cmd_font(values));
        KOBJ::SetPtr(slot, made.get());
        m_presets[n - 1] = static_cast<FONT*>(slot);
    }
    return m_presets[n - 1];
}

void FONT_STYLE_LINK::SetPresetFont(int n, FONT* font)
{
    if (n < 1 || n > preset_count)
        return;
    KOBJ* slot = m_presets[n - 1];
    KOBJ::SetPtr(slot, font);
    m_presets[n - 1] = static_cast<FONT*>(slot);
}

void FONT_STYLE_LINK::Reset()
{
    KOBJ* slot = m_current;
    // Each member is emptied before its font is released, so nothing run by the release can reach
    // the old pointer through it.
    m_current = nullptr;
    KOBJ::UnsetPtr(&slot);
    for (FONT*& preset : m_presets) {
        KOBJ* taken = preset;
        preset = nullptr;
        KOBJ::UnsetPtr(&taken);
    }
}

FONT_STYLE_LINK& font_style_link()
{
    return g_link ? *g_link : g_default;
}

FONT_STYLE_LINK* set_font_style_link(FONT_STYLE_LINK* link)
{
    FONT_STYLE_LINK* previous = g_link;
    // Kept as a raw pointer: a link must be replaced here before it is destroyed.
    g_link = link;
    return previous;
}

void install_font_style_variables()
{
    // A second install would save this file's own accessors as the earlier ones.
    if (g_saved.installed)
        return;
    g_saved.installed = true;
    g_saved.font = set_sysvar_accessors(u"font", {font_get, font_set, nullptr});
    g_saved.fontlist = set_sysvar_accessors(u"fontlist", {fontlist_get, fontlist_set, nullptr});
}

void remove_font_style_variables()
{
    // Runs even when nothing was installed, since the default link can hold fonts regardless.
    g_default.Reset();
    if (!g_saved.installed)
        return;
    restore_sysvar_accessors(u"fontlist", g_saved.fontlist);
    restore_sysvar_accessors(u"font", g_saved.font);
    g_saved = SAVED();
}
