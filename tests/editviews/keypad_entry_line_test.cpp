// The keypad entry line on a desktop with a graphic window: digits build the entry and a
// digit after Enter starts a new one, only keypad keys without modifiers are taken, the
// entry resolves to a file of a document kind in its folder, plus and minus step through
// the kind's files, and @counter reads and sets the entry.
#include "support/desktop_test_support.h"
#include "support/test_env.h"

#include "editviews/textinput/keypad_entry_line.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/read_into_window.h"

#include <QDir>
#include <QFile>

namespace
{
class KeypadLineTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        m_folder = test_root_dir() + QStringLiteral("/keypad_graphics");
        QDir(m_folder).removeRecursively();
        QDir().mkpath(m_folder);
        // The graphic kind's folder is the test's own.
        m_saved_hooks = doc_template_hooks();
        DOC_TEMPLATE_HOOKS hooks = m_saved_hooks;
        const QString folder = m_folder;
        const auto previous = m_saved_hooks.get_default_dir;
        hooks.get_default_dir = [folder, previous](int kind) {
            return kind == 1 ? folder : previous ? previous(kind) : QString();
        };
        set_doc_template_hooks(hooks);
        graphic = Open(1);
        line = std::make_unique<KEYPAD_ENTRY_WINDOW_LINE>(nullptr);
        m_saved_line = set_keypad_line(line.get());
        m_saved_counter = set_sysvar_accessors(u"counter", {});
        install_keypad_entry_line();
    }
    void TearDown() override
    {
        restore_sysvar_accessors(u"counter", m_saved_counter);
        set_keypad_line(m_saved_line);
        line.reset();
        set_doc_template_hooks(m_saved_hooks);
        QDir(m_folder).removeRecursively();
        DesktopTest::TearDown();
    }

    void Touch(const QString& name) const
    {
        QFile file(m_folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    bool Key(int key, bool keypad = true, bool shift = false, bool ctrl = false)
    {
        return line->OnKey(key, keypad, false, ctrl, shift);
    }
    QStringList Extensions() const { return graphic->GetFileExtensions(); }

    DIVUD_DOC* graphic = nullptr;
    std::unique_ptr<KEYPAD_ENTRY_WINDOW_LINE> line;
    QString m_folder;

private:
    DOC_TEMPLATE_HOOKS m_saved_hooks;
    KEYPAD_LINE* m_saved_line = nullptr;
    SYSVAR_ACCESSORS m_saved_counter;
};
} // namespace

TEST_F(KeypadLineTest, ADigitAfterEnterStartsANewEntry)
{
    // No window to read into: Enter only completes the entry.
    manager->CloseAllDocumentsNow();
    Settle();
    EXPECT_TRUE(Key(Qt::Key_1));
    EXPECT_TRUE(Key(Qt::Key_2));
    EXPECT_EQ(line->Entry(), QStringLiteral("12"));
    // The main keyboard's Enter and keypad Enter with Shift are not the keypad line's.
    EXPECT_FALSE(Key(Qt::Key_Enter, false));
    EXPECT_FALSE(Key(Qt::Key_Enter, true, true));
    EXPECT_FALSE(Key(Qt::Key_3, true, true));
    EXPECT_EQ(line->Entry(), QStringLiteral("12"));
    EXPECT_TRUE(Key(Qt::Key_Enter));
    EXPECT_TRUE(line->Complete());
    EXPECT_TRUE(Key(Qt::Key_3));
    EXPECT_EQ(line->Entry(), QStringLiteral("3"));
    QString shown;
    line->GetShownText(shown);
    EXPECT_EQ(shown, QStringLiteral("3"));
    // The decimal point clears it.
    EXPECT_TRUE(Key(Qt::Key_Period));
    EXPECT_EQ(line->Entry(), QString());
    // Shift with keypad slash is not taken here.
    EXPECT_FALSE(Key(Qt::Key_Slash, true, true));
}

TEST_F(KeypadLineTest, TheEntryResolvesToAFileOfTheKind)
{
    const QStringList extensions = Extensions();
    ASSERT_GE(extensions.size(), 2);
    // Only the second extension has a file: each is tried in order.
    Touch(QStringLiteral("12") + extensions[1]);
    Touch(QStringLiteral("7") + extensions[0]);
    struct CASE {
        QString entry;
        int kind;
        bool search;
        QString result;
    };
    const CASE cases[] = {
        {QStringLiteral("12"), 1, false, QStringLiteral("12") + extensions[1]},
        {QStringLiteral("12"), 1, true, m_folder + QStringLiteral("/12") + extensions[1]},
        {QStringLiteral("7"), 1, false, QStringLiteral("7") + extensions[0]},
        {QStringLiteral("12"), -1, false, QStringLiteral("12")},
        {QStringLiteral("12.notakind"), 1, false, QString()},
        {QStringLiteral("99"), 1, false, QString()},
        {QString(), 1, false, QString()},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        line->SetText(c.entry);
        EXPECT_EQ(line->GetEntry(c.kind, c.search), c.result);
        // Nothing found leaves the entry as it was.
        if (c.result.isEmpty())
            EXPECT_EQ(line->Entry(), c.entry);
    }
}

TEST_F(KeypadLineTest, PlusAndMinusStepThroughTheKindsFiles)
{
    const QString ext = get_doc_manager()->GetDefaultExtension(1);
    for (const char* name : {"a1", "a2", "a3"})
        Touch(QString::fromLatin1(name) + ext);
    if (DOC_TEMPLATE* doc_template = get_doc_manager()->GetTemplate(1))
        doc_template->RefreshFileList();
    struct CASE {
        const char* entry;
        int key;
        QString result;
    };
    const CASE cases[] = {
        {"a2", Qt::Key_Plus, m_folder + QStringLiteral("/a3") + ext},
        {"a2", Qt::Key_Minus, m_folder + QStringLiteral("/a1") + ext},
        {"a3", Qt::Key_Plus, QString()},
        {"a1", Qt::Key_Minus, QString()},
        // A name not in the list: the first after it or the last before it, in natural order.
        {"a15", Qt::Key_Plus, QString()},
        {"a15", Qt::Key_Minus, m_folder + QStringLiteral("/a3") + ext},
        {"a0", Qt::Key_Plus, m_folder + QStringLiteral("/a1") + ext},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.entry);
        line->SetText(QString::fromLatin1(c.entry));
        EXPECT_TRUE(Key(c.key));
        EXPECT_EQ(line->Entry(), c.result);
        EXPECT_TRUE(line->Complete());
    }
}

TEST_F(KeypadLineTest, CounterReadsAndSetsTheEntry)
{
    execute_command_text(QStringLiteral("@counter = \"45\""));
    EXPECT_EQ(line->Entry(), QStringLiteral("45"));
    const KVAL* value = execute_command_text(QStringLiteral("@counter"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(k_text(*value), QStringLiteral("45"));
}
