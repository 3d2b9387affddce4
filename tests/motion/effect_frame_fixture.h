// What the tests of single effect frames share: an effect document of the test's own that
// effect_frame reaches, a folder for pictures, and pictures of frames compared by
// ImageMagick (parts of frame buffers saved as PNG files, the number of pixels `compare
// -metric AE` finds different).
#pragma once

#include "effects/seq_fixture.h"

#include "core/int_rect.h"
#include "klang/preference.h"
#include "effects/effect_doc.h"
#include "pixels/fbuf.h"
#include "support/tool_locale.h"

#include <QImage>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstring>
#include <memory>

// The number of pixels ImageMagick's compare finds different, or -1 when it cannot say.
inline int64_t pixels_differing(const QString& a, const QString& b)
{
    QProcess process;
    pin_tool_locale(process);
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

class EffectFrameTest : public OwnEffectDocTest {
protected:
    void SetUp() override
    {
        OwnEffectDocTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        // The preferences, made on first use, set the world's height: made now, before any
        // motion is read, so that no world change meets the motions' curves.
        GetPreferences();
    }

    QTemporaryDir folder;
};
