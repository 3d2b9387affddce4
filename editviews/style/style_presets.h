// The eight style presets as the current style and the system variables reach them. The
// presets document installs its own; the default keeps the presets itself, each made
// from its default text on first use.
#pragma once

#include "core/kobj.h"

class FONT;
class LOOK;

class STYLE_PRESETS_LINK {
public:
    static constexpr int preset_count = 8;

    virtual ~STYLE_PRESETS_LINK();
    // n from 1 to 8; null outside.
    virtual FONT* GetFont(int n);
    virtual LOOK* GetLook(int n);
    // Null empties the preset (the next read makes its default again).
    virtual void SetFont(int n, FONT* font);
    virtual void SetLook(int n, LOOK* look);
    // Lets go of every preset the default keeps.
    virtual void Reset();

private:
    KPTR<FONT> m_fonts[preset_count];
    KPTR<LOOK> m_looks[preset_count];
};

// The installed presets (the default when none is installed); the setter returns the
// previous one. Not owned.
STYLE_PRESETS_LINK& style_presets_link();
STYLE_PRESETS_LINK* set_style_presets_link(STYLE_PRESETS_LINK* link);

// A new default of preset n (1 to 8), made from its default text; null outside 1-8 or
// without the command language.
KPTR<FONT> make_default_preset_font(int n);
KPTR<LOOK> make_default_preset_look(int n);
