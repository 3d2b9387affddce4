// Learning: the value lines that `learn` writes for variables, and the errors of names
// that name nothing.
#include "klang/learning.h"

#include "core/errors.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "support/language_support.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace
{
TEST(Learning, ValueLinesWriteTheNameInEightColumnsAndTheValueAsText)
{
    // Names shorter than eight columns are padded: "$count" has six characters and gets two blanks
    // before " = ", "$nothing" fills the eight exactly, and a longer name pushes the sign to the
    // right instead of being cut. Text is written quoted with its inner quotes doubled, and an
    // empty cell as @noval.
    struct CASE {
        const char* name;
        KVAL value;
        const char* line;
    };
    const CASE cases[] = {
        {"$count", ktest::int_cell(12), "$count   = 12"},
        {"$rate", ktest::real_cell(2.5), "$rate    = 2.5"},
        {"$said", ktest::text_cell(QStringLiteral("say \"hi\"")), "$said    = \"say \"\"hi\"\"\""},
        {"$nothing", KVAL(), "$nothing = @noval"},
        {"$a_longer_name", ktest::int_cell(-3), "$a_longer_name = -3"},
    };
    QStringList lines;
    LEARN_SESSION session([&lines](const QString& line) { lines << line; });
    for (const CASE& c : cases)
        session.WriteValue(QString::fromUtf8(c.name), c.value);
    ASSERT_EQ(lines.size(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(lines[int(i)], QString::fromUtf8(cases[i].line));
    // An empty line is never written.
    session.WriteLine(QString());
    EXPECT_EQ(lines.size(), int(std::size(cases)));
}

TEST(Learning, TheFrameExpressesObjectsOnlyWhileASessionLasts)
{
    // Taken before the runtime is installed and put back as the last step, so the hooks in force
    // before this test are in force after it.
    const ERROR_UI_HOOKS saved = error_ui_hooks();
    ktest::install_language_runtime();
    EXPECT_FALSE(current_kframe()->flags & KF_LEARNING);
    {
        LEARN_SESSION session([](const QString&) {});
        EXPECT_TRUE(current_kframe()->flags & KF_LEARNING);
        // The error is caught inside the session's scope, so the flag check after the closing
        // brace sees the session end in the normal way.
        const QString error = ktest::error_of([&] { session.ExpressSysvar(QStringLiteral("@no_such_variable")); });
        EXPECT_TRUE(error.contains(QStringLiteral("Undefined system variable @no_such_variable")))
            << error.toStdString();
    }
    EXPECT_FALSE(current_kframe()->flags & KF_LEARNING);
    set_error_ui_hooks(saved);
}
} // namespace
