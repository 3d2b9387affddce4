#include "render/shipped_pictures.h"

#include "fileio/targa.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "pixels/kcolor.h"
#include "platform/regular_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdlib>

namespace
{
constexpr int picture_width = 320;
constexpr int picture_height = 240;

// Diagonal stripes of the kind's colour and grey inside a white rim, crossed corner to
// corner: plainly a stand-in, whatever it is scaled to.
FBUF* draw_stand_in(const RGBA& colour)
{
    auto* picture = new FBUF(picture_width, picture_height);
    // Returned even without pixels, so null keeps its one meaning of an unknown name;
    // shipped_picture_path tests HasPixels before encoding.
    if (!picture->HasPixels())
        return picture;
    const RGBA grey(96, 96, 96, 255);
    for (int y = 0; y < picture_height; ++y)
        for (int x = 0; x < picture_width; ++x) {
            const bool rim = x < 6 || y < 6 || x >= picture_width - 6 || y >= picture_height - 6;
            const int across = x * picture_height - y * picture_width;
            // Both diagonals are tested in integers scaled by width times height, zero on the line
            // itself. With the limit 5 * 320 = 1600, row 120 is white for x from 154 to 166, since
            // 6 * 240 = 1440 passes and 7 * 240 = 1680 does not.
            const int down = x * picture_height + y * picture_width - picture_width * picture_height;
            const int cross_width = 5 * picture_width;
            const bool cross = std::abs(across) < cross_width || std::abs(down) < cross_width;
            RGBA pixel = ((x + y) / 20) % 2 == 0 ? colour : grey;
            if (rim || cross)
                pixel = RGBA::White;
            picture->SetPixel(x, y, pixel.Word());
        }
    return picture;
}

// The textures of the preset looks: patterns drawn here, so that every look of the library
// shows without pictures of its own.
constexpr int texture_size = 256;

RGBA mix(const RGBA& a, const RGBA& b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    // The subtraction is done in int, so a falling channel works: 200 towards 100 at t = 0.25
    // gives 175.
    const auto channel = [t](uint8_t x, uint8_t y) { return uint8_t(std::lround(x + (y - x) * t)); };
    return RGBA(channel(a.blue, b.blue), channel(a.green, b.green), channel(a.red, b.red), 255);
}

// Colours are given red, green, blue.
RGBA rgb(int r, int g, int b)
{
    // The constructor takes blue first, hence the swapped order.
    return RGBA(uint8_t(b), uint8_t(g), uint8_t(r), 255);
}

// The case numbers are indices into look_texture_names, so the two must keep the same order; index
// 7 reaches the default.
RGBA texture_pixel(int kind, int x, int y)
{
    const double pi = 3.14159265358979;
    const double cx = x - texture_size / 2.0, cy = y - texture_size / 2.0;
    switch (kind) {
    case 0: // stripes
        return ((x + y) / 16) % 2 ? rgb(240, 140, 20) : rgb(110, 30, 150);
    case 1: // checks
        return ((x / 32) + (y / 32)) % 2 ? rgb(20, 160, 160) : rgb(250, 220, 40);
    case 2: // rings
        return mix(rgb(200, 20, 30), rgb(255, 240, 220), 0.5 + 0.5 * std::sin(std::hypot(cx, cy) / 6.0));
    case 3: // waves
        // The inner sine repeats every 128 pixels, so two whole waves fit the width and the left
        // and right edges meet.
        return mix(rgb(10, 40, 140), rgb(120, 200, 255), 0.5 + 0.5 * std::sin(y / 5.0 + 2.0 * std::sin(x * pi / 64)));
    case 4: // dots
        return std::hypot(x % 32 - 16, y % 32 - 16) < 9 ? rgb(120, 230, 60) : rgb(20, 50, 30);
    case 5: { // bricks
        const int row = y / 24;
        const int shift = row % 2 ? 24 : 0;
        // Odd rows move by half of the 48-pixel brick, which staggers the upright joints.
        const bool mortar = y % 24 < 3 || (x + shift) % 48 < 3;
        // The remainder varies the shade by row: rows 0 to 4 give 0, 0.5, 1, 0.25 and 0.75.
        return mortar ? rgb(190, 190, 180) : mix(rgb(150, 50, 30), rgb(190, 80, 40), (row * 7 % 5) / 4.0);
    }
    case 6: // marble
        // The power 0.4 lifts middle values, 0.5 becoming about 0.76, so light dominates and dark
        // remains as thin veins.
        return mix(rgb(70, 70, 80), rgb(240, 240, 245),
                   std::pow(0.5 + 0.5 * std::sin(x / 10.0 + 4.0 * std::sin(y / 23.0) + 2.0 * std::sin(x / 37.0)), 0.4));
    default: // grain
        return mix(rgb(90, 50, 20), rgb(200, 140, 70),
                   0.5 + 0.5 * std::sin(std::hypot(cx + 90, cy * 0.25) / 3.0 + std::sin(y / 11.0)));
    }
}

FBUF* draw_texture(int kind)
{
    auto* picture = new FBUF(texture_size, texture_size);
    if (!picture->HasPixels())
        return picture;
    for (int y = 0; y < texture_size; ++y)
        for (int x = 0; x < texture_size; ++x)
            picture->SetPixel(x, y, texture_pixel(kind, x, y).Word());
    return picture;
}
} // namespace

QString shipped_picture_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/vellastro-pro/graphics");
}

FBUF* make_shipped_picture(const QString& file_name)
{
    if (file_name.compare(QString::fromUtf16(txtr_not_found_name), Qt::CaseInsensitive) == 0)
        return draw_stand_in(RGBA::Magenta75);
    if (file_name.compare(QString::fromUtf16(clip_not_found_name), Qt::CaseInsensitive) == 0)
        return draw_stand_in(RGBA::Cyan75);
    for (int kind = 0; kind < int(std::size(look_texture_names)); ++kind)
        if (file_name.compare(QString::fromUtf16(look_texture_names[kind]), Qt::CaseInsensitive) == 0)
            return draw_texture(kind);
    return nullptr;
}

QString shipped_picture_path(const QString& file_name)
{
    KPTR<FBUF> picture(make_shipped_picture(file_name));
    if (!picture)
        return QString();
    const QString folder = shipped_picture_folder();
    // Lower case gives every spelling of a name the same file.
    const QString path = folder + u'/' + file_name.toLower();
    // An existing copy is returned as it stands, so changed patterns do not reach copies already
    // written.
    if (QFileInfo(path).isFile())
        return path;
    if (!make_program_folder_path(folder) || !picture->HasPixels())
        return QString();
    // Written whole or not at all: a second program starting meanwhile finds either no
    // file or a complete one.
    MEMORY_FILE memory;
    write_targa(memory, *picture, 24, false, 0, 0);
    QSaveFile file(path);
    if (!open_program_save_file(file))
        return QString();
    const QByteArray bytes(reinterpret_cast<const char*>(memory.Data()), qsizetype(memory.Length()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QString();
    return path;
}
