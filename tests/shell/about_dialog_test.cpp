// The About box and the Software Components box: the version line in both forms, the items
// and where they stand, the program's row, a missing picture (the splash window and the
// guide that Help > Contents opens are the program's: tests/app). The boxes are kept as pictures in the build
// folder's test-output for people to look at.
#include "shell/about_dialog.h"

#include "core/version.h"
#include "core/errors.h"
#include "platform/app_base.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/ownerdraw_button.h"
#include "shell/main_frame.h"
#include "shell/splash_dialog.h"
#include "shell/box_pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

namespace
{
// A revision of zero or below leaves the suffix off: build 7 with revision -1 gives "[ Build 7 ]",
// while build 1200 with revision 3 gives "[ Build 1200-3 ]". Two spaces stand before the bracket.
TEST(VersionText, ShowsTheRevisionOnlyWhenThereIsOne)
{
    const struct {
        const char* release;
        int build, revision;
        const char* text;
    } cases[] = {
        {"1.0", 1200, 0, "Version 1.0  [ Build 1200 ]"},
        {"1.0", 1200, 3, "Version 1.0  [ Build 1200-3 ]"},
        {"2.5", 7, -1, "Version 2.5  [ Build 7 ]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(version_text(QString::fromLatin1(c.release), c.build, c.revision), QString::fromLatin1(c.text));
    // The form without arguments must give the same text as the three constants passed by hand, so
    // the dialogs and the build cannot drift apart.
    EXPECT_EQ(program_version_text(),
              version_text(QString::fromLatin1(vellastro_release), vellastro_build_number, vellastro_revision));
    // Only the program file has a version to read.
    std::array<uint16_t, 4> version{};
    // Asserted, not merely expected, because the array's elements are read next. The third and
    // fourth numbers carry the build and the revision.
    ASSERT_TRUE(read_file_version(get_exe_path(), version));
    EXPECT_EQ(version[2], vellastro_build_number);
    EXPECT_EQ(version[3], vellastro_revision);
    // A file that exists but holds no version and a path that does not exist both end in a false
    // return.
    EXPECT_FALSE(read_file_version(QStringLiteral("/etc/hostname"), version));
    EXPECT_FALSE(read_product_version(QStringLiteral("/no/such/file"), version));
}

TEST(AboutBox, ShowsTheNameTheVersionInRedAndTheNoticesOverThePicture)
{
    ABOUT_DIALOG box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About ") + QCoreApplication::applicationName());
    EXPECT_EQ(box.size(), QSize(500, 400));
    // A null here would crash the lines below, so the test stops at once. Texts are looked up by
    // their item number written as a string.
    ASSERT_NE(box.Static("365"), nullptr);
    EXPECT_EQ(box.Static("365")->Text(), program_version_text());
    EXPECT_EQ(box.Static("365")->text_colour, QColor(255, 0, 0));
    EXPECT_EQ(box.Static("361")->Text(), QCoreApplication::applicationName());
    for (const char* notice : {"366", "1599", "367", "368", "363"}) {
        ASSERT_NE(box.Static(notice), nullptr) << notice;
        EXPECT_FALSE(box.Static(notice)->Text().isEmpty()) << notice;
        EXPECT_EQ(box.Static(notice)->text_colour, QColor(0, 0, 0)) << notice;
    }
    // grab() renders the dialog into a pixmap without showing it, so the test needs no window on
    // the screen.
    const QImage shown = box.grab().toImage();
    EXPECT_FALSE(is_blank(shown));
    // The result of the save is not checked: the kept picture is for people and does not decide
    // the test.
    shown.save(output_path(QStringLiteral("about_box.png")));
    // Without its picture the box keeps its texts on the default background.
    box.SetBackground(QImage());
    const QImage plain = box.grab().toImage();
    EXPECT_FALSE(is_blank(plain));
    EXPECT_EQ(box.Static("365")->Text(), program_version_text());
    // The texts are the same in both grabs, so a difference between them shows that the picture
    // really was drawn the first time.
    EXPECT_NE(plain, shown);
}

TEST(AboutBox, ARegisteredPictureTakesThePlaceOfOurOwn)
{
    QImage green(500, 360, QImage::Format_RGB32);
    green.fill(Qt::green);
    // The registration outlives this call and brand_picture() reads it, so a picture left here
    // would reach later tests in the same process.
    register_button_bitmap(QStringLiteral("#153"), green);
    EXPECT_EQ(brand_picture().pixel(10, 10), QColor(Qt::green).rgb());
    // Registering a null image takes the entry away again. The green picture has the same 500 x
    // 360 size as the built-in one, so it is the pixel check below that tells them apart.
    register_button_bitmap(QStringLiteral("#153"), QImage());
    EXPECT_EQ(brand_picture().size(), QSize(500, 360));
    EXPECT_NE(brand_picture().pixel(10, 10), QColor(Qt::green).rgb());
}

TEST(ComponentsBox, ListsTheProgramFirstThenAnEmptyRow)
{
    COMPONENTS_DIALOG box;
    EXPECT_EQ(box.windowTitle(), QCoreApplication::applicationName() + QStringLiteral(" Software Components"));
    QTreeWidget* list = box.List();
    ASSERT_EQ(list->columnCount(), 4);
    const char* headers[] = {"Component", "Version", "Path", "Status"};
    const int widths[] = {135, 80, 205, 110};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list->headerItem()->text(i), QString::fromLatin1(headers[i]));
        EXPECT_EQ(list->columnWidth(i), widths[i]);
    }
    ASSERT_EQ(list->topLevelItemCount(), 2);
    const QFileInfo program(get_exe_path());
    const QTreeWidgetItem* first = list->topLevelItem(0);
    EXPECT_EQ(first->text(0), program.fileName());
    // The major number is kept as text and the minor one goes through toInt(), so a release of
    // "1.05" would be expected as 1.5 followed by the build and the revision.
    EXPECT_EQ(first->text(1), QStringLiteral("%1.%2.%3.%4")
                                  .arg(QString::fromLatin1(vellastro_release).section('.', 0, 0))
                                  .arg(QString::fromLatin1(vellastro_release).section('.', 1, 1).toInt())
                                  .arg(vellastro_build_number)
                                  .arg(vellastro_revision));
    // The path column holds the folder alone; the file's name is already in the first column.
    EXPECT_EQ(first->text(2), program.absolutePath());
    EXPECT_EQ(first->text(3), QStringLiteral("OK"));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(list->topLevelItem(1)->text(i).isEmpty());
    // A file without a version shows its date; a missing one "N/A", selected.
    QTemporaryDir folder;
    QFile plain(folder.filePath("plain.txt"));
    // Opening for writing and closing again is enough to create an empty file, which has a date
    // but no version.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // New rows go behind the two already present, so these become rows 2 and 3.
    box.AddFileRow(plain.fileName());
    box.AddFileRow(folder.filePath("missing.so"));
    const QTreeWidgetItem* dated = list->topLevelItem(2);
    // The expected date is read from the file itself, so the test does not depend on the day it
    // runs.
    EXPECT_EQ(dated->text(1), QFileInfo(plain.fileName()).lastModified().toString("MM/dd/yyyy"));
    EXPECT_FALSE(dated->isSelected());
    const QTreeWidgetItem* missing = list->topLevelItem(3);
    EXPECT_EQ(missing->text(1), QStringLiteral("N/A"));
    EXPECT_EQ(missing->text(2), QStringLiteral("N/A"));
    EXPECT_TRUE(missing->isSelected());
}
} // namespace
