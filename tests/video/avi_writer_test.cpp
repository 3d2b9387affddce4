// The AVI writer read back by FFmpeg's own tools: what ffprobe says of the stream, the
// frames ffmpeg decodes, the refusals, and what a failed movie leaves on disk.
#include "video/avi_writer.h"

#include "klang/presenter.h"
#include "platform/file_error.h"
#include "pixels/fbuf.h"
#include "shell/doc_io.h"
#include "support/movie_tools.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <cstring>
#include <gtest/gtest.h>

namespace
{
using movie_tools::bgra_bytes;
using movie_tools::decoded_frame;
using movie_tools::ffmpeg_tool;
using movie_tools::ffprobe_tool;
using movie_tools::folder_entries;
using movie_tools::frame_of;
using movie_tools::fresh_folder;
using movie_tools::probe;

// A save file on a disk that is full once the file reaches a length.
class FULL_DISK_FILE : public DOC_SAVE_FILE {
public:
    FULL_DISK_FILE(const QString& target, int64_t room) : DOC_SAVE_FILE(target), m_room(room) {}
    void Write(const void* buffer, int64_t count) override
    {
        if (Position() + count > m_room)
            throw FILE_ERROR::FromSystem(ENOSPC, Target());
        DOC_SAVE_FILE::Write(buffer, count);
    }

private:
    int64_t m_room;
};

struct SAVE_FILES_SCOPE {
    explicit SAVE_FILES_SCOPE(int64_t room)
    {
        set_doc_save_file_factory(
            [room](const QString& target) { return std::make_unique<FULL_DISK_FILE>(target, room); });
    }
    ~SAVE_FILES_SCOPE() { set_doc_save_file_factory(nullptr); }
};

class AviWriterTest : public movie_tools::MOVIE_TEST {
protected:
    // Writes the pages (frame numbers) of frames seeded by their number; the writer's
    // error, empty when the movie was written.
    static QString WriteMovie(const QString& path, int width, int height, bool dv, const std::vector<int>& pages)
    {
        AVI_WRITER writer;
        if (!writer.Open(path))
            return writer.ErrorText();
        if (!writer.Setup(*frame_of(width, height, 0), dv))
            return writer.ErrorText();
        for (int page : pages)
            if (!writer.WriteFrame(page, *frame_of(width, height, page)))
                return writer.ErrorText();
        if (!writer.Close())
            return writer.ErrorText();
        return QString();
    }
};
} // namespace

TEST_F(AviWriterTest, UncompressedMoviesReadBackAtTheRastersSizeAndRate)
{
    struct CASE {
        const char* name;
        int standard;
        const char* rate;
    } const cases[] = {
        {"ntsc", vs_ntsc, "30000/1001"},
        {"ntsc_16x9", vs_ntsc_16x9, "30000/1001"},
        {"pal", vs_pal, "25/1"},
        {"hd_1080i", vs_1080i, "30/1"},
        {"hd_1080i25", vs_1080i25, "25/1"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        UseStandard(c.standard);
        const VIDEO_RASTER raster(c.standard);
        const QString path = fresh_folder(c.name) + QStringLiteral("/spin.avi");
        ASSERT_EQ(WriteMovie(path, raster.Width(), raster.Height(), false, {0, 1, 2}), QString());
        const QMap<QString, QString> stream = probe(path);
        EXPECT_EQ(stream.value("codec_name"), "rawvideo") << stream.value("error").toStdString();
        EXPECT_EQ(stream.value("width").toInt(), raster.Width());
        EXPECT_EQ(stream.value("height").toInt(), raster.Height());
        EXPECT_EQ(stream.value("r_frame_rate"), c.rate);
        EXPECT_EQ(stream.value("nb_frames"), "3");
        // Nothing but the movie is left in the folder.
        EXPECT_EQ(folder_entries(QFileInfo(path).path()), QStringList{"spin.avi"});
    }
}

// One standard gives a movie its size, its rate and its fields: the program's when the
// frames are its raster's size, else the one the frames' size belongs to (an NTSC graphic
// kept as it was under a 1080p23 standard is an NTSC movie, not NTSC frames at 23.98).
TEST_F(AviWriterTest, AMovieTakesItsSizeRateAndFieldsFromOneStandard)
{
    struct CASE {
        const char* name;
        int standard;   // the program's
        int width, height;
        const char* rate;
        int fields;     // asked for interlaced, top field first
    } const cases[] = {
        {"1080p23", vs_1080p23, 1920, 1080, "24000/1001", movie_fields_progressive},
        {"ntsc_frames_under_1080p23", vs_1080p23, 720, 486, "30000/1001", movie_fields_top_first},
        {"ntsc", vs_ntsc, 720, 486, "30000/1001", movie_fields_top_first},
        {"pal_frames_under_ntsc", vs_ntsc, 720, 576, "25/1", movie_fields_top_first},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        UseStandard(c.standard);
        const QString path = fresh_folder(c.name) + QStringLiteral("/one.avi");
        AVI_WRITER writer;
        ASSERT_TRUE(writer.Open(path)) << writer.ErrorText().toStdString();
        writer.SetFieldOrder(movie_fields_top_first);
        ASSERT_TRUE(writer.Setup(*frame_of(c.width, c.height, 0), false)) << writer.ErrorText().toStdString();
        ASSERT_TRUE(writer.WriteFrame(0, *frame_of(c.width, c.height, 0)));
        EXPECT_EQ(writer.FieldOrder(), c.fields);
        ASSERT_TRUE(writer.Close()) << writer.ErrorText().toStdString();
        const QMap<QString, QString> stream = probe(path);
        EXPECT_EQ(stream.value("width").toInt(), c.width);
        EXPECT_EQ(stream.value("height").toInt(), c.height);
        EXPECT_EQ(stream.value("r_frame_rate"), c.rate);
    }
}

TEST_F(AviWriterTest, EveryPageDecodesToTheFrameWritten)
{
    UseStandard(vs_ntsc);
    const QString path = fresh_folder("decode") + QStringLiteral("/pages.avi");
    ASSERT_EQ(WriteMovie(path, 720, 486, false, {0, 1, 2, 3}), QString());
    for (int page : {0, 2, 3}) {
        SCOPED_TRACE(page);
        const QByteArray decoded = decoded_frame(path, page, "bgra");
        const QByteArray written = bgra_bytes(*frame_of(720, 486, page));
        ASSERT_EQ(decoded.size(), written.size());
        EXPECT_TRUE(decoded == written);
    }
    // The stream header names the uncompressed handler, the format is plain 32-bit BGRA.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(4096);
    const qsizetype at = head.indexOf("strh");
    ASSERT_GE(at, 0);
    EXPECT_EQ(head.mid(at + 8, 4), "vids");
    EXPECT_EQ(head.mid(at + 12, 4), "DIB ");
    EXPECT_EQ(probe(path).value("pix_fmt"), "bgra");
}

TEST_F(AviWriterTest, A1080RasterWritesFullSizeUncompressedButNotAsDV)
{
    UseStandard(vs_1080i);
    const QString folder = fresh_folder("hd");
    ASSERT_EQ(WriteMovie(folder + "/hd.avi", 1920, 1080, false, {0, 1}), QString());
    const QMap<QString, QString> stream = probe(folder + "/hd.avi");
    EXPECT_EQ(stream.value("codec_name"), "rawvideo");
    EXPECT_EQ(stream.value("width"), "1920");
    EXPECT_EQ(stream.value("height"), "1080");
    EXPECT_EQ(stream.value("nb_frames"), "2");
    EXPECT_TRUE(decoded_frame(folder + "/hd.avi", 1, "bgra") == bgra_bytes(*frame_of(1920, 1080, 1)));

    EXPECT_EQ(WriteMovie(folder + "/hd_dv.avi", 1920, 1080, true, {0}), QString("Error Set Format"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/hd_dv.avi"));
    EXPECT_EQ(folder_entries(folder), QStringList{"hd.avi"});
}

TEST_F(AviWriterTest, DVTakesOnlyItsOwnSizes)
{
    struct CASE {
        const char* name;
        int standard;
        int width, height;
        const char* error;   // empty: written
        int height_written;
        const char* rate;
        int first_row;   // the frame's row that is the movie's top row
    } const cases[] = {
        {"ntsc_486", vs_ntsc, 720, 486, "", 480, "30000/1001", 4},
        {"dps_ntsc_480", vs_dpsntsc, 720, 480, "", 480, "30000/1001", 0},
        {"pal_576", vs_pal, 720, 576, "", 576, "25/1", 0},
        {"ntsc_487", vs_ntsc487, 720, 487, "Error Set Format", 0, "", 0},
        {"pal_vga", vs_palvga, 768, 576, "Error Set Format", 0, "", 0},
        {"hd_720p", vs_720p, 1280, 720, "Error Set Format", 0, "", 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        UseStandard(c.standard);
        const QString folder = fresh_folder(QStringLiteral("dv_") + c.name);
        const QString path = folder + "/dv.avi";
        ASSERT_EQ(WriteMovie(path, c.width, c.height, true, {0, 1}), QString::fromLatin1(c.error));
        if (*c.error) {
            EXPECT_TRUE(folder_entries(folder).isEmpty());
            continue;
        }
        const QMap<QString, QString> stream = probe(path);
        EXPECT_EQ(stream.value("codec_name"), "dvvideo") << stream.value("error").toStdString();
        EXPECT_EQ(stream.value("codec_tag_string"), "dvsd");
        EXPECT_EQ(stream.value("width"), "720");
        EXPECT_EQ(stream.value("height").toInt(), c.height_written);
        EXPECT_EQ(stream.value("r_frame_rate"), c.rate);
        EXPECT_EQ(stream.value("nb_frames"), "2");

        // DV loses a little: every sample of the decoded page stays near the frame's, on
        // the rows DV keeps.
        const QByteArray decoded = decoded_frame(path, 1, "bgr0");
        const QByteArray written = bgra_bytes(*frame_of(c.width, c.height, 1), c.first_row, c.height_written);
        ASSERT_EQ(decoded.size(), written.size());
        int64_t total = 0;
        for (qsizetype i = 0; i < written.size(); i += 4)
            for (int k = 0; k < 3; ++k)
                total += std::abs(int(uint8_t(decoded[i + k])) - int(uint8_t(written[i + k])));
        // This picture changes in every pixel, which DV keeps only roughly (about 14 on
        // average); the rows one line-pair off would be 35 away.
        EXPECT_LT(double(total) / double(written.size() / 4 * 3), 25.0);
    }
}

TEST_F(AviWriterTest, RefusedFramesLeaveTheMovieWhole)
{
    UseStandard(vs_pal);
    const QString folder = fresh_folder("refusals");
    AVI_WRITER writer;
    ASSERT_TRUE(writer.Open(folder + "/clip.avi"));
    // A page before the stream is set up.
    EXPECT_FALSE(writer.WriteFrame(0, *frame_of(720, 576, 0)));
    ASSERT_TRUE(writer.Setup(*frame_of(720, 576, 0), false));
    ASSERT_TRUE(writer.WriteFrame(0, *frame_of(720, 576, 0)));
    ASSERT_TRUE(writer.WriteFrame(3, *frame_of(720, 576, 3)));
    // Pages go forward only; frames keep the stream's size.
    EXPECT_FALSE(writer.WriteFrame(3, *frame_of(720, 576, 3)));
    EXPECT_FALSE(writer.WriteFrame(1, *frame_of(720, 576, 1)));
    EXPECT_TRUE(writer.ErrorText().contains("frame 1")) << writer.ErrorText().toStdString();
    EXPECT_FALSE(writer.WriteFrame(4, *frame_of(720, 486, 4)));
    EXPECT_FALSE(writer.WriteFrame(4, FBUF()));
    ASSERT_TRUE(writer.WriteFrame(4, *frame_of(720, 576, 4)));
    EXPECT_EQ(writer.PageCount(), 5);
    ASSERT_TRUE(writer.Close()) << writer.ErrorText().toStdString();
    EXPECT_EQ(probe(folder + "/clip.avi").value("nb_frames"), "5");
    EXPECT_TRUE(decoded_frame(folder + "/clip.avi", 2, "bgra").isEmpty());
    EXPECT_TRUE(decoded_frame(folder + "/clip.avi", 4, "bgra") == bgra_bytes(*frame_of(720, 576, 4)));
    EXPECT_TRUE(decoded_frame(folder + "/clip.avi", 0, "bgra") == bgra_bytes(*frame_of(720, 576, 0)));
}

TEST_F(AviWriterTest, AFailedMovieLeavesNoFileAndKeepsTheOneThatWasThere)
{
    UseStandard(vs_ntsc);
    const int64_t page_bytes = 720 * 486 * 4;
    struct CASE {
        const char* name;
        int64_t room;   // the length the file can reach; below 0: the whole movie's length less that
        bool earlier_file;
        const char* error;   // how the message begins
    } const cases[] = {
        {"header", 100, false, "Error Set Format"},
        {"second_page", page_bytes + page_bytes / 2, false, "Error writing AVI file: Disk full"},
        {"last_page", 3 * page_bytes, false, "Error writing AVI file: Disk full"},
        // The index at the end (16 bytes a page) does not fit.
        {"index", -30, false, "Error closing AVI file: Disk full"},
        {"replacing", page_bytes + page_bytes / 2, true, "Error writing AVI file: Disk full"},
    };
    const QString whole = fresh_folder("full_whole") + "/spin.avi";
    ASSERT_EQ(WriteMovie(whole, 720, 486, false, {0, 1, 2}), QString());
    const int64_t whole_length = QFileInfo(whole).size();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t room = c.room < 0 ? whole_length + c.room : c.room;
        const QString folder = fresh_folder(QStringLiteral("full_") + c.name);
        const QString path = folder + "/spin.avi";
        if (c.earlier_file) {
            QFile earlier(path);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("the movie that was there");
        }
        QString error;
        {
            SAVE_FILES_SCOPE full_disk(room);
            error = WriteMovie(path, 720, 486, false, {0, 1, 2});
        }
        EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
        if (c.earlier_file) {
            QFile earlier(path);
            ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
            EXPECT_EQ(earlier.readAll(), "the movie that was there");
            EXPECT_EQ(folder_entries(folder), QStringList{"spin.avi"});
        } else {
            EXPECT_TRUE(folder_entries(folder).isEmpty()) << folder_entries(folder).join(' ').toStdString();
        }
    }
}

TEST_F(AviWriterTest, AMovieThatCannotBeCreatedSaysSo)
{
    const QString folder = fresh_folder("cannot_open");
    QDir().mkpath(folder + "/taken.avi");
    // The message names the file as given and says why, in the system's words.
    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {folder + "/no/such/folder/x.avi", "Bad path (No such file or directory)"},
        {folder + "/taken.avi", "not a file"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path.toStdString());
        AVI_WRITER writer;
        EXPECT_FALSE(writer.Open(path));
        EXPECT_EQ(writer.ErrorText(), QStringLiteral("Error opening AVI file '%1': %2").arg(path, QLatin1String(reason)));
        EXPECT_FALSE(writer.Setup(*frame_of(16, 16, 0), false));
        EXPECT_FALSE(writer.Close());
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"taken.avi"});
    // Opened and dropped before a stream was made: no movie.
    AVI_WRITER dropped;
    ASSERT_TRUE(dropped.Open(folder + "/dropped.avi"));
    EXPECT_TRUE(dropped.Close());
    EXPECT_FALSE(QFileInfo::exists(folder + "/dropped.avi"));
}

TEST_F(AviWriterTest, EveryStandardWritesItsOwnRate)
{
    // Each standard's movie as ffprobe reads it: the NTSC family and the variants named for
    // their 1000/1001 rates a thousandth slow, every other at its whole frame rate (fields
    // of interlaced standards counted as frames). The rate is the standard's, not the
    // frame's size: a small frame is written under each.
    struct CASE {
        int standard;
        const char* rate;
    } const cases[] = {
        {vs_vga, "30000/1001"},         {vs_ntsc, "30000/1001"},       {vs_pal, "25/1"},
        {vs_palvga, "25/1"},            {vs_ntsc_16x9, "30000/1001"},  {vs_pal_16x9, "25/1"},
        {vs_dpsntsc, "30000/1001"},     {vs_720p, "60/1"},             {vs_1080i, "30/1"},
        {vs_unknown, "30/1"},           {vs_720p59, "60000/1001"},     {vs_1035i29, "30000/1001"},
        {vs_1035i, "30/1"},             {vs_1080i25, "25/1"},          {vs_1080i29, "30000/1001"},
        {vs_1080p23, "24000/1001"},     {vs_1080p24, "24/1"},          {vs_1080p23sf, "24000/1001"},
        {vs_1080p24sf, "24/1"},         {vs_1080i23, "24000/1001"},    {vs_1080i24, "24/1"},
        {vs_pal572, "25/1"},            {vs_pal572_16x9, "25/1"},      {vs_dpsntsc_16x9, "30000/1001"},
        {vs_ntsc487, "30000/1001"},     {vs_ntsc487_16x9, "30000/1001"},
    };
    ASSERT_EQ(std::size(cases), size_t(vs_count - 1));
    for (const CASE& c : cases) {
        QString name;
        standard_name(c.standard, name);
        SCOPED_TRACE(c.standard);
        SCOPED_TRACE(name.toStdString());
        reset_video_world();
        UseStandard(c.standard);
        const QString path = fresh_folder(QStringLiteral("rate_%1").arg(c.standard)) + QStringLiteral("/rate.avi");
        ASSERT_EQ(WriteMovie(path, 64, 48, false, {0, 1}), QString());
        EXPECT_EQ(probe(path).value("r_frame_rate"), QString::fromLatin1(c.rate));
        const MOVIE_RATE rate = movie_rate_for(current_standard(), current_format(), 64, 48);
        EXPECT_EQ(QStringLiteral("%1/%2").arg(rate.num).arg(rate.den), QString::fromLatin1(c.rate));
    }
}

TEST_F(AviWriterTest, WithoutAStandardTheRateIsTheFormatsOrTheFramesSize)
{
    struct CASE {
        const char* name;
        bool custom;   // a custom raster after PAL; else no format at all
        int width, height;
        MOVIE_RATE rate;
    } const cases[] = {
        {"custom raster: its format's whole frame rate", true, 333, 111, {25, 1}},
        {"no format, pal size", false, 720, 576, {25, 1}},
        {"no format, hd size", false, 1920, 1080, {30, 1}},
        {"no format, odd size", false, 333, 111, {30000, 1001}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        reset_video_world();
        if (c.custom) {
            UseStandard(vs_pal);
            set_current_raster(VIDEO_RASTER(c.width, c.height, aspect_4x3), vs_custom);
        }
        const MOVIE_RATE rate = movie_rate_for(current_standard(), current_format(), c.width, c.height);
        EXPECT_EQ(rate.num, c.rate.num);
        EXPECT_EQ(rate.den, c.rate.den);
    }
}
