// The rows the renderer's style table holds for the style windows, once a program with them
// has started the language: bound to their real routines (below the style windows they say
// that they are not available yet: tests/model/command_tables_test.cpp).
#include "klang/command_language.h"
#include "klang/command_registry.h"
#include "klang/kcommand.h"
#include "support/language_support.h"

#include <QString>
#include <gtest/gtest.h>

namespace
{
class StyleTableRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ktest::install_language_runtime();
        start_command_language();
    }
    void TearDown() override
    {
        ktest::reset_language_state();
        stop_command_language();
    }
};

TEST_F(StyleTableRows, TheStyleWindowsBringTheRoutinesOfTheirRows)
{
    for (const char* name : {"set_style_preset", "select_style_preset", "pick_style", "pick_font", "pick_look",
                             "pick_presets", "set_shader_preset", "select_shader_preset", "font_edit", "look_replace",
                             "look_edit", "detail_set", "detail_edit", "detail_insert", "detail_delete"}) {
        SCOPED_TRACE(name);
        KCOMMAND* command = find_command(QString::fromLatin1(name));
        ASSERT_NE(command, nullptr);
        EXPECT_FALSE(command_index()->IsPlaceholder(command->row));
        EXPECT_EQ(find_command_by_routine(command->row->implementation), command);
    }
    // The shader presets' rows run their own routines: a number outside 1-18 is refused.
    const QString refused = ktest::error_of_text(QStringLiteral("set_shader_preset 19"));
    EXPECT_TRUE(refused.contains(QStringLiteral("Shader numbers are 1 to 18"))) << refused.toStdString();
}
} // namespace
