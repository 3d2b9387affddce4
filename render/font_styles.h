// The current style's font and the eight preset fonts as the command language reaches
// them ("@font", "@fontlist"). They live in the style and presets documents, which install
// their own FONT_STYLE_LINK; until then the default keeps them itself: preset fonts made
// from the font command's defaults on first use, the current style's font preset 1's
// unless one was set.
#pragma once

class FONT;

class FONT_STYLE_LINK {
public:
    static constexpr int preset_count = 8;

    virtual ~FONT_STYLE_LINK();
    virtual FONT* GetCurrentFont();
    virtual void SetCurrentFont(FONT* font);
    // n from 1 to 8.
    virtual FONT* GetPresetFont(int n);
    // Null empties the preset (the next read makes a default font again).
    virtual void SetPresetFont(int n, FONT* font);
    // Lets go of every font the default keeps.
    virtual void Reset();

private:
    FONT* m_current = nullptr;                   // counted
    FONT* m_presets[preset_count] = {};          // counted
};

FONT_STYLE_LINK& font_style_link();
// Installs a link (null: the default); returns the previous one. Not owned.
FONT_STYLE_LINK* set_font_style_link(FONT_STYLE_LINK* link);

void install_font_style_variables();
void remove_font_style_variables();
