// The core-only rows of the files, windows and system table, run as command text.
#include "klang/command_language.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "klang/presenter.h"
#include "support/language_support.h"

#include <gtest/gtest.h>

namespace
{
// The language started for each test; the result and temporaries its commands leave go
// with it, even when an assertion ends the test early.
class FileSystemCommands : public ::testing::Test {
protected:
    void SetUp() override { start_command_language(); }
    void TearDown() override
    {
        stop_command_language();
        ktest::reset_language_state();
    }
};
} // namespace

TEST_F(FileSystemCommands, FilenameUtilGivesEachPartAsText)
{
    const struct {
        const char* text;
        const char* result;
    } rows[] = {
        {"filename_util \"/home/u/take.v2.sty\"", "take.v2.sty"},   // simple is the default
        {"filename_util \"/home/u/take.v2.sty\" base", "take.v2"},
        {"filename_util \"/home/u/take.v2.sty\" ext", ".sty"},       // a unique prefix of extension
        {"filename_util \"/home/u/take.v2.sty\" path", "/home/u"},
        {"filename_util \"/home/u/take.v2.sty\" drive", ""},         // an empty text, not the null object
    };
    for (const auto& row : rows) {
        KVAL* result = execute_command_text(QString::fromUtf8(row.text));
        EXPECT_EQ(result->type, KT::STRING) << row.text;
        EXPECT_EQ(k_text(*result), QString::fromUtf8(row.result)) << row.text;
    }
    QString error;
    execute_command_guarded(QStringLiteral("filename_util \"/a/b.c\" nosuchpart"), error);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(FileSystemCommands, MemoryShowsItsReportInABox)
{
    SCRIPTED_PRESENTER scripted;
    PRESENTER_SCOPE scope(&scripted);
    execute_command_text(QStringLiteral("memory"));
    ASSERT_FALSE(scripted.asked.isEmpty());
    EXPECT_TRUE(scripted.asked[0].startsWith(QStringLiteral("box: "))) << scripted.asked.join(u'|').toStdString();
    EXPECT_TRUE(scripted.asked[0].contains(QStringLiteral("MB"))) << scripted.asked[0].toStdString();
}
