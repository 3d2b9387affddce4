// The macro window on a real desktop: with the recorder on, lines played from the command
// bar are written into it; the learned text stays as text, errors select their place, and
// its lines are wrapped and declared as the recorder asks. Its files: opened, saved without
// losing the earlier file, appended at the caret, refused past the window's limit, played
// when they ask to be; Ctrl+Z is the program's undo, and the text prints in pages.
#include "support/desktop_test_support.h"

#include "core/errors.h"
#include "editviews/kedit/kedit_doc.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/recorder.h"
#include "klang/macro_files.h"
#include "klang/macro_player.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "platform/file_error.h"
#include "model/doc_links.h"
#include "platform/text_printer.h"
#include "model/graphic_menu.h"
#include "shell/child_frame.h"
#include "shell/command_bar/command_bar.h"
#include "shell/doc_io.h"
#include "shell/doc_template.h"
#include "shell/main_frame.h"
#include "shell/undoer.h"
#include "support/language_support.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <typeinfo>

using ktest::run_text;
using ktest::TEXT_RESULT;

namespace
{
class MacroWindowTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        m_registry = command_registry_hooks();
        m_editor = macro_editor_link();
        m_player = macro_player_host();
        m_files = macro_file_hooks();
        m_templates = doc_template_hooks();
        install_recorder();
        install_macro_editor();
        sysvar_store_int(u"@recording", 0);
    }
    void TearDown() override
    {
        sysvar_store_int(u"@recording", 0);
        // The view class goes with the test: later tests make macro documents without it.
        register_view_class(QStringLiteral("KEDIT_VIEW"), nullptr);
        register_frame_class(QStringLiteral("KEDIT_FRAME"), nullptr);
        set_doc_save_file_factory({});
        set_doc_template_hooks(m_templates);
        set_macro_file_hooks(m_files);
        set_macro_player_host(m_player);
        set_macro_editor_link(m_editor);
        set_command_registry_hooks(m_registry);
        DesktopTest::TearDown();
    }

    static QString EditorText()
    {
        KEDIT_DOC* document = get_kedit_doc(false);
        QString text;
        return document && document->GetText(text) ? text : QStringLiteral("(no macro window)");
    }

    // The macro window, made and made the active window.
    KEDIT_DOC* Window()
    {
        KEDIT_DOC* document = get_kedit_doc(true);
        EXPECT_NE(document, nullptr);
        if (document) {
            EXPECT_NE(document->View(), nullptr);
            if (CHILD_FRAME* child = FrameOf(document))
                child->ActivateFrame();
        }
        return document;
    }

    static QString Folder()
    {
        const QString path = test_root_dir() + QStringLiteral("/macro_window");
        QDir().mkpath(path);
        return path;
    }
    static QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = Folder() + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    static QByteArray FileBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }
    // Runs what was posted (a played window's text is compiled then) and every frame it
    // started.
    static void RunPosted(const KFRAME* bottom)
    {
        QCoreApplication::processEvents();
        run_until_frame(bottom);
    }

    COMMAND_REGISTRY_HOOKS m_registry;
    MACRO_EDITOR_LINK m_editor;
    MACRO_PLAYER_HOST m_player;
    MACRO_FILE_HOOKS m_files;
    DOC_TEMPLATE_HOOKS m_templates;
};

// A save whose last step fails, as a full disk or a lost rename would make it fail.
class FAILING_SAVE_FILE : public DOC_SAVE_FILE {
public:
    using DOC_SAVE_FILE::DOC_SAVE_FILE;
    void Commit() override { throw FILE_ERROR(FILE_ERROR::diskFull, QStringLiteral("disk full")); }
};

// Notes the menu commands the frame runs, before anyone else sees them.
class NOTED_COMMANDS : public COMMAND_TARGET {
public:
    bool OnCommand(int id) override
    {
        ids << id;
        return id == 57643;
    }
    bool OnUpdateCommand(COMMAND_UI&) override { return false; }
    QList<int> ids;
};
} // namespace

TEST_F(MacroWindowTest, LinesPlayedFromTheBarWhileRecordingShowInTheMacroWindow)
{
    COMMAND_BAR* bar = create_command_bar(frame);
    bar->show();
    execute_command_text(QStringLiteral("learn"));
    ASSERT_TRUE(recording_on());
    for (const char* line : {"$mw_a = 1", "$mw_b = $mw_a + 1"}) {
        bar->Edit()->setText(QString::fromLatin1(line));
        const KFRAME* bottom = bottom_kframe();
        QTest::keyClick(bar->Edit(), Qt::Key_Return);
        run_until_frame(bottom);
    }
    EXPECT_EQ(EditorText(), QStringLiteral("$mw_a = 1\n$mw_b = $mw_a + 1\n"));
    KEDIT_DOC* document = get_kedit_doc(false);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->IsModified());
    // Turning the recorder off and on again with text there asks whether to clear it.
    execute_command_text(QStringLiteral("learn"));
    EXPECT_FALSE(recording_on());
}

TEST_F(MacroWindowTest, TextIsInsertedAtTheCaretAndPrependedAndSelected)
{
    KEDIT_DOC* document = get_kedit_doc(true);
    ASSERT_NE(document, nullptr);
    ASSERT_NE(document->View(), nullptr);
    document->InsertText(QStringLiteral("second"), true, true);
    QPlainTextEdit* edit = document->View()->Edit();
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(0);
    edit->setTextCursor(cursor);
    document->InsertText(QStringLiteral("first"), true, false);
    EXPECT_EQ(EditorText(), QStringLiteral("first\nsecond\n"));
    document->PrependText(QStringLiteral("global $x"));
    EXPECT_EQ(EditorText(), QStringLiteral("global $x\nfirst\nsecond\n"));
    document->SelectRange(11, 5);
    EXPECT_EQ(edit->textCursor().selectedText(), QStringLiteral("first"));
    document->CollapseSelection();
    EXPECT_EQ(edit->textCursor().position(), 15);
    EXPECT_EQ(document->View()->StatusPosition(), QStringLiteral("Ln 2, Dot 6"));
    // Long learned lines wrap at 72 columns with a backslash.
    document->DeleteContents();
    document->InsertText(QString(40, u'a') + QChar(4) + QString(40, u'b'), true, false);
    EXPECT_EQ(EditorText().count(QStringLiteral("\\")), 1) << EditorText().toStdString();
}

TEST_F(MacroWindowTest, FilesOpenSaveAndComeBackExactly)
{
    KEDIT_DOC* document = Window();
    ASSERT_NE(document, nullptr);
    // A UTF-16 file of another program, with CR LF line ends.
    const QString utf16 = WriteFile(QStringLiteral("wide.mcr"), QByteArray("\xFF\xFE$\0a\0 \0=\0 \0""1\0\r\0\n\0", 18));
    ASSERT_EQ(document->OpenFile(utf16, 0), 1);
    EXPECT_EQ(EditorText(), QStringLiteral("$a = 1\n"));
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(document->GetPathName(), utf16);

    struct CASE {
        const char* name;
        QString text;
        QByteArray bytes;   // what the file holds (the first file had CR LF)
    };
    const CASE cases[] = {
        {"8-bit text keeps the file's CR LF", QStringLiteral("$b = \"caf\u00E9\"\n"), QByteArray("$b = \"caf\xE9\"\r\n")},
        {"a non-breaking space stays one", QStringLiteral("$d = \"a\u00A0b\""), QByteArray("$d = \"a\xA0" "b\"")},
        {"a letter outside the code page makes UTF-16",
         QStringLiteral("$c = \"\u03A9\""),
         QByteArray("\xFF\xFE$\0c\0 \0=\0 \0\"\0\xA9\x03\"\0", 18)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        document->View()->Edit()->setPlainText(c.text);
        EXPECT_TRUE(document->IsModified());
        const QString path = Folder() + QStringLiteral("/saved.mcr");
        ASSERT_EQ(document->SaveNative(path, true, false), 1);
        EXPECT_FALSE(document->IsModified());
        EXPECT_EQ(FileBytes(path), c.bytes);
        document->DeleteContents();
        ASSERT_EQ(document->OpenFile(path, 0), 1);
        EXPECT_EQ(EditorText(), c.text);
    }
}

TEST_F(MacroWindowTest, AFailedSaveLeavesTheEarlierFileAndTheText)
{
    KEDIT_DOC* document = Window();
    ASSERT_NE(document, nullptr);
    const QString path = WriteFile(QStringLiteral("earlier.mcr"), QByteArray("$earlier = 1\n"));
    ASSERT_EQ(document->OpenFile(path, 0), 1);
    document->View()->Edit()->setPlainText(QStringLiteral("$later = 2\n"));
    set_doc_save_file_factory([](const QString& target) { return std::make_unique<FAILING_SAVE_FILE>(target); });
    EXPECT_EQ(document->SaveNative(path, false, false), 0);
    set_doc_save_file_factory({});
    EXPECT_EQ(FileBytes(path), QByteArray("$earlier = 1\n"));
    EXPECT_EQ(EditorText(), QStringLiteral("$later = 2\n"));
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(QDir(Folder()).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden).size(), 0);
    ASSERT_FALSE(presenter.asked.isEmpty());
    EXPECT_TRUE(presenter.asked.last().contains(QStringLiteral("Failed to save document."))) << presenter.asked.last().toStdString();
}

TEST_F(MacroWindowTest, AFileTooLargeForTheWindowIsRefusedAndNothingIsLost)
{
    KEDIT_DOC* document = Window();
    ASSERT_NE(document, nullptr);
    document->View()->Edit()->setPlainText(QStringLiteral("$kept = 1\n"));
    // Sparse: one byte past the limit takes no room on the disk.
    const QString large = Folder() + QStringLiteral("/large.mcr");
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(file.resize(qint64(32) << 20));
    }
    // Opening: exactly the limit would fit an empty window, but not the appended line end.
    EXPECT_EQ(document->ReadFile(large), 0);
    EXPECT_EQ(EditorText(), QStringLiteral("$kept = 1\n"));
    ASSERT_FALSE(presenter.asked.isEmpty());
    EXPECT_TRUE(presenter.asked.last().contains(QStringLiteral("The file is too large to open."))) << presenter.asked.last().toStdString();
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize((qint64(32) << 20) + 1));
    }
    EXPECT_EQ(document->OpenFile(large, 0), 0);
    EXPECT_TRUE(document->GetLoadWarnings().ErrorText().contains(QStringLiteral("too large")));
    EXPECT_EQ(EditorText(), QStringLiteral("$kept = 1\n"));
    QFile::remove(large);
}

TEST_F(MacroWindowTest, AnAppendedFileGoesInAtTheCaret)
{
    KEDIT_DOC* document = Window();
    ASSERT_NE(document, nullptr);
    QPlainTextEdit* edit = document->View()->Edit();
    edit->setPlainText(QStringLiteral("first\nthird\n"));
    document->SetModified(false);
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(6);
    edit->setTextCursor(cursor);
    const QString second = WriteFile(QStringLiteral("second.mcr"), QByteArray("second\r\n"));
    ASSERT_EQ(document->AppendFile(second), 1);
    EXPECT_EQ(EditorText(), QStringLiteral("first\nsecond\nthird\n"));
    EXPECT_EQ(edit->textCursor().position(), 13);
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(document->ReadFile(Folder() + QStringLiteral("/missing.mcr")), 0);
    EXPECT_EQ(EditorText(), QStringLiteral("first\nsecond\nthird\n"));
}

TEST_F(MacroWindowTest, AFileThatAsksToBePlayedIsPlayedOnceWhenOpened)
{
    KEDIT_DOC* document = Window();
    ASSERT_NE(document, nullptr);
    struct CASE {
        const char* first_line;
        int played;
    };
    const CASE cases[] = {{"# autoplay", 1}, {"#autoplay now", 1}, {"#Autoplay", 0}, {" # autoplay", 0}, {"# auto", 0}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.first_line);
        ASSERT_EQ(run_text(QStringLiteral("global $kw_played\n$kw_played = 0")).error, QString());
        const QString path =
            WriteFile(QStringLiteral("auto.mcr"), QByteArray(c.first_line) + "\nglobal $kw_played\n$kw_played = $kw_played + 1\n");
        ASSERT_EQ(document->OpenFile(path, 0), 1);
        RunPosted(bottom_kframe());
        RunPosted(bottom_kframe());
        const TEXT_RESULT played = run_text(QStringLiteral("global $kw_played\n$kw_played"));
        EXPECT_EQ(played.error, QString());
        EXPECT_EQ(k_int(played.value), c.played);
        EXPECT_TRUE(EditorText().startsWith(QString::fromLatin1(c.first_line)));
    }
}

TEST_F(MacroWindowTest, WithAutoplayAFileOpenedFromAnotherWindowIsPlayedNotOpened)
{
    KEDIT_DOC* document = Window();
    ASSERT_NE(document, nullptr);
    document->View()->Edit()->setPlainText(QStringLiteral("$as_it_was = 1\n"));
    DOC_TEMPLATE_HOOKS templates = doc_template_hooks();
    templates.preference_flag = [](const QString& name) {
        return name == QLatin1String("autoplay_macros") || default_preference_flag(name);
    };
    set_doc_template_hooks(templates);
    ASSERT_EQ(run_text(QStringLiteral("global $kw_auto\n$kw_auto = 0")).error, QString());
    const QString path = WriteFile(QStringLiteral("played.mcr"), QByteArray("global $kw_auto\n$kw_auto = 9\n"));

    // Another window is active: the file plays and the window keeps its text.
    Open(DIVUD_DOC::kind_graphic);
    ASSERT_EQ(document->OpenFile(path, 0), 1);
    RunPosted(bottom_kframe());
    EXPECT_EQ(k_int(run_text(QStringLiteral("global $kw_auto\n$kw_auto")).value), 9);
    EXPECT_EQ(EditorText(), QStringLiteral("$as_it_was = 1\n"));
    EXPECT_TRUE(document->GetPathName().isEmpty());

    // The window itself is active: the file opens in it.
    Window();
    ASSERT_EQ(document->OpenFile(path, 0), 1);
    EXPECT_EQ(EditorText(), QStringLiteral("global $kw_auto\n$kw_auto = 9\n"));
}

TEST_F(MacroWindowTest, RunGoesOnWithAPausedProgramWhileTheWindowIsOpen)
{
    constexpr int id_run = 32800;
    KEDIT_DOC* document = Window();
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(run_text(QStringLiteral("global $kw_run\n$kw_run = 0")).error, QString());
    document->View()->Edit()->setPlainText(
        QStringLiteral("global $kw_run\n$kw_run = 1\npause\n$kw_run = $kw_run + 10\n$kw_run = $kw_run + 100\n"));
    KFRAME* const bottom = bottom_kframe();
    // Whatever the test leaves running goes with it.
    struct UNWIND {
        KFRAME* bottom;
        ~UNWIND()
        {
            cancel_flag_set(0);
            kframe_pop_to(bottom);
        }
    } unwind{bottom};
    const auto step_while_running = [](KFRAME* program) {
        for (int steps = 0; steps < 100 && current_kframe() == program && program->state == PS_MACRO; ++steps)
            macro_tick();
    };

    // Nothing paused: Run is on while the window is open, unchecked, and plays its text.
    COMMAND_UI ui = frame->UpdateCommand(id_run);
    EXPECT_TRUE(ui.enabled);
    EXPECT_FALSE(ui.checked);
    ASSERT_TRUE(frame->RunCommand(id_run));
    KFRAME* program = current_kframe();
    ASSERT_NE(program, bottom);
    step_while_running(program);
    ASSERT_EQ(current_kframe(), program);
    ASSERT_EQ(program->state, PS_PAUSE);

    // Paused: Run is checked, and goes on with that program (one step, then paused again);
    // the window's text is not played a second time.
    ui = frame->UpdateCommand(id_run);
    EXPECT_TRUE(ui.enabled);
    EXPECT_TRUE(ui.checked);
    const int depth = kframe_depth();
    ASSERT_TRUE(frame->RunCommand(id_run));
    EXPECT_EQ(current_kframe(), program);
    EXPECT_EQ(kframe_depth(), depth);
    step_while_running(program);
    ASSERT_EQ(current_kframe(), program);
    EXPECT_EQ(program->state, PS_PAUSE);

    // Cancelled, it is no longer Run's to go on with: unchecked, on for the open window.
    cancel_flag_set(1);
    ui = frame->UpdateCommand(id_run);
    EXPECT_TRUE(ui.enabled);
    EXPECT_FALSE(ui.checked);
    cancel_flag_set(0);

    // The pause ended for good: the rest runs, each line once.
    cmd_pause(0, 0, 0);
    for (int steps = 0; steps < 100 && current_kframe() != bottom; ++steps)
        macro_tick();
    ASSERT_EQ(current_kframe(), bottom);
    EXPECT_EQ(k_int(run_text(QStringLiteral("global $kw_run\n$kw_run")).value), 111);
}

// The macro window has a frame of its own kind, not the plain child frame: each time it
// becomes the active window the edit's own undo is emptied (the edit keeps none anyway:
// undo is the program's), and its text stays.
TEST_F(MacroWindowTest, TheWindowHasItsOwnFrameAndActivatingItKeepsTheText)
{
    KEDIT_DOC* document = Window();
    ASSERT_NE(document, nullptr);
    CHILD_FRAME* frame = FrameOf(document);
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(typeid(*frame), typeid(CHILD_FRAME));
    QPlainTextEdit* edit = document->View()->Edit();
    QTest::keyClicks(edit, QStringLiteral("print 1"));

    CHILD_FRAME* other = FrameOf(Preview());
    ASSERT_NE(other, nullptr);
    other->ActivateFrame();
    frame->ActivateFrame();
    EXPECT_FALSE(edit->document()->isUndoAvailable());
    EXPECT_EQ(EditorText(), QStringLiteral("print 1"));
}

TEST_F(MacroWindowTest, CtrlZIsTheProgramsUndoNotTheEditors)
{
    KEDIT_DOC* document = Window();
    ASSERT_NE(document, nullptr);
    NOTED_COMMANDS noted;
    frame->AddCommandTarget(&noted, true);
    QPlainTextEdit* edit = document->View()->Edit();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("abc"));
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    frame->RemoveCommandTarget(&noted);
    EXPECT_EQ(EditorText(), QStringLiteral("abc"));
    EXPECT_EQ(noted.ids, QList<int>{57643});
}

TEST_F(MacroWindowTest, TheCursorPaneShowsTheCaretOfTheActiveWindow)
{
    KEDIT_DOC* document = Window();
    ASSERT_NE(document, nullptr);
    QPlainTextEdit* edit = document->View()->Edit();
    edit->setPlainText(QStringLiteral("one\ntwo\n"));
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(6);
    edit->setTextCursor(cursor);
    ASSERT_TRUE(frame->Hooks().cursor_position);
    EXPECT_EQ(frame->Hooks().cursor_position(), QStringLiteral("Ln 2, Dot 3"));
    // A graphic window active: the pane is the graphic's cursor.
    Open(DIVUD_DOC::kind_graphic);
    EXPECT_EQ(frame->Hooks().cursor_position(), graphic_cursor_pane_text());
    EXPECT_TRUE(frame->Hooks().cursor_position().startsWith(QStringLiteral("Ln ")));
}

TEST_F(MacroWindowTest, TheTextPrintsInPagesUnderItsTitle)
{
    KEDIT_DOC* document = Window();
    ASSERT_NE(document, nullptr);
    document->View()->Edit()->setPlainText(QStringLiteral("one\n\ttwo\nthree"));
    const TEXT_PRINT_JOB job = document->View()->PrintJob();
    EXPECT_FALSE(job.title.isEmpty());
    EXPECT_EQ(job.lines, (QStringList{QStringLiteral("one"), QStringLiteral("    two"), QStringLiteral("three")}));
    // A page with room for fewer than the eight rows around the lines prints a line a page.
    const QString pdf = Folder() + QStringLiteral("/macro.pdf");
    EXPECT_EQ(print_text_to_pdf(pdf, QSizeF(100, 20), job).pages, 3);
    EXPECT_EQ(print_text_to_pdf(pdf, QSizeF(210, 297), job).pages, 1);
}

TEST_F(MacroWindowTest, TheWindowIsEmptiedBeforeAGraphicIsLearnedAndItsFileEndsTheRecording)
{
    KEDIT_DOC* document = Window();
    ASSERT_NE(document, nullptr);
    document->View()->Edit()->setPlainText(QStringLiteral("$old = 1\n"));
    title_doc_link().ClearMacroEditor();
    EXPECT_EQ(EditorText(), QString());

    execute_command_text(QStringLiteral("learn"));
    ASSERT_TRUE(recording_on());
    ASSERT_EQ(document->SaveNative(Folder() + QStringLiteral("/recorded.mcr"), true, false), 1);
    EXPECT_FALSE(recording_on());
}

TEST_F(MacroWindowTest, AnOpenWindowStandsForItsFileWhenAMacroIsLookedUp)
{
    KEDIT_DOC* document = Window();
    ASSERT_NE(document, nullptr);
    const QString path = WriteFile(QStringLiteral("looked_up.mcr"), QByteArray("$on_disk = 1\n"));
    ASSERT_EQ(document->OpenFile(path, 0), 1);
    document->View()->Edit()->setPlainText(QStringLiteral("$in_window = 1\n"));
    QString text;
    ASSERT_TRUE(macro_file_hooks().editor_document);
    EXPECT_TRUE(macro_file_hooks().editor_document(path, &text));
    EXPECT_EQ(text, QStringLiteral("$in_window = 1\n"));
    EXPECT_FALSE(macro_file_hooks().editor_document(Folder() + QStringLiteral("/other.mcr"), &text));
}

TEST_F(MacroWindowTest, TheEditMenusCutCopyAndPasteWorkOnTheWindowsText)
{
    KEDIT_DOC* document = Window();
    ASSERT_NE(document, nullptr);
    QPlainTextEdit* edit = document->View()->Edit();
    edit->setPlainText(QStringLiteral("one two"));
    const auto enabled = [this](int id) { return frame->UpdateCommand(id).enabled; };
    // Cut and copy need a selection.
    EXPECT_FALSE(enabled(57634));
    EXPECT_FALSE(enabled(57635));
    document->SelectRange(1, 4);
    EXPECT_TRUE(enabled(57634));
    EXPECT_TRUE(frame->RunCommand(57635));
    EXPECT_EQ(EditorText(), QStringLiteral("two"));
    EXPECT_TRUE(enabled(57637));
    QTextCursor cursor = edit->textCursor();
    cursor.movePosition(QTextCursor::End);
    edit->setTextCursor(cursor);
    EXPECT_TRUE(frame->RunCommand(57637));
    EXPECT_EQ(EditorText(), QStringLiteral("twoone "));
    document->SelectRange(1, 3);
    EXPECT_TRUE(frame->RunCommand(57634));
    EXPECT_EQ(EditorText(), QStringLiteral("twoone "));
}

TEST_F(MacroWindowTest, UndoingAFileOpenedInTheWindowBringsBackItsText)
{
    KEDIT_DOC* document = Window();
    ASSERT_NE(document, nullptr);
    document->View()->Edit()->setPlainText(QStringLiteral("$before = \"\u03A9\"\n"));
    const QString path = WriteFile(QStringLiteral("opened.mcr"), QByteArray("$after = 2\n"));
    ASSERT_TRUE(execute_command_undoable(QStringLiteral("file_open \"%1\"").arg(path)));
    EXPECT_EQ(EditorText(), QStringLiteral("$after = 2\n"));
    call_undo(EXEC_RUN);
    EXPECT_EQ(EditorText(), QStringLiteral("$before = \"\u03A9\"\n"));
}
