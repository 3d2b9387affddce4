/*
 * Each pixel is computed from its position, the size and the seed alone, so a test can work out
 * what a written file should hold without keeping the picture.
 */
#include "picture_test_files.h"

#include "fileio/targa.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <gtest/gtest.h>

uint32_t gradient_pixel(int x, int y, int width, int height, int seed)
{
    // The divisor is at least 1, so a picture one pixel wide gets red 0, not a division by zero.
    const uint32_t red = uint32_t(x * 255 / std::max(width - 1, 1));
    const uint32_t green = uint32_t(y * 255 / std::max(height - 1, 1));
    // Blue wraps at 256; seed 1 at (16, 8) gives 40 + (2 + 1) * 3 = 49.
    const uint32_t blue = uint32_t((seed * 40 + (x / 8 + y / 8) * 3) & 255);
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

FBUF* gradient_picture(int width, int height, int seed)
{
    auto* picture = new FBUF(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture->SetPixel(x, y, gradient_pixel(x, y, width, height, seed));
    return picture;
}

void write_tga(const QString& path, const FBUF& picture)
{
    DISK_FILE file;
    file.Open(path, DISK_FILE::Create | DISK_FILE::WriteOnly);
    // ASSERT_EQ compiles only in a function returning void.
    ASSERT_EQ(write_targa(file, picture, 32, false, 0, 0), 1) << path.toStdString();
    file.Close();
}

QString write_gradient_tga(const QString& path, int width, int height, int seed)
{
    KPTR<FBUF> picture(gradient_picture(width, height, seed));
    write_tga(path, *picture);
    return path;
}
