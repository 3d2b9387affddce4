// The custom typeface document on the desktop: `cface` through the command runner
// importing an 'A' that ImageMagick draws, replacing and deleting it, refusing codes that
// hold no character; the metrics in the units the operator sees; a save that replaces the
// file only once the new one is whole (and keeps the old one byte for byte when the write
// fails); a .FAC file rewritten by another process read again by the titles.
#include "editviews/face/face_commands.h"
#include "editviews/face/face_doc.h"
#include "editviews/style/style_doc.h"
#include "editviews_fixture.h"
#include "face_letters.h"

#include "core/rescalable.h"
#include "fileio/picture_filters.h"
#include "fileio/picture_import.h"
#include "render/font.h"
#include "pixels/fbuf.h"
#include "pixels/pixarr.h"
#include "pixels/warper.h"
#include "geometry/polydata.h"
#include "render/tfchar.h"
#include "render/typeface.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/idle_loop.h"
#include "support/desktop_test_support.h"
#include "support/language_support.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <cmath>

using face_letters::draw_letter;

namespace
{
QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FaceDocTest : public face_letters::LetterFolder<DesktopTest> {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        ktest::use_fresh_start_standard();
        // Pictures other than the program's own formats (the letters' PNG) are read by the
        // imaging library and scaled by the warper, as the program's start sets up.
        saved_picture_hooks = picture_import_hooks();
        saved_fbuf_hooks = fbuf_hooks();
        install_picture_library_hooks();
        install_image_warper();
        // The preview graphic, the one worked in, as the program starts.
        DIVUD_DOC* preview = Preview();
        ASSERT_NE(preview, nullptr);
        manager->SetActiveDocument(preview, false);
        MakeLetterFolder();
    }

    void TearDown() override
    {
        set_fbuf_hooks(saved_fbuf_hooks);
        set_picture_import_hooks(saved_picture_hooks);
        DesktopTest::TearDown();
    }

    static QString Run(const QString& text) { return ktest::run_text(text).error; }

    // The character's outline has curves: traced, not the box of its picture.
    static bool traced(const TFCHAR* character)
    {
        if (!character || !character->outline)
            return false;
        for (int i = 0; i < character->outline->Count(); ++i)
            if (character->outline->TypeAt(i) == POLYDATA::pt_bezierto)
                return true;
        return character->outline->Count() > 5;
    }

    int CharacterCount(char16_t code) const
    {
        int count = 0;
        for (KOBJ* object : face->Typeface()->Characters())
            count += static_cast<TFCHAR*>(object)->code == code;
        return count;
    }

    PICTURE_IMPORT_HOOKS saved_picture_hooks;
    FBUF_HOOKS saved_fbuf_hooks;
};
} // namespace

TEST_F(FaceDocTest, CfaceImportsReplacesAndDeletesCharacters)
{
    ASSERT_EQ(Run(QStringLiteral("cface function=importfile code=65 name=\"%1\"").arg(letter_a)), "");
    TFCHAR* first = face->GetChar(u'A');
    ASSERT_TRUE(traced(first));
    EXPECT_EQ(face->CurrentCharacter(), 65);
    EXPECT_TRUE(face->IsModified());
    // The first character gives the typeface its em: the 'A' is one em high.
    EXPECT_GT(face->Typeface()->reference_height, 0.0);
    const INT_RECT box = first->GetBox();
    EXPECT_NEAR(box.top - box.bottom, 2048, 3);
    const std::vector<POLYDATA::POINT> first_points = first->outline->Points();

    // Code 0 keeps the current character: the 'O' replaces the 'A' at 65.
    ASSERT_EQ(Run(QStringLiteral("cface function=importfile code=0 name=\"%1\"").arg(letter_o)), "");
    EXPECT_EQ(CharacterCount(u'A'), 1);
    ASSERT_TRUE(traced(face->GetChar(u'A')));
    EXPECT_NE(face->GetChar(u'A')->outline->Points(), first_points);

    ASSERT_EQ(Run(QStringLiteral("cface function=delete code=65")), "");
    EXPECT_EQ(face->GetChar(u'A'), nullptr);
    EXPECT_EQ(CharacterCount(u'A'), 0);
}

// The top of the picture is the top of the character: a bar across the picture's top with a
// foot below it traces into a box whose upper part is the wide one.
TEST_F(FaceDocTest, ThePicturesTopIsTheCharactersTop)
{
    const QString tee = QDir(folder).filePath(QStringLiteral("tee.png"));
    QImage picture(120, 120, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.fillRect(10, 10, 100, 20, Qt::white);   // the bar
        painter.fillRect(50, 30, 20, 80, Qt::white);    // the foot
    }
    ASSERT_TRUE(picture.save(tee));
    ASSERT_EQ(Run(QStringLiteral("cface function=importfile code=84 name=\"%1\"").arg(tee)), "");
    const TFCHAR* character = face->GetChar(u'T');
    ASSERT_NE(character, nullptr);
    const INT_RECT box = character->box;
    const int32_t height = box.top - box.bottom;
    ASSERT_GT(height, 0);
    // Across the top fifth the outline spans the whole width; across the bottom fifth only the foot.
    int32_t top_left = box.right, top_right = box.left, low_left = box.right, low_right = box.left;
    for (const POLYDATA::POINT& p : character->outline->Points()) {
        if (p.y > box.top - height / 5) {
            top_left = std::min(top_left, p.x);
            top_right = std::max(top_right, p.x);
        }
        if (p.y < box.bottom + height / 5) {
            low_left = std::min(low_left, p.x);
            low_right = std::max(low_right, p.x);
        }
    }
    EXPECT_GT(top_right - top_left, 3 * (low_right - low_left));
}

TEST_F(FaceDocTest, CfaceRefusesWhatCannotBeACharacter)
{
    const QString blank = QDir(folder).filePath(QStringLiteral("blank.png"));
    QImage transparent(64, 64, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    ASSERT_TRUE(transparent.save(blank));
    struct CASE {
        const char* name;
        QString command;
        bool error;
    };
    const std::vector<CASE> cases = {
        {"a lone high surrogate", QStringLiteral("cface function=importfile code=55296 name=\"%1\"").arg(letter_a), true},
        {"a lone low surrogate", QStringLiteral("cface function=importfile code=57343 name=\"%1\"").arg(letter_a), true},
        {"a noncharacter", QStringLiteral("cface function=importfile code=65534 name=\"%1\"").arg(letter_a), true},
        {"beyond 16 bits", QStringLiteral("cface function=importfile code=70000 name=\"%1\"").arg(letter_a), true},
        {"a picture without an opaque pixel", QStringLiteral("cface function=importfile code=66 name=\"%1\"").arg(blank),
         false},
        {"a file that is not there", QStringLiteral("cface function=importfile code=66 name=\"%1/none.png\"").arg(folder),
         false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!Run(c.command).isEmpty(), c.error);
        EXPECT_EQ(face->Typeface()->Characters().GetCount(), 0);
        EXPECT_EQ(face->GetChar(u'B'), nullptr);
    }
    EXPECT_TRUE(is_custom_character_code(u'A'));
    EXPECT_FALSE(is_custom_character_code(0xFDD0));
}

TEST_F(FaceDocTest, MetricsAreShownInWorldUnitsAndPercent)
{
    ASSERT_EQ(Run(QStringLiteral("cface function=importfile code=65 name=\"%1\"").arg(letter_a)), "");
    const DRECT world = current_world_box();
    const double line = (world.top - world.bottom) / 6;
    struct CASE {
        const char* name;
        std::function<bool(double)> set;
        std::function<double()> get;
        double value;
        bool accepted;
        std::function<double()> stored;   // the typeface's own value afterwards
        double expected_stored;
    };
    TYPEFACE* typeface = face->Typeface();
    const std::vector<CASE> cases = {
        {"a font size of one text line", [&](double v) { return face->SetFontSize(v); }, [&] { return face->GetFontSize(); },
         line, true, [&] { return typeface->reference_height; }, 1.0 / 6},
        {"a font size of 0 is refused", [&](double v) { return face->SetFontSize(v); }, [&] { return face->GetFontSize(); },
         0.0, false, [&] { return typeface->reference_height; }, 1.0 / 6},
        {"cap height in percent", [&](double v) { return face->SetCapHeight(v); }, [&] { return face->GetCapHeight(); },
         70.0, true, [&] { return typeface->cap_height; }, 0.7},
        {"a negative descender", [&](double v) { return face->SetDescender(v); }, [&] { return face->GetDescender(); },
         -20.0, true, [&] { return typeface->descent; }, -0.2},
        {"underline position below the line", [&](double v) { return face->SetUnderlinePos(v); },
         [&] { return face->GetUnderlinePos(); }, -12.5, true, [&] { return typeface->underline_position; }, -0.125},
        {"space width", [&](double v) { return face->SetSpaceWidth(v); }, [&] { return face->GetSpaceWidth(); }, 40.0, true,
         [&] { return typeface->space_width; }, 0.4},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        face->SetModified(false);
        EXPECT_EQ(c.set(c.value), c.accepted);
        EXPECT_EQ(face->IsModified(), c.accepted);
        EXPECT_NEAR(c.stored(), c.expected_stored, 1e-9);
        if (c.accepted)
            EXPECT_NEAR(c.get(), c.value, line * 1e-3);
    }

    // Pins and widths in world units; equal values and values beyond the limit change nothing.
    struct PIN_CASE {
        const char* name;
        int code;
        double x, y;
        bool accepted;
    };
    const std::vector<PIN_CASE> pins = {
        {"pins moved", u'A', line / 4, -line / 8, true},
        {"the same pins again", u'A', line / 4, -line / 8, false},
        {"a character that is not there", u'Z', 1.0, 1.0, false},
        {"beyond 50,000", u'A', 60000.0, 0.0, false},
        {"not a number", u'A', NAN, 0.0, false},
    };
    for (const PIN_CASE& c : pins) {
        SCOPED_TRACE(c.name);
        face->SetModified(false);
        EXPECT_EQ(face->SetPins(c.code, c.x, c.y), c.accepted);
        EXPECT_EQ(face->IsModified(), c.accepted);
    }
    EXPECT_NEAR(face->GetXPin(u'A'), line / 4, line * 1e-3);
    EXPECT_NEAR(face->GetYPin(u'A'), -line / 8, line * 1e-3);
    EXPECT_EQ(face->GetXPin(u'Z'), 0.0);

    EXPECT_TRUE(face->SetCharWidth(u'A', line * 0.75));
    EXPECT_NEAR(face->GetCharWidth(u'A'), line * 0.75, line * 1e-3);
    EXPECT_FALSE(face->SetCharWidth(u'A', face->GetCharWidth(u'A')));
    EXPECT_FALSE(face->SetCharWidth(u'A', 50001.0));
    EXPECT_FALSE(face->SetCharWidth(u'Z', 10.0));
}

TEST_F(FaceDocTest, SaveIsWholeOrKeepsTheOldFile)
{
    ASSERT_EQ(Run(QStringLiteral("cface function=importfile code=65 name=\"%1\"").arg(letter_a)), "");
    const QString path = QDir(folder).filePath(QStringLiteral("Logo.FAC"));
    ASSERT_EQ(face->SaveNative(path, true, false), 1);
    EXPECT_FALSE(face->IsModified());
    EXPECT_EQ(face->GetPathName(), path);
    const QByteArray saved = file_bytes(path);
    ASSERT_FALSE(saved.isEmpty());
    const std::vector<POLYDATA::POINT> points = face->GetChar(u'A')->outline->Points();

    // Another document reads the same typeface back.
    {
        auto reader = std::make_unique<FACE_DOC>();
        ASSERT_EQ(reader->OpenFile(path, 0), 1);
        TFCHAR* again = reader->GetChar(u'A');
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->outline->Points(), points);
        EXPECT_DOUBLE_EQ(reader->Typeface()->reference_height, face->Typeface()->reference_height);
        // The picture comes back row for row, the top row first.
        const auto* stored = dynamic_cast<const PIXARR*>(face->GetChar(u'A')->bitmap);
        const auto* read = dynamic_cast<const PIXARR*>(again->bitmap);
        ASSERT_TRUE(stored && read);
        ASSERT_EQ(read->Height(), stored->Height());
        ASSERT_EQ(read->Width(), stored->Width());
        EXPECT_EQ(read->OriginY(), stored->OriginY());
        std::vector<uint32_t> row_stored(size_t(stored->Width())), row_read(size_t(read->Width()));
        for (int32_t y : {0, stored->Height() / 3, stored->Height() - 1}) {
            stored->DecodeRow(y, 0, stored->Width(), row_stored.data());
            read->DecodeRow(y, 0, read->Width(), row_read.data());
            EXPECT_EQ(row_read, row_stored) << "row " << y;
        }
    }

    // A write that cannot be made (a folder stands where the new file is written first):
    // the old file stays byte for byte, the document keeps its path and says why.
    ASSERT_EQ(Run(QStringLiteral("cface function=importfile code=66 name=\"%1\"").arg(letter_o)), "");
    const QString other = QDir(folder).filePath(QStringLiteral("Other.FAC"));
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral(".saving")));
    EXPECT_EQ(face->SaveNative(path, true, false), 0);
    EXPECT_EQ(file_bytes(path), saved);
    EXPECT_TRUE(face->IsModified());
    EXPECT_EQ(face->GetPathName(), path);
    EXPECT_TRUE(current_message_text().contains(path)) << current_message_text().toStdString();
    QDir(path + QStringLiteral(".saving")).removeRecursively();
    // Saving elsewhere still works and the path follows.
    ASSERT_EQ(face->SaveNative(other, true, false), 1);
    EXPECT_EQ(face->GetPathName(), other);
    // Both files are kept beside the screenshots (the .FAC reader's fuzz seeds came from them).
    const QString output = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(output);
    for (const auto& [from, name] : {std::pair{path, "face_doc_one.fac"}, std::pair{other, "face_doc_two.fac"}}) {
        QFile::remove(output + u'/' + QLatin1String(name));
        QFile::copy(from, output + u'/' + QLatin1String(name));
    }
}

TEST_F(FaceDocTest, ARewrittenFileIsReadAgainByTheTitles)
{
    const QString old_face = face_directory();
    set_face_directory(folder);
    ASSERT_EQ(Run(QStringLiteral("cface function=importfile code=65 name=\"%1\"").arg(letter_a)), "");
    const QString path = QDir(folder).filePath(QStringLiteral("Swap.FAC"));
    ASSERT_EQ(face->SaveNative(path, true, false), 1);
    ASSERT_EQ(Run(QStringLiteral("cface function=importfile code=65 name=\"%1\"").arg(letter_o)), "");
    const QString rewritten = QDir(folder).filePath(QStringLiteral("Rewritten.FAC"));
    ASSERT_EQ(face->SaveNative(rewritten, true, false), 1);

    TYPEFACE* before = find_typeface(QStringLiteral("Swap (Kavo)"));
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(before->custom, 1);
    TFCHAR* a_before = before->GetChar(u'A');
    ASSERT_NE(a_before, nullptr);
    const std::vector<POLYDATA::POINT> points_before = a_before->outline->Points();
    EXPECT_EQ(reload_changed_typefaces(), 0);

    // Another process puts the other typeface in its place, a moment later.
    ASSERT_NO_FATAL_FAILURE(face_letters::copy_over_later(rewritten, path));

    EXPECT_EQ(reload_changed_typefaces(), 1);
    TYPEFACE* after = find_typeface(QStringLiteral("Swap (Kavo)"));
    ASSERT_NE(after, nullptr);
    TFCHAR* a_after = after->GetChar(u'A');
    ASSERT_NE(a_after, nullptr);
    EXPECT_NE(a_after->outline->Points(), points_before);
    EXPECT_EQ(reload_changed_typefaces(), 0);
    forget_typeface(QStringLiteral("Swap (Kavo)"));
    set_face_directory(old_face);
}

// The face folder set by `cd` is held whole: a custom typeface is found there after the
// working folder moved elsewhere (a relative folder followed the working folder before).
TEST_F(FaceDocTest, CustomTypefacesAreFoundInTheFaceFolderFromAnyWorkingFolder)
{
    DOC_MANAGER* manager = get_doc_manager();
    DOC_TEMPLATE* faces = manager ? manager->GetTemplate(5) : nullptr;
    ASSERT_NE(faces, nullptr);
    const QString old_watched = faces->GetWatchedFolder();
    const QString old_face = face_directory();
    const QString old_working = QDir::currentPath();
    const QString elsewhere = QDir(test_root_dir()).filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));

    ASSERT_TRUE(QDir::setCurrent(test_root_dir()));
    ASSERT_EQ(Run(QStringLiteral("cd name=\"faces\" type=5")), "");
    EXPECT_EQ(face_directory(), QFileInfo(folder).canonicalFilePath());
    ASSERT_EQ(Run(QStringLiteral("cface function=importfile code=65 name=\"%1\"").arg(letter_a)), "");
    ASSERT_EQ(face->SaveNative(QDir(folder).filePath(QStringLiteral("Roam.FAC")), true, false), 1);

    ASSERT_TRUE(QDir::setCurrent(elsewhere));
    const QString name = QStringLiteral("Roam (Kavo)");
    forget_typeface(name);
    EXPECT_EQ(QFileInfo(custom_typeface_path(name)).canonicalFilePath(),
              QFileInfo(QDir(folder).filePath(QStringLiteral("Roam.FAC"))).canonicalFilePath());
    ASSERT_EQ(Run(QStringLiteral("field box=(fbox -60 -180 -160 160) font=(font \"%1\" size=100.) string=\"A\"").arg(name)),
              "");
    TYPEFACE* found = find_typeface(name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->custom, 1);
    EXPECT_EQ(found->substituted, 0);
    EXPECT_NE(found->GetChar(u'A'), nullptr);

    forget_typeface(name);
    QDir::setCurrent(old_working);
    faces->WatchFolder(old_watched);
    set_face_directory(old_face);
}

// The glyph cache goes with a change in the face folder only when the folder holds
// typefaces alone; paths are compared as the file system resolves them.
TEST_F(FaceDocTest, TheFaceFolderIsItsOwnUnlessAnotherKindSharesIt)
{
    DOC_MANAGER* manager = get_doc_manager();
    DOC_TEMPLATE* faces = manager ? manager->GetTemplate(5) : nullptr;
    DOC_TEMPLATE* graphics = manager ? manager->GetTemplate(1) : nullptr;
    ASSERT_NE(faces, nullptr);
    ASSERT_NE(graphics, nullptr);
    const QString old_faces = faces->GetWatchedFolder(), old_graphics = graphics->GetWatchedFolder();
    const QString old_face = face_directory();
    const QString graphic_folder = QDir(test_root_dir()).filePath(QStringLiteral("graphics_here"));
    ASSERT_TRUE(QDir().mkpath(graphic_folder));
    const QString link = QDir(test_root_dir()).filePath(QStringLiteral("graphics_link"));
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(graphic_folder, link));
    ASSERT_EQ(Run(QStringLiteral("cd name=\"%1\" type=1").arg(graphic_folder)), "");
    struct CASE {
        const char* name;
        QString face_folder;
        bool own;
    };
    const CASE cases[] = {
        {"a folder of its own", folder, true},
        {"the graphic folder", graphic_folder, false},
        {"the graphic folder with a trailing slash", graphic_folder + u'/', false},
        {"the graphic folder through a link", link, false},
        {"the graphic folder spelt with a dot", test_root_dir() + QStringLiteral("/./graphics_here"), false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Run(QStringLiteral("cd name=\"%1\" type=5").arg(c.face_folder)), "");
        EXPECT_EQ(face_folder_is_its_own(), c.own);
    }
    faces->WatchFolder(old_faces);
    graphics->WatchFolder(old_graphics);
    set_face_directory(old_face);
}

// A save reaches the current style: its font draws the characters of the file just saved.
TEST_F(FaceDocTest, ASaveReachesTheCurrentStylesFont)
{
    const QString old_face = face_directory();
    set_face_directory(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("Fresh.FAC"));
    const QString name = QStringLiteral("Fresh (Kavo)");
    ASSERT_EQ(Run(QStringLiteral("cface function=importfile code=65 name=\"%1\"").arg(letter_a)), "");
    ASSERT_EQ(face->SaveNative(path, true, false), 1);
    ASSERT_EQ(Run(QStringLiteral("font_edit typeface=\"%1\"").arg(name)), "");
    STYLE_DOC* style = get_style_doc(create_never);
    ASSERT_NE(style, nullptr);
    TYPEFACE* before = style->GetFont()->Typeface();
    ASSERT_NE(before, nullptr);
    ASSERT_NE(before->GetChar(u'A'), nullptr);
    const std::vector<POLYDATA::POINT> points_before = before->GetChar(u'A')->outline->Points();

    ASSERT_EQ(Run(QStringLiteral("cface function=importfile code=65 name=\"%1\"").arg(letter_o)), "");
    ASSERT_EQ(face->SaveNative(path, true, false), 1);
    TYPEFACE* after = style->GetFont()->Typeface();
    ASSERT_NE(after, nullptr);
    ASSERT_NE(after->GetChar(u'A'), nullptr);
    EXPECT_NE(after->GetChar(u'A')->outline->Points(), points_before);
    forget_typeface(name);
    set_face_directory(old_face);
}
