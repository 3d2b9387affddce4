// The declaration statements as objects meet them: a variable's symbol writes itself as
// the `scope` call that declares it, and that text declares the variable again.
#include "core/errors.h"
#include "klang/action.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/object_text.h"
#include "klang/pgm.h"
#include "support/language_support.h"

#include <gtest/gtest.h>

namespace
{
class StatementCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ktest::install_language_runtime();
        install_declaration_action_hook();
        ktest::rebuild_command_index();
    }
    void TearDown() override
    {
        ktest::reset_language_state();
        free_global_symbols();
        free_temporary_symbols();
        destroy_command_index();
        KOBJ::FreeTempList();
    }

    // The symbol's creating call as command text, blanks for the separator marks; "<none>"
    // when it has none.
    static QString DeclarationText(const KSYM& symbol)
    {
        KPTR<ACTION> action(symbol.GetAction());
        if (!action)
            return QStringLiteral("<none>");
        QString text;
        EXPECT_TRUE(action_to_text(0, action.get(), text));
        return text.replace(QChar(4), QChar(' '));
    }
};

TEST_F(StatementCommandsTest, SymbolsWriteTheScopeCallThatDeclaresThem)
{
    struct CASE {
        const char* name;
        int scope;
        const char* text;
    };
    const CASE cases[] = {
        {"$g", KSCOPE_GLOBAL, "scope global $g"},
        {"$l", KSCOPE_LOCAL, "scope local $l"},
        // Temporaries and compile-time locals have no range of `scope`.
        {"$t", KSCOPE_TEMPORARY, "<none>"},
        {"$c", KSCOPE_COMPILE_LOCAL, "<none>"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<KSYM> symbol(new KSYM(QString::fromUtf8(c.name), c.scope));
        EXPECT_EQ(DeclarationText(*symbol).toStdString(), c.text);
    }
}

TEST_F(StatementCommandsTest, TheWrittenDeclarationDeclaresTheVariableAgain)
{
    KPTR<KSYM> symbol(new KSYM(QStringLiteral("$again"), KSCOPE_GLOBAL));
    const QString text = DeclarationText(*symbol);
    ASSERT_EQ(find_symbol(u"$again", KSCOPE_GLOBAL), nullptr);
    execute_command_text(text + QStringLiteral("\n$again = 4"));
    KSYM* declared = find_symbol(u"$again", KSCOPE_GLOBAL);
    ASSERT_NE(declared, nullptr);
    EXPECT_EQ(k_text(declared->Var()->value), "4");
}

TEST_F(StatementCommandsTest, ObjectTextOfASymbolIsItsDeclaration)
{
    execute_command_text(QStringLiteral("global $shown\n$shown = 1"));
    KSYM* symbol = find_symbol(u"$shown", KSCOPE_GLOBAL);
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(cmd_obj2str(symbol, 0), "scope global $shown");
}
} // namespace
