// Where the picture shaders (textures and clips) meet the rest of the program: the
// renderer's texture and clip fills (render/render_fills.h), the title model's questions
// about textures (a replaceable texture and its new file; the file a texture shows) and
// picture import's texture glyphs. Installed and removed with the renderer.
#pragma once

#include <QString>

class KOBJ;

void install_picture_shaders();
void remove_picture_shaders();

// A texture whose name the title document's replace commands may change.
bool texture_is_replaceable(const KOBJ* shader);
// Gives a replaceable texture another picture file: its picture is made again.
void set_texture_file(KOBJ* shader, const QString& path);
// The picture file a texture shows; empty for a frame-buffer texture and other shaders.
QString texture_file_of(const KOBJ* shader);
