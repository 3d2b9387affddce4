// The macro window on a real desktop: with the recorder on, lines played from the command
// bar are written into it; the learned text stays as text, errors select their place, and
// its lines are wrapped and declared as the recorder asks.
#include "support/desktop_test_support.h"

#include "core/errors.h"
#include "editviews/kedit/kedit_doc.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/recorder.h"
#include "klang/sysvar.h"
#include "shell/command_bar/command_bar.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace
{
class MacroWindowTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        m_registry = command_registry_hooks();
        m_editor = macro_editor_link();
        install_recorder();
        install_macro_editor();
        sysvar_store_int(u"@recording", 0);
    }
    void TearDown() override
    {
        sysvar_store_int(u"@recording", 0);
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

    COMMAND_REGISTRY_HOOKS m_registry;
    MACRO_EDITOR_LINK m_editor;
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
