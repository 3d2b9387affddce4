// Pictures of frames compared by ImageMagick: parts of frame buffers saved as PNG files and
// the number of pixels `compare -metric AE` finds different.
#pragma once

#include "core/int_rect.h"
#include "render/fbuf.h"

#include <QImage>
#include <QProcess>
#include <QString>
#include <cstdint>
#include <cstring>

// The number of pixels ImageMagick's compare finds different, or -1 when it cannot say.
inline int64_t pixels_differing(const QString& a, const QString& b)
{
    QProcess process;
    process.start(QStringLiteral("compare"),
                  {QStringLiteral("-metric"), QStringLiteral("AE"), a, b, QStringLiteral("null:")});
    if (!process.waitForFinished(120000))
        return -1;
    bool ok = false;
    const int64_t count = QString::fromLocal8Bit(process.readAllStandardError()).trimmed().toLongLong(&ok);
    return ok ? count : -1;
}

// The part of the frame inside the rectangle, as a picture file.
inline bool save_part(const FBUF& frame, const INT_RECT& part, const QString& path)
{
    QImage image(part.right - part.left, part.bottom - part.top, QImage::Format_ARGB32_Premultiplied);
    for (int y = part.top; y < part.bottom; ++y)
        std::memcpy(image.scanLine(y - part.top), frame.Row(y) + part.left, size_t(image.width()) * 4);
    return image.save(path, "PNG");
}
