// The program's own file dialog where the running program asks for a name: Save Style As
// from the File menu goes through it and saves under the name given there; a cancelled
// dialog leaves the settings as they were, even after its options were changed, and a
// confirmed one writes them.
#include "klang/settings.h"
#include "platform/control_table.h"
#include "shell/child_frame.h"
#include "shell/desktop_manager.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/file_dialog.h"
#include "shell/file_dialog_controls.h"
#include "shell/file_options.h"
#include "shell/main_frame.h"
#include "support/app_in_process.h"
#include "support/program_run.h"
#include "saved_pictures.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace
{
class FileDialogInTheProgram : public ProgramInProcess {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start({sample_file("lower_third_edit.mcr")}));
        ASSERT_TRUE(WaitUntilSettled());
        main = static_cast<MAIN_FRAME*>(app->MainFrame());
        ASSERT_NE(main, nullptr);
        m_hooks = file_dialog_hooks();
        m_folder = QDir(qEnvironmentVariable("TMPDIR")).filePath("dialog_saves");
        QDir().mkpath(m_folder);
    }
    void TearDown() override
    {
        file_dialog_hooks() = m_hooks;
        ProgramInProcess::TearDown();
    }

    static CHILD_FRAME* FrameOfKind(int kind)
    {
        for (CHILD_FRAME* frame : desktop_frames_top_down())
            if (frame->Document() && frame->Document()->GetKind() == kind)
                return frame;
        return nullptr;
    }
    QAction* MenuItem(const QString& menu_title, const QString& words)
    {
        QMenu* menu = main->TopMenu(menu_title);
        if (!menu)
            return nullptr;
        emit menu->aboutToShow();
        for (QAction* action : menu->actions())
            if (!action->menu() && action->text().remove('&').contains(words))
                return action;
        return nullptr;
    }
    // The operator at the dialog: what operate does, then the dialog's answer.
    void WhileOpen(const std::function<void(FILE_DEL_DLG&)>& operate)
    {
        file_dialog_hooks().run_modal = [operate](FILE_DEL_DLG& dialog) {
            operate(dialog);
            return dialog.result();
        };
    }
    // File > Save Style As, as the operator chooses it.
    void SaveStyleAs()
    {
        ASSERT_NE(FrameOfKind(kind_style), nullptr);
        FrameOfKind(kind_style)->ActivateFrame();
        QAction* save_as = MenuItem("&File", "Save Style As");
        ASSERT_TRUE(save_as && save_as->isEnabled());
        emit main->TopMenu("&File")->triggered(save_as);
        ASSERT_TRUE(WaitUntilSettled());
    }
    static void ClickOk(FILE_DEL_DLG& dialog)
    {
        QTest::mouseClick(qobject_cast<QPushButton*>(dlg_item(&dialog, FILE_DEL_DLG::id_ok)), Qt::LeftButton);
    }

    MAIN_FRAME* main = nullptr;
    QString m_folder;

private:
    FILE_DIALOG_HOOKS m_hooks;
};

TEST_F(FileDialogInTheProgram, SaveStyleAsFromTheFileMenuSavesUnderTheNameGivenInTheDialog)
{
    const QString path = m_folder + QStringLiteral("/from_the_dialog.sty");
    int shown = 0;
    WhileOpen([&](FILE_DEL_DLG& dialog) {
        ++shown;
        EXPECT_FALSE(dialog.IsOpen());
        EXPECT_EQ(dialog.Filters().front().patterns, QStringLiteral("*.sty"));
        dialog.SetFolder(m_folder);
        dialog.NameBox()->setText(QStringLiteral("from_the_dialog"));
        dialog.show();
        EXPECT_TRUE(dialog.grab().save(test_output_path(QStringLiteral("file_dialog_save_style.png"))));
        ClickOk(dialog);
    });
    SaveStyleAs();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(QFileInfo(path).isFile()) << read_program_log().toStdString();
}

TEST_F(FileDialogInTheProgram, CancelLeavesTheSettingsAsTheyWereAndOkWritesThem)
{
    SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    const FILE_DIALOG_SETTINGS before = FILE_DIALOG_SETTINGS::Current();
    const auto unchanged = [&]() {
        const FILE_DIALOG_SETTINGS now = FILE_DIALOG_SETTINGS::Current();
        EXPECT_EQ(now.video_standard, before.video_standard);
        EXPECT_EQ(now.nonnative_aspect, before.nonnative_aspect);
        EXPECT_EQ(now.unknown_resolution, before.unknown_resolution);
        EXPECT_EQ(now.glyph_record, before.glyph_record);
        EXPECT_EQ(now.export_with_key, before.export_with_key);
    };
    // The file formats' options dialogs change what they are given (the road the program
    // takes: no hook of the file dialog's own).
    const FILE_OPTIONS_HOOKS held = file_options_hooks();
    FILE_OPTIONS_HOOKS options;
    options.save_options = [](QWidget*, SETTINGS& copy) {
        copy.glyph_record = copy.glyph_record ? 0 : 1;
        copy.export_with_key = copy.export_with_key ? 0 : 1;
        copy.video_standard = copy.video_standard + 1; // not the save options' to change
        return true;
    };
    options.open_options = [](QWidget*, const QString&, SETTINGS& copy) {
        copy.unknown_resolution = 0;
        copy.glyph_record = copy.glyph_record ? 0 : 1; // not the open options' to change
        return true;
    };
    set_file_options_hooks(options);
    file_dialog_hooks().run_options = nullptr;

    // An open dialog with its open options, cancelled after the options were changed.
    WhileOpen([&](FILE_DEL_DLG& dialog) {
        FILE_DIALOG& file = static_cast<FILE_DIALOG&>(dialog);
        file.OnOptions();
        // The dialog's copy took what the open options are about, and only that.
        EXPECT_EQ(file.Settings().unknown_resolution, 0);
        EXPECT_EQ(file.Settings().glyph_record, before.glyph_record);
        dialog.reject();
    });
    {
        FILE_DIALOG open(true, 0, true);
        EXPECT_EQ(open.Settings().nonnative_aspect, 2);
        QString path;
        EXPECT_FALSE(open.OpenForTemplate(nullptr, path));
    }
    unchanged();

    // Save Style As, cancelled the same way: nothing saved, nothing written.
    const QString path = m_folder + QStringLiteral("/never.sty");
    WhileOpen([&](FILE_DEL_DLG& dialog) {
        static_cast<FILE_DIALOG&>(dialog).OnOptions();
        dialog.SetFolder(m_folder);
        dialog.NameBox()->setText(QStringLiteral("never"));
        dialog.reject();
    });
    SaveStyleAs();
    unchanged();
    EXPECT_FALSE(QFileInfo::exists(path));

    // Confirmed, the changed options are the settings.
    WhileOpen([&](FILE_DEL_DLG& dialog) {
        static_cast<FILE_DIALOG&>(dialog).OnOptions();
        dialog.SetFolder(m_folder);
        dialog.NameBox()->setText(QStringLiteral("confirmed"));
        ClickOk(dialog);
    });
    SaveStyleAs();
    EXPECT_TRUE(QFileInfo::exists(m_folder + QStringLiteral("/confirmed.sty")));
    EXPECT_EQ(FILE_DIALOG_SETTINGS::Current().glyph_record, before.glyph_record ? 0 : 1);
    EXPECT_EQ(FILE_DIALOG_SETTINGS::Current().export_with_key, before.export_with_key ? 0 : 1);
    EXPECT_EQ(FILE_DIALOG_SETTINGS::Current().video_standard, before.video_standard);
    before.Write();
    set_file_options_hooks(held);
}

TEST_F(FileDialogInTheProgram, WithNobodyToAnswerTheDialogIsNotShownAndNothingIsSaved)
{
    // The program runs headless here: without a test standing in for the operator the
    // dialog is cancelled and the log says so.
    file_dialog_hooks().run_modal = nullptr;
    SaveStyleAs();
    EXPECT_TRUE(read_program_log().contains(QStringLiteral("was not shown: nobody can answer it")));
}
} // namespace
