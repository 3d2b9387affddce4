// Movies read back by FFmpeg's own tools (ffprobe and ffmpeg, run in folders of their own),
// and frames whose every byte varies to write into them.
#pragma once

#include "core/kobj.h"
#include "pixels/fbuf.h"
#include "pixels/video_raster.h"
#include "support/program_folders.h"
#include "support/test_env.h"
#include "support/tool_locale.h"

#include <QByteArray>
#include <QDir>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace movie_tools
{
inline const QString ffprobe_tool = QStringLiteral("/usr/bin/ffprobe");
inline const QString ffmpeg_tool = QStringLiteral("/usr/bin/ffmpeg");

inline QString fresh_folder(const QString& name)
{
    const QString folder = test_root_dir() + QStringLiteral("/avi/") + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

// FFmpeg's tools run in folders of their own; their standard output, empty on failure.
inline QByteArray run_tool(const QString& program, const QStringList& arguments, QString* errors = nullptr)
{
    ProgramFolders folders;
    QProcess process;
    process.setProcessEnvironment(folders.Environment());
    process.setWorkingDirectory(folders.Root());
    pin_tool_locale(process);
    process.start(program, arguments);
    // Only a guard against a hang.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (errors)
            *errors = QString::fromLocal8Bit(process.readAllStandardError());
        process.kill();
        process.waitForFinished(60000);
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

// ffprobe's view of the first video stream: key=value lines as a map.
inline QMap<QString, QString> probe(const QString& path)
{
    QString errors;
    const QByteArray out =
        run_tool(ffprobe_tool,
                 {"-v", "error", "-select_streams", "v:0", "-show_entries",
                  "stream=codec_name,codec_tag_string,width,height,r_frame_rate,nb_frames,pix_fmt", "-of",
                  "default=noprint_wrappers=1", path},
                 &errors);
    QMap<QString, QString> values;
    for (const QByteArray& line : out.split('\n')) {
        const int at = line.indexOf('=');
        if (at > 0)
            values.insert(QString::fromLatin1(line.left(at)), QString::fromLatin1(line.mid(at + 1)).trimmed());
    }
    if (values.isEmpty())
        values.insert(QStringLiteral("error"), errors);
    return values;
}

// Page n as ffmpeg decodes it, in the pixel format asked for, rows from the top; empty
// for a page the movie skipped. (Pages are picked by time: skipped ones decode to nothing.)
inline QByteArray decoded_frame(const QString& path, int n, const char* pixel_format)
{
    return run_tool(ffmpeg_tool,
                    {"-v", "error", "-i", path, "-vf", QStringLiteral("select=eq(pts\\,%1)").arg(n), "-fps_mode",
                     "passthrough", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", pixel_format, "-"});
}

// A frame whose every byte varies, seeded so that pages differ; opaque, as the export
// hands frames to a movie.
inline KPTR<FBUF> frame_of(int width, int height, int seed)
{
    KPTR<FBUF> frame(new FBUF(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t blue = uint32_t(x * 7 + y * 3 + seed) & 0xFF;
            const uint32_t green = uint32_t(x * 5 + y * 11 + seed * 3) & 0xFF;
            const uint32_t red = uint32_t(x ^ y ^ seed) & 0xFF;
            frame->SetPixel(x, y, 0xFF000000u | red << 16 | green << 8 | blue);
        }
    return frame;
}

// The frame's bytes B, G, R, A row by row from the top.
inline QByteArray bgra_bytes(const FBUF& frame, int first_row = 0, int rows = -1)
{
    if (rows < 0)
        rows = frame.Height() - first_row;
    QByteArray bytes;
    bytes.reserve(qsizetype(frame.Width()) * rows * 4);
    for (int y = first_row; y < first_row + rows; ++y)
        bytes.append(reinterpret_cast<const char*>(frame.Row(y)), qsizetype(frame.Width()) * 4);
    return bytes;
}

inline QStringList folder_entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}
// A test of movies: FFmpeg's own tools at hand, and the raster's world unset before and
// after; UseStandard applies a standard's raster as the hardware settings do.
class MOVIE_TEST : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(ffprobe_tool) && QFileInfo::exists(ffmpeg_tool))
            << "scripts/setup.sh installs ffmpeg";
        reset_video_world();
    }
    void TearDown() override { reset_video_world(); }

    static void UseStandard(int code) { set_current_raster(VIDEO_RASTER(code), code); }
};

} // namespace movie_tools
