// Reading files into windows: names from the keypad line, the messages for names that
// match no file, the window active again afterwards, macro files played when asked, and
// the dedicated keyboard's keys that mean other commands with the first option set.
#include "shell/read_into_window.h"

#include "klang/preference.h"
#include "klang/settings.h"
#include "support/desktop_test_support.h"
#include "klang/kframe.h"
#include "shell/child_frame.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/main_frame.h"
#include "support/language_support.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
// A keypad line with a typed text; a kind's file list holds the files of its folder.
struct TEST_KEYPAD : KEYPAD_LINE {
    QString typed;
    int taken = 0;
    QString GetEntry(int kind, bool resolve) override
    {
        if (kind == -1 || !resolve)
            return typed;
        DOC_MANAGER* manager = get_doc_manager();
        DOC_TEMPLATE* doc_template = manager ? manager->GetTemplate(kind) : nullptr;
        if (!doc_template || typed.isEmpty())
            return QString();
        const QDir folder(doc_template->GetFolder());
        for (const QString& name : folder.entryList(QDir::Files))
            if (name.compare(typed, Qt::CaseInsensitive) == 0)
                return folder.filePath(name);
        return QString();
    }
    void SetText(const QString& text) override { typed = text; }
    void MarkTaken() override { ++taken; }
};

class ReadIntoWindow : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        before = set_keypad_line(&keypad);
        // The files these tests make go to a graphics folder of their own, never to
        // whatever folder the run started in.
        ASSERT_TRUE(folder.isValid());
        saved_hooks = doc_template_hooks();
        DOC_TEMPLATE_HOOKS hooks = saved_hooks;
        hooks.get_default_dir = [path = folder.path(), previous = saved_hooks.get_default_dir](int kind) {
            return kind == kind_graphic || !previous ? path : previous(kind);
        };
        set_doc_template_hooks(hooks);
    }
    void TearDown() override
    {
        set_doc_template_hooks(saved_hooks);
        set_keypad_line(before);
        DesktopTest::TearDown();
    }
    QString GraphicFolder() const { return manager->GetTemplate(kind_graphic)->GetFolder(); }
    // A file in the graphics folder.
    QString MakeFile(const QString& name, const QByteArray& bytes = "x")
    {
        QDir().mkpath(GraphicFolder());
        const QString path = QDir(GraphicFolder()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    TEST_KEYPAD keypad;
    KEYPAD_LINE* before = nullptr;
    QTemporaryDir folder{test_root_dir() + QStringLiteral("/graphics-XXXXXX")};
    DOC_TEMPLATE_HOOKS saved_hooks;
};

TEST_F(ReadIntoWindow, NamesThatMatchNoFileShowWhereTheyWereLookedFor)
{
    DIVUD_DOC* style = Open(kind_style);
    struct CASE {
        const char* name;
        const char* typed;
        const char* shown_file;
        const char* message;
    };
    const CASE cases[] = {
        {"no extension: the kind's is added", "evening", "evening.qvx", "File not found."},
        {"the kind's own extension", "evening.qvx", "evening.qvx", "File not found."},
        {"another extension", "evening.txt", "evening.txt", "File not found or could not be read to this view."},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.asked.clear();
        keypad.typed = c.typed;
        style->ReadFileIntoProgram();
        const QString path = QDir(GraphicFolder()).filePath(c.shown_file);
        EXPECT_TRUE(presenter.asked.contains(QStringLiteral("box: %1\n%2 \nPlease verify the correct name was given.")
                                                 .arg(path, c.message)))
            << presenter.asked.join('|').toStdString();
    }
    EXPECT_EQ(keypad.taken, 3);
    EXPECT_EQ(active_child_frame(), FrameOf(style));
}

TEST_F(ReadIntoWindow, ReadingIntoTheProgramLeavesThePreviousWindowActive)
{
    DIVUD_DOC* style = Open(kind_style);
    Program();
    FrameOf(style)->ActivateFrame();
    MakeFile("late.qvx");
    keypad.typed = "LATE.QVX";
    Recording() = true;
    Learned().clear();
    // The file is named by the keypad line; the command that reads it is learned, and the
    // window the operator was in is active again.
    frame->RunCommand(id_read_into_program);
    ASSERT_FALSE(Learned().isEmpty());
    EXPECT_TRUE(Learned().first().startsWith("file_open ")) << Learned().first().toStdString();
    EXPECT_TRUE(Learned().first().contains("late.qvx")) << Learned().first().toStdString();
    EXPECT_EQ(active_child_frame(), FrameOf(style));
}

TEST_F(ReadIntoWindow, MacroFilesPlayWhenThePreferenceSaysSo)
{
    Program();
    const QString macro = MakeFile("opener.mcr", "$x = 1\n");
    keypad.typed = "opener.mcr";
    struct CASE {
        const char* name;
        int32_t autoplay;
        bool plays;
    };
    const CASE cases[] = {{"autoplay on: played", 1, true}, {"autoplay off: opened", 0, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        current_preferences()->autoplay_macros = c.autoplay;
        Recording() = true;
        Learned().clear();
        FindOutput(select_program)->ReadFileIntoProgram();
        const bool running = current_kframe() != bottom_kframe();
        EXPECT_EQ(running, c.plays);
        EXPECT_EQ(Learned().filter("file_open").isEmpty(), c.plays) << Learned().join('|').toStdString();
        if (c.plays) {
            EXPECT_EQ(manager->GetTemplate(kind_graphic)->GetCurrentFile(), macro);
        }
        kframe_pop_to(bottom_kframe());
    }
}

TEST_F(ReadIntoWindow, KeysWithTheFirstOptionMeanTheTitleDocumentsCommands)
{
    DIVUD_DOC* style = Open(kind_style);
    keypad.typed = "nothing-there";
    struct CASE {
        const char* name;
        int32_t option;
        bool reads;
    };
    const CASE cases[] = {{"option clear: read into the program", 0, true},
                          {"option set: the title document's command", 1, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        GetSettings()->ZEPHoptions1 = c.option;
        presenter.asked.clear();
        EXPECT_TRUE(style->OnKeyboardCommand(id_key_program));
        EXPECT_EQ(!presenter.asked.filter("File not found.").isEmpty(), c.reads);
    }
    EXPECT_FALSE(style->OnKeyboardCommand(12345));
}

TEST_F(ReadIntoWindow, ATextureNameThatMatchesNothingIsReported)
{
    DIVUD_DOC* style = Open(kind_style);
    FrameOf(style)->ActivateFrame();
    keypad.typed = "marble.bmp";
    presenter.asked.clear();
    frame->RunCommand(id_replace_program_texture);
    // The name shown takes the default extension of the window the operator works in.
    EXPECT_FALSE(presenter.asked.filter("Could not open file 'marble.sty'.").isEmpty())
        << presenter.asked.join('|').toStdString();
}
} // namespace
