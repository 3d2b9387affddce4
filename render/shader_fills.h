// The renderer's fill links of the shaders built here: ramps (their glyph's picture, placed
// at the ramp's pixel origin), keyholes and live video (no picture; the renderer cuts or
// blacks their details). Installed with the renderer; removing puts back what was there.
#pragma once

void install_shader_fills();
void remove_shader_fills();
