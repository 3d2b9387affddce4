// The rows the language's geometry table holds for the motions and the title model, once
// the whole program has started the language: bound to their real routines.
#include "klang/command_language.h"
#include "klang/command_registry.h"
#include "klang/geometry_commands.h"
#include "klang/kcommand.h"
#include "support/language_support.h"

#include <QString>
#include <gtest/gtest.h>

namespace
{
class GeometryTableRows : public ::testing::Test {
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

TEST_F(GeometryTableRows, TheMotionsAndTheDisplayNodesBringTheRoutinesOfTheirRows)
{
    for (const char* name : {"spline", "splineval", "path", "node"}) {
        SCOPED_TRACE(name);
        const COMMAND_TABLE_ENTRY* row = nullptr;
        for (const COMMAND_TABLE_ENTRY* r = geometry_command_rows(); r->name; ++r)
            if (QString::fromUtf16(r->name) == QLatin1String(name))
                row = r;
        ASSERT_NE(row, nullptr);
        KCOMMAND* command = find_command(QString::fromLatin1(name).toUpper());
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->row, row);
        EXPECT_FALSE(command_index()->IsPlaceholder(command->row));
        EXPECT_EQ(find_command_by_routine(row->implementation), command);
    }
}
} // namespace
