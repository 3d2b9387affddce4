// An error in the macro window's text, played on a real desktop, puts the window's caret
// before the failing token once the program has ended, once; errors of other programs
// leave the window's caret alone.
#include "support/desktop_test_support.h"

#include "core/errors.h"
#include "editviews/kedit/kedit_doc.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/recorder.h"
#include "shell/idle_loop.h"
#include "shell/macro_editor_errors.h"

#include <QPlainTextEdit>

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
