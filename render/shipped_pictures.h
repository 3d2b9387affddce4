// The program's own stand-in pictures: "txtr_not_found.tga", which takes the place of a
// replaceable texture whose picture cannot be had, and "clip_not_found.tga", the still of
// a role matte whose clip is missing; and the eight textures of the preset looks. A picture of either name in the graphic folder or on
// the graphic search path is used first; the program's own copies stand after them, in
// the program's data folder, written there the first time they are asked for.
#pragma once

#include <QString>

class FBUF;

inline constexpr char16_t txtr_not_found_name[] = u"txtr_not_found.tga";
inline constexpr char16_t clip_not_found_name[] = u"clip_not_found.tga";
// The textures the preset looks are filled with: stripes, checks, rings, waves, dots,
// bricks, marble and wood grain.
inline constexpr const char16_t* look_texture_names[] = {
    u"tex_stripes.tga", u"tex_checks.tga", u"tex_rings.tga", u"tex_waves.tga",
    u"tex_dots.tga",    u"tex_bricks.tga", u"tex_marble.tga", u"tex_grain.tga",
};

// The path of the program's own copy of a picture of that file name (compared without
// regard to case), written when it is not there; empty for any other name or when it
// cannot be written.
QString shipped_picture_path(const QString& file_name);
// The folder the copies are kept in.
QString shipped_picture_folder();
// The picture itself (on the temporary list); null for another name.
FBUF* make_shipped_picture(const QString& file_name);
