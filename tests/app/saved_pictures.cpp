/*
 * Test helpers that take pictures from the screen or from saved Targa files and run outside
 * programs on them. The Targa reader without a frame reads the header to size one, then hands over
 * to the reader that fills it, which also puts the copy in the output folder. Failures come back
 * as an empty or false result, with the reason in the caller's string where one is passed.
 */
#include "saved_pictures.h"

#include "fileio/targa.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "support/tool_locale.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

QString test_output_path(const QString& name)
{
    // Needs the application object to exist; a program in /b/bin gives /b/test-output.
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output"));
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

QImage screen_picture(const QWidget* widget, const QRect& area)
{
    if (!widget || !widget->isVisible())
        return {};
    const QRect local = area.isEmpty() ? widget->rect() : area;
    const QPoint origin = widget->mapToGlobal(local.topLeft());
    QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // Window 0 is the screen itself, so whatever covers the widget is in the picture too.
    return screen->grabWindow(0, origin.x(), origin.y(), local.width(), local.height()).toImage();
}

WORLD_MAPPING world_mapping_of(const QRegularExpressionMatch& match, int first)
{
    // A capture that is missing or not a number becomes 0, and the mapping's methods divide by
    // dots and lines, so check the match first.
    WORLD_MAPPING map;
    map.left = match.captured(first).toDouble();
    map.right = match.captured(first + 1).toDouble();
    map.top = match.captured(first + 2).toDouble();
    map.bottom = match.captured(first + 3).toDouble();
    map.dots = match.captured(first + 4).toInt();
    map.lines = match.captured(first + 5).toInt();
    return map;
}

bool read_saved_targa(const QString& path, FBUF& frame, QString* error)
{
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("no file ") + path;
        return false;
    }
    const QString kept = test_output_path(QFileInfo(path).fileName());
    // QFile::copy never overwrites, so an earlier copy has to go first. Copying before the read
    // keeps a file that fails to parse as well.
    QFile::remove(kept);
    QFile::copy(path, kept);
    DISK_FILE file;
    file.Open(path, DISK_FILE::ReadOnly);
    if (!file.IsOpen()) {
        *error = QStringLiteral("cannot open ") + path;
        return false;
    }
    return read_targa(file, frame, *error) == 1;
}

std::unique_ptr<FBUF> read_saved_targa(const QString& path, QString* error)
{
    DISK_FILE file;
    file.Open(path, DISK_FILE::ReadOnly);
    TARGA_HEADER header;
    if (!file.IsOpen() || read_targa_header(file, header, *error) != 1) {
        // The header reader's own reason wins; pass an empty string, or old text hides a failed
        // open.
        if (error->isEmpty())
            *error = QStringLiteral("cannot open ") + path;
        return nullptr;
    }
    auto frame = std::make_unique<FBUF>(header.width, header.height);
    if (!read_saved_targa(path, *frame, error))
        return nullptr;
    return frame;
}

QByteArray run_tool(const QString& program, const QStringList& arguments, QString& error)
{
    QProcess process;
    pin_tool_locale(process);
    // The arguments go as a list, without a shell, so spaces in paths need no quoting. A program
    // that cannot start also ends in the error branch.
    process.start(program, arguments);
    // Only a guard against a hang.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = program + ": " + QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    return process.readAllStandardOutput();
}
