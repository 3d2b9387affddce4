// An error in the macro window's text, played on a real desktop, puts the window's caret
// before the failing token once the program has ended, once; errors of other programs
// leave the window's caret alone.
#include "support/desktop_test_support.h"

#include "core/errors.h"
#include "editviews/kedit/kedit_doc.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/macro_player.h"
#include "klang/pgm.h"
#include "klang/recorder.h"
#include "shell/child_frame.h"
#include "shell/idle_loop.h"
#include "app/macro_editor_errors.h"
#include "support/language_support.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <algorithm>

using ktest::run_text;

namespace
{
class MacroEditorErrorsTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        m_idle = idle_hooks();
        m_registry = command_registry_hooks();
        m_editor = macro_editor_link();
        install_recorder();
        install_macro_editor();
        install_macro_editor_errors();
    }
    void TearDown() override
    {
        free_global_symbols();
        set_macro_editor_link(m_editor);
        set_command_registry_hooks(m_registry);
        idle_hooks() = m_idle;
        DesktopTest::TearDown();
    }

    static void RunToBottom(const KFRAME* bottom)
    {
        try {
            run_until_frame(bottom);
        } catch (const DIVUD_EXCEPTION&) {
            kframe_pop_to(bottom);
        }
    }

private:
    IDLE_HOOKS m_idle;
    COMMAND_REGISTRY_HOOKS m_registry;
    MACRO_EDITOR_LINK m_editor;
};
} // namespace

TEST_F(MacroEditorErrorsTest, TheCaretGoesBeforeTheFailingTokenOnce)
{
    KEDIT_DOC* document = get_kedit_doc(true);
    ASSERT_NE(document, nullptr);
    ASSERT_NE(document->View(), nullptr);
    QPlainTextEdit* edit = document->View()->Edit();
    const QString text = QStringLiteral("$me1 = 1\n$me2 = 2\n$me3 = no_command_of_that_name 3\n");
    edit->setPlainText(text);
    const KFRAME* bottom = bottom_kframe();
    document->View()->PlayText();
    RunToBottom(bottom);
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(0);
    edit->setTextCursor(cursor);
    idle_hooks().show_pending_error();
    EXPECT_EQ(edit->textCursor().position(), text.indexOf(QStringLiteral("no_command_of_that_name")));
    // Placed once: the operator moves on, and the caret stays where he put it.
    cursor.setPosition(3);
    edit->setTextCursor(cursor);
    idle_hooks().show_pending_error();
    EXPECT_EQ(edit->textCursor().position(), 3);
    // An error of another program is not the window's.
    try {
        execute_command_text(QStringLiteral("$x = another_missing_command"));
    } catch (const DIVUD_EXCEPTION&) {
        kframe_pop_to(bottom);
    }
    idle_hooks().show_pending_error();
    EXPECT_EQ(edit->textCursor().position(), 3);
}

// An error in a played macro file opens the file in the macro window with the caret before
// the failing token, never over text the operator changed and has not saved, and never
// playing the file again.
namespace
{
struct FILE_ERROR_CASE {
    const char* name;
    const char* window_text;  // what the window holds before; empty: nothing
    bool window_modified;     // the operator changed it and has not saved
    bool window_holds_file;   // the window's text is the played file's
    bool opened;              // the window shows the file at the failing token
};
} // namespace

TEST_F(MacroEditorErrorsTest, AnErrorInAMacroFileOpensItInTheWindowUnlessTheOperatorsTextIsUnsaved)
{
    // It asks to be played when opened: shown for its error, it must not be.
    const QString file_text = QStringLiteral(
        "#autoplay\nglobal $kf_runs\n$kf_runs = $kf_runs + 1\n$kf2 = missing_command_in_file 2\n");
    const int token = int(file_text.indexOf(QStringLiteral("missing_command_in_file")));
    const FILE_ERROR_CASE cases[] = {
        {"an empty window", "", false, false, true},
        {"a saved text", "$saved = 1\n", false, false, true},
        {"an unsaved text of the operator", "$mine = 1\n", true, false, false},
        {"the file itself, changed", nullptr, true, true, true},
    };
    for (const FILE_ERROR_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("failing.mcr"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(file_text.toUtf8());
        file.close();

        KEDIT_DOC* document = get_kedit_doc(true);
        ASSERT_NE(document, nullptr);
        ASSERT_NE(document->View(), nullptr);
        QPlainTextEdit* edit = document->View()->Edit();
        QString before;
        if (c.window_holds_file) {
            ASSERT_EQ(document->ShowFile(path), 1);
            before = file_text;
        } else {
            document->SetPathText(QString());
            before = QString::fromUtf8(c.window_text);
            edit->setPlainText(before);
        }
        document->SetModified(c.window_modified);
        const int caret = std::min(1, int(before.size()));
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(caret);
        edit->setTextCursor(cursor);
        // Hidden, as the operator may have left it.
        if (CHILD_FRAME* frame = frame_of_document(document))
            frame->hide();

        ASSERT_EQ(run_text(QStringLiteral("global $kf_runs\n$kf_runs = 0")).error, QString());
        const KFRAME* bottom = bottom_kframe();
        ASSERT_EQ(play_macro_file(path), 1);
        RunToBottom(bottom);
        ASSERT_EQ(k_error_record().mode, PGM_KFILE);
        idle_hooks().show_pending_error();

        if (c.opened) {
            EXPECT_EQ(edit->toPlainText(), file_text);
            EXPECT_EQ(QFileInfo(document->GetPathName()).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
            EXPECT_EQ(edit->textCursor().position(), token);
            CHILD_FRAME* frame = frame_of_document(document);
            ASSERT_NE(frame, nullptr);
            EXPECT_TRUE(frame->isVisible());
        } else {
            EXPECT_EQ(edit->toPlainText(), before);
            EXPECT_TRUE(document->IsModified());
            EXPECT_EQ(edit->textCursor().position(), caret);
        }
        // Shown, not played: the file ran once.
        QCoreApplication::processEvents();
        RunToBottom(bottom);
        EXPECT_EQ(k_int(run_text(QStringLiteral("global $kf_runs\n$kf_runs")).value), 1);
        document->SetModified(false);
    }
}
