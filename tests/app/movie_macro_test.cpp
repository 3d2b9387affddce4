// Movies written by the real program: samples/title_movie.mcr saves a title as an
// uncompressed one-page movie, as a DV movie and as a Targa picture. FFmpeg's own tools
// read the movies back: the uncompressed page is the Targa's picture exactly, the DV page
// is near it on the 480 lines DV keeps.
#include "support/program_folders.h"
#include "support/program_run.h"

#include "fileio/targa.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "support/tool_locale.h"

#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <cstdlib>

namespace
{
// FFmpeg's tools in folders of their own; their standard output, empty on failure.
QByteArray run_ffmpeg_tool(const QString& program, const QStringList& arguments)
{
    ProgramFolders folders;
    QProcess process;
    process.setProcessEnvironment(folders.Environment());
    process.setWorkingDirectory(folders.Root());
    pin_tool_locale(process);
    process.start(program, arguments);
    // Only a guard against a hang.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(60000);
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

QMap<QString, QString> probe(const QString& path)
{
    const QByteArray out = run_ffmpeg_tool(
        "/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=codec_name,codec_tag_string,width,height,r_frame_rate,nb_frames", "-of",
                             "default=noprint_wrappers=1", path});
    QMap<QString, QString> values;
    for (const QByteArray& line : out.split('\n')) {
        const int at = line.indexOf('=');
        if (at > 0)
            values.insert(QString::fromLatin1(line.left(at)), QString::fromLatin1(line.mid(at + 1)).trimmed());
    }
    return values;
}

// The first page as B, G, R bytes from the top row.
QByteArray first_page(const QString& path)
{
    return run_ffmpeg_tool("/usr/bin/ffmpeg",
                           {"-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
}

// The Targa's B, G, R bytes from the top row, rows first_row on, count of them.
QByteArray targa_rows(const QString& path, int first_row, int count, QString* error)
{
    DISK_FILE file;
    file.Open(path, DISK_FILE::ReadOnly);
    TARGA_HEADER header;
    if (read_targa_header(file, header, *error) != 1)
        return {};
    file.Seek(0);
    FBUF frame(header.width, header.height);
    if (read_targa(file, frame, *error) != 1 || first_row + count > frame.Height())
        return {};
    QByteArray bytes;
    for (int y = first_row; y < first_row + count; ++y)
        for (int x = 0; x < frame.Width(); ++x) {
            const uint32_t pixel = frame.GetPixel(x, y);
            bytes.append(char(pixel & 0xFF)).append(char(pixel >> 8 & 0xFF)).append(char(pixel >> 16 & 0xFF));
        }
    return bytes;
}

class MovieMacro : public ProgramRun {};
} // namespace

TEST_F(MovieMacro, TheTitleMoviesReadBackAsTheTitle)
{
    ASSERT_TRUE(QFileInfo::exists("/usr/bin/ffprobe") && QFileInfo::exists("/usr/bin/ffmpeg"))
        << "scripts/setup.sh installs ffmpeg";
    ExpectCleanExit(Start({SamplePath("title_movie.mcr")}));
    const QString log = Log();
    EXPECT_TRUE(log.contains("Title movie: movie saved 1, DV movie saved 1, picture saved 1 in " + Dir()))
        << log.toStdString();

    const QMap<QString, QString> movie = probe(Dir() + "/title_movie.avi");
    EXPECT_EQ(movie.value("codec_name"), "rawvideo");
    EXPECT_EQ(movie.value("width"), "720");
    EXPECT_EQ(movie.value("height"), "486");
    EXPECT_EQ(movie.value("r_frame_rate"), "30000/1001");
    EXPECT_EQ(movie.value("nb_frames"), "1");
    QString error;
    const QByteArray picture = targa_rows(Dir() + "/title_movie.tga", 0, 486, &error);
    ASSERT_EQ(picture.size(), 720 * 486 * 3) << error.toStdString();
    EXPECT_TRUE(first_page(Dir() + "/title_movie.avi") == picture);

    const QMap<QString, QString> dv = probe(Dir() + "/title_movie_dv.avi");
    EXPECT_EQ(dv.value("codec_name"), "dvvideo");
    EXPECT_EQ(dv.value("codec_tag_string"), "dvsd");
    EXPECT_EQ(dv.value("width"), "720");
    EXPECT_EQ(dv.value("height"), "480");
    EXPECT_EQ(dv.value("r_frame_rate"), "30000/1001");
    EXPECT_EQ(dv.value("nb_frames"), "1");
    // DV drops the raster's top four and bottom two lines and loses a little on the rest.
    const QByteArray kept = targa_rows(Dir() + "/title_movie.tga", 4, 480, &error);
    const QByteArray page = first_page(Dir() + "/title_movie_dv.avi");
    ASSERT_EQ(page.size(), kept.size());
    int64_t total = 0;
    for (qsizetype i = 0; i < page.size(); ++i)
        total += std::abs(int(uint8_t(page[i])) - int(uint8_t(kept[i])));
    EXPECT_LT(double(total) / double(page.size()), 4.0);
}

// A movie made after `@hardware = hardware video_standard=1080p23`: a dissolve rendered with
// effect_save is one standard, 1080p23, in ffprobe's reading (size and rate) and as the log
// says it was made (progressive).
TEST_F(MovieMacro, AMovieMadeUnderThe1080p23StandardIsOneStandard)
{
    const QString movie = Dir() + "/standard.avi";
    const QString macro = WriteMacro(
        "standard.mcr",
        QStringLiteral("@root = root\n"
                       "background_shader (rgb 10 20 60)\n"
                       "@hardware = hardware video_standard=1080p23\n"
                       "file_save_as \"%1/card.kvo\" \"Card\"\n"
                       "$fade = dissolve name=\"%1/card.kvo\" rate=4 units=frames insert=0\n"
                       "effect_save name=\"%2\" effect=$fade\n"
                       "shutdown\n")
            .arg(Dir(), movie));
    ExpectCleanExit(Start({macro}));
    const QMap<QString, QString> stream = probe(movie);
    EXPECT_EQ(stream.value("width"), "1920");
    EXPECT_EQ(stream.value("height"), "1080");
    EXPECT_EQ(stream.value("r_frame_rate"), "24000/1001");
    EXPECT_TRUE(Log().contains("A movie is made to 1080p23: 1920 x 1080, 24000/1001 frames a second, progressive"))
        << Log().toStdString();
}
