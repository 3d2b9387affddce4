// Automatic logon as the language keeps it: the desktop's start-up entry comes through the
// hooks the application installs; the language alone has none and refuses with the notice.
#include "klang/preference.h"

#include "core/errors.h"
#include "support/language_support.h"

#include <QCoreApplication>
#include <QStringList>
#include <gtest/gtest.h>

namespace
{
// Filled by the lambda that SetUp installs as the error display. It lives outside the fixture, so
// SetUp has to empty it or a notice from one test would count in the next.
QStringList g_shown;
QStringList g_entry_calls;
bool g_entry_there = false;

class AutomaticLogon : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_shown.clear();
        g_entry_calls.clear();
        g_entry_there = false;
        // The current hooks must be saved before the next line replaces them, because TearDown
        // puts saved_ui back.
        saved_ui = error_ui_hooks();
        ktest::set_test_error_ui([](const QString& text, int) { g_shown << text; });
    }
    void TearDown() override
    {
        // An empty set of hooks takes the test's entry away again, so a later test in the process
        // does not find it.
        set_startup_entry_hooks({});
        set_error_ui_hooks(saved_ui);
    }
    ERROR_UI_HOOKS saved_ui;
};

TEST_F(AutomaticLogon, WithoutTheApplicationsHooksItReadsOffAndIsRefusedWithTheNotice)
{
    set_startup_entry_hooks({});
    EXPECT_FALSE(ReadAutoLogonState());
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        // Emptied for each direction, so that switching on and switching off must each show
        // exactly one notice.
        g_shown.clear();
        EXPECT_EQ(SetAutoLogon(on, QString()), 0);
        EXPECT_EQ(g_shown, QStringList{auto_logon_unsupported_text()});
    }
}

TEST_F(AutomaticLogon, TheEntryIsReadWrittenAndWithdrawnThroughTheHooks)
{
    STARTUP_ENTRY_HOOKS hooks;
    hooks.present = [] { return g_entry_there; };
    // The third argument is left unnamed and out of the record. Only the title and the command
    // line reach g_entry_calls.
    hooks.add = [](const QString& title, const QString& command_line, const QString&) {
        g_entry_calls << QStringLiteral("add %1 %2").arg(title, command_line);
        g_entry_there = true;
        return 1;
    };
    hooks.withdraw = [] {
        g_entry_calls << QStringLiteral("withdraw");
        g_entry_there = false;
        return 1;
    };
    set_startup_entry_hooks(hooks);

    EXPECT_FALSE(ReadAutoLogonState());
    EXPECT_EQ(SetAutoLogon(true, QString()), 1);
    EXPECT_TRUE(ReadAutoLogonState());
    EXPECT_TRUE(g_shown.isEmpty());
    // A typed password gets the notice; the entry is still written, the password kept nowhere.
    EXPECT_EQ(SetAutoLogon(true, QStringLiteral("secret")), 1);
    EXPECT_EQ(g_shown, QStringList{auto_logon_unsupported_text()});
    EXPECT_EQ(SetAutoLogon(false, QString()), 1);
    EXPECT_FALSE(ReadAutoLogonState());

    // The expected title follows the application's name and falls back to the fixed text when none
    // is set, so the check holds under either kind of runner.
    const QString title =
        QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Vellastro Pro") : QCoreApplication::applicationName();
    const QString add = QStringLiteral("add %1 %2").arg(title, QCoreApplication::applicationFilePath());
    // Two adds are expected: one for the call with the empty password and one for the call with
    // the typed one. Switching off then withdraws once.
    EXPECT_EQ(g_entry_calls, QStringList({add, add, "withdraw"}));
    for (const QString& call : g_entry_calls)
        EXPECT_FALSE(call.contains(u"secret"));
}
} // namespace
