// File > Create Directory, Delete File and Information on the main frame: enabled, their
// dialogs, and the commands they run and teach the recorder.
#include "fileio/file_info.h"
#include "platform/control_table.h"
#include "shell/create_dir_dialog.h"
#include "shell/file_dialog.h"
#include "shell/file_dialog_controls.h"
#include "shell/frame_commands.h"
#include "shell/main_frame.h"
#include "support/desktop_test_support.h"
#include "support/test_env.h"

#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cstdio>

namespace
{
// Drives three File menu commands through the main frame while a script stands in for each
// dialog's modal run. A test puts a lambda in the matching run_modal hook; RunCommand reaches it,
// the lambda fills in and ends the dialog, and its result goes back to the command. The outcome is
// then read from the disk and from the lines the recorder learned. The hooks are shared by the
// whole process, so SetUp copies them and TearDown puts them back.
class FileEntries : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        saved_create = create_dir_hooks();
        saved_dialogs = file_dialog_hooks();
        saved_info = file_info_hooks();
        folder = test_root_dir() + "/file_entries";
        // Leftovers from an earlier run would let the existence checks pass or fail for the wrong
        // reason, so each test starts with an empty folder.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        create_dir_hooks() = saved_create;
        file_dialog_hooks() = saved_dialogs;
        file_info_hooks() = saved_info;
        DesktopTest::TearDown();
    }
    QAction* Item(int id) { return MAIN_FRAME::FindMenuItem(frame->TopMenu("&File"), id); }
    // The ASSERT needs a void function and returns from this one only, so after a failed wait the
    // calling script still goes on to end its dialog.
    static void Shoot(QWidget& dialog, const char* name)
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 60000));
        const QImage shot = dialog.grab().toImage();
        const QString out = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
        QDir().mkpath(out);
        const QString file = out + u'/' + QString::fromLatin1(name);
        EXPECT_TRUE(shot.save(file)) << file.toStdString();
        std::printf("file entries screenshot: %s\n", qPrintable(QDir::cleanPath(file)));
    }

    CREATE_DIR_HOOKS saved_create;
    FILE_DIALOG_HOOKS saved_dialogs;
    FILE_INFO_HOOKS saved_info;
    QString folder;
};

TEST_F(FileEntries, TheThreeEntriesAreEnabled)
{
    // Refresh the menu first, so that the enabled flags read below are current.
    frame->UpdateMenu(frame->TopMenu("&File"));
    for (int id : {id_create_directory, id_delete_file, id_file_information}) {
        ASSERT_NE(Item(id), nullptr) << id;
        EXPECT_TRUE(Item(id)->isEnabled()) << id;
    }
}

TEST_F(FileEntries, CreateDirectoryThenOkMakesTheFolderAndLearnsMkdir)
{
    const QString made = folder + "/made by the menu";
    create_dir_hooks().run_modal = [made](CREATE_DIR_DLG& dialog) {
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Create a new directory"));
        QTest::keyClicks(dialog.NameBox(), made);
        Shoot(dialog, "create_directory.png");
        QTest::mouseClick(dlg_item(&dialog, CREATE_DIR_DLG::id_ok), Qt::LeftButton);
        return dialog.result();
    };
    // Recording must be on before the command runs, or there would be nothing in Learned() to
    // check.
    Recording() = true;
    EXPECT_TRUE(frame->RunCommand(id_create_directory));
    EXPECT_TRUE(QFileInfo(made).isDir());
    // Fatal on purpose: the next line indexes the first entry.
    ASSERT_EQ(Learned().size(), 1) << Learned().join('|').toStdString();
    // Only the start is compared, so further text after the quoted path is accepted.
    EXPECT_TRUE(Learned()[0].startsWith("mkdir \"" + made + "\"")) << Learned()[0].toStdString();

    // Cancel makes nothing and teaches nothing.
    create_dir_hooks().run_modal = [made](CREATE_DIR_DLG& dialog) {
        dialog.show();
        QTest::keyClicks(dialog.NameBox(), made + " too");
        QTest::mouseClick(dlg_item(&dialog, CREATE_DIR_DLG::id_cancel), Qt::LeftButton);
        return dialog.result();
    };
    // RunCommand returns true for a cancelled dialog as well, so the proof is the absent folder
    // and a count still at the 1 left by the first half.
    EXPECT_TRUE(frame->RunCommand(id_create_directory));
    EXPECT_FALSE(QFileInfo::exists(made + " too"));
    EXPECT_EQ(Learned().size(), 1);
}

TEST_F(FileEntries, DeleteFileAsksOnceAndDeletesEachChosenFileQuietly)
{
    const QStringList names = {folder + "/one.sty", folder + "/two.sty"};
    for (const QString& name : names) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QString title;
    // The dialog is never shown here; the script calls its methods directly. The first OnOk only
    // applies the pattern and the second accepts the selection.
    file_dialog_hooks().run_modal = [&](FILE_DEL_DLG& dialog) {
        title = dialog.windowTitle();
        dialog.SetFolder(folder);
        // A pattern lists the folder through it; both files are then chosen.
        dialog.NameBox()->setText(QStringLiteral("*.sty"));
        dialog.OnOk();
        for (int row = 0; row < dialog.FileList()->count(); ++row)
            dialog.FileList()->item(row)->setSelected(true);
        dialog.OnOk();
        return dialog.result();
    };
    // One Yes is queued for two files: a single question covers the whole selection.
    presenter.box_answers.push_back(MB_ANSWER_YES);
    Recording() = true;
    EXPECT_TRUE(frame->RunCommand(id_delete_file));
    EXPECT_TRUE(title.contains(QStringLiteral("Delete"))) << title.toStdString();
    for (const QString& name : names)
        EXPECT_FALSE(QFileInfo::exists(name)) << name.toStdString();
    // Two files give two learned commands, although the user answered once.
    EXPECT_EQ(Learned().size(), 2) << Learned().join('|').toStdString();
}
} // namespace
