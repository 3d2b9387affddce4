// File > Exit or the command "shutdown" with a modified title, through the program's real
// main frame: a person is asked Save, Don't Save or Cancel, and each answer does what it
// says; renderer mode never asks, nor does prompt_if_closing 0 (the program then exits as
// it always did), nor does a headless run, whether the menu or command text closes.
#include "klang/preference.h"
#include "klang/execute.h"
#include "klang/presenter.h"
#include "model/kgen_doc.h"
#include "person_at_the_screen.h"
#include "shell/doc_manager.h"
#include "shell/frame_commands.h"
#include "shell/main_frame.h"
#include "support/app_in_process.h"
#include "support/test_env.h"
#include "video/channel_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

namespace
{
class ExitQuestion : public ProgramInProcess {
protected:
    // The program started, its preview title typed into (and so modified).
    KGEN_DOC* StartWithModifiedTitle(const QStringList& arguments)
    {
        EXPECT_TRUE(Start(arguments));
        KGEN_DOC* title = dynamic_cast<KGEN_DOC*>(get_channel_controller()->FindPreviewDocument());
        EXPECT_NE(title, nullptr);
        if (!title)
            return nullptr;
        get_doc_manager()->SetActiveDocument(title, false);
        execute_command_text("type \"Breaking news\"");
        EXPECT_TRUE(title->IsModified());
        EXPECT_TRUE(WaitUntilSettled());
        return title;
    }
    MAIN_FRAME* Frame() const { return qobject_cast<MAIN_FRAME*>(app->MainFrame()); }
    // File > Exit, as the menu item does it.
    void ChooseExit()
    {
        MAIN_FRAME* frame = Frame();
        ASSERT_NE(frame, nullptr);
        QMenu* file = frame->TopMenu("File");
        ASSERT_NE(file, nullptr);
        frame->UpdateMenu(file);
        QAction* exit = MAIN_FRAME::FindMenuItem(file, id_app_exit);
        ASSERT_NE(exit, nullptr);
        ASSERT_TRUE(exit->isEnabled());
        exit->trigger();
    }
    // The command "shutdown" run as typed, in the program's own loop, as the program runs:
    // the close it asks for ends that loop. (Ended inside a loop of the test's, it would
    // leave every later loop of this process told to quit at once.) A refused close leaves
    // the loop once the question has been answered; the guard only stops a hang.
    void RunShutdown(const PERSON_AT_THE_SCREEN* person)
    {
        execute_command_text("shutdown");
        QTimer refused;
        QObject::connect(&refused, &QTimer::timeout, [this, person] {
            if (person && !person->boxes.isEmpty() && Frame()->CloseState() == 0)
                QCoreApplication::exit(1);
        });
        refused.start(20);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });
        guard.start(120000);
        EXPECT_NE(QCoreApplication::exec(), -99);
    }
};

TEST_F(ExitQuestion, APersonIsAskedAndEachAnswerDoesWhatItSays)
{
    struct CASE {
        const char* press;
        bool with_path;      // the title has a file (Save writes it without a file dialog)
        bool stays_open;
        bool file_written;
        bool by_command = false;   // the command "shutdown" typed at the desk
    };
    const CASE cases[] = {
        {"Cancel", true, true, false},
        {"Don't Save", true, false, false},
        {"Save", true, false, true},
        {"Cancel", true, true, false, true},
        {"Don't Save", true, false, false, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.press) + (c.by_command ? " (shutdown)" : " (File > Exit)"));
        KGEN_DOC* title = StartWithModifiedTitle({});
        ASSERT_NE(title, nullptr);
        const QString path = QDir(test_root_dir()).filePath(QString("exit_%1.qvx").arg(QString(c.press).remove(' ').remove('\'')));
        QFile::remove(path);
        if (c.with_path)
            title->SetPathText(path);
        PERSON_AT_THE_SCREEN person(Frame(), c.press);
        PRESENTER* before = set_presenter(&person);
        if (c.by_command)
            RunShutdown(&person);
        else
            ChooseExit();
        set_presenter(before);

        ASSERT_EQ(person.boxes.size(), 1) << person.boxes.join('|').toStdString();
        EXPECT_EQ(person.boxes[0], "Save changes to " + path + " [Cancel, Don't Save, Save]");
        EXPECT_EQ(Frame()->CloseState() == 0, c.stays_open);
        if (c.stays_open) {
            EXPECT_TRUE(title->IsModified());
        }
        EXPECT_EQ(QFileInfo::exists(path), c.file_written);
        TearDown();
    }
}

TEST_F(ExitQuestion, NobodyIsAskedHeadlessInRendererModeOrWhenThePreferenceIsOff)
{
    struct CASE {
        const char* name;
        QStringList arguments;
        int prompt_if_closing;
        bool by_command;   // the command "shutdown" instead of File > Exit
        bool person;       // somebody at the screen; else the program's own (headless) presenter
    };
    const CASE cases[] = {
        {"headless", {}, 1, false, false},
        {"renderer mode", {"-renderer"}, 1, false, true},
        {"prompt_if_closing 0", {}, 0, false, true},
        {"the shutdown command headless", {}, 1, true, false},
        {"the shutdown command in renderer mode", {"-renderer"}, 1, true, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KGEN_DOC* title = StartWithModifiedTitle(c.arguments);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(app->IsRendererMode(), c.arguments.contains("-renderer"));
        GetPreferences()->prompt_if_closing = c.prompt_if_closing;
        PERSON_AT_THE_SCREEN person(Frame(), "Save");
        const qsizetype asked_before = read_program_log().count("Save changes to");
        PRESENTER* before = c.person ? set_presenter(&person) : nullptr;
        if (c.by_command) {
            RunShutdown(nullptr);
        } else {
            ChooseExit();
        }
        if (before)
            set_presenter(before);
        EXPECT_TRUE(person.boxes.isEmpty()) << person.boxes.join('|').toStdString();
        // Not even answered by default: the question was not put.
        EXPECT_EQ(read_program_log().count("Save changes to"), asked_before);
        EXPECT_NE(Frame()->CloseState(), 0);
        GetPreferences()->prompt_if_closing = 1;
        TearDown();
    }
}
} // namespace
