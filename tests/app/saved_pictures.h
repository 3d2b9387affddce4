// What the tests of pictures the program saved share: the build folder's test-output,
// where each picture is kept for people to look at, the world box a macro reports for its
// raster, reading a saved Targa, and the tools of other makers that read it too.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class FBUF;
class QImage;
class QRect;
class QRegularExpressionMatch;
class QWidget;

// The path of a file in the build folder's test-output (the folder is made).
QString test_output_path(const QString& name);

// What the screen shows of the widget (of `area` in it, the whole widget when empty): the
// window system's own picture of its top-level window, as last painted and handed over,
// never a fresh paint of the widget (QWidget::grab paints it anew off the screen, and so
// shows what the widget would draw, not what is seen). Empty when it cannot be read.
QImage screen_picture(const QWidget* widget, const QRect& area);

// The world box on the raster, as a macro reports it (y upward in the world, rows
// downward in the picture; dots need not be square).
struct WORLD_MAPPING {
    double left = 0, right = 0, top = 0, bottom = 0;
    int dots = 0, lines = 0;

    double WorldX(double dot) const { return left + dot * (right - left) / dots; }
    double WorldY(double line) const { return top - line * (top - bottom) / lines; }
    double UnitsPerDot() const { return (right - left) / dots; }
    double UnitsPerLine() const { return (top - bottom) / lines; }
};

// The mapping from six captures of a match, from `first` on: left, right, top, bottom,
// dots, lines.
WORLD_MAPPING world_mapping_of(const QRegularExpressionMatch& match, int first = 1);

// Reads the Targa the program saved at the path into the frame (of the picture's size)
// and keeps a copy in test-output; false with the reason when it cannot.
bool read_saved_targa(const QString& path, FBUF& frame, QString* error);
// The same into a frame of the size its header gives; null with the reason when it cannot.
std::unique_ptr<FBUF> read_saved_targa(const QString& path, QString* error);

// The tools of other makers that read the pictures (scripts/setup.sh installs them).
inline constexpr const char* identify_tool = "/usr/bin/identify";
inline constexpr const char* convert_tool = "/usr/bin/convert";
inline constexpr const char* python_tool = "/usr/bin/python3";
// A tool's standard output, or empty with the reason in `error` when it did not end well.
QByteArray run_tool(const QString& program, const QStringList& arguments, QString& error);
