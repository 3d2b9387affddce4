#include "render/shipped_pictures.h"

#include "fileio/targa.h"
#include "platform/byte_file.h"
#include "render/fbuf.h"
#include "render/kcolor.h"
#include "platform/regular_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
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
    if (!picture->HasPixels())
        return picture;
    const RGBA grey(96, 96, 96, 255);
    for (int y = 0; y < picture_height; ++y)
        for (int x = 0; x < picture_width; ++x) {
            const bool rim = x < 6 || y < 6 || x >= picture_width - 6 || y >= picture_height - 6;
            const int across = x * picture_height - y * picture_width;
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
    return nullptr;
}

QString shipped_picture_path(const QString& file_name)
{
    KPTR<FBUF> picture(make_shipped_picture(file_name));
    if (!picture)
        return QString();
    const QString folder = shipped_picture_folder();
    const QString path = folder + u'/' + file_name.toLower();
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
