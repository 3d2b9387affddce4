// The import window of the foreign disks in the running program, opened from the View
// menu over two disk images named in the settings: the tree of groups, folders and
// numbers, a group of fonts alone in the combo box, the font list's lines (with "????"),
// the title path, one image expanded folding the other, a three-line map file setting one
// entry, a font's shapes reaching the custom typeface document with the graphic as it
// was and, with the details dialog's Y adjust, standing on the baseline as tall as their shapes;
// Dump Macro and Convert, the macro file played by the real program in a new process
// saving the same graphic as the window's conversion. Screenshots of the window go to the build's test-output folder.
#include "editviews/face/face_doc.h"
#include "editviews/foreign/foreign_import_window.h"
#include "fileio/foreign_volume.h"
#include "../editviews/editviews_fixture.h"
#include "../editviews/foreign_images.h"
#include "../shell/refusing_save_file.h"

#include "core/errors.h"
#include "klang/presenter.h"
#include "model/kgen_doc.h"
#include "platform/settings_store.h"
#include "render/tfchar.h"
#include "shell/child_frame.h"
#include "shell/doc_io.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "support/app_in_process.h"
#include "support/program_folders.h"
#include "support/test_env.h"
#include "pixels/video_raster.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cmath>

namespace
{
class ForeignImportWindow : public ProgramInProcess {
protected:
    void SetUp() override
    {
        first = foreign_volume_image("first");
        second = foreign_volume_image("second");
        SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, CHYRON_DOCUMENT::SettingsKey(), true, false);
        ASSERT_TRUE(key.SetText(CHYRON_DOCUMENT::ImagesValue(), first + "\n" + second + "\n"));
        ASSERT_NE(graphic = StartOnAnEmptyPreview(), nullptr);
        main = static_cast<MAIN_FRAME*>(app->MainFrame());
        ASSERT_NE(main, nullptr);
    }
    void TearDown() override
    {
        CHYRON_VIEW::SetFileChooser(nullptr);
        CHYRON_VIEW::SetDialogRunner(nullptr);
        set_doc_save_file_factory(nullptr);
        ProgramInProcess::TearDown();
    }

    // View > Chyron Import, as the operator chooses it.
    CHYRON_VIEW* OpenFromTheViewMenu()
    {
        QMenu* view_menu = main->TopMenu("&View");
        if (!view_menu)
            return nullptr;
        emit view_menu->aboutToShow();
        for (QAction* action : view_menu->actions())
            if (!action->menu() && action->text().remove('&') == "Chyron Import") {
                EXPECT_TRUE(action->isEnabled());
                emit view_menu->triggered(action);
                break;
            }
        CHYRON_VIEW* view = nullptr;
        run_events_until(
            [&] {
                for (CHILD_FRAME* frame : desktop_frames_top_down())
                    if (frame->Document() && frame->Document()->GetKind() == kind_chyron_import)
                        view = frame->findChild<CHYRON_VIEW*>();
                return view && view->isVisible();
            },
            60000);
        return view;
    }

    // The window opened from the View menu, the first image's message NEWS 0001 clicked.
    CHYRON_VIEW* OpenOnTheFirstImagesHeadline()
    {
        CHYRON_VIEW* view = OpenFromTheViewMenu();
        QTreeWidgetItem* one = view ? Drive(view->Tree(), first) : nullptr;
        if (!one)
            return nullptr;
        Expand(view->Tree(), one);
        return Open(view->Tree(), one, {"NEWS", "MESSAGE", "0001"}) ? view : nullptr;
    }

    static QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& text)
    {
        for (int i = 0; parent && i < parent->childCount(); ++i)
            if (parent->child(i)->text(0) == text)
                return parent->child(i);
        return nullptr;
    }
    static QTreeWidgetItem* Drive(QTreeWidget* tree, const QString& text)
    {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == text)
                return tree->topLevelItem(i);
        return nullptr;
    }
    static QStringList Texts(QTreeWidgetItem* parent)
    {
        QStringList texts;
        for (int i = 0; parent && i < parent->childCount(); ++i)
            texts << parent->child(i)->text(0);
        return texts;
    }
    // A click on the item as the operator makes it (scrolled into sight first).
    static void Click(QTreeWidget* tree, QTreeWidgetItem* item)
    {
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }
    // Selected by a click, opened with the right arrow.
    static void Expand(QTreeWidget* tree, QTreeWidgetItem* item)
    {
        Click(tree, item);
        QTest::keyClick(tree, Qt::Key_Right);
    }
    // The item at the path of texts below the drive, each level expanded on the way.
    static QTreeWidgetItem* Open(QTreeWidget* tree, QTreeWidgetItem* drive, const QStringList& path)
    {
        QTreeWidgetItem* at = drive;
        for (const QString& text : path) {
            if (!at->isExpanded())
                Expand(tree, at);
            at = Child(at, text);
            if (!at)
                return nullptr;
        }
        Click(tree, at);
        return at;
    }
    static QStringList Lines(QListWidget* list)
    {
        QStringList lines;
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        return lines;
    }
    static void Screenshot(QWidget* widget, const QString& name)
    {
        // Beside the build, for people to look at.
        const QString folder = QCoreApplication::applicationDirPath() + "/../test-output";
        QDir().mkpath(folder);
        EXPECT_TRUE(widget->grab().save(folder + "/" + name + ".png"));
    }

    QString first, second;
    KGEN_DOC* graphic = nullptr;
    MAIN_FRAME* main = nullptr;
};
} // namespace

TEST_F(ForeignImportWindow, BrowsesTwoImagesMapsFontsAndImportsShapes)
{
    CHYRON_VIEW* view = OpenFromTheViewMenu();
    ASSERT_NE(view, nullptr);
    QTreeWidget* tree = view->Tree();
    QTreeWidgetItem* one = Drive(tree, first);
    QTreeWidgetItem* two = Drive(tree, second);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->childCount(), 1); // the placeholder, so that it can be expanded

    // The first image: NEWS with both folders, SPORT with fonts alone; the combo box holds
    // both font groups, the last added chosen.
    Expand(tree, one);
    ASSERT_TRUE(one->isExpanded());
    EXPECT_EQ(Texts(one), (QStringList{"NEWS", "SPORT"}));
    EXPECT_EQ(Texts(Child(one, "NEWS")), (QStringList{"MACHINE", "MESSAGE"}));
    EXPECT_EQ(Texts(Child(one, "SPORT")), QStringList{"MACHINE"});
    EXPECT_EQ(Texts(Child(Child(one, "NEWS"), "MESSAGE")), (QStringList{"0001", "0002"}));
    QComboBox* groups = view->FontGroups();
    ASSERT_EQ(groups->count(), 2);
    EXPECT_EQ(groups->itemText(0), "NEWS");
    EXPECT_EQ(groups->itemText(1), "SPORT");
    EXPECT_EQ(groups->currentText(), "SPORT");

    // A message: its name, and its slots' fonts looked up in the chosen group.
    QTreeWidgetItem* message = Open(tree, one, {"NEWS", "MESSAGE", "0001"});
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(view->findChild<QLabel*>("chyron_text_2518")->text(), "HEADLINE");
    QStringList lines = Lines(view->FontList());
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines[0], "01\t0001\t"); // SPORT has no font 1
    QTest::keyClick(groups, Qt::Key_Up); // NEWS
    ASSERT_EQ(groups->currentText(), "NEWS");
    lines = Lines(view->FontList());
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines[0], "01\t0001\tHELV\t");
    EXPECT_EQ(lines[1], "02\t0002\tTIMES\t");
    EXPECT_EQ(lines[2], "03\t????\t");
    EXPECT_EQ(lines[3], "04\t0000\t");
    EXPECT_EQ(view->TitlePath(), first + "\\NEWS\\MESSAGE\\0001");

    // A map file of three lines, opened from the details dialog: one entry, the third line
    // ignored. The system's file dialog is answered by the chooser (the dialog itself is
    // Qt's); the details dialog is the window's own, its buttons pressed.
    const QString map = test_root_dir() + "/three_lines.txt";
    {
        QFile file(map);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("HELV\nLiberation Sans\nTIMES\n");
    }
    CHYRON_VIEW::SetFileChooser([&](const CHYRON_VIEW::FILE_QUESTION& question) -> std::optional<QString> {
        EXPECT_FALSE(question.save);
        EXPECT_EQ(question.default_name, "AssociateMap.txt");
        return map;
    });
    CHYRON_VIEW::SetDialogRunner([&](QDialog& dialog) {
        dialog.show();
        Screenshot(&dialog, "details_dialog");
        QTest::mouseClick(dialog.findChild<QPushButton*>("chyron_button_2515"), Qt::LeftButton);
        QTest::mouseClick(dialog.findChild<QPushButton*>("chyron_button_1"), Qt::LeftButton);
        return dialog.result() == QDialog::Accepted;
    });
    QTest::mouseClick(view->findChild<QPushButton*>("chyron_button_4508"), Qt::LeftButton);
    EXPECT_EQ(view->FontMap().Count(), 1);
    lines = Lines(view->FontList());
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines[0], "01\t0001\tHELV\tLiberation Sans");
    EXPECT_EQ(lines[1], "02\t0002\tTIMES\t");
    Screenshot(view->window(), "import_window_message");

    // A double click on the second slot's row opens the list of the program's typefaces; a
    // double click there maps TIMES to the typeface clicked.
    QString picked;
    CHYRON_VIEW::SetDialogRunner([&](QDialog& dialog) {
        dialog.show();
        auto* typefaces = dialog.findChild<QListWidget*>("chyron_list_2519");
        EXPECT_NE(typefaces, nullptr);
        if (!typefaces || typefaces->count() == 0)
            return false;
        QListWidgetItem* row = typefaces->item(0);
        picked = row->text();
        const QPoint at = typefaces->visualItemRect(row).center();
        QTest::mouseClick(typefaces->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(typefaces->viewport(), Qt::LeftButton, {}, at);
        return dialog.result() == QDialog::Accepted;
    });
    {
        QListWidget* fonts = view->FontList();
        const QPoint at = fonts->visualItemRect(fonts->item(1)).center();
        QTest::mouseClick(fonts->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(fonts->viewport(), Qt::LeftButton, {}, at);
    }
    ASSERT_FALSE(picked.isEmpty());
    EXPECT_EQ(Lines(view->FontList()).value(1), "02\t0002\tTIMES\t" + picked);

    // Dump Binary in the details dialog writes the message's file as the disk holds it.
    const QString dumped = test_root_dir() + "/0001.bin";
    QFile::remove(dumped);
    CHYRON_VIEW::SetFileChooser([&](const CHYRON_VIEW::FILE_QUESTION& question) -> std::optional<QString> {
        EXPECT_TRUE(question.save);
        EXPECT_EQ(question.default_name, "0001.bin");
        return dumped;
    });
    CHYRON_VIEW::SetDialogRunner([&](QDialog& dialog) {
        dialog.show();
        QTest::mouseClick(dialog.findChild<QPushButton*>("chyron_button_2517"), Qt::LeftButton);
        QTest::mouseClick(dialog.findChild<QPushButton*>("chyron_button_1"), Qt::LeftButton);
        return dialog.result() == QDialog::Accepted;
    });
    QTest::mouseClick(view->findChild<QPushButton*>("chyron_button_4508"), Qt::LeftButton);
    CHYRON_DOCUMENT* document = nullptr;
    for (CHILD_FRAME* frame : desktop_frames_top_down())
        if (auto* chyron = dynamic_cast<CHYRON_DOCUMENT*>(frame->Document()))
            document = chyron;
    ASSERT_NE(document, nullptr);
    QByteArray held;
    ASSERT_GT(document->GetVolume()->ReadMessageFile("NEWS", 1, held), 0u);
    QFile written(dumped);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), held);

    // A font number: both names, the title path through MACHINE.
    QTreeWidgetItem* score = Open(tree, one, {"SPORT", "MACHINE", "0007"});
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(view->findChild<QLabel*>("chyron_text_2518")->text(), "SCORE");
    EXPECT_EQ(view->findChild<QLabel*>("chyron_text_2526")->text(), "Score");
    EXPECT_EQ(view->TitlePath(), first + "\\SPORT\\MACHINE\\0007");

    // Return on a font number puts its shapes into the custom typeface document; the
    // graphic keeps what it had.
    ASSERT_NE(ktest::typed_field("kept"), nullptr);
    QTreeWidgetItem* helv = Open(tree, one, {"NEWS", "MACHINE", "0001"});
    ASSERT_NE(helv, nullptr);
    QTest::keyClick(tree, Qt::Key_Return);
    FACE_DOC* face = get_face_doc(create_never);
    ASSERT_NE(face, nullptr);
    EXPECT_NE(face->GetChar(65), nullptr);
    ASSERT_NE(graphic->GetField(1), nullptr);
    EXPECT_EQ(graphic->GetField(1)->GetText().trimmed(), "kept");

    // The second image: expanding it folds the first; its fonts-only group is WEATHER.
    Expand(tree, two);
    ASSERT_TRUE(two->isExpanded());
    EXPECT_FALSE(one->isExpanded());
    EXPECT_EQ(Texts(two), (QStringList{"NEWS", "WEATHER"}));
    EXPECT_EQ(groups->currentText(), "WEATHER");
    Screenshot(view->window(), "import_window_second_image");
}

TEST_F(ForeignImportWindow, ADiskOfAnotherKindIsRefusedAndStaysFolded)
{
    const QString other = test_root_dir() + "/not_a_volume.img";
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(8192, 'x'));
    }
    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, CHYRON_DOCUMENT::SettingsKey(), true, false);
    ASSERT_TRUE(key.SetText(CHYRON_DOCUMENT::ImagesValue(), other + "\n" + first));
    CHYRON_VIEW* view = OpenFromTheViewMenu();
    ASSERT_NE(view, nullptr);
    QTreeWidgetItem* refused = Drive(view->Tree(), other);
    ASSERT_NE(refused, nullptr);
    Expand(view->Tree(), refused);
    EXPECT_FALSE(refused->isExpanded());
    EXPECT_EQ(get_chyron_document(create_never)->GetVolume(), nullptr);
    EXPECT_EQ(view->FontGroups()->count(), 0);
}

// A file the window cannot write (Dump Binary, the font map's Save, the macro Convert
// writes) is named in a box with the reason: the system's when a folder is not there, the
// program's own text, and a file error naming the file when the error came without a text.
// Nothing is left in the target's place.
TEST_F(ForeignImportWindow, AFileTheWindowCannotWriteIsShownWithTheReason)
{
    CHYRON_VIEW* view = OpenOnTheFirstImagesHeadline();
    ASSERT_NE(view, nullptr);
    const QString folder = test_root_dir() + "/unwritten";
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));

    struct FAILURE {
        const char* name;
        bool missing_folder;
        const char* raised;   // the commit's error text, when the folder is there
    };
    const FAILURE failures[] = {
        {"a folder that is not there", true, ""},
        {"the program's error", false, "The share is read-only now"},
        {"an error without a text", false, ""},
    };
    // The three writes, each started as the operator starts it; the details dialog's
    // buttons pressed, the system's file dialog answered by the chooser.
    struct WRITE {
        const char* name;
        int button;    // in the details dialog
        bool convert;  // then Convert
    };
    const WRITE writes[] = {{"dump binary", 2517, false}, {"save font map", 2516, false}, {"dump macro", 2591, true}};
    for (const WRITE& write : writes)
        for (const FAILURE& failure : failures) {
            SCOPED_TRACE(testing::Message() << write.name << ", " << failure.name);
            const QString target = folder + (failure.missing_folder ? "/not there/" : "/") + write.name + ".out";
            QString expected = QStringLiteral("File error: ") + target;
            if (failure.missing_folder)
                expected = "Bad path: " + target + " (No such file or directory)";
            else if (failure.raised[0])
                expected = QString::fromUtf8(failure.raised);
            if (!failure.missing_folder)
                refuse_saves_with(QString::fromUtf8(failure.raised));
            set_message_text(QString());
            SCRIPTED_PRESENTER presenter;
            PRESENTER_SCOPE shown(&presenter);
            CHYRON_VIEW::SetFileChooser([&](const CHYRON_VIEW::FILE_QUESTION& question) -> std::optional<QString> {
                EXPECT_TRUE(question.save);
                return target;
            });
            CHYRON_VIEW::SetDialogRunner([&](QDialog& dialog) {
                dialog.show();
                QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("chyron_button_%1").arg(write.button)),
                                  Qt::LeftButton);
                QTest::mouseClick(dialog.findChild<QPushButton*>("chyron_button_1"), Qt::LeftButton);
                return dialog.result() == QDialog::Accepted;
            });
            QTest::mouseClick(view->findChild<QPushButton*>("chyron_button_4508"), Qt::LeftButton);
            if (write.convert) {
                ASSERT_EQ(view->MacroPath(), target);
                QTest::mouseClick(view->findChild<QPushButton*>("chyron_button_4509"), Qt::LeftButton);
            }
            set_doc_save_file_factory(nullptr);
            QStringList boxes;
            for (const QString& asked : presenter.asked)
                if (asked.startsWith("box: "))
                    boxes << asked.mid(5);
            EXPECT_EQ(boxes, QStringList{expected});
            EXPECT_FALSE(QFileInfo::exists(target));
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{});
        }
}

// Dump Macro, then Convert: the window's graphic is saved; the macro file it wrote, played
// by the real program in a new process (headless, folders of its own), saves the same bytes.
// The details dialog's Y adjust, ticked, makes a font's characters stand on the baseline as
// tall as their whole shapes; cleared again, the next import keeps each one's opaque band.
TEST_F(ForeignImportWindow, TheDetailsYAdjustGivesTheImportedCharactersTheirShapesHeight)
{
    const QString shapes = foreign_volume_image("shapes");
    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, CHYRON_DOCUMENT::SettingsKey(), true, false);
    ASSERT_TRUE(key.SetText(CHYRON_DOCUMENT::ImagesValue(), shapes + "\n"));
    CHYRON_VIEW* view = OpenFromTheViewMenu();
    ASSERT_NE(view, nullptr);
    QTreeWidget* tree = view->Tree();
    QTreeWidgetItem* drive = Drive(tree, shapes);
    ASSERT_NE(drive, nullptr);
    Expand(tree, drive);
    // Six lines of the raster make one em of 2048 units; character B's shape is 56 lines
    // with lines 10 to 45 opaque.
    const double units_per_dot = 6.0 * 2048.0 / current_raster().Height();
    for (const bool y_adjust : {true, false}) {
        SCOPED_TRACE(testing::Message() << "Y adjust " << y_adjust);
        CHYRON_VIEW::SetDialogRunner([&](QDialog& dialog) {
            dialog.show();
            auto* box = dialog.findChild<QCheckBox*>("chyron_check_2592");
            EXPECT_NE(box, nullptr);
            if (box && box->isChecked() != y_adjust)
                QTest::mouseClick(box, Qt::LeftButton);
            QTest::mouseClick(dialog.findChild<QPushButton*>("chyron_button_1"), Qt::LeftButton);
            return dialog.result() == QDialog::Accepted;
        });
        QTest::mouseClick(view->findChild<QPushButton*>("chyron_button_4508"), Qt::LeftButton);
        ASSERT_EQ(view->YAdjust(), y_adjust);
        ASSERT_NE(Open(tree, drive, {"FACES", "MACHINE", "0001"}), nullptr);
        QTest::keyClick(tree, Qt::Key_Return);
        FACE_DOC* face = get_face_doc(create_never);
        ASSERT_NE(face, nullptr);
        TFCHAR* character = face->GetChar('B');
        ASSERT_NE(character, nullptr);
        if (y_adjust) {
            EXPECT_EQ(character->box.bottom, 0);
            EXPECT_EQ(character->box.top, std::lround(56 * units_per_dot));
        } else {
            EXPECT_NEAR(character->box.bottom, 10 * units_per_dot, units_per_dot);
            EXPECT_NEAR(character->box.top, 46 * units_per_dot, units_per_dot);
        }
    }
}

TEST_F(ForeignImportWindow, TheDumpedMacroPlayedByTheProgramMakesTheSameGraphic)
{
    const QString folder = test_root_dir() + "/played";
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    ProgramFolders program_folders(folder);
    ASSERT_TRUE(program_folders.IsValid());
    const QProcessEnvironment environment = program_folders.Environment();
    const QString macros = environment.value("XDG_DATA_HOME") + "/VellastroPro/macros";
    ASSERT_TRUE(QDir().mkpath(macros));
    const QString macro = macros + "/converted.mcr";

    CHYRON_VIEW* view = OpenOnTheFirstImagesHeadline();
    ASSERT_NE(view, nullptr);
    QTest::keyClick(view->FontGroups(), Qt::Key_Up);
    ASSERT_EQ(view->FontGroups()->currentText(), "NEWS");

    // The save dialog is the system's (answered here); the details dialog is pressed.
    CHYRON_VIEW::SetFileChooser([&](const CHYRON_VIEW::FILE_QUESTION& question) -> std::optional<QString> {
        EXPECT_TRUE(question.save);
        EXPECT_EQ(question.extension, "mcr");
        return macro;
    });
    CHYRON_VIEW::SetDialogRunner([&](QDialog& dialog) {
        dialog.show();
        QTest::mouseClick(dialog.findChild<QPushButton*>("chyron_button_2591"), Qt::LeftButton);
        QTest::mouseClick(dialog.findChild<QPushButton*>("chyron_button_1"), Qt::LeftButton);
        return dialog.result() == QDialog::Accepted;
    });
    QTest::mouseClick(view->findChild<QPushButton*>("chyron_button_4508"), Qt::LeftButton);
    ASSERT_EQ(view->MacroPath(), macro);
    QTest::mouseClick(view->findChild<QPushButton*>("chyron_button_4509"), Qt::LeftButton);
    ASSERT_TRUE(QFileInfo(macro).size() > 0);
    QString letters;
    for (int n = 1; FIELD* field = graphic->GetField(n); ++n)
        letters += field->GetText().simplified().remove(' ');
    ASSERT_EQ(letters, "OLLEH"); // the five fields, the last brought to the front first
    const QString window_file = folder + "/window.qvx";
    // Saved as the operator would: the graphic's window active.
    get_doc_manager()->SetActiveDocument(graphic, false);
    ASSERT_EQ(ktest::run_text(QString("file_save_as name=\"%1\"").arg(window_file)).error, "");

    const QString played_file = folder + "/played.qvx";
    const QString player = folder + "/play.mcr";
    {
        QFile file(player);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QString("converted\nfile_save_as name=\"%1\"\nshutdown\n").arg(played_file).toUtf8());
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(folder);
    program.start(QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../VellastroPro"), {player});
    ASSERT_TRUE(program.waitForStarted(60000));
    // A guard against a hang only: the program ends itself with the macro's shutdown.
    ASSERT_TRUE(program.waitForFinished(300000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    QFile window(window_file), played(played_file);
    ASSERT_TRUE(window.open(QIODevice::ReadOnly));
    ASSERT_TRUE(played.open(QIODevice::ReadOnly));
    const QByteArray window_bytes = window.readAll();
    EXPECT_GT(window_bytes.size(), 0);
    EXPECT_TRUE(window_bytes == played.readAll()) << "the played macro saved other bytes";
}
