// Letters for the custom typeface document's tests: a letter drawn by ImageMagick.
#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QString>

namespace face_letters
{
// A letter drawn by ImageMagick in DejaVu Sans, white on transparent; false when convert
// failed.
inline bool draw_letter(const QString& path, const QString& letter, int size)
{
    QProcess convert;
    convert.start(QStringLiteral("convert"),
                  {QStringLiteral("-size"), QStringLiteral("%1x%1").arg(size), QStringLiteral("xc:none"),
                   QStringLiteral("-font"), QStringLiteral("DejaVu-Sans"), QStringLiteral("-pointsize"),
                   QString::number(size * 4 / 5), QStringLiteral("-fill"), QStringLiteral("white"),
                   QStringLiteral("-gravity"), QStringLiteral("center"), QStringLiteral("-annotate"),
                   QStringLiteral("+0+0"), letter, QStringLiteral("PNG32:") + path});
    return convert.waitForFinished(60000) && convert.exitCode() == 0 && QFileInfo(path).size() > 0;
}
} // namespace face_letters
