// The operator's layouts kept in the settings store: one damaged layout costs only itself;
// the others load and the damaged one is reported.
#include "shell/window_layout.h"

#include "klang/settings_registry.h"
#include "klang/execute.h"
#include "support/desktop_test_support.h"

#include <gtest/gtest.h>

namespace
{
// Fixture that records what the settings registry reports while layouts load. SetUp keeps the
// hooks in force, replaces just the message hook with one that appends to reports, and TearDown
// puts the old set back, so a test finds in reports what its own loads said. StoredList and
// StoreList work on the raw text in the store, beneath the layout commands, which is how a test
// plants damage.
class UserLayouts : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        m_hooks_before = settings_registry_hooks();
        SETTINGS_REGISTRY_HOOKS hooks = m_hooks_before;
        reports.clear();
        // The lambda captures nothing, so reports has to be static for it to be reached from here.
        hooks.message = [](const QString& text) { reports.append(text); };
        set_settings_registry_hooks(hooks);
    }
    void TearDown() override
    {
        set_settings_registry_hooks(m_hooks_before);
        DesktopTest::TearDown();
    }

    static QString StoredList()
    {
        const SETTINGS_KEY key = OpenObjectRegKey(user_root, QStringLiteral("layout_list"));
        return key.GetText(QStringLiteral("list")).value_or(QString());
    }
    static void StoreList(const QString& text)
    {
        SETTINGS_KEY key = CreateObjectRegKey(user_root, QStringLiteral("layout_list"));
        ASSERT_TRUE(key.Apply({{SETTINGS_KEY::CHANGE::set_text, QStringLiteral("list"), 0, text, {}}}));
    }

    static QStringList reports;

private:
    SETTINGS_REGISTRY_HOOKS m_hooks_before;
};
QStringList UserLayouts::reports;
} // namespace

TEST_F(UserLayouts, OneDamagedLayoutCostsOnlyItself)
{
    execute_command_text("@layout_list = layout_list "
                         "(layout \"One\" list=(layout_item tools (box 0 76 0 170) channel=any)) "
                         "(layout \"Two\" list=(layout_item style (box 0 400 0 200) channel=any)) "
                         "(layout \"Three\" list=(layout_item tools (box 0 300 0 200) channel=any))");
    ASSERT_EQ(save_user_layouts(), 1);
    const QString stored = StoredList();
    // indexOf gives -1 when a name is absent. The checks below also refuse 0 for Two, because the
    // splice needs the opening of the list and layout One in front of it.
    const qsizetype two = stored.indexOf("(layout Two ");
    const qsizetype three = stored.indexOf("(layout Three ");
    ASSERT_GT(two, 0) << stored.toStdString();
    ASSERT_GT(three, two);
    const QString good_two = stored.mid(two, three - two).trimmed();

    struct CASE {
        const char* name;
        QString damaged;    // what stands for layout Two
        const char* reason;  // contained in the report
    };
    QString unknown_kind = good_two;
    unknown_kind.replace("layout_item style", "layout_item nowhere");
    QString bad_number = good_two;
    // The stored form names the box edges: (box 0 400 0 200) for Two holds bottom=400. If that
    // text were not there, replace would change nothing, three layouts would load and the count
    // check would fail.
    bad_number.replace("bottom=400", "bottom=zero");
    const CASE cases[] = {
        {"an unknown window kind", unknown_kind, "'nowhere' is not a keyword"},
        {"a box that is not numbers", bad_number, "'zero' is not"},
        {"a layout its command refuses", "(layout Two -activate)", "no layout items"},
        {"a word where a layout stands", "garbage", "'garbage' is not an object"},
        {"a command that makes no layout", "(box 1 2 3 4)", "is not the creating command"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        StoreList(stored.left(two) + c.damaged + " " + stored.mid(three));
        // Drops the lists in memory, so the next get_user_layout_list reads the text just stored.
        release_layout_lists();
        reports.clear();
        const LAYOUT_LIST* reloaded = get_user_layout_list();
        ASSERT_EQ(reloaded->LayoutCount(), 2) << reports.join('|').toStdString();
        EXPECT_EQ(reloaded->GetLayout(0)->name, "One");
        EXPECT_EQ(reloaded->GetLayout(1)->name, "Three");
        EXPECT_EQ(reloaded->GetLayout(1)->items.size(), 1u);
        ASSERT_EQ(reports.size(), 1) << reports.join('|').toStdString();
        // The report has to quote the damaged text itself as well as the reason.
        EXPECT_TRUE(reports[0].contains("list=" + c.damaged)) << reports[0].toStdString();
        EXPECT_TRUE(reports[0].contains(c.reason)) << reports[0].toStdString();
        // The combined list holds the built-ins and the two that loaded.
        EXPECT_GE(get_layout_list()->IndexOf("Three"), 0);
    }

    // Unreadable from the first parenthesis on: nothing can be told apart, so nothing
    // loads, and the reason is reported.
    StoreList(stored.left(two) + "(layout Two (layout_item style");
    release_layout_lists();
    reports.clear();
    // The planted text leaves both of its parentheses open, so even layout One, whole in front of
    // the damage, does not load.
    EXPECT_EQ(get_user_layout_list()->LayoutCount(), 0);
    EXPECT_EQ(reports.size(), 1);
}
