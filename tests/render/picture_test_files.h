// Pictures the texture and clip tests write for themselves: gradients whose every pixel
// tells where it stands, saved as Targa files by the program's own writer.
#pragma once

#include "core/kobj.h"

#include <QString>
#include <cstdint>

class FBUF;

// An opaque picture: red rises left to right, green top to bottom, blue with the seed.
FBUF* gradient_picture(int width, int height, int seed = 0);
// The picture saved as a 32-bit Targa (top row first as a disk file stores it).
void write_tga(const QString& path, const FBUF& picture);
// The same picture written as a Targa at the path; the path.
QString write_gradient_tga(const QString& path, int width, int height, int seed = 0);
// The picture's pixel at (x, y) as the gradient makes it.
uint32_t gradient_pixel(int x, int y, int width, int height, int seed);
