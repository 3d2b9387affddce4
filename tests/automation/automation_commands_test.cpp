// The automation table: the database commands answer with their fixed texts and the
// database variables read empty; the automation commands reach the open automation
// document and do nothing without one.
#include "automation/auto_doc.h"
#include "klang/kval.h"
#include "support/language_scope.h"
#include "support/language_support.h"

#include <gtest/gtest.h>
#include <optional>

namespace
{
class AutomationCommands : public ::testing::Test {
protected:
    void SetUp() override { language.emplace(true); }
    void TearDown() override { language.reset(); }

    static QString Text(const QString& text) { return ktest::text_or_error(text, ktest::AFTER_ERROR::unwind_then_pop); }

    std::optional<ktest::LANGUAGE_SCOPE> language;
};
} // namespace

TEST_F(AutomationCommands, DatabaseCommandsGiveTheirFixedTexts)
{
    const struct {
        const char* text;
        const char* value;
    } cases[] = {
        {"sql_select_from \"select * from t\" \",\" \";\"",
         "This program is not capable of executing 'sql_select_from_cmd'."},
        {"odbc_connect", ""},
        {"odbc_connect \"news\"", ""},
        {"odbc_disconnect", ""},
        {"sql \"delete from t\"", "0"},
        {"@sql_select_from", ""},
        {"@sql", ""},
        {"@sql_tables", ""},
        {"@sql_columns", ""},
        {"@sql_records", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(QString::fromLatin1(c.text)), QString::fromLatin1(c.value)) << c.text;
    // The value of sql_select_from is not kept in its variable.
    Text(QStringLiteral("sql_select_from \"x\" \",\" \";\""));
    EXPECT_EQ(Text(QStringLiteral("@sql_select_from")), "");
}

TEST_F(AutomationCommands, AutomationCommandsDoNothingWithoutAnAutomationDocument)
{
    ASSERT_EQ(find_automation_doc(), nullptr);
    for (const char* text : {"automation_init \"COM1\"", "automation_close", "automation_buffer 1",
                             "automation_identify \"pc\" \"me\" \"hello\""})
        EXPECT_FALSE(Text(QString::fromLatin1(text)).startsWith(u"error")) << text;
}
