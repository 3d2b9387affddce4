// View > Aston Import in the running program, on a floppy image a Python script builds from
// the disk format's tables: the tree the disk gives (hidden folders, picture endings,
// folding and reading again), Convert enabled for what it converts, a page converted into
// the current graphic, a picture exported and read by ImageMagick, a logo font made a
// custom typeface, the font mapping with its "Could not find " rows and the pop-up
// chooser, and Patch Disk. Screenshots go to test-output.
#include "editviews/aston/aston_import.h"
#include "editviews/aston/aston_import_dialog.h"
#include "editviews/face/face_doc.h"
#include "fileio/aston_disk.h"

#include "klang/preference.h"
#include "klang/settings_registry.h"
#include "klang/presenter.h"
#include "model/kgen_doc.h"
#include "platform/settings_store.h"
#include "shell/frame_commands.h"
#include "shell/main_frame.h"
#include "support/app_in_process.h"
#include "support/imagemagick_tools.h"
#include "support/language_support.h"
#include "support/program_folders.h"
#include "support/test_env.h"
#include "support/tool_locale.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QHeaderView>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace
{
QString output_folder()
{
    const QString output = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(output);
    return output;
}

QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fixture image in a fresh folder; empty when the script failed.
QString build_image(const QString& name, const QStringList& options = {})
{
    const QString folder = QDir(test_root_dir()).filePath(name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QProcess script;
    pin_tool_locale(script);
    script.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{source_path(QStringLiteral("tests/fileio/aston_disk_image.py")), folder} + options);
    if (!script.waitForFinished(120000) || script.exitCode() != 0) {
        ADD_FAILURE() << script.readAllStandardError().toStdString();
        return QString();
    }
    return folder;
}

// The tree as text: "name[child,child]".
QString tree_text(const QTreeWidgetItem* item)
{
    QString text = item->text(0);
    if (item->childCount() == 0)
        return text;
    QStringList children;
    for (int i = 0; i < item->childCount(); ++i)
        children << tree_text(item->child(i));
    return text + "[" + children.join(",") + "]";
}

QTreeWidgetItem* find_item(QTreeWidget* tree, const QStringList& path)
{
    QTreeWidgetItem* at = tree->topLevelItem(0);
    for (const QString& name : path) {
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; at && i < at->childCount() && !next; ++i)
            if (at->child(i)->text(0) == name)
                next = at->child(i);
        at = next;
    }
    return at;
}

class AstonImport : public ProgramInProcess {
protected:
    void SetUp() override
    {
        graphic = StartOnAnEmptyPreview();
        ASSERT_NE(graphic, nullptr);
        folder = build_image(QStringLiteral("aston_import"));
        ASSERT_FALSE(folder.isEmpty());
        SETTINGS_STORE::DeleteKey(user_root, aston_mapping_key());
        // The titles look for custom typefaces in the typefaces' folder.
        saved_face_folder = face_directory();
        // The typefaces' folder is one of the test's own: the preference's default is a
        // folder relative to the working folder, which would be the source or build tree.
        const QString own_faces = QDir(test_root_dir()).absoluteFilePath(QStringLiteral("aston_faces"));
        ASSERT_TRUE(QDir().mkpath(own_faces));
        ASSERT_EQ(ktest::run_text(QStringLiteral("cd name=\"%1\" type=5").arg(own_faces)).error, "");
        PREFERENCE* preferences = GetPreferences();
        ASSERT_NE(preferences, nullptr);
        // The preference names the folder the conversion writes to (the logo typefaces and
        // AstonConversion): the test's own too, never one beside the working folder.
        saved_face_preference = preferences->GetDefaultDir(PREFERENCE::kind_typeface);
        preferences->SetDefaultDir(PREFERENCE::kind_typeface, own_faces);
        QDir(aston_conversion_folder()).removeRecursively();
        face_folder = preferences->GetDefaultDir(PREFERENCE::kind_typeface);
        ASSERT_FALSE(face_folder.isEmpty());
        QDir().mkpath(face_folder);
        set_face_directory(face_folder);
        QFile::remove(face_folder + "/ROSE.FAC");
        dialog = std::make_unique<ASTON_IMPORT_DLG>(folder + "/disk.img");
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    void TearDown() override
    {
        dialog.reset();
        SETTINGS_STORE::DeleteKey(user_root, aston_mapping_key());
        set_face_directory(saved_face_folder);
        if (PREFERENCE* preferences = GetPreferences())
            preferences->SetDefaultDir(PREFERENCE::kind_typeface, saved_face_preference);
        ProgramInProcess::TearDown();
    }

    // The disk item opened (or folded) with the keyboard, as the operator does.
    void Key(QTreeWidgetItem* item, Qt::Key key)
    {
        dialog->Tree()->setFocus();
        dialog->Tree()->setCurrentItem(item);
        QTest::keyClick(dialog->Tree(), key);
    }
    QTreeWidgetItem* Disk() const { return dialog->Tree()->topLevelItem(0); }
    void Select(const QStringList& path)
    {
        QTreeWidgetItem* item = find_item(dialog->Tree(), path);
        ASSERT_NE(item, nullptr) << path.join("/").toStdString();
        dialog->Tree()->scrollToItem(item);
        const QRect rect = dialog->Tree()->visualItemRect(item);
        QTest::mouseClick(dialog->Tree()->viewport(), Qt::LeftButton, {}, rect.center());
        ASSERT_EQ(dialog->Tree()->currentItem(), item);
    }
    void Screenshot(const QString& name) { dialog->grab().save(output_folder() + "/" + name); }

    KGEN_DOC* graphic = nullptr;
    QString folder, face_folder, saved_face_folder, saved_face_preference;
    std::unique_ptr<ASTON_IMPORT_DLG> dialog;
};
} // namespace

TEST_F(AstonImport, TreeOfTheDiskAndWhatConvertTakes)
{
    Key(Disk(), Qt::Key_Right);
    ASSERT_TRUE(Disk()->isExpanded());
    // A "." folder of a user is hidden; X.s0 is listed as X, X.S0 not; "ONE" is no picture.
    EXPECT_EQ(tree_text(Disk()),
              folder + "/disk.img[Image[BACK],Typeface[ROSE],JOHN[NEWS[PAGE1,PLAIN],IMAGE[CLIP],TYPEFACE[ROSE],SHORT]]");
    dialog->Tree()->expandAll();
    Screenshot("aston_import_tree.png");

    struct CASE {
        QStringList path;
        bool convert;
    } cases[] = {
        {{"JOHN", "NEWS", "PAGE1"}, true}, {{"Image", "BACK"}, true}, {{"JOHN", "IMAGE", "CLIP"}, true},
        {{"Typeface", "ROSE"}, true},      {{"JOHN", "TYPEFACE", "ROSE"}, true},
        {{"JOHN", "NEWS"}, false},         {{"JOHN"}, false}, {{"Image"}, false}, {{}, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.path.join("/").toStdString());
        Select(c.path);
        EXPECT_EQ(dialog->ConvertButton()->isEnabled(), c.convert);
    }

    // Folded, the tree forgets the disk; opened again, it reads it again.
    Key(Disk(), Qt::Key_Left);
    EXPECT_FALSE(Disk()->isExpanded());
    ASSERT_EQ(Disk()->childCount(), 1);
    EXPECT_EQ(ASTON_IMPORT_DLG::KindOf(Disk()->child(0)), ASTON_IMPORT_DLG::placeholder);
    Key(Disk(), Qt::Key_Right);
    EXPECT_EQ(Disk()->childCount(), 3);

    // A disk that does not open leaves the tree empty and the item folded.
    ASTON_IMPORT_DLG missing(folder + "/no_such.img");
    missing.show();
    missing.Tree()->setCurrentItem(missing.Tree()->topLevelItem(0));
    missing.Tree()->setFocus();
    QTest::keyClick(missing.Tree(), Qt::Key_Right);
    EXPECT_FALSE(missing.Tree()->topLevelItem(0)->isExpanded());
    EXPECT_EQ(missing.Tree()->topLevelItem(0)->childCount(), 1);
}

TEST_F(AstonImport, ConvertsAPageIntoTheCurrentGraphic)
{
    Key(Disk(), Qt::Key_Right);
    Select({"JOHN", "NEWS", "PAGE1"});
    QTest::mouseClick(dialog->ConvertButton(), Qt::LeftButton);
    const QString text = graphic->GraphicText();
    EXPECT_TRUE(text.contains("Say \"Hi\"x e")) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Caf\u00e9"))) << text.toStdString();
    EXPECT_TRUE(QFile::exists(aston_conversion_folder() + "/Image/BACK.TGA"));
    EXPECT_EQ(imagemagick_size(aston_conversion_folder() + "/Image/BACK.TGA"), "720x576");
    // The page's fonts are in the mapping list now, the logo font made a typeface.
    QStringList fonts;
    for (int i = 0; i < dialog->MappingList()->topLevelItemCount(); ++i)
        fonts << dialog->MappingList()->topLevelItem(i)->text(0);
    fonts.sort();
    EXPECT_EQ(fonts, (QStringList{"BIG", "Helv", "ROSE"}));
    EXPECT_TRUE(QFile::exists(aston_conversion_folder() + "/TYPEFACE/ROSE_LM_A.TGA"));
    Screenshot("aston_import_page.png");

    // Saved and drawn here, reopened and drawn by the program in a process of its own: the
    // same picture, fields, places and background.
    const QString saved = folder + "/page.kvo";
    const QString here = folder + "/here.tga";
    const QString there = folder + "/there.tga";
    ASSERT_EQ(ktest::run_text(QStringLiteral("file_save_as \"%1\"").arg(saved)).error, "");
    ASSERT_EQ(ktest::run_text(QStringLiteral("file_save_as \"%1\"").arg(here)).error, "");
    const QString program = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../VellastroPro");
    if (!QFile::exists(program))
        GTEST_SKIP() << "the program is not built";
    ProgramFolders folders(folder);
    ASSERT_TRUE(folders.IsValid());
    const QString macro = folder + "/reopen.mcr";
    QFile macro_file(macro);
    ASSERT_TRUE(macro_file.open(QIODevice::WriteOnly));
    macro_file.write(QStringLiteral("file_open \"%1\"\nfile_save_as \"%2\"\nshutdown\n").arg(saved, there).toUtf8());
    macro_file.close();
    QProcess run;
    run.setProcessEnvironment(folders.Environment());
    run.setWorkingDirectory(folder);
    run.start(program, {macro});
    ASSERT_TRUE(run.waitForFinished(600000));   // a guard against a hang only
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    EXPECT_FALSE(imagemagick_size(there).isEmpty());
    EXPECT_EQ(imagemagick_size(there), imagemagick_size(here));
    EXPECT_LT(imagemagick_rmse(here, there), 0.001);
    // The background is the page's picture: its red band at one end, its blue band at the
    // other (which end is up is the export's business, read back the same in both runs).
    QFile::copy(there, output_folder() + "/aston_import_reopened.tga");
    auto pixel_at = [&](int y) {
        QProcess tool;
        pin_tool_locale(tool);
        tool.start("convert", {there + QStringLiteral("[1x1+10+%1]").arg(y), "-format",
                               "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:"});
        tool.waitForFinished(60000);
        QList<int> rgb;
        for (const QString& part : QString::fromLatin1(tool.readAllStandardOutput()).trimmed().split(','))
            rgb << part.toInt();
        return rgb.size() == 3 ? rgb : QList<int>{-1, -1, -1};
    };
    const int height = imagemagick_size(there).section('x', 1).toInt();
    QList<QList<int>> ends{pixel_at(10), pixel_at(height - 10)};
    auto red = [](const QList<int>& p) { return p[0] > 150 && p[1] + p[2] < 40; };
    auto blue = [](const QList<int>& p) { return p[2] > 150 && p[2] > p[0] + 60; };   // half clear: lighter
    EXPECT_TRUE((red(ends[0]) && blue(ends[1])) || (red(ends[1]) && blue(ends[0])))
        << ends[0][0] << "," << ends[0][1] << "," << ends[0][2] << " / " << ends[1][0] << "," << ends[1][1] << ","
        << ends[1][2];
}

TEST_F(AstonImport, ExportsPicturesAndLogoFonts)
{
    Key(Disk(), Qt::Key_Right);
    QStringList asked;
    dialog->choose_output_file = [&](QWidget*, const QString& suggested) {
        asked << suggested;
        return folder + (asked.size() == 1 ? "/back.bmp" : "/clip.TGA");
    };
    Select({"Image", "BACK"});
    QTest::mouseClick(dialog->ConvertButton(), Qt::LeftButton);
    Select({"JOHN", "IMAGE", "CLIP"});
    QTest::mouseClick(dialog->ConvertButton(), Qt::LeftButton);
    EXPECT_EQ(asked, (QStringList{"BACK.tga", "CLIP.tga"}));
    EXPECT_EQ(imagemagick_size(folder + "/back.bmp"), "720x576");
    EXPECT_EQ(imagemagick_size(folder + "/clip.TGA"), "720x576");
    EXPECT_EQ(file_bytes(folder + "/back.bmp").left(2), "BM");
    EXPECT_EQ(uint8_t(file_bytes(folder + "/clip.TGA")[2]), 2);

    // A glyph file of the name there already: the next number is taken.
    const QString output = aston_conversion_folder() + "/USERS/JOHN/TYPEFACE";
    QDir().mkpath(output);
    QFile taken(output + "/ROSE_LM_A.TGA");
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("kept");
    taken.close();
    Select({"JOHN", "TYPEFACE", "ROSE"});
    QTest::mouseClick(dialog->ConvertButton(), Qt::LeftButton);
    EXPECT_EQ(file_bytes(output + "/ROSE_LM_A.TGA"), "kept");
    EXPECT_EQ(imagemagick_size(output + "/ROSE_LM_A1.TGA"), "40x30");
    EXPECT_EQ(imagemagick_size(output + "/ROSE_LM_B.TGA"), "25x12");
    EXPECT_FALSE(QFile::exists(output + "/ROSE_LM_C.TGA"));
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < dialog->MappingList()->topLevelItemCount(); ++i)
        if (dialog->MappingList()->topLevelItem(i)->text(0) == "ROSE")
            row = dialog->MappingList()->topLevelItem(i);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(1), custom_typeface_name(face_folder + "/ROSE.FAC"));
    EXPECT_EQ(mapped_aston_typeface("ROSE"), row->text(1));
    EXPECT_TRUE(QFile::exists(face_folder + "/ROSE.FAC"));

    // The typeface holds a traced character for each glyph there was, none for the others.
    FACE_DOC typeface;
    ASSERT_EQ(typeface.OpenFile(face_folder + "/ROSE.FAC", 0), 1);
    EXPECT_NE(typeface.GetChar(u'A'), nullptr);
    EXPECT_NE(typeface.GetChar(u'B'), nullptr);
    EXPECT_EQ(typeface.GetChar(u'C'), nullptr);

    // A field in the typeface.
    ASSERT_EQ(ktest::run_text(QStringLiteral("@font = FONT typeface=\"%1\" size=120").arg(row->text(1))).error, "");
    ASSERT_EQ(ktest::run_text("field box=(fbox 200 -200 -300 300)").error, "");
    ASSERT_EQ(ktest::run_text("type \"AB\"").error, "");
    EXPECT_TRUE(graphic->GraphicText().contains("AB"));

    // A disk with the users "a" and "a/../../../..", whose name walks the disk to another
    // ROSE and would put its glyphs two folders above the conversion folder. That folder
    // lies ten levels below a top of the test's own, searched whole afterwards.
    const QString top = QDir(test_root_dir()).absoluteFilePath(QStringLiteral("aston_deep"));
    QDir(top).removeRecursively();
    const QString deep_faces = top + "/l1/l2/l3/l4/l5/l6/l7/l8/l9";
    ASSERT_TRUE(QDir().mkpath(deep_faces));
    // The typefaces' folder, where the conversion folder lies, given back at the end.
    struct FACE_FOLDER_SCOPE {
        PREFERENCE* preferences;
        QString kept;
        ~FACE_FOLDER_SCOPE() { preferences->SetDefaultDir(PREFERENCE::kind_typeface, kept); }
    } face_scope{GetPreferences(), GetPreferences()->GetDefaultDir(PREFERENCE::kind_typeface)};
    face_scope.preferences->SetDefaultDir(PREFERENCE::kind_typeface, deep_faces);
    set_face_directory(deep_faces);
    ASSERT_EQ(QDir(aston_conversion_folder()).absolutePath(), deep_faces + "/AstonConversion");
    const QString climbing = build_image(QStringLiteral("aston_climbing"), {QStringLiteral("--climbing-users")});
    ASSERT_FALSE(climbing.isEmpty());
    dialog = std::make_unique<ASTON_IMPORT_DLG>(climbing + "/disk.img");
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    Key(Disk(), Qt::Key_Right);
    QStringList users;
    for (int i = 0; i < Disk()->childCount(); ++i)
        users << Disk()->child(i)->text(0);
    EXPECT_EQ(users, (QStringList{"Image", "Typeface", "JOHN", "a"}));
    EXPECT_TRUE(read_program_log().contains(QStringLiteral("the user \"a/../../../..\" was not listed")))
        << read_program_log().toStdString();
    // Every logo of the disk converted, the climbing one as its folder name would reach it.
    for (const QStringList& logo : {QStringList{"a", "TYPEFACE", "ROSE"}, QStringList{"JOHN", "TYPEFACE", "ROSE"}}) {
        QFile::remove(deep_faces + "/ROSE.FAC");
        Select(logo);
        QTest::mouseClick(dialog->ConvertButton(), Qt::LeftButton);
        EXPECT_TRUE(QFile::exists(deep_faces + "/ROSE.FAC")) << logo.join("/").toStdString();
    }
    QFile::remove(deep_faces + "/ROSE.FAC");
    ASTON_DISK disk;
    ASSERT_EQ(disk.Open(climbing + "/disk.img"), 1);
    ASTON_FILE walked;
    ASSERT_TRUE(walked.OpenPath(&disk, "USERS/a/../../../../TYPEFACE/ROSE.LM")) << "the disk leads the walk there";
    EXPECT_EQ(export_aston_logo_typeface(disk, "USERS/a/../../../../TYPEFACE", "ROSE", nullptr), 0);
    QStringList written;
    for (QDirIterator it(top, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        if (const QString path = it.next(); path.contains("_LM_"))
            written << path;
    ASSERT_FALSE(written.isEmpty());
    for (const QString& path : written)
        EXPECT_TRUE(path.startsWith(deep_faces + "/AstonConversion/USERS/")) << path.toStdString();
    set_face_directory(face_folder);
}

TEST_F(AstonImport, FontMappingListAndChooser)
{
    TYPEFACE_LIST installed(TYPEFACE_LIST::both);
    installed.Fill(true);
    ASSERT_FALSE(installed.Names().isEmpty());
    const QString present = installed.Names().first();
    // Mapping names keep '/' and '\'.
    ASSERT_TRUE(write_aston_font_mapping({{"Helv", present}, {"A/B\\C", "No Such Face"}}));
    dialog->FillMappingList();
    QTreeWidget* list = dialog->MappingList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    QHash<QString, QString> shown;
    for (int i = 0; i < 2; ++i)
        shown.insert(list->topLevelItem(i)->text(0), list->topLevelItem(i)->text(1));
    EXPECT_EQ(shown.value("Helv"), present);
    EXPECT_EQ(shown.value("A/B\\C"), "Could not find No Such Face");
    Screenshot("aston_import_mapping.png");

    // Saving keeps the typeface, not the words shown for it.
    dialog->SaveMappingList();
    EXPECT_EQ(mapped_aston_typeface("A/B\\C"), "No Such Face");

    // A double click opens the chooser over the row; Enter takes its choice.
    QTreeWidgetItem* row = list->findItems("A/B\\C", Qt::MatchExactly, 0).value(0);
    ASSERT_NE(row, nullptr);
    list->setCurrentItem(row);
    const QRect rect = list->visualItemRect(row);
    const QPoint cell(list->header()->sectionPosition(1) + 5, rect.center().y());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell);
    ASSERT_NE(dialog->Chooser(), nullptr) << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height()
                                          << " header " << list->header()->sectionPosition(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog->Chooser()));
    dialog->Chooser()->grab().save(output_folder() + "/aston_import_chooser.png");
    dialog->Chooser()->setCurrentRow(0);
    const QString pick = dialog->Chooser()->currentItem()->text();
    QTest::keyClick(dialog->Chooser(), Qt::Key_Return);
    EXPECT_EQ(row->text(1), pick);
    EXPECT_EQ(mapped_aston_typeface("A/B\\C"), pick);
    EXPECT_EQ(mapped_aston_typeface("Helv"), present);
    // The double click's last release went to the chooser its press opened: Qt still sees the
    // button held until it is let go here, where the tests after this one move the pointer.
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, cell);
    EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
}

TEST_F(AstonImport, PatchDiskMarksAFreshMapAndRefusesAChangedOne)
{
    const QString image = folder + "/disk.img";
    const QByteArray before = file_bytes(image);
    QTest::mouseClick(dialog->PatchButton(), Qt::LeftButton);
    const QByteArray after = file_bytes(image);
    EXPECT_EQ(after.mid(512, 512), file_bytes(folder + "/patched_map.bin"));
    EXPECT_EQ(after.left(512), before.left(512));
    EXPECT_EQ(after.mid(1024), before.mid(1024));

    // Patched, the map is no longer a fresh one: refused, nothing written.
    SCRIPTED_PRESENTER scripted;
    {
        const PRESENTER_SCOPE scope(&scripted);
        QTest::mouseClick(dialog->PatchButton(), Qt::LeftButton);
    }
    EXPECT_EQ(file_bytes(image), after);
    EXPECT_TRUE(scripted.asked.contains("box: Invalid disk format")) << scripted.asked.join("; ").toStdString();
    EXPECT_EQ(scripted.asked.filter("box: ").size(), 1);
    EXPECT_EQ(scripted.last_icon, 0x40);
}

TEST_F(AstonImport, TheViewEntryShowsAndHidesTheWindow)
{
    auto* main = static_cast<MAIN_FRAME*>(app->MainFrame());
    ASSERT_NE(main, nullptr);
    main->UpdateMenu(main->TopMenu("&View"));
    QAction* item = MAIN_FRAME::FindMenuItem(main->TopMenu("&View"), id_aston_import);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    ASSERT_NE(aston_import_window(), nullptr);
    EXPECT_TRUE(aston_import_window()->isVisible());
    EXPECT_EQ(aston_import_window()->windowTitle(), "Aston Import");
    // The first floppy drive unless the setting names another disk.
    EXPECT_EQ(aston_import_window()->DiskPath(), aston_default_disk_path());
    item->trigger();
    EXPECT_FALSE(aston_import_window()->isVisible());
    delete aston_import_window();
}
