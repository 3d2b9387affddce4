// Pictures for the tests and benchmarks to write as files, drawn with Qt alone.
#pragma once

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPoint>

namespace ktest
{
// A picture of the video size with something to scale: a diagonal ramp, bars and a disc,
// one hue per seed.
inline QImage test_picture(int seed)
{
    QImage picture(720, 486, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient ramp(0, 0, 720, 486);
    ramp.setColorAt(0, QColor::fromHsv((seed * 53) % 360, 200, 240));
    ramp.setColorAt(1, QColor::fromHsv((seed * 53 + 180) % 360, 255, 60));
    painter.fillRect(picture.rect(), ramp);
    for (int i = 0; i < 6; ++i)
        painter.fillRect(40 + i * 110, 60, 50, 360, QColor::fromHsv((seed * 30 + i * 60) % 360, 255, 255));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPoint(360, 243), 120, 120);
    return picture;
}
} // namespace ktest
