// What the tests of the program's boxes and windows share: the build folder's test-output,
// where each picture is kept for people to look at, and whether a grab shows anything.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>

inline QString output_path(const QString& name)
{
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output"));
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

// Every pixel of the widget's grab the same: nothing drawn on it.
inline bool is_blank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}
