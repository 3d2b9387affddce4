// Pictures read back by ImageMagick's own tools, for tests that compare what the program
// drew with what an outside program makes of it.
#pragma once

#include "support/tool_locale.h"
#include <QProcess>
#include <QString>
#include <QStringList>

// The root-mean-square error between two picture files, 0..1, as `compare` says it; 1 when
// the tool gives no answer.
inline double imagemagick_rmse(const QString& a, const QString& b)
{
    QProcess compare;
    pin_tool_locale(compare);
    compare.start(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("RMSE"), a, b,
                                              QStringLiteral("null:")});
    if (!compare.waitForFinished(60000))
        return 1.0;
    const QString out = QString::fromLatin1(compare.readAllStandardError());
    const int open = out.indexOf(QLatin1Char('('));
    const int close = out.indexOf(QLatin1Char(')'), open);
    return open < 0 || close < 0 ? 1.0 : out.mid(open + 1, close - open - 1).toDouble();
}

// A picture file's size as `identify` reads it ("85x64").
inline QString imagemagick_size(const QString& path)
{
    QProcess tool;
    pin_tool_locale(tool);
    tool.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%wx%h"), path});
    tool.waitForFinished(60000);
    return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
}
