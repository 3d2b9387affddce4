// The program's start of the language: after it, command text reaches every registered
// table and the objects know their commands.
#include "klang/command_language.h"

#include "core/world_coords.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/pgm.h"

#include <QStringList>
#include <gtest/gtest.h>

TEST(CommandLanguage, StartedLanguageRunsTextAndObjectsWriteTheirCommands)
{
    start_command_language();
    start_command_language();   // a second start changes nothing

    KVAL* result = execute_command_text(QStringLiteral("$a = 1 + 2 * 3"));
    EXPECT_EQ(k_int(*result), 7);

    QString error;
    execute_command_guarded(QStringLiteral("no_such_command 1"), error);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(current_kframe(), bottom_kframe());

    result = execute_command_text(QStringLiteral("point 1. 2."));
    KOBJ* point = k_object_or_null(*result);
    ASSERT_NE(point, nullptr);
    EXPECT_FALSE(point->GetAction() == nullptr);

    stop_command_language();
}

TEST(CommandLanguage, StoppingUnwindsTheProgramsStillOnTheStack)
{
    // Count from a clean start: a program an earlier test left as the bottom frame's last
    // result, on the stacks or on the temporary list is not this test's.
    start_command_language();
    stop_command_language();
    KOBJ::FreeTempList();
    start_command_language();
    const int programs = PGM::kclass_PGM.instance_count;
    // A program left to the player (nothing drives it here), one frame above another.
    kframe_push();
    compile_command(QStringLiteral("$a = 1\n$b = 2"), PGM_MACRO_EDITOR);
    ASSERT_NE(current_kframe(), bottom_kframe());
    stop_command_language();
    EXPECT_EQ(current_kframe(), bottom_kframe());
    EXPECT_EQ(current_cplframe(), bottom_cplframe());
    KOBJ::FreeTempList();
    EXPECT_EQ(PGM::kclass_PGM.instance_count, programs);
}

namespace
{
// What the subsystems' hook saw: each call, and whether the command index stood then.
QStringList g_subsystem_calls;

void note_subsystem_call(const char* what)
{
    g_subsystem_calls << QStringLiteral("%1 index=%2").arg(QLatin1String(what), command_index() ? "yes" : "no");
}
} // namespace

TEST(CommandLanguage, TheSubsystemsAboveComeInAfterTheLanguagesTablesAndGoBeforeThem)
{
    g_subsystem_calls.clear();
    set_language_subsystems({[] { note_subsystem_call("install"); }, [] { note_subsystem_call("uninstall"); }});
    start_command_language();
    start_command_language();   // a second start installs nothing again
    stop_command_language();
    stop_command_language();
    set_language_subsystems({});
    EXPECT_EQ(g_subsystem_calls, QStringList({"install index=yes", "uninstall index=yes"}));

    // Without them the language starts and stops on its own tables.
    g_subsystem_calls.clear();
    start_command_language();
    EXPECT_EQ(k_int(*execute_command_text(QStringLiteral("1 + 1"))), 2);
    stop_command_language();
    EXPECT_TRUE(g_subsystem_calls.isEmpty());
}
