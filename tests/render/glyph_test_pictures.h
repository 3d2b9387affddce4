// What the glyphs' tests share on the renderer's floor and on the title model's above it:
// coverage pictures of one value at the 720-pixel raster, and the bytes an archive writes
// of an object.
#pragma once

#include "core/kobj.h"
#include "core/memfile.h"
#include "pixels/pixarr.h"
#include "pixels/video_raster.h"
#include "platform/archive.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace glyph_pictures
{
inline const VIDEO_RASTER raster_720(720, 486, aspect_4x3);

// A picture of count coverage bytes of the value.
inline PIXARR* coverage_picture(int32_t width, int32_t height, uint8_t value)
{
    auto* picture = new PIXARR(PIXARR::kind_coverage, width, height, raster_720);
    std::vector<uint8_t> bytes(size_t(width) * size_t(height), value);
    picture->PackCoverageRows(bytes.data(), width, height, 0);
    picture->CloseBlocks();
    return picture;
}

inline QByteArray memory_bytes(KOBJ* object, SERIAL_OBJECT* document = nullptr)
{
    MEMFILE file;
    ARCHIVE writer(&file, ARCHIVE::store, document);
    writer.WriteObject(object);
    return QByteArray(reinterpret_cast<const char*>(file.Data()), int(file.Length()));
}
} // namespace glyph_pictures
