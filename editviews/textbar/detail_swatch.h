// The swatch of one detail of the current style (face, edge, shadow, underline, frame) as
// the text bar places it: it shows the detail's shader, is checked while the detail shows,
// switches it on and off, and hands it to the shader window. A plain SHADER_BUTTON does
// the drawing; everything the detail adds goes through these few functions, which the
// detail swatch class takes over once it is there.
#pragma once

#include <QString>
#include <cstdint>

class QWidget;
class SHADER_BUTTON;

// The five details in the bar's order, by their four-character tags.
inline constexpr uint32_t detail_swatch_tags[] = {
    0x66616365u, // 'face'
    0x65646720u, // 'edg '
    0x73686164u, // 'shad'
    0x756c696eu, // 'ulin'
    0x66726d20u, // 'frm '
};

SHADER_BUTTON* make_detail_swatch(uint32_t tag, QWidget* parent);
// 0 when none shows the detail, 1 when all do, 2 mixed: the selected nodes of the graphic
// when it has a selection, else the current style's look (a hidden detail does not show);
// 0 without a title document.
int detail_swatch_check(uint32_t tag);
// Shows the detail with the swatch's shader when it is not shown everywhere, else hides it.
void detail_swatch_toggle(SHADER_BUTTON* swatch, uint32_t tag);
// The swatch shows the current style's shader of the detail (the face's for an underline
// the style lacks), else what it showed last when that is newer than the look, else the
// detail's default.
void detail_swatch_refresh(SHADER_BUTTON* swatch, uint32_t tag);
// The detail's shader into the shader window: the swatch becomes its target when it can
// be one; false when it cannot (the window then stays as it is).
bool detail_swatch_edit(SHADER_BUTTON* swatch, uint32_t tag);
// "face", "edge", "shadow", "underline", "frame".
QString detail_swatch_name(uint32_t tag);
