// The picture export writing movies through the AVI writer, read back by FFmpeg's own
// tools: the pages of a movie as exported, and a refused format left as the export's
// error, shown by nobody, with no file.
#include "fileio/picture_import.h"

#include "klang/presenter.h"
#include "pixels/fbuf.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"
#include "support/movie_tools.h"

#include <QFileInfo>
#include <QMap>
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

using AviWriterTest = movie_tools::MOVIE_TEST;
} // namespace

TEST_F(AviWriterTest, TheExportWritesMoviesAndReportsNothingItself)
{
    UseStandard(vs_ntsc);
    SCRIPTED_PRESENTER watching;
    PRESENTER_SCOPE scope(&watching);
    const QString folder = fresh_folder("export");
    {
        PICTURE_IMPORT exporter;
        for (int page = 0; page < 3; ++page)
            ASSERT_EQ(exporter.export_picture_file(folder + "/spin.avi", *frame_of(720, 486, page), 32, false, true,
                                                   page),
                      1)
                << exporter.ErrorText().toStdString();
    }
    const QMap<QString, QString> stream = probe(folder + "/spin.avi");
    EXPECT_EQ(stream.value("codec_name"), "rawvideo");
    EXPECT_EQ(stream.value("nb_frames"), "3");
    EXPECT_TRUE(decoded_frame(folder + "/spin.avi", 2, "bgra") == bgra_bytes(*frame_of(720, 486, 2)));

    // DV of a raster DV does not have: the message is the export's error, shown by nobody
    // yet, and no file.
    UseStandard(vs_1080i);
    PICTURE_IMPORT exporter;
    EXPECT_EQ(exporter.export_picture_file(folder + "/hd.avi", *frame_of(1920, 1080, 0), 32, true, true, 0), 0);
    EXPECT_EQ(exporter.ErrorText(), QString("Error Set Format"));
    EXPECT_FALSE(exporter.HasMovie());
    EXPECT_TRUE(watching.asked.isEmpty()) << watching.asked.join('\n').toStdString();
    EXPECT_EQ(folder_entries(folder), QStringList{"spin.avi"});
}
