// Every road of the file commands that opens a name takes regular files only: documents
// opened and saved, pictures measured, read, used as textures and exported, and the file
// queries. A folder, a pipe nobody writes to, a socket, a device and a link to the pipe
// are each refused at once with "'<name>' is not a file" (the queries with their neutral
// answer), and the special file is still there, untouched, afterwards.
#include "fileio/file_queries.h"
#include "fileio/file_road.h"
#include "fileio/picture_import.h"
#include "fileio_test_support.h"
#include "pixels/fbuf.h"
#include "support/special_files.h"
#include "test_graphic_doc.h"
#include "pixels/video_raster.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace
{
using ftest::REPORT_CAPTURE;

QString refusal(const SPECIAL_FILE& special)
{
    return "'" + special.path + "' is not a file";
}

// The special file is still what it was: a refused save must not have replaced it.
bool still_special(const SPECIAL_FILE& special)
{
    const QFileInfo info(special.path);
    return info.exists() && !info.isFile();
}

class SpecialFiles : public ::testing::Test {
protected:
    SpecialFiles()
        : m_world(ftest::fresh_folder("special_files"), [](const QString& doc_class) -> DIVUD_DOC* {
              return doc_class == "KGEN_DOC" ? new TEST_GRAPHIC_DOC : nullptr;
          })
    {
        set_current_raster(VIDEO_RASTER(720, 486, aspect_4x3), 0);
    }
    ~SpecialFiles() override { KOBJ::FreeTempList(); }

    ftest::DOCUMENT_WORLD m_world;
    REPORT_CAPTURE m_reports;
};

// The special files lie in a shallow folder and in one deeper than 255 characters, where a
// message cut to that length would lose its reason.
QStringList special_file_folders(const QString& base)
{
    return {base, base + "/" + QString(120, u'd') + "/" + QString(120, u'd') + "/" + QString(20, u'd')};
}
} // namespace

TEST_F(SpecialFiles, DocumentsAreNeitherOpenedNorSavedOverThem)
{
    m_world.Open(kind_graphic);
    HANG_WATCHDOG watchdog("the document road");
    for (const QString& folder : special_file_folders(m_world.Folder(kind_graphic) + "/specials")) {
        for (const char* extension : {".qvx", ".sty", ".mcr"}) {
            const SPECIAL_FILES specials(folder, extension);
            ASSERT_EQ(specials.All().size(), 5u);
            for (const SPECIAL_FILE& special : specials.All()) {
                SCOPED_TRACE(std::string(special.kind) + " " + extension + " in " + folder.toStdString());
                m_reports.boxes.clear();
                EXPECT_EQ(open_document_file(special.path, 0, nullptr, 0, 0, 0, 0, 0), nullptr);
                ASSERT_EQ(m_reports.boxes.size(), 1);
                EXPECT_TRUE(m_reports.boxes[0].contains(refusal(special))) << m_reports.boxes[0].toStdString();

                if (QString(extension) == ".mcr")
                    continue;   // no macro window here to save from
                m_reports.boxes.clear();
                FILE_SAVE_ARGS args;
                args.name = special.path;
                args.screen_width = 720;
                args.screen_height = 486;
                args.type = QString(extension) == ".sty" ? kind_style : kind_graphic;
                if (args.type == kind_style)
                    m_world.Open(kind_style);
                EXPECT_EQ(save_document_file(args), 0);
                ASSERT_EQ(m_reports.boxes.size(), 1);
                EXPECT_TRUE(m_reports.boxes[0].contains(refusal(special))) << m_reports.boxes[0].toStdString();
                EXPECT_TRUE(still_special(special));
            }
        }
    }
}

TEST_F(SpecialFiles, PicturesAreNotMeasuredReadUsedOrWrittenThere)
{
    HANG_WATCHDOG watchdog("the picture road");
    KPTR<FBUF> picture(new FBUF(4, 4));
    picture->Fill(0xFF102030u);
    for (const QString& folder : special_file_folders(m_world.Folder(kind_graphic) + "/pictures")) {
        const SPECIAL_FILES specials(folder, ".tga");
        ASSERT_EQ(specials.All().size(), 5u);
        for (const SPECIAL_FILE& special : specials.All()) {
            SCOPED_TRACE(std::string(special.kind) + " in " + folder.toStdString());
            for (const bool load_pixels : {false, true}) {
                PICTURE_IMPORT record(load_pixels, special.path);
                EXPECT_EQ(record.Type(), PIC_NONE);
                EXPECT_EQ(record.ErrorText(), refusal(special));
                EXPECT_EQ(record.FileErrorCause(), 0);
                EXPECT_EQ(record.ReadImage(), nullptr);
            }
            // As a texture, and reported as a failed load (not a save).
            PICTURE_IMPORT texture(false, special.path);
            EXPECT_EQ(texture.LoadPicture(current_raster(), PICTURE_CONVERSION{}), nullptr);
            m_reports.boxes.clear();
            texture.ReportError(nullptr, false);
            EXPECT_EQ(m_reports.boxes,
                      QStringList{"Could not open file '" + special.path + "'.\n" + refusal(special) + "."});

            PICTURE_IMPORT exporter;
            EXPECT_EQ(exporter.export_picture_file(special.path, *picture, 32, false, false), 0);
            EXPECT_EQ(exporter.ErrorText(), refusal(special));
            EXPECT_TRUE(still_special(special));
        }
    }
}

TEST_F(SpecialFiles, FileQueriesGiveTheirNeutralAnswersAtOnce)
{
    HANG_WATCHDOG watchdog("the file queries");
    const SPECIAL_FILES specials(m_world.Folder(kind_graphic) + "/queries", ".qvx");
    for (const SPECIAL_FILE& special : specials.All()) {
        SCOPED_TRACE(special.kind);
        m_reports.boxes.clear();
        EXPECT_EQ(get_file_size(special.path), 0);
        EXPECT_EQ(get_file_comment(special.path), QString());
        EXPECT_EQ(file_has_bitmap(special.path), 0);
        EXPECT_EQ(file_has_glyphs(special.path), 0);
        EXPECT_FALSE(is_unicode_text_file(special.path));
        QString text = "left over";
        EXPECT_EQ(read_text_file(special.path, text), 0);
        EXPECT_TRUE(text.isEmpty());
        // A query never shows a message.
        EXPECT_TRUE(m_reports.boxes.isEmpty());
    }
}
